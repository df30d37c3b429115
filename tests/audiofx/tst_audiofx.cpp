// The offline renderers and the effect chains on synthetic buffers: lengths, pitch, filtering,
// determinism and the trailing-silence rule of the spool.
#include "audiofx/EffectDsp.h"
#include "audiofx/FloatSpool.h"
#include "audiofx/OfflineRender.h"
#include "framework/OperationError.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <numbers>
#include <stdexcept>

using namespace zintu;
using namespace zintu::audiofx;

namespace {

using Signal = std::vector<std::vector<float>>;  // planar

// Every channel gets the same samples, starting at phase zero. The length is rounded to whole
// frames, so 0.5 s at 8000 Hz gives 4000.
Signal sine(double frequency, double seconds, int rate, int channels = 1, double amplitude = 0.5) {
    const auto n = size_t(std::llround(seconds * rate));
    Signal s(static_cast<size_t>(channels), std::vector<float>(n, 0.0f));
    for (size_t i = 0; i < n; ++i) {
        const auto v = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
        for (auto& plane : s) plane[i] = v;
    }
    return s;
}

// Plays `signal` in blocks of `block` frames, as a decoder would, as often as asked.
BlockSource sourceOf(const Signal& signal, qint64 block = 1152) {
    // The signal is captured by reference, so it has to outlive the returned source. It also needs
    // at least one plane, because the length is read from the first; a plane of length 0 means the
    // sink is never called.
    return [&signal, block](const BlockSink& sink) {
        const qint64 n = qint64(signal.front().size());
        std::vector<const float*> p(signal.size());
        for (qint64 at = 0; at < n; at += block) {
            for (size_t c = 0; c < signal.size(); ++c) p[c] = signal[c].data() + at;
            // The last block is cut to what is left: 88200 frames in blocks of 1152 make 76 full
            // blocks and one of 648.
            sink(p.data(), std::min(block, n - at));
        }
    };
}

Signal contents(FloatSpool& spool) {
    // One plane per channel exists even when the spool holds no frames, so callers can index a
    // channel without checking first.
    Signal out(size_t(spool.channels()));
    spool.play([&](const float* const* planes, qint64 n) {
        for (size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), planes[c], planes[c] + n);
    });
    return out;
}

