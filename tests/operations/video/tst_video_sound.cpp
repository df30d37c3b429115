// Mute, replace and extract the sound; fade and grade the picture. Checked with ffprobe, ffmpeg's
// own decoding and its signalstats filter.
#include "VideoTestTools.h"
#include "framework/OperationError.h"
#include "operations/video/VideoPictureOperations.h"
#include "operations/video/VideoSoundOperations.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace zintu;
using namespace zintu::testing;

namespace {

// signalstats of every frame: one map per frame, keyed "YAVG", "SATAVG"…
QList<QMap<QString, double>> frameStats(const QString& path) {
    // A colon separates options inside a filter graph, so colons in the path are escaped before it
    // goes into the movie source. With csv=p=0 the section name is left out and each printed line
    // starts with the first value.
    const QString text = QString::fromUtf8(mustRun(
        "ffprobe",
        {"-v", "error", "-f", "lavfi", "-i", "movie=" + QString(path).replace(":", "\\:") + ",signalstats",
         "-show_entries", "frame_tags=lavfi.signalstats.YAVG,lavfi.signalstats.SATAVG", "-of", "csv=p=0"}));
    QList<QMap<QString, double>> frames;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        // The fields come in the order they were asked for, YAVG then SATAVG. A line with fewer
        // than two is passed over, so a list index is the frame number as long as each frame
        // carries both values.
        const QStringList v = line.split(',');
        if (v.size() >= 2) frames.append({{"YAVG", v[0].toDouble()}, {"SATAVG", v[1].toDouble()}});
    }
    return frames;
}

// Raw interleaved 16-bit little-endian samples of the file's sound. The extra options stand after
// the input and so shape the output; without them the samples keep the file's own rate and channel
// count.
QByteArray decodeS16(const QString& path, const QStringList& extra = {}) {
    QStringList args{"-v", "error", "-i", path, "-vn"};
    args << extra << QStringList{"-f", "s16le", "-"};
    return mustRun("ffmpeg", args);
}

}  // namespace

