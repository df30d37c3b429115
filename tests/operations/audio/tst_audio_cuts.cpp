// Trim, ringtone, merge and silence: where the cuts land, what the outputs are named, and that
// nothing of the person's is touched.
#include "AudioTestTools.h"
#include "framework/OperationError.h"
#include "media/DurationText.h"
#include "operations/audio/AudioMergeOperation.h"
#include "operations/audio/AudioTrimOperation.h"
#include "operations/audio/RingtoneOperation.h"
#include "operations/audio/TrimSilenceOperation.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

class TestAudioCuts : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_threeMinutes;  // 8 kHz mono sine, 16-bit WAV
    QString m_tenSeconds;    // 48 kHz mono, 16-bit WAV

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_threeMinutes = lavfi(m_dir.filePath("song.wav"), "sine=f=500:r=8000:d=180", {"-c:a", "pcm_s16le"});
        m_tenSeconds = lavfi(m_dir.filePath("ten.wav"), "sine=f=500:r=48000:d=10", {"-c:a", "pcm_s16le"});
    }

    void minutesAndSeconds() {
        const QList<std::pair<double, QString>> cases{{-3, "0:00"},    {0, "0:00"},     {0.4, "0:00"},
                                                      {59.4, "0:59"},  {59.5, "1:00"},  {65.2, "1:05"},
                                                      {3725, "62:05"}, {7200, "120:00"}};
        for (const auto& [seconds, text] : cases) QCOMPARE(formatMinutesSeconds(seconds), text);
        // The trim readouts move in tenths and say so: 7.52 s kept reads 0:07.5, not 0:08.
        const QList<std::pair<double, QString>> tenths{
            {-3, "0:00.0"},    {0.04, "0:00.0"},  {0.05, "0:00.1"},     {7.52, "0:07.5"},
            {59.94, "0:59.9"}, {59.96, "1:00.0"}, {3725.25, "62:05.3"}, {7200, "120:00.0"}};
        for (const auto& [seconds, text] : tenths) QCOMPARE(formatMinutesSecondsTenths(seconds), text);
    }

    void trimConfigFromHeader() {
        auto config = AudioTrimOperation::makeConfig(inputsFor({m_threeMinutes}));
        QCOMPARE(config->duration, 180.0);
        QCOMPARE(config->end, 180.0);
        config->start = 30;
        config->end = 120;
        QCOMPARE(config->caption(), QString("Keeps 1:30.0 of 3:00.0."));
        const QString d = folder("trim-config");
        writeFile(d + "/junk.mp3", "junk");
        auto unreadable = AudioTrimOperation::makeConfig(inputsFor({d + "/junk.mp3"}));
        QCOMPARE(unreadable->duration, 0.0);
        QCOMPARE(unreadable->end, 0.0);
        QCOMPARE(unreadable->caption(), QString("Keeps 0:00.0 of 0:00.0."));
    }

    void trim() {
        const QString d = folder("trim");
        AudioTrimConfig config;
        config.start = 30;
        config.end = 90;
        const AudioRun run = runAudio<AudioTrimOperation>({m_threeMinutes}, &config, d);
        QCOMPARE(run.outputs(), QStringList{d + "/song (trimmed).wav"});
        QCOMPARE(run.status, QString("Trimmed song.wav"));
        QCOMPARE(decodedFrames(run.outputs()[0]), qint64(60 * 8000));
        // The kept part is the input's own samples from 30 s on.
        const std::vector<float> in = decodeF32(m_threeMinutes), out = decodeF32(run.outputs()[0]);
        QVERIFY(std::equal(out.begin(), out.end(), in.begin() + 30 * 8000));

        // Start at or after end runs to the end; a negative start is 0; an input shorter than
        // the start fails while the others are cut.
        config.start = 170;
        config.end = 170;
        QCOMPARE(decodedFrames(runAudio<AudioTrimOperation>({m_threeMinutes}, &config, d).outputs().value(0)),
                 qint64(10 * 8000));
        config.start = -5;
        config.end = 2;
        QCOMPARE(decodedFrames(runAudio<AudioTrimOperation>({m_tenSeconds}, &config, d).outputs().value(0)),
                 qint64(2 * 48000));
        config.start = 20;
        config.end = 40;
        const AudioRun batch = runAudio<AudioTrimOperation>({m_tenSeconds, m_threeMinutes}, &config, d);
        QCOMPARE(batch.failures(), QStringList{"Zintu can't run this on these files. That range is empty."});
        QCOMPARE(batch.outputs().size(), 1);

        // MP3 becomes M4A; an AIF input keeps AIFF with its four-letter extension.
        const QString mp3 = lavfi(d + "/clip.mp3", "sine=d=2");
        const QString aif = lavfi(d + "/clip.aif", "sine=d=2");
        config.start = 0.5;
        config.end = 1.5;
        QStringList outs = runAudio<AudioTrimOperation>({mp3, aif}, &config).outputs();
        outs.sort();
        QCOMPARE(outs, (QStringList{d + "/clip (trimmed).aiff", d + "/clip (trimmed).m4a"}));
        QCOMPARE(probe(d + "/clip (trimmed).aiff", "codec_name"), QString("pcm_s16be"));
    }

    void ringtone() {
        const QString d = folder("ringtone");
        const QString song = lavfi(d + "/song.wav", "sine=f=500:r=44100:d=120", {"-c:a", "pcm_s16le"});
        // Somebody's own file where a working file might have gone: never touched.
        writeFile(d + "/song (ringtone).m4a", "the person's own file");
        const QByteArray theirs = sha256(d + "/song (ringtone).m4a");
        auto config = RingtoneOperation::makeConfig(inputsFor({song}));
        QCOMPARE(config->duration, 120.0);
        config->start = 100;
        const AudioRun run = runAudio<RingtoneOperation>({song}, config.get());
        QCOMPARE(run.outputs(), QStringList{d + "/song (ringtone).m4r"});
        QCOMPARE(run.status, QString("Made a ringtone from song.wav"));
        const QString out = run.outputs()[0];
        QCOMPARE(probe(out, "codec_name"), QString("aac"));
        // AAC's last frame is whole: the length is in the container's edit list.
        QVERIFY(std::abs(probe(out, "duration").toDouble() - 20.0) < 0.001);
        QCOMPARE(sha256(d + "/song (ringtone).m4a"), theirs);
        QCOMPARE(leftovers(d, {"song.wav", "song (ringtone).m4a", "song (ringtone).m4r"}), QStringList());

        // At most 30 s, never padded; the input's rate and channels; the same start for every
        // input, and one past the end fails with its name.
        config->start = 0;
        const QString ten = runAudio<RingtoneOperation>({m_tenSeconds}, config.get(), d).outputs().value(0);
        QVERIFY(std::abs(probe(ten, "duration").toDouble() - 10.0) < 0.001);
        QCOMPARE(probe(ten, "sample_rate"), QString("48000"));
        QCOMPARE(probe(ten, "channels"), QString("1"));
        config->start = 50;
        const QString thirty =
            runAudio<RingtoneOperation>({m_threeMinutes}, config.get(), d).outputs().value(0);
        QVERIFY(std::abs(probe(thirty, "duration").toDouble() - 30.0) < 0.001);
        const AudioRun batch = runAudio<RingtoneOperation>({m_tenSeconds, song}, config.get());
        QCOMPARE(
            batch.failures(),
            QStringList{"Zintu can't run this on these files. That start point is past the end of ten.wav."});
        // (1) went to the three-minute song.wav above.
        QCOMPARE(batch.outputs(), QStringList{d + "/song (ringtone) (2).m4r"});
    }

    void merge() {
        const QString d = folder("merge");
        const QString ten = lavfi(d + "/a.wav", "aevalsrc='0.5|0.5':s=8000:d=10", {"-c:a", "pcm_s16le"});
        const QString twenty = lavfi(d + "/b.wav", "aevalsrc='-0.5|-0.5':s=8000:d=20", {"-c:a", "pcm_s16le"});
        AudioMergeConfig config;
        config.setFormatRaw("WAV");
        config.crossfade = 2;
        const AudioRun run = runAudio<AudioMergeOperation>({ten, twenty}, &config);
        QCOMPARE(run.outputs(), QStringList{d + "/a (merged).wav"});
        QCOMPARE(run.result.summary, QString("Merged 2 clips into a (merged).wav."));
        QCOMPARE(run.status, QString("Merged b.wav"));
        const std::vector<float> joined = decodeF32(run.outputs()[0]);
        QCOMPARE(qint64(joined.size()) / 2, qint64(28 * 8000));
        // Linear from the first to the second over the 2 s before the end of the first.
        const auto at = [&](double seconds) { return joined[size_t(seconds * 8000) * 2]; };
        QVERIFY(std::abs(at(7.9) - 0.5f) < 0.001f);
        QVERIFY(std::abs(at(9.0) - 0.0f) < 0.001f);
        QVERIFY(std::abs(at(8.5) - 0.25f) < 0.001f);
        QVERIFY(std::abs(at(10.1) + 0.5f) < 0.001f);

        // Without a panel: one after the other, as 192 kbit/s M4A named after the first given.
        const AudioRun plain = runAudio<AudioMergeOperation>({twenty, ten});
        QCOMPARE(plain.outputs(), QStringList{d + "/b (merged).m4a"});
        QVERIFY(std::abs(probe(plain.outputs()[0], "duration").toDouble() - 30.0) < 0.001);
        QCOMPARE(probe(plain.outputs()[0], "codec_name"), QString("aac"));

        // A 48 kHz mono file after an 8 kHz stereo one comes out at 8 kHz stereo; a second file
        // shorter than the crossfade disappears into the first's end.
        const QString mono48 = lavfi(d + "/c.wav", "sine=r=48000:d=1", {"-c:a", "pcm_s16le"});
        config.crossfade = 0;
        const QString mixed = runAudio<AudioMergeOperation>({ten, mono48}, &config).outputs().value(0);
        QCOMPARE(probe(mixed, "sample_rate"), QString("8000"));
        QCOMPARE(probe(mixed, "channels"), QString("2"));
        QVERIFY(std::abs(decodedFrames(mixed) - 11 * 8000) <= 2);
        config.crossfade = 5;
        const QString swallowed = runAudio<AudioMergeOperation>({ten, mono48}, &config).outputs().value(0);
        QCOMPARE(decodedFrames(swallowed), qint64(10 * 8000));

        // One input is a copy; an undecodable one fails the whole merge and leaves nothing.
        const AudioRun single = runAudio<AudioMergeOperation>({ten}, &config);
        QCOMPARE(single.result.summary, QString("Merged 1 clip into a (merged) (3).wav."));
        QCOMPARE(decodedS16Hash(single.outputs()[0]), decodedS16Hash(ten));
        const QString e = folder("merge-fails");
        const QString first = lavfi(e + "/first.wav", "sine=d=1", {"-c:a", "pcm_s16le"});
        writeFile(e + "/broken.mp3", QByteArray(4096, '\x55'));
        QCOMPARE(failureOf<AudioMergeOperation>({first, e + "/broken.mp3"}, config),
                 QString("Couldn't read broken.mp3."));
        QCOMPARE(leftovers(e, {"first.wav", "broken.mp3"}), QStringList());
        QCOMPARE(config.crossfadeText(), QString("5.0s"));
        config.crossfade = 0.03;
        QCOMPARE(config.crossfadeText(), QString("Off"));
    }

    void silence() {
        const QString d = folder("silence");
        // 2 s silence, 5 s tone, 1 s silence, 5 s tone, 3 s silence.
        const QString pauses =
            lavfi(d + "/talk.wav",
                  "aevalsrc='(between(t\\,2\\,7)+between(t\\,8\\,13))*0.5*sin(2*PI*300*t)':s=8000:d=16",
                  {"-c:a", "pcm_s16le"});
        const ToolRun detect =
            runTool("ffmpeg", {"-i", pauses, "-af", "silencedetect=n=-40dB:d=0.5", "-f", "null", "-"});
        QVERIFY(detect.err.contains("silence_end: 2") && detect.err.contains("silence_start: 13"));
        TrimSilenceConfig config;
        AudioRun run = runAudio<TrimSilenceOperation>({pauses}, &config);
        QCOMPARE(run.outputs(), QStringList{d + "/talk (silence).wav"});
        QCOMPARE(run.result.summary, QString("Produced 1 clip."));
        // Each cut within one 30 ms window of where silencedetect puts it.
        QVERIFY(std::abs(decodedFrames(run.outputs()[0]) - 11 * 8000) <= 2 * 240);

        config.setModeRaw("Split");
        QVERIFY(config.showsMinSilence());
        run = runAudio<TrimSilenceOperation>({pauses}, &config);
        QCOMPARE(run.outputs(),
                 (QStringList{d + "/talk (silence, part 1).wav", d + "/talk (silence, part 2).wav"}));
        QCOMPARE(run.result.summary, QString("Produced 2 clips."));
        for (const QString& clip : run.outputs())
            QVERIFY(std::abs(decodedFrames(clip) - 5 * 8000) <= 2 * 240);
        config.minSilence = 1.5;
        QCOMPARE(runAudio<TrimSilenceOperation>({pauses}, &config).outputs(),
                 QStringList{d + "/talk (silence) (1).wav"});

        // Silent windows by the combined level: one channel at RMS 0.014, the other silent, is
        // 0.0099, below -40 dB; a partial window counts over what it has.
        AudioBuffer stereo(2, 240, 8000);
        std::fill(stereo.channels[0].begin(), stereo.channels[0].end(), 0.014f);
        QVERIFY(findSoundSegments(stereo, TrimSilenceConfig::Mode::trim, -40, 0.5).empty());
        std::fill(stereo.channels[1].begin(), stereo.channels[1].end(), 0.014f);
        QCOMPARE(findSoundSegments(stereo, TrimSilenceConfig::Mode::split, -40, 0.5),
                 (std::vector<SoundSegment>{{0, 240}}));
        AudioBuffer short1000(1, 1000, 44100);
        std::fill(short1000.channels[0].begin(), short1000.channels[0].end(), 0.5f);
        QCOMPARE(findSoundSegments(short1000, TrimSilenceConfig::Mode::trim, -40, 0.5),
                 (std::vector<SoundSegment>{{0, 1000}}));

        // The run stops at a silent input: what came before stays, what comes after is not read.
        const QString e = folder("silence-fails");
        const QString song = lavfi(e + "/song.mp3", "sine=d=1");
        const QString quiet = lavfi(e + "/quiet.wav", "anullsrc=r=8000:cl=mono:d=1", {"-c:a", "pcm_s16le"});
        const QString third = lavfi(e + "/third.wav", "sine=d=1", {"-c:a", "pcm_s16le"});
        QCOMPARE(failureOf<TrimSilenceOperation>({song, quiet, third}, config),
                 QString("Zintu can't run this on these files. quiet.wav is entirely silent."));
        QCOMPARE(leftovers(e, {"song.mp3", "quiet.wav", "third.wav"}), QStringList{"song (silence).m4a"});
    }
};

QTEST_MAIN(TestAudioCuts)
#include "tst_audio_cuts.moc"
