/*
 * Lists the entries of a ZIP archive and unpacks them one at a time, reading through ZipSource so
 * that an archive in memory and one on disk take the same path. Listing looks for an end record
 * from the tail backwards, works out from it where the central directory lies, parses the
 * directory's records into ZipFileEntry values and refuses entries that overlap. Extraction starts
 * from such an entry, finds its data behind the local header and streams it in pieces through
 * decryption and inflate into a sink. A listed offset already counts the bytes in front of the
 * archive, so an entry belongs with the source it was listed from. Bad archives surface as
 * ZipError, which checkZipUnpacks turns into a verdict.
 */
#include "archive/ZipReader.h"

#include "archive/ByteReader.h"
#include "archive/ZipAES.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QHash>
#include <QTimeZone>
#include <QUtf8StringView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <limits>

namespace zintu {

namespace {

// The most entry data that extraction reads at a time, so memory does not grow with the size of
// the entry.
constexpr qint64 kPiece = 256 * 1024;
// A central directory is 46 bytes and a name per entry; one beyond this is not an archive anyone
// made for real and would only cost memory.
constexpr qint64 kMaxCentralDirectory = qint64(1) << 30;

// Characters for the bytes 0x80 to 0xFF of a name in code page 437, indexed by the byte less 0x80;
// lower bytes stand for themselves.
const char16_t kCP437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Has to be called straight after the call that failed, before another one can change errno.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Out of range gives 0 rather than an exception, so comparing a cut-off field with a signature
// just fails. A caller that must tell a real 0 from a missing field has to check the length
// itself.
quint32 peekUInt32LE(const QByteArray& bytes, qint64 offset) {
    if (offset < 0 || offset + 4 > bytes.size()) return 0;
    quint32 value = 0;
    // The bytes go through quint8 first: a plain char may be signed, and 0x80 would then spread
    // ones over the higher bits. The bytes 50 4B 05 06 give 0x06054B50.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<quint32>(static_cast<quint8>(bytes[offset + i])) << (8 * i);
    return value;
}

// Built from two halves, low one first: 01 00 00 00 02 00 00 00 gives 0x0000000200000001. A half
// that lies outside the data counts as 0.
quint64 peekUInt64LE(const QByteArray& bytes, qint64 offset) {
    return peekUInt32LE(bytes, offset) | (static_cast<quint64>(peekUInt32LE(bytes, offset + 4)) << 32);
}

// Like peekUInt32LE, 0 when the two bytes are not all there.
quint16 u16At(const QByteArray& bytes, qint64 offset) {
    if (offset < 0 || offset + 2 > bytes.size()) return 0;
    return static_cast<quint16>(static_cast<quint8>(bytes[offset]) |
                                (static_cast<quint8>(bytes[offset + 1]) << 8));
}

// The data of the first extra field with this ID, or none.
std::optional<QByteArray> findExtra(const QByteArray& extra, quint16 id) {
    // Fields follow one another as ID, size and data, so the walk has to hop over the data of
    // those it does not want.
    ByteReader reader(extra);
    while (reader.remaining() >= 4) {
        const quint16 header = reader.readUInt16LE();
        const quint16 size = reader.readUInt16LE();
        // A field that claims more than is left is returned cut to what is there, so callers check
        // the length before they rely on it.
        if (header == id) return extra.mid(reader.offset, std::min<qint64>(size, reader.remaining()));
        if (size > reader.remaining()) break;
        reader.skip(size);
    }
    return std::nullopt;
}

}  // namespace

// The ZIP64 field holds 64-bit values just for those whose 32-bit form is all ones, in this fixed
// order. With uncompressed and offset at 0xFFFFFFFF and compressed at 500, the first eight bytes
// go to uncompressed, the next eight to offset, and compressed stays 500.
void applyZip64Extra(const QByteArray& extra, quint64& uncompressed, quint64& compressed, quint64& offset) {
    const auto data = findExtra(extra, 0x0001);
    if (!data) return;
    ByteReader reader(*data);
    for (quint64* field : {&uncompressed, &compressed, &offset}) {
        if (*field != 0xFFFFFFFFu) continue;
        // A field that ends early leaves the remaining values as they were; the range checks in
        // extraction then judge them.
        if (reader.remaining() < 8) return;
        *field = reader.readUInt64LE();
    }
}

// The bytes can start uninitialised because the sources here either fill the whole count or throw.
QByteArray ZipSource::readAt(qint64 offset, qint64 count) const {
    QByteArray bytes(count, Qt::Uninitialized);
    readAt(offset, bytes.data(), count);
    return bytes;
}

void ZipMemorySource::readAt(qint64 offset, char* buffer, qint64 count) const {
    // Written as count against size less offset because offset + count could overflow. With 100
    // bytes, offset 90 and count 20, 20 > 10 throws.
    if (offset < 0 || count < 0 || offset > m_bytes.size() || count > m_bytes.size() - offset) {
        throw ZipError::corrupt(QStringLiteral("archive cut short"));
    }
    std::memcpy(buffer, m_bytes.constData() + offset, static_cast<size_t>(count));
}

ZipFileSource::ZipFileSource(const QString& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both matter because the kind of file is known
    // only after the open.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) throw ZipError::ioFailed(errnoText());
    struct stat st;
    // Checked on the open descriptor, so the answer is about the file that will be read even if
    // the path is replaced. The destructor does not run when a constructor throws, so the
    // descriptor is closed here.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw ZipError::ioFailed(QStringLiteral("not a regular file"));
    }
    // The size is taken once; the bounds of later reads rest on it even if the file changes.
    m_size = st.st_size;
}

