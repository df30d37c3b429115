#pragma once

#include <QtGlobal>

#include <vector>

namespace zintu::audiofx {

// The building blocks of the voice effects, one channel each. All state is in doubles and every
// step is plain arithmetic, so a render is the same bit for bit however its blocks are cut.

// A second-order filter from the RBJ audio-EQ cookbook (direct form I).
class Biquad {
public:
    static Biquad highPass(double sampleRate, double cutoff, double q = 0.70710678118654752);
    static Biquad lowPass(double sampleRate, double cutoff, double q = 0.70710678118654752);

    void process(float* samples, qint64 frames);

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2);
    double m_b0, m_b1, m_b2, m_a1, m_a2;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// Multiplies by a sine that starts at phase 0 with the first frame.
class RingModulator {
public:
    RingModulator(double sampleRate, double frequency);
    void process(float* samples, qint64 frames);

private:
    double m_step;       // cycles per frame
    double m_phase = 0;  // cycles, 0...1
};

// A feedback comb, y[n] = x[n] + g·y[n−D], scaled by (1 − g) so that its gain at 0 Hz and at its
// peaks is 1: the effect rings without getting louder than what goes in.
class FeedbackComb {
public:
    FeedbackComb(double sampleRate, double delaySeconds, double feedback);
    void process(float* samples, qint64 frames);

private:
    std::vector<double> m_line;
    size_t m_at = 0;
    double m_feedback;
};

// y = tanh(drive · x).
void applyDrive(float* samples, qint64 frames, double drive);

// One channel of the classic public-domain "Freeverb" reverb: eight low-pass-feedback combs in
// parallel, then four all-passes in series, with the original delays (given for 44.1 kHz) scaled
// to the sample rate. Channels after the first alternate the stereo spread of 23 samples so that
// a stereo tail is wide. The output is the reverberated signal only.
class FreeverbChannel {
public:
    FreeverbChannel(double sampleRate, int channelIndex, double roomSize, double damping);
    void process(float* samples, qint64 frames);

private:
    struct Comb {
        std::vector<float> line;
        size_t at = 0;
        float store = 0;
    };
    struct AllPass {
        std::vector<float> line;
        size_t at = 0;
    };
    Comb m_combs[8];
    AllPass m_allPasses[4];
    float m_feedback;
    float m_damp1, m_damp2;
};

}  // namespace zintu::audiofx
