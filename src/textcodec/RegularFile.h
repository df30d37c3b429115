#pragma once

// Reading a file from outside: only a regular file, bounded, a piece at a time.

#include "framework/OpenedFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <functional>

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
// so the reader never waits on a stream without end.
class RegularFile {
public:
    // Throws OperationError readFailed when the file can't be opened or is not a regular file,
    // unsupportedInput "<name> is too large." over `maxBytes` (when not negative) with
    // PastTheCap::refuse.
    RegularFile(const QString& path, qint64 maxBytes, PastTheCap past);

    // The size on record, only a hint: the file may grow or shrink while it is read.
    qint64 sizeOnRecord() const { return m_file.sizeOnRecord(); }

    // Up to `want` bytes from where the last read ended, fewer only at the end of the file (or
    // of the cut). Throws over the cap when refusing, readFailed, CancellationError.
    qsizetype read(char* buffer, qsizetype want, const OperationContext* context);

    void rewind();

private:
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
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

}  // namespace zintu::textcodec
