#include "platform/Subprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace zintu {

namespace {

constexpr qsizetype kErrorOutputLimit = 64 * 1024;
// How often what a helper's processes hold is looked at, when it is watched: a web page's script
// can fill memory at a few gigabytes a second.
constexpr int kMemoryWatchMs = 20;
// The most processes of a helper that are followed; a helper that starts more is not looked into
// further.
constexpr size_t kMaxWatchedProcesses = 4096;
// The user a program run as root runs a helper as inside a private network's namespace: the
// conventional unprivileged one.
constexpr int kOrdinaryUserInside = 65534;

#if defined(__x86_64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArchitecture = 0;  // no filter is written for this machine: no confined helper runs
#endif

// The socket filter of a confined helper. No socket of any family but Unix sockets and netlink (a
// web engine reads its interfaces through it), nor an io_uring, through which one could be made:
// whatever the helper does with what it reads (a page's WebRTC included, which finds its default
// route by connecting a datagram socket to a public address), no socket that could reach another
// machine is ever made. Calls of another machine's instruction set fail altogether.
constexpr sock_filter kSocketFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
    // The x32 calls, numbered from this bit up.
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
#endif
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    // The family, an int: the low half of the first argument on a little-endian machine.
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 2, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

// Landlock's rights, by the version of its interface that brought them; the headers of an older
// system may not name the later ones.
constexpr __u64 kLandlockRightsOfVersion1 = (__u64(1) << 13) - 1;  // EXECUTE .. MAKE_SYM
constexpr __u64 kLandlockRefer = __u64(1) << 13;                   // version 2
constexpr __u64 kLandlockTruncate = __u64(1) << 14;                // version 3
constexpr __u64 kLandlockFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | kLandlockTruncate;
// Version 6: no connection to an abstract Unix socket made outside the helper's own processes.
constexpr __u64 kLandlockScopeAbstractUnixSocket = __u64(1) << 0;

// The ruleset's attributes as version 6 has them; an older kernel takes them as long as the
// fields it does not know are zero.
struct LandlockRulesetAttributes {
    __u64 handledAccessFs = 0;
    __u64 handledAccessNet = 0;
    __u64 scoped = 0;
};

long landlockVersion() {
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// A Landlock ruleset, open (and closed on exec), that lets through what `files` names and nothing
// else (when it names something) and, with `scopeSockets` where the kernel has it, no connection to
// an abstract Unix socket of a process outside the helper's; -1 where the kernel has none of this
// to hold a helper to.
int helperRuleset(const HelperFiles& files, bool scopeSockets) {
    const long version = landlockVersion();
    if (version < 1) return -1;
    LandlockRulesetAttributes attributes;
    if (!files.isEmpty()) {
        attributes.handledAccessFs = kLandlockRightsOfVersion1;
        if (version >= 2) attributes.handledAccessFs |= kLandlockRefer;
        if (version >= 3) attributes.handledAccessFs |= kLandlockTruncate;
    }
    if (scopeSockets && version >= 6) attributes.scoped = kLandlockScopeAbstractUnixSocket;
    if (attributes.handledAccessFs == 0 && attributes.scoped == 0) return -1;
    const __u64 handled = attributes.handledAccessFs;
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0) return -1;
    const auto allow = [&](const QStringList& paths, __u64 rights) {
        for (const QString& path : paths) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat status {};
            landlock_path_beneath_attr beneath{};
            beneath.parent_fd = fd;
            beneath.allowed_access = rights & handled;
            if (::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode))
                beneath.allowed_access &= kLandlockFileRights;
            ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
            ::close(fd);
        }
    };
    if (handled != 0) {
        allow(files.readable,
              LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE);
        allow(files.readableFilesOnly, LANDLOCK_ACCESS_FS_READ_FILE);
        allow(files.writable, handled);
        allow(files.socketFolders, LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_REMOVE_FILE);
    }
    return ruleset;
}

// In the child between fork and exec: what confines a helper, in the order the kernel takes it.
// False when a part that must hold did not.
bool confineChild(bool filterSockets, int ruleset) {
    if ((filterSockets || ruleset >= 0) && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (ruleset >= 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) return false;
    if (!filterSockets) return true;
    if (kArchitecture == 0) return false;
    const sock_fprog program{static_cast<unsigned short>(std::size(kSocketFilter)),
                             const_cast<sock_filter*>(kSocketFilter)};
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// In the child between fork and exec: open, write and close only.
void writeSmallFile(const char* path, const char* text, size_t length) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, text, length);
    ::close(fd);
}

// A helper that ends before it has read all its input makes the write fail with EPIPE; the
// SIGPIPE that comes with it is held and taken back, so it never reaches this process.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ::sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

