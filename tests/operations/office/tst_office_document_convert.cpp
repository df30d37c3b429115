// Word-processor documents converted to text, RTF, DOCX and Letter PDFs, checked with independent
// readers (pdftotext, pdfinfo, pdffonts, qpdf, python-docx, catdoc).

#include "operations/office/OfficeDocumentConvertOperation.h"
#include "richtext/RichDocument.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The words every conversion must keep, in this order.
const QStringList kWords = {"Quarterly", "notes", "Grüße", "–",      "½",     "€",    "bold",
                            "words",     "First", "point", "Second", "point", "Cell", "one",
                            "Cell",      "two",   "Visit", "the",    "site"};

// RTF with a heading, emphasis, a list, a table row and a link, written by hand.
QByteArray rtfDocument() {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\n"
           "{\\b\\fs36 Quarterly notes}\\par\n"
           "Gr\\u252?\\u223?e \\u8211? \\u189? \\u8364? and {\\b bold} {\\i words}\\par\n"
           "\\bullet  First point\\par\n\\bullet  Second point\\par\n"
           "Cell one\\tab Cell two\\par\n"
           "{\\field{\\*\\fldinst HYPERLINK \"https://example.com\"}{\\fldrslt Visit the site}}\\par\n}";
}

// A flat text document with the same content, for the office suite to export to its formats.
QByteArray flatDocument() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
           "<office:automatic-styles><style:style style:name=\"B\" "
           "style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style><style:style "
           "style:name=\"I\" style:family=\"text\"><style:text-properties "
           "fo:font-style=\"italic\"/></style:style></office:automatic-styles>\n"
           "<office:body><office:text>\n"
           "<text:h text:outline-level=\"1\">Quarterly notes</text:h>\n"
           "<text:p>Grüße – ½ € and <text:span text:style-name=\"B\">bold</text:span> <text:span "
           "text:style-name=\"I\">words</text:span></text:p>\n"
           "<text:list><text:list-item><text:p>First "
           "point</text:p></text:list-item><text:list-item><text:p>Second "
           "point</text:p></text:list-item></text:list>\n"
           "<table:table table:name=\"T\"><table:table-column "
           "table:number-columns-repeated=\"2\"/><table:table-row><table:table-cell "
           "office:value-type=\"string\"><text:p>Cell one</text:p></table:table-cell><table:table-cell "
           "office:value-type=\"string\"><text:p>Cell "
           "two</text:p></table:table-cell></table:table-row></table:table>\n"
           "<text:p><text:a xlink:type=\"simple\" xlink:href=\"https://example.com\">Visit the "
           "site</text:a></text:p>\n"
           "</office:text></office:body></office:document>\n";
}

bool officeSuiteInstalled() { return !QStandardPaths::findExecutable("soffice").isEmpty(); }

// `words` appear in `text` in this order.
bool inOrder(const QString& text, const QStringList& words) {
    qsizetype at = 0;
    for (const QString& word : words) {
        at = text.indexOf(word, at);
        if (at < 0) return false;
        at += word.size();
    }
    return true;
}

QString convert(const QString& path, const QString& target, QString* status = nullptr) {
    DocumentConvertConfig config;
    config.setTargetName(target);
    const OperationResult result = runOperation<DocumentConvertOperation>({path}, &config, {}, status);
    if (result.outputs.size() != 1) throw std::runtime_error("no output");
    return result.outputs.front().path();
}

// What a person reads when the only file fails.
QString failureOfConversion(const QString& path) {
    DocumentConvertConfig config;
    return failureOf<DocumentConvertOperation>({path}, &config).leftOutMessage();
}

// The text of a DOCX's body, as its XML holds it, one paragraph a line.
QString docxText(const QString& path) {
    QString xml = QString::fromUtf8(mustRun("unzip", {"-p", path, "word/document.xml"}));
    xml.replace(QRegularExpression("</w:p>"), "\n");
    return xml.remove(QRegularExpression("<[^>]*>"));
}

// Letter pages with embedded fonts that pass qpdf's check; the text in order.
void verifyLetterPDF(const QString& pdf, const QStringList& words) {
    mustRun("qpdf", {"--check", pdf});
    const QString info = QString::fromUtf8(mustRun("pdfinfo", {pdf}));
    QVERIFY2(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts")), qPrintable(info));
    const QStringList fonts = QString::fromUtf8(mustRun("pdffonts", {pdf})).split('\n').mid(2);
    for (const QString& line : fonts) {
        if (line.trimmed().isEmpty()) continue;
        // name, type..., emb, sub, uni, object id: "emb" is the fifth field from the end.
        const QStringList fields = line.simplified().split(' ');
        QVERIFY2(fields.size() > 5 && fields[fields.size() - 5] == "yes", qPrintable(line));
    }
    const QString text = QString::fromUtf8(mustRun("pdftotext", {"-layout", pdf, "-"}));
    QVERIFY2(inOrder(text, words), qPrintable(text));
}

}  // namespace

class DocumentConvertTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptsDocumentsByExtension() {
        const OperationType& type = OperationType::of<DocumentConvertOperation>();
        ScratchDir scratch;
        for (const QString name : {"Notes.RTF", "a.docx", "b.txt"}) writeFile(scratch.filePath(name), "x");
        QVERIFY(type.canRun(inputsFor({scratch.filePath("Notes.RTF"), scratch.filePath("a.docx")})));
        QVERIFY(!type.canRun(inputsFor({scratch.filePath("a.docx"), scratch.filePath("b.txt")})));
        QVERIFY(!type.canRun({}));
        // An RTFD package is handed in as one document, not as the files inside it.
        writeFile(scratch.filePath("Pack.rtfd/TXT.rtf"), rtfDocument());
        const InputList inputs = inputsFor({scratch.filePath("Pack.rtfd")});
        QCOMPARE(inputs.size(), 1);
        QVERIFY(type.canRun(inputs));
    }

    // RTF needs no office suite for text and PDF.
    void rtfToTextAndPDF() {
        ScratchDir scratch;
        const QString rtf = scratch.filePath("a.rtf");
        writeFile(rtf, rtfDocument());
        QString status;
        const QString text = convert(rtf, "TXT", &status);
        QCOMPARE(QFileInfo(text).fileName(), "a (converted).txt");
        QCOMPARE(status, "Converted a.rtf → TXT");
        QFile file(text);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString plain = QString::fromUtf8(file.readAll());
        QVERIFY2(plain.startsWith("Quarterly notes\nGrüße – ½ € and bold words\n"), qPrintable(plain));
        QVERIFY2(inOrder(plain, kWords), qPrintable(plain));

        const QString pdf = convert(rtf, "PDF");
        QCOMPARE(QFileInfo(pdf).fileName(), "a (converted).pdf");
        verifyLetterPDF(pdf, kWords);
        // The text starts 54 points in from the left and the top.
        const QString box =
            QString::fromUtf8(mustRun("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"}));
        const QRegularExpressionMatch first =
            QRegularExpression("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"").match(box);
        QVERIFY(first.hasMatch());
        QVERIFY2(qAbs(first.captured(1).toDouble() - 54) < 2, qPrintable(first.captured(0)));
        QVERIFY2(first.captured(2).toDouble() >= 53 && first.captured(2).toDouble() < 70,
                 qPrintable(first.captured(0)));
    }

    // A long document fills Letter pages in reading order; an empty one gives one blank page.
    void pagesOfLongAndEmptyDocuments() {
        ScratchDir scratch;
        QByteArray body = "{\\rtf1\\ansi ";
        for (int i = 1; i <= 300; ++i) body += "Line number " + QByteArray::number(i) + "\\par\n";
        writeFile(scratch.filePath("long.rtf"), body + "}");
        const QString pdf = convert(scratch.filePath("long.rtf"), "PDF");
        QStringList lines;
        for (int i = 1; i <= 300; ++i) lines << QString("Line number %1\n").arg(i);
        verifyLetterPDF(pdf, lines);
        const QString info = QString::fromUtf8(mustRun("pdfinfo", {pdf}));
        QVERIFY2(QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt() > 3,
                 qPrintable(info));

        writeFile(scratch.filePath("empty.rtf"), "{\\rtf1\\ansi }");
        const QString blank = convert(scratch.filePath("empty.rtf"), "PDF");
        mustRun("qpdf", {"--check", blank});
        QVERIFY(
            QString::fromUtf8(mustRun("pdfinfo", {blank})).contains(QRegularExpression("Pages:\\s+1\\n")));
        QCOMPARE(QString::fromUtf8(mustRun("pdftotext", {blank, "-"})).trimmed(), QString());
        QCOMPARE(QFileInfo(convert(scratch.filePath("empty.rtf"), "TXT")).size(), 0);
    }

    // An RTFD package and a web archive built with plistlib, its picture among its resources.
    void packagesAndWebArchives() {
        ScratchDir scratch;
        writeFile(scratch.filePath("Pack.rtfd/TXT.rtf"), rtfDocument());
        QVERIFY(inOrder(QString::fromUtf8(readAllOf(convert(scratch.filePath("Pack.rtfd"), "TXT"))), kWords));
        QVERIFY(QFileInfo::exists(scratch.filePath("Pack (converted).txt")));

        mustRun("vips", {"black", scratch.filePath("pic.png"), "31", "17"});
        const QString archive = scratch.filePath("page.webarchive");
        mustRun("python3",
                {"-c",
                 "import plistlib,sys\n"
                 "pic=open(sys.argv[2],'rb').read()\n"
                 "page='<html><body><h1>Archived page</h1><p>Gr\\u00fc\\u00dfe \\u20ac</p>"
                 "<img src=\"pic.png\"><img src=\"https://example.com/remote.png\"></body></html>'\n"
                 "d={'WebMainResource':{'WebResourceData':page.encode('iso-8859-15'),"
                 "'WebResourceMIMEType':'text/html','WebResourceTextEncodingName':'ISO-8859-15',"
                 "'WebResourceURL':'https://example.com/dir/page.html','WebResourceFrameName':''},"
                 "'WebSubresources':[{'WebResourceData':pic,'WebResourceMIMEType':'image/png',"
                 "'WebResourceURL':'https://example.com/dir/pic.png'}]}\n"
                 "open(sys.argv[1],'wb').write(plistlib.dumps(d,fmt=plistlib.FMT_BINARY))",
                 archive, scratch.filePath("pic.png")});
        QCOMPARE(richDocumentText(archive), QString("Archived page\nGrüße €\uFFFC\uFFFC"));
        const QString pdf = convert(archive, "PDF");
        verifyLetterPDF(pdf, {"Archived", "page", "Grüße", "€"});
        const QString images = QString::fromUtf8(mustRun("pdfimages", {"-list", pdf}));
        QVERIFY2(images.contains(QRegularExpression("\\s31\\s+17\\s")), qPrintable(images));
    }

    void damagedDocumentsFail() {
        ScratchDir scratch;
        writeFile(scratch.filePath("a.docx"), "PK\x03\x04 not really a document");
        writeFile(scratch.filePath("b.rtf"), "plain words, no RTF");
        writeFile(scratch.filePath("c.webarchive"), "bplist00 but nothing after it");
        for (const QString name : {"b.rtf", "c.webarchive"})
            QCOMPARE(failureOfConversion(scratch.filePath(name)), "Couldn't read " + name + ".");
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        const ToolRun run =
            runTool(zintuBinary(), {"run", "office.document-convert", scratch.filePath("a.docx")});
        QVERIFY(run.exitCode != 0);
        QVERIFY2(QString::fromUtf8(run.err).contains("Couldn't read a.docx."), run.err.constData());
        QVERIFY(!QFileInfo::exists(scratch.filePath("a (converted).pdf")));
    }

    // The office suite exports the flat document as DOCX and DOC; each is converted to every
    // target, the DOC's text checked against catdoc's.
    void officeFormatsToEveryTarget() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        ScratchDir scratch;
        writeFile(scratch.filePath("source/notes.fodt"), flatDocument());
        const QString profile = "-env:UserInstallation=file://" + scratch.filePath("profile");
        for (const QString format : {"docx", "doc"})
            mustRun("soffice",
                    {"--headless", "--norestore", profile, "--convert-to", format, "--outdir", scratch.path(),
                     scratch.filePath("source/notes.fodt")},
                    {}, 600000);

        const QString docx = scratch.filePath("notes.docx"), doc = scratch.filePath("notes.doc");
        const QString docText = QString::fromUtf8(readAllOf(convert(doc, "TXT")));
        QVERIFY2(inOrder(docText, kWords), qPrintable(docText));
        const QString catdoc = QString::fromUtf8(mustRun("catdoc", {"-d", "utf-8", "-w", doc}));
        // catdoc shows a link's field code before the text it shows.
        QCOMPARE(docText.simplified(),
                 catdoc.simplified().remove(QRegularExpression("HYPERLINK \"[^\"]*\" ")));

        verifyLetterPDF(convert(docx, "PDF"), kWords);
        // Written through the suite from the styled text, whose tables it does not take (the help
        // line says complex layout may not carry over); the rest is there in order.
        QStringList untabled = kWords;
        for (const QString cell : {"Cell", "one", "Cell", "two"}) untabled.removeOne(cell);
        const QString written = docxText(convert(docx, "DOCX"));
        QVERIFY2(inOrder(written, untabled), qPrintable(written));
        QVERIFY(QFileInfo::exists(scratch.filePath("notes (converted).docx")));
        // RTF out, read back by the office suite's own reader through this operation.
        const QString rtf = convert(doc, "RTF");
        QVERIFY(readAllOf(rtf).startsWith("{\\rtf1"));
        QVERIFY(inOrder(QString::fromUtf8(readAllOf(convert(rtf, "TXT"))), untabled));
    }

private:
    static QByteArray readAllOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QTEST_MAIN(DocumentConvertTest)
#include "tst_office_document_convert.moc"
