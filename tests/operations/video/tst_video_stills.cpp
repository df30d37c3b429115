// Stills out of movies (a contact sheet, a folder of frames) and the text subtitles stored in
// them, checked against ffmpeg's own reading of the same files.
#include "VideoTestTools.h"
#include "operations/video/VideoContactSheetOperation.h"
#include "operations/video/VideoExtractSubtitlesOperation.h"
#include "operations/video/VideoFramesOperation.h"
#include "subtitles/Subtitles.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <csignal>

using namespace zintu;
using namespace zintu::testing;

namespace {

// A grey picture's luma in video range, from the RGB a still was written in.
double lumaOfGrey(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return 16.0 + sum / (double(image.width()) * image.height()) * 219.0 / 255.0;
}

// A clip whose frame n has the grey luma 16 + 2·(n mod 100), coded without loss.
QString makeRamp(const QString& path, double seconds) {
    return makeClip(path,
                    QStringLiteral("color=black:s=64x48:r=30:d=%1,format=yuv420p,"
                                   "geq=lum='16+2*mod(N,100)':cb=128:cr=128")
                        .arg(seconds),
                    {}, {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
}

}  // namespace

class TestVideoStills : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_src;  // 960 × 540, 30 fps, 10 s, moving picture, sine sound

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_src = makeClip(m_dir.filePath("src.mp4"), "testsrc2=s=960x540:r=30:d=10", "sine=f=440:d=10",
                         {"-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-c:a", "aac", "-shortest"});
    }

    // Twelve cells of 480 × 270 in four columns on the dark ground; each cell is the frame at
    // k·d/12 as ffmpeg's own seek gives it.
    void contactSheet() {
        const QString d = folder("sheet");
        VideoContactSheetConfig config;
        const VideoRun run = runVideo<VideoContactSheetOperation>({m_src}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        const QString sheet = d + "/src (contact sheet).png";
        QCOMPARE(run.outputs(), QStringList{sheet});
        QCOMPARE(run.status, QString("Made a 12-frame contact sheet of src.mp4"));
        const QImage image(sheet);
        QCOMPARE(image.size(), QSize(1960, 842));
        QCOMPARE(QColor(image.pixel(2, 2)), QColor(20, 20, 23));
        QCOMPARE(QColor(image.pixel(1959, 841)), QColor(20, 20, 23));
        for (int k = 0; k < 12; ++k) {
            const QString reference = d + QStringLiteral("/ref-%1.png").arg(k);
            mustRun("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(k * 10.0 / 12.0, 'f', 6), "-i",
                               m_src, "-frames:v", "1", "-vf", "scale=480:270", reference});
            const int x = 8 + (k % 4) * 488, y = 8 + (k / 4) * 278;
            const double ssim =
                compare(sheet, reference, "ssim", QStringLiteral("crop=480:270:%1:%2").arg(x).arg(y));
            QVERIFY2(ssim >= 0.95, qPrintable(QStringLiteral("cell %1: SSIM %2").arg(k).arg(ssim)));
        }
        // A second sheet of the same movie takes the next name and leaves the first alone.
        const VideoRun again = runVideo<VideoContactSheetOperation>({m_src}, &config, d);
        QCOMPARE(again.outputs(), QStringList{d + "/src (contact sheet) (1).png"});
        QCOMPARE(QImage(sheet).size(), QSize(1960, 842));
    }

