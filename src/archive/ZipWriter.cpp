/*
 * Builds a ZIP archive front to back in a single file: each entry's data first, its local header
 * in the gap left before it, and a central record kept in memory until finish writes the directory
 * and end records. Whole entries run through writeEntry, which may read their source again from
 * the start, while a StreamedEntry compresses bytes as they come and holds the archive until it is
 * finished or given up. Both take header lengths and ZIP64 decisions from the same helpers, since
 * data is placed before its header exists. m_offset marks the end of the last complete entry, and
 * a failed entry is cut off back to its start. File writes pass through one small gathering
 * buffer, so code that reads the file back or truncates it has to flush first.
 */
#include "archive/ZipWriter.h"

#include "archive/ByteReader.h"
#include "archive/ZipAES.h"
#include "archive/ZipSourceFile.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

namespace zintu {

namespace {
// One below 0xFFFFFFFF, because that value is itself the marker sending a reader to the ZIP64
// extra field; a size of exactly 0xFFFFFFFF therefore needs ZIP64 too.
constexpr quint64 kMax32 = 0xFFFFFFFEull;  // the largest value a 32-bit field holds without ZIP64
constexpr quint32 kMarker32 = 0xFFFFFFFFu;
constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kGather = 1 << 20;
constexpr int kAESStrength = 3;

// Reads errno, so it has to run before any other call that may change it.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

ZipError ZipError::corrupt(const QString& message, Detail detail, const QString& entry, int method) {
    ZipError error(Kind::corrupt, message);
    error.m_detail = detail;
    error.m_entry = entry;
    error.m_method = method;
    return error;
}

// The UTF-8 text is made on first use and kept in the error, so the returned pointer stays good as
// long as the error object does.
const char* ZipError::what() const noexcept {
    if (m_what.isEmpty()) m_what = m_message.toUtf8();
    return m_what.constData();
}

// Packs the date into the high 16 bits and the time into the low 16. For 2024-05-17 13:45:31 local
// time the time is 13*2048 + 45*32 + 15 = 0x6DAF and the date 44*512 + 5*32 + 17 = 0x58B1, giving
// 0x58B16DAF. Seconds are halved, so an odd second is lost. An invalid date becomes 1980-01-01
// 00:00.
quint32 encodeDOSDateTime(const QDateTime& date) {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // localtime_r reads the time zone once; a QDateTime turned into local time asks the file
    // system for the zone again every time, which is once per entry.
    const time_t seconds = date.isValid() ? time_t(date.toSecsSinceEpoch()) : 0;
    struct tm local {};
    if (date.isValid() && ::localtime_r(&seconds, &local)) {
        // The format counts years from 1980; an earlier year would make the subtraction below
        // negative and spill into the other bits.
        year = std::max(local.tm_year + 1900, 1980);
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    const quint32 dosTime = static_cast<quint32>(hour * 2048 + minute * 32 + second / 2) & 0xFFFF;
    const quint32 dosDate = static_cast<quint32>((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
    return dosTime | (dosDate << 16);
}

// Four bytes of id and length plus 7 of data make the 11 bytes that the header size calculations
// add for AES. The real compression method is kept here because the header's own method field says
// 99.
QByteArray aesExtraField(quint16 realMethod) {
    QByteArray field;
    appendUInt16LE(field, 0x9901);
    appendUInt16LE(field, 7);
    appendUInt16LE(field, 2);  // AE-2
    field.append("AE", 2);
    field.append(static_cast<char>(kAESStrength));
    appendUInt16LE(field, realMethod);
    return field;
}

// Holds every value for its kind of header, even those that would fit in 32 bits, to match headers
// that put the marker in all these fields at once. With the 4 bytes of id and length it takes 20
// bytes locally and 28 in the central directory.
QByteArray zip64ExtraField(quint64 uncompressedSize, quint64 compressedSize, quint64 localHeaderOffset,
                           bool isLocal) {
    QByteArray field;
    appendUInt16LE(field, 0x0001);
    appendUInt16LE(field, isLocal ? 16 : 24);
    appendUInt64LE(field, uncompressedSize);
    appendUInt64LE(field, compressedSize);
    if (!isLocal) appendUInt64LE(field, localHeaderOffset);
    return field;
}

// Where an entry's content comes from; it can be read again from the start when the entry has
// to be redone (stored after all, or with the ZIP64 form).
struct ZipWriter::Source {
    virtual ~Source() = default;
    virtual qint64 sizeHint() const = 0;
    virtual qint64 read(char* buffer, qint64 capacity) = 0;  // 0 at the end
    virtual void rewind() = 0;
};

namespace {

// Refers to the caller's bytes without copying them, so they must outlive the source. At the end
// the minimum is 0, which is the end signal the reading loop waits for.
struct MemorySource final : ZipWriter::Source {
    explicit MemorySource(const QByteArray& bytes) : data(bytes) {}
    qint64 sizeHint() const override { return data.size(); }
    qint64 read(char* buffer, qint64 capacity) override {
        const qint64 n = std::min<qint64>(capacity, data.size() - position);
        std::memcpy(buffer, data.constData() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    void rewind() override { position = 0; }
    const QByteArray& data;
    qint64 position = 0;
};

// The size hint is the size at opening only; the file may grow or shrink afterwards, so writeEntry
// goes by the bytes it has counted.
struct FileSource final : ZipWriter::Source {
    FileSource(const QString& path, bool followLinks) : file(path, followLinks) {}
    qint64 sizeHint() const override { return file.size; }
    qint64 read(char* buffer, qint64 capacity) override {
        const qint64 n = file.readAt(position, buffer, capacity);
        position += n;
        return n;
    }
    void rewind() override { position = 0; }
    ZipSourceFile file;
    qint64 position = 0;
};

}  // namespace

// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
// terminal from becoming the controlling one. The type is then checked on the open descriptor, not
// the path, so the answer is about the very file that will be read.
ZipSourceFile::ZipSourceFile(const QString& path, bool followLinks) {
    fd = ::open(nativeFromPath(path).constData(),
                O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) throw ZipSourceReadError(errnoText());
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // The reason is taken before the close, which may change errno.
        const QString reason = known ? QStringLiteral("not a regular file") : errnoText();
        ::close(fd);
        throw ZipSourceReadError(reason);
    }
    size = st.st_size;
}

ZipSourceFile::~ZipSourceFile() { ::close(fd); }

// Loops because a single pread may return less than asked. With count 1 MiB and expected 100, a
// first read of 100 bytes ends the loop at once; with the default of -1 only a read of 0 bytes
// shows the end.
qint64 ZipSourceFile::readAt(qint64 offset, char* buffer, qint64 count, qint64 expected) const {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, buffer + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ZipSourceReadError(errnoText());
        if (n == 0) break;
        done += n;
        if (done == expected && done < count) break;
    }
    return done;
}

// Read as well as written: a streamed entry that outgrows its header is moved along in place.
ZipWriter::ZipWriter(const QString& path)
    : ZipWriter(::open(QFile::encodeName(path).constData(),
                       O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666),
                path) {}

// Takes over the descriptor. A failed open arrives here as a negative number, with errno still set
// but the message naming only the file.
ZipWriter::ZipWriter(int fd, const QString& path) : m_path(path) {
    m_fd = fd;
    if (m_fd < 0) throw ZipError::corrupt(QStringLiteral("couldn't create ") + fileNameOf(path));
    m_buffer.resize(kChunk);
    // The entries' local times follow the zone as it is when the archive starts, as a change of
    // zone while a window stays open would otherwise go unseen (see encodeDOSDateTime).
    ::tzset();
}

// Closing without finish leaves a file with no central directory, and bytes still gathered are
// dropped.
ZipWriter::~ZipWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

// Small writes that follow each other are gathered: an archive of many small files would
// otherwise cost a system call per entry.
void ZipWriter::writeAt(quint64 position, const char* bytes, qint64 count) {
    // The buffer holds one unbroken run of bytes. A write that does not continue it, or would take
    // it past 1 MiB, first sends the run to the file, so overlapping writes land in the order they
    // were made. With 1,000,000 bytes gathered, 48,576 more still fit and one beyond that flushes.
    // After a flush, writes of 512 KiB or more skip the buffer.
    if (count <= 0) return;
    const quint64 pendingEnd = m_pendingAt + static_cast<quint64>(m_pending.size());
    if (!m_pending.isEmpty() && position == pendingEnd && m_pending.size() + count <= kGather) {
        m_pending.append(bytes, count);
        return;
    }
    flush();
    if (count < kGather / 2) {
        m_pendingAt = position;
        m_pending.append(bytes, count);
        return;
    }
    writeThrough(position, bytes, count);
}

// Leaves the gathered bytes alone, so a caller going here directly must have flushed any that
// overlap.
void ZipWriter::writeThrough(quint64 position, const char* bytes, qint64 count) {
    if (!writeFullyAt(m_fd, bytes, count, static_cast<qint64>(position)))
        throw ZipError::ioFailed(errnoText());
}

void ZipWriter::flush() {
    if (m_pending.isEmpty()) return;
    QByteArray pending;
    pending.swap(m_pending);  // dropped, not retried, when the write fails
    writeThrough(m_pendingAt, pending.constData(), pending.size());
    pending.resize(0);
    m_pending.swap(pending);
}

// Forgets gathered bytes at or after the position. With 500 bytes gathered at 1000, position 900
// drops them all, 1200 keeps the first 200, and 1500 or beyond keeps everything.
void ZipWriter::dropFrom(quint64 position) {
    if (m_pending.isEmpty()) return;
    if (position <= m_pendingAt)
        m_pending.resize(0);
    else if (position - m_pendingAt < static_cast<quint64>(m_pending.size()))
        m_pending.resize(static_cast<qsizetype>(position - m_pendingAt));
}

// Gathered bytes before the position belong to earlier entries, so they are written out before the
// cut. Without the truncation a shorter second attempt could leave remains of the first behind it.
void ZipWriter::rollback(quint64 position) {
    dropFrom(position);
    flush();
    if (::ftruncate(m_fd, static_cast<off_t>(position)) != 0) {
        // The archive can no longer be trusted to hold only what its directory lists.
        throw ZipError::ioFailed(errnoText());
    }
    m_offset = position;
}

// Does the work of rollback without throwing, for use while another exception is under way or in a
// destructor. The offset moves back only if the file was really cut.
void ZipWriter::takeBack(quint64 position) noexcept {
    dropFrom(position);
    try {
        flush();
    } catch (const ZipError&) {
        // The archive has failed already; what matters is that it claims nothing more.
    }
    if (::ftruncate(m_fd, static_cast<off_t>(position)) == 0) m_offset = position;
}

void ZipWriter::addEntry(const QString& name, const QByteArray& data, const QString& password,
                         const QDateTime& modified, quint16 unixMode) {
    MemorySource source(data);
    writeEntry(name, source, password, modified, unixMode, {});
}

void ZipWriter::addFile(const QString& name, const QString& path, const QString& password,
                        const QDateTime& modified, quint16 unixMode, const Progress& progress,
                        bool followLinks) {
    FileSource source(path, followLinks);
    writeEntry(name, source, password, modified, unixMode, progress);
}

// Runs before anything is written, so a refusal here leaves the archive as it was. The length
// limit counts the name's encoded bytes, not its characters, since the header stores it in 16
// bits.
ZipWriter::Facts ZipWriter::factsFor(const QString& name, const QString& password, const QDateTime& modified,
                                     quint16 unixMode) const {
    if (m_fd < 0) throw ZipError::ioFailed(QStringLiteral("archive already finished"));
    if (m_streaming) throw ZipError::ioFailed(QStringLiteral("an entry is still open"));
    Facts facts;
    // The name's own bytes: a name that is not UTF-8 (kept with stand-ins) is written as it is,
    // and without the flag that would call it UTF-8.
    facts.name = nativeFromName(name);
    facts.utf8 = !holdsStandIns(name);
    if (facts.name.size() > 0xFFFF) throw ZipError::ioFailed(QStringLiteral("entry name too long"));
    facts.aes = !password.isEmpty();
    facts.dos = encodeDOSDateTime(modified);
    facts.unixMode = unixMode;
    // The DOS folder attribute too, for readers that look only there.
    facts.folder = (unixMode & 0xF000) == 0x4000 || name.endsWith(u'/');
    return facts;
}

// One value out of range is enough to switch the whole entry to the ZIP64 form.
bool ZipWriter::needsZip64(const Facts& facts, quint64 start) {
    return facts.size > kMax32 || facts.stored > kMax32 || start > kMax32;
}

// Must agree to the byte with what localHeader builds, since the data is placed by this number
// before the header is written. For the name "a.txt" it is 35 bytes, 46 with AES, 55 with ZIP64
// and 66 with both.
qsizetype ZipWriter::localHeaderSize(const Facts& facts, bool zip64) {
    return 30 + facts.name.size() + (zip64 ? 20 : 0) + (facts.aes ? 11 : 0);
}

namespace {

// Fields written in place: an archive of many small files builds two headers for each of them.
char* put16(char* at, quint16 value) {
    // The position may be unaligned, as a name of any length can come before it. These helpers
    // check no bounds: the caller sizes the buffer exactly.
    qToUnaligned(qToLittleEndian(value), at);
    return at + 2;
}
char* put32(char* at, quint32 value) {
    qToUnaligned(qToLittleEndian(value), at);
    return at + 4;
}
char* put(char* at, const QByteArray& bytes) {
    std::memcpy(at, bytes.constData(), static_cast<size_t>(bytes.size()));
    return at + bytes.size();
}

}  // namespace

// What the local header and the central record both say of an entry, in the same order: from the
// version needed to the name's length.
char* ZipWriter::putEntryFacts(char* at, const Facts& facts, quint16 versionNeeded, bool zip64) {
    at = put16(at, versionNeeded);
    // Bit 0 says the entry is encrypted, bit 11 that its name is UTF-8.
    at = put16(at, static_cast<quint16>((facts.aes ? 0x0001 : 0) | (facts.utf8 ? 0x0800 : 0)));
    at = put16(at, facts.aes ? 99 : facts.method);
    at = put32(at, facts.dos);
    at = put32(at, facts.crc);
    // With ZIP64 both sizes get the marker, however small, because the extra field holds them
    // both.
    at = put32(at, zip64 ? kMarker32 : static_cast<quint32>(facts.stored));
    at = put32(at, zip64 ? kMarker32 : static_cast<quint32>(facts.size));
    return put16(at, static_cast<quint16>(facts.name.size()));
}

QByteArray ZipWriter::localHeader(const Facts& facts, quint64 start, bool zip64) {
    const quint16 versionNeeded = facts.aes ? 51 : zip64 ? 45 : 20;
    // Not initialized, so every byte has to be filled below: 4 of signature, 24 from
    // putEntryFacts, 2 for the extra length, then the name and extra fields.
    QByteArray local(localHeaderSize(facts, zip64), Qt::Uninitialized);
    char* at = local.data();
    at = put32(at, 0x04034b50);
    at = putEntryFacts(at, facts, versionNeeded, zip64);
    at = put16(at, static_cast<quint16>((zip64 ? 20 : 0) + (facts.aes ? 11 : 0)));
    at = put(at, facts.name);
    if (zip64) at = put(at, zip64ExtraField(facts.size, facts.stored, start, true));
    if (facts.aes) put(at, aesExtraField(facts.method));
    return local;
}

// Appends the entry's directory record in memory; nothing reaches the file until finish. The 46
// fixed bytes are followed by the name and the extra fields, in the order their lengths were added
// up.
void ZipWriter::record(const Facts& facts, quint64 start, bool zip64) {
    const quint16 versionNeeded = facts.aes ? 51 : zip64 ? 45 : 20;
    const qsizetype extra = (zip64 ? 28 : 0) + (facts.aes ? 11 : 0);
    const qsizetype from = m_central.size();
    m_central.resize(from + 46 + facts.name.size() + extra);
    char* at = m_central.data() + from;
    at = put32(at, 0x02014b50);
    // The high byte names Unix as the writing system, which tells readers that the upper half of
    // the external attributes holds a Unix mode.
    at = put16(at, static_cast<quint16>(3 * 256 + versionNeeded));
    at = putEntryFacts(at, facts, versionNeeded, zip64);
    at = put16(at, static_cast<quint16>(extra));
    at = put16(at, 0);  // comment
    at = put16(at, 0);  // disk
    at = put16(at, 0);  // internal attributes
    // A folder with mode 040755 (0x41ED) gives 0x41ED0010.
    at = put32(at, (static_cast<quint32>(facts.unixMode) << 16) | (facts.folder ? 0x10u : 0u));
    at = put32(at, zip64 ? kMarker32 : static_cast<quint32>(start));
    at = put(at, facts.name);
    if (zip64) at = put(at, zip64ExtraField(facts.size, facts.stored, start, false));
    if (facts.aes) put(at, aesExtraField(facts.method));
    ++m_count;
    if (zip64) m_needsZip64 = true;
}

// An empty path means the content is in the item's own data, which must stay put until the call
// returns.
void ZipWriter::writeItem(const Item& item, const QString& name, const Progress& progress, bool tryDeflate) {
    if (item.path.isEmpty()) {
        MemorySource source(item.data);
        writeEntry(name, source, item.password, item.modified, item.unixMode, progress, tryDeflate);
    } else {
        FileSource source(item.path, item.followLinks);
        writeEntry(name, source, item.password, item.modified, item.unixMode, progress, tryDeflate);
    }
}

void ZipWriter::writeEntry(const QString& name, Source& source, const QString& password,
                           const QDateTime& modified, quint16 unixMode, const Progress& progress,
                           bool tryDeflate) {
    Facts facts = factsFor(name, password, modified, unixMode);
    const quint64 start = m_offset;
    const bool aes = facts.aes;

    // The header is written last, once the sizes are known. Deflate is tried first (unless the
    // caller already knows better); when it does not shrink the content, or the ZIP64 form turns
    // out different from the one reserved, the entry is written again from the start.
    quint64 expected = static_cast<quint64>(std::max<qint64>(source.sizeHint(), 0));
    std::optional<bool> forcedZip64;
    try {
        for (int attempt = 0;; ++attempt) {
            // Four attempts are allowed. A steady source needs at most three: deflated, then
            // stored, then once more with the other header form.
            if (attempt > 3)
                throw ZipSourceReadError(QStringLiteral("the file kept changing while it was read"));
            if (attempt > 0) {
                rollback(start);
                source.rewind();
            }
            // Empty content is stored, since deflate would only make it larger.
            facts.method = (tryDeflate && expected > 0) ? 8 : 0;
            // The 28 bytes are the AES framing: a 16-byte salt, a 2-byte verifier and a 10-byte
            // code. A deflated size cannot be known yet and is left out; the check after writing
            // catches a wrong guess.
            const quint64 expectedStored = (facts.method == 0 ? expected : 0) + (aes ? 28 : 0);
            const bool zip64 =
                forcedZip64.value_or(expected > kMax32 || expectedStored > kMax32 || start > kMax32);
            const quint64 dataStart = start + static_cast<quint64>(localHeaderSize(facts, zip64));

            std::unique_ptr<ZipAESCipher> cipher;
            quint64 written = 0;  // stored bytes, AES framing included
            quint64 payload = 0;  // deflated or stored bytes before encryption
            QByteArray scratch;
            // Encrypts a copy, because the bytes handed in are const, and authenticates the
            // encrypted form, as WinZip AES requires. Swapping the two steps would give a code
            // that readers reject.
            auto put = [&](const char* bytes, qint64 count) {
                payload += static_cast<quint64>(count);
                if (cipher) {
                    scratch.resize(count);
                    std::memcpy(scratch.data(), bytes, static_cast<size_t>(count));
                    cipher->transform(scratch.data(), count);
                    cipher->authenticate(scratch.constData(), count);
                    writeAt(dataStart + written, scratch.constData(), count);
                } else {
                    writeAt(dataStart + written, bytes, count);
                }
                written += static_cast<quint64>(count);
            };
            if (aes) {
                // Salt and cipher are made anew on each attempt, as a used cipher has already
                // authenticated bytes that were since dropped.
                const QByteArray salt = zipAESRandomSalt(kAESStrength);
                cipher = std::make_unique<ZipAESCipher>(password, salt, kAESStrength);
                const QByteArray head = salt + cipher->verifier();
                writeAt(dataStart, head.constData(), head.size());
                written += static_cast<quint64>(head.size());
            }

            quint32 crc = 0xFFFFFFFFu;
            quint64 total = 0;
            DeflateStream* deflater = nullptr;
            if (facts.method == 8) {
                // One compressor serves every entry: its setup costs more than a small file.
                if (!m_deflater) m_deflater = std::make_unique<DeflateStream>();
                m_deflater->reset();
                deflater = m_deflater.get();
            }
            for (;;) {
                const qint64 n = source.read(m_buffer.data(), m_buffer.size());
                if (n == 0) break;
                total += static_cast<quint64>(n);
                // AE-2 entries carry a CRC of 0 and rely on the authentication code, so the sum is
                // not worked out for them.
                if (!aes) crc32Update(m_buffer.constData(), n, crc);
                if (deflater)
                    deflater->feed(m_buffer.constData(), n, put);
                else
                    put(m_buffer.constData(), n);
                // The count starts again from zero when the entry is redone, so it can go
                // backwards. If the callback throws, the entry is taken back out.
                if (progress) progress(static_cast<qint64>(total));
            }
            // Has to come before the code is asked for: the compressor may still hold output that
            // must be encrypted, authenticated and counted.
            if (deflater) deflater->finish(put);
            if (cipher) {
                const QByteArray code = cipher->code();
                writeAt(dataStart + written, code.constData(), code.size());
                written += static_cast<quint64>(code.size());
            }

            // Compares before encryption, as the AES framing costs the same either way. A tie is
            // stored as well: 1000 bytes that deflate to 1000 gain nothing.
            if (facts.method == 8 && payload >= total) {
                tryDeflate = false;
                expected = total;
                continue;
            }
            facts.size = total;
            facts.stored = written;
            facts.crc = aes ? 0 : (crc ^ 0xFFFFFFFFu);
            // A mismatch in either direction means redoing the entry: the data begins where the
            // guessed header would end, and the two forms differ by 20 bytes.
            const bool needed = needsZip64(facts, start);
            if (needed != zip64) {
                forcedZip64 = needed;
                expected = total;
                continue;
            }
            const QByteArray local = localHeader(facts, start, zip64);
            // Fills exactly the gap between start and dataStart. The offset advances and the
            // directory record is added only after this write has been accepted.
            writeAt(start, local.constData(), local.size());
            m_offset = dataStart + written;
            record(facts, start, zip64);
            return;
        }
    } catch (...) {
        // Take the unfinished entry back out, so the archive never claims data it does not hold.
        takeBack(start);
        throw;
    }
}

ZipWriter::StreamedEntry ZipWriter::beginStreamedEntry(const QString& name, const QDateTime& modified,
                                                       quint16 unixMode, int level) {
    Facts facts = factsFor(name, QString(), modified, unixMode);
    // Streamed content stays deflated even when that makes it larger, because it cannot be read
    // again to be stored.
    facts.method = 8;
    return StreamedEntry(*this, std::move(facts), m_offset, level);
}

ZipWriter::StreamedEntry::StreamedEntry(ZipWriter& zip, Facts facts, quint64 start, int level)
    : m_zip(&zip),
      m_facts(std::move(facts)),
      m_start(start),
      // Sizes are unknown until the end: the short header is kept for now, as nearly every
      // entry needs only that.
      m_zip64(start > kMax32),
      m_deflater(std::make_unique<DeflateStream>(level)) {
    m_dataStart = start + static_cast<quint64>(localHeaderSize(m_facts, m_zip64));
    // Blocks other entries and finish until this one is finished or given up. The entry keeps a
    // pointer to the writer, which must neither move nor go away before then.
    zip.m_streaming = true;
}

// Clearing the other entry's writer pointer makes its destructor do nothing; otherwise it would
// cut this entry out of the archive.
ZipWriter::StreamedEntry::StreamedEntry(StreamedEntry&& other) noexcept
    : m_zip(std::exchange(other.m_zip, nullptr)),
      m_facts(std::move(other.m_facts)),
      m_start(other.m_start),
      m_dataStart(other.m_dataStart),
      m_zip64(other.m_zip64),
      m_deflater(std::move(other.m_deflater)),
      m_crc(other.m_crc),
      m_total(other.m_total),
      m_written(other.m_written) {}

ZipWriter::StreamedEntry::~StreamedEntry() { giveUp(); }

// Removes the entry from the archive and closes it. Repeated calls do nothing, so it serves both
// the error paths and the destructor, and an entry dropped without finish leaves no trace in the
// directory.
void ZipWriter::StreamedEntry::giveUp() noexcept {
    if (!m_zip) return;
    m_zip->m_streaming = false;
    m_zip->takeBack(m_start);
    m_zip = nullptr;
}

void ZipWriter::StreamedEntry::put(const char* bytes, qint64 count) {
    m_zip->writeAt(m_dataStart + m_written, bytes, count);
    m_written += static_cast<quint64>(count);
}

// A failure gives up the whole entry, so any later write or finish throws "entry already closed".
void ZipWriter::StreamedEntry::write(const char* bytes, qint64 count) {
    if (!m_zip) throw ZipError::ioFailed(QStringLiteral("entry already closed"));
    if (count <= 0) return;
    try {
        crc32Update(bytes, count, m_crc);
        m_total += static_cast<quint64>(count);
        m_deflater->feed(bytes, count, [this](const char* out, qint64 n) { put(out, n); });
    } catch (...) {
        giveUp();
        throw;
    }
}

void ZipWriter::StreamedEntry::finish() {
    if (!m_zip) throw ZipError::ioFailed(QStringLiteral("entry already closed"));
    ZipWriter& zip = *m_zip;
    try {
        // Comes first, since the compressor's last output still adds to the stored size used
        // below.
        m_deflater->finish([this](const char* out, qint64 n) { put(out, n); });
        m_facts.size = m_total;
        m_facts.stored = m_written;
        m_facts.crc = m_crc ^ 0xFFFFFFFFu;
        // Only the growing case arises: the ZIP64 form is chosen early only for a start beyond the
        // 32-bit limit, and that alone keeps it needed.
        if (needsZip64(m_facts, m_start) && !m_zip64) {
            // Past 4 GiB after all: the data moves along by what the ZIP64 header adds, from its
            // end back, so that no byte is overwritten before it has been copied.
            zip.flush();
            const quint64 shift =
                static_cast<quint64>(localHeaderSize(m_facts, true) - localHeaderSize(m_facts, false));
            QByteArray piece(kChunk, Qt::Uninitialized);
            quint64 left = m_written;
            while (left > 0) {
                // With 2.5 MiB left, the pieces starting at 1.5 MiB, 0.5 MiB and 0 are moved in
                // that order, each 20 bytes up. Going forwards, each piece would overwrite the
                // first 20 bytes of the next one before they were read.
                const qint64 n = static_cast<qint64>(std::min<quint64>(left, kChunk));
                left -= static_cast<quint64>(n);
                qint64 got = 0;
                while (got < n) {
                    const ssize_t r = ::pread(zip.m_fd, piece.data() + got, static_cast<size_t>(n - got),
                                              static_cast<off_t>(m_dataStart + left + got));
                    if (r < 0 && errno == EINTR) continue;
                    if (r <= 0)
                        throw ZipError::ioFailed(r < 0 ? errnoText() : QStringLiteral("archive cut short"));
                    got += r;
                }
                zip.writeThrough(m_dataStart + shift + left, piece.constData(), n);
            }
            m_dataStart += shift;
            m_zip64 = true;
        }
        const QByteArray local = localHeader(m_facts, m_start, m_zip64);
        zip.writeAt(m_start, local.constData(), local.size());
        zip.m_offset = m_dataStart + m_written;
        zip.record(m_facts, m_start, m_zip64);
    } catch (...) {
        giveUp();
        throw;
    }
    // Letting go of the writer marks success: the destructor then finds no writer and leaves the
    // entry in place.
    zip.m_streaming = false;
    m_zip = nullptr;
}

void ZipWriter::finish() {
    // A second call does nothing, as the descriptor is already given up.
    if (m_fd < 0) return;
    if (m_streaming) throw ZipError::ioFailed(QStringLiteral("an entry is still open"));
    const quint64 cdStart = m_offset;
    writeAt(m_offset, m_central.constData(), m_central.size());
    m_offset += static_cast<quint64>(m_central.size());
    const quint64 cdSize = m_offset - cdStart;
    // A count of 0xFFFF is the marker in the 16-bit fields, so 65,534 entries are the most the
    // plain end record can state. A single ZIP64 entry also brings in the ZIP64 records.
    const bool zip64 = m_needsZip64 || m_count > 0xFFFE || cdStart > kMax32 || cdSize > kMax32;

    QByteArray tail;
    if (zip64) {
        const quint64 recordOffset = m_offset;
        appendUInt32LE(tail, 0x06064b50);
        // The record's length without its signature and this field: 2+2+4+4 bytes and four 8-byte
        // values make 44.
        appendUInt64LE(tail, 44);
        appendUInt16LE(tail, 45);
        appendUInt16LE(tail, 45);
        appendUInt32LE(tail, 0);
        appendUInt32LE(tail, 0);
        appendUInt64LE(tail, m_count);
        appendUInt64LE(tail, m_count);
        appendUInt64LE(tail, cdSize);
        appendUInt64LE(tail, cdStart);
        // The locator must stand directly before the end record, because readers find it by
        // stepping back 20 bytes from there. It gives the offset of the ZIP64 record.
        appendUInt32LE(tail, 0x07064b50);
        appendUInt32LE(tail, 0);
        appendUInt64LE(tail, recordOffset);
        appendUInt32LE(tail, 1);
    }
    // Written in both forms. Under ZIP64 its counts, size and offset hold markers that send the
    // reader to the record above.
    appendUInt32LE(tail, 0x06054b50);
    appendUInt16LE(tail, 0);
    appendUInt16LE(tail, 0);
    appendUInt16LE(tail, zip64 ? 0xFFFF : static_cast<quint16>(m_count));
    appendUInt16LE(tail, zip64 ? 0xFFFF : static_cast<quint16>(m_count));
    appendUInt32LE(tail, zip64 ? kMarker32 : static_cast<quint32>(cdSize));
    appendUInt32LE(tail, zip64 ? kMarker32 : static_cast<quint32>(cdStart));
    appendUInt16LE(tail, 0);
    writeAt(m_offset, tail.constData(), tail.size());
    m_offset += static_cast<quint64>(tail.size());
    flush();
    m_central.clear();
    const int fd = m_fd;
    // Cleared before the close, so that the destructor does not close the same number again if
    // this throws.
    m_fd = -1;
    // Some file systems report a failed write only at close, so an error here counts as a failed
    // archive.
    if (::close(fd) != 0 && errno != EINTR) throw ZipError::ioFailed(errnoText());
}

}  // namespace zintu
