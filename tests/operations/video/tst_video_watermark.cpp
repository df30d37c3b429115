// The text watermark of movies: where it lands, how strong it is, and that its text is only ever
// drawn.
#include "VideoTestTools.h"
#include "imageio/TextMark.h"
#include "operations/video/VideoWatermarkOperation.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The luma plane of a movie's first frame, as stored.
QByteArray firstLuma(const QString& movie) {
    return mustRun("ffmpeg", {"-v", "error", "-i", movie, "-frames:v", "1", "-vf", "extractplanes=y", "-f",
                              "rawvideo", "-"});
}

struct Changed {
    QRect bounds;  // of the pixels brighter than black
    int peak = 0;  // the commonest luma among the bright ones: the letters' inside
};

Changed changedPixels(const QByteArray& luma, int width) {
    Changed c;
    std::array<int, 256> counts{};
    for (qsizetype i = 0; i < luma.size(); ++i) {
        const int y = uchar(luma[i]);
        if (y <= 16 + 6) continue;
        c.bounds |= QRect(int(i % width), int(i / width), 1, 1);
        if (y > 100) ++counts[size_t(y)];
    }
    c.peak = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    return c;
}

const char* const kHelperFolder = "ZINTU_WATERMARK_HELPER";
const QString kLiteral = QStringLiteral("a:b,c;[x]' movie=other.mp4");

}  // namespace

class TestVideoWatermark : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_black;  // 1920 × 1080 black, 30 fps, a fifth of a second, with sound

    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsSet(kHelperFolder)) return;
        QVERIFY(m_dir.isValid());
        m_black =
            makeClip(m_dir.filePath("black.mp4"), "color=black:s=1920x1080:r=30:d=0.2", "sine=f=440:d=0.2",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
    }

    // White on black with the defaults but the place: every changed pixel lies in the stamp's
    // rectangle (a quarter of the width, 0.04 × H from the edges), and the letters peak at the
    // luma of white at 0.7 over black.
    void positions() {
        const QString d = folder("positions");
        const std::optional<QImage> mark = textMarkImage(QStringLiteral("© Zintu"), Qt::white, 1080);
        QVERIFY(mark);
        const QSizeF stamp(480, mark->height() * 480.0 / mark->width());
        int runs = 0;
        for (const QString& glyph : QStringList{"↖", "↑", "↗", "←", "•", "→", "↙", "↓", "↘"}) {
            VideoWatermarkConfig config;
            config.setPositionRaw(glyph);
            QCOMPARE(config.positionRaw(), glyph);
            const VideoRun run = runVideo<VideoWatermarkOperation>({m_black}, &config, d);
            QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
            QCOMPARE(
                run.outputs(),
                QStringList{d + (runs == 0 ? QString("/black (watermarked).mp4")
                                           : QStringLiteral("/black (watermarked) (%1).mp4").arg(runs))});
            ++runs;
            QCOMPARE(run.status, QString("Watermarked black.mp4"));
            const QPointF corner = VideoWatermarkOperation::stampCorner(*config.positionFromRaw(glyph),
                                                                        QSizeF(1920, 1080), stamp);
            if (glyph == QString("↗")) QCOMPARE(corner, QPointF(1396.8, 43.2));
            const QRectF expected(corner, stamp);
            const Changed changed = changedPixels(firstLuma(run.outputs().value(0)), 1920);
            QVERIFY2(!changed.bounds.isEmpty(), qPrintable(glyph));
            QVERIFY2(expected.adjusted(-2, -2, 2, 2).contains(QRectF(changed.bounds)),
                     qPrintable(QStringLiteral("%1: %2,%3 %4×%5 outside %6,%7 %8×%9")
                                    .arg(glyph)
                                    .arg(changed.bounds.x())
                                    .arg(changed.bounds.y())
                                    .arg(changed.bounds.width())
                                    .arg(changed.bounds.height())
                                    .arg(expected.x())
                                    .arg(expected.y())
                                    .arg(expected.width())
                                    .arg(expected.height())));
            // The letters span most of the stamp's width (its inset aside).
            QVERIFY(changed.bounds.width() > 0.8 * stamp.width());
            QVERIFY2(std::abs(changed.peak - 169) <= 3, qPrintable(QString::number(changed.peak)));
        }
        // The sound is the source's packets.
        QCOMPARE(audioPacketsMd5(d + "/black (watermarked).mp4"), audioPacketsMd5(m_black));
    }

    // Refusals, with the reason a person reads, and no file.
    void refusals() {
        const QString d = folder("refusals");
        VideoWatermarkConfig empty;
        empty.setText(QString());
        const VideoRun run = runVideo<VideoWatermarkOperation>({m_black}, &empty, d);
        QCOMPARE(run.outputs(), QStringList{});
        QCOMPARE(run.failures().size(), 1);
        QVERIFY2(run.failures()[0].contains("Enter watermark text."), qPrintable(run.failures()[0]));
        QCOMPARE(leftovers(d, {}), QStringList{});
        // The run without the panel stamps the defaults.
        VideoWatermarkConfig defaults;
        QCOMPARE(defaults.text, QString("© Zintu"));
        QCOMPARE(defaults.positionRaw(), QString("↘"));
        QCOMPARE(defaults.opacity, 0.7);
        QCOMPARE(defaults.scale, 0.25);
        QCOMPARE(defaults.color, QColor(Qt::white));
    }

    // Text that would mean something to a filter graph is drawn as it is, and the movie it names
    // is never opened: the run is traced in a helper process (this test binary, the helper slot).
    void literalTextOpensNothing() {
        const QString d = folder("literal");
        QFile::copy(m_black, d + "/in.mp4");
        QFile::copy(m_black, d + "/other.mp4");
        const QString log = d + "/strace.log";
        QProcessEnvironment env = withoutLeakCheck(QProcessEnvironment::systemEnvironment());
        env.insert(kHelperFolder, d);
        const ToolRun run = runTool("strace",
                                    {"-f", "-e", "trace=open,openat,connect", "-o", log,
                                     QCoreApplication::applicationFilePath(), "literalTextHelper"},
                                    d, 120000, {}, env);
        QFile f(log);
        if (run.err.contains("PTRACE") || !f.open(QIODevice::ReadOnly)) QSKIP("strace cannot trace here");
        QVERIFY2(run.exitCode == 0, run.out.constData());
        const QString trace = QString::fromUtf8(f.readAll());
        QVERIFY(trace.contains("in.mp4"));
        QVERIFY(!trace.contains("other.mp4"));
        const Changed changed = changedPixels(firstLuma(d + "/in (watermarked).mp4"), 1920);
        QVERIFY(!changed.bounds.isEmpty());
        // The letters are drawn across the stamp, a quarter of the width.
        QVERIFY(changed.bounds.width() > 0.8 * 480);
    }

    // Run by literalTextOpensNothing in a process of its own; skipped otherwise.
    void literalTextHelper() {
        const QString d = qEnvironmentVariable(kHelperFolder);
        if (d.isEmpty()) QSKIP("runs only inside literalTextOpensNothing");
        VideoWatermarkConfig config;
        config.setText(kLiteral);
        const VideoRun run = runVideo<VideoWatermarkOperation>({d + "/in.mp4"}, &config, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
    }
};

QTEST_MAIN(TestVideoWatermark)
#include "tst_video_watermark.moc"
