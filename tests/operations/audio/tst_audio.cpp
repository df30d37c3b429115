#include "AudioTestTools.h"
#include "SoundFixtures.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "media/AudioBuffer.h"
#include "media/AudioCommon.h"
#include "media/AudioFileWriter.h"
#include "media/AudioOutputFormat.h"
#include "media/AudioPCMReader.h"
#include "media/MediaInput.h"
#include "operations/audio/AudioConvertOperation.h"
#include "operations/audio/AudioFadeOperation.h"
#include "operations/audio/AudioMergeOperation.h"
#include "operations/audio/AudioNormalizeOperation.h"
#include "operations/audio/AudioReverseOperation.h"
#include "operations/audio/AudioTrimOperation.h"
#include "operations/audio/RingtoneOperation.h"
#include "platform/LocalNames.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>

using namespace zintu;
using namespace zintu::testing;

namespace {

AudioBuffer bufferOf(std::initializer_list<std::vector<float>> channels, int rate = 1000) {
    AudioBuffer b;
    b.sampleRate = rate;
    for (const auto& c : channels) b.channels.push_back(c);
    return b;
}

// What follows a FLAC file's metadata blocks: its frames.
QByteArray flacFrames(const QByteArray& file) {
    qsizetype at = 4;  // "fLaC"
    for (;;) {
        const bool last = uchar(file.at(at)) & 0x80;
        at += 4 + (qsizetype(uchar(file.at(at + 1))) << 16 | qsizetype(uchar(file.at(at + 2))) << 8 |
                   qsizetype(uchar(file.at(at + 3))));
        if (last) return file.mid(at);
    }
}

// The message of a run's one failure, whether the run went on to report it or failed with it.
QString onlyFailure(const OperationType& type, const QString& input, OperationConfig* config) {
    try {
        const OperationResult result = runOperation(type, QStringList{input}, config);
        return result.failures.isEmpty() ? QStringLiteral("no failure") : result.failures[0].message;
    } catch (const OperationError& e) {
        return e.userMessage();
    }
}

std::unique_ptr<AudioConvertConfig> convertConfig(
    AudioOutputFormat format, AudioConvertConfig::Rate rate = AudioConvertConfig::Rate::keep) {
    auto config = std::make_unique<AudioConvertConfig>();
    config->format = format;
    config->rate = rate;
    return config;
}

}  // namespace

class TestAudio : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void formatsAndAcceptance() {
        QCOMPARE(allAudioOutputFormats().size(), 5);
        QCOMPARE(rawValue(AudioOutputFormat::aiff), QString("AIFF"));
        QCOMPARE(fileExtension(AudioOutputFormat::aiff), QString("aiff"));
        QCOMPARE(audioOutputFormat(u"CAF"), AudioOutputFormat::caf);
        QVERIFY(!audioOutputFormat(u"caf"));
        const QList<std::pair<QString, AudioOutputFormat>> byName{
            {"Song.AIF", AudioOutputFormat::aiff}, {"x.aifc", AudioOutputFormat::aiff},
            {"x.WAV", AudioOutputFormat::wav},     {"x.flac", AudioOutputFormat::flac},
            {"x.caf", AudioOutputFormat::caf},     {"x.mp3", AudioOutputFormat::m4a},
            {"x.m4a", AudioOutputFormat::m4a},     {"noextension", AudioOutputFormat::m4a}};
        for (const auto& [name, format] : byName) QCOMPARE(audioFormatForExtension(name), format);

