// Reverse and boomerang: which frames in which order, at which rate, with memory bounded.
#include "VideoTestTools.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "media/ReverseVideo.h"
#include "operations/video/VideoLoopOperation.h"
#include "operations/video/VideoReverseOperation.h"

#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

// A grey clip whose frame n has the luma 16 + 2·(n mod 100), losslessly coded with B-frames and
// a key frame every `gop` frames, with sound.
QString makeRamp(const QString& path, const QString& size, double seconds, int gop) {
    return makeClip(
        path,
        QStringLiteral("nullsrc=s=%1:r=30:d=%2,geq=lum='16+2*mod(N,100)':cb=128:cr=128")
            .arg(size)
            .arg(seconds),
        "sine=f=440:d=" + QString::number(seconds),
        {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-bf", "2", "-g", QString::number(gop),
         "-keyint_min", QString::number(gop), "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The frame each sampled time shows: the times 0, 1/30, … added up while below the clip's length,
// each asked for in 1/600 s, shows the last of the 30 fps frames at or before it.
QList<int> sampledFrames(double length, int frameCount) {
    QList<int> frames;
    for (double t = 0; t < length; t += 1.0 / 30) {
        const long long ticks = std::llround(t * 600);
        frames << int(std::min<long long>(ticks / 20, frameCount - 1));
    }
    return frames;
}

// The mean luma of the picture a movie shows at every 1/30 s, decoded by ffmpeg: a picture shown
// at several sampled times in a row is one frame that lasts for all of them.
QList<double> frameLumas(const QString& movie) {
    const QByteArray raw = mustRun(
        "ffmpeg",
        {"-v", "error", "-i", movie, "-vf", "fps=30,extractplanes=y,crop=16:16:0:0", "-f", "rawvideo", "-"});
    QList<double> lumas;
    for (qsizetype at = 0; at + 256 <= raw.size(); at += 256) {
        double sum = 0;
        for (qsizetype i = 0; i < 256; ++i) sum += quint8(raw[at + i]);
        lumas << sum / 256;
    }
    return lumas;
}

QString rampLumasDiffer(const QList<double>& lumas, const QList<int>& frames) {
    if (lumas.size() != frames.size())
        return QStringLiteral("%1 frames, not %2").arg(lumas.size()).arg(frames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const double expected = 16 + 2 * (frames[i] % 100);
        // Neighbouring frames differ by 2: within 0.8 is that frame and no other.
        if (std::abs(lumas[i] - expected) > 0.8)
            return QStringLiteral("frame %1: luma %2, not %3 (source frame %4)")
                .arg(i)
                .arg(lumas[i])
                .arg(expected)
                .arg(frames[i]);
    }
    return {};
}

// Starts this process's peak of resident memory (VmHWM) again from what it holds now.
bool resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

QString rateOf(const QString& movie) {
    return QString::fromUtf8(mustRun("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=r_frame_rate", "-of", "csv=p=0", movie}))
        .trimmed();
}

}  // namespace

class TestVideoReverse : public QObject {
    Q_OBJECT

    ScratchDir m_dir;

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Key frames every 10 frames with B-frames between: each stretch decoded on its own, the
    // stretches written last to first.
    void reverseAndBoomerang() {
        const QString d = folder("ramp");
        const QString ramp = makeRamp(d + "/ramp.mp4", "64x48", 3, 10);
        const QList<int> forward = sampledFrames(formatDuration(ramp), 90);
        QCOMPARE(forward.size(), 91);
        QList<int> backward(forward.rbegin(), forward.rend());
        QList<int> boomerang = forward + backward.mid(1);

        struct Case {
            QString mode, file, status;
            QList<int> frames;
        };
        const QList<Case> cases{
            {"Reverse", "ramp (reversed).mp4", "Reverse of ramp.mp4", backward},
            {"Boomerang", "ramp (reversed) (1).mp4", "Boomerang of ramp.mp4", boomerang},
        };
        for (const Case& c : cases) {
            VideoReverseConfig config;
            config.setModeRaw(c.mode);
            const VideoRun run = runVideo<VideoReverseOperation>({ramp}, &config, d);
            QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
            QCOMPARE(run.outputs(), QStringList{d + "/" + c.file});
            QCOMPARE(run.status, c.status);
            const QString out = run.outputs()[0];
            const QString differs = rampLumasDiffer(frameLumas(out), c.frames);
            QVERIFY2(differs.isEmpty(), qPrintable(c.mode + ": " + differs));
            QCOMPARE(rateOf(out), QString("30/1"));
            QCOMPARE(streamCount(out, "a"), 0);
            QCOMPARE(streamFields(out, "v:0")["codec_name"], QString("h264"));
        }
        QCOMPARE(leftovers(d, {"ramp.mp4", "ramp (reversed).mp4", "ramp (reversed) (1).mp4"}), QStringList{});
    }

    // One key frame for 90 full-HD frames: more than the pictures kept in memory, so the
    // stretch's first ones wait in a spill file and come back last, in order.
    void longStretchSpills() {
        const QString d = folder("spill");
        const QString ramp = makeRamp(d + "/hd.mp4", "1920x1080", 3, 300);
        const QList<int> forward = sampledFrames(formatDuration(ramp), 90);
        const QList<int> backward(forward.rbegin(), forward.rend());
        VideoReverseConfig config;
        const VideoRun run = runVideo<VideoReverseOperation>({ramp}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        const QString differs = rampLumasDiffer(frameLumas(run.outputs().value(0)), backward);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        QCOMPARE(leftovers(d, {"hd.mp4", "hd (reversed).mp4"}), QStringList{});
    }

    // Memory follows the budget, not the length: with 8 MB for the pictures a stretch keeps, 450
    // frames behind one key frame (155 MB decoded) take no more than 45 of them do.
    void memoryStaysBounded() {
        const QString d = folder("memory");
        // One grey picture over and over, losslessly: cheap to make and to decode.
        const auto still = [&](const QString& name, double seconds) {
            return makeClip(
                d + u'/' + name, QStringLiteral("color=c=gray:s=640x360:r=30:d=%1").arg(seconds), {},
                {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "1000", "-pix_fmt", "yuv420p"});
        };
        const auto reversed = [&](const QString& clip, qint64* peakKiB) {
            OperationContext context(1, d);
            OutputWriter writer = OutputWriter::exactPath(clip + QStringLiteral(".reversed.mp4"));
            if (!resetPeakMemory()) throw std::runtime_error("cannot reset the peak of resident memory");
            const qint64 frames =
                exportReversed(clip, writer, ReverseOrder::backwards, context, qint64(8) << 20);
            *peakKiB = ownMemoryKiB("VmHWM:");
            writer.commit();
            return frames;
        };
        const QString shortClip = still("short.mp4", 1.5), longClip = still("long.mp4", 15);
        qint64 base = 0, peak = 0;
        QCOMPARE(reversed(shortClip, &base), sampledFrames(formatDuration(shortClip), 45).size());
        const qsizetype frames = sampledFrames(formatDuration(longClip), 450).size();
        QCOMPARE(reversed(longClip, &peak), frames);
        QVERIFY2(peak - base < memoryGrowthAllowance(48 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(peak).arg(base)));
        QCOMPARE(frameLumas(longClip + ".reversed.mp4").size(), frames);
    }

    // A portrait recording comes out upright at its displayed size, at its own rate rounded.
    void uprightAtOwnRate() {
        const QString d = folder("portrait");
        const QString clip = makeClip(d + "/phone.mp4", "testsrc2=s=320x240:r=30000/1001:d=1", {},
                                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        patchFirstTrackMatrix(clip, 0, 1, -1, 0);
        VideoReverseConfig config;
        const VideoRun run = runVideo<VideoReverseOperation>({clip}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        const auto v = streamFields(run.outputs().value(0), "v:0");
        QCOMPARE(v["width"] + "x" + v["height"], QString("240x320"));
        QCOMPARE(v["side_data"], QString());
        QCOMPARE(rateOf(run.outputs()[0]), QString("30/1"));
    }

    void refusals() {
        const QString d = folder("refused");
        const QString voice = makeClip(d + "/voice.mp4", "sine=f=300:d=1", {}, {"-c:a", "aac"}, false);
        const QString clip = makeClip(d + "/clip.mp4", "testsrc2=s=64x48:r=10:d=1", {},
                                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        VideoReverseConfig reverse;
        VideoLoopConfig other;
        struct Case {
            QString input;
            OperationConfig* config;
            QString failure;
        };
        const QList<Case> cases{
            {voice, &reverse, "No video track in voice.mp4."},
            {clip, &other, "Bad config."},
        };
        for (const Case& c : cases) {
            const VideoRun run = runVideo<VideoReverseOperation>({c.input}, c.config, d);
            QCOMPARE(run.outputs(), QStringList{});
            QVERIFY2(run.failures().size() == 1 && run.failures()[0].endsWith(c.failure),
                     qPrintable(run.failures().join('\n')));
        }
        QCOMPARE(leftovers(d, {"voice.mp4", "clip.mp4"}), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestVideoReverse)
#include "tst_video_reverse.moc"
