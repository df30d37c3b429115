#include "operations/documents/TextToPDFOperation.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/documents/RtfReader.h"
#include "textcodec/TextDecoding.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <md4c.h>

#include <optional>
#include <vector>

namespace zintu {

namespace {

constexpr double kFrameWidth = 500, kFrameHeight = 680, kMargin = 56;
constexpr double kHeadingSizes[] = {24, 20, 17, 15, 13, 12};

QString bodyFamily() { return QStringLiteral("Liberation Sans"); }
QString monoFamily() { return QStringLiteral("Liberation Mono"); }

QTextCharFormat textFormat(double size, bool bold, bool italic, bool code) {
    QTextCharFormat format;
    format.setFontFamilies({code ? monoFamily() : bodyFamily()});
    format.setFontPointSize(size);
    format.setFontWeight(bold && !code ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setForeground(QColor(Qt::black));
    return format;
}

QTextBlockFormat blockFormat() {
    QTextBlockFormat format;
    format.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    format.setBottomMargin(6);
    return format;
}

// One piece of Markdown text with the blocks around it, innermost first, and its inline style.
struct Block {
    MD_BLOCKTYPE type;
    int identity;
    int level;  // headings
};

struct Run {
    QString text;
    std::vector<Block> blocks;  // innermost first
    bool emphasized = false, strong = false, code = false;
};

struct Collector {
    std::vector<Block> stack;  // outermost first
    std::vector<Run> runs;
    int nextIdentity = 1;
    int emphasis = 0, strong = 0, code = 0;

    void add(QString text) {
        if (text.isEmpty()) return;
        Run run;
        run.text = std::move(text);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) run.blocks.push_back(*it);
        run.emphasized = emphasis > 0;
        run.strong = strong > 0;
        run.code = code > 0;
        runs.push_back(std::move(run));
    }
};

QString entityText(const QString& entity) {
    if (entity.startsWith(u"&#")) {
        bool ok = false;
        const uint value = entity.startsWith(u"&#x", Qt::CaseInsensitive)
                               ? entity.mid(3).chopped(1).toUInt(&ok, 16)
                               : entity.mid(2).chopped(1).toUInt(&ok, 10);
        if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
            const char32_t c = value;
            return QString::fromUcs4(&c, 1);
        }
        return QStringLiteral("\uFFFD");
    }
    static const QHash<QString, QString> named{{QStringLiteral("&amp;"), QStringLiteral("&")},
                                               {QStringLiteral("&lt;"), QStringLiteral("<")},
                                               {QStringLiteral("&gt;"), QStringLiteral(">")},
                                               {QStringLiteral("&quot;"), QStringLiteral("\"")},
                                               {QStringLiteral("&apos;"), QStringLiteral("'")},
                                               {QStringLiteral("&nbsp;"), QStringLiteral("\u00A0")},
                                               {QStringLiteral("&copy;"), QStringLiteral("©")},
                                               {QStringLiteral("&mdash;"), QStringLiteral("—")},
                                               {QStringLiteral("&ndash;"), QStringLiteral("–")},
                                               {QStringLiteral("&hellip;"), QStringLiteral("…")}};
    return named.value(entity, entity);
}

int enterBlock(MD_BLOCKTYPE type, void* detail, void* user) {
    auto* c = static_cast<Collector*>(user);
    if (type == MD_BLOCK_DOC) return 0;
    const int level = type == MD_BLOCK_H ? int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) : 0;
    c->stack.push_back({type, c->nextIdentity++, level});
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* user) {
    auto* c = static_cast<Collector*>(user);
    if (type != MD_BLOCK_DOC && !c->stack.empty()) c->stack.pop_back();
    return 0;
}

int enterSpan(MD_SPANTYPE type, void*, void* user) {
    auto* c = static_cast<Collector*>(user);
    if (type == MD_SPAN_EM) ++c->emphasis;
    if (type == MD_SPAN_STRONG) ++c->strong;
    if (type == MD_SPAN_CODE) ++c->code;
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* user) {
    auto* c = static_cast<Collector*>(user);
    if (type == MD_SPAN_EM) --c->emphasis;
    if (type == MD_SPAN_STRONG) --c->strong;
    if (type == MD_SPAN_CODE) --c->code;
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    auto* c = static_cast<Collector*>(user);
    const QString piece = QString::fromUtf8(text, qsizetype(size));
    switch (type) {
        case MD_TEXT_NULLCHAR:
            c->add(QStringLiteral("\uFFFD"));
            break;
        case MD_TEXT_BR:
            c->add(QStringLiteral("\u2028"));
            break;
        case MD_TEXT_SOFTBR:
            c->add(QStringLiteral(" "));
            break;
        case MD_TEXT_ENTITY:
            c->add(entityText(piece));
            break;
        default:
            c->add(piece);
    }
    return 0;
}

