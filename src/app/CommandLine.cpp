#include "app/CommandLine.h"

#include "app/ZintuRouter.h"
#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>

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

bool stdoutIsTerminal() {
    static const bool terminal = ::isatty(STDOUT_FILENO);
    return terminal;
}

// What goes to standard output is read by scripts, one path a line, as the bytes were; only a
// terminal gets the escaped form.
QString forStdout(const QString& text) { return stdoutIsTerminal() ? withVisibleControls(text) : text; }

// A path on standard output: for scripts, the real bytes of the name (which need not be UTF-8).
void printPath(const QString& path) {
    const QByteArray native = nativeFromPath(path);
    if (stdoutIsTerminal()) {
        out() << withVisibleControls(QFile::decodeName(native)) << '\n';
        return;
    }
    out().flush();
    std::fwrite(native.constData(), 1, size_t(native.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int listOperations() {
    const auto& operations = OperationRegistry::shared().operations();
    qsizetype width = 0;
    for (const OperationType* type : operations) width = std::max(width, type->id().size());
    for (const OperationType* type : operations) {
        out() << type->id().leftJustified(width + 2) << type->title() << '\n';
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
            err() << withVisibleControls(item.fileName) << ": " << withVisibleControls(item.message) << '\n';
    };
    try {
        run = ZintuRouter::runHeadless(opID, urls, {}, &refused);
    } catch (const OperationError& refusal) {
        reportRefused();
        err() << withVisibleControls(refusal.reason()) << '\n';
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
            if (!status.isEmpty()) line += QStringLiteral("  ") + withVisibleControls(status);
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
    try {
        const OperationResult& result = outcome.get();
        for (const OutputFile& output : result.outputs) printPath(output.path());
        if (result.outputs.isEmpty() && result.summary) out() << forStdout(*result.summary) << '\n';
        out().flush();
        if (result.failures.isEmpty()) return refused.isEmpty() ? 0 : 2;
        for (const FileFailure& failure : result.failures)
            err() << withVisibleControls(failure.fileName) << ": " << withVisibleControls(failure.message)
                  << '\n';
        if (result.summary) err() << withVisibleControls(*result.summary) << '\n';
        return 2;
    } catch (const OperationError& error) {
        err() << withVisibleControls(error.userMessage()) << '\n';
    } catch (const CancellationError&) {
        err() << "Cancelled.\n";
    } catch (...) {
        err() << title << " failed.\n";
    }
    return 1;
}

}  // namespace

QString commandLineUsage() {
    return QStringLiteral(
        "Usage:\n"
        "  zintu                      open the window\n"
        "  zintu run OP-ID FILE...    run one operation with its default settings and print the\n"
        "                             paths it wrote\n"
        "  zintu list                 list the operations, in the order they are offered\n");
}

bool opensWindow(const QStringList& arguments) {
    const QString command = arguments.value(0);
    if (command == QLatin1String("run") || command == QLatin1String("list") ||
        command == QLatin1String("help"))
        return false;
    // An option is a word with a leading dash that names nothing: a file may begin with a dash too.
    return std::none_of(arguments.begin(), arguments.end(), [](const QString& argument) {
        return argument.startsWith(u'-') && !QFileInfo::exists(argument);
    });
}

int runCommandLine(const QStringList& arguments) {
    const QString command = arguments.value(1);
    if (command == QLatin1String("list") && arguments.size() == 2) return listOperations();
    if (command == QLatin1String("run") && arguments.size() >= 3) {
        return runOperation(arguments[2], arguments.mid(3));
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        out() << commandLineUsage();
        return 0;
    }
    err() << commandLineUsage();
    return 1;
}

}  // namespace zintu
