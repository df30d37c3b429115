// Runs the speed operation at a given rate through the same code path as the window, for
// bench/audio-speed.sh: the headless command line runs with default settings (rate 1).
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
    zintu::OperationContext context(inputs.size());
    auto operation = zintu::OperationType::of<zintu::AudioSpeedOperation>().create();
    try {
        const auto result =
            static_cast<zintu::ConfigurableOperation&>(*operation).runWithConfig(inputs, config, context);
        for (const auto& output : result.outputs) std::printf("%s\n", qPrintable(output.path()));
        for (const auto& failure : result.failures)
            std::fprintf(stderr, "%s: %s\n", qPrintable(failure.fileName), qPrintable(failure.message));
        return result.failures.isEmpty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
