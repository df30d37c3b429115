/*
 * Converts little-endian integers to and from bytes, and moves bytes through files, memory, CRC-32
 * and zlib's raw deflate. Integer reads are built on readUInt8, which checks the bounds and
 * advances the shared offset. Both kinds of file write run through one loop that finishes partial
 * writes. Compression comes in two forms: rawDeflate handles a whole buffer under a size limit,
 * while PieceDeflater takes a piece at a time and needs start before the add calls of each new
 * stream.
 */
#include "archive/ByteReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace zintu {

namespace {
constexpr int kBufferSize = 65536;

template <class T>
void appendLE(QByteArray& data, T value) {
    // Shifting puts the lowest byte first whatever the host's byte order: a 16-bit 0x1234 is
    // appended as 34 12.
    for (size_t i = 0; i < sizeof(T); ++i) data.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

quint8 ByteReader::readUInt8() {
    if (offset < 0 || offset >= data.size()) throw OutOfBounds();
    return static_cast<quint8>(data.at(offset++));
}

quint16 ByteReader::readUInt16LE() {
    quint16 value = readUInt8();
    value |= static_cast<quint16>(readUInt8()) << 8;
    return value;
}

// The offset moves with each byte, so with only two bytes left this throws after advancing past
// both.
quint32 ByteReader::readUInt32LE() {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<quint32>(readUInt8()) << (8 * i);
    return value;
}

quint64 ByteReader::readUInt64LE() {
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<quint64>(readUInt8()) << (8 * i);
    return value;
}

QByteArray ByteReader::readBytes(qint64 count) {
    // Comparing with what is left, instead of adding count to offset, keeps a huge count from
    // overflowing. An offset past the end makes the difference negative, so even a count of zero
    // throws.
    if (count < 0 || offset < 0 || count > data.size() - offset) throw OutOfBounds();
    QByteArray out = data.mid(offset, count);
    offset += count;
    return out;
}

void ByteReader::skip(qint64 count) {
    if (count < 0 || offset < 0 || count > data.size() - offset) throw OutOfBounds();
    offset += count;
}

void appendUInt16LE(QByteArray& data, quint16 value) { appendLE(data, value); }
void appendUInt32LE(QByteArray& data, quint32 value) { appendLE(data, value); }
void appendUInt64LE(QByteArray& data, quint64 value) { appendLE(data, value); }

qint64 FileByteStream::read(char* buffer, qint64 count) {
    for (;;) {
        // May return fewer bytes than asked for; 0 means the end of the file. A read interrupted
        // by a signal is tried again.
        const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(std::min<qint64>(count, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ByteStreamError(errno);
        m_position.fetch_add(n, std::memory_order_relaxed);
        return n;
    }
}

qint64 MemoryByteStream::read(char* buffer, qint64 count) {
    // At the end n is 0, which callers see as the end of the stream.
    const qint64 n = std::min(count, m_bytes.size() - m_offset);
    std::memcpy(buffer, m_bytes.constData() + m_offset, static_cast<size_t>(n));
    m_offset += n;
    return n;
}

namespace {

// At the descriptor's position, or at `offset` when one is given.
bool writeAll(int fd, const char* bytes, qint64 count, std::optional<qint64> offset) {
    while (count > 0) {
        const auto piece = static_cast<size_t>(std::min<qint64>(count, 1 << 30));
        const ssize_t n =
            offset ? ::pwrite(fd, bytes, piece, static_cast<off_t>(*offset)) : ::write(fd, bytes, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A file takes nothing more only when its disk is full.
            if (n == 0) errno = ENOSPC;
            // errno holds the reason, and earlier pieces may already be written.
            return false;
        }
        bytes += n;
        count -= n;
        if (offset) *offset += n;
    }
    return true;
}

}  // namespace

bool writeFully(int fd, const char* bytes, qint64 count) { return writeAll(fd, bytes, count, std::nullopt); }

// pwrite leaves the descriptor's own position where it was.
bool writeFullyAt(int fd, const char* bytes, qint64 count, qint64 offset) {
    return writeAll(fd, bytes, count, offset);
}

// The caller starts the register at 0xFFFFFFFF, which becomes zlib's starting value 0 here, and
// inverts it after the last piece, as crc32Of does.
void crc32Update(const char* bytes, qint64 count, quint32& crc) {
    // zlib's crc32 inverts on the way in and out; undo both so that callers see the plain register.
    uLong value = static_cast<uLong>(crc ^ 0xFFFFFFFFu);
    while (count > 0) {
        const uInt slice = static_cast<uInt>(std::min<qint64>(count, 1 << 30));
        value = ::crc32(value, reinterpret_cast<const Bytef*>(bytes), slice);
        bytes += slice;
        count -= slice;
    }
    crc = static_cast<quint32>(value) ^ 0xFFFFFFFFu;
}

quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    crc32Update(bytes, crc);
    return crc ^ 0xFFFFFFFFu;
}

DeflateStream::DeflateStream(int level) : m_buffer(kBufferSize, Qt::Uninitialized) {
    // Negative window bits select raw deflate, without zlib header or checksum, over a 32 KiB
    // window.
    if (deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
}

DeflateStream::~DeflateStream() { deflateEnd(&m_stream); }

void DeflateStream::reset() { deflateReset(&m_stream); }

InflateStream::InflateStream() : m_buffer(kBufferSize, Qt::Uninitialized) {
    if (inflateInit2(&m_stream, -15) != Z_OK) throw std::bad_alloc();
}

InflateStream::~InflateStream() { inflateEnd(&m_stream); }

// Each thread reuses its own zlib state, so the reference must not be passed to another thread.
PieceDeflater& PieceDeflater::ofThisThread() {
    thread_local PieceDeflater deflater;
    return deflater;
}

PieceDeflater::PieceDeflater(int level) {
    if (deflateInit2(&m_z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
}

PieceDeflater::~PieceDeflater() { deflateEnd(&m_z); }

// The window is the data just before the piece, which matches may refer back to. It has to be set
// after the reset and before the first deflate call.
void PieceDeflater::start(const char* window, qint64 length) {
    deflateReset(&m_z);
    if (length > 0)
        deflateSetDictionary(&m_z, reinterpret_cast<const Bytef*>(window), static_cast<uInt>(length));
}

void PieceDeflater::add(const char* bytes, qint64 count, bool last, QByteArray& out) {
    m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    m_z.avail_in = static_cast<uInt>(count);  // a piece is far below 4 GiB
    // A sync flush ends the piece on a byte boundary, so that the next one can be appended
    // directly; Z_FINISH closes the stream.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const qsizetype used = out.size();
        out.resize(used + static_cast<qsizetype>(deflateBound(&m_z, m_z.avail_in)) + 64);
        m_z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        m_z.avail_out = static_cast<uInt>(out.size() - used);
        const int status = ::deflate(&m_z, flush);
        out.resize(out.size() - m_z.avail_out);
        if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        // A full output buffer may mean that zlib still holds flushed bytes, so a piece that isn't
        // the last is complete only when room is left over.
        if (last ? status == Z_STREAM_END : (m_z.avail_in == 0 && m_z.avail_out > 0)) return;
    }
}

std::optional<DeflateResult> rawDeflate(const QByteArray& input, DeflateDirection direction, qint64 limit) {
    DeflateResult result;
    bool overLimit = false;
    auto sink = [&](const char* bytes, qint64 count) {
        result.output.append(bytes, count);
        // Checked after appending, so output of exactly `limit` bytes passes.
        if (result.output.size() > limit) overLimit = true;
        return !overLimit;
    };
    try {
        if (direction == DeflateDirection::compress) {
            DeflateStream stream;
            stream.feed(input.constData(), input.size(), sink);
            stream.finish(sink);
            // The results of feed and finish aren't looked at above, so the flag alone tells that
            // the limit was passed.
            if (overLimit) return std::nullopt;
            result.consumed = input.size();
        } else {
            InflateStream stream;
            if (!stream.feed(input.constData(), input.size(), sink) || !stream.done()) return std::nullopt;
            result.consumed = stream.consumed();
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return result;
}

}  // namespace zintu
