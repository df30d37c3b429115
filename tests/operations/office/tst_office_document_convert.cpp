// Word-processor documents converted to text, RTF, DOCX and Letter PDFs, checked with independent
// readers (pdftotext, pdfinfo, pdffonts, qpdf, python-docx, catdoc; the office suite reads the RTF
// back).

#include "operations/office/DOCXToTextOperation.h"
#include "operations/office/OfficeDocumentConvertOperation.h"
#include "platform/OfficeConverter.h"
#include "richtext/RichDocument.h"
#include "richtext/RtfReader.h"

#include "EmojiPictures.h"
#include "OfficeFixtures.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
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

// A flat text document with the same content, and a numbered list under a second-level heading,
// for the office suite to export to its formats.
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
           "fo:font-style=\"italic\"/></style:style><text:list-style "
           "style:name=\"N\"><text:list-level-style-number "
           "text:level=\"1\" style:num-format=\"1\" "
           "style:num-suffix=\".\"/></text:list-style></office:automatic-styles>\n"
           "<office:body><office:text>\n"
           "<text:h text:outline-level=\"1\">Quarterly notes</text:h>\n"
           "<text:p>Grüße – ½ € and <text:span text:style-name=\"B\">bold</text:span> <text:span "
           "text:style-name=\"I\">words</text:span></text:p>\n"
           "<text:list><text:list-item><text:p>First "
           "point</text:p></text:list-item><text:list-item><text:p>Second "
           "point</text:p></text:list-item></text:list>\n"
           "<text:h text:outline-level=\"2\">Numbered steps</text:h>\n"
           "<text:list text:style-name=\"N\"><text:list-item><text:p>Alpha step</text:p></text:list-item>"
           "<text:list-item><text:p>Beta step</text:p></text:list-item></text:list>\n"
           "<table:table table:name=\"T\"><table:table-column "
           "table:number-columns-repeated=\"2\"/><table:table-row><table:table-cell "
           "office:value-type=\"string\"><text:p>Cell one</text:p></table:table-cell><table:table-cell "
           "office:value-type=\"string\"><text:p>Cell "
           "two</text:p></table:table-cell></table:table-row></table:table>\n"
           "<text:p><text:a xlink:type=\"simple\" xlink:href=\"https://example.com\">Visit the "
           "site</text:a></text:p>\n"
           "</office:text></office:body></office:document>\n";
}

// For each word-processor file named: its paragraphs, the headings and list items among them, its
// links, its tables' cells, the bold and italic runs of the "Grüße" paragraph, its embedded
// pictures and the pictures it only links to.
const char kWordReader[] =
    "import docx,json,sys,zipfile\n"
    "out={}\n"
    "for p in sys.argv[1:]:\n"
    "    d=docx.Document(p)\n"
    "    text=lambda q: ''.join(t.text or '' for t in q._p.xpath('.//w:t'))\n"
    "    heading=lambda q: q.style.name.lower().startswith('heading')\n"
    "    listed=lambda q: q._p.pPr is not None and q._p.pPr.numPr is not None\n"
    "    rels=d.part.rels.values()\n"
    "    runs=[r for q in d.paragraphs if text(q).startswith('Gr\\u00fc\\u00dfe') for r in q.runs]\n"
    "    out[p]={'paragraphs':[text(q) for q in d.paragraphs],\n"
    "        'headings':[text(q) for q in d.paragraphs if heading(q)],\n"
    "        'listed':[text(q).strip() for q in d.paragraphs if listed(q)],\n"
    "        'links':[r.target_ref for r in rels if r.is_external and r.reltype.endswith('/hyperlink')],\n"
    "        'tables':[[[c.text.strip() for c in row.cells] for row in t.rows] for t in d.tables],\n"
    "        'bold':[r.text for r in runs if r.bold],'italic':[r.text for r in runs if r.italic],\n"
    "        'pictures':len([n for n in zipfile.ZipFile(p).namelist() if n.startswith('word/media/')]),\n"
    "        'linkedPictures':[r.target_ref for r in rels if r.is_external and "
    "r.reltype.endswith('/image')]}\n"
    "print(json.dumps(out))\n";

// A web archive with the flat document's text, its own picture (argument 2) and a picture it only
// names (the address in argument 3).
const char kArchiveWriter[] =
    "import plistlib,sys\n"
    "page=('<html><body><h1>Quarterly notes</h1>'\n"
    "    '<p>Gr\\u00fc\\u00dfe \\u2013 \\u00bd \\u20ac and <b>bold</b> <i>words</i></p>'\n"
    "    '<ul><li>First point</li><li>Second point</li></ul>'\n"
    "    '<table><tr><td>Cell one</td><td>Cell two</td></tr></table>'\n"
    "    '<p><a href=\\'https://example.com\\'>Visit the site</a> <img src=\\'pic.png\\'> '\n"
    "    '<img src=\\'%s\\'></p></body></html>') % sys.argv[3]\n"
    "d={'WebMainResource':{'WebResourceData':page.encode('utf-8'),'WebResourceMIMEType':'text/html',\n"
    "    'WebResourceTextEncodingName':'UTF-8','WebResourceURL':'https://example.com/dir/page.html',\n"
    "    'WebResourceFrameName':''},\n"
    "  'WebSubresources':[{'WebResourceData':open(sys.argv[2],'rb').read(),\n"
    "    'WebResourceMIMEType':'image/png','WebResourceURL':'https://example.com/dir/pic.png'}]}\n"
    "open(sys.argv[1],'wb').write(plistlib.dumps(d,fmt=plistlib.FMT_BINARY))\n";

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

// One-page reports like those of a batch: a heading, a paragraph and a table, numbered by `first`
// onward, as r<number>.docx in `folder`.
QStringList reports(const QString& folder, int first, int count) {
    python(
        "import docx,sys\n"
        "for i in range(int(sys.argv[2]), int(sys.argv[2]) + int(sys.argv[3])):\n"
        "    d=docx.Document(); d.add_heading('Report %d' % i, level=1)\n"
        "    d.add_paragraph('Figures and remarks of report %d. ' % i * 8)\n"
        "    t=d.add_table(rows=2, cols=2)\n"
        "    for r in range(2):\n"
        "        for c in range(2): t.cell(r, c).text = 'cell %d%d of %d' % (r, c, i)\n"
        "    d.save('%s/r%d.docx' % (sys.argv[1], i))\n",
        {folder, QString::number(first), QString::number(count)});
    QStringList paths;
    for (int i = first; i < first + count; ++i) paths << folder + QStringLiteral("/r%1.docx").arg(i);
    return paths;
}

// PATH set to `folder` ahead of the rest for as long as this lives.
class PathAhead {
public:
    explicit PathAhead(const QString& folder) : m_saved(qgetenv("PATH")) {
        qputenv("PATH", folder.toLocal8Bit() + ':' + m_saved);
    }
    ~PathAhead() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

// A stand-in office suite for as long as this lives: `script` is the soffice found first on PATH,
// in the folder "bin" of `scratch`, and the runtime folder the run's private folders go into is
// "runtime" there.
class StandInSuite {
public:
    StandInSuite(const ScratchDir& scratch, const QString& script)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR")), m_path(scratch.folder("bin")) {
        const QString soffice = scratch.folder("bin") + "/soffice";
        writeFile(soffice, script.toUtf8());
        QFile::setPermissions(soffice, QFile::ReadOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", scratch.folder("runtime").toLocal8Bit());
    }
    ~StandInSuite() { qputenv("XDG_RUNTIME_DIR", m_runtime); }
    StandInSuite(const StandInSuite&) = delete;
    StandInSuite& operator=(const StandInSuite&) = delete;

private:
    QByteArray m_runtime;
    PathAhead m_path;
};

// A stand-in suite's first lines: its record goes into the profile it is given, one of the few
// folders the suite may write in, and one that outlives the run. `$record` names the file.
constexpr const char* kRecordInProfile =
    "#!/bin/sh\n"
    "profile=\n"
    "for a in \"$@\"; do\n"
    "  case \"$a\" in -env:UserInstallation=file://*) profile=${a#-env:UserInstallation=file://} ;; esac\n"
    "done\n"
    "record=\"$profile/stand-in.log\"\n";

// A stand-in suite that records "given" for each document it is given and writes, for each, a
// page of one paragraph of `text`.
QString givingPage(const QString& text) {
    return QString(kRecordInProfile) +
           "out=; prev=\n"
           "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; done\n"
           "for a in \"$@\"; do\n"
           "  case \"$a\" in */source/*)\n"
           "    echo given >> \"$record\"; b=$(basename \"$a\"); b=\"${b%.*}\"\n"
           "    echo '<html><body><p>" +
           text +
           "</p></body></html>' > \"$out/$b.html\" ;;\n"
           "  esac\n"
           "done\n";
}

// What the stand-ins recorded, in every profile.
QByteArray standInRecords() {
    QByteArray records;
    const QDir profiles(OfficeConverter::profilesFolder());
    for (const QString& profile : profiles.entryList({"profile-*"}, QDir::Dirs))
        if (QFile file(profiles.filePath(profile + "/stand-in.log")); file.open(QIODevice::ReadOnly))
            records += file.readAll();
    return records;
}

void clearStandInRecords() {
    const QDir profiles(OfficeConverter::profilesFolder());
    for (const QString& profile : profiles.entryList({"profile-*"}, QDir::Dirs))
        QFile::remove(profiles.filePath(profile + "/stand-in.log"));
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
    QVERIFY2(inOrder(text, words), qPrintable(pdf + ":\n" + text));
}

// The first table of a document, rows on lines and cells apart by "|"; empty when it has none.
QString firstTable(const QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        const auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        QStringList rows;
        for (int row = 0; row < table->rows(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                QTextCursor cursor = cell.firstCursorPosition();
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                cells << cursor.selectedText().replace(QChar::ParagraphSeparator, '/');
            }
            rows << cells.join('|');
        }
        return rows.join('\n');
    }
    return {};
}

