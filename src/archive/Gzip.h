#pragma once

#include "archive/ByteReader.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace zintu {

// The error of the GZIP reader. No text for the person: the operations word it from the kind.
class GzipError : public std::exception {
public:
    enum class Kind {
        notGzip,       // the file does not begin with a GZIP member
        badChecksum,   // a member's CRC-32 does not match its content
        badLength,     // a member's ISIZE does not match its content
        damaged,       // a member's header or DEFLATE data is invalid
        cutShort,      // the file ends inside a member
        trailingData,  // bytes after the last member that are neither a member nor zeros
    };
    explicit GzipError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override { return "GZIP error"; }

private:
    Kind m_kind;
};

// Writes one GZIP member (RFC 1952: no name, OS unknown) front to back through `sink`, on the
// calling thread and in order. The content is deflated in 128 KiB pieces through a parallel
// WorkQueue (at most `workers` helping threads; 0: as many as the runner has), each primed with
// the 32 KiB before it, so the member is one ordinary DEFLATE stream; memory holds a fixed number
// of pieces, whatever the size. The sink throws when it cannot take the bytes, and the writer
// passes that on.
class GzipWriter {
public:
    using Sink = std::function<void(const char* bytes, qint64 count)>;
    // `modified`: seconds since 1970 for the header; earlier times are written as 0.
    GzipWriter(Sink sink, qint64 modified, int workers = 0);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    void write(const char* bytes, qint64 count);
    // The last piece and the trailer (CRC-32 and length).
    void finish();

private:
    struct Pool;
    void submit(bool last);
    void emitOldest();

    Sink m_sink;
    std::unique_ptr<Pool> m_pool;
    QByteArray m_current;
    QByteArray m_window;  // the last 32 KiB handed out
    quint32 m_crc = 0;
    quint64 m_size = 0;
};

// The member of `input` in memory.
QByteArray gzipData(const QByteArray& input, qint64 modified);

// The content of a GZIP file, read from `source` as it is asked for: every member in turn
// (concatenated files are one stream), each one's CRC-32 and ISIZE verified at its end, header
// flags (extra field, name, comment, header CRC) honoured. Zeros after the last member are
// allowed; anything else throws. Memory does not depend on the size.
class GunzipStream final : public ByteStream {
public:
    explicit GunzipStream(ByteStream& source);
    ~GunzipStream() override;
    GunzipStream(const GunzipStream&) = delete;
    GunzipStream& operator=(const GunzipStream&) = delete;

    // Throws GzipError, or what the source throws.
    qint64 read(char* buffer, qint64 count) override;

private:
    // At least `count` unread input bytes when the source has them; false when it ran out first.
    bool ensure(qint64 count);

    struct State;
    std::unique_ptr<State> m_state;
};

// The whole content of GZIP bytes in memory. Throws GzipError.
QByteArray gunzipData(const QByteArray& bytes);

}  // namespace zintu
