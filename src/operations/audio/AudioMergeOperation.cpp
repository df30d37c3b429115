/*
 * Joins audio files into one, optionally overlapping neighbours with a linear crossfade. The first
 * input fixes the rate and channel count, and later readers are opened to deliver the same.
 * Finished sound is written as soon as possible; a tail as long as the crossfade is held in
 * memory, because the next input may still be mixed into it. After the last input that tail is
 * written too.
 */
#include "operations/audio/AudioMergeOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "media/AudioCommon.h"
#include "operations/audio/AudioFadeOperation.h"
#include "platform/LocalNames.h"

#include <QFileInfo>

#include <cmath>

namespace zintu {

void AudioMergeConfig::setFormatRaw(const QString& raw) {
    const auto f = audioOutputFormat(raw);
    if (!f || *f == format) return;
    format = *f;
    Q_EMIT changed();
}

QString AudioMergeConfig::crossfadeText() const {
    // The threshold matches the one-decimal display: smaller values would otherwise read "0.0s".
    if (crossfade < 0.05) return QStringLiteral("Off");
    return QString::number(crossfade, 'f', 1) + u's';
}

QVariantList AudioMergeConfig::formatOptions() { return audioFormatOptions(); }

ZINTU_OPERATION(AudioMergeOperation){
    .id = QStringLiteral("audio.merge"),
    .title = QStringLiteral("Merge Audio"),
    .icon = QStringLiteral("square.stack.3d.down.right"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("merge audio"), QStringLiteral("join audio"), QStringLiteral("combine audio"),
                 QStringLiteral("concatenate"), QStringLiteral("crossfade")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioMergeConfigView"),
};

void appendWithCrossfade(const AudioBuffer& next, AudioBuffer& held, qint64 crossfadeFrames) {
    if (held.channels.empty()) {
        appendFrames(next, held);
        return;
    }
    const qint64 length = held.frameCount();
    // The overlap cannot exceed either side, and a negative crossfade counts as 0. With 1000
    // frames held, a crossfade of 500 and 300 in next, m is 300.
    const qint64 m = std::max<qint64>(0, std::min({length, crossfadeFrames, next.frameCount()}));
    if (next.channelCount() != held.channelCount())
        throw OperationError::engineFailed(QStringLiteral("merge"), QStringLiteral("channel counts differ"));
    for (int c = 0; c < held.channelCount(); ++c) {
        float* tail = held.channel(c) + (length - m);
        const float* head = next.channel(c);
        for (qint64 k = 0; k < m; ++k) {
            const float t = float(k) / float(m);
            // With m = 4, t runs 0, 0.25, 0.5, 0.75: the first frame is purely the old sound, and
            // full weight for the new sound arrives with the frame right after the overlap. With m
            // = 0 the loop does not run, so nothing is divided by zero.
            tail[k] = (1.0f - t) * tail[k] + t * head[k];
        }
    }
    if (m < next.frameCount()) appendFrames(*sliceFrames(next, m, next.frameCount()), held);
}

namespace {

// The longest crossfade the view offers; a configuration holding more is held to it, so that
// what is kept back for the join stays small.
constexpr double kMaxCrossfadeSeconds = 5.0;

OutputFile merge(const InputList& inputs, double crossfadeSeconds, AudioOutputFormat format,
                 std::optional<int> bitRate, OperationContext& context) {
    Progress& progress = context.progress();
    progress.setTotalUnitCount(inputs.size());
    progress.setCompletedUnitCount(0);
    const InputFile& firstInput = inputs.first();
    context.throwIfCancelled();
    // Opened ahead of the loop because the output needs this file's rate and channels; the loop's
    // first round uses this same reader.
    auto reader = openAudio(firstInput, context);
    const int rate = reader->sampleRate();
    const int channels = reader->channelCount();
    const qint64 crossfade = secondsToFrames(crossfadeSeconds, rate);
    AudioOutput output(firstInput, context, QStringLiteral("merged"), format, rate, channels, bitRate);

    // Only the last `crossfade` frames of what is joined so far wait for the next input.
    AudioBuffer held(channels, 0, rate);
    // Writes out what no later join can touch. With a crossfade of 44100 frames and 50000 held,
    // the oldest 5900 go out and 44100 stay; with no crossfade everything goes.
    const auto release = [&] {
        const qint64 excess = held.frameCount() - crossfade;
        if (excess <= 0) return;
        output.write(*sliceFrames(held, 0, excess));
        held.dropFront(excess);
    };
    AudioBuffer block;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs[i];
        context.throwIfCancelled();
        if (i > 0) reader = openAudio(input, context, rate, channels);
        output.countResamplingIn(reader->soundBudget());
        // The head of this input, as much of it as a join can overlap.
        AudioBuffer head(channels, 0, rate);
        bool more = true;
        // Blocks may be shorter than the crossfade, and joining just the first would cut the
        // overlap short, so they are gathered first. The minimum of 1 forces a read even without a
        // crossfade, which is how an empty input is noticed.
        while (head.frameCount() < std::max<qint64>(crossfade, 1) && (more = reader->next(block)))
            appendFrames(block, head);
        if (head.isEmpty()) throwNoFrames(input);
        if (i == 0)
            appendFrames(head, held);
        else
            appendWithCrossfade(head, held, crossfade);
        release();
        // Testing `more` first avoids asking the reader again after it has already reported its
        // end while the head was gathered.
        while (more && (more = reader->next(block))) {
            appendFrames(block, held);
            release();
        }
        reader.reset();
        progress.setCompletedUnitCount(i + 1);
        context.setStatus(QStringLiteral("Merged ") + input.fileName());
    }
    output.write(held);
    return output.finish(context);
}

}  // namespace

OperationResult AudioMergeOperation::run(const InputList& inputs, AudioMergeConfig& config,
                                         OperationContext& context) {
    if (inputs.isEmpty())
        throw OperationError::engineFailed(QStringLiteral("merge"), QStringLiteral("Nothing to merge."));
    double crossfade = config.crossfade;
    // The negated test catches NaN as well as negative values.
    if (!(crossfade >= 0)) crossfade = 0;
    crossfade = std::min(crossfade, kMaxCrossfadeSeconds);
    const AudioOutputFormat format = config.format;
    std::optional<int> bitRate;
    // Other formats get no bit rate.
    if (format == AudioOutputFormat::m4a) bitRate = 192000;
    const OutputFile output = merge(inputs, crossfade, format, bitRate, context);
    OperationResult result;
    result.outputs << output;
    result.summary = QStringLiteral("Merged ") + quantity(inputs.size(), u"clip") + QStringLiteral(" into ") +
                     fileNameOf(output.path()) + u'.';
    return result;
}

}  // namespace zintu
