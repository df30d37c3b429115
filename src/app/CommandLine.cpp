#include "app/CommandLine.h"

#include "app/Registration.h"
#include "app/ZintuRouter.h"
#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"
#include "framework/OperationRunner.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"
#include "platform/TempFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace zintu {
namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// A path on standard output, one a line: its bytes in the escaped form of withVisibleControls, so
// that a name holding a line break or an escape sequence can neither split the line a script reads
// nor reach the terminal, and a name that is not UTF-8 still reads back to its bytes.
void printPath(const QString& path) {
    out() << escapedForTerminal(QByteArrayView(nativeFromPath(path))) << '\n';
}

int listOperations() {
    const auto& operations = OperationRegistry::shared().operations();
    qsizetype width = 0;
    for (const OperationType* type : operations) width = std::max(width, type->id().size());
    for (const OperationType* type : operations) {
        out() << escapedForTerminal(type->id()).leftJustified(width + 2) << escapedForTerminal(type->title())
              << '\n';
    }
    out().flush();
    return 0;
}

// Ctrl+C cancels the run instead of killing the process, so that no half-written output stays.
int interruptPipe[2] = {-1, -1};

void onInterrupt(int signal) {
    // A second Ctrl+C ends the process at once, for someone who will not wait.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(signal, &defaults, nullptr);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(interruptPipe[1], &byte, 1);
}

void installInterruptHandler(const std::function<void()>& onCancel, QObject* owner) {
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onCancel] {
        char byte;
        while (::read(interruptPipe[0], &byte, 1) > 0) {
        }
        onCancel();
    });
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The handler only wakes the event loop: a write blocked on a full pipe when Ctrl+C comes
    // (the paths of a finished run going to a slow reader) resumes instead of failing with EINTR
    // and losing the buffered lines.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int runOperation(const QString& opID, const QStringList& files) {
    QList<QUrl> urls;
    for (const QString& file : files) urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));

    ZintuRouter::HeadlessRun run;
    QList<FileFailure> refused;
    const auto reportRefused = [&] {
        for (const FileFailure& item : refused)
            err() << escapedForTerminal(item.fileName) << ": " << escapedForTerminal(item.message) << '\n';
    };
    try {
        run = ZintuRouter::runHeadless(opID, urls, {}, &refused);
    } catch (const OperationError& refusal) {
        reportRefused();
        err() << escapedForTerminal(refusal.reason()) << '\n';
        return 1;
    }
    // Named and not used is a failure of its own, whatever happens to the rest.
    reportRefused();
    const QString title = OperationRegistry::shared().byID(opID)->title();

    QObject scope;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // A library busy inside one call does not see the cancellation; after a grace period the
    // process ends anyway, taking its temporaries and finished outputs with it.
    QObject::connect(&giveUp, &QTimer::timeout, &scope, [&run] {
        OutputWriter::removeAllTemporaries();
        run.context.outputJournal()->removeAll();
        err() << "Cancelled.\n";
        err().flush();
        std::_Exit(130);
    });
    installInterruptHandler(
        [&giveUp, progress = run.context.runProgress()] {
            progress->cancel();
            giveUp.start(std::chrono::seconds(10));
        },
        &scope);

    // A live progress line only where someone watches a terminal.
    const bool showProgress = ::isatty(STDERR_FILENO);
    QTimer ticker;
    if (showProgress) {
        QObject::connect(&ticker, &QTimer::timeout, &scope, [&] {
            const int percent = qRound(run.context.runProgress()->fractionCompleted() * 100.0);
            QString line = title + QStringLiteral(" \u2026 ") + QString::number(percent) + u'%';
            const QString status = run.context.status();
            if (!status.isEmpty()) line += QStringLiteral("  ") + escapedForTerminal(status);
            err() << '\r' << line.left(120) << "\x1b[K";
            err().flush();
        });
        ticker.start(200);
    }

    QFutureWatcher<RunOutcome> watcher;
    QObject::connect(&watcher, &QFutureWatcher<RunOutcome>::finished, &scope,
                     [] { QCoreApplication::quit(); });
    watcher.setFuture(run.outcome);
    if (!run.outcome.isFinished()) QCoreApplication::exec();
    if (showProgress) err() << "\r\x1b[K";

    const RunOutcome outcome = run.outcome.result();
    const auto reportFailures = [](const QList<FileFailure>& failures) {
        for (const FileFailure& failure : failures)
            err() << escapedForTerminal(failure.fileName) << ": " << escapedForTerminal(failure.message)
                  << '\n';
    };
    try {
        const OperationResult& result = outcome.get();
        for (const OutputFile& output : result.outputs) printPath(output.path());
        if (result.outputs.isEmpty() && result.summary) out() << escapedForTerminal(*result.summary) << '\n';
        out().flush();
        if (result.failures.isEmpty()) {
            // What the files noted (a charset assumed, bytes replaced) follows the paths, on stderr.
            for (const QString& note : result.notes) err() << escapedForTerminal(note) << '\n';
            return refused.isEmpty() ? 0 : 2;
        }
        reportFailures(result.failures);
        if (result.summary) err() << escapedForTerminal(*result.summary) << '\n';
        return 2;
    } catch (const FailedBatch& failed) {
        // One file's error says all there is; of several, each says why its file failed.
        if (failed.failures().size() < 2) {
            err() << escapedForTerminal(failed.userMessage()) << '\n';
        } else {
            reportFailures(failed.failures());
            err() << escapedForTerminal(OperationRunner::batchSummary(0, failed.failures())) << '\n';
        }
    } catch (const OperationError& error) {
        err() << escapedForTerminal(error.userMessage()) << '\n';
    } catch (const CancellationError&) {
        err() << "Cancelled.\n";
    } catch (...) {
        err() << escapedForTerminal(title) << " failed.\n";
    }
    return 1;
}

