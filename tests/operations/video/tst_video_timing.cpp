// Speed and frame rate: lengths, frame counts and the pitch of the sound.
#include "VideoTestTools.h"
#include "operations/video/VideoTimingOperations.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// sox's rough frequency of the first channel of the sound, decoded by ffmpeg.
double roughFrequency(const QString& movie, const QString& scratch) {
    const QString wav = scratch + "/sound.wav";
    mustRun("ffmpeg", {"-v", "error", "-y", "-i", movie, "-vn", "-c:a", "pcm_s16le", wav});
    const ToolRun run = runTool("sox", {wav, "-n", "remix", "1", "stat"});
    const QRegularExpression re("Rough\\s+frequency:\\s+(\\d+)");
    const auto m = re.match(QString::fromUtf8(run.err));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

}  // namespace

class TestVideoTiming : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_src;  // 320 × 240, 60 fps, 2 s, H.264 + AAC 440 Hz

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_src = makeClip(m_dir.filePath("src.mp4"), "testsrc2=s=320x240:r=60:d=2", "sine=f=440:d=2",
                         {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
    }

    void speed() {
        const QString d = folder("speed");
        struct Case {
            double rate;
            QString file, status;
            double length;
        };
        const QList<Case> cases{
            {2.0, "src (speed).mp4", "Re-timed src.mp4 ×2.00", 1.0},
            {0.5, "src (speed) (1).mp4", "Re-timed src.mp4 ×0.50", 4.0},
        };
        for (const Case& c : cases) {
            VideoSpeedConfig config;
            config.setRate(c.rate);
            const VideoRun run = runVideo<VideoSpeedOperation>({m_src}, &config, d);
            QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
            QCOMPARE(run.outputs(), QStringList{d + "/" + c.file});
            QCOMPARE(run.status, c.status);
            const auto v = streamFields(run.outputs()[0], "v:0");
            QVERIFY2(std::abs(v["duration"].toDouble() - c.length) <= 0.05, qPrintable(v["duration"]));
            const auto a = streamFields(run.outputs()[0], "a:0");
            QCOMPARE(a["codec_name"], QString("aac"));
            QVERIFY2(std::abs(a["duration"].toDouble() - c.length) <= 0.1, qPrintable(a["duration"]));
            // The pitch is kept.
            const double hz = roughFrequency(run.outputs()[0], folder("scratch"));
            QVERIFY2(std::abs(hz - 440) <= 5, qPrintable(QString::number(hz)));
        }
        // No temporaries of the sound are left.
        QCOMPARE(leftovers(d, {"src (speed).mp4", "src (speed) (1).mp4"}), QStringList{});
    }

    // Under a file-size limit the sound, re-timed first, is what fails: the failure names the
    // movie asked for, never the sound on its way into it (once "clipa (speed sound).m4a"), and
    // nothing is left.
    void speedUnderAFileSizeLimitNamesTheMovie() {
        const QString d = folder("limit");
        VideoSpeedConfig config;
        config.setRate(2);
        VideoRun run;
        {
            const FileSizeLimit limit(64 * 1024);
            run = runVideo<VideoSpeedOperation>({m_src}, &config, d);
        }
        QCOMPARE(
            run.failures(),
            QStringList{QString::fromUtf8("Couldn't write src (speed).mp4 \u2014 the file is too large.")});
        QCOMPARE(leftovers(d, {}), QStringList{});
    }

    void framerate() {
        const QString d = folder("fps");
        VideoFramerateConfig config;
        QCOMPARE(config.fpsRaw(), QString("30"));
        const VideoRun run = runVideo<VideoFramerateOperation>({m_src}, &config, d);
        QCOMPARE(run.outputs(), QStringList{d + "/src (fps).mp4"});
        QCOMPARE(run.status, QString("Set src.mp4 to 30 fps (upscaling duplicates frames)"));
        const auto count = [](const QString& path) {
            return QString::fromUtf8(mustRun("ffprobe", {"-v", "error", "-count_frames", "-select_streams",
                                                         "v:0", "-show_entries", "stream=nb_read_frames",
                                                         "-of", "default=nw=1:nk=1", path}))
                .trimmed()
                .toInt();
        };
        QCOMPARE(count(run.outputs()[0]), count(m_src) / 2);
        const double length = streamFields(run.outputs()[0], "v:0")["duration"].toDouble();
        QVERIFY2(std::abs(length - 2.0) <= 1.0 / 30 + 1e-6, qPrintable(QString::number(length)));
        QCOMPARE(audioPacketsMd5(run.outputs()[0]), audioPacketsMd5(m_src));
    }
};

QTEST_GUILESS_MAIN(TestVideoTiming)
#include "tst_video_timing.moc"
