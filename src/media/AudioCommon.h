#pragma once

#include "framework/Operation.h"
#include "framework/OutputWriter.h"
#include "media/AudioFileWriter.h"
#include "media/AudioOutputFormat.h"
#include "media/AudioPCMReader.h"

#include <QVariantList>

#include <memory>
#include <optional>

namespace zintu {

// The input's first audio stream, at its own rate and channel count unless asked otherwise.
std::unique_ptr<AudioPCMReader> openAudio(const InputFile& input, const OperationContext& context,
                                          int sampleRate = 0, int channels = 0);
// What a file without a single frame fails with.
[[noreturn]] void throwNoFrames(const InputFile& input);

// [{value, label}] of the five formats in picker order, for the views.
QVariantList audioFormatOptions();

// One audio output being written: named "<stem> (<suffix>).<extension of format>" in the
// run's output folder or the input's, streamed into a temporary, and given its name only by
// finish(). Destroyed unfinished (a failure, a cancellation) it leaves nothing.
class AudioOutput {
public:
    AudioOutput(const InputFile& input, const OperationContext& context, const QString& suffix,
                AudioOutputFormat format, int sampleRate, int channels,
                std::optional<int> bitRate = std::nullopt);
    // Into a writer the caller made (a name it must keep, for one).
    AudioOutput(OutputWriter writer, AudioOutputFormat format, int sampleRate, int channels,
                std::optional<int> bitRate = std::nullopt);
    // The same-format output: the input's own format family (audioFormatForExtension).
    AudioOutput(const InputFile& input, const OperationContext& context, const QString& suffix,
                int sampleRate, int channels);

    // The budget of a reader whose blocks come here, given before it reads
    // (AudioFileWriter::countResamplingIn).
    void countResamplingIn(const std::shared_ptr<SoundBudget>& budget) { m_audio->countResamplingIn(budget); }
    void write(const AudioBuffer& block) { m_audio->write(block); }
    qint64 framesWritten() const { return m_audio->framesWritten(); }
    QString plannedPath() const { return m_writer.path(); }
    // Completes and names the file, then sets `status` (when not empty) as the run's status text.
    OutputFile finish(OperationContext& context, const QString& status = {});

private:
    OutputWriter m_writer;
    std::unique_ptr<AudioFileWriter> m_audio;
};

// Streams the whole input through `transform` (which may change a block in place) into one
// same-format output, failing with the read error when the file has no frames.
template <class Transform>
OutputFile streamSameFormat(const InputFile& input, OperationContext& context, const QString& suffix,
                            const QString& status, int outChannels, Transform transform,
                            int readChannels = 0) {
    auto reader = openAudio(input, context, 0, readChannels);
    reader->reportProgress(0, 1000);
    AudioOutput output(input, context, suffix, reader->sampleRate(),
                       outChannels > 0 ? outChannels : reader->channelCount());
    output.countResamplingIn(reader->soundBudget());
    AudioBuffer block;
    while (reader->next(block)) output.write(transform(block));
    if (reader->framesDelivered() == 0) throwNoFrames(input);
    return output.finish(context, status);
}

}  // namespace zintu
