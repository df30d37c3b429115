/*
 * Produces a mono file from the difference between the first two channels of each block, so sound
 * identical in both cancels out. Files with fewer than two channels are refused before any output
 * is set up, and the rest is streamed in a single pass.
 */
#include "operations/audio/AudioKaraokeOperation.h"

#include "framework/OperationError.h"
#include "media/AudioCommon.h"

namespace zintu {

// Names no view, as the operation takes no settings.
ZINTU_OPERATION(AudioKaraokeOperation){
    .id = QStringLiteral("audio.karaoke"),
    .title = QStringLiteral("Vocal Remove (Karaoke)"),
    .icon = QStringLiteral("music.mic"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("karaoke"), QStringLiteral("remove vocals"), QStringLiteral("vocal remover"),
                 QStringLiteral("instrumental"), QStringLiteral("center channel")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
};

FileResult AudioKaraokeOperation::process(const InputFile& input, OperationContext& context) {
    auto reader = openAudio(input, context);
    if (reader->channelCount() < 2)
        throw OperationError::unsupportedInput(QStringLiteral("Vocal removal needs a stereo file; ") +
                                               input.fileName() + QStringLiteral(" is mono."));
    reader->reportProgress(0, 1000);
    AudioOutput output(input, context, QStringLiteral("instrumental"), reader->sampleRate(), 1);
    output.countResamplingIn(reader->soundBudget());
    AudioBuffer block;
    AudioBuffer mono;
    while (reader->next(block)) {
        const qint64 n = block.frameCount();
        mono = AudioBuffer(1, n, block.sampleRate);
        const float* left = block.channel(0);
        const float* right = block.channel(1);
        float* out = mono.channel(0);
        // Equal samples give 0, while left 0.6 and right 0.2 give 0.2. Halving keeps the result in
        // range: the extremes 1 and -1 yield 1 instead of 2. Channels past the second are not
        // read.
        for (qint64 i = 0; i < n; ++i) out[i] = (left[i] - right[i]) * 0.5f;
        output.write(mono);
    }
    if (reader->framesDelivered() == 0) throwNoFrames(input);
    return output.finish(context, QStringLiteral("Removed vocals from ") + input.fileName());
}

}  // namespace zintu
