#pragma once

// Reading a file from outside: only a regular file, bounded, a piece at a time.

#include "framework/OpenedFile.h"
#include "textcodec/TextDecoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zintu {
class OperationContext;
class OperationError;
}  // namespace zintu

namespace zintu::textcodec {

// How much of a file is read at a time.
inline constexpr qint64 kPiece = 1 << 20;

// What happens to a file larger than the cap: refused as too large, or cut there.
enum class PastTheCap { refuse, cut };

// A regular file opened for reading; a pipe, device or folder is refused before a byte is read,
// so the reader never waits on a stream without end. A file that changes while it is read is
// refused once the reading reaches its end (OpenedFile::throwIfChanged).
class RegularFile {
public:
    // Throws OperationError readFailed when the file can't be opened or is not a regular file,
    // unsupportedInput "<name> is too large." over `maxBytes` (when not negative) with
    // PastTheCap::refuse.
    RegularFile(const QString& path, qint64 maxBytes, PastTheCap past);

    // The size on record, only a hint: the file may grow or shrink while it is read.
    qint64 sizeOnRecord() const { return m_file.sizeOnRecord(); }

    // Up to `want` bytes from where the last read ended, fewer only at the end of the file (or
    // of the cut). Throws over the cap when refusing, readFailed, CancellationError, and
    // "<name> changed while it was read." at the end.
    qsizetype read(char* buffer, qsizetype want, const OperationContext* context);

    void rewind();

private:
    OperationError tooLarge() const;

    QString m_path;
    qint64 m_maxBytes;
    PastTheCap m_past;
    OpenedFile m_file;
    qint64 m_offset = 0;
};

// The bytes of a regular file. `onPiece`, when given, sees each piece as it is read, while it is
// still in the cache: the first holds the first MiB (or the whole of a shorter file).
QByteArray readRegularFile(const QString& path, qint64 maxBytes, PastTheCap past,
                           const OperationContext* context,
                           const std::function<void(QByteArrayView)>& onPiece = {});

// Hands a file's bytes to `each` in pieces of kPiece (the last one shorter), read as
// readRegularFile reads them.
void readPieces(const QString& path, const OperationContext* context,
                const std::function<void(QByteArrayView)>& each);

// The text of one opened file as UTF-8, a piece at a time from its start, in `encoding`: plain
// UTF-8 as it is, anything else decoded (a surrogate pair never parted between two pieces), for a
// parser that takes UTF-8 (JSON) and so never holds the file. A piece is valid until the next;
// an empty one is the end, where a file that changed while it was read is refused.
class Utf8Pieces {
public:
    Utf8Pieces(const OpenedFile& file, const TextEncoding& encoding, const OperationContext* context);
    ~Utf8Pieces();
    Utf8Pieces(const Utf8Pieces&) = delete;
    Utf8Pieces& operator=(const Utf8Pieces&) = delete;

    // Throws OperationError readFailed, "<name> changed while it was read.", CancellationError.
    std::string_view next();

private:
    bool plain() const;

    const OpenedFile& m_file;
    TextEncoding m_encoding;
    const OperationContext* m_context;
    std::unique_ptr<TextDecoder> m_decoder;
    QByteArray m_bytes;
    qint64 m_offset = 0;
    QString m_highSurrogate;
    std::string m_piece;
    bool m_ended = false;
};

}  // namespace zintu::textcodec
