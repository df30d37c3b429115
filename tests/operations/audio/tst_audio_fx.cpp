// Speed / pitch and voice effects on real files: lengths against rubberband's own command line,
// pitch measured on the decoded output, effect determinism, the output names and texts, and
// that failures and cancellation leave nothing behind.
#include "AudioTestTools.h"
#include "framework/OperationError.h"
#include "framework/Progress.h"
#include "operations/audio/AudioSpeedOperation.h"
#include "operations/audio/AudioVoiceEffectsOperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The frequency of a steady tone (first channel) from its rising zero crossings, interpolated,
// over the middle half of the file.
double toneFrequency(const QString& path) {
    const int rate = probe(path, "sample_rate").toInt();
    // Asking ffmpeg for one channel makes each element one frame, so indexes convert directly to
    // time.
    const std::vector<float> s = decodeF32(path, {"-ac", "1"});
    // Leaving out the first and last quarter keeps onsets, fades and codec padding out of the
    // measurement.
    const size_t from = s.size() / 4, to = s.size() * 3 / 4;
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        // Only the step from zero or below to above zero counts, which gives one crossing per
        // period and a divisor below that is never zero.
        if (s[i] <= 0 && s[i + 1] > 0) {
            // A straight line between the two samples places the crossing between frames: values
            // of -0.1 and 0.3 put it at i + 0.25.
            const double t = double(i) + double(s[i]) / double(s[i] - s[i + 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods: 441 crossings spread over 44100 frames at 44.1 kHz give
    // 440 Hz. Fewer than two give 0, which no pitch check accepts.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// RMS level in dB of the decoded file between 10 % and 90 % of its length.
double levelDb(const QString& path) {
    const std::vector<float> s = decodeF32(path, {"-ac", "1"});
    double sum = 0;
    const size_t from = s.size() / 10, to = s.size() * 9 / 10;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    // Ten times the logarithm of the mean square equals twenty times that of the RMS. A file
    // without samples gives NaN, and the comparisons on it then fail.
    return 10 * std::log10(sum / double(to - from));
}

// The sine source of ffmpeg plays at an eighth of full scale, so volume=4 raises it to about half,
// with headroom left. The codec follows from the file extension.
QString sine(const QString& path, int frequency, double seconds, int rate = 44100, int channels = 1) {
    return lavfi(
        path, QString("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(rate).arg(seconds),
        {"-af", "volume=4", "-ac", QString::number(channels)});
}

// Rate is a speed factor and pitch counts semitones. Callers pass get() on the temporary, which
// stays alive until the run in the same expression has returned.
std::unique_ptr<AudioSpeedConfig> speed(double rate, double pitch) {
    auto config = std::make_unique<AudioSpeedConfig>();
    config->rate = rate;
    config->pitch = pitch;
    return config;
}

std::unique_ptr<AudioVoiceEffectsConfig> effect(audiofx::VoiceEffect e) {
    auto config = std::make_unique<AudioVoiceEffectsConfig>();
    config->effect = e;
    return config;
}

}  // namespace

// Checks the speed and voice effect operations from their texts and type properties to rendered
// files. Most slots generate a tone in a folder of their own, run an operation beside it and
// measure the decoded output with the helpers above: frame count for tempo, zero crossings for
// pitch, RMS for filtering. The slots share nothing but the scratch directory, so they don't
// depend on each other. The last two look at what stays in the folder after a failure or a
// cancellation.
class TestAudioFx : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void texts() {
        AudioSpeedConfig s;
        // The rate has two decimals, and the pitch carries its sign even at zero.
        const QList<std::tuple<double, double, QString, QString>> cases{
            {1.0, 0, "1.00×", "+0 st"}, {1.25, -5, "1.25×", "-5 st"}, {0.5, 12, "0.50×", "+12 st"}};
        for (const auto& [rate, pitch, rateText, pitchText] : cases) {
            s.rate = rate;
            s.pitch = pitch;
            QCOMPARE(s.rateText(), rateText);
            QCOMPARE(s.pitchText(), pitchText);
        }
        QCOMPARE(AudioVoiceEffectsConfig::effectOptions(),
                 QStringList({"Chipmunk", "Deep", "Robot", "Cathedral", "Radio"}));
        AudioVoiceEffectsConfig e;
        QCOMPARE(e.effectRaw(), QString("Chipmunk"));
        QSignalSpy changed(&e, &AudioVoiceEffectsConfig::changed);
        e.setEffectRaw("Cathedral");
        // An unknown name is ignored: the effect stays at Cathedral and no signal is sent, so the
        // count below is 1 and not 2.
        e.setEffectRaw("Nonsense");
        QCOMPARE(e.effect, audiofx::VoiceEffect::cathedral);
        QCOMPARE(changed.count(), 1);

        const auto& speedType = OperationType::of<AudioSpeedOperation>();
        QCOMPARE(speedType.id(), QString("audio.speed"));
        QCOMPARE(speedType.title(), QString("Speed / Pitch"));
        QVERIFY(speedType.isConfigurable() && speedType.isPerFile());
        const auto& fxType = OperationType::of<AudioVoiceEffectsOperation>();
        QCOMPARE(fxType.id(), QString("audio.voice-effects"));
        QCOMPARE(fxType.title(), QString("Voice Effects"));
        // Audio only: a movie or a PDF among the inputs is refused.
        const QString dir = folder("accept");
        const QString wav = sine(dir + "/a.wav", 440, 0.1);
        const QString movie = lavfi(dir + "/m.mp4", "testsrc2=duration=0.2", {"-pix_fmt", "yuv420p"});
        QVERIFY(speedType.canRun(inputsFor({wav})));
        // One unsuitable file refuses the whole selection, even beside a valid one.
        QVERIFY(!speedType.canRun(inputsFor({wav, movie})));
        // An empty selection is refused too.
        QVERIFY(!fxType.canRun(inputsFor({})));
    }

    void speedMatchesTheStretchersOwnTool() {
        // Rate 2 halves the length as `rubberband -T 2 --fine` does, and keeps the pitch.
        const QString dir = folder("rate2");
        const QString in = sine(dir + "/take.wav", 440, 6, 44100, 2);
        const AudioRun run = runAudio<AudioSpeedOperation>({in}, speed(2, 0).get());
        QCOMPARE(run.failures(), QStringList());
        QCOMPARE(run.outputs(), QStringList{dir + "/take (speed).wav"});
        QCOMPARE(run.status, QString("Re-timed take.wav"));
        // -T 2 doubles the tempo and --fine selects the finer engine, so the reference has the
        // same stretch as our run.
        mustRun("rubberband", {"-q", "-T", "2", "--fine", in, dir + "/reference.wav"});
        const QString out = run.outputs().front();
        const double ours = double(decodedFrames(out)) / 44100;
        const double theirs = double(decodedFrames(dir + "/reference.wav")) / 44100;
        // ±0.05 s on a minute, scaled to this clip.
        QVERIFY2(std::abs(ours - theirs) <= 0.05 * 6 / 60,
                 qPrintable(QString("%1 vs %2").arg(ours).arg(theirs)));
        // Within 1 % of the input tone. Simply playing the file twice as fast would give 880 Hz
        // and fail.
        QVERIFY(std::abs(toneFrequency(out) - 440) < 4.4);
        QCOMPARE(probe(out, "channels"), QString("2"));
        QCOMPARE(probe(out, "codec_name"), QString("pcm_s16le"));
    }

    void pitchOctaveKeepsLength() {
        const QString dir = folder("pitch");
        const QString in = sine(dir + "/tone.flac", 440, 2, 48000);
        // Twelve semitones are one octave, so 440 Hz must become 880 Hz while rate 1 leaves the
        // tempo alone.
        const AudioRun run = runAudio<AudioSpeedOperation>({in}, speed(1, 12).get());
        QCOMPARE(run.failures(), QStringList());
        const QString out = run.outputs().value(0);
        QCOMPARE(out, dir + "/tone (speed).flac");
        // An exact match, with no tolerance: any delay or padding from the stretcher must be
        // trimmed, leaving 2 s × 48000 = 96000 frames.
        QCOMPARE(decodedFrames(out), decodedFrames(in));
        const double f = toneFrequency(out);
        QVERIFY2(std::abs(f - 880) <= 8.8, qPrintable(QString::number(f)));
        QCOMPARE(probe(out, "sample_rate"), QString("48000"));
    }

    void sameFormatOutputs_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("codec");
        QTest::newRow("wav") << "a.wav"
                             << "a (speed).wav"
                             << "pcm_s16le";
        // Some outputs change their extension: aif becomes aiff, and mp3 becomes m4a with AAC
        // inside. The third column is the codec name as probe reports it.
        QTest::newRow("aif gives aiff") << "b.aif"
                                        << "b (speed).aiff"
                                        << "pcm_s16be";
        QTest::newRow("mp3 gives m4a") << "c.mp3"
                                       << "c (speed).m4a"
                                       << "aac";
        QTest::newRow("caf") << "d.caf"
                             << "d (speed).caf"
                             << "pcm_s24le";
    }
    void sameFormatOutputs() {
        // The run without a panel: rate 1, pitch 0, the input's rate and channel count kept.
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, codec);
        // Every row has its own folder, so the outputs always get their plain names without a
        // number.
        const QString dir = folder("same-" + input);
        const QString in = sine(dir + "/" + input, 300, 1, 22050, 1);
        const AudioRun run = runAudio<AudioSpeedOperation>({in});
        QCOMPARE(run.failures(), QStringList());
        QCOMPARE(run.outputs(), QStringList{dir + "/" + output});
        QCOMPARE(probe(run.outputs().front(), "codec_name"), codec);
        QCOMPARE(probe(run.outputs().front(), "sample_rate"), QString("22050"));
        QCOMPARE(probe(run.outputs().front(), "channels"), QString("1"));
        // 0.05 s is about 1100 frames here, which leaves room for the padding of the AAC row.
        QVERIFY(std::abs(double(decodedFrames(run.outputs().front())) / 22050 - 1.0) < 0.05);
    }

    void effectsAreRepeatableAndNamed() {
        // The same effect twice gives the same samples under the next free name.
        const QString dir = folder("repeat");
        const QString in =
            lavfi(dir + "/take.wav", "sine=frequency=330:duration=1.5,aformat=channel_layouts=stereo",
                  {"-af", "volume=3"});
        // Goes through the table of recipes itself, so an effect added there is covered without a
        // change here.
        for (const auto& recipe : audiofx::kVoiceEffects) {
            const auto config = effect(recipe.effect);
            const QString word = AudioVoiceEffectsConfig::rawValue(recipe.effect);
            const AudioRun a = runAudio<AudioVoiceEffectsOperation>({in}, config.get());
            // The output of the first run is still there, so this one has to take the name ending
            // in (1) and must not overwrite it.
            const AudioRun b = runAudio<AudioVoiceEffectsOperation>({in}, config.get());
            QCOMPARE(a.failures(), QStringList());
            QCOMPARE(a.outputs(), QStringList{dir + "/take (fx, " + word.toLower() + ").wav"});
            QCOMPARE(b.outputs(), QStringList{dir + "/take (fx, " + word.toLower() + ") (1).wav"});
            QCOMPARE(a.status, "Applied " + word + " to take.wav");
            // Hashes the whole files, so headers and metadata must repeat as well as the samples.
            // Unseeded noise or a time stamp in the file would show up here.
            QCOMPARE(sha256(a.outputs().front()), sha256(b.outputs().front()));
            QCOMPARE(probe(a.outputs().front(), "channels"), QString("2"));
        }
    }

    void effectPitches_data() {
        QTest::addColumn<int>("effect");
        QTest::addColumn<double>("expected");
        // Seven semitones up: 440 × 2^(7/12) = 659.26 Hz. The deep voice lies six semitones down:
        // 440 × 2^(-6/12) = 311.13 Hz.
        QTest::newRow("chipmunk") << int(audiofx::VoiceEffect::chipmunk) << 659.26;
        QTest::newRow("deep") << int(audiofx::VoiceEffect::deep) << 311.13;
    }
    void effectPitches() {
        QFETCH(int, effect);
        QFETCH(double, expected);
        const QString dir = folder("pitch-" + QString::number(effect));
        const QString in = sine(dir + "/song.mp3", 440, 2);
        // The fetched value named effect hides the helper of that name, which is why the call
        // below needs the leading colons.
        const AudioRun run =
            runAudio<AudioVoiceEffectsOperation>({in}, ::effect(audiofx::VoiceEffect(effect)).get());
        QCOMPARE(run.failures(), QStringList());
        QVERIFY(run.outputs().value(0).endsWith(".m4a"));
        const double f = toneFrequency(run.outputs().front());
        QVERIFY2(std::abs(f - expected) <= expected * 0.01, qPrintable(QString::number(f)));
        // The tempo never changes.
        QVERIFY(std::abs(double(decodedFrames(run.outputs().front())) / 44100 - 2.0) < 0.05);
    }

    void radioKeepsTheVoiceBand() {
        const QString dir = folder("radio");
        // Renders one tone through the radio effect and returns its level. The source tones are
        // equally loud, so a difference between two results comes from the effect.
        const auto level = [&](int frequency) {
            const QString in = sine(dir + QString("/t%1.wav").arg(frequency), frequency, 1);
            const AudioRun run =
                runAudio<AudioVoiceEffectsOperation>({in}, effect(audiofx::VoiceEffect::radio).get());
            return levelDb(run.outputs().value(0));
        };
        const double voice = level(1000);
        // The 1 kHz tone is the reference within the voice band; tones far below and far above it
        // must come out at least 5 dB quieter.
        QVERIFY2(level(100) <= voice - 5, qPrintable(QString::number(level(100) - voice)));
        QVERIFY2(level(8000) <= voice - 5, qPrintable(QString::number(level(8000) - voice)));
    }

    void cathedralTailIsAtMostTwoSeconds() {
        const QString dir = folder("cathedral");
        const QString in = sine(dir + "/take.wav", 440, 1, 22050, 2);
        const AudioRun run =
            runAudio<AudioVoiceEffectsOperation>({in}, effect(audiofx::VoiceEffect::cathedral).get());
        QCOMPARE(run.failures(), QStringList());
        const qint64 frames = decodedFrames(run.outputs().value(0));
        // The input lasts 1 s, or 22050 frames. More than 1.5 s proves that the tail is written
        // out instead of being cut at the end of the input, and 3 s is the input plus the longest
        // tail.
        QVERIFY(frames > 22050 + 22050 / 2);
        QVERIFY(frames <= 22050 * 3);
    }

    void failuresLeaveNothing() {
        // A file without frames and a file that is no audio fail alone; the other input goes on.
        const QString dir = folder("fail");
        // A proper header that announces no audio data, while the next file has no header at all.
        // The two fail for different reasons but with the same wording.
        writeFile(dir + "/empty.wav", wavHeader(44100, 1, 0));
        writeFile(dir + "/noise.wav", QByteArray(4096, 'x'));
        const QString good = sine(dir + "/good.wav", 440, 0.5);
        const AudioRun run = runAudio<AudioVoiceEffectsOperation>(
            {dir + "/empty.wav", dir + "/noise.wav", good}, effect(audiofx::VoiceEffect::deep).get());
        QCOMPARE(run.outputs(), QStringList{dir + "/good (fx, deep).wav"});
        QStringList failures = run.failures();
        // Sorted so that the check doesn't depend on the order in which the failures are reported.
        failures.sort();
        QCOMPARE(failures, QStringList({"Couldn't read empty.wav.", "Couldn't read noise.wav."}));
        // The inputs and the one good output are named here; anything else in the folder, such as
        // a half-written file, would be listed and fail the check.
        QCOMPARE(leftovers(dir, {"empty.wav", "noise.wav", "good.wav", "good (fx, deep).wav"}),
                 QStringList());

        // A configuration of another class is refused.
        AudioVoiceEffectsConfig wrong;
        // The valid input makes sure that the refusal comes from the configuration and not from
        // the file.
        QCOMPARE(failureOf<AudioSpeedOperation>({good}, wrong),
                 QString("Zintu can't run this on these files. Bad config."));
    }

    void cancellingARenderLeavesNothing() {
        const QString dir = folder("cancel");
        // Two minutes at half speed make four minutes of output, enough work for the cancellation
        // to arrive in the middle of it.
        const QString in = sine(dir + "/long.wav", 440, 120, 8000);
        OperationContext context(1);
        const auto progress = context.runProgress();
        // The observer is handed to the progress object itself, so it holds only a weak pointer; a
        // shared one could keep the object alive through its own callback.
        std::weak_ptr<Progress> weak = progress;
        progress->observeFraction([weak] {
            // Waiting for a tenth of the work means that rendering is under way when the
            // cancellation comes, so there is something to clean up.
            if (auto p = weak.lock(); p && p->fractionCompleted() > 0.1) p->cancel();
        });
        const auto config = speed(0.5, 3);
        bool cancelled = false;
        try {
            runOnInputs<AudioSpeedOperation>(inputsFor({in}), config.get(), context);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        // Without this flag a run that ignored the cancellation and finished normally would not be
        // told apart from one that stopped.
        QVERIFY(cancelled);
        QCOMPARE(leftovers(dir, {"long.wav"}), QStringList());
    }
};

// The guiless main starts only a core application, so these tests need no display.
QTEST_GUILESS_MAIN(TestAudioFx)
#include "tst_audio_fx.moc"