void plainText(const QString& text, QTextDocument& document) {
    QTextCursor cursor(&document);
    cursor.setBlockFormat(blockFormat());
    cursor.insertText(text, textFormat(12, false, false, false));
}

}  // namespace

ZINTU_OPERATION(TextToPDFOperation){
    .id = QStringLiteral("text.to-pdf"),
    .title = QStringLiteral("Text → PDF"),
    .icon = QStringLiteral("doc.richtext"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("text to pdf"), QStringLiteral("txt to pdf"), QStringLiteral("rtf to pdf"),
                 QStringLiteral("markdown to pdf"), QStringLiteral("md to pdf")},
    .accepts = {.kinds = {{.types = {UniformType::PlainText, UniformType::RTF}},
                          {.extensions = {QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("md"),
                                          QStringLiteral("markdown"), QStringLiteral("rtf")}}}},
};

void markdownStyledText(const QString& markdown, QTextDocument& document) {
    Collector collector;
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    const QByteArray utf8 = markdown.toUtf8();
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector) != 0) {
        plainText(markdown, document);
        return;
    }
    QTextCursor cursor(&document);
    cursor.setBlockFormat(blockFormat());
    const QTextCharFormat body = textFormat(12, false, false, false);
    int lastIdentity = 0;
    bool startOfBlocks = true;
    bool empty = true;
    for (const Run& run : collector.runs) {
        double size = 12;
        bool heading = false;
        if (!run.blocks.empty()) {
            const bool newBlock = startOfBlocks || run.blocks.front().identity != lastIdentity;
            if (newBlock) {
                lastIdentity = run.blocks.front().identity;
                if (!empty) cursor.insertText(QStringLiteral("\n\n"), body);
            }
            startOfBlocks = false;
            for (const Block& block : run.blocks) {
                if (block.type == MD_BLOCK_H) {
                    size = kHeadingSizes[std::clamp(block.level, 1, 6) - 1];
                    heading = true;
                } else if (block.type == MD_BLOCK_LI && newBlock) {
                    cursor.insertText(QStringLiteral("•  "), body);
                }
            }
        }
        cursor.insertText(run.text, textFormat(size, run.strong || heading, run.emphasized, run.code));
        empty = false;
    }
}

void loadStyledText(const QString& path, QTextDocument& document) {
    const QByteArray bytes = readTextFileBytes(path);
    const QString extension = OutputNaming::extension(path).toLower();
    if (extension == u"rtf") {
        QTextCursor cursor(&document);
        cursor.setBlockFormat(blockFormat());
        if (readRTF(bytes, cursor)) return;
        document.clear();
    }
    const std::optional<QString> text = decodeText(bytes, TextFallback::windows1252);
    if (!text)
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + QFileInfo(path).fileName() +
                                               QStringLiteral(" as text."));
    if (extension == u"md" || extension == u"markdown")
        markdownStyledText(*text, document);
    else
        plainText(*text, document);
}

namespace {

// A paragraph is laid out whole, with room for every glyph of it at once, and a document keeps the
// layout of every paragraph: a file of one endless line, or just a long file, would need gigabytes.
// The text is laid out this many characters at a time instead (more when that does not fill two
// pages), each piece in a document of its own, so what is held at once follows the page.
constexpr qint64 kChunkCharacters = 20000;

struct PlacedLine {
    const QTextLayout* layout;
    int line;
    int blockPosition;
};

// The lines of a laid-out document by the page where their top lies: a line is never cut at a page
// edge nor drawn twice.
std::vector<std::vector<PlacedLine>> linesByPage(QTextDocument& chunk, const QTextBlock& begin) {
    std::vector<std::vector<PlacedLine>> pages(size_t(std::max(chunk.pageCount(), 1)));
    for (QTextBlock block = begin; block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const double top = layout->lineAt(i).y() + layout->position().y();
            const size_t page = size_t(std::clamp(int(top / kFrameHeight), 0, int(pages.size()) - 1));
            pages[page].push_back({layout, i, block.position()});
        }
    }
    return pages;
}