// Word documents of the structures a page must carry, made with python-docx in the folder named:
// lists.docx (a numbered list, a bullet and a 2 × 2 table with rules), chapters.docx (ten chapters,
// each a heading, eight paragraphs of 70 words and a page break), arabic.docx (right-to-left
// chapters with page breaks and a table among them), tall.docx (a table row of 200 lines in one
// cell and a picture taller than a page, argument 2), long.docx (a numbered list of 300 items and a
// table of 300 rows, both longer than the renderer lays out at once), items.docx (a numbered list
// whose items hold further paragraphs: as a converter from Markdown writes them, numbered by lists
// without markers, a bulleted one and one of format "none", and as a plain indented paragraph),
// labels.docx (lists labelled "(%1)", "%1)", "%1.%2." and in letters, roman numerals and a symbol
// font's bullet, starting at 10 by w:start and by w:startOverride, one without a start, and headings
// numbered with a tab, a space and nothing after their numbers, and by their style), wide.docx
// (labels of 18 to 21 characters, wider than the room their lists leave them: after a tab, after a
// space, and on a nested level), skipped.docx (lists whose paragraphs skip a level: "A", "A i" two
// levels down, "A ii 2" on the level skipped, and one that starts on its second level). The batch
// takes the documents of runningPartsAndHiddenText and hiddenOpenDocumentParts's sections.odt too.
const char kStructuresWriter[] =
    "import docx,sys\n"
    "from docx.shared import Inches\n"
    "from docx.oxml import OxmlElement\n"
    "out=sys.argv[1]\n"
    "d=docx.Document()\n"
    "d.add_paragraph('first', style='List Number'); d.add_paragraph('second', style='List Number')\n"
    "d.add_paragraph('bullet', style='List Bullet')\n"
    "t=d.add_table(rows=2, cols=2); t.style='Table Grid'\n"
    "for r in range(2):\n"
    "    for c in range(2): t.cell(r, c).text='c%d%d' % (r, c)\n"
    "d.save(out+'/lists.docx')\n"
    "d=docx.Document(); words=' '.join('word%d' % i for i in range(70))\n"
    "for c in range(1, 11):\n"
    "    d.add_heading('Chapter %d' % c, level=1)\n"
    "    for p in range(8): d.add_paragraph(words)\n"
    "    d.add_page_break()\n"
    "d.save(out+'/chapters.docx')\n"
    "def rtl(p):\n"
    "    p._p.get_or_add_pPr().append(OxmlElement('w:bidi'))\n"
    "    for r in p.runs: r._r.get_or_add_rPr().append(OxmlElement('w:rtl'))\n"
    "words='\\u062a\\u0642\\u0631\\u064a\\u0631 \\u0627\\u0644\\u0645\\u0628\\u064a\\u0639\\u0627\\u062a "
    "\\u0627\\u0644\\u0633\\u0646\\u0648\\u064a'.split()\n"
    "d=docx.Document()\n"
    "for c in range(1, 9):\n"
    "    rtl(d.add_heading('\\u0627\\u0644\\u0641\\u0635\\u0644 %d' % c, level=1))\n"
    "    for p in range(5): rtl(d.add_paragraph(' '.join(words[(i + p) % 3] for i in range(80))))\n"
    "    if c == 4:\n"
    "        t=d.add_table(rows=20, cols=3); t.style='Table Grid'\n"
    "        for r in range(20):\n"
    "            for k in range(3):\n"
    "                t.cell(r, k).text='\\u062e\\u0644\\u064a\\u0629 %d-%d' % (r, k); rtl(t.cell(r, "
    "k).paragraphs[0])\n"
    "    d.add_page_break()\n"
    "d.save(out+'/arabic.docx')\n"
    "d=docx.Document(); d.add_paragraph('Before the table')\n"
    "t=d.add_table(rows=2, cols=2); t.style='Table Grid'\n"
    "t.cell(0, 0).text='\\n'.join('tall line %d' % i for i in range(200)); t.cell(0, 1).text='short cell'\n"
    "t.cell(1, 0).text='second row'; t.cell(1, 1).text='last cell'\n"
    "d.add_paragraph('Picture below'); d.add_picture(sys.argv[2], width=Inches(3), height=Inches(20))\n"
    "d.add_paragraph('After the picture')\n"
    "d.save(out+'/tall.docx')\n"
    "d=docx.Document()\n"
    "for i in range(1, 301): d.add_paragraph('item text %d ' % i + 'filler words ' * (i % 5), style='List "
    "Number')\n"
    "t=d.add_table(rows=300, cols=3); t.style='Table Grid'\n"
    "for r in range(300):\n"
    "    for c in range(3): t.cell(r, c).text='row %d col %d' % (r, c)\n"
    "d.add_paragraph('After the long table')\n"
    "d.save(out+'/long.docx')\n"
    "from docx.oxml import parse_xml\n"
    "W='xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"'\n"
    "d=docx.Document(); numbering=d.part.numbering_part.element\n"
    "for n, (fmt, text) in enumerate([('decimal', '%1.'), ('bullet', ''), ('none', '')]):\n"
    "    numbering.insert(0, parse_xml('<w:abstractNum %s w:abstractNumId=\"%d\"><w:lvl w:ilvl=\"0\">'\n"
    "        '<w:start w:val=\"1\"/><w:numFmt w:val=\"%s\"/><w:lvlText w:val=\"%s\"/><w:pPr><w:ind '\n"
    "        'w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>' % (W, 90 + n, fmt, "
    "text)))\n"
    "    numbering.append(parse_xml('<w:num %s w:numId=\"%d\"><w:abstractNumId w:val=\"%d\"/></w:num>'\n"
    "        % (W, 90 + n, 90 + n)))\n"
    "def item(text, number):\n"
    "    d.add_paragraph(text)._p.get_or_add_pPr().insert(0, parse_xml('<w:numPr %s><w:ilvl w:val=\"0\"/>'\n"
    "        '<w:numId w:val=\"%d\"/></w:numPr>' % (W, number)))\n"
    "item('Alpha comes first', 90); item('more of alpha', 91); item('Bravo', 90); item('more of bravo', 92)\n"
    "item('Charlie', 90); d.add_paragraph('more of charlie').paragraph_format.left_indent=Inches(0.5)\n"
    "item('Delta', 90)\n"
    "d.save(out+'/items.docx')\n"
    "d=docx.Document(); numbering=d.part.numbering_part.element\n"
    "def level(i, fmt, text, start, gap):\n"
    "    return ('<w:lvl w:ilvl=\"%d\">%s<w:numFmt w:val=\"%s\"/>%s<w:lvlText w:val=\"%s\"/><w:pPr><w:ind '\n"
    "        'w:left=\"%d\" w:hanging=\"360\"/></w:pPr></w:lvl>' % (i, start is not None and '<w:start '\n"
    "        'w:val=\"%d\"/>' % start or '', fmt, gap and '<w:suff w:val=\"%s\"/>' % gap or '', text, 720 * "
    "(i + 1)))\n"
    "for n, levels in enumerate([[('decimal', '(%1)', 1, '')], [('lowerLetter', '%1)', 1, '')],\n"
    "        [('decimal', '%1.', 10, '')], [('decimal', '%1.', 1, ''), ('decimal', '%1.%2.', 1, '')],\n"
    "        [('upperLetter', '%1.', 1, ''), ('lowerRoman', '%2.', 1, ''), ('upperRoman', '%3)', 1, '')],\n"
    "        [('bullet', '\\uf0b7', 1, '')], [('decimal', '%1', 1, '')], [('decimal', '%1.', 1, 'space')],\n"
    "        [('upperRoman', '%1.', 1, 'nothing')], [('decimal', '[%1]', None, '')]]):\n"
    "    numbering.insert(0, parse_xml('<w:abstractNum %s w:abstractNumId=\"%d\">%s</w:abstractNum>' % (W, "
    "60 + n,\n"
    "        ''.join(level(i, *l) for i, l in enumerate(levels)))))\n"
    "    numbering.append(parse_xml('<w:num %s w:numId=\"%d\"><w:abstractNumId w:val=\"%d\"/></w:num>'\n"
    "        % (W, 60 + n, 60 + n)))\n"
    "numbering.append(parse_xml('<w:num %s w:numId=\"80\"><w:abstractNumId w:val=\"60\"/><w:lvlOverride '\n"
    "    'w:ilvl=\"0\"><w:startOverride w:val=\"10\"/></w:lvlOverride></w:num>' % W))\n"
    "def item(text, number, lvl=0, style=None):\n"
    "    d.add_paragraph(text, style=style)._p.get_or_add_pPr().insert(0, parse_xml('<w:numPr %s><w:ilvl '\n"
    "        'w:val=\"%d\"/><w:numId w:val=\"%d\"/></w:numPr>' % (W, lvl, number)))\n"
    "item('paren one', 60); item('paren two', 60); item('half one', 61); item('half two', 61)\n"
    "item('ten', 62); item('eleven', 62)\n"
    "item('top one', 63); item('sub one', 63, 1); item('sub two', 63, 1); item('top two', 63); "
    "item('sub again', 63, 1)\n"
    "item('letter A', 64); item('roman i', 64, 1); item('roman ii', 64, 1); item('upper roman', 64, 2)\n"
    "item('letter B', 64); item('bullet point', 65); item('override ten', 80); item('override eleven', 80)\n"
    "item('back to the list', 60); item('from zero', 69)\n"
    "item('Tabbed heading', 66, style='Heading 1'); d.add_paragraph('Between the headings')\n"
    "item('Spaced heading', 67, style='Heading 1'); item('Glued heading', 68, style='Heading 1')\n"
    "numbering.insert(0, parse_xml('<w:abstractNum %s w:abstractNumId=\"70\">%s%s</w:abstractNum>' % (W,\n"
    "    level(0, 'decimal', '%1.', 1, ''), level(1, 'decimal', '%1.%2', 1, ''))))\n"
    "numbering.append(parse_xml('<w:num %s w:numId=\"70\"><w:abstractNumId w:val=\"70\"/></w:num>' % W))\n"
    "d.styles['Heading 2'].element.get_or_add_pPr().insert(0, parse_xml('<w:numPr %s><w:ilvl w:val=\"1\"/>'\n"
    "    '<w:numId w:val=\"70\"/></w:numPr>' % W))\n"
    "d.add_heading('Styled heading', 2); d.add_heading('Next styled heading', 2)\n"
    "d.save(out+'/labels.docx')\n"
    "d=docx.Document(); numbering=d.part.numbering_part.element\n"
    "for n, levels in enumerate([[('decimal', 'Some-%1-CrazyFormat', 1, '')],\n"
    "        [('decimal', 'Article-%1-Section-AB', 1, 'space')],\n"
    "        [('decimal', '%1.', 1, ''), ('decimal', 'Subsection-%1.%2-XYZ', 1, '')]]):\n"
    "    numbering.insert(0, parse_xml('<w:abstractNum %s w:abstractNumId=\"%d\">%s</w:abstractNum>' % (W, "
    "50 + n,\n"
    "        ''.join(level(i, *l) for i, l in enumerate(levels)))))\n"
    "    numbering.append(parse_xml('<w:num %s w:numId=\"%d\"><w:abstractNumId w:val=\"%d\"/></w:num>'\n"
    "        % (W, 50 + n, 50 + n)))\n"
    "item('crazy one', 50); item('crazy two', 50); item('article one', 51); item('top', 52)\n"
    "item('nested one', 52, 1)\n"
    "d.save(out+'/wide.docx')\n"
    "d=docx.Document(); numbering=d.part.numbering_part.element\n"
    "for n, levels in enumerate([[('upperLetter', '%1.', 1, ''), ('lowerLetter', '%2.', 1, ''),\n"
    "        ('lowerRoman', '%3.', 1, ''), ('decimal', '%4.', 1, ''), ('lowerLetter', '%5.', 1, '')],\n"
    "        [('decimal', '%1.', 1, ''), ('decimal', '%1.%2.', 1, '')]]):\n"
    "    numbering.insert(0, parse_xml('<w:abstractNum %s w:abstractNumId=\"%d\">%s</w:abstractNum>' % (W, "
    "40 + n,\n"
    "        ''.join(level(i, *l) for i, l in enumerate(levels)))))\n"
    "    numbering.append(parse_xml('<w:num %s w:numId=\"%d\"><w:abstractNumId w:val=\"%d\"/></w:num>'\n"
    "        % (W, 40 + n, 40 + n)))\n"
    "item('A', 40); item('A i', 40, 2); item('A ii', 40, 2); item('A ii a', 40, 4); item('A ii b', 40, 4)\n"
    "item('A ii 2', 40, 3); item('one one', 41, 1); item('one two', 41, 1); item('two', 41)\n"
    "item('two one', 41, 1)\n"
    "d.save(out+'/skipped.docx')\n";

