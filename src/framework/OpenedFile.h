#pragma once

#include "framework/OperationError.h"

#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <utility>

namespace zintu {

// An input opened once, for a reader that reads it more than once (its encoding, then its text;
// a first pass, then a second): every reading reads this one file from its start, even when
// another is put in its place by rename meanwhile, as editors and sync clients save. A pipe, device
// or folder is refused before a byte is read.
class OpenedFile {
public:
    // Throws OperationError readFailed naming `path`.
    explicit OpenedFile(const QString& path);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int fd() const { return m_fd; }
    // Its size when it was opened, only a hint: the file may grow or shrink while it is read.
    qint64 sizeOnRecord() const { return m_size; }
    // The name it was opened by.
    const QString& path() const { return m_path; }
    // A path that opens this same file, for readers that take only names; valid while this lives.
    QString openablePath() const;

    // Up to `size` bytes at `offset`, 0 at the end. Throws OperationError readFailed naming path().
    qint64 read(qint64 offset, char* bytes, qint64 size) const;

    // Runs a reader that takes a name on openablePath(), so that what it reads is this file, and
    // names path() in the read failure it throws.
    template <class Reader>
    decltype(auto) readThrough(Reader&& reader) const {
        try {
            return std::forward<Reader>(reader)(openablePath());
        } catch (const OperationError& error) {
            throw named(error);
        }
    }

private:
    OperationError named(const OperationError& error) const;

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};

}  // namespace zintu
