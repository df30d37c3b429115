/*
 * Changes the speed and pitch of a file by binding the two settings to the time and pitch renderer
 * and handing it to renderSameFormat, which does the decoding, spooling and encoding. The other
 * functions only turn the settings into text.
 */
#include "operations/audio/AudioSpeedOperation.h"

#include "audiofx/OfflineRender.h"
#include "media/AudioCommon.h"
#include "operations/audio/AudioRendering.h"

namespace zintu {

QString AudioSpeedConfig::rateText() const { return QString::asprintf("%.2f", rate) + QStringLiteral("×"); }

// The plus flag prints a sign for zero and positive values too, so 3 reads "+3 st".
QString AudioSpeedConfig::pitchText() const { return QString::asprintf("%+.0f st", pitch); }

ZINTU_OPERATION(AudioSpeedOperation){
    .id = QStringLiteral("audio.speed"),
    .title = QStringLiteral("Speed / Pitch"),
    .icon = QStringLiteral("gauge.with.dots.needle.67percent"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("speed"), QStringLiteral("tempo"), QStringLiteral("pitch"),
                 QStringLiteral("slow down"), QStringLiteral("speed up"), QStringLiteral("pitch shift"),
                 QStringLiteral("nightcore")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioSpeedConfigView"),
};

FileResult AudioSpeedOperation::process(const InputFile& input, const AudioSpeedConfig& config,
                                        OperationContext& context) {
    const double rate = config.rate, pitch = config.pitch;
    // The 2 is the number of times the renderer is expected to pull the source; renderSameFormat
    // uses it only to divide the progress, so it must follow the renderer if that changes.
    return renderSameFormat(input, context, QStringLiteral("speed"),
                            QStringLiteral("Re-timed ") + input.fileName(), 2,
                            [rate, pitch](const audiofx::BlockSource& source, audiofx::AudioShape shape,
                                          audiofx::FloatSpool& spool, const audiofx::RenderControl& control) {
                                return audiofx::renderTimePitch(source, shape, rate, pitch, spool, control);
                            });
}

}  // namespace zintu