// The text of one page of a PDF (from one).
QString pageText(const QString& pdf, int page, bool layout = false) {
    QStringList arguments{"-f", QString::number(page), "-l", QString::number(page), pdf, "-"};
    if (layout) arguments.prepend("-layout");
    return QString::fromUtf8(mustRun("pdftotext", arguments));
}

int pageCount(const QString& pdf) {
    const QString info = QString::fromUtf8(mustRun("pdfinfo", {pdf}));
    return QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
}

// The rules drawn across a PDF's first page at 72 dpi: rows of pixels with a dark run at least
// `length` pixels long, neighbouring rows counted once.
int horizontalRules(const QString& pdf, int length) {
    QTemporaryDir folder;
    mustRun("pdftoppm",
            {"-r", "72", "-gray", "-f", "1", "-l", "1", "-singlefile", pdf, folder.filePath("page")});
    const QImage page(folder.filePath("page.pgm"));
    if (page.isNull()) throw std::runtime_error("no page image");
    int rules = 0;
    bool previous = false;
    for (int y = 0; y < page.height(); ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < page.width(); ++x) {
            run = qGray(page.pixel(x, y)) < 128 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const bool rule = longest >= length;
        if (rule && !previous) ++rules;
        previous = rule;
    }
    return rules;
}
}  // namespace

class DocumentConvertTest : public QObject {
    Q_OBJECT

