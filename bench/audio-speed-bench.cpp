// Runs the speed operation at a given rate through the same code path as the window, for
// bench/audio-speed.sh: the headless command line runs with default settings (rate 1).
#include "RunWithConfig.h"
#include "framework/InputFile.h"
#include "operations/audio/AudioSpeedOperation.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RATE INPUT...\n", argv[0]);
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 2; i < argc; ++i) urls.append(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    const zintu::InputList inputs = zintu::makeInputFiles(urls);
    zintu::AudioSpeedConfig config;
    config.rate = std::atof(argv[1]);
    return runWithConfig(zintu::OperationType::of<zintu::AudioSpeedOperation>(), inputs, config);
}
