#include "media/AudioCommon.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"

#include <QVariantMap>

namespace zintu {

std::unique_ptr<AudioPCMReader> openAudio(const InputFile& input, const OperationContext& context,
                                          int sampleRate, int channels) {
    return AudioPCMReader::open(input.path(), sampleRate, channels, &context);
}

void throwNoFrames(const InputFile& input) {
    throw OperationError::readFailed(input.url, QStringLiteral("Empty or unreadable audio"));
}

QVariantList audioFormatOptions() {
    QVariantList options;
    for (AudioOutputFormat format : allAudioOutputFormats())
        options << QVariantMap{{QStringLiteral("value"), rawValue(format)},
                               {QStringLiteral("label"), rawValue(format)}};
    return options;
}

AudioOutput::AudioOutput(const InputFile& input, const OperationContext& context, const QString& suffix,
                         AudioOutputFormat format, int sampleRate, int channels, std::optional<int> bitRate)
    : AudioOutput(OutputWriter(context.outputFolderFor(input), OutputNaming::stem(input.path()), suffix,
                               fileExtension(format)),
                  format, sampleRate, channels, bitRate) {}

AudioOutput::AudioOutput(OutputWriter writer, AudioOutputFormat format, int sampleRate, int channels,
                         std::optional<int> bitRate)
    : m_writer(std::move(writer)),
      m_audio(std::make_unique<AudioFileWriter>(m_writer, format, sampleRate, channels, bitRate)) {}

AudioOutput::AudioOutput(const InputFile& input, const OperationContext& context, const QString& suffix,
                         int sampleRate, int channels)
    : AudioOutput(input, context, suffix, audioFormatForExtension(input.path()), sampleRate, channels) {}

OutputFile AudioOutput::finish(OperationContext& context, const QString& status) {
    context.throwIfCancelled();
    m_audio->finish();
    context.throwIfCancelled();
    const QString path = m_writer.commit();
    if (!status.isEmpty()) context.setStatus(status);
    return OutputFile::primary(path);
}

}  // namespace zintu
