// A painted page read into Markdown by the program, as a person runs it:
// `zintu run image.document-ocr page.png`.

#include "TestTools.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

using namespace zintu::testing;

namespace {

constexpr int kDpi = 300;
const QString kTitle = "Quarterly Supply Report";
const QStringList kParagraphs = {
    "The warehouse received fresh stock on Monday morning and every shelf in the building was counted "
    "twice by the evening team.",
    "Deliveries to the northern stores start next week once the trucks are repaired.",
};
const QStringList kItems = {"Apples arrive in crates", "Pears wait in the cold room", "Plums are sold out"};
const QList<QStringList> kTable = {{"Item", "Count", "Price", "Shelf"},
                                   {"Apples", "120", "3.50", "North"},
                                   {"Pears", "80", "2.75", "South"}};
const QString kClosing = "Questions go to the front office before Friday.";

QFont fontOf(double points, bool bold = false) {
    QFont font("Liberation Sans");
    font.setPixelSize(int(points * kDpi / 72));
    font.setBold(bold);
    return font;
}

// A Letter page at 300 dpi: the title, two paragraphs, a bulleted list, a ruled table of four
// columns and a closing paragraph.
QImage paintedPage() {
    QImage page(int(8.5 * kDpi), 11 * kDpi, QImage::Format_RGB32);
    page.setDotsPerMeterX(int(kDpi / 0.0254));
    page.setDotsPerMeterY(int(kDpi / 0.0254));
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(Qt::black);
    const int left = kDpi, width = page.width() - 2 * kDpi;
    int y = kDpi;
    const auto text = [&](const QString& words, const QFont& font, int x = 0) {
        painter.setFont(font);
        const QRect box =
            painter.boundingRect(QRect(left + x, y, width - x, page.height()), Qt::TextWordWrap, words);
        painter.drawText(box, Qt::TextWordWrap, words);
        y = box.bottom() + QFontMetrics(font).height();
    };
    text(kTitle, fontOf(26, true));
    for (const QString& paragraph : kParagraphs) text(paragraph, fontOf(12));
    for (const QString& item : kItems) {
        painter.setFont(fontOf(12));
        painter.drawText(QPoint(left + 40, y + QFontMetrics(fontOf(12)).ascent()), "•");
        text(item, fontOf(12), 140);
        y -= QFontMetrics(fontOf(12)).height() / 2;
    }
    y += QFontMetrics(fontOf(12)).height();
    const int rowHeight = 110, columnWidth = width / 4;
    painter.setPen(QPen(Qt::black, 4));
    for (int r = 0; r <= kTable.size(); ++r)
        painter.drawLine(left, y + r * rowHeight, left + 4 * columnWidth, y + r * rowHeight);
    for (int c = 0; c <= 4; ++c)
        painter.drawLine(left + c * columnWidth, y, left + c * columnWidth,
                         y + int(kTable.size()) * rowHeight);
    painter.setFont(fontOf(12));
    for (int r = 0; r < kTable.size(); ++r)
        for (int c = 0; c < 4; ++c)
            painter.drawText(
                QRect(left + c * columnWidth + 30, y + r * rowHeight, columnWidth - 60, rowHeight),
                Qt::AlignVCenter | Qt::AlignLeft, kTable[r][c]);
    y += int(kTable.size()) * rowHeight + 2 * QFontMetrics(fontOf(12)).height();
    text(kClosing, fontOf(12));
    return page;
}

// A Letter page as an office suite draws it at 200 dpi: a title in a large bold face, whose
// letters' stems are as long as a table's rules are at that size, two lines and a small ruled table.
QImage titledPage() {
    constexpr int dpi = 200;
    QImage page(int(8.5 * dpi), 11 * dpi, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont title("Liberation Sans");
    title.setPixelSize(28 * dpi / 72);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QPoint(dpi, dpi + QFontMetrics(title).ascent()), "Shipping Manifest");
    QFont body("Liberation Sans");
    body.setPixelSize(11 * dpi / 72);
    painter.setFont(body);
    painter.drawText(QPoint(dpi, 2 * dpi), "The goods below left the warehouse on Tuesday.");
    painter.drawText(QPoint(dpi, 2 * dpi + dpi / 5), "They reach the harbour by Friday.");
    const int top = 2 * dpi + dpi / 2, rowHeight = dpi / 3, columnWidth = 2 * dpi;
    const QList<QStringList> rows = {{"Item", "Count", "Weight"}, {"Boxes", "12", "40 kg"}};
    painter.setPen(QPen(Qt::black, 2));
    for (int r = 0; r <= rows.size(); ++r)
        painter.drawLine(dpi, top + r * rowHeight, dpi + 3 * columnWidth, top + r * rowHeight);
    for (int c = 0; c <= 3; ++c)
        painter.drawLine(dpi + c * columnWidth, top, dpi + c * columnWidth,
                         top + int(rows.size()) * rowHeight);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            painter.drawText(
                QRect(dpi + c * columnWidth + dpi / 10, top + r * rowHeight, columnWidth, rowHeight),
                Qt::AlignVCenter, rows[r][c]);
    return page;
}

QStringList wordsOf(const QString& text) {
    QString plain = text;
    plain.remove(QRegularExpression("[#|*•]|---"));
    return plain.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// The share of `expected` words found in `got`, each found word used once.
double wordAccuracy(const QStringList& expected, QStringList got) {
    int found = 0;
    for (const QString& word : expected) {
        const qsizetype at = got.indexOf(word);
        if (at < 0) continue;
        got.removeAt(at);
        ++found;
    }
    return double(found) / double(expected.size());
}

}  // namespace

class DocumentOCRTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The page as stored upright, and the same page stored on its side with an orientation tag
    // that turns it upright.
    void readsTitleListsAndTables_data() {
        QTest::addColumn<bool>("onItsSide");
        QTest::newRow("upright") << false;
        QTest::newRow("orientation 6") << true;
    }
    void readsTitleListsAndTables() {
        QFETCH(bool, onItsSide);
        ScratchDir scratch;
        QString input = scratch.filePath("page.png");
        QVERIFY(paintedPage().save(input));
        if (onItsSide) {
            const QString turned = scratch.filePath("page.jpg");
            // Stored turned a quarter anticlockwise; orientation 6 says to turn it clockwise to show.
            mustRun("vips", {"rot", input, turned + "[Q=95]", "d270"});
            mustRun("exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=6", turned});
            QFile::remove(input);
            input = turned;
        }