// The automation commands: each runs one operation with its defaults, as `zintu run` does.
struct Automation {
    QLatin1String command;
    QLatin1String operation;
};
const Automation kAutomations[] = {
    {QLatin1String("merge-pdfs"), QLatin1String("pdf.merge")},
    {QLatin1String("split-pdf"), QLatin1String("pdf.split")},
    {QLatin1String("compress-pdf"), QLatin1String("pdf.compress")},
    {QLatin1String("convert-image"), QLatin1String("image.convert")},
    {QLatin1String("transcribe"), QLatin1String("audio.transcribe")},
};

const QLatin1String kStdinOption("--stdin=");

// Writes standard input to a file named by the last component of `name`, in a folder made for this
// run alone: two runs never meet in a shared folder, and a name cannot climb out of its folder.
// Returns the file's path; throws the sentence to print.
QString materializeStandardInput(const QString& name) {
    const QString fileName = name.section(u'/', -1);
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(QChar(0)))
        throw OperationError::unsupportedInput(QStringLiteral("\u201C") + name +
                                               QStringLiteral("\u201D can\u2019t be used as a file name."));
    // One folder per run inside "Zintu Intents", made with a fresh name and for this user only; the
    // day-old sweep of the private folder takes a run's folder away whole, so what is made from
    // the input goes elsewhere (OperationContext::outputFolderFor).
    QByteArray pattern;
    try {
        pattern = QFile::encodeName(temporaryFolder(QStringLiteral("Zintu Intents"))) + "/run-XXXXXX";
    } catch (const std::exception& e) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(QStringLiteral("Zintu Intents")),
                                          QString::fromLocal8Bit(e.what()));
    }
    if (!::mkdtemp(pattern.data()))
        throw OperationError::writeFailed(QUrl::fromLocalFile(QFile::decodeName(pattern)), errno);
    const QString folder = QFile::decodeName(pattern);
    const QString path = folder + u'/' + fileName;
    const QUrl url = QUrl::fromLocalFile(path);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw OperationError::writeFailed(url, errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(native.constData());
        return OperationError::writeFailed(url, error);
    };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), size_t(buffer.size()));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(native.constData());
            throw OperationError::readFailed(QUrl(QStringLiteral("stdin")),
                                             QString::fromLocal8Bit(strerror(error)));
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(fd, buffer.constData() + written, size_t(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw fail(n < 0 ? errno : ENOSPC);
            written += n;
        }
    }
    // A full disk may only show at the flush.
    if (::fsync(fd) != 0 && errno != EINVAL) throw fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        throw OperationError::writeFailed(url, error);
    }
    return path;
}

int runAutomation(const QString& command, const QStringList& arguments) {
    const QString opID = automationOperation(command);
    if (!OperationRegistry::shared().byID(opID)) {
        QString title = opID;
        for (const OperationPlace& place : operationPlaces())
            if (place.id == opID) title = place.title;
        err() << escapedForTerminal(title) << " isn\u2019t available yet.\n";
        return 1;
    }
    QStringList files;
    bool tookStandardInput = false;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(kStdinOption)) {
            files.append(argument);
            continue;
        }
        if (tookStandardInput) {
            err() << "Standard input can be read only once.\n";
            return 1;
        }
        tookStandardInput = true;
        try {
            files.append(materializeStandardInput(argument.mid(kStdinOption.size())));
        } catch (const OperationError& error) {
            const bool refused = error.kind() == OperationError::Kind::unsupportedInput;
            err() << escapedForTerminal(refused ? error.reason() : error.userMessage()) << '\n';
            return 1;
        }
    }
    return runOperation(opID, files);
}

