/*
 * Tests the conversion between CSV text and XLSX workbooks in both directions, with openpyxl,
 * xlsx2csv, unzip and xmllint as independent judges. Workbooks to be read come either from
 * openpyxl or from handWorkbook, which zips XML built by sheetXml and so can hold shapes an
 * ordinary writer doesn't produce. Operations usually run inside the test process, and their
 * output names, bytes and messages are compared exactly; commandLine and inflatedCell start the
 * program itself. Tests that write files do so in a temporary directory of their own, so they
 * don't depend on each other's order. What they do share is the process environment, which
 * amplifiedSharedStrings changes and puts back.
 */
#include "operations/office/CSVToXLSXOperation.h"
#include "operations/office/OfficePackage.h"
#include "operations/office/XLSXToCSVOperation.h"

#include "OfficeFixtures.h"
#include "OperationRuns.h"
#include "OutputBudgets.h"
#include "TestTools.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Every cell of the first sheet as openpyxl reads it: value and its Python type, row by row.
QString openpyxlCells(const QString& path) {
    // Cells without a value are left out, but their row still prints its line, so a row with no
    // values shows as a blank line. Expected texts rely on that to prove that a gap between rows
    // was kept.
    return QString::fromUtf8(python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for row in wb.active.iter_rows():
    print(" ".join(f"{c.coordinate}={c.value!r}:{type(c.value).__name__}" for c in row if c.value is not None))
)"),
                                    {path}));
}

// The sheets of a workbook as xlsx2csv -a writes them, each sheet's rows without the empty
// fields it pads them with, so that they can be compared with ours.
QStringList referenceSheets(const QString& path) {
    // The sheets arrive in one stream, each under a header line that holds a number and the name.
    // The script turns each into the name, a line feed, the rows with CRLF ends and a closing form
    // feed. Rows at the end of a sheet that hold nothing are dropped, while an empty row in the
    // middle stays as a bare line end.
    const QByteArray out = python(QStringLiteral(R"(
import csv, io, subprocess, sys
text = subprocess.run(["xlsx2csv", "-a", sys.argv[1]], check=True, capture_output=True, text=True).stdout
for block in text.split("-------- ")[1:]:
    header, _, body = block.partition("\n")
    rows = [r for r in csv.reader(io.StringIO(body))]
    while rows and not any(rows[-1]):
        rows.pop()
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\r\n")
    for r in rows:
        while r and r[-1] == "":
            r.pop()
        w.writerow(r)
    sys.stdout.write(header.split(" - ", 1)[1] + "\n" + out.getvalue() + "\f")
)"),
                                  {path});
    // A form feed ends each sheet rather than standing between two, so the split always leaves one
    // empty piece at the end. Two sheets give three pieces, and no sheets give one, which leaves
    // an empty list.
    QStringList sheets = QString::fromUtf8(out).split(u'\f');
    sheets.removeLast();
    return sheets;
}

// Our CSV with each row's trailing empty fields dropped, as referenceSheets gives them.
QString trimmedCsv(const QString& path) {
    // Opening with newline="" keeps line breaks inside quoted fields as they are. A row written as
    // one quoted empty field loses that field here and becomes a bare line end, the same form
    // referenceSheets gives an empty row.
    return QString::fromUtf8(python(QStringLiteral(R"(
import csv, io, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
out = io.StringIO()
w = csv.writer(out, lineterminator="\r\n")
for r in rows:
    while r and r[-1] == "":
        r.pop()
    w.writerow(r)
sys.stdout.write(out.getvalue())
)"),
                                    {path}));
}

// A workbook zipped from hand-written parts: the sheets' names and their parts' XML.
QString handWorkbook(const QString& path, const QList<std::pair<QString, QByteArray>>& sheets,
                     const QByteArray& sharedStrings = {}) {
    // Returns what zipParts returns, which the callers use as the workbook's path. Sheet names and
    // the shared strings go in as given, without escaping, so a caller must pass text that is
    // already fit for XML, or broken on purpose.
    QByteArray list, rels;
    Parts parts;
    // One number ties the three places together: the second sheet has sheetId 2 and r:id rId2, the
    // relationship rId2 points at worksheets/sheet2.xml, and the part is stored as
    // xl/worksheets/sheet2.xml. If they drift apart, a reader can't get from the sheet's name to
    // its cells.
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        list +=
            "<sheet name=\"" + sheets[i].first.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheets[i].second});
    }
    parts.append({"xl/workbook.xml",
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
                      list + "</sheets></workbook>"});
    parts.append({"xl/_rels/workbook.xml.rels",
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                      rels + "</Relationships>"});
    // The relationships above list worksheets only, so a reader has to find the shared strings by
    // this path. An empty array means that the workbook gets no such part at all.
    if (!sharedStrings.isEmpty()) parts.append({"xl/sharedStrings.xml", sharedStrings});
    return zipParts(path, parts);
}

