// Blur / Pixelate Regions: the editor's regions and its save at full size, checked with the
// standard image tools.

#include "EditorReports.h"
#include "TestTools.h"
#include "operations/image/BlurRegionsOperation.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

std::unique_ptr<BlurRegionsEditor> openEditor(const QString& path, std::shared_ptr<Reports> reports,
                                              const QString& folder = {}) {
    const InputList inputs = makeInputFiles({QUrl::fromLocalFile(path)});
    auto editor = std::make_unique<BlurRegionsEditor>(inputs, folder);
    editor->setCallbacks(reportingCallbacks(inputs, folder, reports));
    editor->start();
    return editor;
}

QString saveAndWait(BlurRegionsEditor& editor, Reports& reports) {
    const qsizetype before = reports.completed.size() + reports.failures.size();
    editor.save();
    if (!QTest::qWaitFor([&] { return reports.completed.size() + reports.failures.size() > before; },
                         kEventually))
        return {};
    return reports.completed.size() > 0 && reports.failures.isEmpty() ? reports.completed.last() : QString();
}

// Left half black, right half white: a blurred region softens the edge inside it only.
QImage splitPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, x < width / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return picture;
}

QString exiftool(const QStringList& arguments) {
    return QString::fromUtf8(mustRun(QStringLiteral("exiftool"), arguments)).trimmed();
}

}  // namespace

class BlurRegionsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Regions: too small ones are dropped at release; undo and clear take them back; the count reads.
    void regionsAndCount() {
        const QString png = m_dir.filePath("count.png");
        QVERIFY(splitPicture(80, 60).save(png));
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor(png, reports);
        QCOMPARE(editor->countText(), QStringLiteral("0 regions"));
        QVERIFY(!editor->canSave());
        editor->dragChanged(QRectF(0.1, 0.1, 0.005, 0.5));
        QCOMPARE(editor->rects().size(), 0);  // the drag in progress is the mark layer's to draw
        editor->dragEnded(QRectF(0.1, 0.1, 0.005, 0.5));
        QCOMPARE(editor->countText(), QStringLiteral("0 regions"));
        editor->dragEnded(QRectF(0.1, 0.1, 0.2, 0.2));
        QCOMPARE(editor->countText(), QStringLiteral("1 region"));
        editor->dragEnded(QRectF(0.5, 0.5, 0.2, 0.2));
        QCOMPARE(editor->countText(), QStringLiteral("2 regions"));
        QVERIFY(editor->canSave());
        editor->undo();
        QCOMPARE(editor->countText(), QStringLiteral("1 region"));
        editor->clear();
        QVERIFY(!editor->hasRegions() && !editor->canSave());
        // The preview comes once the picture has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->previewImage().isNull(), kEventually);
        QCOMPARE(editor->aspect(), 80.0 / 60.0);
    }

    // A PNG: outside the region (and its soft edge) not one pixel changes; inside the edge softens.
    void pngChangesOnlyInsideTheRegion() {
        const QString png = m_dir.filePath("split.png");
        QVERIFY(splitPicture(400, 200).save(png));
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor(png, reports);
        editor->dragEnded(QRectF(0.25, 0.25, 0.5, 0.5));
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join('\n')));
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("split (blurred).png"));
        // The feather reaches 0.004 of the shorter side past the region on each side, and a blur
        // reaches further inside it: what lies beyond a band of 8 px around it is untouched.
        const QString masked = m_dir.filePath("split-masked.png");
        const QString maskedOut = m_dir.filePath("split-out-masked.png");
        for (const auto& [from, to] : {std::pair{png, masked}, std::pair{saved, maskedOut}})
            mustRun("convert", {from, "-fill", "red", "-draw", "rectangle 92,42 308,158", to});
        const ToolRun compare = runTool("compare", {"-metric", "AE", masked, maskedOut, "null:"});
        QCOMPARE(QString::fromUtf8(compare.err).trimmed(), QStringLiteral("0"));
        const QImage out(saved);
        const QRgb edge = out.pixel(200, 100);
        QVERIFY2(qGray(edge) > 40 && qGray(edge) < 215, qPrintable(QString::number(qGray(edge))));
        QCOMPARE(qGray(out.pixel(200, 10)) < 10 || qGray(out.pixel(200, 10)) > 245, true);
    }

    // A JPEG stored sideways (orientation 6) with a location and an embedded preview: the region
    // drawn on the upright picture covers the same content in the upright output, written at
    // quality 92 with orientation 1, the location kept and no preview; the next save takes the
    // next name.
    void sidewaysJpeg() {
        const QString stored = m_dir.filePath("stored.png");
        // Stored 200 × 100 with the dark half below; shown turned a quarter clockwise, 100 × 200, the
        // dark half on the left.
        QImage sideways(200, 100, QImage::Format_RGB32);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                sideways.setPixel(x, y, y < 50 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        QVERIFY(sideways.save(stored));
        const QString photo = m_dir.filePath("photo.jpg");
        mustRun("convert", {stored, "-quality", "97", photo});
        const QString thumb = m_dir.filePath("thumb.jpg");
        mustRun("convert", {stored, "-resize", "40x20", thumb});
        exiftool({"-q", "-overwrite_original", "-Orientation#=6", "-GPSLatitude=48.85", "-GPSLatitudeRef=N",
                  "-GPSLongitude=2.35", "-GPSLongitudeRef=E", "-ThumbnailImage<=" + thumb, photo});
        QVERIFY(!exiftool({"-b", "-ThumbnailImage", photo}).isEmpty());

        auto reports = std::make_shared<Reports>();
        auto editor = openEditor(photo, reports);
        // The top quarter of the upright picture, across the edge between its halves.
        editor->dragEnded(QRectF(0.2, 0.0, 0.6, 0.25));
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join('\n')));
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("photo (blurred).jpg"));
        QCOMPARE(exiftool({"-s3", "-n", "-Orientation", saved}), QStringLiteral("1"));
        QCOMPARE(QString::fromUtf8(mustRun("identify", {"-format", "%Q", saved})).trimmed(),
                 QStringLiteral("92"));
        QVERIFY(exiftool({"-s3", "-n", "-GPSLatitude", saved}).startsWith(QStringLiteral("48.85")));
        QVERIFY(QString::fromUtf8(mustRun("exiv2", {"-pp", saved})).trimmed().isEmpty());
        const QImage out(saved);
        QCOMPARE(out.size(), QSize(100, 200));
        // Upright, the edge runs down the middle: soft inside the region, sharp below it.
        QVERIFY2(qGray(out.pixel(50, 20)) > 40 && qGray(out.pixel(50, 20)) < 215,
                 qPrintable(QString::number(qGray(out.pixel(50, 20)))));
        QVERIFY(qGray(out.pixel(45, 150)) < 55 && qGray(out.pixel(55, 150)) > 200);

        // A saved editor is done; the next one on the same picture takes the next name.
        auto next = openEditor(photo, reports);
        next->dragEnded(QRectF(0.2, 0.0, 0.6, 0.25));
        const QString again = saveAndWait(*next, *reports);
        QCOMPARE(QFileInfo(again).fileName(), QStringLiteral("photo (blurred) (1).jpg"));
    }

    // A JPEG without an extension is written as a JPEG named so; a save that cannot be written
    // reports, leaves nothing, and the next one works.
    void extensionlessAndFailedSave() {
        QTemporaryDir folder;
        const QString photo = folder.filePath("holiday");
        QVERIFY(splitPicture(60, 40).save(photo, "JPEG"));
        const QString blocked = folder.filePath("out");
        writeFile(blocked, "a file, not a folder");
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor(photo, reports, blocked);
        editor->dragEnded(QRectF(0.2, 0.2, 0.5, 0.5));
        QVERIFY(saveAndWait(*editor, *reports).isEmpty());
        QCOMPARE(reports->failures.size(), 1);
        QVERIFY2(reports->failures.first().startsWith(QStringLiteral("Couldn't save the image.")),
                 qPrintable(reports->failures.first()));
        QTRY_VERIFY_WITH_TIMEOUT(editor->canSave(), kEventually);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        auto next = openEditor(photo, reports);
        next->dragEnded(QRectF(0.2, 0.2, 0.5, 0.5));
        reports->failures.clear();
        const QString saved = saveAndWait(*next, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join('\n')));
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("holiday (blurred).jpg"));
        QCOMPARE(QString::fromUtf8(mustRun("file", {"-b", "--mime-type", saved})).trimmed(),
                 QStringLiteral("image/jpeg"));
    }
};

QTEST_MAIN(BlurRegionsTest)
#include "tst_image_blur_regions.moc"