// A small file of /proc whole, or empty when it cannot be read.
QByteArray readProcFile(const QByteArray& path) {
    QByteArray text;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 && text.size() < 1024 * 1024) {
            text.append(buffer, n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

// The processes `root` started, however deep, from each thread's list of its children.
std::vector<pid_t> startedProcesses(pid_t root) {
    std::vector<pid_t> found;
    std::vector<pid_t> pending{root};
    while (!pending.empty() && found.size() < kMaxWatchedProcesses) {
        const QByteArray tasks = "/proc/" + QByteArray::number(pending.back()) + "/task";
        pending.pop_back();
        DIR* folder = ::opendir(tasks.constData());
        if (!folder) continue;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const QByteArray children = readProcFile(tasks + '/' + entry->d_name + "/children");
            for (const QByteArray& child : children.split(' ')) {
                bool ok = false;
                const pid_t id = pid_t(child.trimmed().toInt(&ok));
                if (!ok || id <= 0 || found.size() >= kMaxWatchedProcesses) continue;
                found.push_back(id);
                pending.push_back(id);
            }
        }
        ::closedir(folder);
    }
    return found;
}

// Whether `pid` still runs the program `image` is: a copy of the helper made by fork that has not
// yet started its own program. Such a copy reports the helper's own mappings (a sanitized helper's
// shadow memory, terabytes of private data that hold nothing), which are not what it will hold.
bool runsImage(pid_t pid, const struct stat& image) {
    struct stat running {};
    const QByteArray exe = "/proc/" + QByteArray::number(pid) + "/exe";
    return ::stat(exe.constData(), &running) == 0 && running.st_dev == image.st_dev &&
           running.st_ino == image.st_ino;
}

// What a process holds: its resident memory or its private data, the larger; 0 once it is gone.
qint64 heldMemory(pid_t pid) {
    // size resident shared text lib data dt, in pages
    const QList<QByteArray> fields = readProcFile("/proc/" + QByteArray::number(pid) + "/statm").split(' ');
    if (fields.size() < 6) return 0;
    return std::max(fields[1].toLongLong(), fields[5].toLongLong()) * ::sysconf(_SC_PAGESIZE);
}

// Bars `pid` from ever holding more private data than `limit`, as far as its limits let it be
// lowered.
void capData(pid_t pid, qint64 limit) {
    rlimit data{};
    if (::prlimit(pid, RLIMIT_DATA, nullptr, &data) != 0) return;
    data.rlim_cur = std::min<rlim_t>(data.rlim_cur, rlim_t(limit));
    data.rlim_max = std::min<rlim_t>(data.rlim_max, rlim_t(limit));
    ::prlimit(pid, RLIMIT_DATA, &data, nullptr);
}

void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// SIGTERM, then `grace` for the helper to end by itself, then whatever of its group is left is
// killed. The helper is reaped either way.
void stopGroup(pid_t pid, std::chrono::milliseconds grace) {
    if (grace.count() > 0) {
        ::kill(-pid, SIGTERM);
        const QDeadlineTimer deadline(grace);
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid || (ended < 0 && errno != EINTR)) {
                ::kill(-pid, SIGKILL);  // what the helper started and left behind
                return;
            }
            if (deadline.hasExpired()) break;
            ::usleep(5000);
        }
    }
    killGroup(pid);
}

}  // namespace

