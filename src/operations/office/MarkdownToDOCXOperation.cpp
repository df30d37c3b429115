/*
 * Converts a text file of Markdown into a DOCX package, one paragraph for each line. The file is
 * decoded in pieces; whole lines are parsed into runs, written as WordprocessingML and gathered in
 * a spill file, while hyperlink targets collect in memory as a relationships part. When the text
 * ends, the body is closed, and only then are the spill and the relationships packed with two
 * fixed parts and the output committed. Text that is not UTF-8 or has an overlong line is refused
 * before any packing.
 */
#include "operations/office/MarkdownToDOCXOperation.h"

#include "framework/OpenedFile.h"
#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"
#include "operations/office/OfficePackage.h"
#include "platform/LocalNames.h"
#include "textcodec/TextDecoding.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

namespace zintu {

namespace {

// The longest line converted: its inline parse holds a few words of memory for each character.
constexpr qsizetype kMaxLineLength = qsizetype(1) << 20;
// Bytes of body XML gathered before they go to the spill: 1,048,576.
constexpr qsizetype kSpillPiece = qsizetype(1) << 20;

// Binds the w prefix of the body's elements and the r prefix that hyperlinks need for their
// relationship id.
constexpr char kWordNamespaces[] =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// One run's XML: its formatting, then its text with tabs as Word's tab marks.
QString runXml(const InlineRun& run) {
    // The properties go out in the order in which the WordprocessingML schema lists them.
    QString properties;
    if (run.code)
        properties += QStringLiteral(
            "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>");
    if (run.bold) properties += QStringLiteral("<w:b/>");
    if (run.italic) properties += QStringLiteral("<w:i/>");
    if (run.strike) properties += QStringLiteral("<w:strike/>");
    if (!run.link.isNull())
        properties += QStringLiteral("<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/>");
    QString xml = QStringLiteral("<w:r>");
    if (!properties.isEmpty()) xml += QStringLiteral("<w:rPr>") + properties + QStringLiteral("</w:rPr>");
    // A tab falls between two pieces, so every piece but the first has a tab mark before it. A run
    // of a single tab splits into two empty pieces and gives just the mark.
    const QList<QStringView> pieces = QStringView(run.text).split(u'\t');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) xml += QStringLiteral("<w:tab/>");
        // Word may drop spaces at the ends of a text element that is not marked to preserve them,
        // which would close the gap between neighbouring runs.
        if (!pieces[i].isEmpty())
            xml += QStringLiteral("<w:t xml:space=\"preserve\">") +
                   officeXmlText(pieces[i], XmlUnfit::replace) + QStringLiteral("</w:t>");
    }
    return xml + QStringLiteral("</w:r>");
}

// Writes the document body paragraph by paragraph to a spill, and the hyperlinks' relationships.
class BodyWriter {
public:
    // Opens the document and body elements that finish closes. The spill is held by reference and
    // must outlive the writer.
    BodyWriter(SpillFile& spill) : m_spill(spill) {
        m_pending = QByteArray(kXmlDeclaration) + "<w:document " + kWordNamespaces + "><w:body>";
    }

    // An empty line has no runs and becomes an empty paragraph, which keeps the blank.
    void paragraph(QStringView line) {
        QString xml = QStringLiteral("<w:p>");
        const QList<InlineRun> runs = parseInlineMarkdown(line);
        for (qsizetype i = 0; i < runs.size();) {
            if (runs[i].link.isNull()) {
                xml += runXml(runs[i++]);
                continue;
            }
            // Neighbouring runs with the same destination share one hyperlink element, so a link
            // that is partly bold stays one link with several runs inside.
            const QString& link = runs[i].link;
            xml += QStringLiteral("<w:hyperlink r:id=\"") + relationship(link) + QStringLiteral("\">");
            while (i < runs.size() && runs[i].link == link) xml += runXml(runs[i++]);
            xml += QStringLiteral("</w:hyperlink>");
        }
        m_pending += xml.toUtf8() + "</w:p>";
        ++m_paragraphs;
        // Keeps the memory for the body near one piece, however long the text is.
        if (m_pending.size() >= kSpillPiece) flush();
    }

    // Call once, after the last paragraph: nothing may follow the closing tags.
    void finish() {
        // An empty input still gets one empty paragraph.
        if (m_paragraphs == 0) m_pending += "<w:p/>";
        // Page measures are in twentieths of a point: 12240 by 15840 is 612 by 792 points, which
        // is US Letter, and 1440 is a margin of one inch. The section properties come last in the
        // body, as the format demands.
        m_pending +=
            "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
            "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
            "</w:sectPr></w:body></w:document>";
        flush();
    }

    // Complete only after the last paragraph, because each link adds its entry while its line is
    // written.
    QByteArray relationships() const {
        return QByteArray(kXmlDeclaration) +
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
               m_links + "</Relationships>";
    }

private:
    // Each call makes a new entry, even for a target seen before, so ids stay unique as rId1, rId2
    // and so on. The id returned must go into the hyperlink element, as it is the only tie to the
    // target.
    QString relationship(const QString& target) {
        const QString id = QStringLiteral("rId") + QString::number(++m_linkCount);
        m_links +=
            (QStringLiteral("<Relationship Id=\"") + id +
             QStringLiteral("\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                            "hyperlink\" Target=\"") +
             officeXmlText(target, XmlUnfit::replace) + QStringLiteral("\" TargetMode=\"External\"/>"))
                .toUtf8();
        return id;
    }