ZipFileSource::~ZipFileSource() {
    if (m_fd >= 0) ::close(m_fd);
}

// pread takes its offset with each call and leaves the descriptor's position alone, so reads do
// not depend on the order they come in.
void ZipFileSource::readAt(qint64 offset, char* buffer, qint64 count) const {
    if (offset < 0 || count < 0 || offset > m_size || count > m_size - offset) {
        throw ZipError::corrupt(QStringLiteral("archive cut short"));
    }
    // One call may return less than was asked for, so the loop goes on until count is used up. An
    // interrupted call is simply repeated.
    while (count > 0) {
        const ssize_t n = ::pread(m_fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ZipError::ioFailed(errnoText());
        // The range was checked against m_size, so an end of file here means the file has become
        // shorter since it was opened.
        if (n == 0) throw ZipError::corrupt(QStringLiteral("archive cut short"));
        buffer += n;
        count -= n;
        offset += n;
    }
}

QDateTime decodeDOSDateTime(quint16 dosTime, quint16 dosDate) {
    return decodeDOSDateTime(dosTime, dosDate, QTimeZone::systemTimeZone());
}

// Date and time are packed bit fields, with seconds in steps of two. Date 0x5A21 gives year 1980 +
// 45, month 1, day 1; time 0x63CF gives 12 hours, 30 minutes and 2 * 15 seconds: 2025-01-01
// 12:30:30.
QDateTime decodeDOSDateTime(quint16 dosTime, quint16 dosDate, const QTimeZone& zone) {
    const int year = 1980 + (dosDate >> 9);
    const int month = (dosDate >> 5) & 0x0F;
    const int day = dosDate & 0x1F;
    const int hour = dosTime >> 11;
    const int minute = (dosTime >> 5) & 0x3F;
    const int second = 2 * (dosTime & 0x1F);
    // Out-of-range fields (month 0, day 0, second 60) roll over as a calendar would take them.
    const QDate base(year, 1, 1);
    // Month 0 and day 0 of 2025 go one month and then one day back from 1 January, to 30 November
    // 2024.
    const QDate date = base.addMonths(month - 1).addDays(day - 1);
    const QDateTime start(date, QTime(0, 0), zone);
    const QDateTime result = start.addSecs(hour * 3600 + minute * 60 + second);
    // A time the zone cannot express becomes the epoch, so callers get a valid date whatever the
    // archive holds.
    return result.isValid() ? result : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

namespace {
// For these hosts the high half of the external attributes is read as a Unix mode, and names that
// are not UTF-8 are taken as native file names.
bool isUnixHost(quint8 hostSystem) { return hostSystem == 3 || hostSystem == 19; }
}  // namespace

// Tries the encodings from the surest down: UTF-8 when the flag says so or the bytes happen to be
// valid, which covers plain ASCII, then the native encoding for Unix hosts, then code page 437.
// From a DOS host, "caf" followed by 0x82 is not valid UTF-8, so the table's index 2 makes it
// "café".
QString decodeZipName(const QByteArray& bytes, bool utf8Flag, quint8 hostSystem) {
    if (utf8Flag || QUtf8StringView(bytes).isValidUtf8()) return QString::fromUtf8(bytes);
    if (isUnixHost(hostSystem)) return nameFromNative(bytes);
    QString name;
    name.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        name.append(byte < 0x80 ? QChar(byte) : QChar(kCP437High[byte - 0x80]));
    }
    return name;
}

QList<ZipFileEntry> readZipEntries(const QByteArray& archive) {
    return readZipEntries(ZipMemorySource(archive));
}

namespace {

// Where the central directory of one end-record candidate lies.
struct CentralDirectory {
    // Position in the source itself, with the prefix already counted.
    qint64 start = 0;
    // Measured from start to the record that closes the directory, not the size that record
    // states.
    qint64 length = 0;
    // The number of entries the record claims; 0 leaves the other fields unset.
    quint64 total = 0;
    qint64 prefix = 0;  // bytes before the archive proper, added to every offset it records
};

// Offsets outside the archive answer false instead of reaching readAt, which would throw. Callers
// can therefore probe a position computed from untested values.
bool hasSignature(const ZipSource& archive, qint64 offset, quint32 signature) {
    if (offset < 0 || offset > archive.size() - 4) return false;
    return peekUInt32LE(archive.readAt(offset, 4), 0) == signature;
}

// The central directory the end record at `end` describes. Offsets count from the archive's
// first byte; an archive with bytes in front (a self-extractor) still records them from its own
// start, so where the directory really ends, less its size, tells how many bytes came first.
CentralDirectory locateCentralDirectory(const ZipSource& archive, qint64 end) {
    // The caller must pass an end with 22 bytes behind it, which its scan of the tail ensures.
    const qint64 n = archive.size();
    const QByteArray record = archive.readAt(end, 22);
    quint64 total = u16At(record, 10);
    quint64 cdSize = peekUInt32LE(record, 12);
    quint64 cdOffset = peekUInt32LE(record, 16);
    qint64 cdEnd = end;
    // One saturated field is enough to look for ZIP64 values, and those then replace all three.
    // Without a locator the plain values stand, as 65535 can also be a true count.
    if (total == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
        // ZIP64: the locator sits right before the end record and points at the ZIP64 record,
        // which comes right before the locator unless it carries extensible data.
        const qint64 locator = end - 20;
        if (hasSignature(archive, locator, 0x07064b50u)) {
            const quint64 recordOffset = peekUInt64LE(archive.readAt(locator, 20), 8);
            std::optional<qint64> recordAt;
            // The fallback just before the locator also serves an archive with bytes in front,
            // whose recorded offset points too early. An offset close to 2^64 wraps this sum to a
            // small number, but its signed form is negative and hasSignature turns it down.
            if (recordOffset + 56 <= static_cast<quint64>(locator) &&
                hasSignature(archive, static_cast<qint64>(recordOffset), 0x06064b50u)) {
                recordAt = static_cast<qint64>(recordOffset);
            } else if (hasSignature(archive, locator - 56, 0x06064b50u)) {
                recordAt = locator - 56;
            }
            if (recordAt) {
                const QByteArray zip64 = archive.readAt(*recordAt, 56);
                total = peekUInt64LE(zip64, 32);
                cdSize = peekUInt64LE(zip64, 40);
                cdOffset = peekUInt64LE(zip64, 48);
                cdEnd = *recordAt;
            }
        }
    }
    // Comes before the casts to qint64 below, which rely on the offset being no larger than the
    // archive.
    if (cdOffset > static_cast<quint64>(n)) throw ZipError::corrupt(QStringLiteral("CD offset out of range"));
    // An empty archive may have no directory record at all, so this returns before signatures are
    // looked for.
    if (total == 0) return {};

    CentralDirectory directory;
    directory.total = total;
    directory.start = static_cast<qint64>(cdOffset);
    // The stated offset wins when a directory record is really there. Otherwise, take 200 bytes in
    // front of an archive that records offset 800 and size 178, with its end record at 1178:
    // measured is 1178 - 178 = 1000, so the prefix is 200 and the directory starts at 1000.
    if (!hasSignature(archive, directory.start, 0x02014b50u) && cdSize <= static_cast<quint64>(cdEnd)) {
        const qint64 measured = cdEnd - static_cast<qint64>(cdSize);
        if (measured > directory.start && hasSignature(archive, measured, 0x02014b50u)) {
            directory.prefix = measured - directory.start;
            directory.start = measured;
        }
    }
    // Keeps the length below from going negative.
    if (directory.start > cdEnd) throw ZipError::corrupt(QStringLiteral("damaged central directory"));
    directory.length = cdEnd - directory.start;
    // A directory record takes at least 46 bytes, so 100 bytes can hold two entries at most. A
    // larger count is refused here, before the directory is read or room is made for entries.
    if (directory.length > kMaxCentralDirectory || total > static_cast<quint64>(directory.length / 46)) {
        throw ZipError::corrupt(QStringLiteral("damaged central directory"));
    }
    return directory;
}

// Any two entries whose local header and data share a byte: a crafted archive points many entries
// at one highly compressed stream. The local header's own name and extra lengths count where the
// header can be read; where it cannot, extraction reports that entry.
void refuseOverlaps(const QList<ZipFileEntry>& entries, const ZipSource& archive) {
    struct Range {
        quint64 start;
        quint64 end;
    };
    // The headers are read in the order they lie, through a window: an archive of many small
    // entries costs a few reads, not one per entry.
    std::vector<const ZipFileEntry*> order;
    order.reserve(static_cast<size_t>(entries.size()));
    // Pointers into the list, which must stay unchanged while they are in use. Sorting them leaves
    // the caller's entries in directory order.
    for (const ZipFileEntry& entry : entries) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const ZipFileEntry* a, const ZipFileEntry* b) {
        return a->localHeaderOffset < b->localHeaderOffset;
    });
    constexpr quint64 kWindow = 256 * 1024;
    QByteArray window;
    quint64 windowStart = 0;
    std::vector<Range> ranges;
    ranges.reserve(order.size());
    const quint64 size = static_cast<quint64>(archive.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const quint64 start = order[i]->localHeaderOffset;
        quint64 header = 30;
        // The size is tested first because size - 30 is unsigned and would wrap for a shorter
        // archive. A header out of reach counts as its fixed 30 bytes.
        if (size >= 30 && start <= size - 30) {
            if (window.isEmpty() || start < windowStart ||
                start - windowStart + 30 > quint64(window.size())) {
                // As far as the headers that follow within the window, and no further: the data
                // of large entries between them is not read.
                quint64 end = start + 30;
                // With headers at 0, 1000 and 300000, the read for the first one ends at 1030 and
                // the third gets a read of its own. Offsets are sorted, so next - start cannot go
                // below zero.
                for (size_t j = i + 1; j < order.size(); ++j) {
                    const quint64 next = order[j]->localHeaderOffset;
                    if (next > size - 30 || next + 30 - start > kWindow) break;
                    end = next + 30;
                }
                windowStart = start;
                window = archive.readAt(static_cast<qint64>(start), static_cast<qint64>(end - start));
            }
            const qint64 at = static_cast<qint64>(start - windowStart);
            if (peekUInt32LE(window, at) == 0x04034b50u)
                header += u16At(window, at + 26) + u16At(window, at + 28);
        }
        // Capped at the archive's size so that a huge claimed size cannot overflow the sum; the
        // capped range still runs past everything that follows in the archive.
        const quint64 length = header + std::min<quint64>(order[i]->compressedSize, size);
        // A range that would pass the largest quint64 is left empty instead of wrapping round to a
        // small end. Its start lies far outside the archive, where extraction refuses it.
        ranges.push_back(
            {start, start > std::numeric_limits<quint64>::max() - length ? start : start + length});
    }
    // In order of start, comparing with the farthest end so far finds an overlap with any earlier
    // entry. After a range of 0 to 80, a start of 80 passes and 79 is refused, as is a second
    // entry at the same offset. Gaps are allowed, such as a data descriptor behind the data.
    quint64 reached = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0 && ranges[i].start < reached)
            throw ZipError::corrupt(QStringLiteral("overlapping entries"));
        reached = std::max(reached, ranges[i].end);
    }
}

}  // namespace

