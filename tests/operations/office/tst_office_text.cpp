/*
 * Checks the conversions between office packages and text: Word and PowerPoint files to Markdown
 * or plain text, Markdown to Word, and the conditions that hide OpenDocument content. The
 * file-based tests write their input into a fresh temporary folder, as hand-made XML parts or
 * through Python, run an operation in process and compare the output, status line or refusal word
 * for word. Emphasis is checked by meaning: one helper reads a DOCX and another reads cmark's HTML
 * into the same bracketed notation, so both directions of conversion can be held against
 * CommonMark. A few tests start the command line program as well, to see exit codes, peak memory
 * and the files it opens. Python with python-docx, cmark, iconv, unzip and strace are called from
 * here.
 */
#include "officetext/OdtHidden.h"
#include "operations/office/DOCXToTextOperation.h"
#include "operations/office/MarkdownToDOCXOperation.h"
#include "operations/office/PPTXToTextOperation.h"

#include "OfficeFixtures.h"
#include "OperationRuns.h"
#include "OutputBudgets.h"
#include "TestTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// A document made by python-docx: a heading, emphasis, a list item with its own numbering, a
// tracked deletion, text moved away, a field code with its result, a tab and a line break.
QString makeReport(const QString& path) {
    // The el helper turns the first underscore of a keyword into a colon, so w_val becomes w:val,
    // because a Python keyword argument can't hold a colon. The list item gets its numbering
    // straight on the paragraph, without a list style. The run " off" has bold set to False, which
    // writes an explicit "off" element instead of leaving it out, so a reader that looks only for
    // the element's presence would wrongly make it bold.
    python(R"(
import sys, docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
def el(tag, text=None, **attrs):
    e = OxmlElement(tag)
    for k, v in attrs.items():
        e.set(qn(k.replace("_", ":", 1)), v)
    if text is not None:
        e.text = text
    return e
d = docx.Document()
d.add_heading("Intro", 1)
p = d.add_paragraph("plain ")
p.add_run("bold").bold = True
p.add_run(" and ")
r = p.add_run("both"); r.bold = True; r.italic = True
r = p.add_run(" off"); r.bold = False
p = d.add_paragraph("item one")
ppr = p._p.get_or_add_pPr(); num = el("w:numPr"); num.append(el("w:ilvl", w_val="0")); num.append(el("w:numId", w_val="1")); ppr.append(num)
p = d.add_paragraph("kept ")
deleted = el("w:del", w_id="1", w_author="a"); run = el("w:r"); run.append(el("w:delText", "gone ")); deleted.append(run); p._p.append(deleted)
moved = el("w:moveFrom", w_id="2", w_author="a"); run = el("w:r"); run.append(el("w:t", "moved ")); moved.append(run); p._p.append(moved)
for kind in ("begin",):
    p.add_run()._r.append(el("w:fldChar", w_fldCharType=kind))
p.add_run()._r.append(el("w:instrText", " PAGE "))
p.add_run()._r.append(el("w:fldChar", w_fldCharType="separate"))
p.add_run("7")
p.add_run()._r.append(el("w:fldChar", w_fldCharType="end"))
p = d.add_paragraph("a")
p.add_run()._r.append(el("w:tab"))
r = p.add_run("b"); r.add_break()
p.add_run("c")
d.add_paragraph("")
d.add_paragraph("   ", style="Heading 2")
d.add_paragraph("end")
d.save(sys.argv[1])
)",
           {path});
    return path;
}

// Each paragraph of a DOCX as runs of text with the formatting a reader sees: b, i, s(trike),
// c(ode) and the link's target, read from the document part by an independent XML reader.
QStringList docxParagraphs(const QString& path) {
    // Neighbouring runs with equal flags are merged, so how the writer split its runs doesn't
    // show: two bold runs "a" and "b" print as [ab|b]. Flags are set by an element's presence,
    // whatever its value. Paragraphs that print as nothing are dropped by the split, so an index
    // into the result counts non-empty paragraphs only.
    return QString::fromUtf8(python(QStringLiteral(R"(
import sys, zipfile, xml.etree.ElementTree as ET
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
z = zipfile.ZipFile(sys.argv[1])
rels = {r.get("Id"): r.get("Target") for r in ET.fromstring(z.read("word/_rels/document.xml.rels"))}
body = ET.fromstring(z.read("word/document.xml")).find(W + "body")
def runs(node, link, out):
    for child in node:
        if child.tag == W + "hyperlink":
            runs(child, rels[child.get(R + "id")], out)
        elif child.tag == W + "r":
            pr = child.find(W + "rPr")
            flags = ""
            if pr is not None:
                flags += "b" if pr.find(W + "b") is not None else ""
                flags += "i" if pr.find(W + "i") is not None else ""
                flags += "s" if pr.find(W + "strike") is not None else ""
                flags += "c" if pr.find(W + "rFonts") is not None else ""
            if link:
                flags += "@" + link
            text = "".join("\t" if e.tag == W + "tab" else (e.text or "") for e in child if e.tag in (W + "t", W + "tab"))
            if out and out[-1][1] == flags:
                out[-1][0] += text
            else:
                out.append([text, flags])
for p in body.findall(W + "p"):
    out = []
    runs(p, None, out)
    print("".join(t if not f else "[" + t + "|" + f + "]" for t, f in out))
)"),
                                    {path}))
        .split(u'\n', Qt::SkipEmptyParts);
}

// The same for the paragraphs cmark makes of the lines.
QStringList cmarkParagraphs(const QStringList& lines) {
    // The blank line put between the lines makes cmark take them as separate paragraphs; joined by
    // single newlines they would run together into one.
    const QByteArray html =
        pipeThrough(QStringLiteral("cmark"), {}, lines.join(QStringLiteral("\n\n")).toUtf8());
    // The stack holds the inline tags open around the current text, and the flags are worked out
    // from it in a fixed order (b, i, c, then @ and the link), so em inside strong and strong
    // inside em both give "bi". Link targets are percent-decoded because cmark encodes them in its
    // HTML, while the DOCX side gives them as stored in the relationship. The newline cmark prints
    // between blocks arrives with an empty stack and is skipped.
    const QString script = QStringLiteral(R"(
import sys, urllib.parse
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []; self.out = []; self.paragraphs = []
    def handle_starttag(self, tag, attrs):
        if tag == "p": self.out = []
        else: self.stack.append((tag, dict(attrs)))
    def handle_endtag(self, tag):
        if tag == "p":
            self.paragraphs.append("".join(t if not f else "[" + t + "|" + f + "]" for t, f in self.out))
        elif self.stack: self.stack.pop()
    def handle_data(self, data):
        if data == "\n" and not self.stack: return
        tags = [t for t, _ in self.stack]
        flags = ("b" if "strong" in tags else "") + ("i" if "em" in tags else "") + ("c" if "code" in tags else "")
        for t, a in self.stack:
            if t == "a": flags += "@" + urllib.parse.unquote(a["href"])
        if self.out and self.out[-1][1] == flags: self.out[-1][0] += data
        else: self.out.append([data, flags])
p = P(); p.feed(sys.stdin.read()); print("\n".join(p.paragraphs))
)");
    // As in docxParagraphs, empty paragraphs fall out here, which keeps the two lists comparable
    // index by index only for lines that render to some text.
    return QString::fromUtf8(
               pipeThrough(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, html))
        .split(u'\n', Qt::SkipEmptyParts);
}

