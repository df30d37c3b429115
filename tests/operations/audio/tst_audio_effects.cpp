// Channels, fades, karaoke, reverse and normalize, checked on the decoded samples against what
// ffmpeg's filters and sox make of the same input.
#include "AudioTestTools.h"
#include "framework/OperationError.h"
#include "operations/audio/AudioChannelsOperation.h"
#include "operations/audio/AudioFadeOperation.h"
#include "operations/audio/AudioKaraokeOperation.h"
#include "operations/audio/AudioNormalizeOperation.h"
#include "operations/audio/AudioReverseOperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace zintu;
using namespace zintu::testing;

namespace {

// One 16-bit step on the -1 to 1 scale of the decoded floats. Used as a tolerance, it allows a
// result to differ from its reference by a single rounding step.
constexpr float kLsb = 1.0f / 32768.0f;

// The largest difference between two decodings of the same length.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // Unequal lengths give a huge difference, so a check against a tolerance fails when samples
    // are missing or added. It also keeps the loop below from reading past the end of a shorter b.
    if (a.size() != b.size()) return 1e9f;
    float worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    // The absolute value makes a negative crest count as much as a positive one.
    for (float s : samples) peak = std::max(peak, std::abs(s));
    return peak;
}

// One channel of interleaved samples.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int c) {
    std::vector<float> out;
    // Starts at sample c and steps one whole frame at a time: with 2 channels and c = 1 it takes
    // samples 1, 3, 5. The channel count must be at least 1, or the index would never advance.
    for (size_t i = size_t(c); i < interleaved.size(); i += size_t(channels)) out.push_back(interleaved[i]);
    return out;
}

}  // namespace

