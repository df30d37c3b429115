// Runs the loop with a chosen count and picture in picture with a chosen overlay through the same
// code path as the window, for bench/video-compose.sh: both settings are chosen in the panel only,
// so the headless command line cannot reach them.
#include "RunWithConfig.h"
#include "framework/InputFile.h"
#include "operations/video/VideoLoopOperation.h"
#include "operations/video/VideoPiPOperation.h"

#include <QGuiApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // The picture in picture draws through Qt's painting: the offscreen platform serves it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4 || (std::strcmp(argv[1], "loop") != 0 && std::strcmp(argv[1], "pip") != 0)) {
        std::fprintf(stderr, "usage: %s loop COUNT INPUT | pip OVERLAY INPUT\n", argv[0]);
        return 2;
    }
    const QUrl input = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3]));
    const zintu::InputList inputs = zintu::makeInputFiles({input});
    if (std::strcmp(argv[1], "loop") == 0) {
        zintu::VideoLoopConfig config;
        config.count = std::atof(argv[2]);
        return runWithConfig(zintu::OperationType::of<zintu::VideoLoopOperation>(), inputs, config);
    }
    zintu::VideoPiPConfig config;
    config.chooseOverlay(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    return runWithConfig(zintu::OperationType::of<zintu::VideoPiPOperation>(), inputs, config);
}
