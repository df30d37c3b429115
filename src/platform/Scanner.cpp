#include "platform/Scanner.h"

#include <QHash>
#include <QMutex>

#include <sane/sane.h>

#include <array>
#include <cstring>
#include <optional>

namespace zintu {

namespace {

// More than an A4 page at 600 dpi in 16-bit colour: a device that sends more is not sending a page.
constexpr qsizetype kMaxPageBytes = qsizetype(256) * 1024 * 1024;
// The picture made of it, which one-bit samples make eight times larger than what was sent.
constexpr qint64 kMaxPictureBytes = qint64(1024) * 1024 * 1024;
constexpr int kMaxPixelsPerLine = 100000;
constexpr SANE_Int kReadChunk = 64 * 1024;

QMutex& libraryLock() {
    static QMutex lock;
    return lock;
}

// The library from init to exit, for the length of one call.
class Session {
public:
    Session() : m_lock(&libraryLock()) {
        SANE_Int version = 0;
        m_started = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    ~Session() {
        if (m_started) sane_exit();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool started() const { return m_started; }

private:
    QMutexLocker<QMutex> m_lock;
    bool m_started = false;
};

class OpenDevice {
public:
    explicit OpenDevice(SANE_Handle handle) : m_handle(handle) {}
    ~OpenDevice() { sane_close(m_handle); }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    SANE_Handle handle() const { return m_handle; }

private:
    SANE_Handle m_handle;
};

// The library's own words for a status, as the end of a sentence: "document feeder jammed".
QString statusWords(SANE_Status status) {
    QString words = QString::fromUtf8(sane_strstatus(status));
    if (words.size() > 1 && words[1].isLower()) words[0] = words[0].toLower();
    return words;
}

QString fromDevice(const char* text) { return text ? QString::fromUtf8(text).simplified() : QString(); }

struct Frame {
    SANE_Parameters parameters;
    QByteArray data;
};

int channelsOf(SANE_Frame format) { return format == SANE_FRAME_RGB ? 3 : 1; }

bool plausible(const SANE_Parameters& p) {
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && p.format != SANE_FRAME_RED &&
        p.format != SANE_FRAME_GREEN && p.format != SANE_FRAME_BLUE)
        return false;
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) return false;
    if (p.pixels_per_line <= 0 || p.pixels_per_line > kMaxPixelsPerLine) return false;
    const qint64 bits = qint64(p.pixels_per_line) * channelsOf(p.format) * p.depth;
    return p.bytes_per_line >= (bits + 7) / 8;
}

// Sample `index` of a line, scaled to 16 bits. A set bit is black in a one-bit grey line and full
// intensity in a one-bit colour line.
quint16 sampleAt(const uchar* line, const SANE_Parameters& p, qsizetype index) {
    switch (p.depth) {
        case 1: {
            const bool set = (line[index / 8] >> (7 - index % 8)) & 1;
            return (set != (p.format == SANE_FRAME_GRAY)) ? 0xffff : 0;
        }
        case 8:
            return quint16(line[index] * 257);
        default: {
            quint16 value;
            std::memcpy(&value, line + index * 2, 2);  // the device's samples come in this machine's order
            return value;
        }
    }
}

// The frames of one page as a picture: one grey or colour frame, or a red, a green and a blue one.
// None when they make no picture; a null picture when the picture would be too large.
std::optional<QImage> pictureOf(const QList<Frame>& frames) {
    const SANE_Parameters& first = frames.first().parameters;
    const int width = first.pixels_per_line;
    const bool wide = first.depth == 16;
    std::array<const Frame*, 3> planes{};
    bool colour = false;
    if (frames.size() == 1 && first.format == SANE_FRAME_GRAY) {
    } else if (frames.size() == 1 && first.format == SANE_FRAME_RGB) {
        colour = true;
    } else {
        for (const Frame& frame : frames) {
            const SANE_Parameters& p = frame.parameters;
            const int plane = p.format == SANE_FRAME_RED     ? 0
                              : p.format == SANE_FRAME_GREEN ? 1
                              : p.format == SANE_FRAME_BLUE  ? 2
                                                             : -1;
            if (plane < 0 || planes[plane] || p.pixels_per_line != width || p.depth != first.depth)
                return std::nullopt;
            planes[plane] = &frame;
        }
        if (!planes[0] || !planes[1] || !planes[2]) return std::nullopt;
        colour = true;
    }
    qsizetype lines = -1;
    for (const Frame& frame : frames) {
        const qsizetype whole = frame.data.size() / frame.parameters.bytes_per_line;
        lines = lines < 0 ? whole : std::min(lines, whole);
    }
    if (lines <= 0) return std::nullopt;
    if (qint64(width) * lines * (colour ? (wide ? 8 : 3) : (wide ? 2 : 1)) > kMaxPictureBytes)
        return QImage();

    const QImage::Format format = colour ? (wide ? QImage::Format_RGBX64 : QImage::Format_RGB888)
                                         : (wide ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    QImage image(width, int(lines), format);
    if (image.isNull()) return std::nullopt;
    for (int y = 0; y < lines; ++y) {
        uchar* out = image.scanLine(y);
        auto lineOf = [y](const Frame& frame) {
            return reinterpret_cast<const uchar*>(frame.data.constData()) +
                   qsizetype(y) * frame.parameters.bytes_per_line;
        };
        for (int x = 0; x < width; ++x) {
            if (!colour) {
                const quint16 v = sampleAt(lineOf(frames.first()), first, x);
                if (wide)
                    reinterpret_cast<quint16*>(out)[x] = v;
                else
                    out[x] = uchar(v >> 8);
                continue;
            }
            std::array<quint16, 3> rgb;
            for (int c = 0; c < 3; ++c)
                rgb[c] = planes[0] ? sampleAt(lineOf(*planes[c]), planes[c]->parameters, x)
                                   : sampleAt(lineOf(frames.first()), first, qsizetype(x) * 3 + c);
            if (wide) {
                quint16* pixel = reinterpret_cast<quint16*>(out) + qsizetype(x) * 4;
                pixel[0] = rgb[0];
                pixel[1] = rgb[1];
                pixel[2] = rgb[2];
                pixel[3] = 0xffff;
            } else {
                for (int c = 0; c < 3; ++c) out[qsizetype(x) * 3 + c] = uchar(rgb[c] >> 8);
            }
        }
    }
    return image;
}

}  // namespace

QList<ScannerDevice> Scanner::devices() {
    Session session;
    if (!session.started()) return {};
    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return {};
    QList<ScannerDevice> found;
    QHash<QString, int> seen;
    for (const SANE_Device** d = list; *d; ++d) {
        if (!(*d)->name || !*(*d)->name) continue;
        ScannerDevice device;
        device.name = QByteArray((*d)->name);
        device.label = QString(fromDevice((*d)->vendor) + u' ' + fromDevice((*d)->model)).trimmed();
        if (device.label.isEmpty()) device.label = QString::fromUtf8(device.name);
        ++seen[device.label];
        found.append(device);
    }
    // Two of the same model are told apart by where they are.
    for (ScannerDevice& device : found)
        if (seen.value(device.label) > 1 && device.label != QString::fromUtf8(device.name))
            device.label += QStringLiteral(" (") + QString::fromUtf8(device.name) + u')';
    return found;
}

ScannedPage Scanner::scanPage(const ScannerDevice& device, const std::atomic_bool* stop) {
    const QString couldNot = QStringLiteral("Couldn't scan with ") + device.label + QStringLiteral(": ");
    Session session;
    if (!session.started()) return {{}, QStringLiteral("Couldn't start the scanner library.")};
    SANE_Handle handle = nullptr;
    if (const SANE_Status status = sane_open(device.name.constData(), &handle); status != SANE_STATUS_GOOD)
        return {{}, couldNot + statusWords(status) + u'.'};
    const OpenDevice open(handle);

    // The scan is ended however this returns: a device left scanning stays busy for others.
    struct Ending {
        SANE_Handle handle;
        ~Ending() { sane_cancel(handle); }
    } ending{handle};

    const QString unreadable = device.label + QStringLiteral(" sent a page in a form Zintu can't read.");
    const QString tooLarge =
        QStringLiteral("The page from ") + device.label + QStringLiteral(" is too large to process.");
    QList<Frame> frames;
    qsizetype received = 0;  // all frames together
    std::array<SANE_Byte, kReadChunk> chunk;
    for (;;) {
        if (const SANE_Status status = sane_start(handle); status != SANE_STATUS_GOOD)
            return {{}, couldNot + statusWords(status) + u'.'};
        Frame frame;
        if (sane_get_parameters(handle, &frame.parameters) != SANE_STATUS_GOOD ||
            !plausible(frame.parameters))
            return {{}, unreadable};
        const SANE_Parameters& p = frame.parameters;
        if (p.lines > 0 && received + qint64(p.lines) * p.bytes_per_line > kMaxPageBytes)
            return {{}, tooLarge};
        for (;;) {
            if (stop && stop->load()) return {{}, QStringLiteral("Cancelled.")};
            SANE_Int length = 0;
            const SANE_Status status = sane_read(handle, chunk.data(), kReadChunk, &length);
            if (status == SANE_STATUS_EOF) break;
            if (status != SANE_STATUS_GOOD) return {{}, couldNot + statusWords(status) + u'.'};
            if (length < 0 || length > kReadChunk) return {{}, unreadable};
            if (received + length > kMaxPageBytes) return {{}, tooLarge};
            frame.data.append(reinterpret_cast<const char*>(chunk.data()), length);
            received += length;
        }
        const bool last = p.last_frame;
        frames.append(std::move(frame));
        if (last) break;
        // A page has at most a red, a green and a blue frame.
        if (frames.size() >= 3) return {{}, unreadable};
    }
    const std::optional<QImage> picture = pictureOf(frames);
    if (picture && picture->isNull()) return {{}, tooLarge};
    if (!picture) {
        const bool empty = std::all_of(frames.begin(), frames.end(), [](const Frame& f) {
            return f.data.size() < f.parameters.bytes_per_line;
        });
        return {{}, empty ? device.label + QStringLiteral(" sent an empty page.") : unreadable};
    }
    return {*picture, {}};
}

}  // namespace zintu
