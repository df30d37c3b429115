/*
 * Compresses bytes into one GZIP member with the help of several threads, and expands GZIP data of
 * one or more members as a stream. When writing, full pieces are queued together with the bytes
 * that precede them, helpers deflate them in whatever order they get to them, and the calling
 * thread passes the results to the sink in the order they were cut, joining their checksums on the
 * way. finish() has to come last, as it sends the closing piece and the trailer. When reading, one
 * input buffer is refilled on demand and keeps its leftover between calls and members.
 */
#include "archive/Gzip.h"

#include "framework/Parallel.h"

#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace zintu {

namespace {

// pigz's piece size: large enough that the restart of each piece costs nothing measurable.
constexpr qsizetype kPiece = 128 * 1024;
// DEFLATE matches reach back at most 32 KiB, so a longer window would gain nothing.
constexpr qsizetype kReach = 32 * 1024;
constexpr qint64 kInput = 256 * 1024;

}  // namespace

// ---- writing ----

struct GzipWriter::Pool {
    // The calling thread fills input, window and last before posting. The job fills the other
    // fields, and the calling thread reads those once it has seen done under the lock.
    struct Piece {
        QByteArray input;
        QByteArray window;
        QByteArray output;
        quint32 crc = 0;
        bool last = false;
        bool done = false;
        std::exception_ptr error;
    };

    Pool(int helpers, int inFlight) : window(inFlight), queue(helpers) {}

    // Runs as a job of the queue. Whatever is thrown gets stored, because done must be set on
    // failure too, or emitOldest() would wait for good.
    void deflate(Piece& piece) {
        try {
            PieceDeflater& deflater = PieceDeflater::ofThisThread();
            deflater.start(piece.window.constData(), piece.window.size());
            deflater.add(piece.input.constData(), piece.input.size(), piece.last, piece.output);
            // The checksum starts from 0 over the uncompressed bytes, which is the form
            // crc32_combine() joins.
            piece.crc =
                static_cast<quint32>(crc32_z(0, reinterpret_cast<const Bytef*>(piece.input.constData()),
                                             static_cast<z_size_t>(piece.input.size())));
        } catch (...) {
            piece.error = std::current_exception();
        }
        const std::lock_guard guard(lock);
        piece.done = true;
    }

    const int window;  // pieces in flight
    std::mutex lock;
    std::deque<std::unique_ptr<Piece>> order;  // handed out, not yet written; the writer's only
    // Last, so that it goes first: its jobs use the pieces.
    parallel::WorkQueue queue;
};

GzipWriter::GzipWriter(Sink sink, qint64 modified, int workers) : m_sink(std::move(sink)) {
    // With 8 threads this allows 2 * 8 + 2 = 18 pieces in flight, so helpers still have work while
    // the oldest piece is being written.
    const int threads = workers > 0 ? workers : std::max(1, QThread::idealThreadCount());
    m_pool = std::make_unique<Pool>(workers > 0 ? workers : -1, 2 * threads + 2);
    QByteArray header("\x1f\x8b\x08\x00", 4);
    appendUInt32LE(header, static_cast<quint32>(std::max<qint64>(modified, 0)));
    header.append('\0');
    header.append('\xff');
    m_sink(header.constData(), header.size());
    m_current.reserve(kPiece);
}

GzipWriter::~GzipWriter() = default;

// A piece leaves as soon as it is full, before it is known whether more follows. Input of exactly
// 128 KiB thus becomes one full piece and, from finish(), an empty last one that closes the
// stream.
void GzipWriter::write(const char* bytes, qint64 count) {
    while (count > 0) {
        const qint64 take = std::min<qint64>(count, kPiece - m_current.size());
        m_current.append(bytes, take);
        bytes += take;
        count -= take;
        if (m_current.size() == kPiece) submit(false);
    }
}

void GzipWriter::submit(bool last) {
    auto piece = std::make_unique<Pool::Piece>();
    piece->input = std::move(m_current);
    // Taken before m_window moves on: the piece needs the bytes before it, not its own.
    piece->window = m_window;
    piece->last = last;
    if (piece->input.size() >= kReach) {
        m_window = piece->input.right(kReach);
    } else {
        m_window.append(piece->input);
        m_window = m_window.right(kReach);
    }
    m_size += static_cast<quint64>(piece->input.size());
    m_current = QByteArray();
    m_current.reserve(kPiece);
    // The reference outlasts the move of the pointer into the deque, since the piece itself stays
    // put until emitOldest() pops it.
    Pool::Piece& posted = *piece;
    m_pool->order.push_back(std::move(piece));
    m_pool->queue.post([pool = m_pool.get(), &posted] { pool->deflate(posted); });
    while (static_cast<int>(m_pool->order.size()) >= m_pool->window) emitOldest();
}

void GzipWriter::emitOldest() {
    Pool::Piece* piece = m_pool->order.front().get();
    m_pool->queue.waitUntil([&] {
        const std::lock_guard guard(m_pool->lock);
        return piece->done;
    });
    // A helper's error surfaces here, on the calling thread, before a byte of that piece reaches
    // the sink.
    if (piece->error) std::rethrow_exception(piece->error);
    // Joining depends on the order and on the uncompressed length, so it happens here and not in
    // the jobs.
    m_crc = static_cast<quint32>(crc32_combine(m_crc, piece->crc, static_cast<z_off_t>(piece->input.size())));
    m_sink(piece->output.constData(), piece->output.size());
    m_pool->order.pop_front();
}

