#pragma once

#include <QString>
#include <QStringList>

namespace zintu {

// A process killed mid-write (SIGKILL, a power cut) leaves its hidden ".zintu-…" temporaries in
// the output folders. Each folder an output temporary is made in is remembered in the user's
// state folder, and the next start-up sweeps those folders and the private temporary folder.

// Remembers `folder` for the sweep (once per process).
void recordOutputFolder(const QString& folder);

// Removes our temporaries older than `maxAgeSeconds` that belong to this user and that no live
// writer holds; returns how many. Folders that no longer hold any are forgotten.
int sweepStaleTemporaries(qint64 maxAgeSeconds = 24 * 60 * 60);

// sweepStaleTemporaries at most once an hour for all processes of the user, so that a script
// running the command line in a loop does not walk the same folders each time.
void sweepStaleTemporariesIfDue();

// The remembered folders, newest last.
QStringList recordedOutputFolders();

// Keeps the sweep, of this process or any other, from taking `entry` while the hold lives: a
// shared lock on it, on which the sweep's exclusive lock fails. The lock ends with the process, so
// one that crashes leaves nothing that keeps a file for ever. Holds nothing when `entry` is not
// there.
class SweepHold {
public:
    explicit SweepHold(const QString& entry);
    ~SweepHold();
    SweepHold(const SweepHold&) = delete;
    SweepHold& operator=(const SweepHold&) = delete;

    bool holds() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// What the sweep would remove with `path`: the file itself at the top of the private folder
// `root`, or the entry of a named folder there that holds it, which goes whole. Empty when the
// sweep never takes `path`.
QString sweptEntryOf(const QString& path, const QString& root);

}  // namespace zintu