bool isDOSHost(quint8 hostSystem) {
    return hostSystem == 0 || hostSystem == 6 || hostSystem == 11 || hostSystem == 14;
}

QList<ZipFileEntry> readZipEntries(const ZipSource& archive) {
    const qint64 n = archive.size();
    // An end record without a comment is 22 bytes, the smallest an archive can be.
    if (n < 22) throw ZipError::notAZip();

    // The end record is looked for from the end backwards. One whose comment reaches exactly the
    // end of the data is taken first; then any whose central directory is where it says.
    const qint64 tailLength = std::min<qint64>(n, 22 + 65536);
    // The comment's length is a 16-bit field, so an end record that reaches the end of the data
    // starts within this tail.
    const qint64 tailStart = n - tailLength;
    const QByteArray tail = archive.readAt(tailStart, tailLength);
    std::vector<qint64> exact, others;
    // Starting 22 bytes before the end keeps each candidate's fixed part inside the tail.
    for (qint64 p = n - 22; p >= tailStart; --p) {
        const qint64 t = p - tailStart;
        // The single byte is compared first because it rules out nearly all positions cheaply. In
        // 1000 bytes, a record at 968 with a comment of 10 gives 968 + 22 + 10 = 1000 and goes to
        // the exact ones.
        if (tail[t] != 'P' || peekUInt32LE(tail, t) != 0x06054b50u) continue;
        (p + 22 + u16At(tail, t + 20) == n ? exact : others).push_back(p);
    }
    if (exact.empty() && others.empty()) throw ZipError::notAZip();
    // A record that lists nothing is only taken when no other one lists something: stray bytes
    // that happen to spell a signature usually do.
    std::optional<CentralDirectory> found, empty;
    std::optional<ZipError> firstFailure;
    for (const auto* candidates : {&exact, &others}) {
        for (const qint64 end : *candidates) {
            try {
                const CentralDirectory directory = locateCentralDirectory(archive, end);
                if (directory.total > 0) {
                    found = directory;
                    break;
                }
                if (!empty) empty = directory;
            } catch (const ZipError& error) {
                // A failed read says nothing about the candidate, so trying others would hide the
                // real cause. Other errors just rule this candidate out.
                if (error.kind() == ZipError::Kind::ioFailed) throw;
                if (!firstFailure) firstFailure = error;
            }
        }
        if (found) break;
    }
    if (!found && empty) return {};
    // There was at least one candidate, and each one not found or empty has failed, so
    // firstFailure is set here. It comes from the candidate tried first.
    if (!found) throw *firstFailure;
    const CentralDirectory directory = *found;

    ByteReader reader(archive.readAt(directory.start, directory.length));
    const quint64 total = directory.total;
    // Looked up once: finding the system's zone reads the system's configuration files.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QHash<quint32, QDateTime> dates;
    QList<ZipFileEntry> entries;
    // The count comes from the archive, so the room made in advance is capped; the list grows
    // beyond that as records are really parsed.
    entries.reserve(static_cast<qsizetype>(std::min<quint64>(total, 65536)));
    try {
        // The record's fields are read strictly in their stored order, skips included: leaving one
        // out would shift all that follow. The next record is expected right behind this one's
        // comment.
        for (quint64 i = 0; i < total; ++i) {
            if (reader.readUInt32LE() != 0x02014b50u)
                throw ZipError::corrupt(QStringLiteral("damaged central directory"));
            ZipFileEntry entry;
            reader.skip(1);
            entry.hostSystem = reader.readUInt8();
            reader.skip(2);
            entry.flags = reader.readUInt16LE();
            entry.method = reader.readUInt16LE();
            const quint16 dosTime = reader.readUInt16LE();
            const quint16 dosDate = reader.readUInt16LE();
            entry.crc32 = reader.readUInt32LE();
            entry.compressedSize = reader.readUInt32LE();
            entry.uncompressedSize = reader.readUInt32LE();
            const quint16 nameLength = reader.readUInt16LE();
            const quint16 extraLength = reader.readUInt16LE();
            const quint16 commentLength = reader.readUInt16LE();
            reader.skip(4);
            entry.externalAttributes = reader.readUInt32LE();
            // For example, attributes 0x81A40000 give mode 0x81A4, octal 100644: a regular file
            // its owner may write.
            if (isUnixHost(entry.hostSystem))
                entry.unixMode = static_cast<quint16>(entry.externalAttributes >> 16);
            entry.localHeaderOffset = reader.readUInt32LE();
            const QByteArray nameBytes = reader.readBytes(nameLength);
            const QByteArray extra = reader.readBytes(extraLength);
            reader.skip(commentLength);

            if (entry.uncompressedSize == 0xFFFFFFFFu || entry.compressedSize == 0xFFFFFFFFu ||
                entry.localHeaderOffset == 0xFFFFFFFFu) {
                applyZip64Extra(extra, entry.uncompressedSize, entry.compressedSize, entry.localHeaderOffset);
            }
            // Added after the ZIP64 values are in, since applyZip64Extra knows an offset to
            // replace by its being exactly 0xFFFFFFFF.
            entry.localHeaderOffset += static_cast<quint64>(directory.prefix);
            entry.realMethod = entry.method;
            // Method 99 marks AES, and the method used before encryption is in the extra field.
            // Without a complete field the entry keeps method 99 and is not marked encrypted; it
            // is still listed, but extraction refuses it.
            if (entry.method == 99) {
                if (const auto aes = findExtra(extra, 0x9901); aes && aes->size() >= 7) {
                    ByteReader field(*aes);
                    entry.aesVendorVersion = field.readUInt16LE();
                    field.skip(2);
                    entry.aesStrength = field.readUInt8();
                    entry.realMethod = field.readUInt16LE();
                    entry.isEncrypted = true;
                }
            }

            // A Unicode path field (0x7075) overrides the name when it still belongs to it.
            entry.name = decodeZipName(nameBytes, entry.flags & 0x0800, entry.hostSystem);
            if (const auto unicode = findExtra(extra, 0x7075);
                unicode && unicode->size() >= 5 && (*unicode)[0] == 1) {
                // Behind the version byte come the CRC of the plain name and then the UTF-8 name
                // from byte 5. The CRC is taken over the raw bytes, before any decoding; a
                // mismatch means the name was changed without this field.
                ByteReader field(*unicode, 1);
                if (field.readUInt32LE() == crc32Of(nameBytes))
                    entry.name = QString::fromUtf8(unicode->mid(5));
            }
            // DOS and Windows tools separate folders with backslashes; so does a name that has
            // no slash at all. Elsewhere a backslash is an ordinary character of a name.
            if (isDOSHost(entry.hostSystem) || !entry.name.contains(u'/')) entry.name.replace(u'\\', u'/');
            // The DOS folder attribute, or a Unix folder mode, marks a folder without the slash;
            // only an empty entry is taken for one, so that no content is ever passed over.
            const bool markedFolder =
                (entry.externalAttributes & 0x10) || (entry.unixMode & 0xF000) == 0x4000;
            // Tested after the backslashes are replaced, so that "photos\" from a DOS host counts
            // as a folder.
            entry.isDirectory = entry.name.endsWith(u'/') ||
                                (markedFolder && entry.uncompressedSize == 0 && entry.compressedSize == 0);
            // Entries packed together share a few times; each is worked out once.
            const quint32 stamp = (quint32(dosDate) << 16) | dosTime;
            // Date and time together make the key; the zone needs no place in it because it is the
            // same for the whole listing.
            auto known = dates.constFind(stamp);
            if (known == dates.cend()) known = dates.insert(stamp, decodeDOSDateTime(dosTime, dosDate, zone));
            entry.modified = *known;
            entries.append(std::move(entry));
        }
    } catch (const ByteReader::OutOfBounds&) {
        // A name, extra field or comment that claims more bytes than the directory has left ends
        // up here.
        throw ZipError::corrupt(QStringLiteral("central directory cut short"));
    }
    // Needs the final offsets and sizes, with ZIP64 values and prefix applied, of the complete
    // list.
    refuseOverlaps(entries, archive);
    return entries;
}

