/*
 * Applies one of the preset voice effects by binding it to the effect renderer and passing that to
 * renderSameFormat. The settings hold the effect as an enum value but show it to the view as a
 * word, and rawValue is the single place that maps one to the other. The list of options and the
 * setter both walk the table of recipes.
 */
#include "operations/audio/AudioVoiceEffectsOperation.h"

#include "media/AudioCommon.h"
#include "operations/audio/AudioRendering.h"

namespace zintu {

QString AudioVoiceEffectsConfig::rawValue(Effect effect) {
    switch (effect) {
        case Effect::chipmunk:
            return QStringLiteral("Chipmunk");
        case Effect::deep:
            return QStringLiteral("Deep");
        case Effect::robot:
            return QStringLiteral("Robot");
        case Effect::cathedral:
            return QStringLiteral("Cathedral");
        case Effect::radio:
            return QStringLiteral("Radio");
    }
    // Reached only by a value outside the cases above; the switch has no default, so compilers can
    // warn when an enumerator is left out.
    return {};
}

QStringList AudioVoiceEffectsConfig::effectOptions() {
    QStringList options;
    for (const auto& recipe : audiofx::kVoiceEffects) options << rawValue(recipe.effect);
    return options;
}

// Finds the effect whose word equals `raw` exactly, case included. An unknown word changes
// nothing, and choosing the current effect again emits no signal.
void AudioVoiceEffectsConfig::setEffectRaw(const QString& raw) {
    for (const auto& recipe : audiofx::kVoiceEffects) {
        if (rawValue(recipe.effect) == raw) {
            if (recipe.effect == effect) return;
            effect = recipe.effect;
            Q_EMIT changed();
            return;
        }
    }
}

ZINTU_OPERATION(AudioVoiceEffectsOperation){
    .id = QStringLiteral("audio.voice-effects"),
    .title = QStringLiteral("Voice Effects"),
    .icon = QStringLiteral("theatermasks"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("voice effects"), QStringLiteral("robot voice"), QStringLiteral("chipmunk"),
                 QStringLiteral("deep voice"), QStringLiteral("reverb"), QStringLiteral("voice changer")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioVoiceEffectsConfigView"),
};

FileResult AudioVoiceEffectsOperation::process(const InputFile& input, const AudioVoiceEffectsConfig& config,
                                               OperationContext& context) {
    const audiofx::VoiceEffect effect = config.effect;
    const QString name = AudioVoiceEffectsConfig::rawValue(effect);
    // Effects with a pitch stage study the whole input first.
    const int passes = audiofx::recipeFor(effect).pitchCents != 0 ? 2 : 1;
    // Robot gives the suffix "fx, robot" and the status word "Robot". The pass count only divides
    // the progress: with 2 the first pass ends at 500, with 1 it runs to 1000.
    return renderSameFormat(input, context, QStringLiteral("fx, ") + name.toLower(),
                            QStringLiteral("Applied ") + name + QStringLiteral(" to ") + input.fileName(),
                            passes,
                            [effect](const audiofx::BlockSource& source, audiofx::AudioShape shape,
                                     audiofx::FloatSpool& spool, const audiofx::RenderControl& control) {
                                return audiofx::renderVoiceEffect(source, shape, effect, spool, control);
                            });
}

}  // namespace zintu
