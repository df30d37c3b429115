#include "app/CommandLine.h"
#include "app/Registration.h"
#include "app/Window.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

// The window (qrc:/Zintu/App/...), the configuration views of every operation family and the
// controls they share.
Q_IMPORT_QML_PLUGIN(Zintu_AppPlugin)
#include "ZintuQmlPlugins.inc"

int main(int argc, char** argv) {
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
        return zintu::runCommandLine(QCoreApplication::arguments());
    }
    // The desktop application, with no arguments or with files to take in. Anything else is a
    // mistyped command: the usage.
    bool allFiles = true;
    for (int i = 1; i < argc; ++i) allFiles = allFiles && QFileInfo::exists(QFile::decodeName(argv[i]));
    if (!allFiles) {
        QCoreApplication app(argc, argv);
        return zintu::runCommandLine(QCoreApplication::arguments());
    }
    QGuiApplication app(argc, argv);
    zintu::registerAllOperations();
    return zintu::runWindow(app, QCoreApplication::arguments().mid(1));
}
