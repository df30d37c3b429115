/*
 * Feeds a decoded input to an offline renderer and encodes the result in the input's own rate and
 * channel count. The renderer pulls blocks by calling the source, fills the spool, and the spool
 * is then played into the output. The output comes first, since the spool is placed by its planned
 * path and the source counts resampling in it.
 */
#include "operations/audio/AudioRendering.h"

#include "media/AudioCommon.h"

#include <vector>

namespace zintu {

OutputFile renderSameFormat(const InputFile& input, OperationContext& context, const QString& suffix,
                            const QString& status, int passes, const AudioRenderer& render) {
    // The first decoder also tells the shape; later passes open their own.
    std::unique_ptr<AudioPCMReader> first = openAudio(input, context);
    const audiofx::AudioShape shape{first->sampleRate(), first->channelCount()};
    AudioOutput output(input, context, suffix, shape.sampleRate, shape.channels);
    int pass = 0;
    // With 2 passes the shares are 0, 500 and 1000, so the passes report 0 to 500 and 500 to 1000;
    // a count of 0 is divided as 1.
    const auto share = [passes](int p) { return p * 1000 / std::max(1, passes); };
    const audiofx::BlockSource source = [&](const audiofx::BlockSink& sink) {
        // Moving from `first` leaves it null, which is what makes the second call open a new
        // decoder.
        std::unique_ptr<AudioPCMReader> reader = first ? std::move(first) : openAudio(input, context);
        output.countResamplingIn(reader->soundBudget());
        reader->reportProgress(share(pass), share(pass + 1));
        ++pass;
        AudioBuffer block;
        std::vector<const float*> planes(size_t(shape.channels));
        while (reader->next(block)) {
            for (int c = 0; c < shape.channels; ++c) planes[size_t(c)] = block.channel(c);
            sink(planes.data(), block.frameCount());
        }
    };

    audiofx::FloatSpool spool(shape.channels, context.outputFolderFor(input), output.plannedPath());
    audiofx::RenderControl control;
    control.throwIfCancelled = [&context] { context.throwIfCancelled(); };
    if (render(source, shape, spool, control) == 0) throwNoFrames(input);

    AudioBuffer block(shape.channels, 0, shape.sampleRate);
    spool.play(
        [&](const float* const* planes, qint64 frames) {
            block.resize(frames);
            for (int c = 0; c < shape.channels; ++c)
                std::copy(planes[c], planes[c] + frames, block.channel(c));
            output.write(block);
        },
        4096, control.throwIfCancelled);
    return output.finish(context, status);
}

}  // namespace zintu