        const QString d = folder("accept");
        const QString mp3 = lavfi(d + "/a.mp3", "sine=duration=0.2");
        const QString m4a = lavfi(d + "/a.m4a", "sine=duration=0.2");
        const QString caf = lavfi(d + "/a.caf", "sine=duration=0.2");
        const QString pdf = makeRealFile(d, "a.pdf");
        const QString mp4 = makeRealFile(d, "a.mp4");
        writeFile(d + "/list.m3u", "#EXTM3U\na.mp3\n");
        const auto accepts = [](const QStringList& files) {
            return AudioConvertOperation::descriptor.accepts.admits(inputsFor(files));
        };
        QVERIFY(accepts({mp3, m4a}));
        QVERIFY(accepts({caf}));
        QVERIFY(!accepts({mp3, pdf}));
        QVERIFY(!accepts({mp4}));
        QVERIFY(!accepts({d + "/list.m3u"}));
        QVERIFY(!accepts({}));
        // A CAF file is audio by its magic too, whatever its name.
        QVERIFY(QFile::copy(caf, d + "/caf-without-extension"));
        QCOMPARE(ContentType::forFile(d + "/caf-without-extension").mimeName(), QString("audio/x-caf"));
    }

    void bufferFunctions() {
        const AudioBuffer thousand = [] {
            AudioBuffer b(1, 1000, 1000);
            for (int i = 0; i < 1000; ++i) b.channels[0][size_t(i)] = float(i);
            return b;
        }();
        const auto s1 = sliceFrames(thousand, -100, 50);
        QVERIFY(s1 && s1->frameCount() == 50 && s1->channels[0][0] == 0 && s1->channels[0][49] == 49);
        const auto s2 = sliceFrames(thousand, 900, 5000);
        QVERIFY(s2 && s2->frameCount() == 100 && s2->channels[0][0] == 900);
        QVERIFY(!sliceFrames(thousand, 500, 500));

        // Appending never drops frames, whatever room the destination had.
        AudioBuffer acc = bufferOf({{1, 2}});
        appendFrames(bufferOf({{3, 4, 5}}), acc);
        QCOMPARE(acc.channels[0], (std::vector<float>{1, 2, 3, 4, 5}));
        QVERIFY_THROWS_EXCEPTION(OperationError, appendFrames(bufferOf({{1}, {1}}), acc));

        QCOMPARE(peakMagnitude(bufferOf({{-0.8f}, {0.5f}})), 0.8f);
        QCOMPARE(peakMagnitude(AudioBuffer()), 0.0f);
        AudioBuffer g = bufferOf({{0.75f, 0.1f}});
        applyGain(g, 2.0f);
        QCOMPARE(g.channels[0][0], 1.5f);

        AudioBuffer f = bufferOf({{1, 1, 1, 1}});
        applyLinearFades(f, 4, 0);
        QCOMPARE(f.channels[0], (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
        f = bufferOf({{1, 1, 1, 1}});
        applyLinearFades(f, 0, 4);
        QCOMPARE(f.channels[0], (std::vector<float>{1, 0.75f, 0.5f, 0.25f}));
        // Block by block gives what the whole buffer gets.
        AudioBuffer whole(1, 1000, 1000), pieces(1, 1000, 1000);
        std::fill(whole.channels[0].begin(), whole.channels[0].end(), 1.0f);
        pieces = whole;
        applyLinearFades(whole, 300, 700);
        for (qint64 at = 0; at < 1000; at += 128) {
            auto block = *sliceFrames(pieces, at, at + 128);
            applyLinearFadesAt(block, at, 1000, 300, 700);
            std::copy(block.channels[0].begin(), block.channels[0].end(), pieces.channels[0].begin() + at);
        }
        QCOMPARE(pieces.channels[0], whole.channels[0]);

        AudioBuffer at48(2, 48000, 48000);
        const AudioBuffer at44 = convertBuffer(at48, 44100, 2);
        QVERIFY(std::abs(at44.frameCount() - 44100) <= 2);
        const AudioBuffer mono = convertBuffer(bufferOf({{1.0f, 0.5f}, {0.0f, -0.5f}}), 1000, 1);
        QCOMPARE(mono.channels[0], (std::vector<float>{0.5f, 0.0f}));
    }

    void convertFormats_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("sampleFormat");
        QTest::newRow("M4A") << "M4A"
                             << "aac"
                             << "fltp";
        QTest::newRow("WAV") << "WAV"
                             << "pcm_s16le"
                             << "s16";
        QTest::newRow("AIFF") << "AIFF"
                              << "pcm_s16be"
                              << "s16";
        QTest::newRow("FLAC") << "FLAC"
                              << "flac"
                              << "s16";
        QTest::newRow("CAF") << "CAF"
                             << "pcm_s24le"
                             << "s32";
    }
    void convertFormats() {
        QFETCH(QString, format);
        QFETCH(QString, codec);
        QFETCH(QString, sampleFormat);
        const QString d = folder("formats-" + format);
        // Noise asks the AAC encoder for every bit it is allowed.
        const QString song =
            lavfi(d + "/song.wav", "anoisesrc=d=2:a=0.5:r=44100,aformat=channel_layouts=stereo",
                  {"-c:a", "pcm_s16le"});
        auto config = convertConfig(*audioOutputFormat(format));
        const AudioRun run = runAudio<AudioConvertOperation>({song}, config.get());
        QCOMPARE(run.failures(), QStringList());
        const QString out = d + "/song (converted)." + format.toLower();
        QCOMPARE(run.outputs(), QStringList{out});
        QCOMPARE(run.status, "Converted song.wav → " + format);
        const auto info = streamInfo(out);
        QCOMPARE(info["codec_name"], codec);
        QCOMPARE(info["sample_fmt"], sampleFormat);
        QCOMPARE(info["sample_rate"], QString("44100"));
        QCOMPARE(info["channels"], QString("2"));
        if (format == "M4A") {
            const double kbps = info["bit_rate"].toDouble() / 1000.0;
            QVERIFY2(std::abs(kbps - 192.0) <= 19.2, qPrintable(QString::number(kbps)));
            QCOMPARE(info["major_brand"], QString("M4A"));
        } else {
            // Lossless: the very samples of the input.
            QCOMPARE(decodedS16Hash(out), decodedS16Hash(song));
        }
        QCOMPARE(leftovers(d, {"song.wav", QFileInfo(out).fileName()}), QStringList());
    }

    void convertRatesAndChannels() {
        const QString d = folder("rates");
        const QString sine48 = lavfi(d + "/tone.wav", "sine=f=1000:r=48000:d=1", {"-c:a", "pcm_s16le"});
        auto to44 = convertConfig(AudioOutputFormat::wav, AudioConvertConfig::Rate::r44);
        const QString out44 = runAudio<AudioConvertOperation>({sine48}, to44.get()).outputs().value(0);
        QCOMPARE(probe(out44, "sample_rate"), QString("44100"));
        QVERIFY(std::abs(decodedFrames(out44) - 44100) <= 2);
        QVERIFY(std::abs(roughFrequency(out44) - 1000) <= 10);

        // "22k" is 22050, and a mono input stays mono in every format.
        const QString mono = lavfi(d + "/mono.mp3", "sine=f=440:r=44100:d=1");
        for (AudioOutputFormat format : allAudioOutputFormats()) {
            auto config = convertConfig(format, AudioConvertConfig::Rate::r22);
            const QString out = runAudio<AudioConvertOperation>({mono}, config.get()).outputs().value(0);
            const auto info = streamInfo(out);
            QCOMPARE(info["sample_rate"], QString("22050"));
            QCOMPARE(info["channels"], QString("1"));
        }
        // "48k" on a 48 kHz input, like "Keep", does not resample: the samples stay.
        auto keep48 = convertConfig(AudioOutputFormat::flac, AudioConvertConfig::Rate::r48);
        QCOMPARE(decodedS16Hash(runAudio<AudioConvertOperation>({sine48}, keep48.get()).outputs().value(0)),
                 decodedS16Hash(sine48));
    }

    void convertM4AKeepsTimingAndClampsIntegers() {
        const QString d = folder("timing");
        // The encoder's priming is in the edit list: an impulse at 0.5 s decodes there.
        const QString impulse = lavfi(
            d + "/impulse.wav", "aevalsrc='if(eq(n\\,24000)\\,0.9\\,0)':s=48000:d=1", {"-c:a", "pcm_s16le"});
        auto m4a = convertConfig(AudioOutputFormat::m4a);
        const QString out = runAudio<AudioConvertOperation>({impulse}, m4a.get()).outputs().value(0);
        const std::vector<float> decoded = decodeF32(out);
        const auto peak = std::max_element(decoded.begin(), decoded.end(),
                                           [](float a, float b) { return std::abs(a) < std::abs(b); });
        QVERIFY2(std::abs((peak - decoded.begin()) - 24000) <= 2,
                 qPrintable(QString::number(peak - decoded.begin())));

        // Float beyond full scale becomes the largest integer sample, never wraps around.
        const QString loud =
            lavfi(d + "/loud.wav", "aevalsrc='1.5*sin(2*PI*50*t)':s=8000:d=0.1", {"-c:a", "pcm_f32le"});
        auto wav = convertConfig(AudioOutputFormat::wav);
        const QString clipped = runAudio<AudioConvertOperation>({loud}, wav.get()).outputs().value(0);
        const std::vector<float> in = decodeF32(loud), outSamples = decodeF32(clipped);
        QCOMPARE(outSamples.size(), in.size());
        int saturated = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] > 1.0f) {
                QCOMPARE(outSamples[i], 32767.0f / 32768.0f);
                ++saturated;
            }
            if (in[i] < -1.0f) QCOMPARE(outSamples[i], -1.0f);
        }
        QVERIFY(saturated > 10);
    }

    void convertNamesAndRetries() {
        const QString d = folder("names");
        const QString mp3 = lavfi(d + "/song.mp3", "sine=d=0.5");
        const QString wav = lavfi(d + "/song.wav", "sine=d=0.5");
        auto flac = convertConfig(AudioOutputFormat::flac);
        QStringList outs = runAudio<AudioConvertOperation>({mp3, wav}, flac.get()).outputs();
        outs.sort();
        QCOMPARE(outs, (QStringList{d + "/song (converted) (1).flac", d + "/song (converted).flac"}));

        // A bit rate the encoder may not take at 8 kHz mono still gives a file; M4A to M4A too.
        const QString low = lavfi(d + "/low.m4a", "sine=r=8000:d=0.5");
        auto m4a = convertConfig(AudioOutputFormat::m4a);
        m4a->bitRateKbps = 320;
        const AudioRun run = runAudio<AudioConvertOperation>({low}, m4a.get());
        QCOMPARE(run.outputs(), QStringList{d + "/low (converted).m4a"});
        QCOMPARE(probe(run.outputs().value(0), "codec_name"), QString("aac"));

        // A headless run takes the defaults: M4A at the input's rate.
        QCOMPARE(runAudio<AudioConvertOperation>({wav}).outputs(), QStringList{d + "/song (converted).m4a"});
    }

    void convertFailures() {
        const QString d = folder("failures");
        auto config = convertConfig(AudioOutputFormat::wav);
        // A file without frames, a truncated M4A, a text file named like audio: the read error
        // names the file, nothing is left, and the other file of the batch goes through.
        lavfi(d + "/empty.wav", "anullsrc=d=0", {"-c:a", "pcm_s16le", "-frames:a", "0"});
        const QString whole = lavfi(d + "/x.m4a", "sine=d=2");
        QFile m4a(whole);
        QVERIFY(m4a.open(QIODevice::ReadOnly));
        writeFile(d + "/cut.m4a", m4a.read(m4a.size() / 2));
        writeFile(d + "/notes.mp3", "not audio at all\n");
        const AudioRun run = runAudio<AudioConvertOperation>(
            {d + "/empty.wav", d + "/cut.m4a", d + "/notes.mp3", whole}, config.get());
        QCOMPARE(run.outputs(), QStringList{d + "/x (converted).wav"});
        QStringList failures = run.failures();
        failures.sort();
        QCOMPARE(failures, (QStringList{"Couldn't read cut.m4a.", "Couldn't read empty.wav.",
                                        "Couldn't read notes.mp3."}));
        QCOMPARE(leftovers(d, {"empty.wav", "x.m4a", "cut.m4a", "notes.mp3", "x (converted).wav"}),
                 QStringList());

        // A header claiming 4 GiB over 1 KB of samples: what is there is converted.
        const QByteArray samples =
            mustRun("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=r=8000:d=0.0625", "-c:a",
                               "pcm_s16le", "-f", "s16le", "-"});
        writeFile(d + "/liar.wav", wavHeader(8000, 1, 0xffffffffu) + samples.left(1000));
        const AudioRun lied = runAudio<AudioConvertOperation>({d + "/liar.wav"}, config.get());
        QCOMPARE(lied.failures(), QStringList());
        QCOMPARE(decodedFrames(lied.outputs().value(0)), qint64(500));
    }

    // Sound at a rate a format can't carry is written at the nearest it can, its length and pitch
    // kept: AAC takes only the rates of its table, FLAC none above 655,340 Hz. More channels than
    // a format holds are refused in words. Before, each was "Couldn't write song (converted).m4a."
    void shapesAFormatCantCarry() {
        struct Case {
            int rate;
            AudioOutputFormat format;
            int written;
        };
        const QList<Case> cases{
            {5000, AudioOutputFormat::m4a, 7350},
            {50000, AudioOutputFormat::m4a, 64000},
            {192000, AudioOutputFormat::m4a, 96000},
            {768000, AudioOutputFormat::flac, 384000},
        };
        for (const Case& c : cases) {
            const QString label = QString::number(c.rate) + u' ' + rawValue(c.format);
            const QString d = folder(QStringLiteral("shape ") + label);
            const QString song = lavfi(d + "/song.wav", QStringLiteral("sine=f=440:r=%1:d=0.5").arg(c.rate),
                                       {"-c:a", "pcm_s16le"});
            auto config = convertConfig(c.format);
            const AudioRun run = runAudio<AudioConvertOperation>({song}, config.get());
            QVERIFY2(run.failures().isEmpty(), qPrintable(label + ": " + run.failures().join(u'\n')));
            const auto info = streamInfo(run.outputs().value(0));
            QCOMPARE(info["sample_rate"], QString::number(c.written));
            QVERIFY2(std::abs(info["duration"].toDouble() - 0.5) <= 0.005,
                     qPrintable(label + ": " + info["duration"]));
            // The pitch, as sox hears it in both (sox reads no M4A: decoded by ffmpeg).
            mustRun("ffmpeg", {"-v", "error", "-i", run.outputs().value(0), d + "/back.wav"});
            QVERIFY2(std::abs(roughFrequency(d + "/back.wav") - roughFrequency(song)) <= 10,
                     qPrintable(label));
        }
        // The same for an operation that keeps the input's format: this one's is M4A.
        const QString d = folder("shape fade");
        lavfi(d + "/song.m4a", "sine=f=440:r=5000:d=0.5", {"-c:a", "pcm_s16le", "-f", "mov"});
        const AudioRun faded = runAudio<AudioFadeOperation>({d + "/song.m4a"});
        QVERIFY2(faded.failures().isEmpty(), qPrintable(faded.failures().join(u'\n')));
        QCOMPARE(probe(faded.outputs().value(0), "sample_rate"), QString("7350"));

        const QString wide = lavfi(path("nine.wav"),
                                   "sine=d=0.2,asplit=9[a0][a1][a2][a3][a4][a5][a6][a7][a8];"
                                   "[a0][a1][a2][a3][a4][a5][a6][a7][a8]amerge=inputs=9",
                                   {"-c:a", "pcm_s16le"});
        for (AudioOutputFormat format : {AudioOutputFormat::m4a, AudioOutputFormat::flac}) {
            auto config = convertConfig(format);
            const QString message =
                onlyFailure(OperationType::of<AudioConvertOperation>(), wide, config.get());
            QVERIFY2(message.endsWith(rawValue(format) +
                                      " files hold at most 8 channels of sound, and this sound has 9."),
                     qPrintable(message));
        }
        auto wav = convertConfig(AudioOutputFormat::wav);
        QCOMPARE(probe(runAudio<AudioConvertOperation>({wide}, wav.get()).outputs().value(0), "channels"),
                 QString("9"));
    }

    // A rate says how long each sample lasts, not how much work the sound is: a WAV of 5 to 200 Hz
    // (sensor logs are kept so) is reversed, trimmed, faded and normalized at its own rate, every
    // frame kept. Before, each was refused as "lower than any recording is made at", and later an
    // hour of 8-bit sound at 5 Hz as sound that "expands too much", counted as if it were made at
    // 7350 Hz, where nothing here makes it so.
    void lowRatesRun() {
        const QList<std::tuple<int, int, const char*>> logs{
            {5, 3600, "pcm_u8"}, {100, 60, "pcm_s16le"}, {200, 60, "pcm_s16le"}};
        for (const auto& [rate, seconds, codec] : logs) {
            const QString d = folder(QStringLiteral("low rate %1").arg(rate));
            const QString log = lavfi(
                d + QStringLiteral("/r%1.wav").arg(rate),
                QStringLiteral("aevalsrc=0.5*sin(0.9*t):s=%1:d=%2").arg(rate).arg(seconds), {"-c:a", codec});
            const QList<AudioRun> runs{
                runAudio<AudioReverseOperation>({log}), runAudio<AudioTrimOperation>({log}),
                runAudio<AudioFadeOperation>({log}), runAudio<AudioNormalizeOperation>({log})};
            for (const AudioRun& run : runs) {
                QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join(u'\n')));
                const QString out = run.outputs().value(0);
                QVERIFY2(out.endsWith(".wav"), qPrintable(out));
                QCOMPARE(probe(out, "sample_rate"), QString::number(rate));
                QCOMPARE(decodedFrames(out), qint64(seconds) * rate);
            }
        }
    }

    // What the 1 Hz a hand-written header may declare is held to the bytes it came with, counted
    // as the samples it makes: 120 of them become two minutes at AAC's lowest rate, 7350 Hz, while
    // ten hours of them in 72 KB, said by the header or by FLAC frames that change to 1 Hz
    // part-way, would each become thousands and are refused. Nothing is left of either.
    void tinyRatesAreHeldToTheirBytes() {
        const QString d = folder("one hertz");
        writeFile(d + "/hand.wav", wavHeader(1, 1, 240) + QByteArray(240, '\x10'));
        writeFile(d + "/ten hours.wav", wavHeader(1, 1, 72000) + QByteArray(72000, '\x10'));
        const QString head = lavfi(d + "/head.flac", "sine=r=44100:d=0.1", {"-frame_size", "192"});
        const QByteArray slow =
            mustRun("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=0.5*sin(t):s=1:d=36000",
                               "-sample_fmt", "s16", "-frame_size", "16", "-c:a", "flac", "-f", "flac", "-"});
        writeFile(d + "/spliced.flac", readBytes(head) + flacFrames(slow));
        QCOMPARE(probe(d + "/spliced.flac", "sample_rate"), QString("44100"));
        auto config = convertConfig(AudioOutputFormat::m4a);

        const AudioRun hand = runAudio<AudioConvertOperation>({d + "/hand.wav"}, config.get());
        QVERIFY2(hand.failures().isEmpty(), qPrintable(hand.failures().join(u'\n')));
        const auto info = streamInfo(hand.outputs().value(0));
        QCOMPARE(info["sample_rate"], QString("7350"));
        QVERIFY2(std::abs(info["duration"].toDouble() - 120) < 0.1, qPrintable(info["duration"]));

        // The spliced file to WAV, which takes its 44.1 kHz as it is: the 1 Hz frames are counted
        // as the converter makes them, at 44.1 kHz.
        auto wav = convertConfig(AudioOutputFormat::wav);
        for (const QString name : {"ten hours.wav", "spliced.flac"}) {
            const QString message = onlyFailure(OperationType::of<AudioConvertOperation>(), d + u'/' + name,
                                                name.endsWith(".wav") ? config.get() : wav.get());
            QVERIFY2(message.endsWith("The sound in " + name + " expands too much to process safely."),
                     qPrintable(name + ": " + message));
        }
        QCOMPARE(
            leftovers(d, {"hand.wav", "hand (converted).m4a", "ten hours.wav", "head.flac", "spliced.flac"}),
            QStringList());
    }

    // A FLAC frame of one constant value holds 65,535 samples in about 15 bytes: 267 KB of them
    // declare 327 hours at 1000 Hz, and at 44.1 kHz they need declare nothing. Nor does a file buy
    // sound with bytes it does not give: the same frames in Matroska followed by a hole of 4 GiB
    // (a sparse file), Opus packets of two bytes that each stand for 120 ms of lost sound (about
    // three bytes a packet in the file), and Vorbis silence whose one-byte packets are made to last
    // 8,192 samples where the encoder wrote 2,048. Each is stopped as soon as it has made a few
    // million samples more than its bytes carry, in every reader: convert, normalize's peak,
    // reverse's spool. Digital silence counts as any sound does. Before, the first converted for
    // about ten hours, and the last three whole, the hole counted by its size and each packet as
    // eight bytes more than the file held.
    void soundPastItsBytesIsRefused() {
        const QString d = folder("constant frames");
        writeFile(d + "/claims.flac", constantFlac(1000, 17962));
        QVERIFY2(probe(d + "/claims.flac", "duration").toDouble() > 326 * 3600,
                 qPrintable(probe(d + "/claims.flac", "duration")));
        writeFile(d + "/quiet.flac", constantFlac(44100, 2000, false));
        writeFile(d + "/frames.flac", constantFlac(44100, 200, false));
        mustRun("ffmpeg", {"-v", "error", "-i", d + "/frames.flac", "-c:a", "copy", d + "/hole.mka"});
        QVERIFY(appendMatroskaHole(d + "/hole.mka", qint64(4) << 30));
        writeFile(d + "/lost.opus", lostOpus(15000));
        QCOMPARE(probe(d + "/lost.opus", "duration").toDouble(), 1800.0);
        const QString silence = lavfi(
            d + "/silence.ogg", "anullsrc=r=48000:cl=stereo,atrim=end_sample=8640000", {"-c:a", "libvorbis"});
        writeFile(d + "/long blocks.ogg", withLongBlocks(readBytes(silence)));
        // Four times as long, counted at 100 Hz: 720 s where the encoder wrote 180.
        const QByteArray longer = mustRun("ffmpeg", {"-v", "error", "-i", d + "/long blocks.ogg", "-ac", "1",
                                                     "-ar", "100", "-f", "s16le", "-"});
        QVERIFY2(longer.size() / 2 > 700 * 100, qPrintable(QString::number(longer.size() / 2)));
        auto m4a = convertConfig(AudioOutputFormat::m4a);
        auto flac = convertConfig(AudioOutputFormat::flac);
        for (const QString name : {"claims.flac", "quiet.flac", "hole.mka", "lost.opus", "long blocks.ogg"}) {
            const QString input = d + u'/' + name;
            const QStringList messages{
                onlyFailure(OperationType::of<AudioConvertOperation>(), input, m4a.get()),
                onlyFailure(OperationType::of<AudioConvertOperation>(), input, flac.get()),
                onlyFailure(OperationType::of<AudioNormalizeOperation>(), input, nullptr),
                onlyFailure(OperationType::of<AudioReverseOperation>(), input, nullptr),
            };
            for (const QString& message : messages)
                QVERIFY2(message.endsWith("The sound in " + name + " expands too much to process safely."),
                         qPrintable(name + ": " + message));
        }
        QCOMPARE(leftovers(d, {"claims.flac", "quiet.flac", "frames.flac", "hole.mka", "lost.opus",
                               "silence.ogg", "long blocks.ogg"}),
                 QStringList());
    }

    // Ten seconds of sound followed by a hole of 256 MiB (a file extended and never written, as a
    // download is preallocated): each gives its ten seconds and reads about a megabyte past them,
    // where the file holds nothing more. Before, MP3 and Matroska were read to the end looking for
    // the next frame, a minute for 20 GB, and raw FLAC gathered all of it in memory until it
    // aborted; FLAC's last frame, handed out with the zeros read after it, was taken for damage
    // that a short file could not afford.
    void soundBeforeAHoleEndsThere() {
        const QString d = folder("before a hole");
        auto m4a = convertConfig(AudioOutputFormat::m4a);
        for (const QString name : {"tone.mp3", "tone.mka", "tone.flac"}) {
            const QString input = lavfi(d + u'/' + name, "sine=f=440:r=44100:d=10");
            QFile file(input);
            QVERIFY(file.resize(file.size() + (qint64(256) << 20)));
            const qint64 readBefore = bytesReadByThisProcess();
            const AudioRun run = runAudio<AudioConvertOperation>({input}, m4a.get());
            const qint64 read = bytesReadByThisProcess() - readBefore;
            QVERIFY2(readBefore >= 0 && read < qint64(16) << 20,
                     qPrintable(name + u' ' + QString::number(read)));
            QVERIFY2(run.failures().isEmpty(), qPrintable(name + ": " + run.failures().join(u' ')));
            const double seconds = probe(run.outputs().value(0), "duration").toDouble();
            QVERIFY2(std::abs(seconds - 10) < 0.1, qPrintable(name + u' ' + QString::number(seconds)));
        }
    }

    // A file whose name is not UTF-8 is named in a refusal by its own bytes, as every other
    // message names it, never by the name of the alias it is opened through.
    void aRefusalNamesTheFileByItsBytes() {
        const QString d = folder("byte name");
        writeFile(d + "/plain.flac", constantFlac(1000, 17962));
        const QByteArray native = QFile::encodeName(d) + "/claims\xe9.flac";
        QVERIFY(std::rename(QFile::encodeName(d + "/plain.flac").constData(), native.constData()) == 0);
        // Qt's own removal of the test's folder can't reach the name: it goes by its bytes.
        const auto cleanup = qScopeGuard([&] {
            std::remove(native.constData());
            removeAliases();
        });
        auto flac = convertConfig(AudioOutputFormat::flac);
        const QString message =
            onlyFailure(OperationType::of<AudioConvertOperation>(), pathFromNative(native), flac.get());
        const QString name = QStringLiteral("claims") + QChar(0xDCE9) + QStringLiteral(".flac");
        QVERIFY2(message.endsWith("The sound in " + name + " expands too much to process safely."),
                 qPrintable(message));
    }

    // Silence as encoders write it stays within what its bytes carry: three minutes of it, past
    // what the allowance alone lets through, converts whole from FLAC, from Vorbis (whose silent
    // packets are a byte each, 2,048 samples) and from Opus.
    void digitalSilenceRuns() {
        const QString d = folder("silence");
        auto config = convertConfig(AudioOutputFormat::flac);
        const QList<std::pair<QString, QString>> encoders{
            {"flac", "silence.flac"}, {"libvorbis", "silence.vorbis.ogg"}, {"libopus", "silence.opus"}};
        for (const auto& [encoder, name] : encoders) {
            const QString silence = lavfi(
                d + u'/' + name, "anullsrc=r=48000:cl=stereo,atrim=end_sample=8640000", {"-c:a", encoder});
            const AudioRun run = runAudio<AudioConvertOperation>({silence}, config.get());
            QVERIFY2(run.failures().isEmpty(), qPrintable(encoder + ": " + run.failures().join(u'\n')));
            const double length = streamInfo(run.outputs().value(0))["duration"].toDouble();
            QVERIFY2(std::abs(length - 180) < 0.05, qPrintable(encoder + ": " + QString::number(length)));
        }
    }

    // A full disk is a failure, never the encoder's refusal of a bit rate: with files held to one
    // byte less than the M4A each writes, convert, merge and ringtone fail naming the cause and
    // leave nothing. Before, each wrote its file again at the encoder's default bit rate, exit 0.
    void aFullDiskIsNoReasonForAnotherBitRate() {
        const QString song =
            lavfi(path("full.wav"), "anoisesrc=d=3:a=0.5:r=44100,aformat=channel_layouts=stereo",
                  {"-c:a", "pcm_s16le"});
        // Each at 192 kbit/s, where the encoder's own default for stereo is 128.
        auto convert = convertConfig(AudioOutputFormat::m4a);
        AudioMergeConfig merge;  // M4A
        RingtoneConfig ringtone;
        struct Case {
            QString name;
            const OperationType* type;
            OperationConfig* config;
        };
        const QList<Case> cases{
            {"convert", &OperationType::of<AudioConvertOperation>(), convert.get()},
            {"merge", &OperationType::of<AudioMergeOperation>(), &merge},
            {"ringtone", &OperationType::of<RingtoneOperation>(), &ringtone},
        };
        for (const auto& [name, type, config] : cases) {
            const QString d = folder("full " + name);
            const QString input = d + "/song.wav";
            QVERIFY(QFile::copy(song, input));
            const OperationResult whole = runOperation(*type, QStringList{input}, config);
            QVERIFY2(whole.failures.isEmpty() && whole.outputs.size() == 1, qPrintable(name));
            const qint64 size = QFileInfo(whole.outputs[0].path()).size();
            QVERIFY(QFile::remove(whole.outputs[0].path()));
            QString message;
            {
                const FileSizeLimit limit(rlim_t(size - 1));
                message = onlyFailure(*type, input, config);
            }
            QVERIFY2(
                message.startsWith("Couldn't write song (") && message.endsWith(" — the file is too large."),
                qPrintable(name + ": " + message));
            QCOMPARE(leftovers(d, {"song.wav"}), QStringList());
        }
    }

    void hostilePlaylistOpensNothing() {
        const QString d = folder("playlist");
        lavfi(d + "/sibling.wav", "sine=d=1");
        writeFile(d + "/x.m4a",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsibling.wav\n#EXTINF:10,\n"
                  "http://127.0.0.1:9/x.ts\n#EXT-X-ENDLIST\n");
        QVERIFY(AudioConvertOperation::descriptor.accepts.admits(inputsFor({d + "/x.m4a"})));
        const QString trace = path("playlist.trace");
        QProcess strace;
        strace.setProcessEnvironment(withoutLeakCheck(QProcessEnvironment::systemEnvironment()));
        strace.start("strace", {"-f", "-qq", "-e", "trace=connect,openat", "-o", trace, zintuBinary(), "run",
                                "audio.convert", d + "/x.m4a"});
        QVERIFY(strace.waitForFinished(10 * kEventually));
        QCOMPARE(strace.exitStatus(), QProcess::NormalExit);
        // One input, and it failed: the run fails.
        QCOMPARE(strace.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(strace.readAllStandardError()).trimmed(), QString("Couldn't read x.m4a."));
        QFile log(trace);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString calls = QString::fromUtf8(log.readAll());
        QVERIFY(calls.contains("x.m4a"));  // the trace saw the file itself being opened
        QVERIFY2(!calls.contains("sibling.wav"), qPrintable(calls));
        // Local sockets (the name service) are no network.
        QVERIFY2(!calls.contains("AF_INET"), qPrintable(calls));
        QCOMPARE(leftovers(d, {"x.m4a", "sibling.wav"}), QStringList());
    }

    void cancellingLeavesNothing() {
        const QString d = folder("cancel");
        const QString hour = sparseSilentWav(d + "/hour.wav", 8000, qint64(8000) * 3600);
        OperationContext context(1);
        auto config = convertConfig(AudioOutputFormat::flac);
        // Cancelled as soon as the run reports its first progress, with the output under way.
        const auto progress = context.runProgress();
        progress->observeFraction([weak = std::weak_ptr<Progress>(progress)] {
            if (auto p = weak.lock()) p->cancel();
        });
        QVERIFY_THROWS_EXCEPTION(
            CancellationError, runOnInputs<AudioConvertOperation>(inputsFor({hour}), config.get(), context));
        QCOMPARE(leftovers(d, {"hour.wav"}), QStringList());
    }

    void configTexts() {
        AudioConvertConfig config;
        QCOMPARE(config.formatRaw(), QString("M4A"));
        QCOMPARE(config.rateRaw(), QString("Keep"));
        QCOMPARE(config.bitRateText(), QString("192 kbps"));
        QVERIFY(config.showsBitRate());
        config.setFormatRaw("FLAC");
        QVERIFY(!config.showsBitRate());
        config.setRateRaw("22k");
        QCOMPARE(AudioConvertConfig::sampleRate(config.rate), 22050);
        QStringList rates;
        for (const QVariant& v : AudioConvertConfig::rateOptions())
            rates << v.toMap().value("label").toString();
        QCOMPARE(rates, (QStringList{"Keep", "48k", "44.1k", "22k", "16k", "8k"}));
    }
};

QTEST_MAIN(TestAudio)
#include "tst_audio.moc"
