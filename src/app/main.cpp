#include "BuiltInOperations.h"
#include "CommandLine.h"
#include "ImageIO.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// The configuration views of the operation libraries (qrc:/Zintu/Pdf/..., qrc:/Zintu/Image/...).
Q_IMPORT_QML_PLUGIN(Zintu_PdfPlugin)
Q_IMPORT_QML_PLUGIN(Zintu_ImagePlugin)

int main(int argc, char** argv) {
    // libvips refuses its untrusted loaders before any code of ours or of a library can use it.
    zintu::ensureImageIO();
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