    // The suite's profiles, where the stand-ins keep their records, live in the cache folder: a
    // private one, so that another run of these tests beside this one can't write in them.
    QTemporaryDir m_cache;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_cache.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    }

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
        QVERIFY(inOrder(QString::fromUtf8(readBytes(convert(scratch.filePath("Pack.rtfd"), "TXT"))), kWords));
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

    // Packages are unpacked within their budget before the office suite is given them, alone and
    // in a batch, so that a crafted one never reaches it, and so are the packages embedded in them,
    // within the same budget; the suite runs under an address-space
    // limit, and one that stops early (a crash, an allocation past its limit) has failed, even
    // when it left an output. A stand-in suite says what it was given.
    void packagesCheckedBeforeTheSuite() {
        ScratchDir scratch;
        const QString folder = scratch.folder("docs");
        const QString bin = scratch.folder("bin");
        const auto suite = [&](bool crash) {
            writeFile(
                bin + "/soffice",
                QString(QString(kRecordInProfile) +
                        "echo \"limit $(ulimit -v)\" >> \"$record\"\n"
                        "out=; prev=\n"
                        "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; done\n"
                        "for a in \"$@\"; do\n"
                        "  case \"$a\" in */source/*)\n"
                        "    echo \"copy $(md5sum < \"$a\" | cut -c1-32)\" >> \"$record\"\n"
                        "    b=$(basename \"$a\"); b=\"${b%.*}\"\n"
                        "    echo '<p>converted</p>' > \"$out/$b.html\"\n"
                        "    %1 ;;\n"
                        "  esac\n"
                        "done\n")
                    .arg(crash ? "kill -ABRT $$" : ":")
                    .toUtf8());
            QFile::setPermissions(bin + "/soffice", QFile::ReadOwner | QFile::ExeOwner);
            clearStandInRecords();
        };
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray allowance = qgetenv("ZINTU_EXPANSION_ALLOWANCE");
        qputenv("XDG_RUNTIME_DIR", scratch.folder("runtime").toLocal8Bit());
        // Without the fixed allowance, the thousandfold package passes its file's budget.
        qputenv("ZINTU_EXPANSION_ALLOWANCE", "0");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtime);
            qputenv("ZINTU_EXPANSION_ALLOWANCE", allowance);
        });
        const PathAhead path(bin);
        const QString overlapping = hostileDocx(folder + "/overlapping.docx", "overlapping");
        const QString inflates = hostileDocx(folder + "/inflates.docx", "inflates");
        const QString good = zipParts(folder + "/good.docx", {{"word/document.xml", "<w:document/>"}});
        const QString cut = folder + "/cut.docx";
        writeFile(cut, readBytes(good).left(60));
        const QString odt =
            zipParts(folder + "/other.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}});
        const QString chained = embeddedPastTheBudget(folder + "/chained.docx");
        const QByteArray copiesOfGood =
            "copy " + QCryptographicHash::hash(readBytes(good), QCryptographicHash::Md5).toHex();
        const auto logged = standInRecords;

        suite(false);
        const QList<std::pair<QString, QString>> refused{
            {overlapping, "Couldn't read overlapping.docx."},
            {inflates, "inflates.docx expands too much to convert safely."},
            {chained, "chained.docx expands too much to convert safely."},
            {cut, "Couldn't read cut.docx."}};
        for (const auto& [input, said] : refused) {
            QCOMPARE(failureOfConversion(input), said);
            QCOMPARE(logged(), QByteArray());
        }
        // In a batch the suite converts the sound ones, under its limit, and is never given the others.
        DocumentConvertConfig config;
        config.setTargetName("TXT");
        const OperationResult batch =
            runOperation<DocumentConvertOperation>({good, overlapping, inflates, odt, cut}, &config);
        QCOMPARE(batch.outputs.size(), 2);
        QCOMPARE(readText(folder + "/good (converted).txt").trimmed(), QStringLiteral("converted"));
        QCOMPARE(batch.failures.size(), 3);
        const QList<QByteArray> lines = logged().trimmed().split('\n');
        QCOMPARE(lines.count(copiesOfGood), 1);
        QCOMPARE(lines.size() - lines.count("limit 2097152"), 2);

        suite(true);
        QCOMPARE(failureOfConversion(good), QStringLiteral("Couldn't read good.docx."));
        QVERIFY(logged().contains(copiesOfGood));
        QCOMPARE(QDir(folder).entryList({"good (converted)*"}), QStringList{"good (converted).txt"});
    }

    // A DOCX whose text passes what the DOCX reader reads is refused as that reader refuses it,
    // before the office suite is given it, alone and in a batch; a suite that gives back none of the
    // text of a DOCX that has some has not read it. A stand-in suite says what it was given.
    void documentsWithoutTheirText() {
        ScratchDir scratch;
        const QString folder = scratch.folder("docs");
        clearStandInRecords();
        const StandInSuite suite(scratch, givingPage(" "));
        const auto logged = standInRecords;

        // One paragraph of 40 million characters, in a package of some 40 KB written a piece at a time.
        const QString huge = folder + "/huge.docx";
        python(
            "import sys,zipfile\n"
            "z=zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
            "z.writestr('[Content_Types].xml', '<Types/>')\n"
            "with z.open('word/document.xml', 'w') as f:\n"
            "    f.write(b'<w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">'\n"
            "        b'<w:body><w:p><w:r><w:t>')\n"
            "    for i in range(40): f.write(b'words ' * 174763)\n"
            "    f.write(b'</w:t></w:r></w:p></w:body></w:document>')\n"
            "z.close()\n",
            {huge});
        QVERIFY(QFileInfo(huge).size() < 1 << 20);
        const QString refusal = failureOf<DOCXToTextOperation>({huge}).leftOutMessage();
        QCOMPARE(refusal, QString("huge.docx is too large to process."));
        QCOMPARE(failureOfConversion(huge), refusal);
        QCOMPARE(logged(), QByteArray());

        const auto body = [](const QByteArray& paragraph) {
            return Parts{
                {"[Content_Types].xml", "<Types/>"},
                {"word/document.xml",
                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                 "<w:body><w:p>" +
                     paragraph + "</w:p></w:body></w:document>"}};
        };
        const QString words = zipParts(folder + "/words.docx", body("<w:r><w:t>Some words</w:t></w:r>"));
        const QString blank = zipParts(folder + "/blank.docx", body(""));
        DocumentConvertConfig config;
        const OperationResult batch = runOperation<DocumentConvertOperation>({huge, words, blank}, &config);
        QCOMPARE(batch.outputs.size(), 1);
        QCOMPARE(QFileInfo(batch.outputs.front().path()).fileName(), QString("blank (converted).pdf"));
        QCOMPARE(batch.failures.size(), 2);
        for (const FileFailure& failure : batch.failures) {
            const QString said = failure.fileName == "huge.docx" ? refusal : "Couldn't read words.docx.";
            QVERIFY2(failure.message.endsWith(" " + said),
                     qPrintable(failure.fileName + ": " + failure.message));
        }
        QCOMPARE(logged(), QByteArray("given\ngiven\n"));
        QCOMPARE(QDir(folder).entryList({"*(converted)*"}), QStringList{"blank (converted).pdf"});
    }

    // The text of every part of a package counts, not the body's alone: headers, notes (deleted
    // text too), a chunk of HTML the body takes in, a DOCX embedded in it (or at the end of a chain
    // of four, each embedded in the one before), custom XML data a content control shows and an
    // OpenDocument's styles, each a little past what the DOCX reader holds beside a short body, are
    // refused before the office suite is given them, alone and in a batch, as are a chain of five,
    // whose last text is not counted, and workbooks and slides under a word processor's extension;
    // as much custom XML data that
    // nothing shows, or metadata, which is no text, is not. The
    // DOCX reader, which reads the body alone, still reads it. A stand-in suite says what it was
    // given.
    void everyPartOfAPackageCounted() {
        ScratchDir scratch;
        const QString folder = scratch.folder("docs");
        clearStandInRecords();
        const StandInSuite suite(scratch, givingPage("Short body."));
        packagesPastTheirText(folder);
        const QList<std::pair<QString, QString>> refused{
            {"header.docx", "header.docx is too large to process."},
            {"notes.docx", "notes.docx is too large to process."},
            {"chunk.docx", "chunk.docx is too large to process."},
            {"embedded.docx", "embedded.docx is too large to process."},
            {"deepest.docx", "deepest.docx is too large to process."},
            {"deeper.docx", "deeper.docx holds documents inside documents more than 4 levels deep."},
            {"bound.docx", "bound.docx is too large to process."},
            {"content.odt", "content.odt is too large to process."},
            {"styles.odt", "styles.odt is too large to process."},
            {"sheet.odt", "sheet.odt is a spreadsheet, not a word-processor document."},
            {"book.docx", "book.docx is a spreadsheet, not a word-processor document."},
            {"slides.docx", "slides.docx is a presentation, not a word-processor document."}};
        QStringList inputs{folder + "/fine.docx", folder + "/data.docx", folder + "/meta.odt"};
        for (const auto& [name, said] : refused) {
            inputs << folder + '/' + name;
            QCOMPARE(failureOfConversion(folder + '/' + name), said);
        }
        QCOMPARE(standInRecords(), QByteArray());
        DocumentConvertConfig config;
        config.setTargetName("TXT");
        const OperationResult batch = runOperation<DocumentConvertOperation>(inputs, &config);
        QCOMPARE(batch.failures.size(), refused.size());
        for (const FileFailure& failure : batch.failures) {
            const auto said = std::find_if(refused.begin(), refused.end(),
                                           [&](const auto& row) { return row.first == failure.fileName; });
            QVERIFY2(said != refused.end() && failure.message.endsWith(" " + said->second),
                     qPrintable(failure.fileName + ": " + failure.message));
        }
        QCOMPARE(QDir(folder).entryList({"*(converted)*"}),
                 QStringList({"data (converted).txt", "fine (converted).txt", "meta (converted).txt"}));
        QCOMPARE(standInRecords(), QByteArray("given\ngiven\ngiven\n"));

        DOCXToTextConfig plain;
        plain.setMarkdown(false);
        const OperationResult body = runOperation<DOCXToTextOperation>({folder + "/header.docx"}, &plain);
        QCOMPARE(readText(body.outputs.front().path()), QString("Short body."));

        // A workbook by its own name is named as what Convert Document doesn't take, run as a command too.
        const QString workbook = folder + "/book.xlsx";
        QVERIFY(QFile::copy(folder + "/book.docx", workbook));
        const ToolRun run = runTool(zintuBinary(), {"run", "office.document-convert", workbook});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                 QString("Convert Document can't run on these files. book.xlsx doesn't end in .rtf, .docx, "
                         ".doc, .rtfd, .odt, .wordml or .webarchive."));
    }

    // Headers, footers, footnotes and endnotes reach the PDF with the body; text the document
    // hides (a DOCX's w:vanish, an OpenDocument's text:display="none") does not, as the suite's own
    // printouts leave it out.
    void runningPartsNotesAndHiddenText() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        const QString parts = QString::fromUtf8(mustRun("pdftotext", {structure("parts"), "-"}));
        QVERIFY2(inOrder(parts, {"Running head", "Opening words.", "Before", "after.", "Kept words",
                                 "Closing words.", "Footnote words", "Endnote words", "Running foot"}),
                 qPrintable(parts));
        QVERIFY2(!parts.contains("Concealed") && !parts.contains("Unseen"), qPrintable(parts));
        const QString hidden = QString::fromUtf8(mustRun("pdftotext", {structure("hidden"), "-"}));
        QCOMPARE(hidden.simplified(), QString("Shown words."));
    }

    // Pages that come out without the text they were made for are no PDF: here no font is there
    // to set the text in, so that it would be drawn as boxes.
    void pagesWithoutTheTextFail() {
        ScratchDir scratch;
        writeFile(scratch.filePath("fonts.conf"),
                  QString("<?xml version=\"1.0\"?><fontconfig><cachedir>%1</cachedir></fontconfig>")
                      .arg(scratch.folder("cache"))
                      .toUtf8());
        writeFile(scratch.filePath("a.rtf"), rtfDocument());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FONTCONFIG_FILE", scratch.filePath("fonts.conf"));
        const ToolRun run =
            runTool(zintuBinary(), {"run", "office.document-convert", scratch.filePath("a.rtf")}, {}, 120000,
                    {}, environment);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(QString::fromUtf8(run.err).contains(
                     "None of the document's text could be set on the PDF's pages."),
                 run.err.constData());
        QCOMPARE(QDir(scratch.path()).entryList({"*(converted)*"}), QStringList());
    }

    // RTF tables as word processors write them: rows described by \\trowd and \\cellx, paragraphs
    // in them marked \\intbl; a table inside a cell read as that cell's text; rows wider than the
    // cap, and descriptions of a million cells, cut down to 63 cells.
    void rtfTables_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("text");
        QTest::newRow("rows") << QByteArray(
                                     "Before\\par\\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell "
                                     "{\\b B}\\par two\\cell\\row\\trowd\\cellx1000\\cellx2000\\pard\\intbl "
                                     "C\\cell\\cell\\row\\pard After\\par")
                              << "A|B/two\nC|"
                              << "Before\n\nA\nB\ntwo\nC\n\nAfter\n";
        QTest::newRow("nested") << QByteArray(
                                       "\\trowd\\cellx900\\cellx1800\\pard\\intbl X\\par\\itap2 n1\\nestcell "
                                       "n2\\nestcell{\\*\\nesttableprops\\trowd\\cellx400\\cellx800\\nestrow}"
                                       "{\\nonesttables\\par}\\itap1 Y\\cell Z\\cell\\row\\pard After")
                                << "X/n1\tn2\tY|Z"
                                << "\nX\nn1\tn2\tY\nZ\nAfter";
        QByteArray wide = "\\trowd";
        QByteArray wideCells;
        QStringList cut;
        for (int i = 1; i <= 70; ++i) {
            wide += "\\cellx" + QByteArray::number(i * 100);
            wideCells += "c" + QByteArray::number(i) + "\\cell ";
            cut << QString("c%1").arg(i);
        }
        QTest::newRow("wider than the cap")
            << wide + "\\intbl " + wideCells + "\\row"
            << cut.mid(0, 62).join('|') + '|' + cut.mid(62).join('\t') + '\t' << QString();
        QTest::newRow("a million cell descriptions")
            << "\\trowd" + QByteArray("\\cellx100").repeated(1000000) + "\\intbl a\\cell b\\cell\\row"
            << "a|b" + QString("|").repeated(61) << QString();
    }
    void rtfTables() {
        QFETCH(QByteArray, body);
        QFETCH(QString, table);
        QFETCH(QString, text);
        ScratchDir scratch;
        writeFile(scratch.filePath("t.rtf"), "{\\rtf1\\ansi " + body + "}");
        const std::unique_ptr<QTextDocument> document = readRichDocument(scratch.filePath("t.rtf"));
        QCOMPARE(firstTable(*document), table);
        if (!text.isNull()) QCOMPARE(document->toPlainText(), text);
    }

    // Short rows under a wide one would each be padded to its width: past one cell for every four
    // bytes, the document is refused rather than read into memory many times its size.
    void rtfTableCellsBounded() {
        ScratchDir scratch;
        const QByteArray rtf = "{\\rtf1\\ansi\\trowd" + QByteArray("\\cellx100").repeated(63) + "\\intbl" +
                               QByteArray("x\\cell").repeated(63) + "\\row" +
                               QByteArray("\\intbl\\cell\\row").repeated(100000) + "}";
        writeFile(scratch.filePath("wide.rtf"), rtf);
        QCOMPARE(failureOfConversion(scratch.filePath("wide.rtf")), "Couldn't read wide.rtf.");
    }

    // RTF as word processors and other programs write it: each file whole, and its text (null: not
    // read as RTF).
    void rtfAsWritten_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        QTest::newRow("list text") << QByteArray(
                                          "{\\rtf1\\ansi{\\listtext\\tab \\u8226 \\tab}First item.\\par"
                                          "{\\listtext\\u8226\\'95\\tab}Second.\\par"
                                          "\\uc2\\u12354\\'82\\'a0 x \\uc1\\u8212-y\\u8212{}z}")
                                   << "\t•\tFirst item.\n•\tSecond.\nあ x —y—z";
        QTest::newRow("hidden text") << QByteArray(
                                            "{\\rtf1\\ansi Shown{\\v hidden words} too\\par"
                                            "\\v secret\\par\\v0 visible{\\v\\b x}\\plain !}")
                                     << "Shown too\nvisible!";
        QTest::newRow("font character sets")
            << QByteArray(
                   "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil\\fcharset204 Arial Cyr;}"
                   "{\\f2\\fcharset128 \\'82\\'6c\\'82\\'72 Mincho;}{\\f3\\fcharset77 Times;}"
                   "{\\f4\\fcharset0\\cpg1253 Greek;}}"
                   "\\f0 caf\\'e9 {\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2} {\\f2 \\'82\\'a0} {\\f3 \\'8e} "
                   "{\\f4 \\'e1}}")
            << "café Привет あ é α";
        QTest::newRow("document code pages")
            << QByteArray(
                   "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}}\\'cf\\'f0\\'e8}")
            << "При";
        QTest::newRow("mac") << QByteArray("{\\rtf1\\mac \\'8e\\'a5}") << "é•";
        QTest::newRow("pc") << QByteArray("{\\rtf1\\pc \\'82\\'e1}") << "éß";
        QTest::newRow("default font's set") << QByteArray(
                                                   "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset161 G;}}"
                                                   "\\'e1\\'e2}")
                                            << "αβ";
        QTest::newRow("unknown code page") << QByteArray("{\\rtf1\\ansi\\ansicpg99999 caf\\'e9}") << "café";
        QTest::newRow("white space first") << QByteArray("\r\n  {\\rtf1\\ansi Hello}") << "Hello";
        QTest::newRow("white space inside") << QByteArray("{ \\rtf1 Hi}") << "Hi";
        QTest::newRow("fragment") << QByteArray("{\\b Bold} and plain\\par{\\i more}} end")
                                  << "Bold and plain\nmore end";
        QTest::newRow("raw picture bytes")
            << QByteArray("{\\rtf1\\ansi Before{\\*\\shppict{\\pict\\pngblip\\bin8 ") +
                   QByteArray("}{\\\0\xff}{x", 8) + "}}After\\par Last}"
            << "BeforeAfter\nLast";
        QTest::newRow("raw bytes past the end") << QByteArray("{\\rtf1 Before{\\pict\\bin999 }}") << "Before";
        QTest::newRow("negative count") << QByteArray("{\\rtf1 A{\\pict\\bin-5 }B}") << "AB";
        QTest::newRow("huge count") << QByteArray("{\\rtf1 A{\\pict\\bin99999999999999999999 }}B}") << "A";
        QTest::newRow("plain text") << QByteArray("plain words, no RTF") << QString();
        QTest::newRow("JSON") << QByteArray("{\n  \"a\": 1}") << QString();
    }
    void rtfAsWritten() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        ScratchDir scratch;
        writeFile(scratch.filePath("t.rtf"), rtf);
        if (text.isNull()) {
            QVERIFY_THROWS_EXCEPTION(OperationError, richDocumentText(scratch.filePath("t.rtf")));
            return;
        }
        QCOMPARE(richDocumentText(scratch.filePath("t.rtf")), text);
    }

    // A paragraph's direction as RTF gives it (\\rtlpar 'R', \\ltrpar 'L', none 'A', taken from its
    // text), until \\pard or the end of the group that gave it: for each paragraph with text, in
    // table cells too, and for the last one, which ends with the document rather than a \\par.
    void rtfParagraphDirections_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("directions");
        QTest::addColumn<QString>("header");  // of the first page's header, empty when it has none
        QTest::newRow("paragraphs") << QByteArray("\\rtlpar one\\par two\\par\\pard three\\par\\ltrpar four")
                                    << "RRAL"
                                    << "";
        QTest::newRow("groups") << QByteArray("{\\rtlpar one\\par}two\\par{\\ltrpar three}") << "RAA"
                                << "";
        QTest::newRow("cells")
            << QByteArray(
                   "\\trowd\\cellx900\\cellx1800\\pard\\intbl\\rtlpar a\\par b\\cell\\pard\\intbl "
                   "c\\cell\\row\\pard\\rtlpar after")
            << "RRAR"
            << "";
        QTest::newRow("header") << QByteArray("{\\header\\pard\\rtlpar head\\par}\\pard body") << "A"
                                << "R";
    }
    void rtfParagraphDirections() {
        QFETCH(QByteArray, body);
        QFETCH(QString, directions);
        QFETCH(QString, header);
        ScratchDir scratch;
        writeFile(scratch.filePath("t.rtf"), "{\\rtf1\\ansi " + body + "}");
        const std::unique_ptr<QTextDocument> document = readRichDocument(scratch.filePath("t.rtf"));
        const auto read = [](const QTextDocument& text) {
            QString found;
            for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
                if (block.text().isEmpty()) continue;
                const Qt::LayoutDirection direction = block.blockFormat().layoutDirection();
                found += direction == Qt::RightToLeft ? u'R' : direction == Qt::LeftToRight ? u'L' : u'A';
            }
            return found;
        };
        QCOMPARE(read(*document), directions);
        const QTextDocument* running = runningText(*document, RunningPart::header, 1);
        QCOMPARE(running ? read(*running) : QString(), header);
    }

    // A document of thousands of fonts keeps a bounded number of text formats, each of which every
    // new one is compared with; its text is all read.
    void rtfManyFontsBounded() {
        QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl";
        for (int i = 0; i < 2000; ++i)
            rtf += "{\\f" + QByteArray::number(i) + " Face" + QByteArray::number(i) + ";}";
        rtf += "}";
        for (int i = 0; i < 2000; ++i) rtf += "{\\f" + QByteArray::number(i) + " w}";
        ScratchDir scratch;
        writeFile(scratch.filePath("fonts.rtf"), rtf + "}");
        const std::unique_ptr<QTextDocument> document = readRichDocument(scratch.filePath("fonts.rtf"));
        QCOMPARE(document->toPlainText(), QString(2000, u'w'));
        QVERIFY2(document->allFormats().size() < 300,
                 qPrintable(QString::number(document->allFormats().size())));
    }

    // A picture given as raw bytes, which hold braces and backslashes, and a long text after it:
    // every word after the picture reaches the converted text.
    void rtfPictureBytesKeepTheRest() {
        ScratchDir scratch;
        // Every byte value, then more closing braces than the document has groups.
        QByteArray picture("\x89PNG\r\n\x1a\n");
        for (int i = 0; i < 4096; ++i) picture += char((i * 131 + 7) % 256);
        picture += "}}}\\par IEND}";
        QByteArray rtf =
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}Opening words.\\par"
            "{\\*\\shppict{\\pict\\pngblip\\picw10\\pich10\\bin" +
            QByteArray::number(picture.size()) + " " + picture + "}}\\par\n";
        QStringList after;
        for (int i = 1; i <= 2000; ++i) {
            after << QString("Paragraph %1 after the picture.").arg(i);
            rtf += after.back().toUtf8() + "\\par\n";
        }
        rtf += "Send it to 221B Baker Street, London.\\par}";
        writeFile(scratch.filePath("decision.rtf"), rtf);
        const QString text = QString::fromUtf8(readBytes(convert(scratch.filePath("decision.rtf"), "TXT")));
        QVERIFY2(text.startsWith("Opening words.\n"), qPrintable(text.left(200)));
        QVERIFY(inOrder(text, after));
        QVERIFY(text.trimmed().endsWith("Send it to 221B Baker Street, London."));
        QVERIFY(!text.contains("PNG") && !text.contains("IEND"));
    }

    // The office suite's own RTF of the flat document: its table reaches DOCX as a table, and TXT
    // and PDF with the cells' text in order.
    void rtfTableFromTheSuite() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        documents();
        const QString rtf = m_documents.filePath("rtf.rtf");
        QVERIFY(inOrder(QString::fromUtf8(readBytes(convert(rtf, "TXT"))), kWords));
        verifyLetterPDF(convert(rtf, "PDF"), kWords);
        const QString docx = convert(rtf, "DOCX");
        const QJsonObject read = QJsonDocument::fromJson(python(kWordReader, {docx})).object();
        QCOMPARE(QJsonDocument(read[docx].toObject()["tables"].toArray()).toJson(QJsonDocument::Compact),
                 QByteArray("[[[\"Cell one\",\"Cell two\"]]]"));
    }

    // The flat document exported by the office suite to each format read through it, and a web
    // archive with the same text, converted to every target in one run each. DOCX and RTF keep the
    // headings, emphasis and the table; the archive's own picture goes in whole, and one it only
    // names, outside it, is neither embedded nor linked.
    // Documents converted together by the suite give each the PDF it gets alone; a damaged one in
    // their middle fails alone.
    void aBatchOfDocuments() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        ScratchDir scratch;
        const QString folder = scratch.folder("batch");
        QStringList inputs = reports(folder, 0, 6);
        writeFile(inputs[2], "PK\x03\x04 not really a document");
        DocumentConvertConfig config;
        const OperationResult result = runOperation<DocumentConvertOperation>(inputs, &config);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.front().fileName, "r2.docx");
        QCOMPARE(result.failures.front().message,
                 "Zintu can't run this on these files. Couldn't read r2.docx.");
        QCOMPARE(result.outputs.size(), 5);

        const QString apart = scratch.folder("apart");
        const QStringList alone = reports(apart, 0, 6);
        for (int i : {0, 1, 3, 4, 5}) {
            const QString batched = folder + QString("/r%1 (converted).pdf").arg(i);
            const QString text = QString::fromUtf8(mustRun("pdftotext", {"-layout", batched, "-"}));
            QVERIFY2(inOrder(text, {QString("Report %1").arg(i), QString("cell 11 of %1").arg(i)}),
                     qPrintable(text));
            QCOMPARE(text,
                     QString::fromUtf8(mustRun("pdftotext", {"-layout", convert(alone[i], "PDF"), "-"})));
        }
    }

    // Cancelled once the first PDFs are written, while a suite is still converting: nothing is
    // left, neither the PDFs written nor the suite's folders.
    void cancellingABatchLeavesNothing() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        ScratchDir scratch;
        const QString folder = scratch.folder("batch");
        const QStringList inputs = reports(folder, 0, 6);
        // The suite converts the run's reports but the last, which it then hangs on alone until it
        // is killed.
        const StandInSuite suite(scratch,
                                 QString("#!/bin/sh\n"
                                         "n=0; last=\n"
                                         "for a in \"$@\"; do\n"
                                         "  case \"$a\" in */source/*)\n"
                                         "    n=$((n + 1))\n"
                                         "    unzip -p \"$a\" word/document.xml | grep -q 'Report 5' && "
                                         "last=$a ;;\n"
                                         "  esac\n"
                                         "done\n"
                                         "[ -n \"$last\" ] && [ $n -eq 1 ] && exec /bin/sleep 600\n"
                                         "[ -n \"$last\" ] && rm \"$last\"\n"
                                         "exec '%1' \"$@\"\n")
                                     .arg(QStandardPaths::findExecutable("soffice")));

        DocumentConvertConfig config;
        const OperationContext context(inputs.size(), {});
        QFuture<RunOutcome> run =
            startRun(OperationType::of<DocumentConvertOperation>(), inputsFor(inputs), &config, context);
        QTRY_VERIFY_WITH_TIMEOUT(!context.status().isEmpty(), kEventually);
        QVERIFY(!QDir(folder).entryList({"*.pdf"}).isEmpty());
        context.runProgress()->cancel();
        run.waitForFinished();
        QVERIFY_THROWS_EXCEPTION(CancellationError, run.result().get());
        QCOMPARE(QDir(folder).entryList({"*.pdf"}), QStringList());
        QCOMPARE(QDir(scratch.filePath("runtime/zintu")).entryList({"zintu-office-*"}, QDir::AllEntries),
                 QStringList());
    }

    // Numbers and bullets are text on the page, and the table's rules are drawn.
    void listsAndTableRules() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        const QString pdf = structure("lists");
        const QString text = pageText(pdf, 1, true);
        for (const char* line : {"1\\. first", "2\\. second", "• bullet"})
            QVERIFY2(QRegularExpression(QString("(^|\\n) *") + line + "\\s*\\n").match(text).hasMatch(),
                     qPrintable(text));
        // Above, between and below the two rows.
        QCOMPARE(horizontalRules(pdf, 150), 3);
    }

    // An item's further paragraphs are neither numbered nor bulleted, and the items after them
    // are numbered on; the PDF's text has the letters of "first", not a ligature.
    void itemsOfSeveralParagraphs() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        QStringList lines;
        for (const QString& line : pageText(structure("items"), 1, true).split('\n'))
            if (!line.simplified().isEmpty()) lines << line.simplified();
        const QStringList expected{"1. Alpha comes first", "more of alpha",   "2. Bravo", "more of bravo",
                                   "3. Charlie",           "more of charlie", "4. Delta"};
        QVERIFY2(lines == expected, qPrintable(lines.join(" | ")));
    }

    // Each list item's label is the one its level writes, numbered from its level's start or the
    // instance's; a numbered heading has its number before it, then its level's gap.
    void listLabelsAsWritten() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        QStringList lines;
        for (const QString& line : pageText(structure("labels"), 1, true).split('\n'))
            if (!line.simplified().isEmpty()) lines << line.simplified();
        const QStringList expected{"(1) paren one",
                                   "(2) paren two",
                                   "a) half one",
                                   "b) half two",
                                   "10. ten",
                                   "11. eleven",
                                   "1. top one",
                                   "1.1. sub one",
                                   "1.2. sub two",
                                   "2. top two",
                                   "2.1. sub again",
                                   "A. letter A",
                                   "i. roman i",
                                   "ii. roman ii",
                                   "I) upper roman",
                                   "B. letter B",
                                   "• bullet point",
                                   "(10) override ten",
                                   "(11) override eleven",
                                   "(12) back to the list",
                                   "[0] from zero",
                                   "1 Tabbed heading",
                                   "Between the headings",
                                   "1. Spaced heading",
                                   "I.Glued heading",
                                   "1.1 Styled heading",
                                   "1.2 Next styled heading"};
        QVERIFY2(lines == expected, qPrintable(lines.join(" | ")));
        // The tab reaches further than a space.
        const QString layout = pageText(structure("labels"), 1, true);
        QVERIFY2(QRegularExpression("\n1 {2,}Tabbed heading\n").match(layout).hasMatch(), qPrintable(layout));
    }

    // A level a list's paragraphs skip counts as reached at its start, as the document's own
    // numbering and the office suite have it: the first paragraph on it is its second.
    void listLabelsAfterSkippedLevels() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        QStringList lines;
        for (const QString& line : pageText(structure("skipped"), 1).split('\n'))
            if (!line.simplified().isEmpty()) lines << line.simplified();
        const QStringList expected{"A. A",      "i. A i",       "ii. A ii",     "a. A ii a", "b. A ii b",
                                   "2. A ii 2", "1.1. one one", "1.2. one two", "2. two",    "2.1. two one"};
        QVERIFY2(lines == expected, qPrintable(lines.join(" | ")));
    }

    // What an OpenDocument text hides stays off its pages wherever it stands (the body, a note, a
    // table cell, a frame, a list item, a header or footer), as its own printouts leave it out: the
    // suite's own PDF of the same file shows and hides the same words.
    void hiddenOpenDocumentSections() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        QStringList lines;
        for (const QString& line : pageText(structure("sections"), 1).split('\n'))
            if (!line.simplified().isEmpty()) lines << line.simplified();
        const QStringList expected{"Header words",         "Visible before1i",
                                   "Kept section words",   "Repeated words",
                                   "Kept paragraph words", "Cell words",
                                   "Frame words",          "Anchor words",
                                   "• Item words",         "Field words Unread value",
                                   "Visible after",        "1Footnote words",
                                   "iEndnote words",       "Footer words"};
        QVERIFY2(lines == expected, qPrintable(lines.join(" | ")));

        const QString folder = m_documents.folder("suite-sections");
        mustRun("soffice",
                {"--headless", "--norestore", suiteProfile(), "--convert-to", "pdf", "--outdir", folder,
                 m_documents.filePath("structures/sections.odt")},
                {}, 600000);
        const QStringList shown{"Header words",         "Visible before",
                                "Kept section words",   "Repeated words",
                                "Kept paragraph words", "Cell words",
                                "Frame words",          "Anchor words",
                                "Item words",           "Field words Unread value",
                                "Visible after",        "Footnote words",
                                "Endnote words",        "Footer words"};
        const QStringList hidden{"Hidden section",     "Conditional",      "Nested",
                                 "Hidden paragraph",   "Footnote section", "Footnote condition",
                                 "Footnote paragraph", "Endnote section",  "Cell section",
                                 "Frame section",      "Item section",     "Concealed",
                                 "Header section",     "Header paragraph", "Footer section"};
        for (const QString& pdf : QStringList{structure("sections"), folder + "/sections.pdf"}) {
            const QString text = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"})).simplified();
            for (const QString& words : shown)
                QVERIFY2(text.count(words) == 1, qPrintable(pdf + ": " + words + " in " + text));
            for (const QString& words : hidden)
                QVERIFY2(!text.contains(words), qPrintable(pdf + ": " + words + " in " + text));
        }
    }

    // A label wider than the room its list leaves it starts where that room starts, never left of
    // the text's frame, where the page's margin would cut its first letters; the item's text
    // follows it on the same line, and a nested level's label starts where its level starts.
    void wideListLabels() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        const QString boxes =
            QString::fromUtf8(mustRun("pdftotext", {"-bbox", "-f", "1", "-l", "1", structure("wide"), "-"}));
        struct Word {
            QString text;
            double xMin, yMin, xMax;
        };
        QList<Word> words;
        static const QRegularExpression word(
            "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
            "yMax=\"[-0-9.]+\">([^<]*)</word>");
        for (const QRegularExpressionMatch& match : word.globalMatch(boxes))
            words.append({match.captured(4), match.captured(1).toDouble(), match.captured(2).toDouble(),
                          match.captured(3).toDouble()});
        const auto find = [&](const QString& text, std::optional<double> line = {}) -> const Word* {
            for (const Word& w : std::as_const(words))
                if (w.text == text && (!line || qAbs(w.yMin - *line) < 1)) return &w;
            return nullptr;
        };
        const QList<std::pair<QString, QString>> items{{"Some-1-CrazyFormat", "crazy"},
                                                       {"Some-2-CrazyFormat", "crazy"},
                                                       {"Article-1-Section-AB", "article"},
                                                       {"Subsection-1.1-XYZ", "nested"}};
        for (const auto& [label, first] : items) {
            const Word* shown = find(label);
            QVERIFY2(shown, qPrintable(label + " is not on the page:\n" + boxes));
            QVERIFY2(shown->xMin >= 53.5, qPrintable(label + QString(" starts at %1").arg(shown->xMin)));
            const Word* text = find(first, shown->yMin);
            QVERIFY2(text && text->xMin > shown->xMax, qPrintable(label + " is not followed by " + first));
        }
        // The nested label starts where the text of the level above does.
        QVERIFY(qAbs(find("Subsection-1.1-XYZ")->xMin - find("top")->xMin) < 1);
    }

    // A page break starts a page: ten chapters each open a page, every paragraph there once, where
    // the renderer used to refuse the document as having a line taller than a page. Right-to-left
    // chapters with a table among them convert whole.
    void pageBreaksStartPages() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        const QString pdf = structure("chapters");
        const int pages = pageCount(pdf);
        QVERIFY2(pages >= 10 && pages <= 30, qPrintable(QString::number(pages)));
        QStringList tops;
        for (int page = 1; page <= pages; ++page) tops << pageText(pdf, page).section('\n', 0, 0);
        for (int chapter = 1; chapter <= 10; ++chapter)
            QVERIFY2(tops.contains(QString("Chapter %1").arg(chapter)), qPrintable(tops.join('|')));
        const QString text = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
        QCOMPARE(text.count("word69"), 80);
        QCOMPARE(text.count(QRegularExpression("Chapter \\d+")), 10);

        // The PDF's text has Arabic's presentation forms, which compatibility folding takes back, and
        // marks of direction around each run.
        const QString arabic = QString::fromUtf8(mustRun("pdftotext", {structure("arabic"), "-"}))
                                   .normalized(QString::NormalizationForm_KC)
                                   .remove(QRegularExpression("[\\x{202a}-\\x{202e}]"));
        QStringList cells;
        for (const QRegularExpressionMatch& match :
             QRegularExpression(QString::fromUtf8("خلية\\s*(\\d+-\\d+)")).globalMatch(arabic))
            cells << match.captured(1);
        QCOMPARE(cells.size(), 60);
        QCOMPARE(QSet<QString>(cells.begin(), cells.end()).size(), 60);
        QCOMPARE(arabic.count(QString::fromUtf8("الفصل")), 8);
    }

    // A table row taller than a page goes on over the next pages, each of its lines once; a
    // picture taller than a page is scaled down to fit one.
    void tallRowsAndPictures() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        const QString pdf = structure("tall");
        const QString text = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
        for (int line = 0; line < 200; ++line)
            QVERIFY2(text.count(QRegularExpression(QString("tall line %1\\b").arg(line))) == 1,
                     qPrintable(text));
        QVERIFY(inOrder(text, {"Before the table", "tall line 0", "tall line 199", "second row",
                               "Picture below", "After the picture"}));
        QVERIFY(text.contains("short cell") && text.contains("last cell"));
        // The picture, 2,000 pixels tall, fits within one page's 684-point frame.
        const QStringList images = QString::fromUtf8(mustRun("pdfimages", {"-list", pdf})).split('\n').mid(2);
        QCOMPARE(images.first().simplified().section(' ', 4, 4), QString("2000"));
        const double ppi = images.first().simplified().section(' ', 13, 13).toDouble();
        QVERIFY2(ppi > 0 && 2000 / ppi * 72 <= 690, qPrintable(images.first()));
    }

    // A list and a table longer than the renderer lays out at once: every number goes with its
    // item, and every cell is there once.
    void listsAndTablesAcrossPieces() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        const QString text = QString::fromUtf8(mustRun("pdftotext", {structure("long"), "-"}));
        QStringList numbered;
        for (const QRegularExpressionMatch& match :
             QRegularExpression("(\\d+)\\. item text (\\d+)").globalMatch(text)) {
            QCOMPARE(match.captured(1), match.captured(2));
            numbered << match.captured(2);
        }
        QCOMPARE(numbered.size(), 300);
        QCOMPARE(QSet<QString>(numbered.begin(), numbered.end()).size(), 300);
        QCOMPARE(text.count(QRegularExpression("row \\d+ col \\d")), 900);
        QStringList cells;
        for (const QRegularExpressionMatch& match : QRegularExpression("row \\d+ col \\d").globalMatch(text))
            cells << match.captured(0);
        QCOMPARE(QSet<QString>(cells.begin(), cells.end()).size(), 900);
        QVERIFY(text.contains("After the long table"));
    }

    // Chinese and Japanese are drawn with a font that has them, so the PDF's text holds them.
    void chineseAndJapanese() {
        ScratchDir scratch;
        const QString japanese = QString::fromUtf8("日本語の文章です。ひらがなとカタカナ。");
        const QString chinese = QString::fromUtf8("这是中文句子，简体字。");
        QByteArray rtf = "{\\rtf1\\ansi ";
        for (const QString& line : {japanese, chinese}) {
            for (const QChar c : line) rtf += "\\u" + QByteArray::number(qint16(c.unicode())) + "?";
            rtf += "\\par\n";
        }
        writeFile(scratch.filePath("cjk.rtf"), rtf + "}");
        const QString pdf = convert(scratch.filePath("cjk.rtf"), "PDF");
        verifyLetterPDF(pdf, {japanese, chinese});
        // The text layer keeps the characters even when the font has no glyph for them: none of
        // them may show glyph 0, the font's box for a missing glyph.
        const QString expanded = scratch.filePath("expanded.pdf");
        mustRun("qpdf", {"--qdf", "--object-streams=disable", pdf, expanded});
        const QString content = QString::fromLatin1(readBytes(expanded));
        int glyphs = 0;
        for (const QRegularExpressionMatch& shown :
             QRegularExpression("<([0-9A-Fa-f]+)>\\s*Tj").globalMatch(content)) {
            for (qsizetype at = 0; at + 4 <= shown.capturedLength(1); at += 4, ++glyphs)
                QVERIFY2(shown.captured(1).mid(at, 4) != "0000", qPrintable(shown.captured(0)));
        }
        QCOMPARE(glyphs, japanese.size() + chinese.size());
    }

    // Every script keeps every character in the PDF's text, in order, from an RTF and from a DOCX:
    // shaped clusters (conjuncts, stacks, vowel signs set before their consonant) and characters
    // beyond the first 65,536 (Gothic) among them.
    void everyScript() {
        const QStringList lines = {
            QString::fromUtf8("Thai ภาษาไทย เมืองไทย"),     QString::fromUtf8("Ethiopic ሰላም ለዓለም"),
            QString::fromUtf8("Devanagari नमस्ते दुनिया कि"), QString::fromUtf8("Bengali বাংলা ভাষা কি"),
            QString::fromUtf8("Tamil வணக்கம் உலகம் தெரு"),    QString::fromUtf8("Khmer សួស្តី ពិភពលោក"),
            QString::fromUtf8("Tibetan བཀྲ་ཤིས་བདེ་ལེགས།"),    QString::fromUtf8("Gothic 𐌷𐌰𐌹𐌻𐍃")};
        ScratchDir scratch;
        QByteArray rtf = "{\\rtf1\\ansi ";
        for (const QString& line : lines) {
            for (const QChar c : line) rtf += "\\u" + QByteArray::number(qint16(c.unicode())) + "?";
            rtf += "\\par\n";
        }
        writeFile(scratch.filePath("scripts.rtf"), rtf + "}");
        python(
            "import sys\nfrom docx import Document\nd = Document()\n"
            "for line in sys.argv[2:]: d.add_paragraph(line)\nd.save(sys.argv[1])\n",
            QStringList{scratch.filePath("scripts.docx")} + lines);
        for (const char* name : {"scripts.rtf", "scripts.docx"}) {
            const QString pdf = convert(scratch.filePath(name), "PDF");
            mustRun("qpdf", {"--check", pdf});
            QStringList read = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"})).split(u'\n');
            read.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
            QCOMPARE(read, lines);
        }
    }

    // Emoji are drawn within the room their lines give them and Persian words with a non-joiner
    // come back whole, whichever reader the document goes through.
    void emojiAndNonJoiners() {
        const QStringList lines = {
            QString::fromUtf8("😀thumbs"), QString::fromUtf8("Smile 😀 thumbs 👍 end."),
            QString::fromUtf8("family 👨‍👩‍👧flag"),
            QString::fromUtf8("می‌خواهم کتاب‌ها را به خانه‌ام ببرم.")};
        ScratchDir scratch;
        // The Persian sentence is a right-to-left paragraph.
        QByteArray rtf = "{\\rtf1\\ansi ";
        for (const QString& line : lines) {
            rtf += line == lines.last() ? "\\pard\\rtlpar " : "\\pard ";
            for (const QChar c : line) rtf += "\\u" + QByteArray::number(qint16(c.unicode())) + "?";
            rtf += "\\par\n";
        }
        writeFile(scratch.filePath("lines.rtf"), rtf + "}");
        QStringList inputs{scratch.filePath("lines.rtf")};
        if (officeSuiteInstalled()) {
            documentsOfLines(scratch.filePath("lines.docx"), scratch.filePath("lines.odt"), lines);
            inputs << scratch.filePath("lines.docx") << scratch.filePath("lines.odt");
        }
        DocumentConvertConfig config;
        const OperationResult result = runOperation<DocumentConvertOperation>(inputs, &config);
        QVERIFY2(result.failures.isEmpty(), qPrintable(result.failures.value(0).message));
        for (const OutputFile& output : result.outputs) {
            const QString pdf = output.path();
            const QStringList faults = emojiPictureFaults(pdf);
            QVERIFY2(faults.isEmpty(), qPrintable(pdf + ": " + faults.join("; ")));
            QString text = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
            // The direction marks pdftotext puts around right-to-left text.
            text.remove(QRegularExpression(QString::fromUtf8("[\\x{202A}-\\x{202E}]")));
            QStringList read = text.split(u'\n');
            read.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
            // Where a reader puts the full stop that ends a right-to-left line on a page that reads
            // left to right is its own guess: the words are compared.
            QStringList expected = lines;
            if (read.size() == expected.size()) read.last().remove(u'.'), expected.last().remove(u'.');
            QVERIFY2(read == expected, qPrintable(pdf + ": " + read.join(" | ")));
        }
    }

    // A character no installed font has fails the file, naming it, rather than leaving a gap.
    void characterWithoutAFont() {
        ScratchDir scratch;
        writeFile(scratch.filePath("gap.rtf"), "{\\rtf1\\ansi Before \\u888? after}");
        QCOMPARE(failureOfConversion(scratch.filePath("gap.rtf")),
                 QString::fromUtf8("No installed font has the character “\u0378” (U+0378), so it can't be "
                                   "put in the PDF."));
        QVERIFY(!QFileInfo::exists(scratch.filePath("gap (converted).pdf")));
    }

    // An RTF's header and footer go on every page, a title page's own on the first; a text box's
    // text goes where its shape is anchored. The plain text holds each once.
    void rtfHeadersFootersAndTextBoxes() {
        ScratchDir scratch;
        QByteArray rtf =
            "{\\rtf1\\ansi\\titlepg{\\headerf\\pard First page head\\par}"
            "{\\header\\pard Running head\\par}{\\*\\footerr\\pard Running foot\\par}"
            "\\pard Opening paragraph.\\par"
            "{\\shp{\\*\\shpinst\\shpleft0\\shptop0{\\sp{\\sn shapeType}{\\sv 202}}"
            "{\\shptxt\\pard Boxed words\\par}}"
            "{\\shprslt{\\*\\do\\dobxcolumn{\\dptxbxtext\\pard Boxed words\\par}}}}"
            "\\pard Closing paragraph.\\par\n";
        for (int i = 1; i <= 80; ++i) rtf += "Line " + QByteArray::number(i) + "\\par\n";
        writeFile(scratch.filePath("parts.rtf"), rtf + "}");
        const QString pdf = convert(scratch.filePath("parts.rtf"), "PDF");
        QVERIFY(pageCount(pdf) >= 2);
        const QString first = pageText(pdf, 1), second = pageText(pdf, 2);
        QVERIFY2(first.startsWith("First page head\n") && !first.contains("Running head"), qPrintable(first));
        QVERIFY2(second.startsWith("Running head\n"), qPrintable(second));
        for (const QString& page : {first, second})
            QVERIFY2(page.trimmed().endsWith("Running foot"), qPrintable(page));
        QVERIFY2(inOrder(first, {"Opening paragraph.", "Boxed words", "Closing paragraph.", "Line 1"}),
                 qPrintable(first));
        QCOMPARE(first.count("Boxed words"), 1);

        const QString text = richDocumentText(scratch.filePath("parts.rtf"));
        QVERIFY2(text.startsWith("First page head\nRunning head\nOpening paragraph.\nBoxed words\nClosing"),
                 qPrintable(text));
        QVERIFY2(text.endsWith("Line 80\n\nRunning foot") || text.endsWith("Line 80\nRunning foot"),
                 qPrintable(text.right(40)));
    }

    // Running parts past what a page shows are cut to it, and a document of nothing but a header
    // or footer (its group never closed, or a binary run eating the rest) still shows them on
    // its one blank page.
    void rtfRunningPartsBounded() {
        ScratchDir scratch;
        const struct {
            const char* name;
            QByteArray rtf;
            QString firstPage;
        } cases[] = {
            {"unclosed", "{\\rtf1\\ansi{\\header\\pard Head never closed", "Head never closed"},
            {"only a footer", "{\\rtf1\\ansi{\\footer\\pard Foot alone\\par}}", "Foot alone"},
            {"binary eats the brace",
             "{\\rtf1\\ansi{\\header\\pard Head{\\bin5 {}{}} after\\par}\\pard Body}", "Head after"},
        };
        for (const auto& c : cases) {
            const QString path = scratch.filePath(QString::fromLatin1(c.name) + ".rtf");
            writeFile(path, c.rtf);
            const QString pdf = convert(path, "PDF");
            mustRun("qpdf", {"--check", pdf});
            QVERIFY2(pageText(pdf, 1).simplified().startsWith(c.firstPage), c.name);
        }

        // A 2 MB header over a hundred pages: each page's header is its opening lines.
        QByteArray big =
            "{\\rtf1\\ansi{\\header\\pard " + QByteArray("head words ").repeated(200000) + "\\par}";
        for (int i = 1; i <= 5000; ++i) big += "\\pard Line " + QByteArray::number(i) + "\\par\n";
        writeFile(scratch.filePath("big.rtf"), big + "}");
        const QString pdf = convert(scratch.filePath("big.rtf"), "PDF");
        const int pages = pageCount(pdf);
        QVERIFY(pages > 50);
        for (const int page : {1, pages}) {
            const QString text = pageText(pdf, page);
            QVERIFY2(text.startsWith("head words head words"), qPrintable(text.left(80)));
            QVERIFY(text.count("head words") < 4000);
        }
        QVERIFY(inOrder(pageText(pdf, pages), {"Line 5000"}));
    }

    // Numbering definitions no word processor writes: numbers at the ends of what a number holds,
    // levels that restart after levels that aren't there, formats this reader doesn't know,
    // labels naming levels that don't exist. Each label reads as written, numbers in decimal where
    // the format has no form for them.
    void numberingOutOfBounds() {
        ScratchDir scratch;
        python(
            "import sys, zipfile\n"
            "W='xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"'\n"
            "def lvl(i, fmt, text, start, extra=''):\n"
            "    return ('<w:lvl w:ilvl=\"%d\"><w:start w:val=\"%s\"/><w:numFmt w:val=\"%s\"/>'\n"
            "            '<w:lvlText w:val=\"%s\"/>%s</w:lvl>' % (i, start, fmt, text, extra))\n"
            "levels = [lvl(0, 'decimal', '%1.', '2147483647'), lvl(1, 'lowerLetter', '%2)', '-5'),\n"
            "    lvl(2, 'upperRoman', 'R%3', '4000000', '<w:lvlRestart w:val=\"-2147483648\"/>'),\n"
            "    lvl(3, 'chicago', 'C%4', '2', '<w:lvlRestart w:val=\"2147483647\"/>'),\n"
            "    lvl(4, 'ordinalText', 'O%5%0%%5', '3', '<w:lvlRestart w:val=\"0\"/>'),\n"
            "    lvl(5, 'decimal', 'x' * 300 + '%6', '1')]\n"
            "numbering = ('<w:numbering %s><w:abstractNum w:abstractNumId=\"1\">%s</w:abstractNum>'\n"
            "    '<w:abstractNum w:abstractNumId=\"2\"><w:numStyleLink w:val=\"L\"/></w:abstractNum>'\n"
            "    '<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>'\n"
            "    '<w:num w:numId=\"2\"><w:abstractNumId w:val=\"2\"/></w:num></w:numbering>' % (W, "
            "''.join(levels)))\n"
            "def p(text, num, ilvl):\n"
            "    return ('<w:p><w:pPr><w:numPr><w:ilvl w:val=\"%d\"/><w:numId "
            "w:val=\"%d\"/></w:numPr></w:pPr>'\n"
            "            '<w:r><w:t>%s</w:t></w:r></w:p>' % (ilvl, num, text))\n"
            "body = [p('top', 1, 0), p('letter', 1, 1), p('roman', 1, 2), p('chicago', 1, 3), p('ordinal', "
            "1, 4),\n"
            "    p('top again', 1, 0), p('roman again', 1, 2), p('ordinal again', 1, 4), p('long', 1, 5),\n"
            "    p('linked', 2, 0), p('level 20', 1, 20), p('level -3', 1, -3)]\n"
            "body += [p('item %d' % i, 1, 1) for i in range(3000)]\n"
            "rels = '<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">'\n"
            "R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr('[Content_Types].xml', '<Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/'\n"
            "        'content-types\"><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.'\n"
            "        'relationships+xml\"/><Default Extension=\"xml\" "
            "ContentType=\"application/xml\"/><Override '\n"
            "        'PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.'\n"
            "        'wordprocessingml.document.main+xml\"/></Types>')\n"
            "    z.writestr('_rels/.rels', rels + '<Relationship Id=\"r1\" Type=\"%sofficeDocument\" '\n"
            "        'Target=\"word/document.xml\"/></Relationships>' % R)\n"
            "    z.writestr('word/_rels/document.xml.rels', rels + '<Relationship Id=\"r1\" "
            "Type=\"%snumbering\" '\n"
            "        'Target=\"numbering.xml\"/></Relationships>' % R)\n"
            "    z.writestr('word/numbering.xml', numbering)\n"
            "    z.writestr('word/document.xml', '<w:document %s><w:body>%s</w:body></w:document>' % (W, "
            "''.join(body)))\n",
            {scratch.filePath("lists.docx")});
        const QString pdf = convert(scratch.filePath("lists.docx"), "PDF");
        mustRun("qpdf", {"--check", pdf});
        QStringList lines;
        for (const QString& line : pageText(pdf, 1).split('\n'))
            if (!line.simplified().isEmpty()) lines << line.simplified();
        const QStringList expected{"2147483647. top",      "-5) letter",          "R4000000 roman",
                                   "C2 chicago",           "O3%0%3 ordinal",      "2147483648. top again",
                                   "R4000000 roman again", "O4%0%4 ordinal again"};
        QVERIFY2(lines.mid(0, expected.size()) == expected, qPrintable(lines.join(" | ")));
        // A label is a few characters: the level's text is read to its first 64.
        QVERIFY2(lines.join(' ').contains("xxxxxxxxxx long") && !lines.join(' ').contains("x1 long"),
                 qPrintable(lines.join(" | ")));
        QVERIFY2(inOrder(lines.join('\n'), {"linked", "level 20", "level -3", "item 0"}),
                 qPrintable(lines.join(" | ")));
        QVERIFY(inOrder(pageText(pdf, pageCount(pdf)), {"item 2999"}));
    }

    void everyInputToEveryTarget_data() {
        QTest::addColumn<QString>("target");
        for (const char* target : {"TXT", "PDF", "DOCX", "RTF"}) QTest::newRow(target) << QString(target);
    }
    void everyInputToEveryTarget() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        QFETCH(QString, target);
        const QStringList inputs = documents();
        const QString out = m_documents.folder("out-" + target);
        DocumentConvertConfig config;
        config.setTargetName(target);
        const OperationResult result = runOperation<DocumentConvertOperation>(inputs, &config, out);
        QVERIFY2(result.failures.isEmpty(),
                 qPrintable(result.failures.value(0).fileName + ": " + result.failures.value(0).message));
        QCOMPARE(result.outputs.size(), inputs.size());
        QStringList outputs;
        for (const QString& input : inputs)
            outputs << out + '/' + QFileInfo(input).completeBaseName() + " (converted)." + target.toLower();

        QStringList tabled = outputs;
        if (target == "TXT") {
            for (const QString& output : outputs) {
                const QString plain = QString::fromUtf8(readBytes(output));
                QVERIFY2(inOrder(plain, kWords), qPrintable(output));
                QVERIFY2(QRegularExpression("^Quarterly notes *\n").match(plain).hasMatch(),
                         qPrintable(output + ":\n" + plain));
            }
            const QString catdoc =
                QString::fromUtf8(mustRun("catdoc", {"-d", "utf-8", "-w", m_documents.filePath("doc.doc")}));
            // catdoc shows a link's field code before the text it shows.
            QCOMPARE(QString::fromUtf8(readBytes(out + "/doc (converted).txt")).simplified(),
                     catdoc.simplified().remove(QRegularExpression("HYPERLINK \"[^\"]*\" ")));
            return;
        }
        QStringList untabled = kWords;
        for (const QString cell : {"Cell", "one", "Cell", "two"}) untabled.removeOne(cell);
        if (target == "PDF") {
            for (const QString& output : outputs) {
                verifyLetterPDF(output, kWords);
                // Headings start at the margin; list items are indented behind their numbers.
                const QString text = QString::fromUtf8(mustRun("pdftotext", {"-layout", output, "-"}));
                QVERIFY2(QRegularExpression("^Quarterly notes\n").match(text).hasMatch(),
                         qPrintable(output + ":\n" + text));
                if (output.contains("/archive ")) continue;
                QVERIFY2(QRegularExpression("\nNumbered steps\n+ +1\\. Alpha step\n+ +2\\. Beta step\n")
                             .match(text)
                             .hasMatch(),
                         qPrintable(output + ":\n" + text));
            }
            return;
        }
        if (target == "RTF") {
            // Read back by the office suite on its own, as DOCX for the same reader.
            for (const QString& output : outputs) QVERIFY(readBytes(output).startsWith("{\\rtf1"));
            mustRun("soffice",
                    QStringList{"--headless", "--norestore", suiteProfile(), "--convert-to", "docx",
                                "--outdir", m_documents.folder("read-back")} +
                        outputs,
                    {}, 600000);
            tabled.clear();
            for (const QString& output : outputs)
                tabled << m_documents.filePath("read-back/" + QFileInfo(output).completeBaseName() + ".docx");
        }
        const QJsonObject read = QJsonDocument::fromJson(python(kWordReader, tabled)).object();
        for (const QString& document : tabled) {
            const QJsonObject summary = read[document].toObject();
            const auto texts = [&](const char* key) {
                QStringList list;
                for (const QJsonValue value : summary[key].toArray()) list << value.toString();
                return list;
            };
            const QStringList paragraphs = texts("paragraphs");
            QVERIFY2(inOrder(paragraphs.join('\n'), untabled),
                     qPrintable(document + ":\n" + paragraphs.join('\n')));
            QCOMPARE(QJsonDocument(summary["tables"].toArray()).toJson(QJsonDocument::Compact),
                     QByteArray("[[[\"Cell one\",\"Cell two\"]]]"));
            // The suite's reader of WordML gives its headings as plain paragraphs.
            const QString name = QFileInfo(document).fileName();
            if (name.startsWith("archive"))
                QCOMPARE(texts("headings"), QStringList{"Quarterly notes"});
            else if (!name.startsWith("wordml"))
                QCOMPARE(texts("headings"), (QStringList{"Quarterly notes", "Numbered steps"}));
            const QStringList listed = texts("listed");
            QVERIFY2(listed.contains("First point") && listed.contains("Second point"), qPrintable(document));
            if (!name.startsWith("archive"))
                QVERIFY2(listed.contains("Alpha step") && listed.contains("Beta step"), qPrintable(document));
            QVERIFY2(!listed.contains("Quarterly notes") && !listed.contains("Numbered steps"),
                     qPrintable(document));
            QVERIFY2(texts("links").join(' ').startsWith("https://example.com"), qPrintable(document));
            QCOMPARE(texts("bold").join("").trimmed(), QString("bold"));
            QCOMPARE(texts("italic").join("").trimmed(), QString("words"));
            QCOMPARE(texts("linkedPictures"), QStringList());
            QCOMPARE(summary["pictures"].toInt(),
                     QFileInfo(document).fileName().startsWith("archive") ? 1 : 0);
        }
    }