    void flush() {
        m_spill.append(m_pending.constData(), size_t(m_pending.size()));
        m_pending.clear();
    }

    SpillFile& m_spill;
    QByteArray m_pending;
    QByteArray m_links;
    qint64 m_linkCount = 0;
    qint64 m_paragraphs = 0;
};

}  // namespace

ZINTU_OPERATION(MarkdownToDOCXOperation){
    .id = QStringLiteral("office.markdown-docx"),
    .title = QStringLiteral("Markdown → DOCX"),
    .icon = QStringLiteral("doc.badge.arrow.up"),
    .category = OperationCategory::office,
    .keywords = {QStringLiteral("markdown to docx"), QStringLiteral("md to word"),
                 QStringLiteral("markdown to word"), QStringLiteral("text to docx")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("md"), QStringLiteral("markdown"),
                                          QStringLiteral("txt"), QStringLiteral("text")}}}},
};

FileResult MarkdownToDOCXOperation::process(const InputFile& input, OperationContext& context) {
    const QString fileName = input.fileName();
    const QString folder = context.outputFolderFor(input);
    OutputWriter writer(folder, OutputNaming::stem(input.path()), QStringLiteral("docx"),
                        QStringLiteral("docx"));
    SpillFile document(folder, writer.path());
    // The text, and why it is none, are read from the one file opened here.
    const OpenedFile file(input.path());
    BodyWriter body(document);

    // Lines go out as they end: one paragraph each, every blank kept; a line break ending the text
    // ends its last paragraph rather than starting another.
    QString line;
    // These flags and the unfinished line live outside the callback because a line, or a CR and
    // its LF, can be split between two pieces.
    bool longLine = false;
    bool afterCR = false;
    // Thrown only to leave the decoder early; it is caught below and turned into the proper error
    // there.
    struct Stopped {};
    bool isText = true;
    try {
        isText = file.readThrough([&](const QString& openable) {
            return forEachUtf8Piece(
                openable,
                [&](QStringView piece) {
                    for (qsizetype i = 0; i < piece.size();) {
                        // The CR has already ended the line, so the LF of a CRLF pair is dropped
                        // rather than making an empty paragraph.
                        if (afterCR && piece[i] == u'\n') {
                            afterCR = false;
                            ++i;
                            continue;
                        }
                        afterCR = false;
                        qsizetype end = i;
                        while (end < piece.size() && piece[end] != u'\n' && piece[end] != u'\r') ++end;
                        line += piece.sliced(i, end - i);
                        // Tested as the line grows, before it is parsed, so an overlong line is
                        // neither collected in full nor handed to the inline parser. The size
                        // counts UTF-16 units.
                        if (line.size() > kMaxLineLength) {
                            longLine = true;
                            throw Stopped();
                        }
                        // The piece ran out before the line did; the next piece carries on with
                        // what has been gathered.
                        if (end == piece.size()) break;
                        afterCR = piece[end] == u'\r';
                        body.paragraph(line);
                        line.clear();
                        i = end + 1;
                    }
                },
                &context);
        });
    } catch (const Stopped&) {
    }
    if (longLine)
        throw OperationError::unsupportedInput(
            fileName + QStringLiteral(" has a line too long to convert (over 1,048,576 characters)."));
    // Read as UTF-8 only: the refusal says where it stops being UTF-8 and what the text looks like.
    if (!isText)
        throw OperationError::unsupportedInput(
            QStringLiteral("Couldn't read ") + fileName + QStringLiteral(": ") +
            file.readThrough([&](const QString& openable) { return notUtf8Reason(openable, &context); }) +
            u'.');
    // The last line may have no break after it. "a" and "a" with a line break both give one
    // paragraph, while a second break adds an empty one.
    if (!line.isEmpty()) body.paragraph(line);
    body.finish();
    context.throwIfCancelled();

    // The package needs its content types and a root relationship that leads to the body. The
    // links' relationships must sit in the _rels folder beside the body, under its name plus
    // .rels, to be found.
    writeOfficePackage(
        writer,
        {{QStringLiteral("[Content_Types].xml"),
          QByteArray(kXmlDeclaration) +
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/"
              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
              "</Types>"},
         {QStringLiteral("_rels/.rels"),
          QByteArray(kXmlDeclaration) +
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
              "Target=\"word/document.xml\"/></Relationships>"},
         {QStringLiteral("word/document.xml"), {}, &document},
         {QStringLiteral("word/_rels/document.xml.rels"), body.relationships()}},
        context);
    // Reached only when the whole package has been written, as a failure or cancellation above
    // leaves by exception.
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Wrote ") + fileNameOf(path));
    return OutputFile::primary(path);
}

}  // namespace zintu
