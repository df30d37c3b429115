// Reading audio: every sample as ffmpeg decodes it, whichever way the reader takes through the
// file, and the peak of a stream found without converting it equal to the peak of its blocks.
#include "AudioTestTools.h"
#include "media/AudioPCMReader.h"

#include <QtTest>

#include <cstring>

using namespace zintu;
using namespace zintu::testing;

namespace {

// A tone with one sample at negative full scale, the value whose magnitude has no positive twin.
const char* const kSource =
    "aevalsrc='if(eq(n\\,300)\\,-1\\,0.7*sin(2*PI*440*t))|0.3*sin(2*PI*660*t)':s=22050:d=0.5";

std::vector<float> interleaved(const AudioBuffer& buffer) {
    std::vector<float> out;
    out.reserve(size_t(buffer.frameCount() * buffer.channelCount()));
    for (qint64 i = 0; i < buffer.frameCount(); ++i)
        for (int c = 0; c < buffer.channelCount(); ++c) out.push_back(buffer.channel(c)[i]);
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

class TestAudioReading : public QObject {
    Q_OBJECT

    ScratchDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each sample format a PCM file carries, little- and big-endian, and the formats decoded
    // through FFmpeg (whose frames come as 16-bit, 32-bit and float).
    void samplesAndPeak_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("exact");  // lossy formats: ffmpeg's own decode is no exact reference
        const auto row = [](const char* name, QStringList args, bool exact = true) {
            QTest::newRow(name) << QString(name) << args << exact;
        };
        row("u8.wav", {"-c:a", "pcm_u8"});
        row("s16.wav", {"-c:a", "pcm_s16le"});
        row("s24.wav", {"-c:a", "pcm_s24le"});
        row("s32.wav", {"-c:a", "pcm_s32le"});
        row("f32.wav", {"-c:a", "pcm_f32le"});
        row("three.wav", {"-c:a", "pcm_s24le", "-af", "pan=3.0|c0=c0|c1=c1|c2=0.5*c0"});
        row("s8.aiff", {"-c:a", "pcm_s8"});
        row("s16.aiff", {"-c:a", "pcm_s16be"});
        row("s24.aiff", {"-c:a", "pcm_s24be"});
        row("s32.aiff", {"-c:a", "pcm_s32be"});
        row("sowt.aiff", {"-c:a", "pcm_s16le"});
        row("s16.flac", {"-sample_fmt", "s16"});
        row("s24.flac", {"-sample_fmt", "s32"});
        row("fltp.mp3", {"-b:a", "128k"}, false);
    }
    void samplesAndPeak() {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(bool, exact);
        const QString path = lavfi(m_dir.filePath(name), kSource, args);

        auto reader = AudioPCMReader::open(path);
        std::vector<float> samples;
        float blockPeak = 0;
        AudioBuffer block;
        while (reader->next(block)) {
            const std::vector<float> some = interleaved(block);
            samples.insert(samples.end(), some.begin(), some.end());
            blockPeak = std::max(blockPeak, peakMagnitude(block));
        }
        if (exact) {
            QVERIFY(sameBits(samples, decodeF32(path)));
            QCOMPARE(blockPeak, 1.0f);
        }

        auto again = AudioPCMReader::open(path);
        QCOMPARE(again->readPeak(), blockPeak);
        QCOMPARE(again->framesDelivered(), reader->framesDelivered());
        QVERIFY(!again->next(block));
    }

    // A data chunk claiming nearly 4 GiB over a few frames, with a partial frame at the end: the
    // frames there are, nothing held for the claim.
    void dataLongerThanTheFile() {
        const QByteArray frames =
            mustRun("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", kSource, "-f", "s16le", "-"});
        const QString path = m_dir.filePath("claims.wav");
        writeFile(path, wavHeader(22050, 2, 0xFFFFFFF0u) + frames + QByteArray(3, '\x11'));
        const AudioBuffer whole = readAudioFile(path);
        QCOMPARE(whole.frameCount(), qint64(frames.size() / 4));
        QVERIFY(sameBits(interleaved(whole), decodeF32(path)));
    }

    // Less than one frame of samples is no audio, said with the file's name.
    void noWholeFrame() {
        const QString path = m_dir.filePath("crumb.wav");
        writeFile(path, wavHeader(8000, 2, 3) + QByteArray(3, '\x05'));
        const HeadlessRun run = runHeadless("audio.normalize", {path});
        QCOMPARE(run.err.trimmed(), QString("Couldn't read crumb.wav."));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
    }
};

QTEST_MAIN(TestAudioReading)
#include "tst_audio_reading.moc"