// Runs the audio operations on small generated files and compares the decoded results with
// arithmetic or with a second tool. The two inputs made in initTestCase are shared and only read;
// each slot writes into a folder of its own. A run reports its outputs, its failures and a status,
// and the slots check those texts and names as well as the samples. Several slots reuse one config
// and change it between runs, so the order of statements within a slot matters.
class TestAudioEffects : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_stereo;  // 2 s, 44.1 kHz: 440 Hz left, 660 Hz right, 16-bit WAV
    QString m_mono;    // 1 s, 8 kHz, 16-bit WAV

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Each channel has its own level and pitch, so a swapped, dropped or wrongly weighted
        // channel changes the samples. Mixed at half each, the peaks add up to at most 0.3 + 0.2 =
        // 0.5, so the mono reference cannot clip.
        m_stereo =
            lavfi(m_dir.filePath("stereo.wav"),
                  "aevalsrc='0.6*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)':s=44100:d=2", {"-c:a", "pcm_s16le"});
        m_mono = lavfi(m_dir.filePath("mono.wav"), "sine=f=300:r=8000:d=1", {"-c:a", "pcm_s16le"});
    }

    void channels() {
        const QString d = folder("channels");
        AudioChannelsConfig config;
        // No mode has been set yet, so this run also pins the default, which is the mix to mono.
        const AudioRun mono = runAudio<AudioChannelsOperation>({m_stereo}, &config, d);
        QCOMPARE(mono.outputs(), QStringList{d + "/stereo (channels).wav"});
        QCOMPARE(mono.status, QString("Remapped channels of stereo.wav"));
        QCOMPARE(probe(mono.outputs()[0], "channels"), QString("1"));
        QVERIFY(maxDifference(decodeF32(mono.outputs()[0]),
                              decodeF32(m_stereo, {"-af", "pan=mono|c0=0.5*c0+0.5*c1"})) <= kLsb);

        // Six channels swapped keep six, only the first two exchanged; to stereo keeps the first two.
        const QString six = lavfi(
            d + "/six.flac", "aevalsrc='0.1|0.2|0.3|0.4|0.5|0.6':s=8000:d=0.5,aformat=channel_layouts=5.1");
        config.setModeRaw("Swap L/R");
        // Without a folder argument the output lands beside the input. value(0) turns a run
        // without outputs into an empty name, so the comparison fails instead of indexing an empty
        // list.
        const QString swapped = runAudio<AudioChannelsOperation>({six}, &config).outputs().value(0);
        QCOMPARE(swapped, d + "/six (channels).flac");
        QCOMPARE(probe(swapped, "channels"), QString("6"));
        const std::vector<float> s = decodeF32(swapped);
        for (int c = 0; c < 6; ++c) {
            // The source levels are 0.1 to 0.6 in channel order. After the swap channel 0 should
            // hold 0.2 and channel 1 should hold 0.1, while channel 2 still holds 0.3, and so on
            // up to 0.6.
            const float want = 0.1f * float(c == 0 ? 2 : c == 1 ? 1 : c + 1);
            // The signal is constant, so one frame stands for the channel; frame 100 lies well
            // inside the 4000 frames of half a second at 8 kHz.
            QVERIFY(std::abs(channelOf(s, 6, c)[100] - want) <= kLsb);
        }
        config.setModeRaw("→ Stereo");
        // This result goes to the parent folder, away from the swapped file of the same input that
        // already sits in d.
        const QString two = runAudio<AudioChannelsOperation>({six}, &config, d + "/..").outputs().value(0);
        const std::vector<float> t = decodeF32(two);
        QCOMPARE(probe(two, "channels"), QString("2"));
        QVERIFY(std::abs(channelOf(t, 2, 0)[100] - 0.1f) <= kLsb &&
                std::abs(channelOf(t, 2, 1)[100] - 0.2f) <= kLsb);

        // A mono file doubled; swapped, it fails with its name while the batch goes on.
        const QString doubled = runAudio<AudioChannelsOperation>({m_mono}, &config, d).outputs().value(0);
        const std::vector<float> dd = decodeF32(doubled);
        QCOMPARE(channelOf(dd, 2, 0), channelOf(dd, 2, 1));
        // Compared without a tolerance: doubling only copies samples, so nothing may be rounded.
        QCOMPARE(channelOf(dd, 2, 0), decodeF32(m_mono));
        config.setModeRaw("Swap L/R");
        // The mono file comes first, so the stereo file is converted only if the batch carries on
        // after a failure.
        const AudioRun batch = runAudio<AudioChannelsOperation>({m_mono, m_stereo}, &config, d);
        QCOMPARE(batch.failures(),
                 QStringList{"Zintu can't run this on these files. mono.wav is mono — nothing to swap."});
        QCOMPARE(batch.outputs().size(), 1);

        // MP3 is written as AAC.
        const QString mp3 = lavfi(d + "/song.mp3", "sine=d=0.5");
        config.setModeRaw("→ Mono");
        const QString aac = runAudio<AudioChannelsOperation>({mp3}, &config).outputs().value(0);
        QCOMPARE(aac, d + "/song (channels).m4a");
        QCOMPARE(probe(aac, "codec_name"), QString("aac"));
    }

    void karaoke() {
        const QString d = folder("karaoke");
        // With the right channel silent, half the difference of the channels is simply half of the
        // left one, which makes the expected result easy to compute.
        const QString leftOnly =
            lavfi(d + "/left.wav", "aevalsrc='sin(2*PI*440*t)|0':s=44100:d=1", {"-c:a", "pcm_s16le"});
        const QString same = lavfi(d + "/same.flac", "sine=d=1,pan=stereo|c0=c0|c1=c0");
        const AudioRun run = runAudio<AudioKaraokeOperation>({leftOnly, same, m_mono}, nullptr, d);
        QCOMPARE(run.failures(),
                 QStringList{"Zintu can't run this on these files. Vocal removal needs a stereo file; "
                             "mono.wav is mono."});
        QCOMPARE(run.outputs().size(), 2);
        const QString half = d + "/left (instrumental).wav";
        QCOMPARE(probe(half, "channels"), QString("1"));
        // The pan filter picks the left channel by itself; an ordinary downmix would blend in the
        // silent right channel and change the level.
        const std::vector<float> left = decodeF32(leftOnly, {"-af", "pan=mono|c0=c0"});
        std::vector<float> expected;
        for (float l : left) expected.push_back(l * 0.5f);
        QVERIFY(maxDifference(decodeF32(half), expected) <= kLsb);
        // Identical channels cancel completely, so the peak must be exactly zero, with no
        // allowance for rounding.
        QCOMPARE(peakOf(decodeF32(d + "/same (instrumental).flac")), 0.0f);
    }

    void reverse() {
        const QString d = folder("reverse");
        const QString once = runAudio<AudioReverseOperation>({m_stereo}, nullptr, d).outputs().value(0);
        QCOMPARE(once, d + "/stereo (reversed).wav");
        mustRun("sox", {m_stereo, d + "/by-sox.wav", "reverse"});
        // Reversal only moves frames, so the samples must match sox bit for bit and a hash is
        // enough. A swap of left and right within a frame would change it too.
        QCOMPARE(decodedS16Hash(once), decodedS16Hash(d + "/by-sox.wav"));
        const QString twice = runAudio<AudioReverseOperation>({once}, nullptr, d).outputs().value(0);
        // Reversing the reversed file must restore the original samples, which also shows that no
        // frame is lost at either end.
        QCOMPARE(decodedS16Hash(twice), decodedS16Hash(m_stereo));
        // The frames wait in a spill beside the output: no private temporary folder is needed.
        const PrivateFolderTaken taken;
        // The object above lives until the slot returns, so this run takes place entirely while it
        // is in force.
        const QString again = runAudio<AudioReverseOperation>({m_stereo}, nullptr, d).outputs().value(0);
        QCOMPARE(decodedS16Hash(again), decodedS16Hash(once));
    }

    void fades() {
        const QString d = folder("fades");
        // A constant level shows the ramps themselves: 3 s at 8 kHz, fade in 1 s and out 0.5 s.
        const QString flat = lavfi(d + "/flat.wav", "aevalsrc='0.5':s=8000:d=3", {"-c:a", "pcm_f32le"});
        auto config = AudioFadeOperation::makeConfig(inputsFor({flat}));
        QCOMPARE(config->duration, 3.0);
        // Each slider reaches half of the duration, 3 s / 2 = 1.5 s, so two fades set from the
        // panel cannot overlap.
        QCOMPARE(config->sliderMaximum(), 1.5);
        // The fade in keeps this default of one second for the first run; only the fade out is
        // changed.
        QCOMPARE(config->fadeInText(), QString("1.0s"));
        config->fadeOut = 0.5;
        const AudioRun run = runAudio<AudioFadeOperation>({flat}, config.get());
        QCOMPARE(run.status, QString("Faded flat.wav"));
        const std::vector<float> out = decodeF32(run.outputs().value(0));
        // 3 s at 8 kHz. A wrong length ends the slot here, before the fixed indexes below could
        // read out of range.
        QCOMPARE(out.size(), size_t(24000));
        const auto near = [&](size_t i, float want) { return std::abs(out[i] - want) <= 1.5f * kLsb; };
        QVERIFY(near(0, 0.0f));
        QVERIFY(near(4000, 0.25f));
        // The gain of the fade in at frame i is i / 8000. Frame 4000 therefore has half of the 0.5
        // level, and the last frame of the ramp is still one step short of full.
        QVERIFY(near(7999, 0.5f * 7999 / 8000));
        QVERIFY(near(12000, 0.5f));
        QVERIFY(near(20000, 0.5f));
        // The fade out covers the last 4000 frames, from 20000 on. Frame 22000 is halfway down, at
        // 0.25.
        QVERIFY(near(22000, 0.5f * (1.0f - 2000.0f / 4000)));
        // The last frame keeps a gain of 1/4000: the ramp would reach zero one frame after the
        // end.
        QVERIFY(near(23999, 0.5f / 4000));

        // Longer than the file: both ramps over all of it, multiplied where they meet.
        config->fadeIn = 10;
        config->fadeOut = 10;
        const std::vector<float> both =
            decodeF32(runAudio<AudioFadeOperation>({flat}, config.get()).outputs().value(0));
        // Both ramps are cut to the 3 s of the file, so in the middle each has a gain of 0.5 and
        // the level is 0.5 × 0.5 × 0.5 = 0.125. Ramps of a full 10 s would give another value.
        QVERIFY(std::abs(both[12000] - 0.5f * 0.5f * 0.5f) <= 1.5f * kLsb);
        // Zero leaves the file as it was (apart from 16-bit rounding of the float input).
        config->fadeIn = 0;
        config->fadeOut = 0;
        const std::vector<float> none =
            decodeF32(runAudio<AudioFadeOperation>({flat}, config.get()).outputs().value(0));
        QVERIFY(near(0, 0.5f) || std::abs(none[0] - 0.5f) <= kLsb);
        QVERIFY(std::abs(none[23999] - 0.5f) <= kLsb);
        // A fade that is not a number, or beyond any file, does not stop anything.
        config->fadeIn = std::numeric_limits<double>::quiet_NaN();
        config->fadeOut = 1e300;
        QCOMPARE(runAudio<AudioFadeOperation>({flat}, config.get()).outputs().size(), 1);
        // The sliders of an unreadable first input span one second.
        writeFile(d + "/junk.mp3", "junk");
        QCOMPARE(AudioFadeOperation::makeConfig(inputsFor({d + "/junk.mp3"}))->sliderMaximum(), 1.0);
    }

    void normalize() {
        const QString d = folder("normalize");
        // 441 Hz at 44.1 kHz is exactly 100 samples per period, so samples fall right on the
        // crests and the measured peak is the intended 0.5.
        const QString half =
            lavfi(d + "/half.wav", "aevalsrc='0.5*sin(2*PI*441*t)':s=44100:d=1", {"-c:a", "pcm_s16le"});
        AudioNormalizeConfig config;
        QCOMPARE(config.targetText(), QString("-1.0 dB"));
        const AudioRun run = runAudio<AudioNormalizeOperation>({half}, &config);
        QCOMPARE(run.status, QString("Normalized half.wav"));
        const QString out = run.outputs().value(0);
        QCOMPARE(out, d + "/half (normalized).wav");
        // volumedetect prints its measurement to the log on standard error, and the null output
        // discards the audio itself.
        const ToolRun volume = runTool("ffmpeg", {"-i", out, "-af", "volumedetect", "-f", "null", "-"});
        QVERIFY2(QString::fromUtf8(volume.err).contains("max_volume: -1.0 dB"),
                 volume.err.right(400).constData());
        // -D turns off the dither of sox, whose added noise would blur a comparison this tight.
        mustRun("sox", {"-D", half, d + "/by-sox.wav", "norm", "-1"});
        QVERIFY(maxDifference(decodeF32(out), decodeF32(d + "/by-sox.wav")) <= kLsb);
        // The gain is the target level as a factor, 10^(dB / 20), divided by the peak. For -1 dB
        // and a peak of 0.5 that is about 0.891 / 0.5 = 1.78.
        QCOMPARE(normalizeGain(-1.0, 0.5f), std::pow(10.0f, -0.05f) / 0.5f);
        QCOMPARE(normalizeGain(0.0, 1.0f), 1.0f);

        // Silence fails with its name, the other file of the batch goes through.
        const QString silent = lavfi(d + "/x.wav", "anullsrc=r=8000:cl=mono:d=0.5", {"-c:a", "pcm_s16le"});
        // A silent file has a peak of zero, so no gain can bring it to the target.
        const AudioRun batch = runAudio<AudioNormalizeOperation>({silent, m_mono}, &config, d);
        QCOMPARE(batch.failures(), QStringList{"Zintu can't run this on these files. x.wav is silent."});
        QCOMPARE(batch.outputs(), QStringList{d + "/mono (normalized).wav"});
        QVERIFY(std::abs(peakOf(decodeF32(batch.outputs()[0])) - std::pow(10.0f, -0.05f)) <= kLsb);
    }
};

QTEST_MAIN(TestAudioEffects)
#include "tst_audio_effects.moc"
