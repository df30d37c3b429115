/*
 * Reverses a file by decoding it forwards into a spool of floats, then reading the spool from its
 * end in blocks and reversing the frames inside each one. Both steps are needed: block order alone
 * would leave the sound running forwards within a block. Decoding reports progress 0 to 500 and
 * writing reports the rest up to 1000.
 */
#include "operations/audio/AudioReverseOperation.h"

#include "audiofx/FloatSpool.h"
#include "media/AudioCommon.h"

namespace zintu {

ZINTU_OPERATION(AudioReverseOperation){
    .id = QStringLiteral("audio.reverse"),
    .title = QStringLiteral("Reverse Audio"),
    .icon = QStringLiteral("backward.end"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("reverse audio"), QStringLiteral("backwards"), QStringLiteral("rewind")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
};

FileResult AudioReverseOperation::process(const InputFile& input, OperationContext& context) {
    auto reader = openAudio(input, context);
    reader->reportProgress(0, 500);
    const int channels = reader->channelCount();
    AudioOutput output(input, context, QStringLiteral("reversed"), reader->sampleRate(), channels);
    output.countResamplingIn(reader->soundBudget());
    // The decoded frames wait on disk, so that any length is reversed in a block's memory.
    audiofx::FloatSpool spool(channels, context.outputFolderFor(input), output.plannedPath());
    AudioBuffer block;
    std::vector<const float*> planes(static_cast<size_t>(channels));
    while (reader->next(block)) {
        for (int c = 0; c < channels; ++c) planes[size_t(c)] = block.channel(c);
        spool.append(planes.data(), block.frameCount());
    }
    if (spool.frames() == 0) throwNoFrames(input);
    constexpr qint64 kBlock = 1 << 16;
    const qint64 total = spool.frames();
    AudioBuffer backwards(channels, 0, reader->sampleRate());
    std::vector<float*> into(static_cast<size_t>(channels));
    for (qint64 end = total; end > 0;) {
        context.throwIfCancelled();
        // For 150000 frames the reads cover 84464 to 150000, 18928 to 84464 and 0 to 18928, so the
        // short block comes last.
        const qint64 first = std::max<qint64>(0, end - kBlock);
        backwards.resize(end - first);
        // The plane pointers are fetched again after the resize rather than kept from the previous
        // block.
        for (int c = 0; c < channels; ++c) into[size_t(c)] = backwards.channel(c);
        spool.read(first, end - first, into.data());
        reverseFrames(backwards);
        output.write(backwards);
        end = first;
        // `total` can't be 0 here, because an input without frames has already thrown.
        context.progress().setCompletedUnitCount(500 + (total - end) * 500 / total);
    }
    return output.finish(context, QStringLiteral("Reversed ") + input.fileName());
}

}  // namespace zintu