// The text from `from` to `to` of `document` in a new document laid out on the pages; the block
// its text starts in. A piece that starts inside a paragraph goes on with that paragraph's format;
// a piece that goes on from an earlier one starts `top` points down its first page, where its first
// line was in the whole (the space left by the paragraph before, which a layout gives only between
// two blocks: an empty block of no height holds it).
QTextBlock layOutPiece(const QTextDocument& document, int from, int to, std::optional<double> top,
                       QPdfWriter& writer, QTextDocument& chunk) {
    chunk.setUndoRedoEnabled(false);
    chunk.setDefaultFont(document.defaultFont());
    chunk.setDefaultTextOption(document.defaultTextOption());
    QTextCursor selection(const_cast<QTextDocument*>(&document));
    selection.setPosition(from);
    selection.setPosition(to, QTextCursor::KeepAnchor);
    QTextCursor into(&chunk);
    into.insertFragment(QTextDocumentFragment(selection));
    const QTextBlock source = document.findBlock(from);
    QTextBlockFormat format = source.blockFormat();
    if (top) format.setTopMargin(0);
    if (source.position() != from) format.setTextIndent(0);
    QTextCursor first(&chunk);
    first.setBlockFormat(format);
    first.setBlockCharFormat(source.charFormat());
    if (top) {
        first.insertBlock(format, source.charFormat());
        QTextBlockFormat spacer;
        spacer.setLineHeight(0, QTextBlockFormat::FixedHeight);
        // Margins are given in pixels of the screen's 96 dpi.
        spacer.setBottomMargin(*top * 96 / writer.logicalDpiY());
        first.setPosition(0);
        first.setBlockFormat(spacer);
    }
    chunk.documentLayout()->setPaintDevice(&writer);
    chunk.setDocumentMargin(0);
    chunk.setPageSize(QSizeF(kFrameWidth, kFrameHeight));
    return top ? chunk.begin().next() : chunk.begin();
}

}  // namespace

void renderPaginatedPDF(QTextDocument& document, const OutputWriter& output, const QString& fileName,
                        const OperationContext* context) {
    if (document.isEmpty() || document.characterCount() <= 1)
        throw OperationError::unsupportedInput(QStringLiteral("The file is empty."));
    const QString pdfPath = output.path();
    QPdfWriter writer(output.temporaryPath());
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setCreator(QString());
    QPainter painter;
    if (!painter.begin(&writer))
        throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                          QStringLiteral("Couldn't create PDF context"));
    const int end = document.characterCount() - 1;
    int from = 0;
    std::optional<double> top;
    qint64 budget = kChunkCharacters;
    bool firstPage = true;
    for (;;) {
        if (context) context->throwIfCancelled();
        const int to = int(std::min<qint64>(end, from + budget));
        QTextDocument chunk;
        const QTextBlock begin = layOutPiece(document, from, to, top, writer, chunk);
        const std::vector<std::vector<PlacedLine>> pages = linesByPage(chunk, begin);
        // Unless the piece runs to the end, its last page is only laid out again from its first
        // line on, with what follows: only the pages before it are final.
        size_t final = pages.size();
        int next = end;
        double nextTop = 0;
        if (to < end) {
            size_t last = pages.size() - 1;
            while (last > 0 && pages[last].empty()) --last;
            if (last == 0) {
                budget *= 2;
                continue;
            }
            final = last;
            const PlacedLine& carried = pages[last].front();
            const QTextLine line = carried.layout->lineAt(carried.line);
            next = from + carried.blockPosition - begin.position() + line.textStart();
            nextTop = line.y() + carried.layout->position().y() - double(last) * kFrameHeight;
        }
        // Every page must place something, so a line taller than a frame fails the file instead of
        // ending it early.
        for (size_t page = 0; page < final; ++page) {
            if (pages[page].empty())
                throw OperationError::failedBecause(
                    QStringLiteral("layout"), fileName + QStringLiteral(" has a line taller than a page."));
            if (!firstPage && !writer.newPage())
                throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                                  QStringLiteral("Couldn't add a page"));
            firstPage = false;
            painter.save();
            painter.translate(kMargin, kMargin - double(page) * kFrameHeight);
            for (const PlacedLine& placed : pages[page])
                placed.layout->lineAt(placed.line).draw(&painter, placed.layout->position());
            painter.restore();
        }
        if (to == end) break;
        from = next;
        top = nextTop;
    }
    if (!painter.end())
        throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                          QStringLiteral("Couldn't finish the PDF"));
}

FileResult TextToPDFOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    loadStyledText(input.path(), document);
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("pdf"), QStringLiteral("pdf"));
    renderPaginatedPDF(document, writer, input.fileName(), &context);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Rendered ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