// The sink gets content as it is produced, before its length, CRC or authentication code has been
// checked, so a caller must discard what it received when this throws. A negative maxSize sets no
// bound of the caller's. checkCancel returns nothing and can stop the work by throwing; it is
// called before each piece is read.
void extractZipEntry(const ZipFileEntry& entry, const QString& password, const ZipSource& archive,
                     const ZipSink& sink, qint64 maxSize, const std::function<void()>& checkCancel,
                     ExpansionBudget* budget) {
    const qint64 size = archive.size();
    // The last offset with room for a 30-byte header is 70 in an archive of 100 bytes. The inner
    // minimum keeps the unsigned subtraction from wrapping when the archive is shorter than a
    // header.
    if (entry.localHeaderOffset > static_cast<quint64>(size) - std::min<quint64>(size, 30)) {
        throw ZipError::corrupt(QStringLiteral("bad local header for ") + entry.name);
    }
    const qint64 headerOffset = static_cast<qint64>(entry.localHeaderOffset);
    const QByteArray header = archive.readAt(headerOffset, 30);
    if (peekUInt32LE(header, 0) != 0x04034b50u) {
        throw ZipError::corrupt(QStringLiteral("bad local header for ") + entry.name);
    }
    // The lengths come from the local header because its extra field may differ in length from the
    // directory's; using that one could land beside the data.
    const qint64 nameLength = static_cast<quint8>(header[26]) | (static_cast<quint8>(header[27]) << 8);
    const qint64 extraLength = static_cast<quint8>(header[28]) | (static_cast<quint8>(header[29]) << 8);
    qint64 position = headerOffset + 30 + nameLength + extraLength;
    // The first test has to stay first: it makes size - position non-negative before the cast.
    // Together they also ensure the compressed size fits a qint64.
    if (position > size || entry.compressedSize > static_cast<quint64>(size - position)) {
        throw ZipError::corrupt(QStringLiteral("data cut off: ") + entry.name);
    }
    qint64 remaining = static_cast<qint64>(entry.compressedSize);

    if (entry.isLegacyEncrypted()) {
        throw ZipError::corrupt(QStringLiteral("traditional encryption: ") + entry.name,
                                ZipError::Detail::legacyEncryption, entry.name);
    }
    const quint16 method = entry.isEncrypted ? entry.realMethod : entry.method;
    if (method != 0 && method != 8) {
        throw ZipError::corrupt(QStringLiteral("unsupported method ") + QString::number(method) +
                                    QStringLiteral(": ") + entry.name,
                                ZipError::Detail::unsupportedMethod, entry.name, method);
    }

    std::unique_ptr<ZipAESCipher> cipher;
    if (entry.isEncrypted) {
        if (password.isEmpty()) throw ZipError::needsPassword();
        const int saltLength = zipAESSaltLength(entry.aesStrength);
        // An unknown strength has no salt length. It is reported as method 99, the one the entry
        // carries in the archive.
        if (saltLength == 0) {
            throw ZipError::corrupt(QStringLiteral("unsupported method 99: ") + entry.name,
                                    ZipError::Detail::unsupportedMethod, entry.name, 99);
        }
        // The compressed size includes salt, verifier and code. At strength 3 these are 16 + 2 +
        // 10 = 28 bytes, so 128 compressed bytes hold 100 of ciphertext.
        if (remaining < zipAESOverhead(entry.aesStrength)) throw ZipError::wrongPassword();
        const QByteArray head = archive.readAt(position, saltLength + 2);
        cipher = std::make_unique<ZipAESCipher>(password, head.left(saltLength), entry.aesStrength);
        // The two-byte verifier turns away most wrong passwords before anything is decrypted.
        // About one in 65536 gets through by chance, which the code after the data then catches.
        if (!constantTimeEquals(cipher->verifier(), head.mid(saltLength))) throw ZipError::wrongPassword();
        position += saltLength + 2;
        remaining -= zipAESOverhead(entry.aesStrength);
    }

    // The declared size is a promise, not a fact: the content may not outgrow it, nor the
    // caller's own bound, nor what the archive may expand to. A stored entry whose data runs on
    // gives what it declares, as its listing shows.
    const qint64 declared = entry.uncompressedSize > static_cast<quint64>(std::numeric_limits<qint64>::max())
                                ? std::numeric_limits<qint64>::max()
                                : static_cast<qint64>(entry.uncompressedSize);
    const qint64 limit = maxSize >= 0 ? std::min(declared, maxSize) : declared;
    std::optional<ExpansionBudget> ownBudget;
    // Without a shared budget the entry gets one of its own, which lives as long as this call.
    if (!budget) budget = &ownBudget.emplace(archive.size());
    const bool stored = method == 0;
    // Reading can stop early only without a cipher: the authentication code covers the whole
    // ciphertext, so there the surplus is read and deliver() drops it.
    if (stored && !cipher) remaining = std::min(remaining, declared);
    const auto oversized = [&] {
        return ZipError::corrupt(QStringLiteral("inflate failed or oversized: ") + entry.name,
                                 ZipError::Detail::oversized, entry.name);
    };
    const auto expandsTooMuch = [&] {
        return ZipError::corrupt(QStringLiteral("expands past the archive's budget: ") + entry.name,
                                 ZipError::Detail::expandsTooMuch, entry.name);
    };

    // AES entries of a vendor version other than 1 are judged by their authentication code alone;
    // ZIP writers leave the CRC at 0 for version 2.
    const bool checkCRC = !entry.isEncrypted || entry.aesVendorVersion == 1;
    quint32 crc = 0xFFFFFFFFu;
    qint64 produced = 0;
    std::optional<ZipError> refusal;  // why deliver() stopped
    // Both the inflater and the stored path send their output through here. Returning false stops
    // them, and refusal then tells a limit from damaged data. The limits are tested before the
    // sink is called, so it never receives bytes past them.
    auto deliver = [&](const char* bytes, qint64 count) {
        // With 10 bytes declared and 8 produced, a piece of 5 is cut to 2. Later pieces deliver
        // nothing but still return true, so an encrypted entry goes on to be authenticated.
        if (stored && count > declared - produced) {
            count = declared - produced;
            if (count == 0) return true;
        }
        if (count > limit - produced) {
            refusal = oversized();
            return false;
        }
        if (!budget->take(count)) {
            refusal = expandsTooMuch();
            return false;
        }
        produced += count;
        if (checkCRC) crc32Update(bytes, count, crc);
        sink(bytes, count);
        return true;
    };

    std::optional<InflateStream> inflater;
    if (method == 8) inflater.emplace();
    // A failure of the content is only reported once the rest of an encrypted entry has been
    // authenticated: damaged ciphertext must read as the wrong password, not as damaged data.
    std::optional<ZipError> failure;
    // At least one byte even for an empty entry, and no more than the entry's data needs.
    QByteArray buffer(std::min<qint64>(kPiece, std::max<qint64>(remaining, 1)), Qt::Uninitialized);
    while (remaining > 0) {
        if (checkCancel) checkCancel();
        const qint64 n = std::min<qint64>(remaining, buffer.size());
        archive.readAt(position, buffer.data(), n);
        position += n;
        remaining -= n;
        if (cipher) {
            // The code is computed over the ciphertext, and transform() overwrites the buffer in
            // place, so this order is fixed. Once the content has failed, the remaining pieces are
            // authenticated without being decrypted.
            cipher->authenticate(buffer.constData(), n);
            if (failure) continue;
            cipher->transform(buffer.data(), n);
        }
        // Without a cipher there is nothing left to verify, so the rest need not be read.
        if (failure) break;
        if (inflater) {
            // Continues rather than breaks so that an encrypted entry's remaining bytes still
            // reach authenticate().
            if (inflater->done()) continue;  // bytes after the stream's end are ignored
            if (!inflater->feed(buffer.constData(), n, deliver)) {
                failure =
                    refusal ? *refusal
                            : ZipError::corrupt(QStringLiteral("inflate failed or oversized: ") + entry.name);
            }
        } else if (!deliver(buffer.constData(), n)) {
            failure = *refusal;
        }
    }
    // The loop has moved position past the ciphertext, right to the 10-byte code. This test stands
    // before the one for failure so that a wrong password wins over the errors it causes in the
    // content.
    if (cipher && !constantTimeEquals(cipher->code(), archive.readAt(position, 10)))
        throw ZipError::wrongPassword();
    if (failure) throw *failure;
    // The data ran out before deflate's final block, even if enough bytes may have come out.
    if (inflater && !inflater->done()) {
        throw ZipError::corrupt(QStringLiteral("inflate failed or oversized: ") + entry.name);
    }
    // Only too little is left to test for, as deliver() has already refused or trimmed anything
    // beyond the declared size.
    if (produced < declared) {
        throw ZipError::corrupt(QStringLiteral("shorter than declared: ") + entry.name,
                                ZipError::Detail::cutShort, entry.name);
    }
    // crc runs from all ones without the closing inversion, so it is inverted here before the
    // comparison. An empty entry thus gives 0.
    if (checkCRC && (crc ^ 0xFFFFFFFFu) != entry.crc32) {
        throw ZipError::corrupt(QStringLiteral("CRC mismatch: ") + entry.name, ZipError::Detail::crcMismatch,
                                entry.name);
    }
}

