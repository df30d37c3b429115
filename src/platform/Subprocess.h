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

// The files a helper may open: each folder with all beneath it, or one file, as it is once links
// are followed. Paths that are not there are passed over.
struct HelperFiles {
    // Read, listed and run.
    QStringList readable;
    // Read, never listed: what lies there can be opened by a name already known, and nothing more.
    QStringList readableFilesOnly;
    // Anything: read, written, made and removed.
    QStringList writable;
    // Where the helper may make a Unix socket of its own and remove one when it is done (a file
    // can be removed too); nothing there is read or written.
    QStringList socketFolders;

    bool isEmpty() const {
        return readable.isEmpty() && readableFilesOnly.isEmpty() && writable.isEmpty() &&
               socketFolders.isEmpty();
    }
};

// What any helper needs to run, whatever it reads: the system's programs and libraries (and those
// LD_LIBRARY_PATH names), the fonts and font settings, the system's and the user's own, and
// fontconfig's caches of them, the time zone and the locales' aliases; and /dev/null, /dev/zero and
// the random devices, written. A caller adds its helper's own files and what it reads and writes.
HelperFiles helperRunningFiles();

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
    // The helper reads what came from outside (a document, a page, a text to translate): it runs
    // confined. It and every process it starts can make no socket but a Unix or netlink one, nor an
    // io_uring, through which one could be made: a filter the kernel holds them to from before the
    // helper starts, and keeps across every program they run. Where the system allows it, it also
    // runs in a network namespace of its own, with only a loopback interface that is down; where
    // the kernel refuses the namespace the filter alone holds. A system that takes no such filter
    // runs no confined helper (End::notConfined). Where the kernel can hold it to that (Landlock,
    // version 6), it connects to no abstract Unix socket but those its own processes made: not a
    // display server's, nor a message bus's, which a namespace of its own would hide too.
    bool confined = false;
    // With confined, a program run as root runs the helper as user 65534 of its namespace: it
    // still owns root's files outside it but has no rights over anybody else's. For a helper that
    // confines what it runs only when it is not root, as a web engine's sandbox does.
    bool notRootInPrivateNetwork = false;
    // What the helper and every process it starts may open, where the kernel can hold them to it
    // (Landlock): nothing but what these name. Where the kernel has no such rules the helper runs
    // as it would without them; where it has them but refuses these, the helper is not started
    // (End::notConfined).
    HelperFiles files;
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
    enum class End {
        exited,
        crashed,
        timedOut,
        cancelled,
        outputTooLarge,
        tooMuchMemory,
        notStarted,
        notConfined,  // the system refused a part of its confinement that must hold: never started
    };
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
