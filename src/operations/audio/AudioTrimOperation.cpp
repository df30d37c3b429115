/*
 * Keeps one range of a file, given in seconds, by decoding from the beginning and writing only the
 * frames inside the range. The range is turned into frames at each file's own rate, and blocks
 * that straddle an edge are sliced. Decoding stops once the end is reached.
 */
#include "operations/audio/AudioTrimOperation.h"

#include "framework/OperationError.h"
#include "media/AudioCommon.h"
#include "media/MediaInput.h"
#include "operations/audio/AudioFadeOperation.h"

#include <limits>

namespace zintu {

void AudioTrimConfig::loadDuration(const QString& path) {
    if (const auto d = readAudioDuration(path)) {
        // A single signal is enough, because the texts and the caption are all notified by
        // `changed`.
        duration = *d;
        end = duration;
        Q_EMIT changed();
    }
}

QString AudioTrimConfig::caption() const {
    return QStringLiteral("Keeps ") + formatMinutesSecondsTenths(std::max(end - start, 0.0)) +
           QStringLiteral(" of ") + formatMinutesSecondsTenths(duration) + u'.';
}

ZINTU_OPERATION(AudioTrimOperation){
    .id = QStringLiteral("audio.trim"),
    .title = QStringLiteral("Trim Audio"),
    .icon = QStringLiteral("scissors"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("trim audio"), QStringLiteral("cut audio"), QStringLiteral("clip"),
                 QStringLiteral("crop audio"), QStringLiteral("shorten")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioTrimConfigView"),
};

std::unique_ptr<AudioTrimConfig> AudioTrimOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<AudioTrimConfig>();
    // Only the first input sets the suggested end; the same range in seconds is then applied to
    // the other inputs.
    if (!inputs.isEmpty()) config->loadDuration(inputs.first().path());
    return config;
}

FileResult AudioTrimOperation::process(const InputFile& input, const AudioTrimConfig& config,
                                       OperationContext& context) {
    const double start = config.start;
    const double end = config.end;
    auto reader = openAudio(input, context);
    const int rate = reader->sampleRate();
    const qint64 first = secondsToFrames(start, rate);
    // A range that is empty or reversed runs to the end of each file.
    const qint64 last = start < end ? secondsToFrames(end, rate) : std::numeric_limits<qint64>::max();
    reader->reportProgress(0, 1000);
    // Made before the first block is read, so that the sound is counted as it is written; an
    // empty range leaves nothing of it.
    AudioOutput output(input, context, QStringLiteral("trimmed"), rate, reader->channelCount());
    output.countResamplingIn(reader->soundBudget());
    bool any = false;
    AudioBuffer block;
    qint64 at = 0;
    while (at < last && reader->next(block)) {
        const qint64 n = block.frameCount();
        // `at` is the file position of the block's first frame. With first 1000, last 5000 and
        // blocks of 4096, the first block gives frames 1000 to 4096 and the second 0 to 904, 4000
        // in all.
        const qint64 from = std::max<qint64>(0, first - at);
        const qint64 to = std::min<qint64>(n, last - at);
        at += n;
        // A block wholly before the range has `from` at or past `to` and is skipped.
        if (from >= to) continue;
        if (from > 0 || to < n) block = *sliceFrames(block, from, to);
        output.write(block);
        any = true;
    }
    // Tested before `any`, so that a file without frames gets the read error instead of the
    // message about the range.
    if (reader->framesDelivered() == 0) throwNoFrames(input);
    if (!any) throw OperationError::unsupportedInput(QStringLiteral("That range is empty."));
    return output.finish(context, QStringLiteral("Trimmed ") + input.fileName());
}

}  // namespace zintu
