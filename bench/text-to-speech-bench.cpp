// Speaks text files in a chosen format through the same code path as the window, for
// bench/speech.sh: the headless command line always writes M4A.
#include "RunWithConfig.h"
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
    return runWithConfig(zintu::OperationType::of<zintu::TextToSpeechOperation>(), inputs, config);
}
