#include "platform/Scanner.h"

#include "platform/ScannerProtocol.h"
#include "platform/Subprocess.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <dlfcn.h>
#include <sane/sane.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>

namespace zintu {

namespace {

using namespace scannerprotocol;

// The picture made of a page, which one-bit samples make eight times larger than what was sent.
constexpr qint64 kMaxPictureBytes = qint64(1024) * 1024 * 1024;
// Looking on the network for scanners takes seconds, and the slowest page some minutes: a helper
// still at it after these is held by a driver that hangs.
constexpr std::chrono::milliseconds kListTimeout = std::chrono::minutes(2);
constexpr std::chrono::milliseconds kPageTimeout = std::chrono::minutes(60);
// What a stopped scan is given to let its device go before its helper is killed.
constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(5);
// The records around a page's bytes, however the helper splits them, and a list of devices.
constexpr qint64 kMaxPageOutput =
    kMaxPageBytes + (kMaxPageBytes / kBytesPerRecord + 16) * kHeaderBytes + 4096;
constexpr qint64 kMaxListOutput = qint64(kMaxDevices) * (kHeaderBytes + kMaxDeviceBytes) + 4096;

QMutex& libraryLock() {
    static QMutex lock;
    return lock;
}

// The helper is installed beside this library, and built beside it too.
QString helperPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&helperPath), &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QStringLiteral("/zintu-scanner");
}

// One run of the helper from the library's init to its exit, one at a time.
SubprocessResult runHelper(const QString& command, const QByteArray& input, qint64 outputLimit,
                           std::chrono::milliseconds timeout, const std::atomic_bool* stop) {
    const QMutexLocker lock(&libraryLock());
    const QString helper = helperPath();
    if (helper.isEmpty()) return {};
    SubprocessOptions options;
    options.timeout = timeout;
    options.outputLimit = outputLimit;
    options.standardInput = input;
    options.stopGrace = kStopGrace;
    if (stop) options.cancelled = [stop] { return stop->load(); };
    return runSubprocess(helper, {command}, options);
}

// The records of a helper's output in turn; a record cut short ends them.
class Records {
public:
    explicit Records(QByteArray& output) : m_base(output.data()), m_size(output.size()) {}
    bool next() {
        if (m_size - m_at < kHeaderBytes) return false;
        quint32 size = 0;
        std::memcpy(&size, m_base + m_at + 1, 4);
        if (size > quint64(m_size - m_at - kHeaderBytes)) return false;
        m_kind = Record(m_base[m_at]);
        m_payload = m_base + m_at + kHeaderBytes;
        m_payloadSize = size;
        m_at += kHeaderBytes + qsizetype(size);
        return true;
    }
    Record kind() const { return m_kind; }
    char* payload() const { return m_payload; }
    qsizetype size() const { return m_payloadSize; }
    std::int32_t number(int index) const {
        std::int32_t value = 0;
        std::memcpy(&value, m_payload + index * 4, 4);
        return value;
    }

private:
    char* m_base;
    qsizetype m_size;
    qsizetype m_at = 0;
    Record m_kind = Record::end;
    char* m_payload = nullptr;
    qsizetype m_payloadSize = 0;
};

// The library's own words for a status, as the end of a sentence: "document feeder jammed".
QString statusWords(SANE_Status status) {
    QString words = QString::fromUtf8(sane_strstatus(status));
    if (words.size() > 1 && words[1].isLower()) words[0] = words[0].toLower();
    return words;
}

QString fromDevice(QByteArrayView text) { return QString::fromUtf8(text).simplified(); }

// A frame's parameters and its bytes, which stay in the helper's output.
struct Frame {
    SANE_Parameters parameters;
    QByteArrayView data;
};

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

// The page made of whole frames, or why there is none.
ScannedPage page(const QList<Frame>& frames, const QString& label, const QString& unreadable,
                 const QString& tooLarge) {
    const std::optional<QImage> picture = pictureOf(frames);
    if (picture && picture->isNull()) return {{}, tooLarge};
    if (!picture) {
        const bool empty = std::all_of(frames.begin(), frames.end(), [](const Frame& f) {
            return f.data.size() < f.parameters.bytes_per_line;
        });
        return {{}, empty ? label + QStringLiteral(" sent an empty page.") : unreadable};
    }
    return {*picture, {}};
}

}  // namespace