    // A portrait movie: cells 480 high and narrower; fewer frames than columns keep the row wide.
    void contactSheetPortrait() {
        const QString d = folder("sheet-portrait");
        const QString tall = makeClip(d + "/tall.mp4", "testsrc2=s=720x1280:r=30:d=1", {},
                                      {"-c:v", "libx264", "-preset", "ultrafast"});
        VideoContactSheetConfig config;
        config.setCount(4);
        config.setColumns(8);
        const VideoRun run = runVideo<VideoContactSheetOperation>({tall}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(QImage(run.outputs().value(0)).size(), QSize(8 * 270 + 9 * 8, 480 + 16));
        QCOMPARE(QColor(QImage(run.outputs().value(0)).pixel(8 + 4 * 278 + 100, 200)), QColor(20, 20, 23));
    }

    // The frame at k seconds is the last one at or before k: on the ramp, frame 30k's luma. The
    // count is every step below the length.
    void framesOfRamp() {
        const QString d = folder("frames");
        struct Case {
            double seconds;
            int files;
        };
        for (const Case c : {Case{10.0, 10}, Case{10.5, 11}}) {
            const QString name = QStringLiteral("ramp%1").arg(c.files);
            const QString ramp = makeRamp(d + "/" + name + ".mp4", c.seconds);
            VideoFramesConfig config;
            const VideoRun run = runVideo<VideoFramesOperation>({ramp}, &config, d);
            QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
            const QString out = d + "/" + name + " (frames)";
            QCOMPARE(run.outputs(), QStringList{out});
            QCOMPARE(run.status, QStringLiteral("Extracted %1 frames from %2.mp4").arg(c.files).arg(name));
            QStringList expected;
            for (int k = 0; k < c.files; ++k)
                expected << QStringLiteral("frame-%1.png").arg(k, 5, 10, QChar('0'));
            QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
            for (int k = 0; k < c.files; ++k) {
                const QImage frame(out + "/" + expected[k]);
                QCOMPARE(frame.size(), QSize(64, 48));
                const double want = 16 + 2 * ((30 * k) % 100);
                QVERIFY2(
                    std::abs(lumaOfGrey(frame) - want) <= 2,
                    qPrintable(
                        QStringLiteral("file %1: luma %2, want %3").arg(k).arg(lumaOfGrey(frame)).arg(want)));
            }
        }
    }

    // Two movies of one stem get a folder each, each with its own frames; JPEG files are JPEG.
    void framesFoldersOfOneStem() {
        const QString d = folder("frames-stem");
        const QString in = folder("frames-stem-in");
        makeClip(in + "/Trip.mov", "testsrc2=s=64x48:r=30:d=2", {},
                 {"-c:v", "libx264", "-preset", "ultrafast"});
        makeClip(in + "/Trip.mp4", "testsrc2=s=64x48:r=30:d=3", {},
                 {"-c:v", "libx264", "-preset", "ultrafast"});
        VideoFramesConfig config;
        config.setFormatRaw("JPEG");
        const VideoRun run = runVideo<VideoFramesOperation>({in + "/Trip.mov", in + "/Trip.mp4"}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QStringList outs = run.outputs();
        outs.sort();
        QCOMPARE(outs, (QStringList{d + "/Trip (frames)", d + "/Trip (frames) (1)"}));
        QList<qsizetype> counts;
        for (const QString& o : outs) {
            const QStringList files = QDir(o).entryList(QDir::Files | QDir::Hidden);
            counts << files.size();
            for (const QString& f : files) {
                QVERIFY(f.endsWith(".jpg"));
                QCOMPARE(mustRun("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                             "csv=p=0", o + "/" + f})
                             .trimmed(),
                         QByteArray("mjpeg"));
            }
        }
        std::sort(counts.begin(), counts.end());
        QCOMPARE(counts, (QList<qsizetype>{2, 3}));
        QCOMPARE(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    }

    // Cancelled halfway: neither the folder nor its hidden temporary stays.
    void framesCancelledLeaveNothing() {
        const QString d = folder("frames-cancel");
        const QString ramp = makeRamp(folder("frames-cancel-in") + "/ramp.mp4", 10.0);
        OperationContext context(1, d);
        std::weak_ptr<Progress> weak = context.progressHandle();
        context.progress().observeFraction([weak] {
            if (auto p = weak.lock(); p && p->fractionCompleted() >= 0.5) p->cancel();
        });
        VideoFramesConfig config;
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 runOperation<VideoFramesOperation>({ramp}, &config, context));
        QCOMPARE(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }

    // Pictures are written beside the decoding: a write that fails (here past a file size limit,
    // which fails as a full disk does) fails the movie with its cause and leaves nothing behind.
    void framesWriteFailureLeavesNothing() {
        const QString d = folder("frames-full");
        const QString ramp = makeRamp(folder("frames-full-in") + "/ramp.mp4", 4.0);
        struct rlimit previous = {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        void (*handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit bound = {16, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        VideoFramesConfig config;
        const VideoRun run = runVideo<VideoFramesOperation>({ramp}, &config, d);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, handler);
        QCOMPARE(run.outputs(), QStringList{});
        QCOMPARE(run.failures().size(), 1);
        QVERIFY2(run.failures().front().contains("too large"), qPrintable(run.failures().front()));
        QCOMPARE(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }

    // The cues of the first timed-text track, as ffmpeg's own SRT of it reads; the empty sample
    // between the two cues gives none; the two lines and the umlaut stay.
    void extractSubtitles() {
        const QString d = folder("subs");
        const QString in = folder("subs-in");
        writeFile(in + "/cues.srt",
                  "1\n00:00:00,500 --> 00:00:01,500\nFirst line\nsecond line\n\n"
                  "2\n00:00:03,250 --> 00:00:03,750\n\xc3\x9c"
                  "ber\n\n");
        const QString movie = in + "/wsubs.mp4";
        mustRun("ffmpeg",
                {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-i",
                 in + "/cues.srt", "-c:v", "libx264", "-preset", "ultrafast", "-c:s", "mov_text", movie});
        const VideoRun run = runVideo<VideoExtractSubtitlesOperation>({movie}, nullptr, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(run.outputs(), QStringList{d + "/wsubs (subtitles).srt"});
        QCOMPARE(run.status, QString("Extracted 2 cues from wsubs.mp4"));
        const QByteArray theirs =
            mustRun("ffmpeg", {"-v", "error", "-i", movie, "-map", "0:s:0", "-f", "srt", "-"});
        const Cues expected = parseSRTVTT(QString::fromUtf8(theirs));
        QCOMPARE(expected.size(), 2);
        QFile ours(run.outputs().value(0));
        QVERIFY(ours.open(QIODevice::ReadOnly));
        QCOMPARE(parseSRTVTT(QString::fromUtf8(ours.readAll())), expected);
        QCOMPARE(expected[1].text, QString::fromUtf8("\xc3\x9c"
                                                     "ber"));

        // The same movie with its index first, cut at 60 %: the track ends before its sample
        // table does, which fails the file and writes nothing.
        const QString fast = in + "/fast.mp4";
        mustRun("ffmpeg", {"-v", "error", "-y", "-i", movie, "-map", "0", "-c", "copy", "-movflags",
                           "+faststart", fast});
        const QString cut = folder("subs-cut") + "/cut.mp4";
        QFile::copy(fast, cut);
        QVERIFY(QFile::resize(cut, QFileInfo(fast).size() * 6 / 10));
        const VideoRun failed = runVideo<VideoExtractSubtitlesOperation>({cut}, nullptr, d);
        QCOMPARE(failed.outputs(), QStringList{});
        QCOMPARE(failed.failures().size(), 1);
        QCOMPARE(leftovers(d, {"wsubs (subtitles).srt"}), QStringList{});
    }

    // Script (ASS, SSA) and WebVTT tracks in Matroska, as SRT: a script's block is read by the Format
    // line of the track's own header, its override blocks and drawings dropped (a cue of a drawing
    // alone gives none); WebVTT's character references become the characters they stand for.
    void extractScriptAndWebVTTTracks() {
        const QString d = folder("subs-mkv");
        const QString in = folder("subs-mkv-in");
        const QByteArray styles =
            "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\n"
            "Style: Default,Arial,48\nStyle: Sign,Serif,20\n\n[Events]\n";
        struct Case {
            QString name, extension;
            QByteArray subtitles, srt;
        };
        const QList<Case> cases{
            {"styled", "ass",
             styles +
                 "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                 "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,{\\pos(10,10)}Hello, world\\Nline two\n"
                 "Dialogue: 0,0:00:02.00,0:00:03.00,Sign,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100{\\p0}\n",
             "1\n00:00:00,500 --> 00:00:01,500\nHello, world\nline two\n\n"},
            {"short", "ass",
             styles + "Format: Layer, Start, End, Style, Text\n"
                      "Dialogue: 0,0:00:01.00,0:00:02.25,Sign,Short, {\\i1}format\n",
             "1\n00:00:01,000 --> 00:00:02,250\nShort, format\n\n"},
            {"old", "ssa",
             "[Script Info]\nScriptType: v4.00\n\n[V4 Styles]\nFormat: Name, Fontname, Fontsize\n"
             "Style: Default,Arial,48\n\n[Events]\n"
             "Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
             "Dialogue: Marked=0,0:00:00.50,0:00:01.50,Default,,0000,0000,0000,,Old, {\\i1}style\\Nscript\n",
             "1\n00:00:00,500 --> 00:00:01,500\nOld, style\nscript\n\n"},
            {"web", "vtt",
             "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nFish &amp; chips &lt;3 &gt; &#233;\n\n"
             "00:00:02.000 --> 00:00:03.000 align:start\n<i>Two</i>&nbsp;x\n",
             "1\n00:00:00,500 --> 00:00:01,500\nFish & chips <3 > \xC3\xA9\n\n"
             "2\n00:00:02,000 --> 00:00:03,000\n<i>Two</i>\xC2\xA0x\n\n"},
        };
        for (const Case& c : cases) {
            const QString subtitles = in + "/" + c.name + "." + c.extension;
            writeFile(subtitles, c.subtitles);
            const QString movie = in + "/" + c.name + ".mkv";
            mustRun("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=32x32:r=5:d=4", "-i",
                               subtitles, "-c:v", "libx264", "-preset", "ultrafast", "-c:s", "copy", movie});
            const VideoRun run = runVideo<VideoExtractSubtitlesOperation>({movie}, nullptr, d);
            QVERIFY2(run.failures().isEmpty(), qPrintable(c.name + ": " + run.failures().join('\n')));
            QCOMPARE(run.outputs(), QStringList{d + "/" + c.name + " (subtitles).srt"});
            QFile ours(run.outputs().value(0));
            QVERIFY(ours.open(QIODevice::ReadOnly));
            QCOMPARE(ours.readAll(), c.srt);
        }
    }

    // What a person reads, headless: the refusal of a movie without text subtitles and of a
    // picture too large to decode; the run of its one file fails (exit 1) and writes nothing.
    void headlessRefusals() {
        const QString d = folder("headless");
        QFile::copy(m_src, d + "/src.mp4");
        makeClip(d + "/wide.avi", "color=s=20000x8:r=5:d=1", {}, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"},
                 false);
        struct Case {
            QString operation, file, message;
        };
        const QList<Case> cases{
            {"video.extract-subtitles", "src.mp4", "src.mp4 has no embedded text subtitles."},
            {"video.contact-sheet", "wide.avi", "wide.avi is too large to process."},
            {"video.frames", "wide.avi", "wide.avi is too large to process."},
        };
        for (const Case& c : cases) {
            const ToolRun run = runTool(zintuBinary(), {"run", c.operation, d + "/" + c.file});
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(c.message.toUtf8()), run.err.constData());
        }
        QCOMPARE(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"src.mp4", "wide.avi"}));
    }
};

QTEST_GUILESS_MAIN(TestVideoStills)
#include "tst_video_stills.moc"
