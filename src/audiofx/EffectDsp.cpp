/*
 * Runs one channel of float samples through filters, a sine multiplier, a feedback comb, tanh
 * drive or a reverb, in place. Constructors turn the sample rate and settings into coefficients, a
 * phase step or delay lengths, and process() then works frame by frame. Filter history, phase and
 * delay lines carry over between calls, so each channel needs its own object, fed its blocks in
 * order; applyDrive keeps no state.
 */
#include "audiofx/EffectDsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zintu::audiofx {

namespace {

// Filter state decaying after the input stops would otherwise crawl through subnormal numbers,
// which costs a hundred times the arithmetic.
inline double flushTiny(double v) { return std::fabs(v) < 1e-30 ? 0.0 : v; }
inline float flushTiny(float v) { return std::fabs(v) < 1e-25f ? 0.0f : v; }

}  // namespace

// Dividing by a0 here leaves process() with no division.
Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
    : m_b0(b0 / a0), m_b1(b1 / a0), m_b2(b2 / a0), m_a1(a1 / a0), m_a2(a2 / a0) {}

// A cutoff at or above half the sample rate has no meaning: it is held just below it.
static double clampedOmega(double sampleRate, double cutoff) {
    const double f = std::clamp(cutoff, 1.0, 0.49 * sampleRate);
    return 2 * std::numbers::pi * f / sampleRate;
}

// The three numerator terms sum to zero, so a constant input settles to silence.
Biquad Biquad::highPass(double sampleRate, double cutoff, double q) {
    const double w = clampedOmega(sampleRate, cutoff);
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return Biquad((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

// Numerator and denominator both sum to 2 − 2c, so the gain at 0 Hz is 1.
Biquad Biquad::lowPass(double sampleRate, double cutoff, double q) {
    const double w = clampedOmega(sampleRate, cutoff);
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return Biquad((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::process(float* samples, qint64 frames) {
    for (qint64 i = 0; i < frames; ++i) {
        const double x = samples[i];
        const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        // The older values move first, or both slots would hold the same sample.
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = flushTiny(y);
        samples[i] = float(y);
    }
}

RingModulator::RingModulator(double sampleRate, double frequency) : m_step(frequency / sampleRate) {}

void RingModulator::process(float* samples, qint64 frames) {
    for (qint64 i = 0; i < frames; ++i) {
        samples[i] = float(samples[i] * std::sin(2 * std::numbers::pi * m_phase));
        m_phase += m_step;
        // One subtraction is enough while the frequency is below the sample rate.
        if (m_phase >= 1) m_phase -= 1;
    }
}

// 0.008 s at 44100 Hz is 352.8 frames, so 353 slots; process() needs at least one.
FeedbackComb::FeedbackComb(double sampleRate, double delaySeconds, double feedback)
    : m_line(size_t(std::max(1.0, std::round(sampleRate * delaySeconds))), 0.0), m_feedback(feedback) {}

void FeedbackComb::process(float* samples, qint64 frames) {
    const double scale = 1 - m_feedback;
    for (qint64 i = 0; i < frames; ++i) {
        // The slot holds the unscaled result from one line length ago. With feedback 0.5, an
        // impulse of 1 comes out as 0.5, then 0.25, then 0.125.
        const double y = samples[i] + m_feedback * m_line[m_at];
        m_line[m_at] = flushTiny(y);
        if (++m_at == m_line.size()) m_at = 0;
        samples[i] = float(y * scale);
    }
}

void applyDrive(float* samples, qint64 frames, double drive) {
    for (qint64 i = 0; i < frames; ++i) samples[i] = float(std::tanh(drive * samples[i]));
}

namespace {
constexpr int kCombTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassTuning[4] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
// Freeverb feeds the sum of two channels at 0.015 into each side; one channel alone gets twice
// that, so a mono voice sounds the same as the same voice on two channels.
constexpr float kInputGain = 0.03f;
constexpr double kScaleRoom = 0.28, kOffsetRoom = 0.7, kScaleDamp = 0.4;
constexpr float kAllPassFeedback = 0.5f;

// The spread is added before scaling, so it lasts equally long at different rates: at 48000 Hz,
// 1116 becomes 1215 slots, or 1240 with the spread.
size_t scaledDelay(int samplesAt44k, double sampleRate, int spread) {
    return size_t(std::max(1.0, std::round(double(samplesAt44k + spread) * sampleRate / 44100.0)));
}
}  // namespace

// Room size 0.95 gives feedback 0.966; sizes up to 1 keep it below 1, so the combs decay. The
// damping factors sum to 1, which leaves low frequencies undamped.
FreeverbChannel::FreeverbChannel(double sampleRate, int channelIndex, double roomSize, double damping)
    : m_feedback(float(roomSize * kScaleRoom + kOffsetRoom)),
      m_damp1(float(damping * kScaleDamp)),
      m_damp2(1 - float(damping * kScaleDamp)) {
    const int spread = (channelIndex % 2) ? kStereoSpread : 0;
    for (int i = 0; i < 8; ++i) m_combs[i].line.assign(scaledDelay(kCombTuning[i], sampleRate, spread), 0.0f);
    for (int i = 0; i < 4; ++i)
        m_allPasses[i].line.assign(scaledDelay(kAllPassTuning[i], sampleRate, spread), 0.0f);
}

void FreeverbChannel::process(float* samples, qint64 frames) {
    for (qint64 i = 0; i < frames; ++i) {
        const float input = samples[i] * kInputGain;
        float out = 0;
        for (Comb& comb : m_combs) {
            const float delayed = comb.line[comb.at];
            comb.store = flushTiny(delayed * m_damp2 + comb.store * m_damp1);
            comb.line[comb.at] = flushTiny(input + comb.store * m_feedback);
            if (++comb.at == comb.line.size()) comb.at = 0;
            out += delayed;
        }
        for (AllPass& pass : m_allPasses) {
            const float delayed = pass.line[pass.at];
            // Stored before out is overwritten, because the line needs this stage's input.
            pass.line[pass.at] = flushTiny(out + delayed * kAllPassFeedback);
            if (++pass.at == pass.line.size()) pass.at = 0;
            out = delayed - out;
        }
        samples[i] = out;
    }
}

}  // namespace zintu::audiofx