void GzipWriter::finish() {
    submit(true);
    while (!m_pool->order.empty()) emitOldest();
    QByteArray trailer;
    appendUInt32LE(trailer, m_crc);
    // ISIZE is the length modulo 2^32: 5 GiB is recorded as 1 GiB.
    appendUInt32LE(trailer, static_cast<quint32>(m_size));
    m_sink(trailer.constData(), trailer.size());
}

QByteArray gzipData(const QByteArray& input, qint64 modified) {
    QByteArray out;
    GzipWriter writer([&](const char* bytes, qint64 count) { out.append(bytes, count); }, modified);
    writer.write(input.constData(), input.size());
    writer.finish();
    return out;
}

// ---- reading ----

struct GunzipStream::State {
    ByteStream& source;
    z_stream z{};
    QByteArray input = QByteArray(kInput, Qt::Uninitialized);
    qint64 begin = 0;  // unread input is input[begin, end)
    qint64 end = 0;
    bool sourceDone = false;
    bool atMemberStart = true;
    bool finished = false;
    int members = 0;

    explicit State(ByteStream& stream) : source(stream) {
        // 16 + 15: a GZIP wrapper, whose header and trailer (CRC-32, ISIZE) zlib checks.
        if (inflateInit2(&z, 16 + 15) != Z_OK) throw std::bad_alloc();
    }
    ~State() { inflateEnd(&z); }
};

GunzipStream::GunzipStream(ByteStream& source) : m_state(std::make_unique<State>(source)) {}

GunzipStream::~GunzipStream() = default;

bool GunzipStream::ensure(qint64 count) {
    State& s = *m_state;
    while (s.end - s.begin < count) {
        if (s.sourceDone) return false;
        // Makes room behind the unread bytes. With one byte left at the very end of the buffer and
        // two wanted, the read would otherwise ask for 0 bytes, and the 0 it returned would pass
        // for the source's end.
        if (s.begin > 0) {
            std::memmove(s.input.data(), s.input.constData() + s.begin, static_cast<size_t>(s.end - s.begin));
            s.end -= s.begin;
            s.begin = 0;
        }
        const qint64 n = s.source.read(s.input.data() + s.end, s.input.size() - s.end);
        if (n == 0) s.sourceDone = true;
        s.end += n;
    }
    return true;
}

// Returns as soon as there is output, so a short count does not mean the end, and a bad trailer
// may show up only in a later call.
qint64 GunzipStream::read(char* buffer, qint64 count) {
    State& s = *m_state;
    while (!s.finished && count > 0) {
        if (s.atMemberStart) {
            if (!ensure(1)) {
                if (s.members == 0) throw GzipError(GzipError::Kind::notGzip);
                s.finished = true;
                break;
            }
            if (s.members > 0 && s.input[s.begin] == '\0') {
                // Zeros after the last member (a tape's or a disk image's padding) end the stream.
                while (ensure(1)) {
                    const char* from = s.input.constData() + s.begin;
                    const qint64 length = s.end - s.begin;
                    for (qint64 i = 0; i < length; ++i) {
                        if (from[i] != 0) throw GzipError(GzipError::Kind::trailingData);
                    }
                    s.begin = s.end;
                }
                s.finished = true;
                break;
            }
            if (!ensure(2) || s.input[s.begin] != '\x1f' || s.input[s.begin + 1] != '\x8b')
                throw GzipError(s.members == 0 ? GzipError::Kind::notGzip : GzipError::Kind::trailingData);
            inflateReset(&s.z);
            s.atMemberStart = false;
        }
        if (s.begin == s.end && !ensure(1)) throw GzipError(GzipError::Kind::cutShort);
        s.z.next_in = reinterpret_cast<Bytef*>(s.input.data() + s.begin);
        s.z.avail_in = static_cast<uInt>(s.end - s.begin);
        s.z.next_out = reinterpret_cast<Bytef*>(buffer);
        s.z.avail_out = static_cast<uInt>(std::min<qint64>(count, 1 << 30));
        const uInt room = s.z.avail_out;
        const int status = ::inflate(&s.z, Z_NO_FLUSH);
        // What zlib left over may be the start of the next member, so it stays in the buffer.
        s.begin = s.end - s.z.avail_in;
        const qint64 produced = room - s.z.avail_out;
        if (status == Z_STREAM_END) {
            ++s.members;
            s.atMemberStart = true;
        } else if (status == Z_DATA_ERROR) {
            // zlib reports both trailer mismatches as Z_DATA_ERROR; its message text is what tells
            // them apart from damaged DEFLATE data.
            const QByteArray message = s.z.msg ? QByteArray(s.z.msg) : QByteArray();
            if (message == "incorrect data check") throw GzipError(GzipError::Kind::badChecksum);
            if (message == "incorrect length check") throw GzipError(GzipError::Kind::badLength);
            throw GzipError(GzipError::Kind::damaged);
        } else if (status == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            throw GzipError(GzipError::Kind::damaged);
        } else if (status == Z_BUF_ERROR && s.begin != s.end) {
            throw GzipError(GzipError::Kind::damaged);  // input left, room left, and no way on
        }
        if (produced > 0) return produced;
        // No output: zlib wants more input (or was between members).
        if (!s.atMemberStart && s.begin == s.end && !ensure(1)) throw GzipError(GzipError::Kind::cutShort);
    }
    return 0;
}

QByteArray gunzipData(const QByteArray& bytes) {
    MemoryByteStream source(bytes);
    GunzipStream stream(source);
    QByteArray out;
    QByteArray buffer(kInput, Qt::Uninitialized);
    for (qint64 n; (n = stream.read(buffer.data(), buffer.size())) > 0;) out.append(buffer.constData(), n);
    return out;
}

}  // namespace zintu
