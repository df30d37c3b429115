#pragma once

#include <QString>

namespace zintu {

// A regular file opened to be packed: never a FIFO or device (which would never end), and without
// `followLinks` never a symbolic link that took the file's place. Throws ZipSourceReadError with
// the system's reason.
struct ZipSourceFile {
    int fd = -1;
    qint64 size = 0;  // when it was opened

    ZipSourceFile(const QString& path, bool followLinks);
    ~ZipSourceFile();
    ZipSourceFile(const ZipSourceFile&) = delete;
    ZipSourceFile& operator=(const ZipSourceFile&) = delete;

    // Up to `count` bytes at `offset` (fewer only at the end); throws ZipSourceReadError. A read
    // that comes short at `expected` bytes is taken as the end, sparing the read that would say so.
    qint64 readAt(qint64 offset, char* buffer, qint64 count, qint64 expected = -1) const;
};

}  // namespace zintu
