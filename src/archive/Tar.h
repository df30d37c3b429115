#pragma once

#include "archive/ByteReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace zintu {

// The error of the TAR reader and writer. It carries no text for the person: the operations word
// it from the kind, the entry and the detail.
class TarError : public std::exception {
public:
    enum class Kind {
        notATar,   // the first header is not one
        damaged,   // a later header, a long-name or extended record that makes no sense
        cutShort,  // the archive ends inside a header or an entry's data
        ioFailed,  // the bytes could not be read or written
    };
    TarError(Kind kind, QString detail, QString entry = {})
        : m_kind(kind), m_detail(std::move(detail)), m_entry(std::move(entry)) {}
    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString entryName() const { return m_entry; }
    const char* what() const noexcept override { return "TAR error"; }

private:
    Kind m_kind;
    QString m_detail;
    QString m_entry;
};

// One entry as read, with the GNU long names and pax records before it already applied.
struct TarEntry {
    enum class Kind { file, folder, symlink, hardLink, device, fifo, sparse, other };
    QString name;
    Kind kind = Kind::file;
    char typeflag = '0';
    quint64 size = 0;     // of its data in the archive
    quint32 mode = 0;     // permission bits, 07777
    qint64 modified = 0;  // seconds since 1970
    QString linkName;
};

// ---- writing ----

// A numeric header field of `width` bytes: octal digits and a NUL when they fit, else base-256
// (first byte 0x80, the value big-endian in the rest).
QByteArray tarNumericField(quint64 value, int width);

// The blocks that announce one entry: its ustar header, preceded by a pax extended header when
// its path cannot be split over the name and prefix fields or its link target is longer than its
// field. `name` is the archive path (a folder's ends in "/").
struct TarHeaderFields {
    QString name;
    char typeflag = '0';
    quint64 size = 0;
    quint32 mode = 0644;
    qint64 modified = 0;  // seconds since 1970; earlier times are written as 0
    QString linkName;
};
QByteArray tarHeaderBlocks(const TarHeaderFields& fields);

// Writes a TAR stream front to back through `sink`: headers, data, padding to 512 bytes and the
// two end blocks. The sink throws when it cannot take the bytes.
class TarWriter {
public:
    using Sink = std::function<void(const char* bytes, qint64 count)>;
    explicit TarWriter(Sink sink) : m_sink(std::move(sink)) {}

    void addHeader(const TarHeaderFields& fields);
    // The entry's data, in any number of calls, `size` bytes in all; then pad().
    void addData(const char* bytes, qint64 count) {
        m_sink(bytes, count);
        m_written += count;
    }
    // Zeros up to the next 512-byte boundary after the data.
    void pad();
    void finish();

private:
    Sink m_sink;
    qint64 m_written = 0;
};

// ---- reading ----

// Reads a TAR stream front to back: ustar, pax, GNU and old (v7) headers. Every header's checksum
// is verified (as unsigned and as signed bytes, as old writers summed them); GNU long names and
// link names ('L', 'K') and pax records ('x' for the next entry, the last of several; 'g' for all
// that follow, except a name, link or size; an empty value removes a key) are applied: path,
// linkpath, size, mtime. Names keep their bytes (nameFromNative). Numbers may be octal or
// base-256. Nothing is taken from a
// header on trust: a record larger than 1 MiB is refused, and an entry whose data ends early is
// cut short, not padded.
class TarReader {
public:
    explicit TarReader(ByteStream& source) : m_source(source) {}

    // The next entry, or none after the end blocks (or at the end of the bytes, where an archive
    // without end blocks stops). Data of the previous entry that was not read is skipped.
    std::optional<TarEntry> next();
    // The current entry's data, in pieces, then its padding. Throws TarError cutShort when the
    // archive ends inside it, after handing over what there was.
    void readData(const std::function<void(const char* bytes, qint64 count)>& sink);
    // Reads what follows the end blocks, so that a stream with checks at its end (gzip) is
    // verified to the last byte.
    void drain();

private:
    // Exactly `count` bytes, or false at a clean end before the first of them; a partial read
    // throws cutShort.
    bool readExactly(char* buffer, qint64 count, const QString& entry);
    void skip(quint64 count, const QString& entry);
    void skipPadding();
    QByteArray readRecord(quint64 size, const QString& what);

    ByteStream& m_source;
    quint64 m_left = 0;     // data of the current entry not yet read
    quint64 m_padding = 0;  // after it
    QString m_current;
    bool m_first = true;
    bool m_ended = false;
    QByteArray m_buffer;
    // pax 'g' records, in force until another changes them
    QList<std::pair<QByteArray, QByteArray>> m_global;
};

// Every entry of an archive in memory, data skipped. Throws TarError.
QList<TarEntry> readTarEntries(const QByteArray& archive);

}  // namespace zintu