private:
    ScratchDir m_documents;
    QStringList m_inputs;
    QHash<QString, QString> m_structures;

    QString suiteProfile() const { return "-env:UserInstallation=file://" + m_documents.filePath("profile"); }

    // The PDF of the structure document `name` (its file name without its extension), all
    // converted in one run on first use.
    QString structure(const QString& name) {
        static const QStringList files{"lists.docx",   "chapters.docx", "arabic.docx", "tall.docx",
                                       "long.docx",    "items.docx",    "labels.docx", "wide.docx",
                                       "skipped.docx", "parts.docx",    "hidden.odt",  "sections.odt"};
        if (m_structures.isEmpty()) {
            const QString folder = m_documents.folder("structures");
            mustRun("vips", {"black", m_documents.filePath("tall.png"), "300", "2000"});
            python(kStructuresWriter, {folder, m_documents.filePath("tall.png")});
            runningPartsAndHiddenText(folder);
            hiddenOpenDocumentParts(folder + "/sections.odt");
            QStringList inputs;
            for (const QString& file : files) inputs << folder + '/' + file;
            DocumentConvertConfig config;
            const OperationResult result = runOperation<DocumentConvertOperation>(inputs, &config);
            if (!result.failures.isEmpty())
                throw std::runtime_error(
                    QString(result.failures.front().fileName + ": " + result.failures.front().message)
                        .toStdString());
            for (const QString& file : files) {
                const QString document = QFileInfo(file).completeBaseName();
                m_structures.insert(document, folder + '/' + document + " (converted).pdf");
            }
        }
        return m_structures.value(name);
    }

    // Made once: <format>.<format> from the flat document, and archive.webarchive, for the rows of
    // the table; rtf.rtf, from the flat document too, on its own.
    QStringList documents() {
        if (!m_inputs.isEmpty()) return m_inputs;
        writeFile(m_documents.filePath("source/notes.fodt"), flatDocument());
        for (const QString format : {"docx", "doc", "odt", "wordml:MS Word 2003 XML", "rtf"}) {
            const QString extension = format.section(':', 0, 0);
            mustRun("soffice",
                    {"--headless", "--norestore", suiteProfile(), "--convert-to", format, "--outdir",
                     m_documents.folder("exported"), m_documents.filePath("source/notes.fodt")},
                    {}, 600000);
            const QString input = m_documents.filePath(extension + '.' + extension);
            if (!QFile::rename(m_documents.filePath("exported/notes." + extension), input))
                throw std::runtime_error("no export to " + extension.toStdString());
            if (extension != "rtf") m_inputs << input;
        }
        mustRun("vips", {"black", m_documents.filePath("pic.png"), "31", "17"});
        mustRun("vips", {"black", m_documents.filePath("outside.png"), "13", "7"});
        python(kArchiveWriter, {m_documents.filePath("archive.webarchive"), m_documents.filePath("pic.png"),
                                QUrl::fromLocalFile(m_documents.filePath("outside.png")).toString()});
        m_inputs << m_documents.filePath("archive.webarchive");
        return m_inputs;
    }
};

QTEST_MAIN(DocumentConvertTest)
#include "tst_office_document_convert.moc"
