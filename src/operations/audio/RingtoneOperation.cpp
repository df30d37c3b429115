/*
 * Cuts up to 30 seconds from a file, fades both ends and encodes the result as AAC in an .m4r
 * file. The input is decoded twice: process first counts how many frames the cut really has, then
 * writeRingtone decodes again and writes them. The length must be known beforehand, because the
 * fade out is placed from the end of the cut.
 */
#include "operations/audio/RingtoneOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "media/AudioCommon.h"
#include "media/DurationText.h"
#include "media/MediaInput.h"
#include "operations/audio/AudioFadeOperation.h"

namespace zintu {

QString RingtoneConfig::startText() const { return formatMinutesSeconds(start); }

ZINTU_OPERATION(RingtoneOperation){
    .id = QStringLiteral("audio.ringtone"),
    .title = QStringLiteral("Make Ringtone"),
    .icon = QStringLiteral("bell"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("ringtone"), QStringLiteral("m4r"), QStringLiteral("phone ringtone"),
                 QStringLiteral("ringtone export")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("RingtoneConfigView"),
};

std::unique_ptr<RingtoneConfig> RingtoneOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<RingtoneConfig>();
    if (!inputs.isEmpty()) {
        // Without inputs, or when the length can't be read, duration stays 0 and the start is
        // still 0.
        if (const auto d = readAudioDuration(inputs.first().path())) config->duration = *d;
    }
    return config;
}

namespace {

constexpr int kRingtoneSeconds = 30;
constexpr int kBitRate = 192000;

// Expects `length` to be above 0 and the range to lie within the file, as process has measured it.
// Progress takes up the second half, after the counting pass.
OutputFile writeRingtone(const InputFile& input, qint64 first, qint64 length, OperationContext& context) {
    auto reader = openAudio(input, context);
    reader->reportProgress(500, 1000);
    const int rate = reader->sampleRate();
    // Written as .m4r from the start: no working file beside it, nothing of the person's touched.
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("ringtone"), QStringLiteral("m4r"));
    AudioOutput output(std::move(writer), AudioOutputFormat::m4a, rate, reader->channelCount(), kBitRate);
    output.countResamplingIn(reader->soundBudget());
    const qint64 fadeIn = secondsToFrames(0.05, rate);
    const qint64 fadeOut = secondsToFrames(0.2, rate);
    AudioBuffer block;
    qint64 at = 0;
    const qint64 end = first + length;
    while (at < end && reader->next(block)) {
        const qint64 n = block.frameCount();
        const qint64 from = std::max<qint64>(0, first - at);
        const qint64 to = std::min<qint64>(n, end - at);
        // Kept because `at` moves on to the next block before the fades need this block's
        // position.
        const qint64 blockStart = at;
        at += n;
        if (from >= to) continue;
        if (from > 0 || to < n) block = *sliceFrames(block, from, to);
        // The position passed is relative to the cut. With first 44100, a block of 4096 at 40960
        // is sliced from 3140 and lands at 0; the next, at 45056, lands at 956.
        applyLinearFadesAt(block, blockStart + from - first, length, fadeIn, fadeOut);
        output.write(block);
    }
    return output.finish(context, QStringLiteral("Made a ringtone from ") + input.fileName());
}

}  // namespace

FileResult RingtoneOperation::process(const InputFile& input, const RingtoneConfig& config,
                                      OperationContext& context) {
    const double start = config.start;
    // The cut's length: what the file holds of the 30 seconds from the start point.
    auto reader = openAudio(input, context);
    reader->reportProgress(0, 500);
    const int rate = reader->sampleRate();
    const qint64 first = secondsToFrames(start, rate);
    const qint64 end = first + qint64(rate) * kRingtoneSeconds;
    AudioBuffer block;
    // The body is empty because only the reader's count of delivered frames matters; reading stops
    // as soon as the 30 seconds are covered.
    while (reader->framesDelivered() < end && reader->next(block)) {
    }
    if (reader->framesDelivered() == 0) throwNoFrames(input);
    // At 44100 Hz, a start of 10 s in a file of 25 s gives 1102500 - 441000 = 661500 frames, or 15
    // s. A start at or past the end gives 0 or less.
    const qint64 length = std::min(end, reader->framesDelivered()) - first;
    if (length <= 0)
        throw OperationError::unsupportedInput(QStringLiteral("That start point is past the end of ") +
                                               input.fileName() + u'.');
    // Releases the counting decoder before writeRingtone opens its own.
    reader.reset();
    return writeRingtone(input, first, length, context);
}

}  // namespace zintu
