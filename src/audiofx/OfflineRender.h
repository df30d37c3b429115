#pragma once

#include "audiofx/AudioBlocks.h"
#include "audiofx/FloatSpool.h"

#include <array>

namespace zintu::audiofx {

// Below this level (about −66 dB full scale) the end of a render counts as silence and is cut.
inline constexpr float kTrailingSilenceThreshold = 0.0005f;

// The speed operation's limits: the slowest rate it plays, and the range of the stretcher's
// pitch shift, in semitones (two octaves either way).
inline constexpr double kMinimumRate = 0.25;
inline constexpr double kMaximumRate = 32.0;
inline constexpr double kMaximumSemitones = 24.0;

// The rate and pitch a render really uses for what a configuration holds: a rate below 0.25 or
// not a number plays at 0.25, one above 32 at 32; a pitch outside ±24 semitones is held at the
// nearest end, and one that is not a number is 0.
double effectiveRate(double rate);
double effectiveSemitones(double semitones);

// Plays the input at `rate` (2 is twice as fast: half the length) shifted by `semitones`, each
// without changing the other, through the R3 ("finer") engine of rubberband in offline mode: a
// first pass studies the whole input, a second renders it, so the output holds exactly the input
// length divided by the rate, before its quiet tail is trimmed. Returns the input's length in
// frames; 0 when the input had none, in which case nothing was rendered. The output is in
// `spool`, trimmed of trailing silence.
qint64 renderTimePitch(const BlockSource& source, AudioShape shape, double rate, double semitones,
                       FloatSpool& spool, const RenderControl& control);

enum class VoiceEffect { chipmunk, deep, robot, cathedral, radio };

// One voice effect: an optional pitch shift through the stretcher, then a processing chain whose
// result is mixed with what goes in by `wet` (the share of processed signal). Every setting is
// fixed here and nowhere else.
struct VoiceEffectRecipe {
    VoiceEffect effect;
    double pitchCents;   // 0: no pitch stage
    double ringHz;       // ring modulation by a sine of this frequency; 0: none
    double combSeconds;  // feedback comb delay; 0: none
    double combFeedback;
    double reverbRoom;  // Freeverb room size 0...1; 0: no reverb
    double reverbDamping;
    double highPassHz;  // 0: none
    double lowPassHz;   // 0: none
    double drive;       // tanh drive; 0: none
    double wet;         // 0...1
};

inline constexpr std::array<VoiceEffectRecipe, 5> kVoiceEffects{{
    {VoiceEffect::chipmunk, +700, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {VoiceEffect::deep, -600, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {VoiceEffect::robot, -200, 50, 0.008, 0.5, 0, 0, 0, 0, 0, 0.5},
    {VoiceEffect::cathedral, 0, 0, 0, 0, 0.95, 0.3, 0, 0, 0, 0.6},
    {VoiceEffect::radio, 0, 0, 0, 0, 0, 0, 500, 3000, 4, 0.6},
}};

const VoiceEffectRecipe& recipeFor(VoiceEffect effect);

// Plays the input through one voice effect, with two seconds more than the input for the chain's
// tail (a reverb's decay), then trims the quiet end. The tempo never changes. Returns the input's
// length in frames; 0 when it had none, in which case nothing was rendered.
qint64 renderVoiceEffect(const BlockSource& source, AudioShape shape, VoiceEffect effect, FloatSpool& spool,
                         const RenderControl& control);

}  // namespace zintu::audiofx