QList<ScannerDevice> Scanner::devices() {
    SubprocessResult run = runHelper(QStringLiteral("devices"), {}, kMaxListOutput, kListTimeout, nullptr);
    if (run.end != SubprocessResult::End::exited) return {};
    QList<ScannerDevice> found;
    bool complete = false;
    for (Records records(run.output); !complete && records.next();) {
        if (records.kind() == Record::end) {
            if (records.size() != kEndBytes || Outcome(records.number(0)) != Outcome::done) return {};
            complete = true;
            continue;
        }
        // The name, the vendor and the model, each ended by a zero byte.
        const QByteArrayView entry(records.payload(), records.size());
        if (records.kind() != Record::device || entry.size() > kMaxDeviceBytes || !entry.endsWith('\0') ||
            entry.count('\0') != 3 || found.size() >= kMaxDevices)
            return {};
        const qsizetype vendorAt = entry.indexOf('\0') + 1;
        const qsizetype modelAt = entry.indexOf('\0', vendorAt) + 1;
        const QByteArrayView name = entry.first(vendorAt - 1);
        if (name.isEmpty()) continue;
        ScannerDevice device;
        device.name = name.toByteArray();
        device.label = QString(fromDevice(entry.sliced(vendorAt, modelAt - 1 - vendorAt)) + u' ' +
                               fromDevice(entry.sliced(modelAt, entry.size() - 1 - modelAt)))
                           .trimmed();
        if (device.label.isEmpty()) device.label = QString::fromUtf8(device.name);
        found.append(device);
    }
    if (!complete) return {};
    QHash<QString, int> seen;
    for (const ScannerDevice& device : found) ++seen[device.label];
    // Two of the same model are told apart by where they are.
    for (ScannerDevice& device : found)
        if (seen.value(device.label) > 1 && device.label != QString::fromUtf8(device.name))
            device.label += QStringLiteral(" (") + QString::fromUtf8(device.name) + u')';
    return found;
}

ScannedPage Scanner::scanPage(const ScannerDevice& device, const std::atomic_bool* stop) {
    const QString couldNot = QStringLiteral("Couldn't scan with ") + device.label + QStringLiteral(": ");
    const QString unreadable = device.label + QStringLiteral(" sent a page in a form Zintu can't read.");
    const QString tooLarge =
        QStringLiteral("The page from ") + device.label + QStringLiteral(" is too large to process.");
    // The device's name goes as its bytes, whatever they are.
    SubprocessResult run = runHelper(QStringLiteral("page"), device.name, kMaxPageOutput, kPageTimeout, stop);
    switch (run.end) {
        case SubprocessResult::End::notStarted:
        case SubprocessResult::End::notConfined:
            return {{}, QStringLiteral("Couldn't start the scanner library.")};
        case SubprocessResult::End::cancelled:
            return {{}, QStringLiteral("Cancelled.")};
        case SubprocessResult::End::timedOut:
            return {{}, couldNot + QStringLiteral("it stopped responding.")};
        case SubprocessResult::End::outputTooLarge:
        case SubprocessResult::End::tooMuchMemory:
            return {{}, tooLarge};
        case SubprocessResult::End::exited:
        case SubprocessResult::End::crashed:
            break;
    }
    const QString driverFailed = couldNot + QStringLiteral("its driver stopped unexpectedly.");

    // Each frame's bytes are moved together in the output as they are read, so the page is never
    // held twice.
    QList<Frame> frames;
    qsizetype kept = 0;      // the bytes of the frames so far, from the output's start
    qsizetype received = 0;  // all frames together
    for (Records records(run.output); records.next();) {
        switch (records.kind()) {
            case Record::parameters: {
                if (records.size() != kParameterCount * 4) return {{}, driverFailed};
                if (frames.size() >= kMaxFrames || (!frames.isEmpty() && frames.last().parameters.last_frame))
                    return {{}, unreadable};
                SANE_Parameters p{};
                p.format = SANE_Frame(records.number(0));
                p.last_frame = records.number(1);
                p.bytes_per_line = records.number(2);
                p.pixels_per_line = records.number(3);
                p.lines = records.number(4);
                p.depth = records.number(5);
                if (!plausible(p)) return {{}, unreadable};
                if (announcedTooLarge(p, received)) return {{}, tooLarge};
                frames.append({p, QByteArrayView(run.output.constData() + kept, qsizetype(0))});
                break;
            }
            case Record::bytes: {
                if (frames.isEmpty()) return {{}, driverFailed};
                if (received + records.size() > kMaxPageBytes) return {{}, tooLarge};
                char* into = run.output.data() + kept;
                std::memmove(into, records.payload(), size_t(records.size()));
                kept += records.size();
                received += records.size();
                Frame& frame = frames.last();
                frame.data = QByteArrayView(frame.data.constData(), frame.data.size() + records.size());
                break;
            }
            case Record::end: {
                if (records.size() != kEndBytes) return {{}, driverFailed};
                const SANE_Status status = SANE_Status(records.number(1));
                switch (Outcome(records.number(0))) {
                    case Outcome::done:
                        if (frames.isEmpty() || !frames.last().parameters.last_frame) return {{}, unreadable};
                        return page(frames, device.label, unreadable, tooLarge);
                    case Outcome::libraryFailed:
                        return {{}, QStringLiteral("Couldn't start the scanner library.")};
                    case Outcome::openFailed:
                    case Outcome::startFailed:
                    case Outcome::readFailed:
                        return {{}, couldNot + statusWords(status) + u'.'};
                    case Outcome::unreadable:
                        return {{}, unreadable};
                    case Outcome::tooLarge:
                        return {{}, tooLarge};
                    case Outcome::listFailed:
                        break;
                }
                return {{}, driverFailed};
            }
            default:
                return {{}, driverFailed};
        }
    }
    // The helper ended without saying how the scan ended.
    return {{}, driverFailed};
}

}  // namespace zintu
