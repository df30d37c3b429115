#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <utility>

#include <zlib.h>

namespace zintu {

// Reads a byte buffer front to back with bounds checks. The offset counts from the buffer's first
// byte and only moves forward through reads.
struct ByteReader {
    struct OutOfBounds : std::exception {
        const char* what() const noexcept override { return "read past the end of the data"; }
    };

    QByteArray data;
    qint64 offset = 0;

    explicit ByteReader(QByteArray bytes, qint64 start = 0) : data(std::move(bytes)), offset(start) {}

    quint8 readUInt8();
    // Two, four or eight readUInt8 calls, low byte first; on failure the offset keeps the bytes
    // already consumed.
    quint16 readUInt16LE();
    quint32 readUInt32LE();
    quint64 readUInt64LE();
    // A negative count or one past the end throws and leaves the offset where it was.
    QByteArray readBytes(qint64 count);
    // Moves on without reading; ending exactly at the end is allowed.
    void skip(qint64 count);
    qint64 remaining() const { return data.size() - offset; }
};

// The writing side of readUInt16LE and its kin: appends the value low byte first.
void appendUInt16LE(QByteArray& data, quint16 value);
void appendUInt32LE(QByteArray& data, quint32 value);
void appendUInt64LE(QByteArray& data, quint64 value);

// Bytes read front to back from somewhere (a file, a decompressor). read() gives up to `count`
// bytes, 0 only at the end, and throws on a failure.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual qint64 read(char* buffer, qint64 count) = 0;
};

// A file read through an open descriptor (not owned). Throws ByteStreamError with the system's
// reason.
class FileByteStream final : public ByteStream {
public:
    explicit FileByteStream(int fd) : m_fd(fd) {}
    qint64 read(char* buffer, qint64 count) override;
    // Bytes read so far; safe to ask from another thread.
    qint64 position() const { return m_position.load(std::memory_order_relaxed); }

private:
    int m_fd;
    std::atomic<qint64> m_position{0};
};

class MemoryByteStream final : public ByteStream {
public:
    explicit MemoryByteStream(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 read(char* buffer, qint64 count) override;

private:
    QByteArray m_bytes;
    qint64 m_offset = 0;
};

class ByteStreamError : public std::exception {
public:
    explicit ByteStreamError(int error) : m_error(error) {}
    int error() const { return m_error; }
    const char* what() const noexcept override { return "read failed"; }

private:
    int m_error;
};

// Writes all `count` bytes to the descriptor, through interrupted and partial writes; false (with
// errno, ENOSPC when a write took nothing) when the system refuses. The archive layer's one write
// loop: its writers and every extraction's files (ExtractionRoot::Entry) go through it.
bool writeFully(int fd, const char* bytes, qint64 count);
// The same at `offset`, leaving the descriptor's position where it was.
bool writeFullyAt(int fd, const char* bytes, qint64 count, qint64 offset);

// Feeds bytes into a running CRC-32 (ZIP/GZIP polynomial). No inversion here: callers start at
// 0xFFFFFFFF and invert the final value.
void crc32Update(const char* bytes, qint64 count, quint32& crc);
inline void crc32Update(const QByteArray& bytes, quint32& crc) {
    crc32Update(bytes.constData(), bytes.size(), crc);
}
quint32 crc32Of(const QByteArray& bytes);

enum class DeflateDirection { compress, inflate };

// Raw DEFLATE (RFC 1951, no zlib header) of a whole buffer. None when the stream fails, the data is
// damaged or truncated, or the output would pass `limit` bytes. `consumed` tells, when inflating,
// where the DEFLATE data ended inside a longer input.
struct DeflateResult {
    QByteArray output;
    qint64 consumed = 0;
};
std::optional<DeflateResult> rawDeflate(const QByteArray& input, DeflateDirection direction, qint64 limit);

// Incremental raw DEFLATE compression, for data that never sits in memory whole.
class DeflateStream {
public:
    // Level 6, zip's own default, unless a caller has reason to trade size for speed.
    explicit DeflateStream(int level = 6);
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Compresses `count` bytes, handing every produced piece to `sink`. finish() flushes the end.
    template <class Sink>
    void feed(const char* bytes, qint64 count, Sink&& sink) {
        run(bytes, count, Z_NO_FLUSH, sink);
    }
    template <class Sink>
    void finish(Sink&& sink) {
        run(nullptr, 0, Z_FINISH, sink);
    }
    void reset();

private:
    template <class Sink>
    void run(const char* bytes, qint64 count, int flush, Sink& sink);
    z_stream m_stream{};
    QByteArray m_buffer;
};

// Raw DEFLATE of a long stream cut into pieces that separate threads compress at once: each
// piece is its own compression, primed with the bytes before it as its dictionary, and the pieces
// joined in order are one valid stream. Reset for every piece.
class PieceDeflater {
public:
    explicit PieceDeflater(int level = 6);
    ~PieceDeflater();
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;

