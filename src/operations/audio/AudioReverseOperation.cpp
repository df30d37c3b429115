#include "operations/audio/AudioReverseOperation.h"

#include "media/AudioCommon.h"
#include "media/AudioSpool.h"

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
    // The decoded frames wait on disk, so that any length is reversed in a block's memory.
    AudioSpool spool(reader->channelCount(), reader->sampleRate());
    AudioBuffer block;
    while (reader->next(block)) spool.append(block);
    if (spool.frameCount() == 0) throwNoFrames(input);
    AudioOutput output(input, context, QStringLiteral("reversed"), spool.sampleRate(), spool.channelCount());
    constexpr qint64 kBlock = 1 << 16;
    const qint64 total = spool.frameCount();
    for (qint64 end = total; end > 0;) {
        context.throwIfCancelled();
        const qint64 first = std::max<qint64>(0, end - kBlock);
        spool.read(first, end - first, block);
        reverseFrames(block);
        output.write(block);
        end = first;
        context.progress().setCompletedUnitCount(500 + (total - end) * 500 / total);
    }
    return output.finish(context, QStringLiteral("Reversed ") + input.fileName());
}

}  // namespace zintu
