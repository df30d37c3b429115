// Video → GIF and APNG: frame counts, delays that keep time, the size, looping forever.
#include "VideoTestTools.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "media/Animation.h"
#include "operations/video/VideoGIFOperation.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

class TestVideoAnimation : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_clip;  // 640 × 360, 30 fps, 2.0 s

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_clip = makeClip(
            m_dir.filePath("clip.mov"), "testsrc2=s=640x360:r=30:d=2", "sine=f=440:d=2",
            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }

    void gifKeepsTimeAndLoops() {
        const QString d = folder("gif");
        VideoGIFConfig config;
        QCOMPARE(config.help(), QString("GIF works everywhere."));
        const VideoRun run = runVideo<VideoGIFOperation>({m_clip}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(run.outputs(), QStringList{d + "/clip (animated).gif"});
        QCOMPARE(run.status, QString("Made a 25-frame GIF of clip.mov"));
        const QString out = run.outputs()[0];
        // Times 0, 1/12, … added up below 2 s: 25 frames, 1/12 s each in centiseconds that add up.
        const QStringList frames = QString::fromUtf8(mustRun("identify", {"-format", "%T %W %H\n", out}))
                                       .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(frames.size(), 25);
        int total = 0;
        for (const QString& f : frames) {
            const QStringList parts = f.split(' ');
            total += parts[0].toInt();
            QCOMPARE(parts[1], QString("480"));
            QVERIFY2(std::abs(parts[2].toInt() - 270) <= 1, qPrintable(parts[2]));
        }
        QVERIFY2(std::abs(total - 208) <= 1, qPrintable(QString::number(total)));
        QVERIFY(QString::fromUtf8(mustRun("identify", {"-verbose", out + "[0]"})).contains("Iterations: 0"));
        // The picture at 1 s is the clip's frame at 1 s.
        const double ssim = compare(out, m_clip, "ssim", "select=eq(n\\,12),format=yuv420p",
                                    "select=eq(n\\,30),scale=480:-1,format=yuv420p");
        QVERIFY2(ssim >= 0.9, qPrintable(QString::number(ssim)));
    }

    void apngPlaysForever() {
        const QString d = folder("apng");
        VideoGIFConfig config;
        config.setFormat("APNG");
        config.setWidth(800);  // never enlarged: the clip's own 640
        QCOMPARE(config.help(), QString("APNG is higher quality but less compatible."));
        const VideoRun run = runVideo<VideoGIFOperation>({m_clip}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(run.outputs(), QStringList{d + "/clip (animated).png"});
        const QString out = run.outputs()[0];
        const auto v = streamFields(out, "v:0");
        QCOMPARE(v["width"], QString("640"));
        QCOMPARE(QString::fromUtf8(mustRun("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                                       "stream=nb_read_frames", "-of", "csv=p=0", out}))
                     .trimmed(),
                 QString("25"));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf("acTL");
        QVERIFY(at > 0 && at + 12 <= bytes.size());
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + at + 4), 25u);
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + at + 8), 0u);  // plays: forever
    }

    // The second pass reads the frames the palette's pass kept on disk; past the spool's limit
    // (here after two frames, or none at all) it decodes the movie again. The GIF is the same.
    void spooledFramesMatchASecondDecode() {
        const QString d = folder("spool");
        QByteArray first;
        for (const qint64 limit : {AnimationRequest().spoolLimit, qint64(1) << 20, qint64(0)}) {
            const QString path = d + QStringLiteral("/limit-%1.gif").arg(limit);
            OperationContext context(1, d);
            OutputWriter writer = OutputWriter::exactPath(path);
            AnimationRequest request;
            request.spoolLimit = limit;
            QCOMPARE(exportAnimation(m_clip, writer, request, context), 25);
            QCOMPARE(writer.commit(), path);
            const QByteArray bytes = readBytes(path);
            QVERIFY(bytes.startsWith("GIF89a"));
            if (first.isEmpty())
                first = bytes;
            else
                QVERIFY2(bytes == first, qPrintable(QStringLiteral("limit %1 differs").arg(limit)));
        }
        QCOMPARE(leftovers(d, {"limit-0.gif", "limit-1048576.gif", "limit-536870912.gif"}), QStringList{});
    }

    // The palette's pass counts colours and keeps no picture in memory: a GIF of 40 s takes what a
    // GIF of 1 s does. Two grey pictures each, the second at the end, so that the pictures to
    // count (480 of 480 × 270 at 12 fps) cost little to make.
    void paletteHoldsNoPictures() {
        const QString d = folder("palette");
        const auto still = [&](const QString& name, int seconds) {
            return makeClip(d + u'/' + name, "color=c=gray:s=480x270:r=1:d=2", {},
                            {"-vf", QStringLiteral("setpts=N*%1/TB").arg(seconds), "-fps_mode", "passthrough",
                             "-c:v", "libx264", "-preset", "ultrafast"});
        };
        const MeasuredRun brief = runMeasured(zintuBinary(), {"run", "video.gif", still("brief.mkv", 1)});
        const MeasuredRun longer = runMeasured(zintuBinary(), {"run", "video.gif", still("longer.mkv", 40)});
        QVERIFY2(brief.exitCode == 0 && longer.exitCode == 0, QByteArray(brief.err + longer.err).constData());
        QVERIFY2(brief.peakKiB > 0 && longer.peakKiB - brief.peakKiB < memoryGrowthAllowance(64 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(longer.peakKiB).arg(brief.peakKiB)));
    }

    void refusals() {
        const QString d = folder("none");
        const QString voice =
            makeClip(m_dir.filePath("voice.mp4"), "sine=f=300:d=1", {}, {"-c:a", "aac"}, false);
        VideoGIFConfig config;
        const VideoRun run = runVideo<VideoGIFOperation>({voice}, &config, d);
        QCOMPARE(run.outputs(), QStringList{});
        QVERIFY2(run.failures().join('\n').contains("No video track in voice.mp4."),
                 qPrintable(run.failures().join('\n')));
        QCOMPARE(leftovers(d, {}), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestVideoAnimation)
#include "tst_video_animation.moc"
