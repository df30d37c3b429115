/*
 * Scales an audio file so that its loudest sample lands on a target level in dB. It reads the file
 * twice, since the gain depends on the peak of the whole file: the first pass finds the peak, the
 * second applies one constant gain to each block and writes it.
 */
#include "operations/audio/AudioNormalizeOperation.h"

#include "framework/OperationError.h"
#include "media/AudioCommon.h"

#include <cmath>

namespace zintu {

QString AudioNormalizeConfig::targetText() const {
    return QString::number(targetDB, 'f', 1) + QStringLiteral(" dB");
}

ZINTU_OPERATION(AudioNormalizeOperation){
    .id = QStringLiteral("audio.normalize"),
    .title = QStringLiteral("Normalize Volume"),
    .icon = QStringLiteral("speaker.wave.3"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("normalize"), QStringLiteral("loudness"), QStringLiteral("volume"),
                 QStringLiteral("boost"), QStringLiteral("peak normalize"), QStringLiteral("louder")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioNormalizeConfigView"),
};

// Converts dB to an amplitude and divides by the peak, which must be above zero. A target of -6 dB
// is about 0.501, so a peak of 0.25 gives a gain of about 2.
float normalizeGain(double targetDB, float peak) { return std::pow(10.0f, float(targetDB) / 20.0f) / peak; }

FileResult AudioNormalizeOperation::process(const InputFile& input, const AudioNormalizeConfig& config,
                                            OperationContext& context) {
    const double target = config.targetDB;
    auto reader = openAudio(input, context);
    reader->reportProgress(0, 500);
    const float peak = reader->readPeak();
    // Tested before the peak, so that a file without frames is reported as such and not as silent.
    if (reader->framesDelivered() == 0) throwNoFrames(input);
    // Guards the division in normalizeGain; the negated form also turns away NaN.
    if (!(peak > 0.0f))
        throw OperationError::unsupportedInput(input.fileName() + QStringLiteral(" is silent."));
    const float gain = normalizeGain(target, peak);
    reader = openAudio(input, context);
    reader->reportProgress(500, 1000);
    AudioOutput output(input, context, QStringLiteral("normalized"), reader->sampleRate(),
                       reader->channelCount());
    output.countResamplingIn(reader->soundBudget());
    AudioBuffer block;
    while (reader->next(block)) {
        applyGain(block, gain);
        output.write(block);
    }
    return output.finish(context, QStringLiteral("Normalized ") + input.fileName());
}

}  // namespace zintu
