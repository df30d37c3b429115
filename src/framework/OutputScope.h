#pragma once

#include "framework/InputFile.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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

// The inputs of one batch whose outputs take their names from one stem in one folder ("memo.docx"
// and "memo.rtf" in one folder) take those names in input order, whichever finishes first: the
// first listed gets the plain name and the next one "(1)", so that a person can tell which came
// from which. A file's first name waits until every file before it in its lane has passed: named
// its first output, or ended. Files in lanes of their own never wait.
class NamingTurns {
public:
    // One key per input, in input order; equal keys share a lane.
    explicit NamingTurns(const QStringList& keys);
    NamingTurns(const NamingTurns&) = delete;
    NamingTurns& operator=(const NamingTurns&) = delete;

    void await(qsizetype input);
    // Idempotent.
    void pass(qsizetype input);

private:
    struct Lane {
        std::vector<qsizetype> members;  // in input order
        size_t firstUnpassed = 0;
    };
    std::mutex m_lock;
    std::condition_variable m_passed;
    std::vector<Lane> m_lanes;
    std::vector<size_t> m_laneOf, m_placeInLane;
    std::vector<char> m_done;
};

// One input's place among the batch's NamingTurns; none outside a batch, where nothing waits.
struct NamingTurn {
    std::shared_ptr<NamingTurns> turns;
    qsizetype input = -1;

    void await() const {
        if (turns) turns->await(input);
    }
    void pass() const {
        if (turns) turns->pass(input);
    }
};

// What every OutputWriter on a thread obeys while a run works there: the widest permissions an
// output may have (those of the inputs it was made from), the run's journal and, in a batch, the
// file's naming turn. The runner installs it around each run and each file of a batch; code
// outside a run gets no ceiling.
struct OutputPolicy {
    mode_t permissionCeiling = 0777;
    std::shared_ptr<OutputJournal> journal;
    NamingTurn namingTurn{};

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
