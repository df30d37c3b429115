#include "platform/Subprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <vector>

namespace zintu {

namespace {

constexpr qsizetype kErrorOutputLimit = 64 * 1024;

// In the child between fork and exec: open, write and close only.
void writeSmallFile(const char* path, const char* text, size_t length) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, text, length);
    ::close(fd);
}

void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

SubprocessResult runSubprocess(const QString& program, const QStringList& arguments,
                               const SubprocessOptions& options) {
    SubprocessResult result;
    const QString executable = program.startsWith(u'/') ? program : QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) return result;

    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::vector<QByteArray> storage;
    storage.push_back(executable.toLocal8Bit());
    for (const QString& argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);
    const QByteArray directory = options.workingDirectory.toLocal8Bit();
    std::vector<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (!options.temporaryDirectory.isEmpty() &&
            (variable.startsWith("TMPDIR=") || variable.startsWith("TEMP=") || variable.startsWith("TMP=")))
            continue;
        environment.push_back(variable);
    }
    if (!options.temporaryDirectory.isEmpty()) {
        const QByteArray folder = QFile::encodeName(options.temporaryDirectory);
        for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) environment.push_back(name + folder);
    }
    std::vector<char*> envp;
    for (QByteArray& item : environment) envp.push_back(item.data());
    envp.push_back(nullptr);

    // The identity maps of a private network's user namespace: the helper keeps its own ids.
    const QByteArray userMap = QByteArray::number(::getuid()) + ' ' + QByteArray::number(::getuid()) + " 1";
    const QByteArray groupMap = QByteArray::number(::getgid()) + ' ' + QByteArray::number(::getgid()) + " 1";

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return result;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (options.privateNetwork && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            writeSmallFile("/proc/self/setgroups", "deny", 4);
            writeSmallFile("/proc/self/uid_map", userMap.constData(), size_t(userMap.size()));
            writeSmallFile("/proc/self/gid_map", groupMap.constData(), size_t(groupMap.size()));
        }
        if (options.addressSpaceLimit > 0) {
            const rlimit limit{rlim_t(options.addressSpaceLimit), rlim_t(options.addressSpaceLimit)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) ::_exit(127);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        return result;
    }
    ::setpgid(pid, pid);  // either side may win the race; both set the same group

    const QDeadlineTimer deadline(options.timeout);
    bool pipeOpen = true;
    for (;;) {
        if (pipeOpen) {
            pollfd fd{errorPipe[0], POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(errorPipe[0], buffer, sizeof buffer);
                if (n > 0) {
                    if (result.errorOutput.size() < kErrorOutputLimit)
                        result.errorOutput.append(
                            buffer, std::min<qsizetype>(n, kErrorOutputLimit - result.errorOutput.size()));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    pipeOpen = false;
                }
            }
        } else {
            ::usleep(50000);
        }
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // The group may hold children of the helper that outlive it.
            ::kill(-pid, SIGKILL);
            if (WIFEXITED(status)) {
                result.end = SubprocessResult::End::exited;
                result.exitCode = WEXITSTATUS(status);
            } else {
                result.end = SubprocessResult::End::crashed;
            }
            break;
        }
        if (options.cancelled && options.cancelled()) {
            killGroup(pid);
            result.end = SubprocessResult::End::cancelled;
            break;
        }
        if (deadline.hasExpired()) {
            killGroup(pid);
            result.end = SubprocessResult::End::timedOut;
            break;
        }
    }
    ::close(errorPipe[0]);
    return result;
}

}  // namespace zintu