// The frequency of a steady tone from its rising zero crossings, interpolated between samples,
// over the middle of the signal (away from the stretcher's edges).
double toneFrequency(const std::vector<float>& s, int rate) {
    // The middle half is scanned. Writing the loop bound as i + 1 < to keeps s[i + 1] in range and
    // avoids unsigned wrap-around on an empty signal.
    const size_t from = s.size() / 4, to = s.size() * 3 / 4;
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        // With <= on one side and > on the other, a sample of exactly zero counts once, and the
        // divisor below can't be zero.
        if (s[i] <= 0 && s[i + 1] > 0) {
            // Linear interpolation: samples −0.1 and 0.3 give −0.1 / −0.4 = 0.25, so the crossing
            // lies a quarter of a sample after i.
            const double t = double(i) + double(s[i]) / double(s[i] - s[i + 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // N crossings enclose N − 1 periods: 441 crossings spread over 44100 samples at 44100 Hz are
    // 440 Hz. Fewer than two give 0, which fails the callers' tolerance checks.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// The range is half open and must be non-empty and inside the signal; from == to would divide zero
// by zero.
double rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Passed where a test wants neither cancellation nor progress reports.
const RenderControl kNoControl{};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. One object serves the whole run, so the temporary folder is shared
// between tests.
class TestAudioFx : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    std::unique_ptr<FloatSpool> spool(int channels) {
        // The first path is the folder to work in, the second the output file that a write error
        // names; the tests never expect out.wav itself to appear.
        return std::make_unique<FloatSpool>(channels, m_dir.path(), m_dir.filePath("out.wav"));
    }

private Q_SLOTS:
    void trailingSilence_data() {
        QTest::addColumn<int>("loud");
        QTest::addColumn<int>("quiet");
        QTest::addColumn<int>("expected");
        // Blocks of 256 frames are dropped from the end: 11000 − 39 × 256 = 1016. The next block,
        // 760 to 1016, still holds loud frames up to 999, so it stays whole.
        QTest::newRow("loud then long quiet") << 1000 << 10000 << 1016;
        // After one full block goes, the single frame left is shorter than a block and is kept,
        // although it is silent. The 200-frame row rests on the same rule.
        QTest::newRow("257 quiet frames keep one") << 0 << 257 << 1;
        QTest::newRow("200 frames unchanged") << 0 << 200 << 200;
        QTest::newRow("all loud unchanged") << 5000 << 0 << 5000;
        // 156 whole blocks go and 40000 % 256 = 64 quiet frames stay, which leaves 364.
        QTest::newRow("quiet run longer than one read-back") << 300 << 40000 << 300 + 40000 % 256;
    }
    void trailingSilence() {
        QFETCH(int, loud);
        QFETCH(int, quiet);
        QFETCH(int, expected);
        // Two channels: the level is over both, so one loud channel keeps a block.
        Signal s(2, std::vector<float>(size_t(loud + quiet), 0.0f));
        for (int i = 0; i < loud; ++i) s[1][size_t(i)] = 0.3f;
        auto out = spool(2);
        std::vector<const float*> p{s[0].data(), s[1].data()};
        out->append(p.data(), loud + quiet);
        QCOMPARE(out->trimTrailingSilence(kTrailingSilenceThreshold), qint64(expected));
        const Signal back = contents(*out);
        QCOMPARE(qint64(back[1].size()), qint64(expected));
        // Trimming may only cut the end; the frames before it must come back bit for bit.
        QCOMPARE(back[1], std::vector<float>(s[1].begin(), s[1].begin() + expected));
    }

    void trailingSilenceThresholdIsStrict() {
        // A block exactly at the threshold is not quiet.
        QCOMPARE(trailingSilenceEnd(1024, 0.5f, [](qint64) { return 0.5; }), qint64(1024));
        // The callback gets the end of the block being judged. Ends 1024 and 768 are quiet at 0.1,
        // end 512 is at 0.5 and stops the search, so 512 remains.
        QCOMPARE(trailingSilenceEnd(1024, 0.5f, [](qint64 end) { return end > 600 ? 0.1 : 0.5; }),
                 qint64(512));
    }

    void spoolIsUnnamedAndPrivate() {
        // Nothing of the spool shows in the folder it works in.
        auto out = spool(1);
        const Signal s = sine(440, 0.5, 8000);
        const float* p = s[0].data();
        out->append(&p, qint64(s[0].size()));
        // The folder is listed while the spool is still alive and holds 4000 frames. Any test that
        // left a file in the shared folder would break this check too.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(contents(*out)[0], s[0]);
    }

    void spoolWithoutUnnamedFilesFallsBack() {
        // A folder that can't hold an unnamed file: the private temporary folder serves instead.
        auto out = std::make_unique<FloatSpool>(1, m_dir.filePath("missing"), m_dir.filePath("x.wav"));
        const Signal s = sine(440, 0.1, 8000);
        const float* p = s[0].data();
        out->append(&p, qint64(s[0].size()));
        QCOMPARE(contents(*out)[0], s[0]);
    }

    void spoolWriteFailureIsReported() {
        // A file size limit makes the spool's writes fail the way a full disk does.
        auto out = spool(1);
        // 176400 samples of four bytes are 705600 bytes, far beyond the 64 KiB limit set below.
        const Signal s = sine(440, 4.0, 44100);
        const float* p = s[0].data();
        // By default SIGXFSZ ends the process. When it is ignored, the write past the limit
        // returns an error instead, which the spool can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process is
        // allowed to raise the soft one again afterwards.
        limited.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
        bool failed = false;
        try {
            out->append(&p, qint64(s[0].size()));
            // The error is accepted from either call, so the test doesn't depend on when the
            // samples reach the file.
            out->trimTrailingSilence(kTrailingSilenceThreshold);
        } catch (const OperationError& e) {
            failed = e.kind() == OperationError::Kind::writeFailed && e.url().fileName() == "out.wav";
        }
        // The limit applies to the whole process, so it is put back before QVERIFY, which returns
        // from the test at once on failure.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QVERIFY(failed);
    }

    void speedHalvesLength() {
        const int rate = 44100;
        const Signal in = sine(440, 2.0, rate, 2);
        auto out = spool(2);
        // The return value counts input frames taken, 88200 here, not the roughly 44100 frames
        // written.
        QCOMPARE(renderTimePitch(sourceOf(in), {rate, 2}, 2.0, 0, *out, kNoControl), qint64(in[0].size()));
        const Signal s = contents(*out);
        // Both sizes are made signed before subtracting; an unsigned difference would wrap when
        // the output is the shorter one.
        QVERIFY2(std::abs(qint64(s[0].size()) - qint64(in[0].size() / 2)) <= 256,
                 qPrintable(QString::number(s[0].size())));
        // Speed must leave the pitch alone, within 1 %.
        QVERIFY(std::abs(toneFrequency(s[0], rate) - 440) < 4.4);
        QCOMPARE(s[0], s[1]);
    }

    void slowerDoublesLength() {
        const int rate = 22050;
        const Signal in = sine(300, 1.0, rate);
        auto out = spool(1);
        renderTimePitch(sourceOf(in), {rate, 1}, 0.5, 0, *out, kNoControl);
        QVERIFY(std::abs(out->frames() - 2 * qint64(in[0].size())) <= 256);
        QVERIFY(std::abs(toneFrequency(contents(*out)[0], rate) - 300) < 3);
    }

    void pitchOctaveUpKeepsLength() {
        const int rate = 44100;
        const Signal in = sine(440, 2.0, rate);
        auto out = spool(1);
        // Twelve semitones are a factor of 2, so 440 Hz becomes 880 while a speed of 1.0 keeps the
        // length.
        renderTimePitch(sourceOf(in), {rate, 1}, 1.0, 12, *out, kNoControl);
        const Signal s = contents(*out);
        QVERIFY(std::abs(qint64(s[0].size()) - qint64(in[0].size())) <= 256);
        const double f = toneFrequency(s[0], rate);
        QVERIFY2(std::abs(f - 880) < 8.8, qPrintable(QString::number(f)));
    }

    void ratesOutsideTheRangeAreHeld() {
        QCOMPARE(effectiveRate(0.1), 0.25);
        // NaN fails every ordered comparison, so a plain clamp could let it through. A rate falls
        // to the lower bound, while semitones fall to 0, meaning no shift.
        QCOMPARE(effectiveRate(std::nan("")), 0.25);
        QCOMPARE(effectiveRate(1e9), 32.0);
        QCOMPARE(effectiveRate(1.5), 1.5);
        QCOMPARE(effectiveSemitones(-100), -24.0);
        QCOMPARE(effectiveSemitones(std::nan("")), 0.0);
    }

    void emptyInputRendersNothing() {
        // One plane without samples, not zero planes, since sourceOf reads the first plane.
        const Signal empty(1);
        auto out = spool(1);
        QCOMPARE(renderTimePitch(sourceOf(empty), {8000, 1}, 2, 0, *out, kNoControl), qint64(0));
        QCOMPARE(renderVoiceEffect(sourceOf(empty), {8000, 1}, VoiceEffect::cathedral, *out, kNoControl),
                 qint64(0));
        QCOMPARE(renderVoiceEffect(sourceOf(empty), {8000, 1}, VoiceEffect::deep, *out, kNoControl),
                 qint64(0));
        // All three renders went to the same spool, so this also shows that the reverb adds no
        // tail when there was no input.
        QCOMPARE(out->frames(), qint64(0));
    }

    void effectsAreDeterministic() {
        // Two renders, with the input cut into different blocks, give the same samples.
        const int rate = 16000;
        Signal in = sine(220, 1.0, rate, 2);
        // The factors run through 0, 1/7 up to 6/7, so the second channel differs from the first
        // and mixed-up channels can't go unnoticed.
        for (size_t i = 0; i < in[1].size(); ++i) in[1][i] *= float(i % 7) / 7.0f;  // unlike channels
        for (const auto& recipe : kVoiceEffects) {
            auto a = spool(2), b = spool(2);
            renderVoiceEffect(sourceOf(in, 1000), {rate, 2}, recipe.effect, *a, kNoControl);
            // 16000 frames arrive as 16 blocks of 1000 above and as three of 4097 plus one of 3709
            // here. Filter or delay state that depended on block edges would make the results
            // differ.
            renderVoiceEffect(sourceOf(in, 4097), {rate, 2}, recipe.effect, *b, kNoControl);
            // Without this, two empty outputs would pass as equal.
            QVERIFY(a->frames() > 0);
            QVERIFY2(contents(*a) == contents(*b), qPrintable(QString::number(int(recipe.effect))));
        }
    }

    void effectPitches_data() {
        QTest::addColumn<int>("effect");
        QTest::addColumn<double>("expected");
        // 440 Hz goes up to about 659.3 Hz here and down to about 311.1 Hz in the next row.
        // Dividing by 12.0 avoids integer division, which would give 0.
        QTest::newRow("chipmunk +7") << int(VoiceEffect::chipmunk) << 440 * std::pow(2.0, 7 / 12.0);
        QTest::newRow("deep -6") << int(VoiceEffect::deep) << 440 * std::pow(2.0, -6 / 12.0);
    }
    void effectPitches() {
        QFETCH(int, effect);
        QFETCH(double, expected);
        const int rate = 44100;
        const Signal in = sine(440, 2.0, rate);
        auto out = spool(1);
        renderVoiceEffect(sourceOf(in), {rate, 1}, VoiceEffect(effect), *out, kNoControl);
        const Signal s = contents(*out);
        // Same length: only the last partly loud 256-frame block of the silent tail stays.
        QVERIFY(s[0].size() >= in[0].size() && s[0].size() < in[0].size() + 256);
        const double f = toneFrequency(s[0], rate);
        QVERIFY2(std::abs(f - expected) < expected * 0.01, qPrintable(QString::number(f)));
    }

    void robotModulates() {
        // The wet half is the −2 semitone tone ring-modulated at 50 Hz: energy appears at f ± 50.
        const int rate = 16000;
        const Signal in = sine(400, 1.0, rate);
        auto out = spool(1);
        renderVoiceEffect(sourceOf(in), {rate, 1}, VoiceEffect::robot, *out, kNoControl);
        const Signal s = contents(*out);
        const double shifted = 400 * std::pow(2.0, -2 / 12.0);
        // Correlating with both cosine and sine makes the result independent of phase. It is a
        // magnitude, so a factor of ten means 20 dB. Half a second resolves about 2 Hz, enough to
        // tell 400 Hz from the upper sideband near 406.4 Hz.
        const auto power = [&](double f) {  // Goertzel over the middle half second
            double re = 0, im = 0;
            for (size_t i = 4000; i < 12000; ++i) {
                const double w = 2 * std::numbers::pi * f * double(i) / rate;
                re += s[0][i] * std::cos(w);
                im += s[0][i] * std::sin(w);
            }
            return std::hypot(re, im);
        };
        // Ring modulation alone would move the energy to the sidebands, so a strong tone at about
        // 356.4 Hz shows the unmodulated part, and a weak 400 Hz shows that the unshifted input
        // isn't mixed in.
        QVERIFY(power(shifted) > 10 * power(400));
        QVERIFY(power(shifted + 50) > 10 * power(400));
    }

    void radioKeepsTheVoiceBand() {
        const int rate = 44100;
        const auto level = [&](double f) {
            const Signal in = sine(f, 1.0, rate);
            auto out = spool(1);
            renderVoiceEffect(sourceOf(in), {rate, 1}, VoiceEffect::radio, *out, kNoControl);
            const Signal s = contents(*out);
            // Measured from 0.1 s to 0.9 s, away from the filters' settling and the end of the
            // tone.
            return 20 * std::log10(rms(s[0], 4410, 39690));
        };
        const double voice = level(1000);
        // Levels are compared with the 1000 Hz one, so the effect's overall gain cancels out.
        QVERIFY2(level(100) <= voice - 5, qPrintable(QString::number(level(100) - voice)));
        QVERIFY2(level(8000) <= voice - 5, qPrintable(QString::number(level(8000) - voice)));
    }

    void cathedralTailIsAtMostTwoSeconds() {
        const int rate = 22050;
        const Signal in = sine(440, 0.5, rate, 2);
        auto out = spool(2);
        renderVoiceEffect(sourceOf(in), {rate, 2}, VoiceEffect::cathedral, *out, kNoControl);
        const Signal s = contents(*out);
        // With 11025 frames in, the output must be longer than 22050 frames and at most 55125.
        QVERIFY(s[0].size() > in[0].size() + size_t(rate) / 2);  // a tail rings on
        QVERIFY(s[0].size() <= in[0].size() + 2 * size_t(rate));
        // Both input channels are identical, so the difference can only come from the effect.
        QVERIFY(s[0] != s[1]);  // the stereo spread
        QVERIFY(rms(s[0], in[0].size(), in[0].size() + 2000) > 0.001);
    }

    void cancellationStopsARender() {
        const Signal in = sine(440, 3.0, 8000);
        int calls = 0;
        RenderControl control;
        control.throwIfCancelled = [&] {
            // The fifth check throws, so a render that asks fewer than five times fails the test.
            // The count is reset before each render, and the exception must reach the caller with
            // its type intact.
            if (++calls == 5) throw std::runtime_error("cancelled");
        };
        for (VoiceEffect effect : {VoiceEffect::deep, VoiceEffect::cathedral}) {
            calls = 0;
            auto out = spool(1);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     renderVoiceEffect(sourceOf(in, 512), {8000, 1}, effect, *out, control));
        }
        calls = 0;
        auto out = spool(1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 renderTimePitch(sourceOf(in, 512), {8000, 1}, 1.5, 0, *out, control));
    }

    void progressRisesToOne() {
        const Signal in = sine(440, 1.0, 8000);
        std::vector<double> seen;
        RenderControl control;
        control.progress = [&](double f) { seen.push_back(f); };
        // This is the input length; at speed 1.25 the output would be only about 6400 frames.
        control.expectedFrames = 8000;
        auto out = spool(1);
        renderTimePitch(sourceOf(in, 512), {8000, 1}, 1.25, 0, *out, control);
        QVERIFY(seen.size() > 4);
        // Equal neighbours are allowed; only a step backwards fails.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.back(), 1.0);
    }

    void biquadResponses() {
        const int rate = 48000;
        // The filter is taken by value, so its state changes stay in this call's copy, and process
        // works in place on the samples.
        const auto gain = [&](Biquad filter, double f) {
            Signal s = sine(f, 0.5, rate, 1, 1.0);
            filter.process(s[0].data(), qint64(s[0].size()));
            // A full-scale sine has an RMS of √0.5, so an unchanged tone reads 0 dB. Only the
            // second half is measured, after the filter has settled.
            return 20 * std::log10(rms(s[0], 12000, 24000) / std::sqrt(0.5));
        };
        QVERIFY(std::abs(gain(Biquad::highPass(rate, 500), 500) + 3.01) < 0.2);  // −3 dB at the cutoff
        // A second-order slope falls about 12 dB per octave: 100 Hz is a fifth of the cutoff, and
        // 20·log10(25) is about 28 dB. The low-pass at four times its cutoff loses at least 24 dB
        // in the same way.
        QVERIFY(gain(Biquad::highPass(rate, 500), 100) < -25);
        QVERIFY(std::abs(gain(Biquad::highPass(rate, 500), 5000)) < 0.1);
        QVERIFY(std::abs(gain(Biquad::lowPass(rate, 3000), 3000) + 3.01) < 0.2);
        QVERIFY(gain(Biquad::lowPass(rate, 3000), 12000) < -20);
        // A cutoff above half the sample rate is held below it instead of turning unstable.
        QVERIFY(std::isfinite(gain(Biquad::lowPass(8000, 6000), 1000)));
    }
};

// Runs the tests without a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestAudioFx)
#include "tst_audiofx.moc"
