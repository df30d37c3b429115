#include "app/CommandLine.h"
#include "app/FileManagerActions.h"
#include "app/Launch.h"
#include "app/Registration.h"
#include "app/SingleInstance.h"
#include "framework/OperationRunner.h"
#include "platform/LocalNames.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray workingFolder() {
    QByteArray folder(4096, Qt::Uninitialized);
    while (!::getcwd(folder.data(), size_t(folder.size()))) {
        if (errno != ERANGE) return QByteArray("/");
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(qstrlen(folder.constData())));
    return folder;
}

void printLine(const QString& line) { fprintf(stderr, "%s\n", qPrintable(line)); }

// With HOME unset (a service, `env -i`), Qt takes "/" for the home, and the settings, the state
// folder and the Documents folder would be made at the top of the file system: the account's own
// home is the one, as a shell has it. Set before any thread starts.
void homeFromAccount() {
    if (!qEnvironmentVariableIsEmpty("HOME")) return;
    passwd entry{};
    passwd* found = nullptr;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        ::setenv("HOME", found->pw_dir, 1);
}

}  // namespace

#ifdef ZINTU_SANITIZE
// The leak checker of this compiler crashes walking the thread-local storage of libraries loaded
// after start, as the families are: the program's own runs skip that walk, and what is reached
// from that storage alone (the loader's tables for it, GLib's per-thread data for libvips) is not
// reported. The tests' own processes link what they test and keep the full check.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_resize_dtv\nleak:add_to_global_resize\nleak:_dl_allocate_tls\nleak:g_malloc0\n";
}
#endif

int main(int argc, char** argv) {
    // A write past the file-size limit must fail like a full disk (EFBIG), not kill the process
    // with a half-written output on disk.
    std::signal(SIGXFSZ, SIG_IGN);
    homeFromAccount();
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (zintu::isHeadlessCommand(QString::fromLocal8Bit(command)) && command != "help") {
        // Headless commands need no display or session: the offscreen platform still gives
        // operations fonts and painting.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The terminal shows results and errors only, not Qt's notes about the environment.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(message));
        });
        // The list needs no painting: no windowing system, no fonts. Operations of the families
        // that map Qt Gui draw text and pictures, with the offscreen platform; the others, like the
        // list, go without its start (the platform plugins read, the fonts configured at exit).
        const QString operation = command == "run"
                                      ? (argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString())
                                      : zintu::automationOperation(QString::fromLocal8Bit(command));
        std::unique_ptr<QCoreApplication> app;
        if (command == "list" || !zintu::runNeedsGui(operation))
            app = std::make_unique<QCoreApplication>(argc, argv);
        else if (!(app = zintu::makeGuiApplication(&argc, argv)))
            return 1;
        QCoreApplication::setApplicationName(QStringLiteral("zintu"));
        zintu::registerAllOperations();
        if (command != "list") zintu::sweepInBackground();
        QStringList arguments = QCoreApplication::arguments();
        // File names are bytes: ones that are not UTF-8 are taken in under an alias.
        const int firstFile = command == "run" ? 3 : 2;
        for (int i = firstFile; command != "list" && i < argc && i < arguments.size(); ++i)
            if (!arguments[i].startsWith(QLatin1String("--stdin=")))
                arguments[i] = zintu::pathFromNative(argv[i]);
        const int status = zintu::runCommandLine(arguments);
        zintu::OperationRunner::shared().endThreads();
        zintu::removeAliases();
        return status;
    }
    if (command == "--install-file-manager-actions" || command == "--uninstall-file-manager-actions") {
        QCoreApplication app(argc, argv);
        return command == "--install-file-manager-actions" ? zintu::installFileManagerActions()
                                                           : zintu::uninstallFileManagerActions();
    }
    // The desktop application, with no arguments or with files and links to take in; a help
    // request or an unknown option gets the usage.
    QStringList files;
    for (int i = 1; i < argc; ++i) files.append(zintu::pathFromNative(argv[i]));
    if (!zintu::opensWindow(files)) {
        zintu::removeAliases();
        QCoreApplication app(argc, argv);
        return zintu::runCommandLine(QCoreApplication::arguments());
    }
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QByteArray(argv[i]));
    const zintu::WindowRequest request = zintu::windowRequest(arguments, workingFolder());
    for (const QString& line : request.refused) printLine(line);
    if (arguments.value(0) == "open" && request.uris.isEmpty() && !request.refused.isEmpty()) {
        zintu::removeAliases();
        return 1;
    }
    const QVariantMap platformData = zintu::platformDataFromEnvironment();
    if (const std::optional<int> handedOver =
            zintu::handOverToRunningWindow(argc, argv, request, platformData)) {
        zintu::removeAliases();
        return *handedOver;
    }
    const zintu::WindowMain window = zintu::loadWindow();
    if (!window) {
        zintu::removeAliases();
        return 1;
    }
    return window(&argc, argv, &request, &platformData);
}