// Wraps rows in a worksheet element. With a prefix, the namespace is bound to it and the tags are
// renamed to match: with "x", <c r="A1"> becomes <x:c r="A1">, the same element to an XML reader
// that honours namespaces.
QByteArray sheetXml(const QByteArray& rows, const QByteArray& prefix = {}) {
    const QByteArray p = prefix.isEmpty() ? QByteArray() : prefix + ':';
    const QByteArray declaration = prefix.isEmpty() ? QByteArray("xmlns") : "xmlns:" + prefix;
    QByteArray body = rows;
    if (!prefix.isEmpty()) {
        // Each tag is matched together with the space or bracket after it, so "<c " can't hit a
        // longer name that starts with c. Tags not in this list, and self-closed ones such as
        // <c/>, keep their bare name and so fall outside the namespace; rows used with a prefix
        // should avoid them.
        for (const char* tag : {"row", "c", "v", "is", "t"}) {
            const QByteArray t(tag);
            body.replace(QByteArray("<" + t + ' '), QByteArray("<" + p + t + ' '));
            body.replace(QByteArray("<" + t + '>'), QByteArray("<" + p + t + '>'));
            body.replace(QByteArray("</" + t + '>'), QByteArray("</" + p + t + '>'));
        }
    }
    return "<" + p + "worksheet " + declaration +
           "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><" + p + "sheetData>" + body +
           "</" + p + "sheetData></" + p + "worksheet>";
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test: it
// fills the table of the slot with the same name, which then runs once for each row and takes its
// values with QFETCH.
class TestOfficeSheets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void numbersAndColumns() {
        // These may be stored as numbers. Fifteen digits still fit a double exactly, and a
        // trailing zero as in 1.50 doesn't stop a field from being a number, though it comes back
        // as 1.5.
        for (const char* number : {"42", "-3.5", "1e3", ".5", "0", "0.5", "-0.25", "1.50", "123456789012345"})
            QVERIFY2(isNumericCell(QString::fromLatin1(number)), number);
        // These must stay text, because a number would change or lose them: 007 would lose its
        // zeros, +42 its sign, 17 digits are more than a double keeps in general, and 1e999
        // overflows to infinity. Digits of other scripts are not numbers here either.
        for (const char* text : {"+42", "007", "-01", "00.5", "1,234", "3.", "12345678901234567", "1 000", "",
                                 "1e999", "e5", "-", ".", "1e", "0x1F", "١٢"})
            QVERIFY2(!isNumericCell(QString::fromUtf8(text)), text);
        // Column names count from zero in base 26 without a zero digit. ZZ is 26 * 26 + 26 - 1 =
        // 701, so 702 needs a third letter, and XFD is 24 * 676 + 6 * 26 + 4 - 1 = 16383, the last
        // of 16,384 columns.
        const QList<std::pair<qint64, QString>> names{{0, "A"},    {25, "Z"},    {26, "AA"},    {27, "AB"},
                                                      {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
        for (const auto& [index, name] : names) {
            QCOMPARE(spreadsheetColumnName(index), name);
            // The way back takes a whole cell reference, so a row number is added to show that the
            // digits after the letters are ignored.
            QCOMPARE(spreadsheetColumnIndex(QString(name + u"12")), index);
        }
        // XFE is one column past the last, and the answer is -1 instead of 16384.
        QCOMPARE(spreadsheetColumnIndex(u"XFE1"), -1);
        // Twelve letters come to about 10 to the 17th, more than 32 bits hold. The answer must
        // still be -1, not a wrapped value that might land on a real column.
        QCOMPARE(spreadsheetColumnIndex(u"ZZZZZZZZZZZZ1"), -1);
        // A reference without letters gives 0, the same as column A, and not the -1 of a column
        // out of range.
        QCOMPARE(spreadsheetColumnIndex(u"7"), 0);
        QCOMPARE(officeXmlText(u"a<b&c>", XmlUnfit::spreadsheetEscape), QStringLiteral("a&lt;b&amp;c&gt;"));
        // A bell character can't stand in XML 1.0, so it goes out as _x0007_. Text that already
        // looks like such an escape has its first underscore written as _x005F_, or a reader would
        // turn it into "A". The carriage return becomes a character reference, because an XML
        // parser turns a bare one into a line feed.
        QCOMPARE(officeXmlText(QString::fromUtf8("bell\x07 _x0041_ \r"), XmlUnfit::spreadsheetEscape),
                 QStringLiteral("bell_x0007_ _x005F_x0041_ &#13;"));
    }

    // Every edge case row read back by an independent reader, value and type; every part well-formed.
    void csvToWorkbook() {
        QTemporaryDir dir;
        const QString input = dir.filePath("sales.csv");
        // The literal is broken before the "e" because a hex escape takes in every hex digit that
        // follows, and \x9Fe would be one escape. The rows cover text outside the basic plane, a
        // quoted line break, a blank line, a row of commas only and a control character.
        writeFile(input, QByteArray("name,qty,price\r\n"
                                    "Gr\xC3\xBC\xC3\x9F"
                                    "e \xE6\x9D\xB1\xF0\x9F\x98\x80,007,1.50\r\n"
                                    "\"x, \"\"y\"\"\nz\",+42,.5\r\n"
                                    "\r\n"
                                    "a<b&c>,,1e3\r\n"
                                    ",,\r\n"
                                    "bell\x07here,12345678901234567,-0.25\r\n"));
        QString status;
        const OperationResult result = runOperation<CSVToXLSXOperation>({input}, nullptr, {}, &status);
        QCOMPARE(result.outputs.size(), 1);
        const QString output = result.outputs.front().url.toLocalFile();
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("sales (spreadsheet).xlsx"));
        // The input holds seven records, but the blank line is not a row. The line ",," is one,
        // though all its fields are empty, which makes six.
        QCOMPARE(status, QStringLiteral("Wrote sales (spreadsheet).xlsx (6 rows)"));
        // With the blank line gone, "a<b&c>" lands in row 4 instead of 5. The row of commas stays
        // as an empty row 5, so the last record is in row 6. The bell shows as _x0007_ because
        // openpyxl hands over a cell's text without resolving the escape.
        QCOMPARE(openpyxlCells(output),
                 QString::fromUtf8("A1='name':str B1='qty':str C1='price':str\n"
                                   "A2='Grüße 東😀':str B2='007':str C2=1.5:float\n"
                                   "A3='x, \"y\"\\nz':str B3='+42':str C3=0.5:float\n"
                                   "A4='a<b&c>':str C4=1000.0:float\n"
                                   "\n"
                                   "A6='bell_x0007_here':str B6='12345678901234567':str C6=-0.25:float\n"));
        mustRun("unzip", {"-tq", output});
        // Both the set of parts and their order are fixed here, since the names are compared as
        // one joined string. There is no shared strings part, so the text of the cells has to be
        // in the sheet itself.
        const QStringList names{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"};
        QCOMPARE(QString::fromUtf8(
                     python("import sys,zipfile;print(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
                            {output}))
                     .trimmed(),
                 names.join(u' '));
        for (const QString& name : names) {
            const QByteArray part = python(
                "import sys,zipfile;sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                {output, name});
            // Starts at -1 so that the check below passes only if pipeThrough really reports an
            // exit code of 0.
            int exit = -1;
            pipeThrough("xmllint", {"--noout", "-"}, part, QProcessEnvironment::systemEnvironment(), &exit);
            QVERIFY2(exit == 0, qPrintable(name));
        }
        // Run again: a new name, never a replaced file.
        const OperationResult second = runOperation<CSVToXLSXOperation>({input});
        QCOMPARE(QFileInfo(second.outputs.front().url.toLocalFile()).fileName(),
                 QStringLiteral("sales (spreadsheet) (1).xlsx"));
    }

    void csvRoundTrip() {
        QTemporaryDir dir;
        // Each line is like "row 1", 7 and "q'uote, 1" with tabs between. The comma and the
        // apostrophe need no quotes in tab-separated text, so the file can come back byte for
        // byte, while taking the comma for the separator would split the fields elsewhere.
        const QString input = dir.filePath("many.tsv");
        QByteArray text;
        for (int i = 1; i <= 10000; ++i)
            text += "row " + QByteArray::number(i) + '\t' + QByteArray::number(i * 7) + "\tq'uote, " +
                    QByteArray::number(i % 13) + '\n';
        writeFile(input, text);
        const OperationResult result = runOperation<CSVToXLSXOperation>({input});
        QCOMPARE(result.outputs.size(), 1);
        // The independent converter writes tabs and bare line feeds, as the input has them, so the
        // plain comparison covers the order, number and content of all 10,000 rows.
        const QByteArray back = mustRun("xlsx2csv", {"-d", "tab", result.outputs.front().url.toLocalFile()});
        QCOMPARE(back, text);
    }

    void csvRefusals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank lines") << "blank.csv" << QByteArray("\n\r\n\n")
                                     << "Zintu can't run this on these files. No rows found.";
        // FF FE 00 00 is the mark of little-endian UTF-32, but three bytes follow where a
        // character takes four. The length is given because a QByteArray made from a bare literal
        // would end at the first zero byte.
        QTest::newRow("utf-32 mark, not utf-32")
            << "odd.csv" << QByteArray("\xFF\xFE\0\0a\0\0", 7)
            << "Zintu can't run this on these files. Couldn't read odd.csv as text.";
        // One character more than the limit of 32,767. csvAtTheLimits shows that a field of
        // exactly that length goes through.
        QTest::newRow("long cell")
            << "long.csv" << QByteArray("a,") + QByteArray(32768, 'x')
            << "Zintu can't run this on these files. long.csv has a field longer than 32,767 "
               "characters, the most a cell holds.";
        // 16,384 commas separate 16,385 fields, one too many, even though every field is empty.
        QTest::newRow("wide row")
            << "wide.csv" << QByteArray(16384, ',') + "\n"
            << "Zintu can't run this on these files. wide.csv has a row of more than 16,384 "
               "fields, the most a worksheet holds.";
        // One row over the limit of 1,048,576.
        QTest::newRow("many rows")
            << "tall.csv" << QByteArray("1\n").repeated(1048577)
            << "Zintu can't run this on these files. tall.csv has more than 1,048,576 rows, the "
               "most a worksheet holds.";
    }
    void csvRefusals() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);
        QCOMPARE(failureText<CSVToXLSXOperation>(dir.filePath(name)), message);
        // Hidden files are listed too, so a half-written or temporary file left beside the input
        // fails the test just as a finished workbook would.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // The widest and tallest a worksheet holds still go through.
    void csvAtTheLimits() {
        QTemporaryDir dir;
        const QString input = dir.filePath("edge.csv");
        // 16,383 commas and the x make 16,384 fields, so the x must land in column XFD, the last
        // one. The second row is a single field of 32,767 characters, the longest a cell holds.
        writeFile(input, QByteArray(16383, ',') + "x\n" + QByteArray(32767, 'y') + "\n");
        const OperationResult result = runOperation<CSVToXLSXOperation>({input});
        QCOMPARE(result.failures.size(), 0);
        QCOMPARE(QString::fromUtf8(python(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws["XFD1"].value, len(ws["A2"].value))
)",
                                          {result.outputs.front().url.toLocalFile()}))
                     .trimmed(),
                 QStringLiteral("x 32767"));
    }

    void commandLine() {
        QTemporaryDir dir;
        writeFile(dir.filePath("sales.csv"), "a,1\n");
        // A UTF-32 mark on bytes that are no UTF-32: no character set reads it.
        writeFile(dir.filePath("bad.csv"), QByteArray("\xFF\xFE\0\0A\0\0\0\0\xD8\0\0", 12));
        const ToolRun run =
            runTool(zintuBinary(), {"run", "office.csv-xlsx", "sales.csv", "bad.csv"}, dir.path());
        // 2 stands for a run in which one file was converted and another failed. In inflatedCell,
        // 0 is the code when the only file converts and 1 when it fails.
        QCOMPARE(run.exitCode, 2);
        // The inputs were named relative to the working directory, but the output is printed with
        // its full path. Standard output carries that path alone, and the failure goes to the
        // error stream.
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), dir.filePath("sales (spreadsheet).xlsx"));
        QVERIFY2(run.err.contains("read bad.csv"), run.err.constData());
    }

    // Workbooks from an independent writer read as the reference converter reads them.
    void workbookToCsv() {
        QTemporaryDir dir;
        const QString book = dir.filePath("Book.xlsx");
        // The cells leave gaps on purpose: row 2 of Data has none, C1 and the cells around C4 are
        // missing, and the second sheet starts only at C2. The third sheet has no cells, yet must
        // still become a file.
        python(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Data"
ws["A1"] = "name"; ws["B1"] = "qty"; ws["D1"] = 3.25
ws["B3"] = 'he said "hi", ok'; ws["A4"] = True; ws["C4"] = "multi\nline"; ws["E4"] = " lead"
wb.create_sheet("Q1 2024")["C2"] = 17
wb.create_sheet("empty")
wb.save(sys.argv[1])
)",
               {book});
        QString status;
        const OperationResult result = runOperation<XLSXToCSVOperation>({book}, nullptr, {}, &status);
        QCOMPARE(result.failures.size(), 0);
        const QString folder = result.outputs.front().url.toLocalFile();
        QCOMPARE(QFileInfo(folder).fileName(), QStringLiteral("Book (csv)"));
        const QStringList reference = referenceSheets(book);
        QCOMPARE(reference.size(), 3);
        // Sorting by name puts capitals before small letters, which here is also the order of the
        // sheets in the workbook. That is why one index can serve both this list and the reference
        // below.
        const QStringList files{"Data.csv", "Q1 2024.csv", "empty.csv"};
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);
        for (int i = 0; i < files.size(); ++i) {
            // Drops the first line, which holds the sheet's name, and keeps the rest, including
            // line breaks inside quoted fields.
            const QString expected = reference[i].section(u'\n', 1);
            QCOMPARE(trimmedCsv(QDir(folder).filePath(files[i])), expected);
        }
        // The exact bytes, which the trimmed comparison hides: the missing row 2 is one quoted
        // empty field, a truth value is written in capitals, a leading space needs no quotes, and
        // a line feed inside a cell stays bare while rows end in CRLF.
        QCOMPARE(readBytes(QDir(folder).filePath("Data.csv")),
                 QByteArray("name,qty,,3.25\r\n\"\"\r\n,\"he said \"\"hi\"\", ok\"\r\n"
                            "TRUE,,\"multi\nline\",, lead\r\n"));
        // Four rows in Data and two in Q1 2024, where C2 makes row 1 count as an empty row, and
        // none in the last sheet.
        QCOMPARE(status, QStringLiteral("Extracted 3 sheets — 6 rows total"));
    }

    // What the reference converter gets wrong or the workbook writer chose: names that differ in
    // case, a prefixed worksheet, phonetic guides, shared strings out of range.
    void handWrittenWorkbooks() {
        QTemporaryDir dir;
        // String 1 is in two runs that join to "rich " with its trailing space, and string 2 has a
        // phonetic guide that must not get into the text. With three strings in all, index 9,
        // which a cell below points at, is out of range.
        const QByteArray shared =
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<si><t>plain</t></si>"
            "<si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ch </t></r></si>"
            "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr "
            "fontId=\"1\"/></si></sst>";
        // Row 4 lists its cells out of order and repeats some: C4 has 8 and then 9, and D4 has a
        // truth value and then an empty value. Rows 2 and 3 are absent, and row 5 holds nothing
        // but an empty cell. The second sheet is the prefixed one.
        const QString book = handWorkbook(
            dir.filePath("Book.xlsx"),
            {{"Sales",
              sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                       "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>9</v></c></row>"
                       "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>in</t><rPh><t>x</t></rPh></is></c>"
                       "<c r=\"D4\" t=\"b\"><v>0</v></c><c r=\"A4\"><v>7</v></c><c r=\"D4\"><v></v></c>"
                       "<c r=\"C4\"><v>8</v></c><c r=\"C4\"><v>9</v></c></row>"
                       "<row r=\"5\"><c r=\"A5\"><v></v></c></row>")},
             {"sales", sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "x")},
             {"Q1/Q2", sheetXml("")}},
            shared);
        const OperationResult result = runOperation<XLSXToCSVOperation>({book});
        QCOMPARE(result.failures.size(), 0);
        const QDir folder(result.outputs.front().url.toLocalFile());
        // "sales" differs from "Sales" only in case, and the two would be the same file on a file
        // system that ignores case, so the later one is numbered. The slash can't be part of a
        // file name and becomes an underscore.
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
                 QStringList({"Q1_Q2.csv", "Sales.csv", "sales (2).csv"}));
        // The string out of range leaves an empty last field instead of failing the sheet. Cells
        // are placed by their reference, not by their order; the later C4 wins, but the empty D4
        // doesn't wipe out FALSE. The gap of rows 2 and 3 is filled, while the empty row 5 at the
        // end is not written.
        QCOMPARE(QString::fromUtf8(readBytes(folder.filePath("Sales.csv"))),
                 QString::fromUtf8("plain,rich ,東京,\r\n\"\"\r\n\"\"\r\n7,in,9,FALSE\r\n"));
        QCOMPARE(readBytes(folder.filePath("sales (2).csv")), QByteArray("1\r\n"));
        QCOMPARE(readBytes(folder.filePath("Q1_Q2.csv")), QByteArray());

        // One sheet: a file of its own, not a folder.
        const QString one =
            handWorkbook(dir.filePath("One.xlsx"), {{"Only", sheetXml("<row><c><v>5</v></c></row>")}});
        QString status;
        const OperationResult single = runOperation<XLSXToCSVOperation>({one}, nullptr, {}, &status);
        QCOMPARE(QFileInfo(single.outputs.front().url.toLocalFile()).fileName(),
                 QStringLiteral("One (csv).csv"));
        QCOMPARE(status, QString::fromUtf8("Extracted “Only” — 1 row"));
    }

    void workbookRefusals_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("sharedStrings");
        // The same reference for which spreadsheetColumnIndex gives -1 in numbersAndColumns, this
        // time inside a workbook.
        QTest::newRow("column past XFD")
            << sheetXml("<row r=\"1\"><c r=\"ZZZZZZZZZZZZ1\"><v>1</v></c></row>")
            << "Zintu can't run this on these files. Book.xlsx has a cell past column "
               "XFD, the last a worksheet has."
            << QByteArray();
        QTest::newRow("row past the last")
            << sheetXml("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>")
            << "Zintu can't run this on these files. Book.xlsx has a row past "
               "1,048,576, the last a worksheet has."
            << QByteArray();
        // The number has more digits than a 64-bit integer holds. It must be taken as too large,
        // not as wrapped or as missing, which would place the row by counting.
        QTest::newRow("row number of any length")
            << sheetXml("<row r=\"99999999999999999999999\"><c><v>1</v></c></row>")
            << "Zintu can't run this on these files. Book.xlsx has a row past 1,048,576, the last a "
               "worksheet has."
            << QByteArray();
        // The part ends inside the first row, before any cell, so there is nothing to keep and the
        // whole file fails. Where at least one cell came before the cut, as in damagedWorkbooks,
        // the sheet is kept and the damage is reported beside it.
        QTest::newRow("cut short before any row")
            << QByteArray(
                   "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                   "2006/main\"><sheetData><row>")
            << QString::fromUtf8(
                   "Zintu can't run this on these files. Book.xlsx is damaged: "
                   "xl/worksheets/sheet1.xml is cut short.")
            << QByteArray();
        // The declaration alone is enough for the refusal: the sheet after it is well-formed and
        // makes no use of it.
        QTest::newRow("a document type")
            << QByteArray("<!DOCTYPE w SYSTEM \"file:///etc/hostname\">") + sheetXml("")
            << QString::fromUtf8(
                   "Zintu can't run this on these files. xl/worksheets/sheet1.xml in Book.xlsx "
                   "is refused because it declares a document type.")
            << QByteArray();
        // Shared strings that would expand without end are refused, not read as none.
        QByteArray entities = "<!ENTITY l0 \"lol\">";
        // Each entity stands for ten of the one before, so l9 stands for 10 to the 9th times
        // "lol", about three billion characters from a few hundred bytes.
        for (int i = 1; i < 10; ++i)
            entities += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                        QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        QTest::newRow("laughing shared strings")
            << sheetXml("<row><c t=\"s\"><v>0</v></c></row>")
            << QString::fromUtf8(
                   "Zintu can't run this on these files. xl/sharedStrings.xml in Book.xlsx "
                   "is refused because it declares a document type.")
            << "<!DOCTYPE sst [" + entities +
                   "]><sst "
                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>&l9;</t>"
                   "</si></sst>";
    }
    void workbookRefusals() {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, message);
        QFETCH(QByteArray, sharedStrings);
        QTemporaryDir dir;
        const QString book = handWorkbook(dir.filePath("Book.xlsx"), {{"S", sheet}}, sharedStrings);
        QCOMPARE(failureText<XLSXToCSVOperation>(book), message);
        // Folders are listed as well as files, since a workbook with several sheets is written as
        // a folder. Nothing but the input may be left after a refusal.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Book.xlsx"});
    }

    // Shared strings a small workbook points at again and again would write without end: past
    // the budget of its file (here a few megabytes: the allowance is lowered), the file fails and
    // nothing is left.
    void amplifiedSharedStrings() {
        QTemporaryDir dir;
        QByteArray rows;
        // 2,000 cells point at one string of 100 KiB, which would come to about 200 MB of CSV.
        for (int r = 1; r <= 2000; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"s\"><v>0</v></c></row>";
        const QString book =
            handWorkbook(dir.filePath("Book.xlsx"), {{"S", sheetXml(rows)}},
                         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                             QByteArray(100 << 10, 'x') + "</t></si></sst>");
        // The string is stored once and compresses well, so the workbook stays under 16 KiB. The
        // test rests on this: the input has to be tiny next to what it expands to.
        QVERIFY(QFileInfo(book).size() < 16 * 1024);
        const QByteArray allowance = qgetenv("ZINTU_EXPANSION_ALLOWANCE");
        // 4 MiB, about 41 of these rows, so the limit is passed early in the sheet and the test
        // stays quick.
        qputenv("ZINTU_EXPANSION_ALLOWANCE", QByteArray::number(4 << 20));
        // A failed QCOMPARE returns from the function at once, so the old value is put back by a
        // guard and not by a last line. Otherwise later tests in this process would run with the
        // lowered allowance.
        const auto restore = qScopeGuard([&] { qputenv("ZINTU_EXPANSION_ALLOWANCE", allowance); });
        QCOMPARE(failureText<XLSXToCSVOperation>(book),
                 QStringLiteral(
                     "Zintu can't run this on these files. Book.xlsx expands too much to convert safely."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Book.xlsx"});
    }

    // Every byte of the CSV counts against the budget, one sheet's file or a folder of several.
    void sheetsKeepToTheBudget() {
        QTemporaryDir dir;
        // Both workbooks are called Book.xlsx, so each gets a directory of its own, where the
        // output of one can't be mistaken for that of the other.
        QVERIFY(QDir().mkpath(dir.filePath("one")) && QDir().mkpath(dir.filePath("two")));
        const QByteArray rows =
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>north</t></is></c>"
            "<c r=\"B1\"><v>12</v></c></row><row r=\"2\"><c r=\"A2\"><v>7</v></c></row>";
        expectOutputBudgetHeld<XLSXToCSVOperation>(
            handWorkbook(QDir(dir.filePath("one")).filePath("Book.xlsx"), {{"S", sheetXml(rows)}}));
        // A failed check inside a helper returns only from the helper, so the test has to ask
        // whether it failed before it goes on to the second workbook.
        if (QTest::currentTestFailed()) return;
        expectOutputBudgetHeld<XLSXToCSVOperation>(handWorkbook(
            QDir(dir.filePath("two")).filePath("Book.xlsx"), {{"S", sheetXml(rows)}, {"T", sheetXml(rows)}}));
    }

    // Damaged parts keep what was read before the damage and are named as the file's failures:
    // cut shared strings, a workbook cut after its first sheet (still a folder: more sheets may
    // have followed), a sheet cut part way.
    void damagedWorkbooks() {
        QTemporaryDir dir;
        // Holds when there is exactly one output and exactly one failure, and the failure names
        // the given part. The counts come first because front() must not be called on an empty
        // list.
        const auto only = [](const OperationResult& result, const QString& part) {
            return result.outputs.size() == 1 && result.failures.size() == 1 &&
                   result.failures.front().item == part;
        };
        QByteArray strings, cells;
        for (int i = 0; i < 100; ++i) {
            strings += "<si><t>s" + QByteArray::number(i) + "</t></si>";
            cells += "<c t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
        }
        QByteArray shared =
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + strings;
        // Leaves string s0 complete and the list without its end tag. The "<" after s1 in the
        // search text makes it match that string alone, and not s10 or any later one.
        shared.truncate(shared.indexOf("<si><t>s1<"));
        const QString cutStrings =
            handWorkbook(dir.filePath("strings.xlsx"), {{"S", sheetXml("<row>" + cells + "</row>")}}, shared);
        const OperationResult strings1 = runOperation<XLSXToCSVOperation>({cutStrings});
        QVERIFY(only(strings1, "xl/sharedStrings.xml"));
        // The other 99 cells point at strings lost in the cut. They become empty fields rather
        // than vanish, so the row still has 100 fields with 99 commas between them.
        QCOMPARE(readBytes(strings1.outputs.front().path()), "s0" + QByteArray(99, ',') + "\r\n");
        QCOMPARE(
            strings1.failures.front().message,
            QStringLiteral("xl/sharedStrings.xml is cut short: only what comes before the cut was read."));

        // Sheet B has a row that is never closed. The cut made below takes B and C off the
        // workbook's list, so neither part is to be read, and B's damage must not show up as a
        // second failure.
        const QString book = handWorkbook(dir.filePath("Book.xlsx"),
                                          {{"A", sheetXml("<row><c><v>1</v></c></row>")},
                                           {"B", sheetXml("<row><c><v>2</v></c></row><row><c><v>3</v>")},
                                           {"C", sheetXml("<row><c><v>4</v></c></row>")}});
        // Reads all the parts into memory and closes the archive first, because the new archive is
        // written over the same path. Only the workbook part changes: it ends right before the
        // entry of sheet B.
        python(R"(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1]); parts = {n: src.read(n) for n in src.namelist()}; src.close()
w = parts["xl/workbook.xml"]; parts["xl/workbook.xml"] = w[:w.index(b'<sheet name="B"')]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n, b in parts.items(): z.writestr(n, b)
)",
               {book});
        const OperationResult cutList = runOperation<XLSXToCSVOperation>({book});
        QVERIFY(only(cutList, "xl/workbook.xml"));
        QCOMPARE(QDir(cutList.outputs.front().path()).entryList(QDir::Files), QStringList{"A.csv"});

        // The cut falls inside the second row, after its first cell is complete. That cell is
        // kept, so the row comes out as 3 and only the cell with 4 is lost.
        QByteArray cut = sheetXml("<row><c><v>2</v></c></row><row><c><v>3</v></c><c><v>4</v></c></row>");
        cut.truncate(cut.indexOf("<c><v>4"));
        const QString two = handWorkbook(dir.filePath("Two.xlsx"),
                                         {{"A", sheetXml("<row><c><v>1</v></c></row>")}, {"B", cut}});
        const OperationResult cutSheet = runOperation<XLSXToCSVOperation>({two});
        QVERIFY(only(cutSheet, "xl/worksheets/sheet2.xml"));
        QCOMPARE(readBytes(cutSheet.outputs.front().path() + "/B.csv"), QByteArray("2\r\n3\r\n"));
    }

    // An empty row of a one-column sheet is written as one empty field, never a blank line that a
    // reader drops: CSV → XLSX puts every row back in its place.
    void emptyRowsKeepTheirPlaces() {
        QTemporaryDir dir;
        // Row 2 is missing altogether, while row 4 is there with an empty cell. Both have to come
        // out in the same way.
        const QString book = handWorkbook(
            dir.filePath("Col.xlsx"),
            {{"S",
              sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
                       "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"4\"><c r=\"A4\"><v></v></c></row>"
                       "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>")}});
        const OperationResult csv = runOperation<XLSXToCSVOperation>({book});
        // CSVToXLSXOperation skips blank lines, as csvToWorkbook shows. If row 2 were written as
        // one, the 3 would move up from A3 to A2 on the way back, and the 5 from A5 to A3.
        QCOMPARE(readBytes(csv.outputs.front().path()), QByteArray("a\r\n\"\"\r\n3\r\n\"\"\r\n5\r\n"));
        const OperationResult back = runOperation<CSVToXLSXOperation>({csv.outputs.front().path()});
        QCOMPARE(openpyxlCells(back.outputs.front().path()),
                 QStringLiteral("A1='a':str\n\nA3=3:int\n\nA5=5:int\n"));
    }

    // Quotes inside unquoted fields, as in measurements: every row and cell as Python's csv module
    // reads the same file.
    void csvQuotesInsideFields() {
        QTemporaryDir dir;
        const QString input = dir.filePath("parts.csv");
        // A quote opens a quoted field only at the start of the field. If the one in 7" tall did
        // so, the commas and line ends after it would be swallowed into that cell.
        writeFile(input,
                  "item,size,count,note\r\n"
                  "door,7\" tall,2,ok\r\n"
                  "shelf,12\" wide x 3' deep,3,\"say \"\"hi\"\"\"\r\n"
                  "lamp,5'',1,a\"b\"c\r\n");
        const OperationResult result = runOperation<CSVToXLSXOperation>({input});
        QCOMPARE(result.failures.size(), 0);
        // The csv module gives text for every field, so the cells are turned into text as well and
        // the number 2 equals "2". That works because the counts are whole numbers and no field is
        // empty; an empty cell would read as "None".
        QCOMPARE(QString::fromUtf8(python(QStringLiteral(R"(
import csv, sys, openpyxl
expected = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
got = [[str(c.value) for c in row] for row in openpyxl.load_workbook(sys.argv[2]).active.iter_rows()]
print("same" if got == expected else f"{got} != {expected}")
)"),
                                          {input, result.outputs.front().path()}))
                     .trimmed(),
                 QStringLiteral("same"));
    }

    // Cells that begin with a combining mark or a byte-order mark, or hold the CSV's own quotes and
    // commas: XLSX → CSV → XLSX keeps every one, each in its own cell.
    void cellsSurviveTheWayThroughCsv() {
        QTemporaryDir dir;
        const QString book = dir.filePath("Marks.xlsx");
        // The byte-order mark starts the first cell and so the CSV file itself, where a reader may
        // take it for the file's own mark and drop it. A combining mark right after a comma or
        // quote forms one visible character with it, so code that goes by visible characters would
        // miss the separator.
        const QList<QStringList> cells = {
            {QStringLiteral("\uFEFFlead"), "a", QStringLiteral("\u0301b"), "c"},
            {"x,", QStringLiteral("\u0301"), QStringLiteral("\"\u0301q"), QStringLiteral("\u0308,\u0308")},
            {"say \"hi\"", "line\nbreak", "7\" tall", "end"}};
        QJsonArray table;
        for (const QStringList& row : cells) table.append(QJsonArray::fromStringList(row));
        // The table goes to both scripts as the same JSON text, one to write the cells and one to
        // compare them, so no quoting rule of CSV or of the shell can hide a difference. The rows
        // are equally long, so no padding cells appear.
        const QString rows = QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact));
        python(QStringLiteral(R"(
import json, sys, openpyxl
wb = openpyxl.Workbook()
for row in json.loads(sys.argv[2]):
    wb.active.append(row)
wb.save(sys.argv[1])
)"),
               {book, rows});
        const OperationResult csv = runOperation<XLSXToCSVOperation>({book});
        QCOMPARE(csv.failures.size(), 0);
        const OperationResult back = runOperation<CSVToXLSXOperation>({csv.outputs.front().path()});
        QCOMPARE(back.failures.size(), 0);
        QCOMPARE(QString::fromUtf8(python(QStringLiteral(R"(
import json, sys, openpyxl
got = [[c.value for c in row] for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows()]
print("same" if got == json.loads(sys.argv[2]) else f"{got!r}")
)"),
                                          {back.outputs.front().path(), rows}))
                     .trimmed(),
                 QStringLiteral("same"));
    }

    // The "_xHHHH_" escapes are the format's, both ways: a cell of text that reads as one is
    // written with its "_" escaped and read back as it was, characters XML can't hold go out as
    // escapes and come back as themselves, and a workbook's escapes are read as what they stand
    // for. openpyxl gives a cell's text as it stands in the file; its own unescape reads it as
    // spreadsheets do.
    void spreadsheetEscapesBothWays() {
        QTemporaryDir dir;
        // The zero byte is added as a char, since a literal would end there. The last field is no
        // escape, because it has two hex digits where the format needs four, and must pass through
        // unchanged.
        const QByteArray csv = QByteArray("_x0041_,v\x0Bt,n") + '\0' + "l,_x005F_,_xD83D__xDE00_,a_x41_b\r\n";
        writeFile(dir.filePath("escapes.csv"), csv);
        const OperationResult book = runOperation<CSVToXLSXOperation>({dir.filePath("escapes.csv")});
        QCOMPARE(book.failures.size(), 0);
        QCOMPARE(QString::fromUtf8(python(QStringLiteral(R"(
import sys, openpyxl
from openpyxl.utils.escape import unescape
row = next(openpyxl.load_workbook(sys.argv[1]).active.iter_rows())
print(repr([unescape(c.value) for c in row]))
)"),
                                          {book.outputs.front().path()}))
                     .trimmed(),
                 QStringLiteral("['_x0041_', 'v\\x0bt', 'n\\x00l', '_x005F_', '_xD83D__xDE00_', 'a_x41_b']"));
        const OperationResult back = runOperation<XLSXToCSVOperation>({book.outputs.front().path()});
        QCOMPARE(back.failures.size(), 0);
        // The way back has to give the same bytes: text that looked like an escape is still that
        // text, and the two control characters are raw again.
        QCOMPARE(readBytes(back.outputs.front().path()), csv);

        // A workbook whose cells hold the escapes as another writer wrote them, shared and inline.
        const QString written = dir.filePath("Written.xlsx");
        python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.append(["_x005F_x0041_", "_x0041__x000a_", "_xD83D__xDE00_", "_xDE00_", "_x004G_"])
wb.save(sys.argv[1])
)"),
               {written});
        const OperationResult read = runOperation<XLSXToCSVOperation>({written});
        QCOMPARE(read.failures.size(), 0);
        // One escape is resolved once, so _x005F_x0041_ gives the text _x0041_ and not "A". Hex
        // digits may be small letters, two surrogate halves join into one character, and a half on
        // its own becomes U+FFFD. _x004G_ stays, as G is not a hex digit.
        QCOMPARE(readText(read.outputs.front().path()),
                 QString::fromUtf8("_x0041_,\"A\n\",\xF0\x9F\x98\x80,\xEF\xBF\xBD,_x004G_\r\n"));

        // Each run of rich text is escaped on its own: what two runs make up only together is
        // their text, while each run's own escapes read as what they stand for.
        const QString runs =
            handWorkbook(dir.filePath("Runs.xlsx"),
                         {{"S", sheetXml("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>")}},
                         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                         "<si><r><t>_x00</t></r><r><t>41_</t></r></si>"
                         "<si><r><t>_x0042_</t></r><r><t>x</t></r><rPh><t>_x0043_</t></rPh><r><t>_x0044_</"
                         "t></r></si></sst>");
        const OperationResult fromRuns = runOperation<XLSXToCSVOperation>({runs});
        QCOMPARE(fromRuns.failures.size(), 0);
        // Runs are resolved before they are joined. Joining first would make "_x00" and "41_" an
        // escape and give "A". In the second string B, x and D come from the runs, and the C of
        // the phonetic guide is left out.
        QCOMPARE(readText(fromRuns.outputs.front().path()), QStringLiteral("_x0041_,BxD\r\n"));
    }

    // A sheet whose name is too long for a file is written under a shortened name, beside the others.
    void longSheetName() {
        QTemporaryDir dir;
        const QString longName(300, u'L');
        const QString book =
            handWorkbook(dir.filePath("Book.xlsx"), {{"Short", sheetXml("<row><c><v>1</v></c></row>")},
                                                     {longName, sheetXml("<row><c><v>2</v></c></row>")}});
        const OperationResult result = runOperation<XLSXToCSVOperation>({book});
        QCOMPARE(result.failures.size(), 0);
        const QDir folder(result.outputs.front().path());
        // 251 letters and the four characters of ".csv" make 255, the longest file name in bytes
        // on common file systems. The letters are plain ASCII, so here characters and bytes are
        // the same count.
        const QString shortened = QString(251, u'L') + QStringLiteral(".csv");
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), QStringList({shortened, "Short.csv"}));
        QCOMPARE(readBytes(folder.filePath(shortened)), QByteArray("2\r\n"));
    }

    void notWorkbooks() {
        QTemporaryDir dir;
        writeFile(dir.filePath("text.xlsx"), "just text");
        QCOMPARE(
            failureText<XLSXToCSVOperation>(dir.filePath("text.xlsx")),
            QStringLiteral(
                "Zintu can't run this on these files. text.xlsx isn't a readable .xlsx (not a valid ZIP)."));
        // A valid archive, so the failure must come from the missing workbook part and have a
        // message of its own.
        zipParts(dir.filePath("bare.xlsx"), {{"a.txt", "a"}});
        QCOMPARE(
            failureText<XLSXToCSVOperation>(dir.filePath("bare.xlsx")),
            QStringLiteral("Zintu can't run this on these files. bare.xlsx is missing its workbook part."));
        // The workbook still lists sheet S after its part is deleted. As it was the only sheet,
        // nothing can be converted and the whole file fails.
        const QString gone = handWorkbook(dir.filePath("gone.xlsx"), {{"S", sheetXml("")}});
        mustRun("zip", {"-q", "-d", gone, "xl/worksheets/sheet1.xml"});
        QCOMPARE(
            failureText<XLSXToCSVOperation>(gone),
            QStringLiteral(
                "Zintu can't run this on these files. Couldn't read any worksheet data from gone.xlsx."));
    }

    // A cell that inflates past what a row may hold stops there, before memory fills, and leaves nothing.
    void inflatedCell() {
        QTemporaryDir dir;
        // 34 MiB of one letter in a single inline cell. It sits in the sheet part itself, so it
        // inflates while the rows are being read, not while shared strings are loaded.
        const QByteArray cell =
            "<row><c t=\"inlineStr\"><is><t>" + QByteArray(34 << 20, 'x') + "</t></is></c></row>";
        const QString book = handWorkbook(dir.filePath("big.xlsx"), {{"S", sheetXml(cell)}});
        QVERIFY(QFileInfo(book).size() < 500000);
        const QString small =
            handWorkbook(dir.filePath("small.xlsx"), {{"S", sheetXml("<row><c><v>1</v></c></row>")}});
        // Converting a one-cell workbook gives the memory the program needs in any case. Only the
        // growth over this is judged, so the run has to succeed for the comparison to mean
        // anything.
        const MeasuredRun baseline = runMeasured(zintuBinary(), {"run", "office.xlsx-csv", small});
        QCOMPARE(baseline.exitCode, 0);
        const MeasuredRun run = runMeasured(zintuBinary(), {"run", "office.xlsx-csv", book});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("big.xlsx is too large to process."), run.err.constData());
        QVERIFY2(run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(160 * 1024),
                 qPrintable(QStringLiteral("%1 KiB over %2").arg(run.peakKiB).arg(baseline.peakKiB)));
        // With a single sheet the output would be a file of this name, as with One.xlsx in
        // handWrittenWorkbooks.
        QVERIFY(!QFileInfo::exists(dir.filePath("big (csv).csv")));
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file has to
// be included after the class because a Q_OBJECT class defined in a .cpp file needs its generated
// code in the same file.
QTEST_GUILESS_MAIN(TestOfficeSheets)
#include "tst_office_sheets.moc"