HelperFiles helperRunningFiles() {
    HelperFiles files;
    files.readable = {QStringLiteral("/usr"),
                      QStringLiteral("/lib"),
                      QStringLiteral("/lib64"),
                      QStringLiteral("/lib32"),
                      QStringLiteral("/libx32"),
                      QStringLiteral("/bin"),
                      QStringLiteral("/etc/fonts"),
                      QStringLiteral("/etc/ld.so.cache"),
                      QStringLiteral("/etc/localtime"),
                      QStringLiteral("/etc/locale.alias"),
                      QStringLiteral("/var/cache/fontconfig")};
    for (const QString& path : qEnvironmentVariable("LD_LIBRARY_PATH").split(u':', Qt::SkipEmptyParts))
        files.readable << path;
    // The user's own fonts and font settings, and fontconfig's cache of them.
    const QString home = QDir::homePath();
    files.readable << home + QStringLiteral("/.fonts") << home + QStringLiteral("/.fonts.conf")
                   << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/fonts")
                   << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/fontconfig")
                   << QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/fontconfig");
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        files.readable << data + QStringLiteral("/fonts");
    for (const char* variable : {"FONTCONFIG_FILE", "FONTCONFIG_PATH"})
        if (qEnvironmentVariableIsSet(variable)) files.readable << qEnvironmentVariable(variable);
    files.writable = {QStringLiteral("/dev/null"), QStringLiteral("/dev/zero"),
                      QStringLiteral("/dev/urandom"), QStringLiteral("/dev/random")};
    return files;
}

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

    // The maps of a private network's user namespace: the helper keeps its own ids, unless root is
    // to be an ordinary user there.
    const auto idMap = [&](unsigned outside) -> QByteArray {
        const bool ordinary = options.notRootInPrivateNetwork && ::getuid() == 0;
        return QByteArray::number(ordinary ? kOrdinaryUserInside : outside) + ' ' +
               QByteArray::number(outside) + " 1";
    };
    const QByteArray userMap = idMap(::getuid());
    const QByteArray groupMap = idMap(::getgid());
    const bool watchMemory = options.startedProcessesMemoryLimit > 0;
    const int ruleset = helperRuleset(options.files, options.confined);
    const auto closeRuleset = qScopeGuard([ruleset] {
        if (ruleset >= 0) ::close(ruleset);
    });
    // The child tells why it did not start its helper here; the pipe closes empty when it does.
    int confinementPipe[2] = {-1, -1};
    if ((options.confined || ruleset >= 0) && ::pipe2(confinementPipe, O_CLOEXEC) != 0) return result;
    const auto closeConfinementPipe = qScopeGuard([&] {
        for (int fd : confinementPipe)
            if (fd >= 0) ::close(fd);
    });
    struct stat helperImage {};
    const bool knowHelperImage = watchMemory && ::stat(argv[0], &helperImage) == 0;

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return result;
    const bool keepOutput = options.outputLimit > 0;
    int outputPipe[2] = {-1, -1};
    // [0] this side's end (writing), [1] the helper's (reading), as the other pipes have them.
    int inputPipe[2] = {-1, -1};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const auto closeAll = [&] {
        for (int fd :
             {errorPipe[0], errorPipe[1], outputPipe[0], outputPipe[1], inputPipe[0], inputPipe[1], devNull})
            if (fd >= 0) ::close(fd);
    };
    if (devNull < 0 || (keepOutput && ::pipe2(outputPipe, O_CLOEXEC) != 0) ||
        (!options.standardInput.isEmpty() && ::pipe2(inputPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return result;
    }
    std::swap(inputPipe[0], inputPipe[1]);
    const int childInput = inputPipe[1] >= 0 ? inputPipe[1] : devNull;
    const int childOutput = outputPipe[1] >= 0 ? outputPipe[1] : devNull;
    // A SIGTERM that reaches the child before it runs the helper ends it, as it would the helper:
    // this program's own handler must not run in the child. It is held across fork and set back
    // to its default in the child before it is let through.
    sigset_t terminate, previousMask;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::pthread_sigmask(SIG_BLOCK, &terminate, &previousMask);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sigaction(SIGTERM, &defaultAction, nullptr);
        ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        ::setpgid(0, 0);
        if (watchMemory) ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        if (options.confined && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            writeSmallFile("/proc/self/setgroups", "deny", 4);
            writeSmallFile("/proc/self/uid_map", userMap.constData(), size_t(userMap.size()));
            writeSmallFile("/proc/self/gid_map", groupMap.constData(), size_t(groupMap.size()));
        }
        if (options.addressSpaceLimit > 0) {
            const rlimit limit{rlim_t(options.addressSpaceLimit), rlim_t(options.addressSpaceLimit)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) ::_exit(127);
        if (confinementPipe[1] >= 0 && !confineChild(options.confined, ruleset)) {
            const int error = errno;
            [[maybe_unused]] const ssize_t told = ::write(confinementPipe[1], &error, sizeof error);
            ::_exit(127);
        }
        ::dup2(childInput, STDIN_FILENO);
        ::dup2(childOutput, STDOUT_FILENO);
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    // The child's ends: this side keeps only its own.
    for (int* fd : {&errorPipe[1], &outputPipe[1], &inputPipe[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (pid < 0) {
        closeAll();
        return result;
    }
    ::setpgid(pid, pid);  // either side may win the race; both set the same group
    if (confinementPipe[1] >= 0) {
        ::close(confinementPipe[1]);
        confinementPipe[1] = -1;
        int error = 0;
        ssize_t told;
        while ((told = ::read(confinementPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (told > 0) {
            killGroup(pid);
            closeAll();
            result.end = SubprocessResult::End::notConfined;
            result.errorOutput = QByteArray("the helper could not be confined: ") + std::strerror(error);
            return result;
        }
    }
    if (inputPipe[0] >= 0) ::fcntl(inputPipe[0], F_SETFL, ::fcntl(inputPipe[0], F_GETFL) | O_NONBLOCK);

    const QDeadlineTimer deadline(options.timeout);
    QDeadlineTimer nextWatch(0);
    std::set<pid_t> capped;  // the started processes whose private data is already capped
    const int pollMs = watchMemory ? kMemoryWatchMs : 100;
    qsizetype inputWritten = 0;
    bool exited = false;
    const auto endInput = [&] {
        ::close(inputPipe[0]);
        inputPipe[0] = -1;
    };
    // Reads what `fd` has into `into` up to `limit` bytes; false once it is closed. More than the
    // limit sets `over`.
    const auto drain = [](int& fd, QByteArray& into, qsizetype limit, bool* over) {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const qsizetype room = std::max<qsizetype>(0, limit - into.size());
            into.append(buffer, std::min<qsizetype>(n, room));
            if (n > room && over) *over = true;
            return;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            ::close(fd);
            fd = -1;
        }
    };
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        if (errorPipe[0] >= 0) fds[count++] = {errorPipe[0], POLLIN, 0};
        if (outputPipe[0] >= 0) fds[count++] = {outputPipe[0], POLLIN, 0};
        if (inputPipe[0] >= 0) fds[count++] = {inputPipe[0], POLLOUT, 0};
        bool outputOver = false;
        if (count > 0) {
            if (::poll(fds, count, pollMs) > 0) {
                for (nfds_t i = 0; i < count; ++i) {
                    if (!fds[i].revents) continue;
                    if (fds[i].fd == errorPipe[0]) {
                        drain(errorPipe[0], result.errorOutput, kErrorOutputLimit, nullptr);
                    } else if (fds[i].fd == outputPipe[0]) {
                        drain(outputPipe[0], result.output, qsizetype(options.outputLimit), &outputOver);
                    } else if (fds[i].revents & (POLLERR | POLLHUP)) {
                        endInput();  // the helper stopped reading
                    } else {
                        const ssize_t n = writeWithoutSigpipe(
                            inputPipe[0], options.standardInput.constData() + inputWritten,
                            size_t(options.standardInput.size() - inputWritten));
                        if (n > 0) inputWritten += n;
                        if ((n < 0 && errno != EINTR && errno != EAGAIN) ||
                            inputWritten == options.standardInput.size())
                            endInput();
                    }
                }
            }
        } else {
            ::usleep(std::min(pollMs, 10) * 1000);
        }
        if (outputOver) {
            if (!exited) killGroup(pid);
            result.end = SubprocessResult::End::outputTooLarge;
            break;
        }
        if (!exited) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                // The group may hold children of the helper that outlive it.
                ::kill(-pid, SIGKILL);
                if (WIFEXITED(status)) {
                    result.end = SubprocessResult::End::exited;
                    result.exitCode = WEXITSTATUS(status);
                } else {
                    result.end = SubprocessResult::End::crashed;
                }
                if (inputPipe[0] >= 0) endInput();
            }
        }
        // The output the helper wrote before it ended is still read to its end.
        if (exited && outputPipe[0] < 0) break;
        if (watchMemory && !exited && nextWatch.hasExpired()) {
            nextWatch.setRemainingTime(kMemoryWatchMs);
            const std::vector<pid_t> started = startedProcesses(pid);
            qint64 held = 0;
            for (const pid_t process : started) {
                if (knowHelperImage && runsImage(process, helperImage)) continue;
                if (capped.insert(process).second)
                    capData(process, options.startedProcessesMemoryLimit * 5 / 4);
                held += heldMemory(process);
            }
            if (held > options.startedProcessesMemoryLimit) {
                // Any that left the helper's group go as well.
                for (const pid_t process : started) ::kill(process, SIGKILL);
                killGroup(pid);
                result.end = SubprocessResult::End::tooMuchMemory;
                break;
            }
        }
        // A helper given time to end is told so by its output closing too: one blocked on a full
        // pipe would not see its SIGTERM.
        const auto stop = [&] {
            if (options.stopGrace.count() > 0)
                for (int* fd : {&outputPipe[0], &errorPipe[0]}) {
                    if (*fd >= 0) ::close(*fd);
                    *fd = -1;
                }
            stopGroup(pid, options.stopGrace);
        };
        if (options.cancelled && options.cancelled()) {
            if (!exited) stop();
            result.end = SubprocessResult::End::cancelled;
            break;
        }
        if (deadline.hasExpired()) {
            if (!exited) {
                stop();
                result.end = SubprocessResult::End::timedOut;
            }
            break;
        }
    }
    closeAll();
    return result;
}

}  // namespace zintu
