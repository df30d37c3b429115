// Speaks text files in a chosen format through the same code path as the window, for
// bench/speech.sh: the headless command line always writes M4A.
#include "framework/InputFile.h"
#include "operations/speech/TextToSpeechOperation.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto format = argc >= 3 ? zintu::speechAudioFormat(QString::fromLocal8Bit(argv[1])) : std::nullopt;
    if (!format) {
        std::fprintf(stderr, "usage: %s M4A|WAV|AIFF INPUT...\n", argv[0]);
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 2; i < argc; ++i) urls.append(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    const zintu::InputList inputs = zintu::makeInputFiles(urls);
    zintu::TextToSpeechConfig config;
    config.format = *format;
    zintu::OperationContext context(inputs.size());
    auto operation = zintu::OperationType::of<zintu::TextToSpeechOperation>().create();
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
