#include "BuiltInOperations.h"
#include "CommandLine.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// The configuration views of the operation libraries.
Q_IMPORT_QML_PLUGIN(Zintu_PdfPlugin)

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
    QCoreApplication app(argc, argv);
    return zintu::runCommandLine(QCoreApplication::arguments());
}