        const ToolRun run = runTool(zintuBinary(), {"run", "image.document-ocr", input});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString output = QString::fromUtf8(run.out).trimmed();
        QCOMPARE(QFileInfo(output).fileName(), "page (document).md");
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString markdown = QString::fromUtf8(file.readAll());
        const QStringList lines = markdown.split('\n');

        QCOMPARE(lines.first(), "# " + kTitle);
        QCOMPARE(lines.value(1), QString());
        // The table: a header, its separator and two rows, after the list and before the closing words.
        const qsizetype separator = lines.indexOf("| --- | --- | --- | --- |");
        QVERIFY2(separator > 0, qPrintable(markdown));
        QCOMPARE(lines[separator - 1], "| Item | Count | Price | Shelf |");
        // The rows' cells in their columns; the figures are left to the word count below.
        for (int row = 1; row <= 2; ++row) {
            const QStringList cells = lines.value(separator + row).split(" | ");
            QCOMPARE(cells.size(), 4);
            QCOMPARE(cells.first(), "| " + kTable[row].first());
            QCOMPARE(cells.last(), kTable[row].last() + " |");
        }
        qsizetype previous = 0;
        for (const QString& item : kItems) {
            const qsizetype at = lines.indexOf("- " + item);
            QVERIFY2(at > previous && at < separator, qPrintable(markdown));
            previous = at;
        }
        QVERIFY2(markdown.indexOf("Deliveries") < markdown.indexOf("- Apples"), qPrintable(markdown));
        QVERIFY2(markdown.indexOf("Questions") > markdown.indexOf("| Pears"), qPrintable(markdown));

        QStringList expected =
            wordsOf(kTitle + ' ' + kParagraphs.join(' ') + ' ' + kItems.join(' ') + ' ' + kClosing);
        for (const QStringList& row : kTable) expected << row;
        const double accuracy = wordAccuracy(expected, wordsOf(markdown));
        QVERIFY2(accuracy >= 0.95, qPrintable(QString::number(accuracy) + '\n' + markdown));
    }

    // The table's rules are taken out before the page is read, and nothing else: the long stems
    // of the title's letters stay.
    void aLargeTitleKeepsItsLettersBesideATable() {
        ScratchDir scratch;
        const QString input = scratch.filePath("manifest.png");
        QVERIFY(titledPage().save(input));
        const ToolRun run = runTool(zintuBinary(), {"run", "image.document-ocr", input});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QFile file(QString::fromUtf8(run.out).trimmed());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString markdown = QString::fromUtf8(file.readAll());
        const QStringList lines = markdown.split('\n');
        QCOMPARE(lines.first(), "# Shipping Manifest");
        QVERIFY2(lines.contains("| Item | Count | Weight |"), qPrintable(markdown));
    }

    // Beside a page that is read.
    void aPageWithoutTextFails() {
        ScratchDir scratch;
        QImage blank(1200, 1600, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(blank.save(scratch.filePath("blank.png")));
        QImage line(1200, 300, QImage::Format_RGB32);
        line.fill(Qt::white);
        {
            QPainter painter(&line);
            painter.setFont(fontOf(14));
            painter.drawText(QRect(50, 50, 1100, 200), Qt::AlignVCenter, "Plain words here");
        }
        QVERIFY(line.save(scratch.filePath("line.png")));
        const ToolRun run = runTool(
            zintuBinary(),
            {"run", "image.document-ocr", scratch.filePath("blank.png"), scratch.filePath("line.png")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::fromUtf8(run.err).split('\n').first(), "blank.png: No text found in blank.png.");
        QVERIFY(!QFileInfo::exists(scratch.filePath("blank (document).md")));
    }
};

QTEST_MAIN(DocumentOCRTest)
#include "tst_document_ocr.moc"
