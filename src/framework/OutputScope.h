#pragma once

#include "framework/InputFile.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <memory>

namespace zintu {

// The outputs one run committed, so that a cancelled run can take them back: a cancelled run
// leaves nothing, whether it was one file into a batch or a thousand pages into a split.
class OutputJournal {
public:
    void add(const QString& path, bool isDirectory);
    // Removes everything recorded, newest first, and forgets it.
    void removeAll();

private:
    mutable QMutex m_lock;
    struct Entry {
        QString path;
        bool isDirectory;
    };
    QList<Entry> m_entries;
};

// What every OutputWriter on a thread obeys while a run works there: the widest permissions an
// output may have (those of the inputs it was made from) and the run's journal. The runner
// installs it around each run and each file of a batch; code outside a run gets no ceiling.
struct OutputPolicy {
    mode_t permissionCeiling = 0777;
    std::shared_ptr<OutputJournal> journal;

    // The mode bits an output (file or folder) may have under this policy, before the umask.
    mode_t allowedModes(bool isDirectory) const;
};

class OutputScope {
public:
    explicit OutputScope(OutputPolicy policy);
    ~OutputScope();
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

    static const OutputPolicy& current();

private:
    OutputPolicy m_previous;
};

// The most restrictive permissions among the inputs (their 0777 bits ANDed), never less than
// read and write for the owner, who must be able to use what was made for them. Each input's
// status says its permissions where known; the file system is asked for the others.
mode_t permissionCeilingFor(const InputList& inputs);

// The process's umask, read without changing it.
mode_t processUmask();

}  // namespace zintu
