/*
 * Packs files, folders and links into an archive and unpacks one again, as a run of entries that
 * each have a header of small typed fields followed by the bytes its blob fields announce. Both
 * ways are stacked byte streams: writing goes from planned entries through block compression or
 * encryption to a descriptor, reading goes from the file through optional decryption and
 * decompression to a reader that counts against a budget. No stream can seek, so an entry's blobs
 * must be read or skipped in full before the next header is asked for. Damage to the format is
 * thrown, while an entry that can't be opened for packing or placed on disk is noted in the result
 * and the work goes on. Links and folder permissions wait until the file contents are written.
 */
#include "archive/AppleArchive.h"

#include "archive/AAEncryption.h"
#include "archive/ArchiveBuild.h"
#include "archive/ArchiveLimits.h"
#include "archive/ArchivePaths.h"
#include "archive/ByteReader.h"
#include "archive/Lzfse.h"
#include "archive/ZipSourceFile.h"
#include "archive/ZipWriter.h"
#include "framework/OperationError.h"
#include "framework/OutputScope.h"
#include "platform/Bookmark.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include <lz4.h>
#include <lzma.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zintu {

namespace {

// The largest block a plain archive may declare; Apple's own writers use 1 MiB to 64 MiB.
constexpr quint64 kMaxBlockSize = 64u << 20;
// Raw bytes per block when writing. The stream header announces this number, so a reader can bound
// each block by it; only the last block may be shorter.
constexpr qint64 kWriteBlockSize = 1 << 20;
// The most that is read or copied in one step. In readExactly it also keeps a large length
// declared by an archive from becoming a large allocation before the bytes have come.
constexpr qint64 kChunk = 1 << 20;
// LZMA blocks may ask for a large dictionary; no more than this is granted.
constexpr quint64 kLzmaMemoryLimit = 256u << 20;

// Marked as not returning, so it can stand in the middle of a function that must otherwise yield a
// value, without a return after it.
[[noreturn]] void damaged(AppleArchiveError::Kind kind, const char* why) {
    throw AppleArchiveError(kind, why);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Goes through memcpy because p may be unaligned; 8 readable bytes are the caller's duty. The
// compression stream's sizes are big-endian, while entry headers are little-endian and use
// readLittle.
quint64 loadBigEndian64(const char* p) {
    quint64 value;
    std::memcpy(&value, p, 8);
    return qFromBigEndian(value);
}

void appendBigEndian64(QByteArray& out, quint64 value) {
    const quint64 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), 8);
}

