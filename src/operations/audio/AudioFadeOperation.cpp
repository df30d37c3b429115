/*
 * Applies linear fades to the start and end of an audio file. Since placing the fade-out needs the
 * total length, a file with any fade is read twice: once to count frames, once to fade and write.
 * With both fades at zero, a single pass copies the blocks through.
 */
#include "operations/audio/AudioFadeOperation.h"

#include "media/AudioCommon.h"
#include "media/MediaInput.h"

#include <cmath>

namespace zintu {

namespace {

QString seconds1(double value) { return QString::number(value, 'f', 1) + u's'; }

}  // namespace

qint64 secondsToFrames(double seconds, int sampleRate) {
    const double frames = std::trunc(double(sampleRate) * std::max(seconds, 0.0));
    // Written as a negation so that NaN, which fails every comparison and passes through std::max
    // here, ends up as 0. For ordinary input, 1.5 s at 44100 gives 66150.
    if (!(frames >= 0)) return 0;
    constexpr double kBeyondAnyFile = double(qint64(1) << 62);
    // Casting a double beyond the range of qint64 is undefined, hence the cap; 2^62 also leaves
    // room for callers to add to the result.
    return frames >= kBeyondAnyFile ? (qint64(1) << 62) : qint64(frames);
}

// A 240 s file gives 120, while a 1.2 s file, or an unknown duration left at 0, gives 1.
double AudioFadeConfig::sliderMaximum() const { return std::max(duration * 0.5, 1.0); }
QString AudioFadeConfig::fadeInText() const { return seconds1(fadeIn); }
QString AudioFadeConfig::fadeOutText() const { return seconds1(fadeOut); }

ZINTU_OPERATION(AudioFadeOperation){
    .id = QStringLiteral("audio.fade"),
    .title = QStringLiteral("Fade In / Out"),
    .icon = QStringLiteral("dial.low"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("fade"), QStringLiteral("fade in"), QStringLiteral("fade out"),
                 QStringLiteral("fade audio")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioFadeConfigView"),
};

std::unique_ptr<AudioFadeConfig> AudioFadeOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<AudioFadeConfig>();
    if (!inputs.isEmpty()) {
        // An unreadable duration is no error here: the config keeps 0 and the operation can still
        // run.
        if (const auto d = readAudioDuration(inputs.first().path())) config->duration = *d;
    }
    return config;
}

FileResult AudioFadeOperation::process(const InputFile& input, const AudioFadeConfig& config,
                                       OperationContext& context) {
    const double fadeInSeconds = config.fadeIn;
    const double fadeOutSeconds = config.fadeOut;
    auto reader = openAudio(input, context);
    const int rate = reader->sampleRate();
    const qint64 fadeIn = secondsToFrames(fadeInSeconds, rate);
    const qint64 fadeOut = secondsToFrames(fadeOutSeconds, rate);
    AudioBuffer block;
    // The ramps' lengths depend on the file's (a fade longer than the file covers it), which
    // only a first pass knows.
    qint64 total = -1;
    if (fadeOut > 0 || fadeIn > 0) {
        reader->reportProgress(0, 500);
        // The empty body is deliberate: the blocks are read just so the reader counts their
        // frames.
        while (reader->next(block)) {
        }
        total = reader->framesDelivered();
        if (total == 0) throwNoFrames(input);
        // The first reader is used up, so the second pass needs a new one; it reports the second
        // half of the progress range.
        reader = openAudio(input, context);
        reader->reportProgress(500, 1000);
    } else {
        reader->reportProgress(0, 1000);
    }
    AudioOutput output(input, context, QStringLiteral("faded"), rate, reader->channelCount());
    output.countResamplingIn(reader->soundBudget());
    qint64 at = 0;
    while (reader->next(block)) {
        // A second pass that sees more than the first (a file growing meanwhile) stops there.
        if (total >= 0 && at + block.frameCount() > total) block.resize(std::max<qint64>(0, total - at));
        // Takes the block's position in the whole file, so a ramp continues smoothly across block
        // boundaries. The position is advanced only afterwards.
        if (total >= 0) applyLinearFadesAt(block, at, total, fadeIn, fadeOut);
        at += block.frameCount();
        output.write(block);
        if (total >= 0 && at >= total) break;
    }
    if (at == 0) throwNoFrames(input);
    return output.finish(context, QStringLiteral("Faded ") + input.fileName());
}

}  // namespace zintu
