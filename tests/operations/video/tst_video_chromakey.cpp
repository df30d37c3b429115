// Replacing the background behind people in movies: the person stays as recorded, the rest
// becomes the colour or a blur, and a detector that cannot work fails the file.
#include "VideoTestTools.h"
#include "operations/video/VideoChromaKeyOperation.h"
#include "vision/FaceDetector.h"

#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

// A photo of a person, from the data that scikit-image's Debian package installs.
const QString kPersonPhoto = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
const QString kCascades = QStringLiteral("/usr/share/opencv4/haarcascades");

// Ten frames a second: each frame is segmented, and on two loaded cores with the sanitizers a
// frame costs seconds; the timings below fall on whole frames at this rate.
constexpr int kWidth = 640, kHeight = 360, kRate = 10;
// The photo, as tall as the frame, moves right by 20 pixels a second; it is hidden for a moment
// (shorter than the matte is held) and then for a whole second.
constexpr int kPhotoSide = kHeight, kPhotoX = 133;
constexpr double kSpeed = 20;
// How far a filled pixel may be from its colour: what the encoder's rounding of a flat colour
// gives, where any of the pattern left behind is tens of levels off.
constexpr int kFillError = 6;
const char* const kShown = "not(between(t,1.0,1.2)+between(t,1.6,2.6))";

// The face in the frame at `seconds`: its skin spans (190…265, 85…170) of the photo's 512.
QRect faceAt(double seconds) {
    const double s = kPhotoSide / 512.0;
    const int x = kPhotoX + int(std::lround(kSpeed * seconds));
    return QRect(QPoint(x + int(190 * s), int(85 * s)), QPoint(x + int(265 * s), int(170 * s)));
}

struct Rgb {
    QByteArray pixels;  // rgb24, kWidth × kHeight
    QColor at(int x, int y) const {
        const qsizetype i = (qsizetype(y) * kWidth + x) * 3;
        return QColor(uchar(pixels[i]), uchar(pixels[i + 1]), uchar(pixels[i + 2]));
    }
};

// Frame n of a movie as RGB, converted by ffmpeg.
Rgb frame(const QString& movie, int n) {
    return {mustRun("ffmpeg", {"-v", "error", "-i", movie, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n),
                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})};
}

// The largest distance of any pixel in the box from the colour, on any channel.
int farthestFrom(const Rgb& f, const QRect& box, const QColor& colour) {
    int farthest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = f.at(x, y);
            farthest = std::max({farthest, std::abs(p.red() - colour.red()),
                                 std::abs(p.green() - colour.green()), std::abs(p.blue() - colour.blue())});
        }
    return farthest;
}

// Detail in a box: the summed square of each green level's difference from its four neighbours'
// mean.
double fineDetail(const Rgb& f, const QRect& box) {
    double energy = 0;
    for (int y = std::max(box.top(), 1); y <= std::min(box.bottom(), kHeight - 2); ++y)
        for (int x = std::max(box.left(), 1); x <= std::min(box.right(), kWidth - 2); ++x) {
            const double around = (f.at(x - 1, y).green() + f.at(x + 1, y).green() + f.at(x, y - 1).green() +
                                   f.at(x, y + 1).green()) /
                                  4.0;
            energy += std::pow(f.at(x, y).green() - around, 2);
        }
    return energy;
}

// Why a box of `keyed` is not what `source` shows there, or nothing: its mean level moved by more
// than 2 on a channel, or it lost more than 40 % of its detail (re-encoding alone loses some).
QString notKept(const Rgb& keyed, const Rgb& source, const QRect& box) {
    std::array<double, 3> shift{};
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = keyed.at(x, y), q = source.at(x, y);
            shift[0] += p.red() - q.red();
            shift[1] += p.green() - q.green();
            shift[2] += p.blue() - q.blue();
        }
    const double count = double(box.width()) * box.height();
    for (double s : shift)
        if (std::abs(s / count) > 2) return QStringLiteral("mean moved by %1").arg(s / count);
    const double detail = fineDetail(keyed, box) / fineDetail(source, box);
    if (detail < 0.6) return QStringLiteral("detail down to %1").arg(detail);
    return {};
}