    // The calling thread's own, at the default level, kept for its next pieces: the threads that
    // deflate are shared ones, so a deflater belongs to the thread, not to one archive.
    static PieceDeflater& ofThisThread();

    // Starts a piece; `window` is up to 32 KiB of the bytes just before it.
    void start(const char* window, qint64 length);
    // Appends the deflated bytes to `out`. A piece that is not the last ends on a byte boundary
    // after an empty stored block, so that the next piece's own stream can follow it.
    void add(const char* bytes, qint64 count, bool last, QByteArray& out);

private:
    z_stream m_z{};
};

// Incremental raw DEFLATE decompression. feed() returns false on damaged data; done() tells
// whether the stream's end was reached.
class InflateStream {
public:
    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    template <class Sink>
    bool feed(const char* bytes, qint64 count, Sink&& sink);
    bool done() const { return m_done; }
    // Compressed bytes taken so far (up to the stream's end once done()).
    qint64 consumed() const { return static_cast<qint64>(m_stream.total_in); }

private:
    z_stream m_stream{};
    QByteArray m_buffer;
    bool m_done = false;
};

template <class Sink>
void DeflateStream::run(const char* bytes, qint64 count, int flush, Sink& sink) {
    // zlib counts in uInt: large inputs go in slices.
    const char* next = bytes;
    qint64 left = count;
    do {
        const uInt slice = static_cast<uInt>(std::min<qint64>(left, 1 << 30));
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
        m_stream.avail_in = slice;
        const int sliceFlush = (left - slice == 0) ? flush : Z_NO_FLUSH;
        int status;
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(m_buffer.data());
            m_stream.avail_out = static_cast<uInt>(m_buffer.size());
            status = ::deflate(&m_stream, sliceFlush);
            const qint64 produced = m_buffer.size() - m_stream.avail_out;
            if (produced > 0) sink(m_buffer.constData(), produced);
        } while (m_stream.avail_out == 0 || (sliceFlush == Z_FINISH && status != Z_STREAM_END));
        next += slice;
        left -= slice;
    } while (left > 0);
}

template <class Sink>
bool InflateStream::feed(const char* bytes, qint64 count, Sink&& sink) {
    const char* next = bytes;
    qint64 left = count;
    while (left > 0 && !m_done) {
        const uInt slice = static_cast<uInt>(std::min<qint64>(left, 1 << 30));
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
        m_stream.avail_in = slice;
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(m_buffer.data());
            m_stream.avail_out = static_cast<uInt>(m_buffer.size());
            const int status = ::inflate(&m_stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            const qint64 produced = m_buffer.size() - m_stream.avail_out;
            if (produced > 0 && !sink(m_buffer.constData(), produced)) return false;
            if (status == Z_STREAM_END) {
                m_done = true;
                break;
            }
            if (status == Z_BUF_ERROR && m_stream.avail_in == 0) break;
            if (status == Z_BUF_ERROR && produced == 0) return false;
        } while (m_stream.avail_in > 0 || m_stream.avail_out == 0);
        const qint64 used = slice - m_stream.avail_in;
        next += used;
        left -= used;
        if (m_done) break;
    }
    return true;
}

}  // namespace zintu
