// Join, loop and picture in picture: lengths, where each clip's picture lands, the sound, and
// the refusals, all read back with ffprobe and ffmpeg.
#include "VideoTestTools.h"
#include "operations/video/VideoConcatOperation.h"
#include "operations/video/VideoLoopOperation.h"
#include "operations/video/VideoPiPOperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The RGB of the pixel at (x, y), both even, of the frame shown at `seconds`.
QList<int> pixelAt(const QString& movie, double seconds, int x, int y) {
    // Seeking before the input makes ffmpeg start at the frame for that time. The crop is sent as
    // raw bytes, three for each pixel, so a full answer is 2 × 2 × 3 = 12 bytes. Any other size,
    // such as none when the time lies past the end, gives an empty list.
    const QByteArray rgb =
        mustRun("ffmpeg",
                {"-v", "error", "-ss", QString::number(seconds), "-i", movie, "-frames:v", "1", "-vf",
                 QStringLiteral("crop=2:2:%1:%2").arg(x).arg(y), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // Two by two: a subsampled picture has no one-pixel crop.
    if (rgb.size() != 12) return {};
    // The first three bytes are the upper left pixel of the four, the one at (x, y) itself.
    return {quint8(rgb[0]), quint8(rgb[1]), quint8(rgb[2])};
}

// Compares channel by channel, so a wanted 128 accepts 88 to 168. That leaves room for what
// encoding and the conversion from YUV change. An empty reading from pixelAt matches no colour.
bool isColour(const QList<int>& rgb, const QList<int>& want, int tolerance = 40) {
    if (rgb.size() != 3) return false;
    for (int i = 0; i < 3; ++i)
        if (std::abs(rgb[i] - want[i]) > tolerance) return false;
    return true;
}

// The largest signalstats YAVG over the frames in [from, to).
double largestLuma(const QString& movie, double from, double to) {
    // The filter prints one line of text for each frame to standard output, and the null muxer
    // discards the pictures, so the output holds nothing but the readings.
    const ToolRun run = runTool(
        "ffmpeg",
        {"-v", "error", "-i", movie, "-vf",
         QStringLiteral("trim=start=%1:end=%2,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-")
             .arg(from)
             .arg(to),
         "-f", "null", "-"});
    // Stays at -1 when no frame fell in the span, which a caller can tell apart from black, whose
    // luma is 16 in limited range video.
    double most = -1;
    const QRegularExpression re("YAVG=([0-9.]+)");
    auto it = re.globalMatch(QString::fromUtf8(run.out));
    while (it.hasNext()) most = std::max(most, it.next().captured(1).toDouble());
    return most;
}

// Decodes the stream and counts what comes out, rather than trusting a count in the header. Text
// that is no number becomes 0.
int countedFrames(const QString& movie) {
    return QString::fromUtf8(
               mustRun("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames", "-of", "csv=p=0", movie}))
        .trimmed()
        .toInt();
}

}  // namespace

// Each test makes its source clips, runs one operation through runVideo and reads the written
// movie back with the helpers above. Sources mostly lie in the scratch folder itself and outputs
// in a folder named for the test, so a check for leftovers sees what the run wrote and not its
// inputs. Runs that share an output folder get numbered file names, which makes the order of such
// runs part of what is expected.
class TestVideoCompose : public QObject {
    Q_OBJECT

    ScratchDir m_dir;

