// The movie export and the convert operation: what is written (codec, tag, pixel format, sound),
// how it looks against ffmpeg's own reading of the source, and that a failed, refused or cancelled
// file leaves nothing.
#include "VideoTestTools.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "media/VideoExport.h"
#include "operations/video/VideoCommon.h"
#include "operations/video/VideoConvertOperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace zintu;
using namespace zintu::testing;

class TestVideo : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_src;       // 320 × 240, 30 fps, 1 s, H.264 + AAC 440 Hz
    QString m_portrait;  // m_src marked as turned a quarter clockwise
    QString m_tone;      // sound only

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_src = makeClip(
            m_dir.filePath("src.mp4"), "testsrc2=s=320x240:r=30:d=1", "sine=f=440:d=1",
            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        m_portrait = m_dir.filePath("portrait.mp4");
        QVERIFY(QFile::copy(m_src, m_portrait));
        patchFirstTrackMatrix(m_portrait, 0, 1, -1, 0);
        m_tone = makeClip(m_dir.filePath("tone.m4a"), "sine=f=440:d=1", {}, {"-c:a", "aac"});
    }

    void probe() {
        QCOMPARE(orientedVideoSize(m_src), QSizeF(320, 240));
        QCOMPARE(orientedVideoSize(m_portrait), QSizeF(240, 320));
        try {
            orientedVideoSize(m_tone);
            QFAIL("a file without pictures has no size");
        } catch (const OperationError& e) {
            QVERIFY2(e.userMessage().contains("No video track in tone.m4a."), qPrintable(e.userMessage()));
        }
        // The eight axis-aligned matrices, within 0.01; anything else is left as decoded.
        const QList<std::tuple<double, double, double, double, QString>> matrices{
            {1, 0, 0, 1, ""},
            {0, 1, -1, 0, "transpose=clock"},
            {-1, 0, 0, -1, "hflip,vflip"},
            {0, -1, 1, 0, "transpose=cclock"},
            {-1, 0, 0, 1, "hflip"},
            {0, 1, 1, 0, "transpose=clock_flip"},
            {1, 0, 0, -1, "vflip"},
            {0, -1, -1, 0, "transpose=cclock_flip"},
            {0.005, 0.995, -1, 0.009, "transpose=clock"},
            {0.7071, 0.7071, -0.7071, 0.7071, ""},
        };
        for (const auto& [a, b, c, d, filter] : matrices) QCOMPARE(uprightFilter(a, b, c, d), filter);
    }

    void acceptance() {
        const QString d = folder("accept");
        for (const char* name : {"a.MKV", "b.webm", "c.avi", "d.m4v", "e.mov", "f.txt", "g.pdf"})
            writeFile(d + "/" + name, "x");
        const Accepts& video = VideoConvertOperation::descriptor.accepts;
        QVERIFY(video.admits(inputsFor({d + "/a.MKV", d + "/b.webm", d + "/c.avi", d + "/d.m4v", m_src})));
        QVERIFY(!video.admits(inputsFor({m_src, d + "/g.pdf"})));
        QVERIFY(!video.admits(inputsFor({d + "/f.txt"})));
        QVERIFY(!video.admits({}));
    }

    void encoderSettings() {
        VideoExportRequest r;
        r.quality = 0.6f;
        QCOMPARE(videoEncoderSettings(r).crf, std::optional<int>(24));
        r.codec = VideoCodec::hevc;
        QCOMPARE(videoEncoderSettings(r).crf, std::optional<int>(28));
        // A bit rate wins over a quality: average rate, 1.15 × peak, two seconds of buffer.
        r.bitRate = 4'000'000;
        const VideoEncoderSettings abr = videoEncoderSettings(r);
        QVERIFY(!abr.crf);
        QCOMPARE(abr.bitRate, std::optional<qint64>(4'000'000));
        QCOMPARE(abr.maxRate, std::optional<qint64>(4'600'000));
        QCOMPARE(abr.bufferSize, std::optional<qint64>(8'000'000));
        // ProRes takes neither.
        r.codec = VideoCodec::proRes4444;
        const VideoEncoderSettings prores = videoEncoderSettings(r);
        QVERIFY(!prores.bitRate && !prores.crf);
        QCOMPARE(prores.proResProfile, std::optional<int>(4));
    }

    // Codec, container, tag and pixel format by ffprobe; the picture against the source.
    void convert() {
        const QString d = folder("convert");
        struct Case {
            QString codec, container, file, name, tag, pixFmt;
        };
        const QList<Case> cases{
            {"H.264", "MP4", "src (converted).mp4", "h264", "avc1", "yuv420p"},
            {"HEVC", "MOV", "src (converted).mov", "hevc", "hvc1", "yuv420p"},
            {"ProRes 422", "MP4", "src (converted) (1).mov", "prores", "apcn", "yuv422p10le"},
            // Written at 10 bits; the decoder hands 4444 out at 12.
            {"ProRes 4444", "MP4", "src (converted) (2).mov", "prores", "ap4h", "yuva444p12le"},
        };
        for (const Case& c : cases) {
            VideoConvertConfig config;
            config.setCodecRaw(c.codec);
            config.setContainerRaw(c.container);
            const VideoRun run = runVideo<VideoConvertOperation>({m_src}, &config, d);
            QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
            QCOMPARE(run.outputs(), QStringList{d + "/" + c.file});
            QCOMPARE(run.status, "Converted src.mp4 → " + c.codec);
            // ProRes goes to QuickTime without touching the choice.
            QCOMPARE(config.containerRaw(), c.container);
            const auto v = streamFields(run.outputs()[0], "v:0");
            QCOMPARE(v["codec_name"], c.name);
            QCOMPARE(v["codec_tag_string"], c.tag);
            QCOMPARE(v["pix_fmt"], c.pixFmt);
            QCOMPARE(v["width"], QString("320"));
            QCOMPARE(v["height"], QString("240"));
            QCOMPARE(v["nb_frames"], QString("30"));
            // The sound is the source's own packets.
            QCOMPARE(audioPacketsMd5(run.outputs()[0]), audioPacketsMd5(m_src));
            const double psnr = compare(run.outputs()[0], m_src, "psnr");
            // At the encoders' own default rates, on a small detailed picture.
            QVERIFY2(psnr >= 35, qPrintable(QString::number(psnr)));
        }
        // Nothing else: no temporaries.
        QCOMPARE(leftovers(d, {}).size(), cases.size());
    }

    // Turned upright in the pixels, with no matrix left, as ffmpeg itself turns it.
    void portraitStaysUpright() {
        const QString d = folder("portrait");
        VideoConvertConfig config;
        const VideoRun run = runVideo<VideoConvertOperation>({m_portrait}, &config, d);
        QCOMPARE(run.outputs(), QStringList{d + "/portrait (converted).mp4"});
        const auto v = streamFields(run.outputs()[0], "v:0");
        QCOMPARE(v["width"], QString("240"));
        QCOMPARE(v["height"], QString("320"));
        QVERIFY2(!v.contains("rotation"), qPrintable(v.value("rotation")));
        const double ssim = compare(run.outputs()[0], m_portrait, "ssim");
        QVERIFY2(ssim >= 0.97, qPrintable(QString::number(ssim)));
    }

    // Sound the container refuses is encoded again, an odd side loses a column, untagged HD
    // colours are read as BT.709.
    void otherSources() {
        const QString d = folder("others");
        const QString mkv =
            makeClip(d + "/vorbis.mkv", "testsrc2=s=320x240:r=25:d=1", "sine=f=440:d=1",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libvorbis", "-shortest"});
        const QString odd = makeClip(d + "/odd.mp4", "testsrc2=s=853x480:r=25:d=1", {},
                                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"});
        const QString tenBit = makeClip(d + "/ten.mkv", "testsrc2=s=320x240:r=25:d=1", {},
                                        {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                                         "-x265-params", "log-level=error"});
        const QString silent = makeClip(d + "/silent.mp4", "testsrc2=s=320x240:r=25:d=1", {},
                                        {"-c:v", "libx264", "-preset", "ultrafast"});
        // HD without colour tags: BT.709, so its pixels stay what they are.
        const QString hd = makeClip(d + "/hd.mp4", "color=c=0x3060c0:s=1280x720:r=10:d=0.3", {},
                                    {"-c:v", "libx264", "-preset", "ultrafast"}, false);
        // Frames a fifteenth of a second apart after the first half second.
        const QString vfr = makeClip(d + "/vfr.mp4", "testsrc2=s=320x240:r=30:d=1", {},
                                     {"-vf", "setpts='if(lt(N,15),N,N*2-15)/30/TB'", "-fps_mode", "vfr",
                                      "-c:v", "libx264", "-preset", "ultrafast"});
        // HDR, tagged in full and by its transfer alone: mapped to SDR.
        const QStringList hdrArgs{"-c:v",     "libx265",     "-preset",      "ultrafast",
                                  "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error"};
        const QString pq = makeClip(d + "/pq.mp4", "testsrc2=s=320x240:r=25:d=0.4", {},
                                    hdrArgs + QStringList{"-color_primaries", "bt2020", "-color_trc",
                                                          "smpte2084", "-colorspace", "bt2020nc"},
                                    false);
        const QString hlg = makeClip(d + "/hlg.mp4", "testsrc2=s=320x240:r=25:d=0.4", {},
                                     hdrArgs + QStringList{"-color_trc", "arib-std-b67"}, false);
        VideoConvertConfig config;
        const VideoRun run =
            runVideo<VideoConvertOperation>({mkv, odd, tenBit, silent, hd, vfr, pq, hlg}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(streamFields(d + "/vorbis (converted).mp4", "a:0")["codec_name"], QString("aac"));
        const auto oddFields = streamFields(d + "/odd (converted).mp4", "v:0");
        QCOMPARE(oddFields["width"] + "x" + oddFields["height"], QString("852x480"));
        QCOMPARE(oddFields["color_space"], QString("bt709"));
        QCOMPARE(streamFields(d + "/ten (converted).mp4", "v:0")["pix_fmt"], QString("yuv420p"));
        QCOMPARE(streamCount(d + "/silent (converted).mp4", "a"), 0);
        for (const char* name : {"/pq (converted).mp4", "/hlg (converted).mp4"}) {
            const auto v = streamFields(d + name, "v:0");
            QCOMPARE(v["pix_fmt"], QString("yuv420p"));
            QCOMPARE(v["color_space"], QString("bt709"));
        }
        const auto frameTimes = [](const QString& path) {
            return mustRun("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "frame=pts_time", "-of", "csv=p=0", path});
        };
        QCOMPARE(frameTimes(d + "/vfr (converted).mp4"), frameTimes(vfr));
        const auto meanYuv = [](const QString& path) {
            return mustRun("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-vf",
                                      "scale=1:1:flags=area", "-pix_fmt", "yuv444p", "-f", "rawvideo", "-"});
        };
        const QByteArray ours = meanYuv(d + "/hd (converted).mp4"), theirs = meanYuv(hd);
        QCOMPARE(ours.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(int(uchar(ours[i])) - int(uchar(theirs[i]))) <= 2, ours.toHex().constData());
    }

    // Files that must fail, each with nothing left behind: a playlist dressed as a movie (which
    // must open nothing else), a copy cut short, a sound file, a movie with unreadable packets.
    void failuresLeaveNothing() {
        const QString d = folder("fail");
        const QString inputs = folder("fail-in");
        QFile::copy(m_src, inputs + "/secret.mp4");
        writeFile(inputs + "/evil.mp4",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsecret.mp4\n"
                  "#EXTINF:10,\nhttp://127.0.0.1:9/x.ts\n#EXT-X-ENDLIST\n");
        QFile src(m_src);
        QVERIFY(src.open(QIODevice::ReadOnly));
        writeFile(inputs + "/cut.mp4", src.read(src.size() * 6 / 10));
        QFile::copy(m_tone, inputs + "/tone.mp4");
        VideoConvertConfig config;
        const VideoRun run = runVideo<VideoConvertOperation>(
            {inputs + "/evil.mp4", inputs + "/cut.mp4", inputs + "/tone.mp4", m_src}, &config, d);
        QCOMPARE(run.outputs(), QStringList{d + "/src (converted).mp4"});
        QCOMPARE(run.failures().size(), 3);
        QVERIFY2(run.failures().join('\n').contains("No video track in tone.mp4."),
                 qPrintable(run.failures().join('\n')));
        QCOMPARE(leftovers(d, {"src (converted).mp4"}), QStringList{});
    }

    // The playlist dressed as a movie, run headless under strace: no network connection and no
    // other file is ever opened on its say.
    void playlistOpensNothing() {
        const QString d = folder("strace");
        QFile::copy(m_src, d + "/secret.mp4");
        writeFile(d + "/evil.mp4",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsecret.mp4\n"
                  "#EXTINF:10,\nhttp://127.0.0.1:9/x.ts\n#EXT-X-ENDLIST\n");
        const QString log = d + "/strace.log";
        const ToolRun run = runTool("strace", {"-f", "-e", "trace=open,openat,connect", "-o", log,
                                               zintuBinary(), "run", "video.convert", d + "/evil.mp4"});
        QFile f(log);
        if (run.err.contains("PTRACE") || !f.open(QIODevice::ReadOnly)) QSKIP("strace cannot trace here");
        QVERIFY(run.exitCode != 0);
        const QString trace = QString::fromUtf8(f.readAll());
        QVERIFY(trace.contains("evil.mp4"));
        QVERIFY(!trace.contains("secret.mp4"));
        QVERIFY(!trace.contains("x.ts"));
        QVERIFY(!trace.contains("AF_INET"));
        QCOMPARE(leftovers(d, {"secret.mp4", "evil.mp4", "strace.log"}), QStringList{});
    }

    // The same clip with its moov first, cut short: the demuxer reaches the end early, which is a
    // failure, not a shorter movie.
    void truncatedDataFails() {
        const QString d = folder("short");
        const QString fast = folder("short-in") + "/fast.mp4";
        mustRun("ffmpeg", {"-v", "error", "-y", "-i", m_src, "-c", "copy", "-movflags", "+faststart", fast});
        QFile f(fast);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString cut = folder("short-in") + "/cut.mp4";
        writeFile(cut, f.read(f.size() * 6 / 10));
        VideoConvertConfig config;
        const VideoRun run = runVideo<VideoConvertOperation>({cut}, &config, d);
        QCOMPARE(run.outputs(), QStringList{});
        QCOMPARE(run.failures().size(), 1);
        QCOMPARE(leftovers(d, {}), QStringList{});
    }

    // MJPEG frames whose JPEG headers claim 65500 × 65500 (past the decoder's own limit) or
    // 16000 × 16000 (within it, but past any picture a video may have): every video operation
    // names the cause, without decoding a frame of the claimed size.
    void framesClaimingHugeSizes_data() {
        QTest::addColumn<QString>("operation");
        for (const char* id :
             {"video.convert", "video.compress", "video.crop", "video.resolution", "video.rotate-flip",
              "video.color", "video.fade", "video.audio", "video.speed", "video.framerate", "video.trim"})
            QTest::newRow(id) << QString(id);
    }
    void framesClaimingHugeSizes() {
        QFETCH(QString, operation);
        const QString d = folder("huge-" + operation);
        const QString small =
            makeClip(d + "/small.avi", "testsrc=s=64x48:r=5:d=1", {}, {"-c:v", "mjpeg"}, false);
        // Every frame's SOF0 header: length 17, 8 bits, then height and width.
        const QByteArray header("\xff\xc0\x00\x11\x08", 5);
        const QList<std::pair<QString, int>> claims{{"a.avi", 65500}, {"b.mov", 65500}, {"c.avi", 16000}};
        QStringList inputs;
        for (const auto& [name, side] : claims) {
            const QString path = d + "/" + name;
            if (name.endsWith(".mov"))
                mustRun("ffmpeg", {"-v", "error", "-i", small, "-c", "copy", path});
            else
                QVERIFY(QFile::copy(small, path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            f.close();
            int frames = 0;
            for (qsizetype at = bytes.indexOf(header); at >= 0;
                 at = bytes.indexOf(header, at + 1), ++frames) {
                const char size[4] = {char(side >> 8), char(side & 0xff), char(side >> 8), char(side & 0xff)};
                bytes.replace(at + 5, 4, size, 4);
            }
            QCOMPARE(frames, 5);
            writeFile(path, bytes);
            inputs << path;
        }
        // With a whole clip beside them, the run goes on and names each refused file.
        const MeasuredRun run = runMeasured(zintuBinary(), QStringList{"run", operation, small} + inputs);
        QCOMPARE(run.exitCode, 2);
        const QStringList written = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(written.size(), 1);
        const QString err = QString::fromUtf8(run.err);
        for (const auto& [name, side] : claims)
            QVERIFY2(err.contains(name + " is too large to process."), qPrintable(err));
        QVERIFY2(!err.contains("went wrong"), qPrintable(err));
        QCOMPARE(leftovers(d, {"small.avi", "a.avi", "b.mov", "c.avi", QFileInfo(written[0]).fileName()}),
                 QStringList{});
        // One 16000 × 16000 frame alone would take 384 MB: the refusals add nothing to what the
        // whole clip takes on its own.
        QVERIFY(QFile::remove(written[0]));
        if (operation != "video.convert") return;
        const MeasuredRun baseline = runMeasured(zintuBinary(), {"run", operation, small});
        QVERIFY2(baseline.exitCode == 0 && baseline.peakKiB > 0, baseline.err.constData());
        QVERIFY2(run.peakKiB > 0 && run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(64 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(run.peakKiB).arg(baseline.peakKiB)));
    }

    // Cancelling halfway ends the export with the cancellation and leaves no temporary.
    void cancelLeavesNothing() {
        const QString d = folder("cancel");
        OperationContext context(1, d);
        {
            OutputWriter writer(d, "src", "converted", "mp4");
            VideoStage stage;
            stage.perFrame = [&](AVFrame&, double seconds) {
                if (seconds >= 0.5) context.progress().cancel();
            };
            QVERIFY_THROWS_EXCEPTION(CancellationError,
                                     exportVideo(m_src, writer, VideoExportRequest{}, context, stage));
        }
        QVERIFY(context.progress().totalUnitCount() >= 1000 && context.progress().totalUnitCount() < 1100);
        QVERIFY(context.progress().completedUnitCount() >= 400);
        QCOMPARE(leftovers(d, {}), QStringList{});
    }

    // Work aside runs on several frames at once, yet every frame reaches the encoder in order;
    // what that work throws, or a cancel, ends the export with it and leaves nothing.
    void workAsideKeepsTheOrder() {
        const QString d = folder("aside");
        // A level of its own for each frame, far from its neighbours'.
        const auto levelAt = [](double seconds) { return 16 + int(std::lround(seconds * 30) * 37 % 200); };
        std::vector<double> seen;
        VideoStage stage;
        stage.perFrameThenAside = [&](AVFrame& frame, double seconds) -> std::function<void()> {
            seen.push_back(seconds);
            return [&frame, level = levelAt(seconds)] {
                for (int y = 0; y < frame.height; ++y)
                    std::memset(frame.data[0] + qsizetype(y) * frame.linesize[0], level, size_t(frame.width));
            };
        };
        OperationContext context(1, d);
        QString out;
        {
            OutputWriter writer(d, "src", "aside", "mp4");
            exportVideo(m_src, writer, VideoExportRequest{}, context, stage);
            out = writer.commit();
        }
        QCOMPARE(seen.size(), size_t(30));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        const QByteArray yuv =
            mustRun("ffmpeg", {"-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        const qsizetype luma = 320 * 240, frameSize = luma * 3 / 2;
        QCOMPARE(yuv.size(), 30 * frameSize);
        for (int i = 0; i < 30; ++i) {
            double sum = 0;
            for (qsizetype p = 0; p < luma; ++p) sum += uchar(yuv[i * frameSize + p]);
            QVERIFY2(std::abs(sum / double(luma) - levelAt(i / 30.0)) < 3,
                     qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(sum / double(luma))));
        }

        stage.perFrameThenAside = [&](AVFrame&, double seconds) -> std::function<void()> {
            return [seconds] {
                if (seconds >= 0.5)
                    throw OperationError::failedBecause("aside",
                                                        QStringLiteral("A frame couldn't be drawn."));
            };
        };
        try {
            OutputWriter writer(d, "src", "failed", "mp4");
            exportVideo(m_src, writer, VideoExportRequest{}, context, stage);
            QFAIL("the frame's failure ends the export");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), QString("A frame couldn't be drawn."));
        }
        stage.perFrameThenAside = [&](AVFrame&, double seconds) -> std::function<void()> {
            if (seconds >= 0.5) context.progress().cancel();
            return [] {};
        };
        {
            OutputWriter writer(d, "src", "cancelled", "mp4");
            QVERIFY_THROWS_EXCEPTION(CancellationError,
                                     exportVideo(m_src, writer, VideoExportRequest{}, context, stage));
        }
        QCOMPARE(leftovers(d, {QFileInfo(out).fileName()}), QStringList{});
    }

    // Two files at once: the run's fraction only grows and ends at 1.
    void progressNeverFalls() {
        const QString d = folder("progress");
        const QString second = d + "/second.mp4";
        QFile::copy(m_src, second);
        OperationContext context(2, d);
        // Readings one after another in time (under one lock) must never go down.
        struct Watch {
            std::mutex lock;
            double last = 0;
            bool fell = false;
        };
        auto watch = std::make_shared<Watch>();
        const auto run = context.runProgress();
        run->observeFraction([watch, weak = std::weak_ptr<Progress>(run)] {
            const auto p = weak.lock();
            if (!p) return;
            std::lock_guard guard(watch->lock);
            const double f = p->fractionCompleted();
            if (f + 1e-9 < watch->last) watch->fell = true;
            watch->last = std::max(watch->last, f);
        });
        VideoConvertConfig config;
        const VideoRun result = runVideo<VideoConvertOperation>({m_src, second}, &config, d, &context);
        QCOMPARE(result.outputs().size(), 2);
        QVERIFY(!watch->fell);
        QCOMPARE(context.runProgress()->fractionCompleted(), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestVideo)
#include "tst_video.moc"
