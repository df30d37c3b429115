#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace zintu {

// A helper program run to its end: arguments as a list, never through a shell; its standard input
// `standardInput` (empty unless given); its standard output discarded unless `outputLimit` asks
// for it, and the first 64 KiB of its error output kept. It runs in its own process group, which
// is killed when the time limit passes, `cancelled` answers true or the output passes its limit
// (after `stopGrace`, for the first two).
// The address-space limit of a helper that reads documents from outside (Ghostscript, the office
// suite): well above what a sound document takes them, far below what a crafted one would take
// from the machine. Past it their allocations fail and they stop.
inline constexpr qint64 kDocumentHelperAddressSpace = qint64(2) << 30;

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
    enum class End { exited, crashed, timedOut, cancelled, outputTooLarge, notStarted };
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