// Builds a whole presentation package as a list of part names and bytes. Order matters to callers:
// the first part added is ppt/slides/slide11.xml, the opening slide, which pptxSlidesAndMedia
// takes by index 0, and the two pictures are listed in the order that decides which one keeps its
// name.
Parts deckParts() {
    const QByteArray ns =
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // The paragraphs go in as raw XML, so text in them must already be escaped. The stated return
    // type turns the concatenation into a real QByteArray before the lambda ends; when Qt's string
    // builder is switched on, a deduced type would be an expression still referring to the local
    // body.
    const auto slide = [&](const QList<QByteArray>& paragraphs) -> QByteArray {
        QByteArray body;
        for (const QByteArray& p : paragraphs) body += "<a:p>" + p + "</a:p>";
        return "<p:sld " + ns + "><p:cSld><p:spTree><p:sp><p:txBody>" + body +
               "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    };
    const auto rels = [](const QByteArray& inner) -> QByteArray {
        return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
               inner + "</Relationships>";
    };
    const QByteArray slideType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
    const QByteArray notesType =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
    // Eleven slides whose files are numbered apart from their places; notes for the third and
    // eleventh only, in files whose numbers match neither.
    Parts parts;
    const auto add = [&](const QByteArray& name, const QByteArray& bytes) {
        parts.append({QString::fromUtf8(name), bytes});
    };
    QByteArray list, presentationRels;
    for (int place = 1; place <= 11; ++place) {
        // The place and the file number run in opposite directions: place 1 is slide11.xml, place
        // 3 is slide9.xml and place 11 is slide1.xml. A reader that sorted by file number instead
        // of following the presentation's list would put "Title 11" first.
        const int file = 12 - place;  // slide11.xml is the first slide
        const QByteArray n = QByteArray::number(file);
        list += "<p:sldId id=\"" + QByteArray::number(255 + place) + "\" r:id=\"rId" + n + "\"/>";
        presentationRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + slideType +
                            "\" Target=\"slides/slide" + n + ".xml\"/>";
        QList<QByteArray> paragraphs{"<a:r><a:t>Title " + QByteArray::number(place) + "</a:t></a:r>"};
        // The opening slide tries how text is joined: two runs must read as "Hello world", the
        // line break after "Q1: beta" must not leave an empty line, and the paragraph of three
        // spaces must vanish.
        if (place == 1)
            paragraphs = {"<a:r><a:t xml:space=\"preserve\">Hello </a:t></a:r><a:r><a:t>world</a:t></a:r>",
                          "<a:r><a:t>Q1: beta</a:t></a:r><a:br/>", "<a:r><a:t>   </a:t></a:r>",
                          "<a:r><a:t>Q2: launch</a:t></a:r>"};
        // With no paragraphs there is no title to show, so this slide's heading must come out as a
        // bare "## Slide 2", without the dash.
        if (place == 2) paragraphs = {};
        add("ppt/slides/slide" + n + ".xml", slide(paragraphs));
        // Place 3 is slide9.xml with notesSlide40.xml, and place 11 is slide1.xml with
        // notesSlide41.xml. The target is relative to the slide's own folder, hence the step up
        // with "..". The number is repeated in the notes' text, so the output shows which notes
        // went to which slide.
        if (place == 3 || place == 11) {
            const QByteArray notes = QByteArray::number(place == 3 ? 40 : 41);
            add("ppt/slides/_rels/slide" + n + ".xml.rels",
                rels("<Relationship Id=\"rId2\" Type=\"" + notesType +
                     "\" Target=\"../notesSlides/notesSlide" + notes + ".xml\"/>"));
            add("ppt/notesSlides/notesSlide" + notes + ".xml",
                slide({"<a:r><a:t>Stress</a:t></a:r>", "<a:r><a:t>the date " + notes + "</a:t></a:r>"}));
        }
    }
    // A notes part named after a slide's file number but not related to it is not its notes.
    add("ppt/notesSlides/notesSlide5.xml", slide({"<a:r><a:t>stray</a:t></a:r>"}));
    // The slide list gives only relationship ids; the file names are in the presentation's
    // relationships part added next. Both are needed to get from a place to a slide's file.
    add("ppt/presentation.xml",
        "<p:presentation " + ns + "><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>");
    add("ppt/_rels/presentation.xml.rels", rels(presentationRels));
    add("_rels/.rels",
        rels("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
             "officeDocument/2006/relationships/officeDocument\" Target=\"ppt/presentation.xml\"/>"));
    // The two names differ only in case and lie in different folders. Written into one media
    // folder they would be the same file where case is folded, so the second must get a number.
    add("ppt/media/image1.png", "first");
    add("ppt/media/sub/Image1.png", "second");
    return parts;
}

// The mc prefix is declared here for the text box in docxRunsAsMarkdown; a namespace-aware XML
// reader stops with an error at a prefix nobody declared.
const QByteArray kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// A document part holding `body`.
QByteArray wordDocument(const QByteArray& body) {
    return "<w:document " + kWordNs + "><w:body>" + body + "</w:body></w:document>";
}

// A run of `text`, bold and italic as asked.
QByteArray wordRun(const QByteArray& text, bool bold = false, bool italic = false) {
    // The properties element is written only when something is asked for, so a plain run has none.
    // The text goes in unescaped: a caller that passes & or < damages the document, and
    // docxDamagedBody relies on this to plant a control character. xml:space="preserve" marks
    // leading and trailing blanks as part of the text, which the emphasis cases depend on.
    QByteArray properties;
    if (bold) properties += "<w:b/>";
    if (italic) properties += "<w:i/>";
    if (!properties.isEmpty()) properties = "<w:rPr>" + properties + "</w:rPr>";
    return "<w:r>" + properties + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// The paragraphs of what a run made, as one string each.
QStringList outputParagraphs(const OperationResult& result) {
    // Reads the first output only, so the run must have produced one: front() on an empty list is
    // undefined. An empty paragraph between two others comes back as an empty string and keeps its
    // place in the list.
    return readText(result.outputs.front().path()).split(QStringLiteral("\n\n"));
}

}  // namespace

// Qt Test calls the private slots in turn, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. A failed QCOMPARE or QVERIFY returns from the function it stands
// in, so checks further down a slot may rely on the ones before them.
class TestOfficeText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs the same report twice: without settings, which must give Markdown, and with Markdown
    // switched off. The second run must lose the emphasis and heading marks yet keep "- " before
    // the list item, as that stands for numbering the reader would see.
    void docxToMarkdownAndText() {
        QTemporaryDir dir;
        const QString report = makeReport(dir.filePath("Report.docx"));
        QString status;
        const OperationResult markdown = runOperation<DOCXToTextOperation>({report}, nullptr, {}, &status);
        QCOMPARE(QFileInfo(markdown.outputs.front().url.toLocalFile()).fileName(),
                 QStringLiteral("Report (text).md"));
        // In "kept 7" the tracked deletion, the text moved away and the field code " PAGE " are
        // gone, while the field's result 7 stays. The tab becomes a space and the line break
        // becomes two spaces and a newline, Markdown's hard break. The empty paragraph and the
        // blank heading still count: three separators of two newlines make the six between "c" and
        // "end", and no stray "##" appears.
        QCOMPARE(QString::fromUtf8(readBytes(markdown.outputs.front().url.toLocalFile())),
                 QStringLiteral("# Intro\n\nplain **bold** and ***both*** off\n\n- item one\n\nkept 7\n\n"
                                "a b  \nc\n\n\n\n\n\nend"));
        QCOMPARE(status, QString::fromUtf8("Extracted Report.docx → Markdown"));

        DOCXToTextConfig plain;
        plain.setMarkdown(false);
        const OperationResult text = runOperation<DOCXToTextOperation>({report}, &plain, {}, &status);
        QCOMPARE(QFileInfo(text.outputs.front().url.toLocalFile()).fileName(),
                 QStringLiteral("Report (text).txt"));
        // Plain text needs no hard break marker, so the line break between "b" and "c" is a bare
        // newline here.
        QCOMPARE(QString::fromUtf8(readBytes(text.outputs.front().url.toLocalFile())),
                 QStringLiteral(
                     "Intro\n\nplain bold and both off\n\n- item one\n\nkept 7\n\na b\nc\n\n\n\n\n\nend"));
        QCOMPARE(status, QString::fromUtf8("Extracted Report.docx → text"));
    }

    void docxParts() {
        QTemporaryDir dir;
        const QByteArray body =
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:body><w:p><w:r><w:t>moved here</w:t></w:r></w:p></w:body></w:document>";
        // The target starts with a slash, so it counts from the package root. The package made
        // from it has no word/document.xml, so the text can be found only by following this
        // relationship.
        const QByteArray rels =
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"/word/document2.xml\"/></Relationships>";
        // The body the package's relationships name; another prefix for the same namespace reads the same.
        zipParts(dir.filePath("a.docx"), {{"_rels/.rels", rels}, {"word/document2.xml", body}});
        const OperationResult named = runOperation<DOCXToTextOperation>({dir.filePath("a.docx")});
        QCOMPARE(readBytes(named.outputs.front().url.toLocalFile()), QByteArray("moved here"));
        QByteArray prefixed = body;
        // Two replacements are needed because the declaration reads xmlns:w= and has no "w:" in
        // it. With only the first, the x prefix would be used without being declared. The package
        // has no relationships part either, so the body must be found under its usual name.
        prefixed.replace("w:", "x:").replace("xmlns:w", "xmlns:x");
        zipParts(dir.filePath("b.docx"), {{"word/document.xml", prefixed}});
        const OperationResult fallback = runOperation<DOCXToTextOperation>({dir.filePath("b.docx")});
        QCOMPARE(readBytes(fallback.outputs.front().url.toLocalFile()), QByteArray("moved here"));
    }

    // Runs of one emphasis read as one span and white space stays outside the markers, as
    // CommonMark reads them; ruby keeps its base text; a text box stored twice (mc:Choice and
    // mc:Fallback) is read once, as a paragraph of its own before the one it is in.
    void docxRunsAsMarkdown() {
        QTemporaryDir dir;
        const QByteArray box = "<w:p><w:r><w:t>Box text</w:t></w:r></w:p>";
        // Six body paragraphs that must come out as seven, since the text box becomes one of its
        // own. They cover one word cut into three bold runs, italics on blanks alone, blanks at
        // the edges of changing emphasis, ruby, and the box stored twice. In the ruby paragraph
        // the reading in w:rt must go and the base character in w:rubyBase must join the plain run
        // after it.
        const QByteArray body =
            "<w:p>" + wordRun("T", true) + wordRun("h", true) + wordRun("e", true) + wordRun(" cat") +
            "</w:p>" + "<w:p>" + wordRun("a") + wordRun("  ", false, true) + wordRun("b") + "</w:p>" +
            "<w:p>" + wordRun("x ", true) + wordRun("y", true, true) + wordRun(" z", false, true) +
            wordRun("w", true) + wordRun(" end ", true, true) + "</w:p>" + "<w:p>" +
            wordRun("one ", false, true) + wordRun("two", true, true) + wordRun("three") + "</w:p>" +
            "<w:p><w:r><w:ruby><w:rubyPr/><w:rt><w:r><w:t>\xE3\x81\x8B\xE3\x82\x93</w:t></w:r></w:rt>"
            "<w:rubyBase><w:r><w:t>\xE6\xBC\xA2</w:t></w:r></w:rubyBase></w:ruby></w:r>" +
            wordRun("\xE5\xAD\x97") + "</w:p>" + "<w:p>" + wordRun("Before", true) +
            "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><w:txbxContent>" + box +
            "</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>" + box +
            "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r>" + wordRun(" after", true) +
            "</w:p>";
        zipParts(dir.filePath("runs.docx"), {{"word/document.xml", wordDocument(body)}});
        const OperationResult result = runOperation<DOCXToTextOperation>({dir.filePath("runs.docx")});
        // The Markdown is passed through cmark before comparing, so the choice of markers is free
        // as long as they mean the right thing. In the third paragraph " z" is italic after a bold
        // italic "y", and its space must end up outside both. The space of " end " instead joins
        // "w ", because bold covers both sides of it.
        QCOMPARE(
            cmarkParagraphs(outputParagraphs(result)),
            QStringList({"[The|b] cat", "a  b", "[x |b][y|bi] [z|i][w |b][end|bi]", "[one |i][two|bi]three",
                         QString::fromUtf8("漢字"), "Box text", "[Before after|b]"}));
        DOCXToTextConfig plain;
        plain.setMarkdown(false);
        const OperationResult text = runOperation<DOCXToTextOperation>({dir.filePath("runs.docx")}, &plain);
        // The first four paragraphs only concern emphasis, so the plain text check starts at index
        // 4 with the ruby, the box and the paragraph the box sits in.
        QCOMPARE(outputParagraphs(text).mid(4),
                 QStringList({QString::fromUtf8("漢字"), "Box text", "Before after"}));
    }

    // Text whose run is marked hidden (w:vanish) is left out, with its tabs, breaks and text boxes;
    // switched off, or on the paragraph mark alone (which hides only the mark), or among the run's
    // former properties, it is text like any other.
    void docxHiddenText() {
        QTemporaryDir dir;
        // Always writes a properties element and takes any content, unlike wordRun, so that hidden
        // tabs, breaks and drawings can be put inside a run.
        const auto run = [](const QByteArray& properties, const QByteArray& inner) -> QByteArray {
            return "<w:r><w:rPr>" + properties + "</w:rPr>" + inner + "</w:r>";
        };
        const QByteArray t = "<w:t xml:space=\"preserve\">";
        // The hidden run in the first paragraph sits between "shown " and "words"; if its tab or
        // break leaked out, the result would not be "shown words". The second paragraph switches
        // hiding off with "0" and with "false", two spellings of the same value.
        const QByteArray body =
            "<w:p>" + wordRun("shown ") + run("<w:vanish/>", t + "secret</w:t><w:tab/><w:br/>") +
            wordRun("words") + "</w:p>" + "<w:p>" + run("<w:b/><w:vanish w:val=\"0\"/>", t + "off</w:t>") +
            run("<w:vanish w:val=\"false\"/>", t + " too</w:t>") + "</w:p>" +
            "<w:p><w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr>" + wordRun("mark only") + "</w:p>" + "<w:p>" +
            run("<w:rPrChange><w:rPr><w:vanish/></w:rPr></w:rPrChange>", t + "formerly hidden</w:t>") +
            "</w:p>" + "<w:p>" + wordRun("box ") +
            run("<w:vanish/>",
                "<w:drawing><w:txbxContent><w:p><w:r><w:t>boxed secret</w:t></w:r></w:p>"
                "</w:txbxContent></w:drawing>") +
            wordRun("after") + "</w:p>" + "<w:p>" + run("<w:vanish/>", t + "all hidden</w:t>") + "</w:p>";
        zipParts(dir.filePath("hidden.docx"), {{"word/document.xml", wordDocument(body)}});
        DOCXToTextConfig plain;
        plain.setMarkdown(false);
        const OperationResult text = runOperation<DOCXToTextOperation>({dir.filePath("hidden.docx")}, &plain);
        // Six paragraphs go in and five come out: the last one, hidden as a whole, adds nothing to
        // the output, not even an empty entry at the end.
        QCOMPARE(outputParagraphs(text),
                 QStringList({"shown words", "off too", "mark only", "formerly hidden", "box after"}));
    }

    // A body damaged part way keeps the paragraphs before the damage and names the part as the
    // file's failure; damage that leaves nothing fails the file.
    void docxDamagedBody_data() {
        // The rows differ in what the message says: input that ends too early is "cut short",
        // while input that goes on but can't be parsed is "damaged".
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("cut at a tenth") << QByteArray("cut")
                                        << "word/document.xml is cut short: only what comes before the cut "
                                           "was read.";
        QTest::newRow("a control character")
            << QByteArray("control")
            << "word/document.xml is damaged: only what comes before the damage was read.";
    }
    void docxDamagedBody() {
        QFETCH(QByteArray, damage);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QByteArray body;
        // A paragraph here takes about 67 bytes, so a tenth of the part holds just under a hundred
        // of them. In the other row the bad character sits in paragraph 101, so both rows should
        // keep about the same number and can share one range check.
        for (int i = 1; i <= 1000; ++i) {
            // The byte 0x01 is not allowed in XML 1.0, not even as an escaped reference, so the
            // parser must stop inside this paragraph with 100 complete ones behind it.
            const QByteArray text = damage == "control" && i == 101 ? QByteArray("bad\x01")
                                                                    : "Paragraph " + QByteArray::number(i);
            body += "<w:p>" + wordRun(text) + "</w:p>";
        }
        QByteArray part = wordDocument(body);
        if (damage == "cut") part.truncate(part.size() / 10);
        const QString input = zipParts(dir.filePath("long.docx"), {{"word/document.xml", part}});
        const OperationResult result = runOperation<DOCXToTextOperation>({input});
        QCOMPARE(result.outputs.size(), 1);
        const QStringList paragraphs = outputParagraphs(result);
        QCOMPARE(paragraphs.first(), QStringLiteral("Paragraph 1"));
        // The lower bound shows that the text before the damage was kept. The upper bound of 101
        // leaves room for the paragraph that holds the damage to appear in part.
        QVERIFY2(paragraphs.size() >= 90 && paragraphs.size() <= 101,
                 qPrintable(QString::number(paragraphs.size())));
        // Indexes start at 0, so entry 99 is the last paragraph before the bad one.
        if (damage == "control") QCOMPARE(paragraphs.at(99), QStringLiteral("Paragraph 100"));
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.front().fileName, QStringLiteral("long.docx"));
        QCOMPARE(result.failures.front().item, QStringLiteral("word/document.xml"));
        QCOMPARE(result.failures.front().message, said);

        // Told as a failure on the command line too; cut before any text, the file fails.
        if (damage != "cut") return;
        // Exit code 2 goes with a run that wrote its output but has a failure to report. The
        // refusals in hostileDocuments, which write nothing, end with 1.
        const ToolRun run = runTool(zintuBinary(), {"run", "office.docx-text", input});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(said.toUtf8()), run.err.constData());
        const QByteArray whole = wordDocument(body);
        // Cutting right before the first paragraph leaves the opening document and body tags and
        // no text. There is nothing to keep, so the same kind of damage must now fail the file and
        // leave no output behind.
        zipParts(dir.filePath("stub.docx"), {{"word/document.xml", whole.left(whole.indexOf("<w:p>"))}});
        QCOMPARE(
            failureText<DOCXToTextOperation>(dir.filePath("stub.docx")),
            QStringLiteral("Zintu can't run this on these files. stub.docx is damaged: word/document.xml "
                           "is cut short."));
        QVERIFY(!QFileInfo::exists(dir.filePath("stub (text).md")));
    }

    // The conditions an OpenDocument text hides its sections and paragraphs on, in the writer's
    // formula language; anything else (a name it does not know, a function, a string taken for
    // true or false, a formula nested past any writer's) is read as no answer, so that nothing
    // is hidden on a guess.
    void odtConditions_data() {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("holds");  // 1, 0, or -1 for no answer
        // The prefix is optional, as "1 == 1" shows, and operators come as words or signs.
        // Precedence is checked by -1 + 2 * 3 == 5: the product 6 comes first, then -1 + 6 gives
        // 5. With the fields of odtConditions, Shown XOR 1 is 1 XOR 1 and so false. A number
        // compared with a string, a division by zero, an unclosed bracket and leftover text after
        // a complete value all give no answer instead of false.
        const QList<std::pair<const char*, int>> rows{
            {"ooow:TRUE", 1},
            {"ooow:false", 0},
            {"ooow:1", 1},
            {"ooow:0", 0},
            {"1 == 1", 1},
            {"ooow:1 EQ 1", 1},
            {"ooow:2 > 1 AND 3 <= 2", 0},
            {"ooow:2>1 || 0", 1},
            {"ooow:NOT 0", 1},
            {"ooow:!(1 == 1)", 0},
            {"ooow:1 <> 2", 1},
            {"ooow:-1 + 2 * 3 == 5", 1},
            {"ooow:\"a\" == \"a\"", 1},
            {"ooow:Shown == 1", 1},
            {"ooow:Name == \"Ann\"", 1},
            {"ooow:Shown XOR 1", 0},
            {"ooow:Missing == 1", -1},
            {"ooow:\"a\"", -1},
            {"ooow:1 / 0", -1},
            {"ooow:1 == \"1\"", -1},
            {"ooow:sum(1)", -1},
            {"ooow:", -1},
            {"ooow:(1", -1},
            {"ooow:1 2", -1},
        };
        // The condition doubles as the row's name, so a failure shows at once which formula was
        // misread.
        for (const auto& [condition, holds] : rows)
            QTest::newRow(condition) << QString::fromUtf8(condition) << holds;
        // These three are well-formed and would come to a true value if worked out: 2000 balanced
        // brackets around 1, an even number of negations of 1, and a sum of 2001 ones. They must
        // give no answer because of their size. Raising the reader's limits past them would break
        // these rows, and for the first two would also mean deeper nesting to work through.
        QTest::newRow("nested deep") << QString(2000, u'(') + u'1' + QString(2000, u')') << -1;
        QTest::newRow("negated deep") << QString(3000, u'!') + u'1' << -1;
        QTest::newRow("too long") << QString("1 + ").repeated(2000) + u'1' << -1;
    }
    void odtConditions() {
        QFETCH(QString, condition);
        QFETCH(int, holds);
        const QHash<QString, QVariant> fields{{"Shown", 1.0}, {"Name", QString("Ann")}};
        const std::optional<bool> read = odtConditionHolds(condition, fields);
        // The empty optional is mapped to -1 to keep "no answer" apart from "false"; merging them
        // would hide a formula that was refused when it should have been read.
        QCOMPARE(read ? int(*read) : -1, holds);
    }

    void docxRefusals() {
        QTemporaryDir dir;
        writeFile(dir.filePath("plain.docx"), "just text");
        zipParts(dir.filePath("nobody.docx"), {{"word/other.xml", "<a/>"}});
        // The body is present and well-formed but holds a drawing without text and an empty
        // paragraph, so the message is about missing text and not about damage.
        zipParts(dir.filePath("images.docx"),
                 {{"word/document.xml",
                   "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
                   "main\"><w:body><w:p><w:r><w:drawing/></w:r></w:p><w:p/></w:body></w:document>"}});
        // Every word hidden (w:vanish): the person is told why none came out.
        zipParts(
            dir.filePath("hidden.docx"),
            {{"word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
              "<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>Draft notes</w:t></w:r></w:p><w:p/></w:body>"
              "</w:document>"}});
        // The entity points at a file of the machine and is used in the text. The expected message
        // names the document type declaration, so the refusal must come from the declaration
        // itself and must not depend on what the entity would have given.
        zipParts(dir.filePath("doctype.docx"),
                 {{"word/document.xml",
                   "<!DOCTYPE w [<!ENTITY h SYSTEM \"file:///etc/hostname\">]><w:document "
                   "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:p><w:r><w:t>&h;</w:t></w:r></w:p></w:document>"}});
        const QList<std::pair<QString, QString>> cases{
            {"plain.docx", "Zintu can't run this on these files. plain.docx isn't a valid Office file."},
            {"nobody.docx",
             "Zintu can't run this on these files. Couldn't find the document body in nobody.docx."},
            {"images.docx", "Zintu can't run this on these files. images.docx has no extractable text."},
            {"hidden.docx",
             "Zintu can't run this on these files. hidden.docx has no extractable text: all of its text is "
             "hidden."},
            {"doctype.docx",
             "Zintu can't run this on these files. word/document.xml in doctype.docx is refused because it "
             "declares a document type."},
        };
        for (const auto& [name, message] : cases)
            QCOMPARE(failureText<DOCXToTextOperation>(dir.filePath(name)), message);
        // Settings of another kind are refused in the operation's words.
        const QString report = makeReport(dir.filePath("Report.docx"));
        // The base class stands in for settings of another operation. The report is one that
        // docxToMarkdownAndText converts, so only the settings can cause this refusal.
        OperationConfig other;
        QCOMPARE(failureText<DOCXToTextOperation>(report, &other),
                 QStringLiteral("Zintu can't run this on these files. Bad extraction settings."));
    }

    // Slides in the presentation's order, notes from each slide's own relationship, media under
    // names that stay apart where case is folded.
    void pptxSlidesAndMedia() {
        QTemporaryDir dir;
        const QString deck = zipParts(dir.filePath("Deck.pptx"), deckParts());
        QString status;
        const OperationResult result = runOperation<PPTXToTextOperation>({deck}, nullptr, {}, &status);
        QCOMPARE(result.failures.size(), 0);
        const QDir folder(result.outputs.front().url.toLocalFile());
        QCOMPARE(folder.dirName(), QStringLiteral("Deck (slides)"));
        // The first paragraph of a slide becomes its title and the others follow as lines. The two
        // paragraphs of the notes are joined by a space into one quoted line. Slide 7 is
        // slide5.xml, and the "stray" notes that share its number must not appear under it.
        QString expected = QString::fromUtf8(
            "## Slide 1 — Hello world\n\nQ1: beta\nQ2: launch\n\n## Slide 2\n\n"
            "## Slide 3 — Title 3\n\n> Notes: Stress the date 40\n\n");
        // arg() replaces both occurrences of %1 with the same number, so place 4 gives "## Slide 4
        // — Title 4".
        for (int place = 4; place <= 10; ++place)
            expected += QString::fromUtf8("## Slide %1 — Title %1\n\n").arg(place);
        // The last section ends with a single newline; blank lines stand only between sections.
        expected += QString::fromUtf8("## Slide 11 — Title 11\n\n> Notes: Stress the date 41\n");
        QCOMPARE(QString::fromUtf8(readBytes(folder.filePath("slides.md"))), expected);
        QCOMPARE(QDir(folder.filePath("media")).entryList(QDir::Files, QDir::Name),
                 QStringList({"Image1 (1).png", "image1.png"}));
        // Reading the numbered file proves that the pictures weren't swapped: the one listed first
        // in the package keeps its name, and the later one is renamed.
        QCOMPARE(readBytes(folder.filePath("media/Image1 (1).png")), QByteArray("second"));
        QCOMPARE(status, QStringLiteral("Extracted 11 slides"));

        // Without a presentation part, slides go by their file numbers.
        zipParts(dir.filePath("Loose.pptx"), {{"ppt/slides/slide10.xml", deckParts()[0].second},
                                              {"ppt/slides/slide2.xml", deckParts()[0].second}});
        const OperationResult loose = runOperation<PPTXToTextOperation>({dir.filePath("Loose.pptx")});
        // This package has no pictures, and the listing shows that no empty media folder is made
        // for it.
        QCOMPARE(
            QDir(loose.outputs.front().url.toLocalFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"slides.md"});
    }

    // Every byte written from a package counts against its budget: a document's text, and a
    // presentation's slides and each of its pictures.
    void outputsKeepToTheBudget() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("docx")) && QDir().mkpath(dir.filePath("pptx")));
        expectOutputBudgetHeld<DOCXToTextOperation>(
            zipParts(dir.filePath("docx/Memo.docx"),
                     {{"word/document.xml", wordDocument("<w:p>" + wordRun("Budget ", true) + "</w:p>")}}));
        // A check that fails inside a helper ends only the helper, so the test has to ask whether
        // it has already failed; otherwise the second run would go on after a failure in the
        // first.
        if (QTest::currentTestFailed()) return;
        expectOutputBudgetHeld<PPTXToTextOperation>(zipParts(dir.filePath("pptx/Deck.pptx"), deckParts()));
    }

    // Inline Markdown as CommonMark reads it, line by line, against the reference implementation.
    void markdownInlineMatchesReference() {
        // A new case must fit on one line, render to some text and start with nothing cmark takes
        // for a block, such as "# " or "- ", because the operation keeps block syntax as text.
        // Strikethrough doesn't belong here either: the operation reads it, while cmark leaves the
        // tildes alone.
        const QStringList lines{"*foo bar*",
                                "a * foo bar*",
                                "a*\"foo\"*",
                                "x * a *",
                                "foo*bar*",
                                "5*6*78",
                                "_foo bar_",
                                "_ foo bar_",
                                "a_\"foo\"_",
                                "foo_bar_",
                                "5_6_78",
                                "пристаням_стремятся_",
                                "aa_\"bb\"_cc",
                                "foo-_(bar)_",
                                "_foo*",
                                "*foo bar *",
                                "*(*foo)",
                                "*(*foo*)*",
                                "*foo*bar",
                                "_(_foo_)_",
                                "_foo_bar",
                                "_foo_bar_baz_",
                                "_(bar)_.",
                                "**foo bar**",
                                "** foo bar**",
                                "a**\"foo\"**",
                                "foo**bar**",
                                "__foo bar__",
                                "foo__bar__",
                                "5__6__78",
                                "**foo \"*bar*\" foo**",
                                "*foo **bar** baz*",
                                "*foo**bar**baz*",
                                "*foo**bar*",
                                "***foo** bar*",
                                "*foo **bar***",
                                "foo***bar***baz",
                                "foo******bar*********baz",
                                "*foo [bar](/url)*",
                                "** is not an empty emphasis",
                                "foo *\\**",
                                "foo **\\***",
                                "**foo*",
                                "*foo**",
                                "***foo**",
                                "****foo*",
                                "**foo***",
                                "*foo****",
                                "*[bar*](/url)",
                                "`foo`",
                                "`` foo ` bar ``",
                                "` `` `",
                                "*foo`*`",
                                "`foo",
                                "[link](/uri \"title\")",
                                "[link](</my uri>)",
                                "[link](foo(and(bar)))",
                                "[link](\\(foo\\))",
                                "[link *foo **bar** `#`*](/uri)",
                                "[foo [bar](/uri)](/uri)",
                                "[foo *bar [baz](/uri)*](/uri)",
                                "<http://foo.bar.baz>",
                                "<made-up-scheme://foo,bar>",
                                "<foo@bar.example.com>",
                                "\\*not emphasized*",
                                "&copy; &#35; &#x22; &MadeUpEntity;",
                                "x ***a* b** y",
                                "__a *b* c__ and _d_",
                                "[](/empty) and [x]( /spaced )"};
        QTemporaryDir dir;
        // Here the lines are joined by single newlines, unlike in cmarkParagraphs, because this
        // operation makes a paragraph of each line, blank ones included.
        writeFile(dir.filePath("cases.md"), lines.join(u'\n').toUtf8());
        const OperationResult result = runOperation<MarkdownToDOCXOperation>({dir.filePath("cases.md")});
        const QStringList ours = docxParagraphs(result.outputs.front().url.toLocalFile());
        const QStringList reference = cmarkParagraphs(lines);
        // The count is compared before the loop because the lists are matched by index: a
        // paragraph lost or split on our side would shift the ones after it and make the wrong
        // case look broken.
        QCOMPARE(ours.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) QCOMPARE(ours[i], reference[i]);
    }

    // Block syntax stays text, every line and blank stays, strikethrough is read; the result is a
    // document an independent reader opens.
    void markdownLinesAndBlanks() {
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.md");
        // The text mixes a CRLF line end with bare newlines and has no newline at its end; neither
        // may add a character or a paragraph. The two blanks after "spaces" would be a hard break
        // in Markdown, but lines are already paragraphs here, so they stay as text. One or two
        // tildes strike text through, while three are left as written.
        writeFile(notes, "# Title\r\n- item\n\n\ttabbed   spaces  \n~~gone~~ and ~one~ but ~~~not~~~\nlast");
        QString status;
        const OperationResult result = runOperation<MarkdownToDOCXOperation>({notes}, nullptr, {}, &status);
        const QString docx = result.outputs.front().url.toLocalFile();
        QCOMPARE(QFileInfo(docx).fileName(), QStringLiteral("notes (docx).docx"));
        QCOMPARE(status, QStringLiteral("Wrote notes (docx).docx"));
        mustRun("unzip", {"-tq", docx});
        // repr() makes the tab and the trailing blanks visible, which a plain print would hide
        // from the comparison. Unlike docxParagraphs, this listing keeps the empty paragraph.
        QCOMPARE(
            QString::fromUtf8(python(
                "import sys, docx\nfor p in docx.Document(sys.argv[1]).paragraphs: print(repr(p.text))",
                {docx})),
            QStringLiteral(
                "'# Title'\n'- item'\n''\n'\\ttabbed   spaces  '\n'gone and one but ~~~not~~~'\n'last'\n"));
        // Index 3 is the fifth line of the file, because the blank third line was dropped by
        // docxParagraphs.
        QCOMPARE(docxParagraphs(docx).at(3), QStringLiteral("[gone|s] and [one|s] but ~~~not~~~"));

        writeFile(dir.filePath("README.MD"), "");
        // Read as UTF-8 only: the refusal says where, and what the text looks like.
        writeFile(dir.filePath("bad.txt"),
                  "# Zdrav\xEDm\n\nP\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2.\n");
        const OperationResult empty = runOperation<MarkdownToDOCXOperation>({dir.filePath("README.MD")});
        QCOMPARE(docxParagraphs(empty.outputs.front().url.toLocalFile()), QStringList());
        QCOMPARE(
            failureText<MarkdownToDOCXOperation>(dir.filePath("bad.txt")),
            QStringLiteral("Zintu can't run this on these files. Couldn't read bad.txt: the byte 0xED at "
                           "offset 7 is not UTF-8; the text looks like Windows-1250."));
        // The document from the first run is still in the folder, so the second run must pick a
        // free name and leave the earlier one alone.
        const OperationResult again = runOperation<MarkdownToDOCXOperation>({notes});
        QCOMPARE(QFileInfo(again.outputs.front().url.toLocalFile()).fileName(),
                 QStringLiteral("notes (docx) (1).docx"));
    }

    // One file, one answer: what Markdown → HTML reads in Windows-1250, Markdown → DOCX, which
    // reads UTF-8 alone, refuses saying where the file stops being UTF-8 and what it reads as.
    void markdownNotUtf8SaysWhatItIs() {
        QTemporaryDir dir;
        const QString polish = dir.filePath("polish.md");
        // In Windows-1250 the first letter, Ł, is the byte 0xA3. In UTF-8 that value can only
        // continue a sequence and never start one, so the refusal must point at offset 0.
        writeFile(polish,
                  pipeThrough(
                      "iconv", {"-f", "UTF-8", "-t", "WINDOWS-1250"},
                      QByteArray("Łukasz Żółkiewski pisze: Zażółć gęślą jaźń, łódź płynie przez źródło.\n")));
        QCOMPARE(
            failureText<MarkdownToDOCXOperation>(polish),
            QStringLiteral("Zintu can't run this on these files. Couldn't read polish.md: the byte 0xA3 at "
                           "offset 0 is not UTF-8; the text looks like Windows-1250."));
        // The program prints the path of its output, and trimming takes off the newline so that
        // the path can be opened. The check reads that file as UTF-8, so the Polish letters match
        // only if they were converted and not copied byte for byte.
        const QString html =
            QString::fromUtf8(mustRun(zintuBinary(), {"run", "text.markdown", polish})).trimmed();
        QVERIFY(
            QString::fromUtf8(readBytes(html)).contains(QString::fromUtf8("<p>Łukasz Żółkiewski pisze:")));
    }

    // A line of nothing but delimiters costs time in proportion to its length.
    void markdownHostileLine() {
        // The loop adds 66,667 pieces of "*a " and 133,333 of "_[b ", some 733,000 characters. A
        // marker after a blank and before a letter or bracket can open emphasis but not close it,
        // and no bracket is closed, so nothing ever pairs up. A parser that searched back or ahead
        // through the open markers for each one would need time growing with the square of the
        // length.
        QString line;
        for (int i = 0; i < 200000; ++i)
            line += (i % 3 == 0) ? QStringLiteral("*a ") : QStringLiteral("_[b ");
        QElapsedTimer timer;
        timer.start();
        // The parser is called directly, so the measured time holds no file reading or document
        // writing. The limit of 20 seconds is wide, to tell proportional from quadratic time even
        // on a slow machine.
        const QList<InlineRun> runs = parseInlineMarkdown(line);
        QVERIFY(!runs.isEmpty());
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    }

    // A slide damaged part way keeps the lines before the damage, and the deck is reported
    // damaged; a media name too long for a file is shortened, and nothing else is lost.
    void pptxDamageAndLongNames() {
        QTemporaryDir dir;
        Parts parts = deckParts();
        const QString longName = QString(300, u'm') + QStringLiteral(".png");
        // The loop binds by reference so that the cut changes the list itself. It falls right
        // before the paragraph of three blanks on the opening slide, so "Hello world" and "Q1:
        // beta" are complete and "Q2: launch" is lost.
        for (auto& [name, bytes] : parts)
            if (name == u"ppt/slides/slide11.xml") bytes.truncate(bytes.indexOf("<a:p><a:r><a:t>   "));
        const QString deck = zipParts(dir.filePath("Deck.pptx"), parts);
        // No file may have the name, so the entry is written straight into the package.
        python(
            "import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'a').writestr('ppt/media/' + sys.argv[2], "
            "b'long')",
            {deck, longName});
        const OperationResult result = runOperation<PPTXToTextOperation>({deck});
        QCOMPARE(result.outputs.size(), 1);
        const QDir folder(result.outputs.front().path());
        const QString slides = readText(folder.filePath("slides.md"));
        QVERIFY2(
            slides.startsWith(QString::fromUtf8("## Slide 1 — Hello world\n\nQ1: beta\n\n## Slide 2\n\n")),
            qPrintable(slides));
        // The eleventh slide proves that damage in the first part doesn't stop the ones after it
        // from being read.
        QVERIFY(slides.contains(QString::fromUtf8("## Slide 11 — Title 11")));
        const QStringList media = QDir(folder.filePath("media")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(media.size(), 3);
        QCOMPARE(media.mid(0, 2), QStringList({"Image1 (1).png", "image1.png"}));
        // The name had 300 letters and four characters of extension. It is cut to 251 + 4 = 255,
        // the usual limit for a file name, and the letters give way so that the extension
        // survives.
        QCOMPARE(media[2], QString(251, u'm') + QStringLiteral(".png"));
        QCOMPARE(readBytes(folder.filePath("media/" + media[2])), QByteArray("long"));
        // Only the damaged slide is reported. The shortened picture was written whole, so it
        // doesn't count as a failure.
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.front().item, QStringLiteral("ppt/slides/slide11.xml"));
    }

    void pptxRefusals() {
        QTemporaryDir dir;
        zipParts(dir.filePath("empty.pptx"), {{"ppt/presentation.xml", "<a/>"}});
        QCOMPARE(failureText<PPTXToTextOperation>(dir.filePath("empty.pptx")),
                 QStringLiteral("Zintu can't run this on these files. No slides found in empty.pptx."));
        // A media file that can't be unpacked fails the deck instead of going missing quietly.
        const QString broken = zipParts(dir.filePath("broken.pptx"), deckParts());
        // The entry is added to an otherwise good deck with bzip2 compression, so the slides can
        // be read and only the picture stands in the way. A finished folder without it would look
        // complete to the user.
        python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "a", compression=zipfile.ZIP_BZIP2) as z:
    z.writestr("ppt/media/clip.bin", b"x" * 100)
)",
               {broken});
        QCOMPARE(failureText<PPTXToTextOperation>(broken),
                 QStringLiteral("Couldn't unpack clip.bin from broken.pptx."));
        // A deck whose only slide can't be unpacked has nothing left to write: it fails.
        python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", compression=zipfile.ZIP_BZIP2) as z:
    z.writestr("ppt/slides/slide1.xml", b"<p:sld/>")
)",
               {dir.filePath("unread.pptx")});
        QCOMPARE(failureText<PPTXToTextOperation>(dir.filePath("unread.pptx")),
                 QStringLiteral("Zintu can't run this on these files. unread.pptx is damaged: "
                                "ppt/slides/slide1.xml can't be unpacked."));
        // After three refusals the folder must hold the three inputs and nothing else. Hidden
        // entries are listed too, so a temporary file with a dot in front would also be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"broken.pptx", "empty.pptx", "unread.pptx"}));
    }
    // Packages built to exhaust the reader: each ends in a plain sentence or the text it holds,
    // within bounded memory, and the entry naming a file on this machine never opens it.
    void hostileDocuments_data() {
        // The first word of a row picks the package to build and also becomes its file name, so
        // the names in the messages must change along with it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("inflates a thousandfold")
            << "inflates" << 1 << "inflates.docx expands too much to extract safely.";
        QTest::newRow("overlapping entries")
            << "overlapping" << 1 << "overlapping.docx isn't a valid Office file.";
        QTest::newRow("billion laughs")
            << "laughs" << 1
            << "word/document.xml in laughs.docx is refused because it declares a document type.";
        QTest::newRow("external entity")
            << "external" << 1
            << "word/document.xml in external.docx is refused because it declares a document type.";
        // Deep nesting alone is no reason to refuse: this run must succeed and write the text
        // "deep", without using up the stack on the way down.
        QTest::newRow("100,000 levels deep") << "deep" << 0 << "";
    }
    void hostileDocuments() {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString input = hostileDocx(dir.filePath(kind + ".docx"), kind);
        // The input stays under 12 KiB, so any large use of memory comes from how it is read and
        // not from its size.
        QVERIFY(QFileInfo(input).size() < 12 * 1024);
        const QString small =
            zipParts(dir.filePath("small.docx"),
                     {{"word/document.xml",
                       "<w:document "
                       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
                       "main\"><w:body><w:p><w:r><w:t>a</w:t></w:r></w:p></w:body></w:document>"}});
        // Without the archive reader's fixed allowance the thousandfold package passes its budget.
        const QStringList run{"env", "ZINTU_EXPANSION_ALLOWANCE=0", zintuBinary(), "run", "office.docx-text"};
        // The tiny document is measured first with the same command. Its peak is what the program
        // needs merely to start and convert, and subtracting it leaves the growth the difficult
        // package causes.
        const MeasuredRun baseline = runMeasured(run.front(), run.mid(1) << small);
        QCOMPARE(baseline.exitCode, 0);
        const MeasuredRun measured = runMeasured(run.front(), run.mid(1) << input);
        QVERIFY2(measured.exitCode == exitCode, measured.err.constData());
        QVERIFY2(QString::fromUtf8(measured.err).contains(said), measured.err.constData());
        QVERIFY2(measured.peakKiB - baseline.peakKiB < memoryGrowthAllowance(200 * 1024),
                 qPrintable(QStringLiteral("%1 KiB over %2").arg(measured.peakKiB).arg(baseline.peakKiB)));
        if (exitCode == 0)
            QCOMPARE(readBytes(dir.filePath(kind + " (text).md")), QByteArray("deep"));
        else
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList({input.section('/', -1), "small (text).md", "small.docx"}));
        if (kind != "external") return;
        const QString log = dir.filePath("strace.log");
        // mid(2) drops env and its assignment, so strace starts the program directly. The -f
        // option follows threads and child processes, so a file opened in one of them would be
        // recorded too.
        const ToolRun traced =
            runTool("strace", QStringList{"-f", "-e", "trace=open,openat", "-o", log} + run.mid(2) << input);
        QFile trace(log);
        // In some containers tracing isn't permitted. The test is then skipped, as a missing or
        // empty log says nothing about the program.
        if (traced.err.contains("PTRACE") || !trace.open(QIODevice::ReadOnly))
            QSKIP("strace cannot trace here");
        const QByteArray opened = trace.readAll();
        // The input's own name must be in the log first. That proves the trace saw the program
        // open files, without which the missing host file below would mean nothing.
        QVERIFY(opened.contains("external.docx"));
        QVERIFY(!opened.contains("/etc/hostname"));
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOfficeText)
#include "tst_office_text.moc"