    QString folder(const QString& name) const { return m_dir.folder(name); }
    // One flat colour at 30 fps with a 440 Hz tone of the same length, so that a frame's colour
    // tells which clip it came from. The name's extension sets the container, which lets a test
    // mix MP4 and MOV.
    QString colourClip(const QString& name, const QString& colour, double seconds,
                       const QString& size = "320x180") {
        // Colour and size are filled in by one call and the seconds by a second one, since the
        // two-string form of arg takes strings alone.
        return makeClip(
            m_dir.filePath(name), QStringLiteral("color=c=%1:s=%2:r=30:d=%3").arg(colour, size).arg(seconds),
            QStringLiteral("sine=f=440:d=%1").arg(seconds),
            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }

private Q_SLOTS:
    // Qt Test runs this first and skips the tests if it fails, so none of them works without a
    // scratch folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Three clips of 5, 7 and 3 s make 15 s, and the middle one is a MOV among MP4s. The joined
    // file is named after the first clip.
    void joinPlaysEachClipInTurn() {
        const QString d = folder("join");
        const QStringList clips{colourClip("a.mp4", "red", 5), colourClip("b.mov", "green", 7),
                                colourClip("c.mp4", "blue", 3)};
        const VideoRun run = runVideo<VideoConcatOperation>(clips, nullptr, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(run.outputs(), QStringList{d + "/a (joined).mp4"});
        QCOMPARE(run.result.summary.value_or(QString()), QString("Joined 3 clips."));
        const QString out = run.outputs()[0];
        const auto v = streamFields(out, "v:0");
        // One frame at 30 fps may be gained or lost, and the extra millisecond absorbs the
        // rounding of the printed duration.
        QVERIFY2(std::abs(v["duration"].toDouble() - 15.0) <= 1.0 / 30 + 1e-3, qPrintable(v["duration"]));
        QCOMPARE(v["width"], QString("320"));
        QCOMPARE(v["height"], QString("180"));
        const auto a = streamFields(out, "a:0");
        QCOMPARE(a["codec_name"], QString("aac"));
        // Sound ends on whole AAC packets of 1024 samples, about 23 ms each at 44.1 kHz, so the
        // limit is about two packets.
        QVERIFY2(std::abs(a["duration"].toDouble() - 15.0) <= 0.05, qPrintable(a["duration"]));
        struct Probe {
            double at;
            QList<int> rgb;
        };
        // The clips fill 0 to 5, 5 to 12 and 12 to 15 s. The probes at 2.5, 8 and 13.5 s lie well
        // inside them, away from the joins. The green of ffmpeg's colour names is half bright,
        // hence 128.
        for (const Probe& p : {Probe{2.5, {255, 0, 0}}, Probe{8, {0, 128, 0}}, Probe{13.5, {0, 0, 255}}}) {
            const QList<int> got = pixelAt(out, p.at, 160, 90);
            QVERIFY2(isColour(got, p.rgb), qPrintable(QString::number(p.at)));
        }
    }

    // The first clip's size as shown, not as stored, sets the size of the joined movie, and a
    // later clip of another shape is fitted into it.
    void joinStandsEachClipUpright() {
        const QString d = folder("upright");
        // A landscape recording marked as turned a quarter: shown 180 × 320.
        const QString portrait = makeClip(m_dir.filePath("portrait.mp4"), "testsrc2=s=320x180:r=30:d=1", {},
                                          {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        // Changes the display matrix in the header and leaves the coded pictures at 320 × 180, so
        // an operation that ignores the matrix would write a landscape movie.
        patchFirstTrackMatrix(portrait, 0, 1, -1, 0);
        const QString landscape =
            makeClip(m_dir.filePath("landscape.mp4"), "testsrc2=s=320x180:r=30:d=1", {},
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        const VideoRun run = runVideo<VideoConcatOperation>({portrait, landscape}, nullptr, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        const QString out = run.outputs()[0];
        const auto v = streamFields(out, "v:0");
        QCOMPARE(v["width"], QString("180"));
        QCOMPARE(v["height"], QString("320"));
        // The turn has to be in the pixels by now. A rotation left in the header as well would
        // make a player turn the picture a second time.
        QVERIFY(v["rotation"].isEmpty());
        // The landscape clip fits the width, centred between black bars.
        const double ssim =
            compare(out, landscape, "ssim", "trim=start=1,setpts=PTS-STARTPTS",
                    "scale=180:320:force_original_aspect_ratio=decrease,pad=180:320:(ow-iw)/2:(oh-ih)/2");
        // The first clip lasts 1 s, so the part compared is the second clip. Its 320 × 180 shrinks
        // to about 180 × 101 within the 320 lines. An SSIM of 1 means identical pictures, and 0.95
        // leaves room for the loss of encoding again.
        QVERIFY2(ssim >= 0.95, qPrintable(QString::number(ssim)));
    }

    // A file with sound and no picture still takes its time in the joined movie, shown as black: 1
    // s of it and 1 s of white make 2 s.
    void joinKeepsTheLengthOfSoundAlone() {
        const QString d = folder("soundfirst");
        const QString sound =
            makeClip(m_dir.filePath("voice.mp4"), "sine=f=300:d=1", {}, {"-c:a", "aac"}, false);
        const QString clip = colourClip("white.mp4", "white", 1);
        const VideoRun run = runVideo<VideoConcatOperation>({sound, clip}, nullptr, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        const QString out = run.outputs()[0];
        QVERIFY2(std::abs(streamFields(out, "v:0")["duration"].toDouble() - 2.0) <= 0.05, "length");
        // Stops short of the join at 1 s, as one white frame in the span would raise the largest
        // value.
        const double dark = largestLuma(out, 0, 0.95);
        // Black is 16 in limited range, and 17 allows one step of rounding. The lower bound
        // rejects the -1 that stands for no frames at all.
        QVERIFY2(dark >= 0 && dark <= 17, qPrintable(QString::number(dark)));
        QVERIFY2(largestLuma(out, 1.05, 2) > 200, "the white clip follows");
    }

    // The bad clip comes second, after a good one, so the join has something it could have
    // written. It must still give no output and leave nothing in the folder.
    void joinFailsWholeOnABadClip() {
        const QString d = folder("bad");
        const QString broken = m_dir.filePath("broken.mp4");
        // Four kilobytes of one letter hold no container header, so this file cannot be opened as
        // a movie whatever its name says.
        writeFile(broken, QByteArray(4096, 'x'));
        // A picture past the limits is refused before anything is decoded.
        const QString wide = m_dir.filePath("wide.avi");
        mustRun("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=20000x8:r=5:d=0.4",
                           "-c:v", "mjpeg", wide});
        struct Case {
            QString clip, message;
        };
        const QList<Case> cases{{broken, "broken.mp4"}, {wide, "wide.avi is too large to process."}};
        for (const Case& c : cases) {
            // Each case makes the good clip again and uses the same folder, which has to be empty
            // after the first case for the second to pass.
            const VideoRun run =
                runVideo<VideoConcatOperation>({colourClip("one.mp4", "red", 1), c.clip}, nullptr, d);
            QCOMPARE(run.outputs(), QStringList{});
            QVERIFY2(run.failures().join('\n').contains(c.message), qPrintable(run.failures().join('\n')));
            QCOMPARE(leftovers(d, {}), QStringList{});
        }
    }

    // The configuration is left at its defaults, which also shows that the default count is three:
    // 3 × 2 s gives 6 s.
    void loopPlaysTheClipCountTimes() {
        const QString d = folder("loop");
        const QString clip =
            makeClip(m_dir.filePath("clip.mov"), "testsrc2=s=320x180:r=30:d=2", "sine=f=440:d=2",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", "-shortest"});
        VideoLoopConfig config;
        const VideoRun run = runVideo<VideoLoopOperation>({clip}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(run.outputs(), QStringList{d + "/clip (looped).mp4"});
        QCOMPARE(run.status, QString("Looped clip.mov ×3"));
        const QString out = run.outputs()[0];
        QVERIFY2(std::abs(formatDuration(out) - 6.0) <= 0.05,
                 qPrintable(QString::number(formatDuration(out))));
        // The clip's 2 s at 30 fps are 60 frames, so the result has 180. A frame dropped or
        // doubled where two passes meet would show here, though the length might still be within
        // its limit.
        QCOMPARE(countedFrames(out), 3 * countedFrames(clip));
        // The source holds PCM in a MOV, and the result is an MP4 whose sound has been encoded as
        // AAC.
        QCOMPARE(streamFields(out, "a:0")["codec_name"], QString("aac"));
        // Each pass starts with the clip's first frame.
        const double ssim = compare(out, clip, "ssim", "trim=start=4,setpts=PTS-STARTPTS");
        // The third pass begins at 4 s, so this compares it with the whole clip. A drift built up
        // over the first two passes would lower the value.
        QVERIFY2(ssim >= 0.95, qPrintable(QString::number(ssim)));
    }

    void loopCountIsAWholeNumberOfAtLeastTwo() {
        struct Case {
            double stored;
            qint64 passes;
        };
        // A fraction is dropped and not rounded, so 2.9 gives 2, and whatever is below two becomes
        // two. NaN needs its own row because it fails every ordered comparison and converting it
        // to an integer is undefined in C++.
        for (const Case& c : {Case{3, 3}, Case{2.9, 2}, Case{1, 2}, Case{0, 2}, Case{-4, 2},
                              Case{std::nan(""), 2}, Case{20, 20}}) {
            VideoLoopConfig config;
            config.setCount(c.stored);
            QCOMPARE(config.passes(), c.passes);
        }
    }

    // The main clip has 3 s at 10 fps and the overlay 1 s at 30 fps, with different tones, so
    // length, frame rate and sound each show which clip they follow.
    void pipLaysTheOverlayInItsCorner() {
        const QString d = folder("pip");
        const QString main = makeClip(
            m_dir.filePath("main.mp4"), "color=c=gray:s=640x360:r=10:d=3", "sine=f=500:d=3",
            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        // Has the 16:9 shape of the main picture but twice its size, so the overlay has to be
        // scaled down.
        const QString overlay = colourClip("over.mp4", "red", 1, "1280x720");
        struct Case {
            QString corner;
            QPoint inside;
            QString file;
        };
        // 192 × 108 at (429, 233) bottom right, at (19, 19) top left: 3 % of the width from the edges.
        const QList<Case> cases{{"↘", {440, 244}, "main (pip).mp4"}, {"↖", {24, 24}, "main (pip) (1).mp4"}};
        // Both cases write to the same folder, so the second file gets a number and the order of
        // the list matters.
        for (const Case& c : cases) {
            VideoPiPConfig config;
            config.chooseOverlay(QUrl::fromLocalFile(overlay));
            config.setCorner(c.corner);
            const VideoRun run = runVideo<VideoPiPOperation>({main}, &config, d);
            QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
            QCOMPARE(run.outputs(), QStringList{d + "/" + c.file});
            QCOMPARE(run.status, QString("Composited PiP onto main.mp4"));
            const QString out = run.outputs()[0];
            const auto v = streamFields(out, "v:0");
            QCOMPARE(v["width"], QString("640"));
            QCOMPARE(v["height"], QString("360"));
            // The length is the main clip's 3 s and not the overlay's 1 s, within one frame at 10
            // fps.
            QVERIFY2(std::abs(formatDuration(out) - 3.0) <= 0.1, "length");
            // Written at 30 fps although the main clip has 10, so the overlay's motion is not
            // thinned out.
            QCOMPARE(QString::fromUtf8(
                         mustRun("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=r_frame_rate", "-of", "csv=p=0", out}))
                         .trimmed(),
                     QString("30/1"));
            QVERIFY(isColour(pixelAt(out, 0.5, c.inside.x(), c.inside.y()), {255, 0, 0}));
            // Moving 24 pixels up and left steps out of the overlay in both corners: (440, 244)
            // becomes (416, 220), outside the edge at (429, 233), and (24, 24) becomes (0, 0),
            // outside the edge at (19, 19).
            QVERIFY(!isColour(pixelAt(out, 0.5, c.inside.x() - 24, c.inside.y() - 24), {255, 0, 0}));
            // Gone after its own end; the main picture goes on.
            QVERIFY(!isColour(pixelAt(out, 2, c.inside.x(), c.inside.y()), {255, 0, 0}));
            // Outside the overlay the main picture shows.
            QVERIFY(!isColour(pixelAt(out, 0.5, 320, 180), {255, 0, 0}));
            // Equal packets show that the main clip's sound was copied without encoding it again
            // and that the overlay's tone was not mixed in.
            QCOMPARE(audioPacketsMd5(out), audioPacketsMd5(main));
        }
    }

    // The default overlay is 0.3 of the main width: 1920 × 0.3 = 576, and 324 high at 16:9. The
    // margin is 3 % of the width on both axes, 57.6. So x is 1920 - 576 - 57.6 = 1286.4 and y is
    // 1080 - 324 - 57.6 = 698.4, rounded to 1286 and 698.
    void pipPlacement() {
        VideoPiPConfig config;
        QCOMPARE(config.placement({1920, 1080}, {1280, 720}), QRect(1286, 698, 576, 324));
        config.setCorner("↖");
        QCOMPARE(config.placement({1920, 1080}, {1280, 720}).topLeft(), QPoint(58, 58));
        config.setCorner("↙");
        // At the same width a 9:16 overlay is 1024 high, so its top is 1080 - 1024 - 57.6 = -1.6,
        // rounded to -2. It may reach past the upper edge of the picture.
        config.setScale(0.3);
        // A portrait overlay is not limited in height.
        QCOMPARE(config.placement({1920, 1080}, {1080, 1920}), QRect(58, -2, 576, 1024));
    }

    // A playlist dressed as the overlay movie, the run traced by strace in a second copy of this
    // test: no network connection, and no file the playlist names is opened.
    void pipHostileOverlayOpensNothing() {
        const QString d = folder("pip-trace");
        const QString main = colourClip("trace-main.mp4", "gray", 1);
        // A real movie under the name the playlist gives, so that a reader that followed the entry
        // would find something to open.
        QFile::copy(main, d + "/secret.mp4");
        writeFile(d + "/evil.mp4",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsecret.mp4\n"
                  "#EXTINF:10,\nhttp://127.0.0.1:9/x.ts\n#EXT-X-ENDLIST\n");
        const QString log = d + "/strace.log";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The paths reach the second process through its environment, because Qt Test reads its
        // command line as options and test names.
        environment.insert("ZINTU_TRACED_MAIN", main);
        environment.insert("ZINTU_TRACED_OVERLAY", d + "/evil.mp4");
        environment.insert("ZINTU_TRACED_OUTPUT", folder("pip-trace-out"));
        // The leak checker cannot run under a tracer.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        // Follows threads and child processes too, and logs the calls that open files or connect.
        // Naming the test function makes the second copy run that one and not this test again.
        const ToolRun run = runTool("strace",
                                    {"-f", "-e", "trace=open,openat,connect", "-o", log,
                                     QCoreApplication::applicationFilePath(), "tracedHostileOverlay"},
                                    {}, 10 * 120000, {}, environment);
        QFile f(log);
        // Some systems, such as containers without the right to trace, do not let strace attach.
        // The test is then skipped, as there is no log to judge.
        if (run.err.contains("PTRACE") || !f.open(QIODevice::ReadOnly)) QSKIP("strace cannot trace here");
        // A skipped test also ends with exit code 0, so the PASS line is needed to show that the
        // traced half really ran.
        QVERIFY2(run.exitCode == 0 && run.out.contains("PASS   : TestVideoCompose::tracedHostileOverlay()"),
                 run.out.constData());
        const QString trace = QString::fromUtf8(f.readAll());
        // Shows that the log did record the overlay being opened. Without this, an empty log would
        // satisfy the checks that follow.
        QVERIFY(trace.contains("evil.mp4"));
        QVERIFY(!trace.contains("secret.mp4"));
        QVERIFY(!trace.contains("x.ts"));
        // Matches IPv6 as well, since AF_INET6 begins with the same letters. Local sockets of
        // other families are allowed.
        QVERIFY(!trace.contains("AF_INET"));
        QCOMPARE(leftovers(folder("pip-trace-out"), {}), QStringList{});
    }

    // The traced half of the test above; on its own it has nothing to run.
    void tracedHostileOverlay() {
        const QString overlay = qEnvironmentVariable("ZINTU_TRACED_OVERLAY");
        // In an ordinary run of the whole program the variable is not set, so this slot skips
        // itself.
        if (overlay.isEmpty()) QSKIP("run by pipHostileOverlayOpensNothing under strace");
        VideoPiPConfig config;
        config.chooseOverlay(QUrl::fromLocalFile(overlay));
        const VideoRun run = runVideo<VideoPiPOperation>({qEnvironmentVariable("ZINTU_TRACED_MAIN")}, &config,
                                                         qEnvironmentVariable("ZINTU_TRACED_OUTPUT"));
        QCOMPARE(run.outputs(), QStringList{});
        QCOMPARE(run.failures().size(), 1);
    }

    // Two reasons to refuse: no overlay chosen, and an overlay that has sound but no picture.
    void pipRefusals() {
        const QString d = folder("pipno");
        const QString main = colourClip("m.mp4", "gray", 1);
        const QString voice =
            makeClip(m_dir.filePath("only.mp4"), "sine=f=300:d=1", {}, {"-c:a", "aac"}, false);
        VideoPiPConfig none;
        VideoPiPConfig soundOnly;
        soundOnly.chooseOverlay(QUrl::fromLocalFile(voice));
        struct Case {
            VideoPiPConfig* config;
            QString message;
        };
        for (const Case& c : {Case{&none, "Choose an overlay video first."},
                              Case{&soundOnly, "Both files need a video track."}}) {
            const VideoRun run = runVideo<VideoPiPOperation>({main}, c.config, d);
            QCOMPARE(run.outputs(), QStringList{});
            QVERIFY2(run.failures().join('\n').contains(c.message), qPrintable(run.failures().join('\n')));
        }
        QCOMPARE(leftovers(d, {}), QStringList{});
        // Headless, the run has no overlay: refused as a whole.
        const ToolRun headless = runTool(zintuBinary(), {"run", "video.pip", main});
        // The command line gives just the main movie, so the run meets the same refusal as the
        // first case, here as an exit code and a message on standard error.
        QCOMPARE(headless.exitCode, 1);
        QVERIFY2(QString::fromUtf8(headless.err).contains("Choose an overlay video first."),
                 headless.err.constData());
    }
};

// Runs on a QCoreApplication, so no display is needed. The generated moc file has to be included
// after the class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestVideoCompose)
#include "tst_video_compose.moc"