// Gives a value only if the data decodes to exactly rawSize bytes and its end marker is reached.
// Wrong data, a short result and a dictionary over the memory limit all come back as nullopt, and
// the caller decides how to report it.
std::optional<QByteArray> decodeLzma(const char* data, qint64 size, qint64 rawSize) {
    lzma_stream stream = LZMA_STREAM_INIT;
    // The auto decoder accepts both the .xz and the older .lzma container and tells them apart by
    // their first bytes.
    if (lzma_auto_decoder(&stream, kLzmaMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) return std::nullopt;
    QByteArray out(rawSize, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t*>(data);
    stream.avail_in = size_t(size);
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = size_t(rawSize);
    // LZMA_FINISH says that no more input follows, which LZMA_CONCATENATED needs before it reports
    // the end. If the data would give more than rawSize bytes, the decoder runs out of room and
    // returns an error status, which ends the loop without writing past the buffer.
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK) status = lzma_code(&stream, LZMA_FINISH);
    // A stream can end properly and still hold fewer bytes than the block promised, so the count
    // is checked besides the status.
    const bool whole = status == LZMA_STREAM_END && stream.total_out == quint64(rawSize);
    // Released before the result is judged, so that both returns below leave no decoder memory
    // behind.
    lzma_end(&stream);
    if (!whole) return std::nullopt;
    return out;
}

// The other platform frames LZ4 like LZFSE ("bv41" compressed, "bv4-" stored, "bv4$" end);
// a block without the frame is a bare LZ4 block.
std::optional<QByteArray> decodeLz4(const char* data, qint64 size, qint64 rawSize) {
    QByteArray out;
    // Without the frame the whole input is one block. Fewer than 4 bytes can't hold a frame mark,
    // so they go the same way and the decoder judges them.
    if (size < 4 || std::memcmp(data, "bv4", 3) != 0) {
        out.resize(rawSize);
        // LZ4 counts in int; larger sizes are turned away before the casts below could change
        // them.
        if (size > INT_MAX || rawSize > INT_MAX) return std::nullopt;
        const int made = LZ4_decompress_safe(data, out.data(), int(size), int(rawSize));
        if (made != rawSize) return std::nullopt;
        return out;
    }
    // Walks the frames until the end mark. Running out of input before "bv4$" is a failure, even
    // if rawSize bytes have already been produced.
    qint64 pos = 0;
    for (;;) {
        if (size - pos < 4 || std::memcmp(data + pos, "bv4", 3) != 0) return std::nullopt;
        const char kind = data[pos + 3];
        if (kind == '$') break;
        if (kind != '1' && kind != '-') return std::nullopt;
        // A compressed frame carries its mark, raw size and stored size, 12 bytes in all. A stored
        // frame needs just one size, since both would be equal, and so takes 8.
        const qint64 headerSize = kind == '1' ? 12 : 8;
        if (size - pos < headerSize) return std::nullopt;
        const qint64 raw = qFromLittleEndian<quint32>(data + pos + 4);
        const qint64 stored = kind == '1' ? qint64(qFromLittleEndian<quint32>(data + pos + 8)) : raw;
        pos += headerSize;
        // Both lengths come from the archive. The first test keeps reading inside the input, the
        // second keeps the output within rawSize and so bounds the resize below. With rawSize
        // 100000 and 65536 bytes already out, a frame claiming 40000 would reach 105536 and is
        // refused.
        if (stored > size - pos || out.size() + raw > rawSize) return std::nullopt;
        if (kind == '-') {
            out.append(data + pos, raw);
        } else {
            const qint64 at = out.size();
            out.resize(at + raw);
            if (LZ4_decompress_safe(data + pos, out.data() + at, int(stored), int(raw)) != raw)
                return std::nullopt;
        }
        pos += stored;
    }
    // The end mark may come too early; a block that is short of its promised size is refused like
    // any other damage.
    if (out.size() != rawSize) return std::nullopt;
    return out;
}

std::optional<QByteArray> decodeDeflate(const char* data, qint64 size, qint64 rawSize) {
    // With its zlib header (method 8, a check that divides by 31, no preset dictionary) or bare.
    qint64 skip = 0;
    if (size >= 2) {
        // The bytes 78 9C make 0x789C = 30876 = 31 × 996, with method 8 and bit 0x20 clear, so
        // they count as a zlib header and two bytes are skipped. Data that fails any of the tests
        // is inflated from its first byte.
        const quint8 cmf = quint8(data[0]), flg = quint8(data[1]);
        if ((cmf & 0x0F) == 8 && (cmf << 8 | flg) % 31 == 0 && !(flg & 0x20)) skip = 2;
    }
    // fromRawData copies nothing, so the caller's bytes must stay in place until the call is done.
    const auto inflated =
        rawDeflate(QByteArray::fromRawData(data + skip, size - skip), DeflateDirection::inflate, rawSize);
    if (!inflated || inflated->output.size() != rawSize) return std::nullopt;
    return inflated->output;
}

// ---- byte streams ----

class FileInput final : public ArchiveByteInput {
public:
    // Opens at once and throws if that fails, so an object that exists owns a valid descriptor
    // until its destructor closes it. Copies are ruled out because two owners would close the same
    // descriptor.
    explicit FileInput(const QString& path) : m_path(path) {
        m_fd = ::open(nativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) throw OperationError::readFailed(QUrl::fromLocalFile(path), errnoText(errno));
        struct stat st;
        // Taken once, at opening. If fstat fails the size stays 0.
        if (::fstat(m_fd, &st) == 0) m_size = st.st_size;
    }
    ~FileInput() override { ::close(m_fd); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    // Hands back whatever one system call gives, so fewer bytes than asked is normal and 0 means
    // the end. A call interrupted by a signal is repeated, and other errors are thrown, so callers
    // don't meet a negative count.
    qint64 read(char* into, qint64 max) override {
        for (;;) {
            const ssize_t n = ::read(m_fd, into, size_t(max));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw OperationError::readFailed(QUrl::fromLocalFile(m_path), errnoText(errno));
            m_position += n;
            return n;
        }
    }
    // Counts the bytes taken from the file itself, before decryption or decompression. Extraction
    // measures its progress by this, since the unpacked total isn't known beforehand.
    qint64 position() const { return m_position; }
    qint64 size() const { return m_size; }

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_position = 0;
};

// Bytes already read, put back in front of the rest.
class PrefixedInput final : public ArchiveByteInput {
public:
    // Keeps a reference to the rest, which must outlive this object.
    PrefixedInput(QByteArray prefix, ArchiveByteInput& rest) : m_prefix(std::move(prefix)), m_rest(rest) {}
    // A read doesn't cross the seam. With a 4-byte prefix, a read of 1 gives one byte, a read of 5
    // then gives the remaining three, and the last two come from the rest on the next call;
    // readExactly joins such pieces.
    qint64 read(char* into, qint64 max) override {
        if (m_offset < m_prefix.size()) {
            const qint64 count = std::min<qint64>(max, m_prefix.size() - m_offset);
            std::memcpy(into, m_prefix.constData() + m_offset, size_t(count));
            m_offset += count;
            return count;
        }
        return m_rest.read(into, max);
    }

private:
    QByteArray m_prefix;
    qint64 m_offset = 0;
    ArchiveByteInput& m_rest;
};

// The blocks of a plain archive's compression stream, decompressed one at a time.
class BlockInput final : public ArchiveByteInput {
public:
    BlockInput(ArchiveByteInput& source, char algorithm, quint64 blockSize)
        : m_source(source), m_algorithm(algorithm), m_blockSize(blockSize) {}

    // Fetches a block only when the last one is used up, so one decompressed block is held at a
    // time. Since nextBlock refuses a raw size of 0, a fetched block has bytes to give, and 0 is
    // returned only at the end of the source.
    qint64 read(char* into, qint64 max) override {
        while (m_offset >= m_block.size()) {
            if (!nextBlock()) return 0;
        }
        const qint64 count = std::min<qint64>(max, m_block.size() - m_offset);
        std::memcpy(into, m_block.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    // A block opens with two 8-byte sizes, raw and then stored. The first byte is read alone: if
    // it is missing the stream has ended properly, while an end within the next 15 bytes is thrown
    // by readExactly as a cut.
    bool nextBlock() {
        char first = 0;
        if (m_source.read(&first, 1) == 0) return false;
        const QByteArray rest = m_source.readExactly(15);
        QByteArray sizes(1, first);
        sizes += rest;
        const quint64 raw = loadBigEndian64(sizes.constData());
        const quint64 stored = loadBigEndian64(sizes.constData() + 8);
        // Checked before either size is used. The raw size is held to the declared block size,
        // which extractAppleArchive limits to kMaxBlockSize, and the stored size to the raw one,
        // so the casts to qint64 and the buffers stay within that limit.
        if (raw == 0 || raw > m_blockSize || stored > raw)
            damaged(AppleArchiveError::Kind::badBlock, "block size out of range");
        QByteArray data = m_source.readExactly(qint64(stored));
        if (stored < raw) {
            auto decoded = decodeArchiveBlock(m_algorithm, data.constData(), data.size(), qint64(raw));
            if (!decoded) damaged(AppleArchiveError::Kind::badBlock, "block does not decompress");
            data = std::move(*decoded);
        }
        m_block = std::move(data);
        m_offset = 0;
        return true;
    }

    ArchiveByteInput& m_source;
    char m_algorithm;
    quint64 m_blockSize;
    QByteArray m_block;
    qint64 m_offset = 0;
};

class FileOutput final : public ArchiveByteOutput {
public:
    // Borrows the descriptor and doesn't close it; the path serves only to name the file in an
    // error.
    FileOutput(int fd, const QString& displayPath) : m_fd(fd), m_displayPath(displayPath) {}
    void write(const char* bytes, qint64 count) override {
        if (!writeFully(m_fd, bytes, count))
            throw OperationError::writeFailed(QUrl::fromLocalFile(m_displayPath), errno);
    }
    // Nothing is buffered here and the descriptor is the caller's to close.
    void finish() override {}

private:
    int m_fd;
    QString m_displayPath;
};

// A plain archive's compression stream: LZFSE blocks, each kept as it is where compressing it
// would not make it smaller (a block whose stored size equals its raw size is taken as it is).
class CompressedBlockOutput final : public BlockedByteOutput {
public:
    // Writes the 12-byte stream header at once, so the sink must be ready and an archive with no
    // entries still starts correctly. The last letter of "pbze" is the one decodeArchiveBlock
    // takes for LZFSE.
    explicit CompressedBlockOutput(ArchiveByteOutput& sink)
        : BlockedByteOutput(kWriteBlockSize), m_sink(sink) {
        QByteArray header("pbze");
        appendBigEndian64(header, quint64(kWriteBlockSize));
        m_sink.write(header.constData(), header.size());
    }
    // Must be called once after the last write: the partly filled last block goes out only here.
    // The sink is finished afterwards, when it has received that block.
    void finish() override {
        flushRest();
        m_sink.finish();
    }

private:
    void flushBlock(QByteArray& block) override {
        const QByteArray packed = lzfseEncode(block.constData(), block.size());
        // The packed form must be strictly smaller. If 500 bytes packed into 500, the equal sizes
        // would tell the reader that the block is stored, and it would take the packed bytes for
        // the content.
        const QByteArray& stored = packed.size() < block.size() ? packed : block;
        QByteArray sizes;
        appendBigEndian64(sizes, quint64(block.size()));
        appendBigEndian64(sizes, quint64(stored.size()));
        m_sink.write(sizes.constData(), sizes.size());
        m_sink.write(stored.constData(), stored.size());
    }

    ArchiveByteOutput& m_sink;
};

// ---- header fields ----

qint64 fixedValueSize(char type) {
    // How many bytes follow the key and type of a field. 0 is a real answer for '*', which has no
    // value; -1 marks a type not known here, whose end a parser couldn't find. 'P' falls under -1
    // too, because its length is written in the field itself, so callers handle it first.
    switch (type) {
        case '*':
            return 0;
        case '1':
            return 1;
        case '2':
        case 'A':
            return 2;
        case '4':
        case 'B':
        case 'F':
            return 4;
        case '8':
        case 'C':
        case 'S':
            return 8;
        case 'T':
            return 12;
        case 'G':
            return 20;
        case 'H':
            return 32;
        case 'I':
            return 48;
        case 'J':
            return 64;
        default:
            return -1;
    }
}

// For these types the number in the header is a length, and that many bytes follow after the
// header.
bool isBlob(char type) { return type == 'A' || type == 'B' || type == 'C'; }
bool isNumber(char type) { return type == '1' || type == '2' || type == '4' || type == '8'; }

// Gives the bytes 01 02 as 0x0201 = 513. The caller checks that the range lies inside the data;
// size is at most 8. The step through quint8 keeps bytes from 0x80 up from being sign-extended
// into the higher ones.
quint64 readLittle(const QByteArray& data, qint64 at, qint64 size) {
    quint64 value = 0;
    for (qint64 i = 0; i < size; ++i) value |= quint64(quint8(data[at + i])) << (8 * i);
    return value;
}

// The reverse of readLittle. Bits above size bytes are dropped, so the caller chooses a size that
// holds the value.
void appendLittle(QByteArray& out, quint64 value, int size) {
    for (int i = 0; i < size; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// Picks the narrowest type that holds the value: 200 becomes '1', 300 becomes '2' and 70000
// becomes '4'. Readers take the width from the type, so it may differ from entry to entry.
ArchiveField numberField(const char* key, quint64 value) {
    ArchiveField field;
    field.key = key;
    field.type = value <= 0xff ? '1' : value <= 0xffff ? '2' : value <= 0xffffffffu ? '4' : '8';
    field.number = value;
    return field;
}

// Takes text of any length; the 16-bit limit is enforced when the header is encoded.
ArchiveField stringField(const char* key, const QByteArray& text) {
    ArchiveField field;
    field.key = key;
    field.type = 'P';
    field.bytes = text;
    return field;
}

// ---- writing ----

struct PendingEntry {
    ArchiveInputEntry entry;
    QString name;  // in the archive, without a trailing slash
};

// The entries of every input, each folder on the way once, so that a reader rebuilds the tree
// with its folders' permissions and times.
QList<PendingEntry> planEntries(const InputList& inputs, OperationContext& context,
                                QList<FileFailure>& failures, qint64& totalBytes) {
    QList<PendingEntry> plan;
    // Takes in every folder name during the walk and is then handed to uniqueEntryName, so that
    // files and links are named with the folders in view.
    QSet<QString> names;
    QSet<QString> folders;
    const auto addFolder = [&](const QString& name, const QString& path) {
        if (folders.contains(name)) return;
        struct stat st;
        // lstat doesn't follow links, so a link isn't taken for the folder it points to. A path
        // that fails this test adds nothing and leaves its name free for another input, while the
        // entries beneath it still go in under their full names.
        if (::lstat(nativeFromPath(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        folders.insert(name);
        names.insert(name);
        ArchiveInputEntry folder;
        folder.kind = ArchiveInputEntry::Kind::folder;
        folder.path = path;
        folder.mode = quint16(st.st_mode & (S_IFMT | 07777));
        folder.modified =
            QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        plan.append({folder, name});
    };
    for (const ArchiveSource& source : archiveSources(inputs)) {
        context.throwIfCancelled();
        // Lives until the end of this turn of the loop, so it covers the listing and the lstat
        // calls on the folders above each entry.
        const ScopedAccess access(source.input.path());
        const GatheredEntries gathered = gatherArchiveEntries(source);
        for (const GatheredEntries::Unreadable& item : gathered.unreadable)
            failures.append(ArchiveBuild::readFailure(item.path, item.reason));
        for (const ArchiveInputEntry& entry : gathered.entries) {
            QString name = entry.name;
            while (name.endsWith(u'/')) name.chop(1);
            if (name.isEmpty()) continue;
            // The folders above it, from the top; their paths are the entry's less as many components.
            const QStringList parts = name.split(u'/');
            const QStringList pathParts = entry.path.split(u'/');
            // For the name "a/b/c.txt" at "/data/a/b/c.txt" there are 3 name parts and 5 path
            // parts, the first being empty. Depth 1 keeps 5 - 2 = 3 of them, "/data/a", and depth
            // 2 keeps 4, "/data/a/b". This relies on the path ending in the same components as the
            // name.
            for (qsizetype depth = 1; depth < parts.size(); ++depth)
                addFolder(parts.mid(0, depth).join(u'/'),
                          pathParts.mid(0, pathParts.size() - (parts.size() - depth)).join(u'/'));
            if (entry.kind == ArchiveInputEntry::Kind::folder) {
                addFolder(name, entry.path);
                continue;
            }
            totalBytes += entry.size;
            plan.append({entry, name});
        }
    }
    // Files and links of the same name from different inputs keep their content under a counter.
    for (PendingEntry& item : plan) {
        // Runs after the walk, when the folders of every input are known, so a file listed early
        // is also checked against a folder found later. Folders keep their names because the
        // entries inside them spell those names out.
        if (item.entry.kind != ArchiveInputEntry::Kind::folder) item.name = uniqueEntryName(item.name, names);
    }
    return plan;
}

ArchiveEntryHeader headerFor(const PendingEntry& item, char type) {
    ArchiveEntryHeader header;
    // The type travels as a number, the code of its letter: 'D' is 68 and fits one byte. The
    // reader casts it back to char.
    header.fields.append(numberField("TYP", quint8(type)));
    header.fields.append(stringField("PAT", nativeFromName(item.name)));  // the name's own bytes
    if (type == 'L') header.fields.append(stringField("LNK", item.entry.linkTarget));
    // Only the permission and special bits are kept, since the kind of entry is already in TYP.
    header.fields.append(numberField("MOD", item.entry.mode & 07777));
    if (item.entry.modified.isValid()) {
        ArchiveField time;
        time.key = "MTM";
        time.type = 'T';
        // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 and 500000000. Both
        // parts are unsigned, so a time before 1970 is written as 0.
        const qint64 ms = item.entry.modified.toMSecsSinceEpoch();
        time.number = quint64(ms >= 0 ? ms / 1000 : 0);
        time.nanoseconds = quint32(ms >= 0 ? (ms % 1000) * 1000000 : 0);
        header.fields.append(time);
    }
    return header;
}

}  // namespace

BlockedByteOutput::BlockedByteOutput(qint64 blockSize) : m_blockSize(blockSize) {
    m_block.reserve(blockSize);
}

// Turns writes of any length into blocks of exactly m_blockSize. With a block size of 10, writes
// of 7 and 8 bytes fill and flush one block with the first 3 of the second write and keep 5. A
// block goes out as soon as it is full, so a total that is an exact multiple leaves nothing over.
void BlockedByteOutput::write(const char* bytes, qint64 count) {
    while (count > 0) {
        const qint64 take = std::min<qint64>(count, m_blockSize - m_block.size());
        m_block.append(bytes, take);
        bytes += take;
        count -= take;
        if (m_block.size() == m_blockSize) {
            flushBlock(m_block);
            m_block.clear();
        }
    }
}

// For a derived class to call from finish(). Nothing is flushed when nothing is left, which
// matters because BlockInput refuses a block with a raw size of 0.
void BlockedByteOutput::flushRest() {
    if (m_block.isEmpty()) return;
    flushBlock(m_block);
    m_block.clear();
}

// Returns all count bytes or throws; a count of 0 returns an empty array without reading. The
// buffer is enlarged by at most kChunk at a time, so a false length fails when the data ends and
// isn't reserved up front.
QByteArray ArchiveByteInput::readExactly(qint64 count) {
    QByteArray out;
    out.reserve(std::min<qint64>(count, kChunk));
    while (out.size() < count) {
        const qint64 want = std::min<qint64>(count - out.size(), kChunk);
        const qint64 at = out.size();
        out.resize(at + want);
        const qint64 got = read(out.data() + at, want);
        // Trimmed to what really came, so that the next turn continues right behind it and no
        // unfilled bytes stay in the result.
        out.resize(at + got);
        if (got == 0) damaged(AppleArchiveError::Kind::cutShort, "the archive ends early");
    }
    return out;
}

// The letter is the fourth byte of a "pbz" stream. Each branch gives exactly rawSize bytes or
// nullopt, and BlockInput relies on that without checking the size again. A new letter must also
// be added to the list that extractAppleArchive accepts.
std::optional<QByteArray> decodeArchiveBlock(char algorithm, const char* data, qint64 size, qint64 rawSize) {
    switch (algorithm) {
        case '-':
            if (size != rawSize) return std::nullopt;
            return QByteArray(data, size);
        case 'e': {
            auto out = lzfseDecode(data, size, rawSize);
            if (!out || out->size() != rawSize) return std::nullopt;
            return out;
        }
        case 'z':
            return decodeDeflate(data, size, rawSize);
        case 'x':
            return decodeLzma(data, size, rawSize);
        case '4':
            return decodeLz4(data, size, rawSize);
        default:
            return std::nullopt;
    }
}

// Returns the first field with this key, or null. The pointer leads into fields, so it holds only
// while the header lives and its list is unchanged.
const ArchiveField* ArchiveEntryHeader::field(const char* key) const {
    for (const ArchiveField& item : fields) {
        if (item.key == key) return &item;
    }
    return nullptr;
}

// Kept in header order, because the blobs' bytes follow the header in that same order and a reader
// has to consume them so. The pointers are good as long as those from field().
QList<const ArchiveField*> ArchiveEntryHeader::blobs() const {
    QList<const ArchiveField*> out;
    for (const ArchiveField& item : fields) {
        if (isBlob(item.type)) out.append(&item);
    }
    return out;
}

// Expects the header without its first 6 bytes, the magic and size, which the caller has consumed.
// Each length is checked against what is left before it is used. An unknown key is kept, but an
// unknown type throws, since the next field couldn't be found. The bytes "MOD2" A4 01 give key MOD
// and 0x01A4 = 420, which is 0644.
ArchiveEntryHeader parseArchiveEntryHeader(const QByteArray& data) {
    ArchiveEntryHeader header;
    qint64 pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < 4) damaged(AppleArchiveError::Kind::badHeader, "header field cut short");
        ArchiveField field;
        field.key = data.mid(pos, 3);
        field.type = data[pos + 3];
        pos += 4;
        if (field.type == 'P') {
            if (data.size() - pos < 2) damaged(AppleArchiveError::Kind::badHeader, "header field cut short");
            const qint64 length = qint64(readLittle(data, pos, 2));
            pos += 2;
            if (data.size() - pos < length)
                damaged(AppleArchiveError::Kind::badHeader, "header field cut short");
            field.bytes = data.mid(pos, length);
            pos += length;
        } else {
            const qint64 size = fixedValueSize(field.type);
            if (size < 0) damaged(AppleArchiveError::Kind::badHeader, "unknown header field type");
            if (data.size() - pos < size)
                damaged(AppleArchiveError::Kind::badHeader, "header field cut short");
            // Numbers and blob lengths go into number, as do the seconds of 'S' and 'T', with the
            // nanoseconds of 'T' beside them. The other types stay as raw bytes, which
            // encodeArchiveEntryHeader writes back in the same form.
            if (isNumber(field.type) || isBlob(field.type)) {
                field.number = readLittle(data, pos, size);
            } else if (field.type == 'S' || field.type == 'T') {
                field.number = readLittle(data, pos, 8);
                if (field.type == 'T') field.nanoseconds = quint32(readLittle(data, pos + 8, 4));
            } else {
                field.bytes = data.mid(pos, size);
            }
            pos += size;
        }
        header.fields.append(field);
    }
    return header;
}

QByteArray encodeArchiveEntryHeader(const ArchiveEntryHeader& header) {
    QByteArray out("AA01");
    // Room for the size, which is known only when the fields are in place and is filled in at the
    // end.
    out.append(2, '\0');
    for (const ArchiveField& field : header.fields) {
        // Forced to three bytes, because the parser takes exactly three and would misread the rest
        // of the header after a shorter or longer key.
        out.append(field.key.left(3).leftJustified(3, '\0'));
        out.append(field.type);
        if (field.type == 'P') {
            if (field.bytes.size() > 0xffff)
                damaged(AppleArchiveError::Kind::damaged, "string too long for a header");
            appendLittle(out, quint64(field.bytes.size()), 2);
            out.append(field.bytes);
        } else if (field.type == 'S' || field.type == 'T') {
            appendLittle(out, field.number, 8);
            if (field.type == 'T') appendLittle(out, field.nanoseconds, 4);
        } else if (isNumber(field.type) || isBlob(field.type)) {
            appendLittle(out, field.number, int(fixedValueSize(field.type)));
        } else {
            out.append(field.bytes.left(fixedValueSize(field.type)));
        }
    }
    // The size field has 16 bits and counts the whole header, its own first 6 bytes included; this
    // is why the reader subtracts 6 before it reads the fields.
    if (out.size() > 0xffff) damaged(AppleArchiveError::Kind::damaged, "header too large");
    const quint16 size = qToLittleEndian(quint16(out.size()));
    std::memcpy(out.data() + 4, &size, 2);
    return out;
}

// Planning comes first, since final names and the progress total depend on every input. A file
// that can't be opened is noted in failures and skipped as long as its header isn't written. Once
// the header is out, the promised bytes must follow, so a later read error is thrown and ends the
// archive.
AppleArchiveWriteResult writeAppleArchive(const InputList& inputs, OutputWriter& output,
                                          const std::optional<QByteArray>& key, OperationContext& context) {
    const QString finalPath = output.path();
    AppleArchiveWriteResult result;
    qint64 totalBytes = 0;
    const QList<PendingEntry> plan = planEntries(inputs, context, result.failures, totalBytes);
    Progress& progress = context.progress();
    // At least 1, so that an archive of folders or empty files doesn't leave the progress with a
    // total of 0.
    progress.setTotalUnitCount(std::max<qint64>(totalBytes, 1));

    const int fd = output.duplicateDescriptor();
    // Declared before the streams that use the descriptor, so it is destroyed after them and
    // closes it last, also when an exception passes through.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    FileOutput file(fd, finalPath);
    std::unique_ptr<ArchiveByteOutput> wrapper;
    if (key)
        wrapper = createEncryptedArchive(fd, finalPath, *key);
    else
        wrapper = std::make_unique<CompressedBlockOutput>(file);
    ArchiveByteOutput& out = *wrapper;

    const auto writeHeader = [&](const ArchiveEntryHeader& header) {
        const QByteArray bytes = encodeArchiveEntryHeader(header);
        out.write(bytes.constData(), bytes.size());
    };
    qint64 done = 0;
    QByteArray buffer;
    for (const PendingEntry& item : plan) {
        context.throwIfCancelled();
        const ArchiveInputEntry& entry = item.entry;
        // A string field holds at most 0xffff bytes and so does a whole header. This limit leaves
        // 255 bytes for the rest; for a file the fixed parts and other fields take at most 51, so
        // a long name is noted as a failure here and doesn't make the encoder throw.
        if (nativeFromName(item.name).size() > 0xff00) {
            result.failures.append(
                {QUuid::createUuid(), fileNameOf(entry.path),
                 OperationError::readFailed(QUrl::fromLocalFile(entry.path), QStringLiteral("name too long"))
                     .userMessage()});
            continue;
        }
        switch (entry.kind) {
            case ArchiveInputEntry::Kind::folder:
                writeHeader(headerFor(item, 'D'));
                ++result.entryCount;
                break;
            case ArchiveInputEntry::Kind::link:
                writeHeader(headerFor(item, 'L'));
                ++result.entryCount;
                break;
            case ArchiveInputEntry::Kind::file: {
                std::optional<ZipSourceFile> source;
                // Opened before the header is written, so a file that can't be read leaves nothing
                // in the archive.
                try {
                    source.emplace(entry.path, !entry.insideFolder);
                } catch (const ZipSourceReadError& error) {
                    result.failures.append(
                        {QUuid::createUuid(), fileNameOf(entry.path),
                         OperationError::readFailed(QUrl::fromLocalFile(entry.path), error.reason())
                             .userMessage()});
                    continue;
                }
                ArchiveEntryHeader header = headerFor(item, 'F');
                ArchiveField data;
                data.key = "DAT";
                // 'B' has 4 bytes for the length and reaches 4294967295; a longer file needs the 8
                // bytes of 'C'.
                data.type = source->size > 0xffffffffLL ? 'C' : 'B';
                data.number = quint64(source->size);
                header.fields.append(data);
                writeHeader(header);
                // The header promised this many bytes: a file that shrinks meanwhile fails the archive.
                buffer.resize(kChunk);
                for (qint64 offset = 0; offset < source->size;) {
                    context.throwIfCancelled();
                    qint64 got = 0;
                    try {
                        got = source->readAt(offset, buffer.data(),
                                             std::min<qint64>(kChunk, source->size - offset));
                    } catch (const ZipSourceReadError& error) {
                        throw OperationError::readFailed(QUrl::fromLocalFile(entry.path), error.reason());
                    }
                    if (got <= 0)
                        throw OperationError::readFailed(QUrl::fromLocalFile(entry.path),
                                                         QStringLiteral("the file shrank while it was read"));
                    out.write(buffer.constData(), got);
                    // Advances by what was really read, as a read may give less than asked for.
                    offset += got;
                    // Capped because the file may have grown since it was listed, which would
                    // carry the count past the total.
                    progress.setCompletedUnitCount(std::min(done + offset, totalBytes));
                }
                done += source->size;
                ++result.entryCount;
                context.setStatus(QStringLiteral("Archiving ") + item.name + QStringLiteral("…"));
                break;
            }
        }
    }
    // The last partly filled block is still held back until this call. It isn't reached when
    // something above throws, so the output is then left incomplete.
    out.finish();
    return result;
}

namespace {

// These letters are values of the TYP field and have nothing to do with the field types of the
// same letters, where 'B' and 'C' mean blobs.
QString leftOutReason(char type) {
    switch (type) {
        case 'P':
            return QStringLiteral("it is a FIFO");
        case 'C':
        case 'B':
            return QStringLiteral("it is a device");
        case 'S':
            return QStringLiteral("it is a socket");
        default:
            return QStringLiteral("it is of a kind Zintu doesn't extract");
    }
}

// The entries as they are unpacked, counted against the archive's budget.
class BudgetedInput final : public ArchiveByteInput {
public:
    BudgetedInput(ArchiveByteInput& source, ExpansionBudget& budget) : m_source(source), m_budget(budget) {}
    // Counts bytes after they are read and throws on the first piece the budget can't cover.
    // Headers and skipped blobs count too, since they also come through here.
    qint64 read(char* into, qint64 max) override {
        const qint64 n = m_source.read(into, max);
        if (n > 0 && !m_budget.take(n)) throw ExpansionError();
        return n;
    }

private:
    ArchiveByteInput& m_source;
    ExpansionBudget& m_budget;
};

// Reads and drops, as the streams can't seek. A length larger than what is left ends in the
// cutShort error.
void skipBytes(ArchiveByteInput& input, quint64 count) {
    char buffer[64 * 1024];
    while (count > 0) {
        const qint64 got = input.read(buffer, qint64(std::min<quint64>(count, sizeof buffer)));
        if (got == 0) damaged(AppleArchiveError::Kind::cutShort, "the archive ends early");
        count -= quint64(got);
    }
}

}  // namespace

AppleArchiveExtraction extractAppleArchive(const QString& archivePath, const QString& folder,
                                           const std::optional<QByteArray>& key, OperationContext& context) {
    AppleArchiveExtraction result;
    FileInput file(archivePath);
    Progress& progress = context.progress();
    progress.setTotalUnitCount(std::max<qint64>(file.size(), 1));

    std::unique_ptr<ArchiveByteInput> decrypted;
    // Whichever stream gives the archive's own bytes: the file itself, or the decrypting reader
    // that decrypted keeps alive. The code below reads through this pointer and needn't know
    // which.
    ArchiveByteInput* plain = &file;
    if (key) {
        decrypted = openEncryptedArchive(file, *key);
        plain = decrypted.get();
    }
    // A plain run of entries, or those entries in a compression stream.
    QByteArray magic = plain->readExactly(4);
    std::unique_ptr<ArchiveByteInput> body;
    if (magic.startsWith("pbz")) {
        // Tested here so that an unknown method gets its own error and isn't reported later as a
        // damaged block.
        if (!QByteArrayView("-ezx4").contains(magic[3]))
            damaged(AppleArchiveError::Kind::unsupportedCompression, "unknown compression");
        const quint64 blockSize = loadBigEndian64(plain->readExactly(8).constData());
        if (blockSize == 0 || blockSize > kMaxBlockSize)
            damaged(AppleArchiveError::Kind::badBlock, "block size out of range");
        body = std::make_unique<BlockInput>(*plain, magic[3], blockSize);
    } else if (magic == "AA01" || magic == "YAA1") {
        body = std::make_unique<PrefixedInput>(magic, *plain);
    } else if (!key && magic == "AEA1") {
        // Asked only without a key: with one, these bytes are already decrypted and the
        // container's own mark isn't expected among them.
        damaged(AppleArchiveError::Kind::wrongKey, "encrypted, and no key given");
    } else {
        damaged(AppleArchiveError::Kind::notAnArchive, "not an archive");
    }
    // Based on the packed size on disk. From here on entries are read only through the counting
    // wrapper, since a direct read from body would go uncounted.
    ExpansionBudget budget(file.size());
    BudgetedInput entries(*body, budget);
    // An encrypted container compresses its segments too.
    const bool compressed = key || magic.startsWith("pbz");

    const ExtractionRoot root(folder);
    const QString archiveName = fileNameOf(archivePath);
    struct Link {
        QString name;
        QStringList components;
        QString target;
    };
    struct Folder {
        QStringList components;
        quint64 mode;
    };
    QList<Link> links;
    QList<Folder> folders;
    // Complete before the first link is made, so makeContainedSymlink is told of every link noted
    // in the archive, whatever their order.
    QSet<QString> linkNames;
    QSet<QString> files;  // every file made, so that a second of one name is counted clear of them
    QHash<QString, qint64> lastCounter;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        context.throwIfCancelled();
        progress.setCompletedUnitCount(std::min(file.position(), file.size()));
        char first = 0;
        // One byte alone, because the end is proper only between two entries. Once an entry has
        // begun, a missing byte is thrown as a cut by readExactly.
        if (entries.read(&first, 1) == 0) break;
        const QByteArray start = QByteArray(1, first) + entries.readExactly(5);
        if (!start.startsWith("AA01") && !start.startsWith("YAA1"))
            damaged(AppleArchiveError::Kind::badHeader, "entry header expected");
        // The size counts the 6 bytes already read, so a header of 40 leaves 34 to fetch. Anything
        // below 6 would make the next read length negative.
        const qint64 headerSize = qint64(readLittle(start, 4, 2));
        if (headerSize < 6) damaged(AppleArchiveError::Kind::badHeader, "entry header too small");
        const ArchiveEntryHeader header = parseArchiveEntryHeader(entries.readExactly(headerSize - 6));
        const ArchiveField* typeField = header.field("TYP");
        const ArchiveField* pathField = header.field("PAT");
        const ArchiveField* modeField = header.field("MOD");
        // A header without TYP gives 0, which matches no kind below, so the entry is skipped and
        // reported.
        const char type = typeField ? char(typeField->number) : 0;
        const QString name = pathField ? nameFromNative(pathField->bytes) : QString();
        const QList<const ArchiveField*> blobs = header.blobs();
        // Must run on each path that passes over an entry, or the next turn would take blob bytes
        // for a header.
        const auto skipBlobs = [&](const ArchiveField* except) {
            for (const ArchiveField* blob : blobs) {
                if (blob != except) skipBytes(entries, blob->number);
            }
        };

        // The archive's own root folder, and what every extractor passes over.
        if (name.isEmpty() || name == QLatin1String(".") || isSkippedEntryName(name)) {
            skipBlobs(nullptr);
            continue;
        }
        const auto components = safeEntryComponents(name);
        // This ends the whole extraction, unlike a name that merely can't be used here, which only
        // leaves its entry out.
        if (!components)
            throw OperationError::unsupportedInput(QStringLiteral("Unsafe path in archive: ") + name);
        if (const QString reason = unnameableReason(*components); !reason.isEmpty()) {
            skipBlobs(nullptr);
            result.leftOut.append({name, reason});
            continue;
        }
        // Takes just the read, write and execute bits, so set-user-ID, set-group-ID and sticky
        // bits aren't passed on for files. An entry without MOD is created with 0666.
        const mode_t mode = modeField ? mode_t(modeField->number & 0777) : 0666;

        if (type == 'D') {
            skipBlobs(nullptr);
            // Only the making of the folder matters here, so the descriptor that comes back is
            // closed at once.
            const int fd = root.openFolder(*components, true);
            if (fd < 0) {
                result.leftOut.append({name, QStringLiteral("another entry of the archive is in its way")});
                continue;
            }
            ::close(fd);
            // Noted and applied at the end. A folder without MOD isn't noted and keeps the mode it
            // was made with.
            if (modeField) folders.append({*components, modeField->number});
            ++result.count;
        } else if (type == 'L') {
            skipBlobs(nullptr);
            const ArchiveField* target = header.field("LNK");
            // Nothing is made on disk yet. A link without LNK is kept with an empty target and
            // judged with the others at the end.
            links.append({name, *components, target ? nameFromNative(target->bytes) : QString()});
            linkNames.insert(components->join(u'/'));
        } else if (type == 'F') {
            const ArchiveField* data = nullptr;
            // If a header has several DAT blobs the last one counts; the loop below compares
            // pointers, so the others are skipped by their own lengths.
            for (const ArchiveField* blob : blobs) {
                if (blob->key == "DAT") data = blob;
            }
            const QStringList place =
                files.contains(components->join(u'/'))
                    ? countedEntryPlace(
                          *components, [&](const QString& candidate) { return files.contains(candidate); },
                          lastCounter)
                    : *components;
            // What the entry can really hold must fit before it is begun: a plain archive holds no
            // more than its own bytes, a compressed one no more than its budget.
            const quint64 deliverable = compressed
                                            ? quint64(budget.left())
                                            : quint64(std::max<qint64>(file.size() - file.position(), 0));
            // The smaller number is asked for, so a false length can't demand space the archive
            // couldn't fill. In a plain archive with 3 MiB left, a header that claims 8 GiB asks
            // for 3 MiB, and the missing bytes then surface as a cut inside the file.
            if (data) root.require(std::min(data->number, deliverable), archiveName);
            std::optional<ExtractionRoot::Entry> out = root.createEntry(place, mode);
            // Blobs follow in header order; only the data is kept.
            for (const ArchiveField* blob : blobs) {
                // When the entry couldn't be created its data is skipped as well, and only after
                // that is it reported, so that the stream stands at the next header.
                if (blob != data || !out) {
                    skipBytes(entries, blob->number);
                    continue;
                }
                for (quint64 left = blob->number; left > 0;) {
                    context.throwIfCancelled();
                    const qint64 got =
                        entries.read(buffer.data(), qint64(std::min<quint64>(left, quint64(kChunk))));
                    if (got == 0)
                        damaged(AppleArchiveError::Kind::cutShort, "the archive ends inside a file");
                    out->write(buffer.constData(), got);
                    left -= quint64(got);
                    progress.setCompletedUnitCount(std::min(file.position(), file.size()));
                }
            }
            if (!out) {
                result.leftOut.append({name, QStringLiteral("another entry of the archive is in its way")});
                continue;
            }
            const ArchiveField* time = header.field("MTM");
            // The remainder keeps the nanoseconds below one second, as a timespec requires:
            // 1500000000 becomes 500000000. Without MTM no time is passed. A file without DAT
            // reaches this point too and is finished empty.
            out->finish(time ? std::optional<struct timespec>(
                                   {time_t(time->number), long(time->nanoseconds % 1000000000u)})
                             : std::nullopt);
            // Recorded only once the file is finished, under the place it really got, so later
            // entries are compared with the names in use on disk.
            files.insert(place.join(u'/'));
            ++result.count;
        } else {
            skipBlobs(nullptr);
            result.leftOut.append({name, leftOutReason(type)});
        }
    }

    // Links last, so that none can redirect a file of the archive, and only inside the folder.
    for (const Link& link : links) {
        context.throwIfCancelled();
        if (root.makeContainedSymlink(link.target, link.components, linkNames))
            ++result.count;
        else
            result.leftOut.append({link.name, QStringLiteral("it is a link to ") + link.target +
                                                  QStringLiteral(", outside the archive")});
    }
    // Folders take their own permissions last, the deepest first, so that none kept out what goes inside.
    std::stable_sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
        return a.components.size() > b.components.size();
    });
    const mode_t umask = processUmask();
    for (const Folder& item : folders) root.setFolderMode(item.components, mode_t(item.mode), umask);
    progress.setCompletedUnitCount(std::max<qint64>(file.size(), 1));
    return result;
}

}  // namespace zintu
