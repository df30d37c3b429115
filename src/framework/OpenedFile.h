#pragma once

#include "framework/OperationError.h"

#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <type_traits>
#include <utility>

namespace zintu {

// An input opened once, for a reader that reads it more than once (its encoding, then its text;
// a first pass, then a second): every reading reads this one file from its start, even when
// another is put in its place by rename meanwhile, as editors and sync clients save. A pipe, device
// or folder is refused before a byte is read.
//
// An editor that saves without rename rewrites the file itself while it is read, and no reading
// can tell which of its bytes are of which version. So what the file was when it was opened is
// kept, and whenever a reading reaches the end (or a reader that reads by name returns) the file
// is looked at again: one that changed meanwhile is refused, never read as a splice of both.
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

    // Up to `size` bytes at `offset`, 0 at the end. Throws OperationError readFailed naming path(),
    // and, when it reads fewer than asked (the end), what throwIfChanged throws.
    qint64 read(qint64 offset, char* bytes, qint64 size) const;

    // Throws OperationError unsupportedInput "<name> changed while it was read." when the file's
    // bytes may not be those it held when it was opened: its size, its time of modification or its
    // time of change differ. A change of its links alone (another file given its name by rename,
    // or the name removed) changes the last only, and leaves its bytes as they were.
    void throwIfChanged() const;

    // Runs a reader that takes a name on openablePath(), so that what it reads is this file, and
    // names path() in the read failure it throws. A file that changed while the reader ran is
    // refused (throwIfChanged), also when the reader failed or stopped on what the change made of it.
    template <class Reader>
    decltype(auto) readThrough(Reader&& reader) const {
        using Result = std::invoke_result_t<Reader, const QString&>;
        try {
            if constexpr (std::is_void_v<Result>) {
                std::forward<Reader>(reader)(openablePath());
                throwIfChanged();
            } else if constexpr (std::is_move_constructible_v<Result>) {
                auto result = std::forward<Reader>(reader)(openablePath());
                throwIfChanged();
                return result;
            } else {
                // A reader kept to read on (a transcoder that holds the file): its readings are
                // looked at where they end.
                return std::forward<Reader>(reader)(openablePath());
            }
        } catch (const OperationError& error) {
            throwIfChanged();
            throw named(error);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // A reader that stopped early (at a record it could not take) stopped on what it read.
            throwIfChanged();
            throw;
        }
    }

private:
    OperationError named(const OperationError& error) const;

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    // What the file was when it was opened.
    timespec m_modified{};
    timespec m_changed{};
    quint64 m_links = 0;
};

// "<name> changed while it was read.", naming the file at `path` (the real name for an alias).
OperationError changedWhileRead(const QString& path);

namespace testing {
// Calls `hook` (none: nothing) with the path it was opened by each time a reading of an opened file
// begins at its first byte, on the thread that reads, so that a test can change a file between one
// pass of a reader and the next. No user can reach it.
void onReadingFromStart(std::function<void(const QString&)> hook);
}  // namespace testing

}  // namespace zintu