// Collects the content in memory. When extraction throws, the partial content goes with it and the
// caller gets nothing.
QByteArray extractZipEntry(const ZipFileEntry& entry, const QString& password, const ZipSource& archive,
                           qint64 maxSize) {
    QByteArray content;
    extractZipEntry(
        entry, password, archive, [&](const char* bytes, qint64 count) { content.append(bytes, count); },
        maxSize);
    return content;
}

QByteArray extractZipEntry(const ZipFileEntry& entry, const QString& password, const QByteArray& archive,
                           qint64 maxSize) {
    return extractZipEntry(entry, password, ZipMemorySource(archive), maxSize);
}

// Unpacks everything and keeps nothing, stopping at the first entry that fails. Any ZipError apart
// from the budget's becomes damaged, including a file that cannot be opened and an entry that
// needs a password, as none is given. Exceptions of other types pass through to the caller.
ZipCheck checkZipUnpacks(const QString& path, const std::function<void()>& checkCancel) {
    try {
        const ZipFileSource archive(path);
        QList<ZipFileEntry> entries;
        try {
            entries = readZipEntries(archive);
        } catch (const ZipError& error) {
            // Without an end record, a file that still begins with a local header is taken for an
            // archive that lost its end, and so for damaged; anything else was no ZIP.
            if (error.kind() != ZipError::Kind::notAZip) throw;
            if (archive.size() < 4) return ZipCheck::notAZip;
            char head[4];
            archive.readAt(0, head, 4);
            return std::memcmp(head, "PK\x03\x04", 4) == 0 ? ZipCheck::damaged : ZipCheck::notAZip;
        }
        // Shared by all the entries, so it bounds what they expand to together and not just one by
        // one.
        ExpansionBudget budget(archive.size());
        const ZipSink nowhere = [](const char*, qint64) {};
        for (const ZipFileEntry& entry : std::as_const(entries))
            if (!entry.isDirectory)
                extractZipEntry(entry, QString(), archive, nowhere, -1, checkCancel, &budget);
        return ZipCheck::sound;
    } catch (const ZipError& error) {
        return error.detail() == ZipError::Detail::expandsTooMuch ? ZipCheck::expandsTooMuch
                                                                  : ZipCheck::damaged;
    }
}

}  // namespace zintu
