#include "app/CommandLine.h"
#include "app/Registration.h"
#include "app/Window.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>

#include <QThreadPool>

#include "framework/StaleTemporaries.h"
#include "platform/LocalNames.h"

#include <csignal>
#include <cstdio>

// The window (qrc:/Zintu/App/...), the configuration views of every operation family and the
// controls they share.
Q_IMPORT_QML_PLUGIN(Zintu_AppPlugin)
#include "ZintuQmlPlugins.inc"

namespace {

// Temporaries left by a process that was killed mid-write are swept once a day old; in the
// background, as a slow disk must not hold up the start.
void sweepInBackground() {
    QThreadPool::globalInstance()->start([] { zintu::sweepStaleTemporariesIfDue(); });
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit must fail like a full disk (EFBIG), not kill the process
    // with a half-written output on disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "run" || command == "list") {
        // Headless commands need no display or session: the offscreen platform still gives
        // operations fonts and painting.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The terminal shows results and errors only, not Qt's notes about the environment.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(message));
        });
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("zintu"));
        zintu::registerAllOperations();
        if (command == "run") sweepInBackground();
        QStringList arguments = QCoreApplication::arguments();
        // File names are bytes: ones that are not UTF-8 are taken in under an alias.
        for (int i = 3; command == "run" && i < argc && i < arguments.size(); ++i)
            arguments[i] = zintu::pathFromNative(argv[i]);
        const int status = zintu::runCommandLine(arguments);
        zintu::removeAliases();
        return status;
    }
    // The desktop application, with no arguments or with files to take in; a help request or an
    // unknown option gets the usage.
    QStringList files;
    for (int i = 1; i < argc; ++i) files.append(zintu::pathFromNative(argv[i]));
    if (!zintu::opensWindow(files)) {
        zintu::removeAliases();
        QCoreApplication app(argc, argv);
        return zintu::runCommandLine(QCoreApplication::arguments());
    }
    QGuiApplication app(argc, argv);
    zintu::registerAllOperations();
    sweepInBackground();
    const int status = zintu::runWindow(app, files);
    zintu::removeAliases();
    return status;
}
