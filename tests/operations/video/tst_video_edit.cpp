// Crop, resize, rotate and flip, trim and compress: the sizes and spans written, the pictures
// against ffmpeg's own filters, and the texts.
#include "VideoTestTools.h"
#include "framework/OperationError.h"
#include "operations/video/VideoCompressOperation.h"
#include "operations/video/VideoGeometryOperations.h"
#include "operations/video/VideoTrimOperation.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

// The tests share two movies made once in initTestCase, and each writes to a folder of its own.
// The geometry functions are checked alone on tables of sizes, then the operations are run and
// their files read back, so a wrong size can be traced to the arithmetic or to the writing.
class TestVideoEdit : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_src;       // 320 × 240, 30 fps, 2 s, H.264 + AAC
    QString m_portrait;  // m_src marked as turned a quarter clockwise

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    // The portrait clip is a byte copy of the upright one, and the matrix is patched after copying
    // so that the source stays as it was. Both therefore hold the same sound packets, which
    // writtenSizes relies on.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_src = makeClip(m_dir.filePath("src.mp4"), "testsrc2=s=320x240:r=30:d=2", "sine=f=440:d=2",
                         {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
        m_portrait = m_dir.filePath("portrait.mp4");
        QVERIFY(QFile::copy(m_src, m_portrait));
        patchFirstTrackMatrix(m_portrait, 0, 1, -1, 0);
    }

    // The largest centred rectangle of the ratio, each side then taken to the nearest even number,
    // which 4:2:0 video needs. 9:16 of 1920 × 1080 is 607.5 wide, written as 608 from x = 656.
    // 16:9 of 1000 × 1000 is 562.5 high, written as 562 from y = 219.
    void cropGeometry() {
        struct Case {
            QSizeF display;
            QString ratio;
            int w, h;
            double x, y;
        };
        const QList<Case> cases{
            {{1920, 1080}, "9:16", 608, 1080, 656, 0}, {{1920, 1080}, "1:1", 1080, 1080, 420, 0},
            {{1920, 1080}, "4:3", 1440, 1080, 240, 0}, {{1920, 1080}, "16:9", 1920, 1080, 0, 0},
            {{1080, 1920}, "4:5", 1080, 1350, 0, 285}, {{1080, 1920}, "16:9", 1080, 608, 0, 656},
            {{640, 480}, "16:9", 640, 360, 0, 60},     {{1000, 1000}, "16:9", 1000, 562, 0, 219},
            {{641, 361}, "1:1", 362, 362, 140, 0},
        };
        for (const Case& c : cases) {
            VideoCropConfig config;
            config.setRatioRaw(c.ratio);
            const VideoCropGeometry g = videoCropGeometry(c.display, VideoCropConfig::aspect(config.ratio));
            QCOMPARE(QSize(g.outWidth, g.outHeight), QSize(c.w, c.h));
            QCOMPARE(g.x, c.x);
            QCOMPARE(g.y, c.y);
        }
        // Measured from the lower left; what reaches past the top is black.
        QCOMPARE(keepRectangleFilter({1080, 1920}, 0, 285, 1080, 1350), QString("crop=1080:1350:0:285"));
        QCOMPARE(keepRectangleFilter({641, 361}, 140, 0, 362, 362),
                 QString("crop=362:361:140:0,pad=362:362:0:1"));
    }

    // The long side is brought down to the limit and the short side follows; a smaller picture is
    // not enlarged, so 640 × 480 stays. Unlike the crop, sizes go down to an even number: 4096 ×
    // 2160 at 3840 would be 2025 high and becomes 2024, and a width of 853 becomes 852.
    void resolutionGeometry() {
        struct Case {
            QSizeF display;
            double longSide;
            QSize out;
        };
        const QList<Case> cases{
            {{3840, 2160}, 1920, {1920, 1080}}, {{3840, 2160}, 854, {854, 480}},
            {{1920, 1080}, 1280, {1280, 720}},  {{1920, 1080}, 3840, {1920, 1080}},
            {{1080, 1920}, 1280, {720, 1280}},  {{1080, 1920}, 854, {480, 854}},
            {{4096, 2160}, 3840, {3840, 2024}}, {{4096, 2160}, 1920, {1920, 1012}},
            {{1440, 1080}, 1280, {1280, 960}},  {{640, 480}, 854, {640, 480}},
            {{853, 480}, 1920, {852, 480}},
        };
        for (const Case& c : cases) QCOMPARE(videoResolutionSize(c.display, c.longSide), c.out);
    }

    // One table of written sizes, by ffprobe, upright sources and the portrait clip alike.
    void writtenSizes() {
        const QString d = folder("sizes");
        // Each row holds a function and not a finished run, so the runs take place one at a time
        // in the loop below, in the order of the table.
        struct Case {
            std::function<VideoRun()> run;
            QString file;
            int w, h;
        };
        // The three helpers build a fresh configuration for each run, so no setting carries over
        // from one row to the next.
        const auto crop = [&](const QString& input, const QString& ratio) {
            VideoCropConfig config;
            config.setRatioRaw(ratio);
            return runVideo<VideoCropOperation>({input}, &config, d);
        };
        const auto resize = [&](const QString& input, const QString& preset) {
            VideoResolutionConfig config;
            config.setPresetRaw(preset);
            return runVideo<VideoResolutionOperation>({input}, &config, d);
        };
        const auto rotate = [&](const QString& input, const QString& rotation, const QString& flip) {
            VideoRotateFlipConfig config;
            config.setRotationRaw(rotation);
            config.setFlipRaw(flip);
            return runVideo<VideoRotateFlipOperation>({input}, &config, d);
        };
        const QList<Case> cases{
            {[&] { return crop(m_src, "9:16"); }, "src (cropped, 9:16).mp4", 136, 240},
            {[&] { return crop(m_src, "1:1"); }, "src (cropped, 1:1).mp4", 240, 240},
            {[&] { return crop(m_portrait, "16:9"); }, "portrait (cropped, 16:9).mp4", 240, 136},
            {[&] { return resize(m_src, "480p"); }, "src (resized, 480p).mp4", 320, 240},
            {[&] { return rotate(m_src, "90°", "None"); }, "src (rotated).mp4", 240, 320},
            {[&] { return rotate(m_src, "180°", "↕"); }, "src (rotated) (1).mp4", 320, 240},
            {[&] { return rotate(m_portrait, "270°", "None"); }, "portrait (rotated).mp4", 320, 240},
        };
        // The order shows in the names. Crop and resize put their setting into the file name,
        // while rotate does not, so the second turn of the same source is numbered.
        for (const Case& c : cases) {
            const VideoRun run = c.run();
            QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
            QCOMPARE(run.outputs(), QStringList{d + "/" + c.file});
            const auto v = streamFields(run.outputs()[0], "v:0");
            // The portrait rows work from the size as shown, 240 × 320: a 16:9 crop is 240 wide
            // and 135 high, rounded to 136, and a turn by 270° gives 320 × 240.
            QCOMPARE(QSize(v["width"].toInt(), v["height"].toInt()), QSize(c.w, c.h));
            QCOMPARE(v["codec_name"], QString("h264"));
            // The sound is copied packet for packet whatever happens to the picture. The portrait
            // clip can be compared with the upright source since their sound is the same.
            QCOMPARE(audioPacketsMd5(run.outputs()[0]), audioPacketsMd5(m_src));
        }
    }

    // The pictures against ffmpeg's own filters on the same source.
    void picturesMatchFilters() {
        const QString d = folder("pictures");
        VideoCropConfig crop;  // 9:16: 135 × 240 kept from x = 93, written 136 wide
        const VideoRun cropped = runVideo<VideoCropOperation>({m_src}, &crop, d);
        QCOMPARE(cropped.status, QString("Cropped src.mp4 → 9:16"));
        // The kept part is 135 wide and the file 136, so the comparison leaves out the last
        // column, which has no counterpart in the source rectangle.
        double psnr =
            compare(cropped.outputs().value(0), m_src, "psnr", "crop=135:240:0:0", "crop=135:240:93:0");
        QVERIFY2(psnr >= 40, qPrintable(QString::number(psnr)));

        VideoRotateFlipConfig rotate;
        rotate.setFlipRaw("↔");
        const VideoRun rotated = runVideo<VideoRotateFlipOperation>({m_src}, &rotate, d);
        QCOMPARE(rotated.status, QString("Rotated src.mp4"));
        // The default turn is a quarter clockwise, and the mirror comes before it. The other order
        // would give a picture turned by 180° from this one.
        psnr = compare(rotated.outputs().value(0), m_src, "psnr", {}, "hflip,transpose=clock");
        QVERIFY2(psnr >= 40, qPrintable(QString::number(psnr)));

        VideoResolutionConfig resize;
        resize.setPresetRaw("480p");
        // The shared clip is smaller than 480p and would not be scaled at all, so this case needs
        // a larger source.
        const QString big = makeClip(d + "/big.mp4", "testsrc2=s=1280x720:r=10:d=1", {},
                                     {"-c:v", "libx264", "-preset", "ultrafast"});
        const VideoRun resized = runVideo<VideoResolutionOperation>({big}, &resize, d);
        QCOMPARE(resized.status, QString("Resized big.mp4 → 854×480"));
        psnr = compare(resized.outputs().value(0), big, "psnr", {}, "scale=854:480");
        // The bar is lower than the 40 dB above because two scalers need not weigh neighbouring
        // pixels alike, while a crop or a turn just moves them.
        QVERIFY2(psnr >= 30, qPrintable(QString::number(psnr)));
    }

    void trim() {
        const QString d = folder("trim");
        VideoTrimConfig config;
        config.setStart(0.5);
        config.setEnd(1.5);
        const VideoRun run = runVideo<VideoTrimOperation>({m_src}, &config, d);
        QCOMPARE(run.outputs(), QStringList{d + "/src (trimmed).mp4"});
        QCOMPARE(run.status, QString("Trimmed src.mp4"));
        const auto v = streamFields(run.outputs()[0], "v:0");
        // One second at 30 fps: the source's frames 15 to 44. A cut that kept the frame at 1.5 s
        // as well would give 31.
        QCOMPARE(v["nb_frames"], QString("30"));
        QVERIFY2(std::abs(v["duration"].toDouble() - 1.0) <= 1.0 / 30 + 1e-6, qPrintable(v["duration"]));
        // Its first frame is the source's at 0.5 s.
        const double psnr = compare(run.outputs()[0], m_src, "psnr", "trim=end_frame=1",
                                    "trim=start_frame=15:end_frame=16,setpts=PTS-STARTPTS");
        QVERIFY2(psnr >= 40, qPrintable(QString::number(psnr)));
        // The sound of the span, starting within a packet of its start.
        const auto a = streamFields(run.outputs()[0], "a:0");
        // AAC sound is cut in whole packets of about 23 ms at 44.1 kHz, so the length may be off
        // by a packet at each end.
        QVERIFY2(std::abs(a["duration"].toDouble() - 1.0) < 0.05, qPrintable(a["duration"]));

        // Times on a 1/600 s grid.
        QCOMPARE(onSixHundredthGrid(1.2345) * 600, 741.0);

        // A span past the clip's end is empty and writes nothing; start ≥ end runs to the end.
        config.setStart(5);
        config.setEnd(7);
        const VideoRun past = runVideo<VideoTrimOperation>({m_src}, &config, d);
        QCOMPARE(past.outputs(), QStringList{});
        QVERIFY2(past.failures().value(0).contains("That range is empty."),
                 qPrintable(past.failures().join('\n')));
        config.setStart(1.5);
        config.setEnd(1.0);
        const VideoRun toEnd = runVideo<VideoTrimOperation>({m_src}, &config, d);
        // The end at 1.0 s lies before the start, so it is ignored: 1.5 to 2 s at 30 fps is 15
        // frames.
        QCOMPARE(streamFields(toEnd.outputs().value(0), "v:0")["nb_frames"], QString("15"));
        // The first trim and the one just made. The empty span added no file. This count has to
        // come before the text files written further down into the same folder.
        QCOMPARE(leftovers(d, {}).size(), 2);

        VideoTrimConfig view;
        view.setLength(185);
        view.setStart(143);
        // With no end chosen, setting the length moves the end to 185 s, so 185 - 143 = 42 s are
        // kept.
        QCOMPARE(view.caption(), QString("Keeps 0:42.0 of 3:05.0."));
        view.setLength(10);  // known once: a later read changes nothing
        QCOMPARE(view.end, 185.0);

        // The view's length is read in the background; a file without one says so.
        VideoTrimConfig read;
        read.readLength(m_src);
        // readLength returns before the length is known, so the test keeps the event loop running
        // until it arrives or the wait runs out.
        QTRY_VERIFY(read.duration > 0);
        QVERIFY(read.lengthError.isEmpty());
        VideoTrimConfig unreadable;
        writeFile(d + "/not-a-movie.mp4", "plain text");
        unreadable.readLength(d + "/not-a-movie.mp4");
        QTRY_COMPARE(unreadable.lengthError, QString("Couldn't read the length of not-a-movie.mp4."));
        // A failed read leaves the duration at 0, and the error text is what tells it from a read
        // still under way.
        QCOMPARE(unreadable.duration, 0.0);
        // And again: the length once read as whatever the stack held where the read threw, so
        // only the first unreadable file said so.
        VideoTrimConfig again;
        writeFile(d + "/plain.mp4", "plain text");
        again.readLength(d + "/plain.mp4");
        QTRY_COMPARE(again.lengthError, QString("Couldn't read the length of plain.mp4."));
        QCOMPARE(again.duration, 0.0);
    }

    // Checks the files written first, then how the settings fill an export request, then the
    // summary texts for given sizes.
    void compress() {
        const QString d = folder("compress");
        // Noise is hard to compress, and a low CRF keeps the source large, so the quality setting
        // makes a clear difference in size.
        const QString noisy =
            makeClip(d + "/noisy.mp4", "testsrc2=s=320x240:r=30:d=2,noise=alls=20:allf=t", "sine=f=440:d=2",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "10", "-c:a", "aac", "-shortest"});
        VideoCompressConfig config;
        config.setModeRaw("Quality");
        config.setQuality(0.9);
        const VideoRun high = runVideo<VideoCompressOperation>({noisy}, &config, d);
        // The same configuration is changed between the two runs, and the second file is numbered
        // because the folder is shared.
        config.setQuality(0.3);
        const VideoRun low = runVideo<VideoCompressOperation>({noisy}, &config, d);
        QCOMPARE(high.outputs(), QStringList{d + "/noisy (compressed).mp4"});
        QCOMPARE(low.outputs(), QStringList{d + "/noisy (compressed) (1).mp4"});
        QVERIFY(QFileInfo(low.outputs()[0]).size() < QFileInfo(high.outputs()[0]).size());
        // The sizes depend on the encoder, so just the shape of the text is checked here. Exact
        // texts follow below with fixed sizes.
        QVERIFY2(
            low.status.startsWith("noisy.mp4: ") && low.status.contains(" → ") && low.status.endsWith("%)"),
            qPrintable(low.status));
        QCOMPARE(audioPacketsMd5(low.outputs()[0]), audioPacketsMd5(noisy));

        // The mode's value reaches the request, and only that one.
        VideoCompressConfig modes;
        VideoExportRequest request;
        // The mode is not set here, which shows that bitrate is the default. 0.5 Mbps is 500,000
        // bits a second, counted in powers of ten.
        modes.setMbps(0.5);
        modes.fill(request);
        QCOMPARE(request.bitRate, std::optional<qint64>(500'000));
        QVERIFY(!request.quality);
        modes.setModeRaw("Quality");
        // Starts from an empty request, as a bitrate left over from the first fill would hide
        // whether this mode sets one.
        request = {};
        modes.fill(request);
        QVERIFY(!request.bitRate);
        QCOMPARE(request.quality, std::optional<float>(0.6f));
        QCOMPARE(modes.qualityText(), QString("60"));
        modes.setModeRaw("Bitrate");
        // The bitrate chosen earlier is still there after a change to quality and back.
        QCOMPARE(modes.mbpsText(), QString("0.5 Mbps"));

        QCOMPARE(compressionSummary(100'000'000, 40'000'000, "clip.mov"),
                 QString("clip.mov: 100 MB → 40 MB (−60%)"));
        // The saving is 59.9 % and is shown as 59, cut and not rounded, and 1 KB means 1000 bytes.
        QCOMPARE(compressionSummary(1000, 401, "clip.mov"), QString("clip.mov: 1 KB → 401 bytes (−59%)"));
        QCOMPARE(compressionSummary(1000, 1000, "clip.mov"), QString("Compressed clip.mov"));
        // An original of 0 bytes has no percentage to work out, so the plain text is used, as it
        // is when nothing was saved or the new size is not known.
        QCOMPARE(compressionSummary(0, 0, "clip.mov"), QString("Compressed clip.mov"));
        QCOMPARE(compressionSummary(1000, std::nullopt, "clip.mov"), QString("Compressed clip.mov"));
    }
};

// Needs no display: the texts for the view are tested as plain strings of the configurations.
QTEST_GUILESS_MAIN(TestVideoEdit)
#include "tst_video_edit.moc"
