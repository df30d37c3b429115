/*
 * Rewrites the channel layout of an audio file block by block: averaged to mono, first two
 * channels exchanged, or exactly two channels. The config holds the mode and exchanges it with the
 * view as label text. The operation opens a reader, settles the output's channel count from the
 * mode, then passes each block through remapChannels into the output. That count and what
 * remapChannels returns have to agree for each mode.
 */
#include "operations/audio/AudioChannelsOperation.h"

#include "framework/OperationError.h"
#include "media/AudioCommon.h"

#include <QVariantMap>

namespace zintu {

QList<AudioChannelsConfig::Mode> AudioChannelsConfig::allModes() {
    return {Mode::mono, Mode::swap, Mode::stereo};
}

// The text serves as both the label shown and the value setModeRaw compares against, so rewording
// one also changes what the mode property accepts.
QString AudioChannelsConfig::rawValue(Mode mode) {
    switch (mode) {
        case Mode::mono:
            return QStringLiteral("→ Mono");
        case Mode::swap:
            return QStringLiteral("Swap L/R");
        case Mode::stereo:
            return QStringLiteral("→ Stereo");
    }
    return {};
}

// Text that matches no mode, or names the current one, changes nothing and emits nothing. With
// mono set, "Swap L/R" stores swap and emits once; sending it again is silent.
void AudioChannelsConfig::setModeRaw(const QString& raw) {
    for (Mode m : allModes()) {
        if (rawValue(m) == raw && m != mode) {
            mode = m;
            Q_EMIT changed();
            return;
        }
    }
}

QVariantList AudioChannelsConfig::modeOptions() {
    QVariantList options;
    for (Mode m : allModes())
        options << QVariantMap{{QStringLiteral("value"), rawValue(m)},
                               {QStringLiteral("label"), rawValue(m)}};
    return options;
}

ZINTU_OPERATION(AudioChannelsOperation){
    .id = QStringLiteral("audio.channels"),
    .title = QStringLiteral("Channels"),
    .icon = QStringLiteral("speaker.2"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("mono"), QStringLiteral("stereo"), QStringLiteral("swap channels"),
                 QStringLiteral("downmix"), QStringLiteral("channel")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioChannelsConfigView"),
};

AudioBuffer remapChannels(const AudioBuffer& block, AudioChannelsConfig::Mode mode, const QString& fileName) {
    const int c = block.channelCount();
    const qint64 n = block.frameCount();
    switch (mode) {
        case AudioChannelsConfig::Mode::mono: {
            AudioBuffer out(1, n, block.sampleRate);
            if (c == 1) {
                out.channels[0] = block.channels[0];
                return out;
            }
            // Dividing by the channel count keeps the average within the range of the inputs:
            // samples 0.2 and 0.4 give 0.3, where a plain sum would give 0.6.
            const float scale = 1.0f / float(c);
            float* dst = out.channel(0);
            for (qint64 i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (int ch = 0; ch < c; ++ch) sum += block.channels[size_t(ch)][size_t(i)];
                dst[i] = sum * scale;
            }
            return out;
        }
        case AudioChannelsConfig::Mode::swap: {
            if (c < 2)
                throw OperationError::unsupportedInput(fileName +
                                                       QStringLiteral(" is mono — nothing to swap."));
            // Working on a copy leaves the caller's block untouched. Channels beyond the second
            // keep their places.
            AudioBuffer out = block;
            std::swap(out.channels[0], out.channels[1]);
            return out;
        }
        case AudioChannelsConfig::Mode::stereo: {
            AudioBuffer out;
            out.sampleRate = block.sampleRate;
            out.channels.push_back(block.channels[0]);
            // A mono source has its one channel doubled; with more than two channels the first two
            // are kept and the rest dropped.
            out.channels.push_back(block.channels[c >= 2 ? 1 : 0]);
            return out;
        }
    }
    return block;
}

FileResult AudioChannelsOperation::process(const InputFile& input, const AudioChannelsConfig& config,
                                           OperationContext& context) {
    const AudioChannelsConfig::Mode mode = config.mode;
    auto reader = openAudio(input, context);
    const int c = reader->channelCount();
    // Refused here, before the output is set up; remapChannels has the same check, but would reach
    // it only at the first block.
    if (mode == AudioChannelsConfig::Mode::swap && c < 2)
        throw OperationError::unsupportedInput(input.fileName() +
                                               QStringLiteral(" is mono — nothing to swap."));
    // Must equal the channel count of the blocks remapChannels returns: 1 for mono, 2 for stereo,
    // and the source's own count for swap.
    const int outChannels = mode == AudioChannelsConfig::Mode::mono     ? 1
                            : mode == AudioChannelsConfig::Mode::stereo ? 2
                                                                        : c;
    reader->reportProgress(0, 1000);
    AudioOutput output(input, context, QStringLiteral("channels"), reader->sampleRate(), outChannels);
    output.countResamplingIn(reader->soundBudget());
    AudioBuffer block;
    while (reader->next(block)) output.write(remapChannels(block, mode, input.fileName()));
    // Whether the file holds any sound is known only after reading, so the check follows the loop
    // and comes before the output is finished.
    if (reader->framesDelivered() == 0) throwNoFrames(input);
    return output.finish(context, QStringLiteral("Remapped channels of ") + input.fileName());
}

}  // namespace zintu