// Qt Test runs initTestCase first, then the other slots in the order they are declared. The clips
// made there are shared by all of them as input, while outputs go to a folder named by each test.
class TestVideoSound : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_src;     // 320 × 240, 30 fps, 2 s, H.264 + AAC 48 kHz stereo
    QString m_silent;  // the picture alone
    QString m_song;    // 3 s of sound

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The sine source is mono and is spread to stereo here. Its 48 kHz rate differs from the
        // 44.1 kHz that extractAudio expects, so that test goes through a resampler.
        m_src = makeClip(m_dir.filePath("src.mp4"), "testsrc2=s=320x240:r=30:d=2", "sine=f=440:r=48000:d=2",
                         {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac", "2", "-shortest"});
        m_silent = makeClip(m_dir.filePath("silent.mp4"), "testsrc2=s=320x240:r=30:d=1", {},
                            {"-c:v", "libx264", "-preset", "ultrafast"});
        // The sound source takes the place of the picture source, which gives a file without a
        // video stream.
        m_song = makeClip(m_dir.filePath("song.m4a"), "sine=f=660:d=3", {}, {"-c:a", "aac"});
    }

    void muteAndReplace() {
        const QString d = folder("audio");
        VideoAudioConfig config;
        // A config left at its defaults mutes. The same object is changed step by step below, so
        // each run depends on the settings made before it.
        const VideoRun muted = runVideo<VideoAudioOperation>({m_src}, &config, d);
        QCOMPARE(muted.outputs(), QStringList{d + "/src (audio).mp4"});
        QCOMPARE(muted.status, QString("Muted src.mp4"));
        QCOMPARE(streamCount(muted.outputs()[0], "a"), 0);
        QCOMPARE(streamCount(muted.outputs()[0], "v"), 1);

        // Replace without a file fails every input before anything is written.
        config.setModeRaw("Replace");
        // The failure is collected in the run, not thrown. value(0) gives an empty string when
        // there is none, so the check then fails instead of reading out of range.
        const VideoRun unchosen = runVideo<VideoAudioOperation>({m_silent}, &config, d);
        QVERIFY(unchosen.failures().value(0).contains("Choose a replacement audio file first."));

        // A 3 s song on a 1 s picture: all of the song, its own packets.
        config.chooseReplacement(QUrl::fromLocalFile(m_song));
        QCOMPARE(config.replacementName, QString("song.m4a"));
        const VideoRun replaced = runVideo<VideoAudioOperation>({m_silent}, &config, d);
        QCOMPARE(replaced.outputs(), QStringList{d + "/silent (audio).mp4"});
        QCOMPARE(replaced.status, QString("Replaced audio in silent.mp4"));
        QCOMPARE(audioPacketsMd5(replaced.outputs()[0]), audioPacketsMd5(m_song));
        // AAC is stored in frames of 1024 samples, so the length need not land exactly on 3 s.
        const double length = formatDuration(replaced.outputs()[0]);
        QVERIFY2(std::abs(length - 3.0) < 0.1, qPrintable(QString::number(length)));
        // 1 s at 30 fps is 30 frames: the picture is neither repeated nor stretched with new
        // frames to fill the longer song.
        QCOMPARE(streamFields(replaced.outputs()[0], "v:0")["nb_frames"], QString("30"));

        // A chosen file without sound fails and writes nothing.
        config.chooseReplacement(QUrl::fromLocalFile(m_silent));
        const VideoRun noSound = runVideo<VideoAudioOperation>({m_src}, &config, folder("audio-none"));
        QVERIFY2(noSound.failures().value(0).contains("No audio track found in silent.mp4."),
                 qPrintable(noSound.failures().join('\n')));
        QCOMPARE(leftovers(d + "-none", {}), QStringList{});
    }

    void extractAudio() {
        const QString d = folder("extract");
        VideoExtractAudioConfig config;
        config.setFormatRaw("WAV");
        const VideoRun wav = runVideo<VideoExtractAudioOperation>({m_src}, &config, d);
        QCOMPARE(wav.outputs(), QStringList{d + "/src (audio).wav"});
        QCOMPARE(wav.status, QString("Extracted audio from src.mp4"));
        // Within one step of ffmpeg's own decoding to 44.1 kHz stereo.
        const QByteArray ours = decodeS16(wav.outputs()[0]);
        const QByteArray theirs = decodeS16(m_src, {"-ac", "2", "-ar", "44100"});
        // A stereo sample pair takes 4 bytes, so the allowance is 2048 pairs, about 46 ms at 44.1
        // kHz.
        QVERIFY2(std::abs(ours.size() - theirs.size()) <= 4 * 2048,
                 qPrintable(QString("%1 vs %2").arg(ours.size()).arg(theirs.size())));
        const auto* a = reinterpret_cast<const qint16*>(ours.constData());
        const auto* b = reinterpret_cast<const qint16*>(theirs.constData());
        // Bytes halved give single 16-bit values, left and right counted separately; 4096 of them
        // are 2048 pairs.
        const qsizetype n = std::min(ours.size(), theirs.size()) / 2;
        // Resamplers differ at the very edges; the body must agree.
        int worst = 0;
        // Values are compared at equal indexes, so a shift in the start of the sound would also
        // show up as a large difference.
        for (qsizetype i = 4096; i < n - 4096; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));

        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));

        config.setFormatRaw("CAF");
        const VideoRun caf = runVideo<VideoExtractAudioOperation>({m_src}, &config, d);
        QCOMPARE(caf.outputs(), QStringList{d + "/src (audio).caf"});
        const auto fields = streamFields(caf.outputs()[0], "a:0");
        QCOMPARE(fields["codec_name"], QString("pcm_s24le"));

        const VideoRun none =
            runVideo<VideoExtractAudioOperation>({m_silent}, &config, folder("extract-none"));
        QVERIFY2(none.failures().value(0).contains("No audio track found in silent.mp4."),
                 qPrintable(none.failures().join('\n')));
        QCOMPARE(leftovers(d + "-none", {}), QStringList{});
    }

    void fadeFactors() {
        // t, in, out, D → f
        const QList<std::tuple<double, double, double, double, double>> cases{
            {0, 1, 1, 10, 0},    {0.5, 1, 1, 10, 0.5},  {5, 1, 1, 10, 1},    {9.5, 1, 1, 10, 0.5},
            {9, 1, 1, 10, 1},    {10, 1, 1, 10, 0},     {12, 1, 1, 10, 0},   {0.5, 0, 0, 10, 1},
            {0.5, 1, 1, 1, 0.5}, {0.25, 1, 1, 1, 0.25}, {0.8, 1, 1, 1, 0.2},
        };
        // The factor is the smaller of the two ramps, not their product: at 0.8 s of a 1 s clip
        // the fade in gives 0.8 and the fade out 0.2, so 0.2 is expected, not 0.16. Past the end
        // it stays 0, and a fade of length 0 has no effect.
        for (const auto& [t, in, out, d, f] : cases) QCOMPARE(fadeFactor(t, in, out, d), f);
    }

    void fadeAndColor() {
        const QString d = folder("picture");
        VideoFadeConfig fade;
        // Only the fade in remains, at its default length. The checks below expect it to last 1 s:
        // frame 15, at 0.5 s, is half faded and frame 45, at 1.5 s, is untouched.
        fade.setFadeOut(0);
        const VideoRun faded = runVideo<VideoFadeOperation>({m_src}, &fade, d);
        QCOMPARE(faded.outputs(), QStringList{d + "/src (faded).mp4"});
        QCOMPARE(faded.status, QString("Faded src.mp4"));
        // Equal packet hashes show that the sound is copied while the picture is encoded again.
        QCOMPARE(audioPacketsMd5(faded.outputs()[0]), audioPacketsMd5(m_src));
        const auto out = frameStats(faded.outputs()[0]);
        const auto in = frameStats(m_src);
        QCOMPARE(out.size(), 60);
        QVERIFY2(out[0]["YAVG"] <= 17, qPrintable(QString::number(out[0]["YAVG"])));
        // Black is luma 16 in video range, so a fade scales the distance from 16. An average of
        // 126 becomes 16 + 110 / 2 = 71 at half, not 63.
        const double half = 16 + (in[15]["YAVG"] - 16) / 2;
        QVERIFY2(std::abs(out[15]["YAVG"] - half) <= 2,
                 qPrintable(QString("%1 vs %2").arg(out[15]["YAVG"]).arg(half)));
        QVERIFY2(std::abs(out[45]["YAVG"] - in[45]["YAVG"]) <= 1,
                 qPrintable(QString::number(out[45]["YAVG"])));

        VideoColorConfig color;
        color.setSaturation(0);
        const VideoRun grey = runVideo<VideoColorOperation>({m_src}, &color, d);
        QCOMPARE(grey.outputs(), QStringList{d + "/src (graded).mp4"});
        QCOMPARE(grey.status, QString("Graded src.mp4"));
        // Without colour both chroma planes are neutral and the average saturation is near 0; the
        // limit of 1 leaves room for rounding.
        for (const auto& frame : frameStats(grey.outputs()[0])) QVERIFY(frame["SATAVG"] <= 1);
        // A brightness that is not a number falls back to the neutral 0, so no "nan" reaches the
        // filter text.
        QCOMPARE(colorFilter(qQNaN(), 1, 1),
                 QString("eq=brightness=0.000000:contrast=1.000000:saturation=1.000000"));
    }
};

// The guiless main needs no window system. The moc include after it is required because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestVideoSound)
#include "tst_video_sound.moc"
