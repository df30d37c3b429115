#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace zintu {

// The address-space limit of a helper that reads documents from outside (Ghostscript, the office
// suite): well above what a sound document takes them, far below what a crafted one would take
// from the machine. Past it their allocations fail and they stop.
inline constexpr qint64 kDocumentHelperAddressSpace = qint64(2) << 30;

// A helper program run to its end: arguments as a list, never through a shell; its standard input
// `standardInput` (empty unless given); its standard output discarded unless `outputLimit` asks
// for it, and the first 64 KiB of its error output kept. It runs in its own process group, which
// is killed when the time limit passes, `cancelled` answers true, the output passes its limit or
// the processes it started hold too much memory (after `stopGrace`, for the first two).
struct SubprocessOptions {
    std::chrono::milliseconds timeout{60000};
    // Address-space limit of the helper (RLIMIT_AS), in bytes; 0 for none.
    qint64 addressSpaceLimit = 0;
    // Asked a few times a second while the helper runs.
    std::function<bool()> cancelled;
    QString workingDirectory;
    // The helper's TMPDIR, TEMP and TMP, when given: a helper that lets what it reads use its
    // temporary folder (Ghostscript's SAFER mode does) then reaches this folder only, never the
    // system's shared one.
    QString temporaryDirectory;
    // Runs the helper in a network namespace of its own, with only a loopback interface that is
    // down: what it reads cannot reach any host. Where the kernel refuses the namespace the helper
    // runs as it would without.
    bool privateNetwork = false;
    // With privateNetwork, a program run as root runs the helper as user 65534 of its namespace:
    // it still owns root's files outside it but has no rights over anybody else's. For a helper
    // that confines what it runs only when it is not root, as a web engine's sandbox does.
    bool notRootInPrivateNetwork = false;
    // What the processes the helper starts (not the helper itself: those it hands its input to,
    // such as a web engine's renderers) may hold together, in bytes, each counted by its resident
    // memory or its private data, the larger; a process that runs the helper's own program (a copy
    // made by fork that has not yet started another) is not counted. Looked at every 20 ms while
    // the helper runs; past it
    // the helper and all it started are killed (End::tooMuchMemory). Each of those processes is
    // also barred, once seen, from ever holding more private data than this and a quarter again
    // (RLIMIT_DATA), should the watch fall behind; and the helper takes in whatever its children
    // leave behind, so that none slips out from under the watch. 0: no watch.
    qint64 startedProcessesMemoryLimit = 0;
    // Written to the helper's standard input, which is closed after it.
    QByteArray standardInput;
    // Standard output is kept up to this many bytes; a helper that writes more is killed. 0: the
    // output is discarded.
    qint64 outputLimit = 0;
    // When set, a helper stopped because it was cancelled or ran out of time is first sent SIGTERM,
    // with its output and error output closed, and given this long to end by itself (to let a
    // device go) before its group is killed. 0: it is killed at once.
    std::chrono::milliseconds stopGrace{0};
};

struct SubprocessResult {
    enum class End { exited, crashed, timedOut, cancelled, outputTooLarge, tooMuchMemory, notStarted };
    End end = End::notStarted;
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;

    bool succeeded() const { return end == End::exited && exitCode == 0; }
};

// `program` is a name found on PATH or an absolute path.
SubprocessResult runSubprocess(const QString& program, const QStringList& arguments,
                               const SubprocessOptions& options = {});

}  // namespace zintu
