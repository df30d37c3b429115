// Burned-in captions: where each caption's box lands and when, that nothing else changes, that a
// long caption keeps every word, and that a movie without speech makes nothing.
#include "VideoTestTools.h"
#include "imageio/TextMark.h"
#include "operations/video/VideoBurnSubtitlesOperation.h"
#include "transcription/SpeechTranscription.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

const QString kSpeech = "/usr/share/pocketsphinx/test/data/librivox";

// The luma plane of the frame shown at `seconds`.
QByteArray lumaAt(const QString& movie, double seconds) {
    return mustRun("ffmpeg", {"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", movie,
                              "-frames:v", "1", "-vf", "extractplanes=y", "-f", "rawvideo", "-"});
}

// The bounds of the pixels clearly darker than the grey around them: the caption's box.
QRect darkBounds(const QByteArray& luma, int width) {
    QRect bounds;
    for (qsizetype i = 0; i < luma.size(); ++i)
        if (uchar(luma[i]) < 100) bounds |= QRect(int(i % width), int(i / width), 1, 1);
    return bounds;
}

QStringList wordsOf(const QString& text) {
    QStringList words;
    for (QString w : text.toLower().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
        w.remove(QRegularExpression("[^a-z]"));
        if (!w.isEmpty()) words << w;
    }
    return words;
}

}  // namespace

class TestVideoCaptions : public QObject {
    Q_OBJECT

    ScratchDir m_dir;

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Read speech under a grey 720p picture: each cue's box sits centred with its lower edge 6 %
    // of the height above the bottom while the cue lasts; outside the cues the picture is the
    // source's, and the sound is kept.
    void captionsOverSpeech() {
        const QString d = folder("speech");
        QStringList parts;
        for (const QString& name : QDir(kSpeech).entryList({"*.wav"}, QDir::Files, QDir::Name).mid(0, 3))
            parts << kSpeech + "/" + name;
        QCOMPARE(parts.size(), 3);
        mustRun("sox", QStringList(parts) << d + "/talk.wav"
                                          << "pad"
                                          << "2"
                                          << "2");
        const double length = formatDuration(d + "/talk.wav");
        const QString movie =
            makeClip(d + "/talk.mp4", "color=c=0x808080:s=1280x720:r=10:d=" + QString::number(length), {},
                     {"-i", d + "/talk.wav", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                      "-c:a", "aac", "-shortest"});

        VideoBurnSubtitlesConfig config;
        config.localeIdentifier = "en-US";
        const VideoRun run = runVideo<VideoBurnSubtitlesOperation>({movie}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(run.outputs(), QStringList{d + "/talk (subtitled).mp4"});
        const QString out = run.outputs()[0];

        // The cues the same transcription gives: where and when the boxes must be.
        OperationContext context;
        const QList<Cue> cues =
            transcribeToCues(*InputFile::make(QUrl::fromLocalFile(movie)), "en-US", context);
        QVERIFY(cues.size() >= 2);
        QCOMPARE(run.status, QStringLiteral("Subtitled talk.mp4 (%1 cues)").arg(cues.size()));
        for (const Cue& cue : cues) {
            const double middle = (cue.start + cue.end) / 2000.0;
            const QRect box = darkBounds(lumaAt(out, middle), 1280);
            QVERIFY2(!box.isEmpty(), qPrintable(cue.text));
            const double bottomUp = 720 - (box.bottom() + 1);
            const double centre = (box.left() + box.right() + 1) / 2.0;
            QVERIFY2(std::abs(bottomUp - 43.2) <= 1 && std::abs(centre - 640) <= 1,
                     qPrintable(QStringLiteral("%1 at %2: bottom %3 up, centre %4")
                                    .arg(cue.text)
                                    .arg(middle)
                                    .arg(bottomUp)
                                    .arg(centre)));
        }
        // Before the first word nothing is drawn.
        const double quiet = cues.front().start / 2000.0;
        const QString firstFrameFrom =
            QStringLiteral("trim=start=%1,setpts=PTS-STARTPTS,trim=end_frame=1").arg(quiet);
        const double psnr = compare(out, movie, "psnr", firstFrameFrom, firstFrameFrom);
        QVERIFY2(psnr >= 40, qPrintable(QStringLiteral("%1 dB at %2").arg(psnr).arg(quiet)));
        QCOMPARE(streamFields(out, "a:0")["codec_name"], QString("aac"));
        QCOMPARE(streamFields(out, "v:0")["codec_name"], QString("h264"));
    }

    // A caption wider than 90 % of the frame is wrapped at word gaps: every word is there to read,
    // no line is cut off, and the box grows in height rather than past the width.
    void longCaptionKeepsEveryWord() {
        const QString d = folder("long");
        const QString text =
            "Marianne would have thought herself very inexcusable had she been able to sleep at all the "
            "first night after parting from Willoughby";
        const double width = 1280, height = 720;
        const std::optional<QImage> oneLine = captionImage("Marianne", width, height);
        const std::optional<QImage> caption = captionImage(text, width, height);
        QVERIFY(oneLine && caption);
        QVERIFY2(caption->width() <= 0.9 * width + 2 * 0.6 * 32.4 + 1,
                 qPrintable(QString::number(caption->width())));
        QVERIFY(caption->height() > oneLine->height());
        // Read back by an OCR engine of its own: over black, then inverted, the letters are black on white.
        QImage page(caption->width() + 40, caption->height() + 40, QImage::Format_RGB32);
        page.fill(Qt::black);
        {
            QPainter painter(&page);
            painter.drawImage(20, 20, *caption);
        }
        page.invertPixels();
        QVERIFY(page.save(d + "/caption.png"));
        const QString read = QString::fromUtf8(mustRun("tesseract", {d + "/caption.png", "-", "--psm", "6"}));
        QCOMPARE(wordsOf(read), wordsOf(text));
    }

    // No speech: no caption to draw, so the file fails and nothing is written.
    void silentMovieFails() {
        const QString d = folder("silent");
        const QString movie =
            makeClip(d + "/quiet.mp4", "color=c=gray:s=320x240:r=10:d=3", "anullsrc=r=16000:cl=mono",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-t", "3"});
        const ToolRun run = runTool(zintuBinary(), {"run", "video.subtitles", movie});
        QCOMPARE(QString::fromUtf8(run.err).trimmed(), QString("No speech detected to caption."));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(leftovers(d, {"quiet.mp4"}), QStringList{});
    }
};

QTEST_MAIN(TestVideoCaptions)
#include "tst_video_captions.moc"
