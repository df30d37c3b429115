// Web pages printed by the program as a person runs it: `zintu run html.to-pdf page.html`.

#include "LoopbackListener.h"
#include "TestTools.h"

#include <QRegularExpression>
#include <QtTest>

using namespace zintu::testing;

namespace {

// A PNG of the given size, so that each picture can be told apart in the PDF by its size.
void makePicture(const QString& path, int width, int height) {
    mustRun("vips", {"black", path, QString::number(width), QString::number(height)});
}

QString pdfInfo(const QString& path) { return QString::fromUtf8(mustRun("pdfinfo", {path})); }

// The sizes of the pictures in a PDF, "WxH" each.
QStringList pictureSizes(const QString& pdf) {
    QStringList sizes;
    const QStringList lines = QString::fromUtf8(mustRun("pdfimages", {"-list", pdf})).split('\n');
    for (const QString& line : lines.mid(2)) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[2] == "image") sizes << fields[3] + 'x' + fields[4];
    }
    return sizes;
}

}  // namespace

class HTMLToPDFTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Scripts run and pictures from the page's folder and below show; one from the folder above
    // and one from the network do not, and the network is never asked.
    void rendersWhatLiesBesideThePageOnly() {
        ScratchDir scratch;
        LoopbackListener listener;
        const QString site = scratch.folder("site");
        makePicture(site + "/inside.png", 37, 23);
        makePicture(scratch.folder("site/pictures") + "/below.png", 43, 19);
        makePicture(scratch.filePath("outside.png"), 41, 29);
        const QString remote = QString("http://127.0.0.1:%1").arg(listener.port());
        writeFile(site + "/page.html",
                  QString("<!DOCTYPE html><html><head><link rel=stylesheet href='%1/style.css'>"
                          "<script src='%1/script.js'></script></head><body>"
                          "<p id=words>Static words</p>"
                          "<img src='inside.png'><img src='pictures/below.png'><img src='../outside.png'>"
                          "<img src='%1/remote.png'><iframe src='%1/frame.html'></iframe>"
                          "<script>document.getElementById('words').textContent = 'Scripted words';"
                          "fetch('%1/fetched').catch(() => {});</script>"
                          "</body></html>")
                      .arg(remote)
                      .toUtf8());

        const ToolRun run = runTool(zintuBinary(), {"run", "html.to-pdf", site + "/page.html"});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString pdf = site + "/page (pdf).pdf";
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), pdf);
        mustRun("qpdf", {"--check", pdf});
        QVERIFY(QString::fromUtf8(mustRun("pdftotext", {pdf, "-"})).contains("Scripted words"));
        // The engine draws its own small icon where a picture could not be loaded.
        const QStringList sizes = pictureSizes(pdf);
        QVERIFY2(sizes.contains("37x23") && sizes.contains("43x19") && !sizes.contains("41x29"),
                 qPrintable(sizes.join(' ')));
        // A short page is one page, 612 pt wide and no taller than its content.
        const QString info = pdfInfo(pdf);
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression("Page size:\\s+612 x ([0-9.]+) pts").match(info);
        QVERIFY2(size.hasMatch() && size.captured(1).toDouble() < 400, qPrintable(info));
        QCOMPARE(listener.connections(), 0);
    }

    // Taller than 14,400 pt (19,200 px): Letter pages.
    void aVeryTallPageIsSplitIntoLetterPages() {
        ScratchDir scratch;
        writeFile(scratch.filePath("tall.html"),
                  "<html><body style='margin:0'><div style='height:25000px'>"
                  "Top</div><p>Bottom</p></body></html>");
        const ToolRun run = runTool(zintuBinary(), {"run", "html.to-pdf", scratch.filePath("tall.html")});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString info = pdfInfo(scratch.filePath("tall (pdf).pdf"));
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts")), qPrintable(info));
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        QVERIFY2(pages >= 23, qPrintable(info));  // 18,750 pt of Letter pages
    }

    // A page whose script never lets it finish loading fails on its own within the time limit,
    // saying why, and leaves no output; the other page of the run is printed.
    void aPageThatNeverLoadsFails() {
        ScratchDir scratch;
        writeFile(scratch.filePath("stuck.html"), "<html><head><script>for (;;) {}</script></head></html>");
        writeFile(scratch.filePath("fine.html"), "<p>Fine</p>");
        const ToolRun run = runTool(zintuBinary(), {"run", "html.to-pdf", scratch.filePath("stuck.html"),
                                                    scratch.filePath("fine.html")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::fromUtf8(run.err).split('\n').first(),
                 QString("stuck.html: stuck.html could not be rendered: it took longer than 30 seconds."));
        QVERIFY(QFileInfo::exists(scratch.filePath("fine (pdf).pdf")));
        QVERIFY(!QFileInfo::exists(scratch.filePath("stuck (pdf).pdf")));
    }
};

QTEST_GUILESS_MAIN(HTMLToPDFTest)
#include "tst_html_to_pdf.moc"