// A link or a URI rather than a file name: "zintu:" or "<scheme>://".
bool looksLikeURI(const QByteArray& argument) {
    if (argument.size() > 6 && argument.left(6).toLower() == "zintu:") return true;
    const qsizetype colon = argument.indexOf("://");
    if (colon <= 0) return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char c = argument[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

bool existsAt(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

}  // namespace

QString automationOperation(const QString& name) {
    for (const Automation& automation : kAutomations)
        if (automation.command == name) return automation.operation;
    return {};
}

bool isHeadlessCommand(const QString& command) {
    return command == QLatin1String("run") || command == QLatin1String("list") ||
           command == QLatin1String("help") || !automationOperation(command).isEmpty();
}

WindowRequest windowRequest(const QList<QByteArray>& arguments, const QByteArray& workingFolder) {
    WindowRequest request;
    const bool filesOnly = arguments.value(0) == "open";
    for (qsizetype i = filesOnly ? 1 : 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument.isEmpty()) continue;
        const bool exists = existsAt(argument);
        if (!filesOnly && !exists && (argument == "--open-files" || argument == "--command-palette")) {
            request.action = QString::fromLatin1(argument.mid(2));
            continue;
        }
        if (!exists && looksLikeURI(argument)) {
            const QString uri = QString::fromUtf8(argument);
            if (filesOnly && ZintuRouter::isSchemeURL(uri)) {
                request.refused.append(escapedForTerminal(uri) +
                                       QStringLiteral(": Only files can be handed over here, not links."));
            } else if (filesOnly && !ZintuRouter::pathFromFileURI(uri)) {
                request.refused.append(escapedForTerminal(uri) +
                                       QStringLiteral(": Not a file on this computer."));
            } else {
                request.uris.append(uri);
            }
            continue;
        }
        const QByteArray absolute = argument.startsWith('/') ? argument : workingFolder + '/' + argument;
        request.uris.append(ZintuRouter::fileURIFromNative(absolute));
    }
    return request;
}

QString commandLineUsage() {
    return QStringLiteral(
        "Usage:\n"
        "  zintu [FILE|LINK...]       open the window with these files, or hand them to the\n"
        "                             window that is already open\n"
        "  zintu open FILE...         the same, for files only (file managers use this)\n"
        "  zintu run OP-ID FILE...    run one operation with its default settings and print the\n"
        "                             paths it wrote\n"
        "  zintu merge-pdfs FILE...   the same for pdf.merge; also split-pdf (pdf.split),\n"
        "                             compress-pdf (pdf.compress), convert-image (image.convert)\n"
        "                             and transcribe (audio.transcribe). --stdin=NAME reads one\n"
        "                             more input from standard input, named NAME\n"
        "  zintu list                 list the operations, in the order they are offered\n"
        "  zintu --install-file-manager-actions\n"
        "  zintu --uninstall-file-manager-actions\n"
        "                             add or remove \u201COpen in Zintu\u201D in your file managers\n");
}

bool opensWindow(const QStringList& arguments) {
    const QString command = arguments.value(0);
    if (isHeadlessCommand(command)) return false;
    // An option is a word with a leading dash that names nothing: a file may begin with a dash too.
    // The desktop entry's actions are the window's only options.
    const bool filesOnly = command == QLatin1String("open");
    return std::none_of(arguments.begin(), arguments.end(), [filesOnly](const QString& argument) {
        if (!argument.startsWith(u'-') || QFileInfo::exists(argument)) return false;
        return filesOnly ||
               (argument != QLatin1String("--open-files") && argument != QLatin1String("--command-palette"));
    });
}

int runCommandLine(const QStringList& arguments) {
    const QString command = arguments.value(1);
    if (command == QLatin1String("list") && arguments.size() == 2) return listOperations();
    if (command == QLatin1String("run") && arguments.size() >= 3) {
        return runOperation(arguments[2], arguments.mid(3));
    }
    if (!automationOperation(command).isEmpty()) return runAutomation(command, arguments.mid(2));
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        out() << commandLineUsage();
        return 0;
    }
    err() << commandLineUsage();
    return 1;
}

}  // namespace zintu
