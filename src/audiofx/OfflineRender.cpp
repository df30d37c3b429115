#include "audiofx/OfflineRender.h"

#include "audiofx/EffectDsp.h"
#include "framework/OperationError.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zintu::audiofx {

namespace {

constexpr qint64 kChunk = 4096;

void check(const RenderControl& control) {
    if (control.throwIfCancelled) control.throwIfCancelled();
}

void report(const RenderControl& control, double fraction) {
    if (control.progress) control.progress(std::clamp(fraction, 0.0, 1.0));
}

// The share of a pass done, from the header's length when it gave one.
double passShare(qint64 done, qint64 total) { return total > 0 ? double(done) / double(total) : 0.0; }

// Planar scratch of kChunk frames per channel.
struct Planes {
    explicit Planes(int channels) : data(size_t(channels), std::vector<float>(size_t(kChunk))) {
        for (auto& plane : data) pointers.push_back(plane.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    const float* const* read() const { return pointers.data(); }
};

// rubberband in offline mode, fed and drained in chunks of at most 4096 frames so that neither
// its buffers nor ours grow with the input. The last chunk must come with the final flag (an
// empty final block loses the stretcher's tail), so one chunk is always held back until the next
// arrives or the input ends.
class Stretcher {
public:
    Stretcher(AudioShape shape, double timeRatio, double pitchScale)
        : m_channels(shape.channels),
          m_rb(size_t(shape.sampleRate), size_t(shape.channels),
               RubberBand::RubberBandStretcher::OptionProcessOffline |
                   RubberBand::RubberBandStretcher::OptionEngineFiner |
                   RubberBand::RubberBandStretcher::OptionThreadingNever,
               timeRatio, pitchScale),
          m_held(shape.channels),
          m_out(shape.channels) {
        m_rb.setMaxProcessSize(size_t(kChunk));
    }

    void study(const float* const* planes, qint64 frames) { m_rb.study(planes, size_t(frames), false); }
    void endStudy() { m_rb.study(nullptr, 0, true); }

    void process(const float* const* planes, qint64 frames, const BlockSink& out) {
        for (qint64 at = 0; at < frames;) {
            if (m_heldFrames == kChunk) {
                m_rb.process(m_held.read(), size_t(m_heldFrames), false);
                m_heldFrames = 0;
                drain(out);
            }
            const qint64 n = std::min(kChunk - m_heldFrames, frames - at);
            for (int c = 0; c < m_channels; ++c)
                std::copy(planes[c] + at, planes[c] + at + n, m_held.data[size_t(c)].data() + m_heldFrames);
            m_heldFrames += n;
            at += n;
        }
    }

    void finish(const BlockSink& out, const RenderControl& control) {
        m_rb.process(m_held.read(), size_t(m_heldFrames), true);
        m_heldFrames = 0;
        // Offline and single-threaded, everything is ready once the final block is in; the bound
        // only keeps a library that disagrees from spinning.
        for (int idle = 0; idle < 64;) {
            check(control);
            const int available = m_rb.available();
            if (available < 0) return;
            if (available == 0) {
                ++idle;
                m_rb.process(m_held.read(), 0, true);
                continue;
            }
            drain(out);
        }
        throw OperationError::engineFailed(QStringLiteral("audio-effect"), "stretcher did not finish");
    }

private:
    void drain(const BlockSink& out) {
        for (int available; (available = m_rb.available()) > 0;) {
            const size_t n =
                m_rb.retrieve(m_out.pointers.data(), std::min<size_t>(size_t(available), kChunk));
            if (n == 0) break;
            out(m_out.read(), qint64(n));
        }
    }

    int m_channels;
    RubberBand::RubberBandStretcher m_rb;
    Planes m_held;
    qint64 m_heldFrames = 0;
    Planes m_out;
};

// Passes at most `budget` frames on to the spool.
class BudgetedSpool {
public:
    BudgetedSpool(FloatSpool& spool, qint64 budget) : m_spool(spool), m_budget(budget) {}
    void append(const float* const* planes, qint64 frames) {
        const qint64 n = std::min(frames, m_budget - m_spool.frames());
        if (n > 0) m_spool.append(planes, n);
    }
    qint64 room() const { return m_budget - m_spool.frames(); }

private:
    FloatSpool& m_spool;
    qint64 m_budget;
};

// The part of a voice effect after the pitch stage, one set of filters per channel.
class EffectChain {
public:
    EffectChain(AudioShape shape, const VoiceEffectRecipe& recipe) : m_recipe(recipe), m_wet(shape.channels) {
        const double rate = shape.sampleRate;
        for (int c = 0; c < shape.channels; ++c) {
            Channel channel;
            if (recipe.ringHz > 0) channel.ring.emplace(rate, recipe.ringHz);
            if (recipe.combSeconds > 0) channel.comb.emplace(rate, recipe.combSeconds, recipe.combFeedback);
            if (recipe.reverbRoom > 0)
                channel.reverb.emplace(rate, c, recipe.reverbRoom, recipe.reverbDamping);
            if (recipe.highPassHz > 0) channel.highPass.emplace(Biquad::highPass(rate, recipe.highPassHz));
            if (recipe.lowPassHz > 0) channel.lowPass.emplace(Biquad::lowPass(rate, recipe.lowPassHz));
            m_channels.push_back(std::move(channel));
        }
    }

    // Processes and mixes `frames` (at most kChunk) and hands the result on.
    void run(const float* const* planes, qint64 frames, BudgetedSpool& out) {
        if (m_recipe.wet <= 0) {
            out.append(planes, frames);
            return;
        }
        const float wet = float(m_recipe.wet), dry = 1 - wet;
        for (size_t c = 0; c < m_channels.size(); ++c) {
            float* w = m_wet.data[c].data();
            std::copy(planes[c], planes[c] + frames, w);
            Channel& ch = m_channels[c];
            if (ch.ring) ch.ring->process(w, frames);
            if (ch.comb) ch.comb->process(w, frames);
            if (ch.reverb) ch.reverb->process(w, frames);
            if (ch.highPass) ch.highPass->process(w, frames);
            if (ch.lowPass) ch.lowPass->process(w, frames);
            if (m_recipe.drive > 0) applyDrive(w, frames, m_recipe.drive);
            for (qint64 i = 0; i < frames; ++i) w[i] = dry * planes[c][i] + wet * w[i];
        }
        out.append(m_wet.read(), frames);
    }

private:
    struct Channel {
        std::optional<RingModulator> ring;
        std::optional<FeedbackComb> comb;
        std::optional<FreeverbChannel> reverb;
        std::optional<Biquad> highPass, lowPass;
    };
    const VoiceEffectRecipe& m_recipe;
    std::vector<Channel> m_channels;
    Planes m_wet;
};

// Hands a block on in pieces of at most kChunk frames.
template <class Fn>
void inChunks(const float* const* planes, qint64 frames, int channels, Fn&& fn) {
    std::vector<const float*> offset(static_cast<size_t>(channels), nullptr);
    for (qint64 at = 0; at < frames; at += kChunk) {
        for (int c = 0; c < channels; ++c) offset[size_t(c)] = planes[c] + at;
        fn(offset.data(), std::min(kChunk, frames - at));
    }
}

void requireShape(AudioShape shape) {
    if (shape.sampleRate < 1 || shape.channels < 1)
        throw OperationError::engineFailed(QStringLiteral("audio-effect"), "no audio format");
}

// The first pass of an offline stretch: the whole input through study(). Returns its length.
qint64 studyPass(const BlockSource& source, Stretcher& stretcher, const RenderControl& control) {
    qint64 frames = 0;
    source([&](const float* const* planes, qint64 n) {
        check(control);
        stretcher.study(planes, n);
        frames += n;
        report(control, 0.5 * passShare(frames, control.expectedFrames));
    });
    stretcher.endStudy();
    return frames;
}

// The second pass: the same input through process(), no more frames than were studied.
void processPass(const BlockSource& source, qint64 studied, Stretcher& stretcher, const BlockSink& out,
                 const RenderControl& control) {
    qint64 fed = 0;
    source([&](const float* const* planes, qint64 n) {
        check(control);
        n = std::min(n, studied - fed);
        if (n <= 0) return;
        stretcher.process(planes, n, out);
        fed += n;
        report(control, 0.5 + 0.5 * passShare(fed, studied));
    });
    stretcher.finish(out, control);
}

}  // namespace

double effectiveRate(double rate) {
    if (std::isnan(rate)) return kMinimumRate;
    return std::clamp(rate, kMinimumRate, kMaximumRate);
}

double effectiveSemitones(double semitones) {
    if (std::isnan(semitones)) return 0;
    return std::clamp(semitones, -kMaximumSemitones, kMaximumSemitones);
}

const VoiceEffectRecipe& recipeFor(VoiceEffect effect) {
    for (const auto& recipe : kVoiceEffects)
        if (recipe.effect == effect) return recipe;
    return kVoiceEffects.front();
}

qint64 renderTimePitch(const BlockSource& source, AudioShape shape, double rate, double semitones,
                       FloatSpool& spool, const RenderControl& control) {
    requireShape(shape);
    const double r = effectiveRate(rate);
    Stretcher stretcher(shape, 1.0 / r, std::pow(2.0, effectiveSemitones(semitones) / 12.0));
    const qint64 frames = studyPass(source, stretcher, control);
    if (frames == 0) return 0;
    // The re-timed length and half a second more; the stretcher gives the first exactly.
    BudgetedSpool out(spool, qint64(double(frames) / r) + qint64(shape.sampleRate * 0.5));
    processPass(
        source, frames, stretcher, [&](const float* const* planes, qint64 n) { out.append(planes, n); },
        control);
    spool.trimTrailingSilence(kTrailingSilenceThreshold, control.throwIfCancelled);
    report(control, 1);
    return frames;
}

qint64 renderVoiceEffect(const BlockSource& source, AudioShape shape, VoiceEffect effect, FloatSpool& spool,
                         const RenderControl& control) {
    requireShape(shape);
    const VoiceEffectRecipe& recipe = recipeFor(effect);
    EffectChain chain(shape, recipe);
    const qint64 tail = qint64(shape.sampleRate) * 2;
    qint64 frames = 0;
    // The budget is known once the input's length is: until then, nothing is cut.
    BudgetedSpool unbounded(spool, std::numeric_limits<qint64>::max());
    const auto toChain = [&](const float* const* planes, qint64 n) {
        inChunks(planes, n, shape.channels,
                 [&](const float* const* piece, qint64 m) { chain.run(piece, m, unbounded); });
    };
    if (recipe.pitchCents != 0) {
        Stretcher stretcher(shape, 1.0, std::pow(2.0, recipe.pitchCents / 1200.0));
        frames = studyPass(source, stretcher, control);
        if (frames == 0) return 0;
        processPass(source, frames, stretcher, toChain, control);
    } else {
        source([&](const float* const* planes, qint64 n) {
            check(control);
            toChain(planes, n);
            frames += n;
            report(control, passShare(frames, control.expectedFrames));
        });
        if (frames == 0) return 0;
    }
    // The chain's tail: silence in until the input's length and two seconds are out.
    BudgetedSpool out(spool, frames + tail);
    Planes silence(shape.channels);
    for (auto& plane : silence.data) std::fill(plane.begin(), plane.end(), 0.0f);
    while (out.room() > 0) {
        check(control);
        chain.run(silence.read(), std::min(kChunk, out.room()), out);
    }
    spool.trimTrailingSilence(kTrailingSilenceThreshold, control.throwIfCancelled);
    report(control, 1);
    return frames;
}

}  // namespace zintu::audiofx