// Bands along the sides, corners included, that the person never comes near.
const QList<QRect>& sides() {
    static const QList<QRect> boxes{QRect(0, 0, 90, kHeight), QRect(kWidth - 90, 0, 90, kHeight)};
    return boxes;
}

}  // namespace

class TestVideoChromaKey : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_clip;  // the person over a moving test pattern, with sound

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(kPersonPhoto), "the photo comes with python3-skimage");
        m_clip = m_dir.filePath("clip.mp4");
        // One encoder thread: x264's output depends on its thread count, so the clip (and what the
        // detectors find in it) would otherwise differ from machine to machine.
        mustRun(
            "ffmpeg",
            {"-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             QStringLiteral("testsrc2=s=%1x%2:r=%3:d=2.8").arg(kWidth).arg(kHeight).arg(kRate),
             "-loop",
             "1",
             "-i",
             kPersonPhoto,
             "-f",
             "lavfi",
             "-i",
             "sine=f=440:d=2.8",
             "-filter_complex",
             QStringLiteral("[1:v]scale=%1:%1[p];[0:v][p]overlay=x='%2+%3*t':y=0:enable='%4':shortest=1[v]")
                 .arg(kPhotoSide)
                 .arg(kPhotoX)
                 .arg(kSpeed)
                 .arg(kShown),
             "-map",
             "[v]",
             "-map",
             "2:a",
             "-c:v",
             "libx264",
             "-threads:v",
             "1",
             "-preset",
             "ultrafast",
             "-crf",
             "10",
             "-c:a",
             "aac",
             "-shortest",
             "-colorspace",
             "bt709",
             "-color_primaries",
             "bt709",
             "-color_trc",
             "bt709",
             m_clip});
    }
    void cleanup() { FaceDetector::setCascadeFolder(kCascades); }

    // The face stays as recorded while the sides become the background; across a short miss the
    // matte holds, and a second without anybody replaces the whole frame.
    void keepsThePersonReplacesTheRest_data() {
        QTest::addColumn<QString>("background");
        QTest::addColumn<QColor>("fill");  // invalid: the blur
        QTest::newRow("Green") << "Green" << QColor(0, 204, 26);
        QTest::newRow("White") << "White" << QColor(255, 255, 255);
        QTest::newRow("Blur") << "Blur" << QColor();
    }
    void keepsThePersonReplacesTheRest() {
        QFETCH(QString, background);
        QFETCH(QColor, fill);
        const QString d = m_dir.folder(background);
        VideoChromaKeyConfig config;
        config.setBackgroundRaw(background);
        QCOMPARE(config.backgroundRaw(), background);
        const VideoRun run = runVideo<VideoChromaKeyOperation>({m_clip}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(run.outputs(), QStringList{d + "/clip (keyed).mp4"});
        QCOMPARE(run.status, QString("Replaced background in clip.mp4"));
        const QString out = run.outputs().value(0);
        QCOMPARE(audioPacketsMd5(out), audioPacketsMd5(m_clip));
        QCOMPARE(streamFields(out, "v:0").value("nb_frames"), streamFields(m_clip, "v:0").value("nb_frames"));

        // The person, well after the start: the face as it was, the sides replaced.
        const int shown = int(0.8 * kRate);
        const Rgb keyed = frame(out, shown), source = frame(m_clip, shown);
        const QString face = notKept(keyed, source, faceAt(0.8));
        QVERIFY2(face.isEmpty(), qPrintable(face));
        double before = 0, after = 0;
        for (const QRect& side : sides()) {
            if (fill.isValid()) {
                const int off = farthestFrom(keyed, side, fill);
                QVERIFY2(off <= kFillError, qPrintable(QString::number(off)));
            }
            before += fineDetail(source, side);
            after += fineDetail(keyed, side);
        }
        if (!fill.isValid()) {
            QVERIFY(before > 0);
            QVERIFY2(after <= 0.2 * before, qPrintable(QStringLiteral("%1 → %2").arg(before).arg(after)));
        }

        // A tenth of a second after the person went: the matte holds, so where the face was the
        // pattern shows as recorded.
        const int missed = int(1.1 * kRate);
        const QRect heldFace = faceAt(0.96).adjusted(8, 8, -8, -8);
        const QString held = notKept(frame(out, missed), frame(m_clip, missed), heldFace);
        QVERIFY2(held.isEmpty(), qPrintable(held));

        // Most of a second without anybody: nothing is kept.
        const int gone = int(2.4 * kRate);
        const Rgb empty = frame(out, gone);
        const QRect whole(0, 0, kWidth, kHeight);
        if (fill.isValid()) {
            QVERIFY2(farthestFrom(empty, whole, fill) <= kFillError,
                     qPrintable(QString::number(farthestFrom(empty, whole, fill))));
        } else {
            const double before = fineDetail(frame(m_clip, gone), whole), after = fineDetail(empty, whole);
            QVERIFY2(after <= 0.2 * before, qPrintable(QStringLiteral("%1 → %2").arg(before).arg(after)));
        }
    }

    // A detector that cannot be loaded fails the file with its cause, and nothing is written.
    void detectorThatCannotLoadFailsTheFile_data() {
        QTest::addColumn<QString>("broken");
        QTest::newRow("upper body") << "haarcascade_upperbody.xml";
        QTest::newRow("face") << "haarcascade_frontalface_default.xml";
    }
    void detectorThatCannotLoadFailsTheFile() {
        QFETCH(QString, broken);
        const QString cascades = m_dir.folder("cascades-" + broken);
        for (const QString& name : QDir(kCascades).entryList({"*.xml"}, QDir::Files))
            QVERIFY(QFile::copy(kCascades + "/" + name, cascades + "/" + name));
        QFile damaged(cascades + "/" + broken);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("<opencv_storage><cascade>not a cascade");
        damaged.close();
        FaceDetector::setCascadeFolder(cascades);

        const QString d = m_dir.folder("failed-" + broken);
        VideoChromaKeyConfig config;
        const VideoRun run = runVideo<VideoChromaKeyOperation>({m_clip}, &config, d);
        QCOMPARE(run.outputs(), QStringList{});
        QCOMPARE(run.failures().size(), 1);
        const QString what = broken.contains("face") ? "face detector" : "person detector";
        QCOMPARE(run.failures()[0],
                 QStringLiteral("Couldn't load the %1 %2/%3.").arg(what, cascades, broken));
        QCOMPARE(leftovers(d, {}), QStringList{});
    }

    // Run as a person runs it without the panel: the blur, and with nobody in the clip, all of it.
    void headlessRunBlursEverything() {
        const QString d = m_dir.folder("headless");
        const QString empty =
            makeClip(d + "/empty.mp4",
                     QStringLiteral("testsrc2=s=%1x%2:r=%3:d=0.4").arg(kWidth).arg(kHeight).arg(kRate), {},
                     {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "10"});
        const ToolRun run = runTool(zintuBinary(), {"run", "video.chroma-key", empty});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(QString::fromUtf8(run.out), d + "/empty (keyed).mp4\n");
        const QRect whole(0, 0, kWidth, kHeight);
        const double before = fineDetail(frame(empty, 0), whole),
                     after = fineDetail(frame(d + "/empty (keyed).mp4", 0), whole);
        QVERIFY2(after <= 0.2 * before, qPrintable(QStringLiteral("%1 → %2").arg(before).arg(after)));
    }

    // The picker's values, in order, and the default a run without the panel uses.
    void backgrounds() {
        VideoChromaKeyConfig config;
        QCOMPARE(config.backgroundRaw(), QString("Blur"));
        QStringList labels;
        for (const QVariant& option : VideoChromaKeyConfig::backgroundOptions())
            labels << option.toMap().value("label").toString();
        QCOMPARE(labels, QStringList({"Blur", "Green", "Black", "White"}));
        QSignalSpy changed(&config, &VideoChromaKeyConfig::changed);
        config.setBackgroundRaw("Purple");
        config.setBackgroundRaw("Blur");
        QCOMPARE(changed.count(), 0);
        config.setBackgroundRaw("Black");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(VideoChromaKeyConfig::fillColour(config.background), QColor(Qt::black));
    }
};

QTEST_GUILESS_MAIN(TestVideoChromaKey)
#include "tst_video_chromakey.moc"
