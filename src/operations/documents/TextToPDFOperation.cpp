#include "operations/documents/TextToPDFOperation.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "richtext/PaginatedPDF.h"
#include "richtext/RtfReader.h"
#include "textcodec/CharacterReferences.h"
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

// An entity as the Markdown parser hands it over; one whose name is not known stays as written.
QString entityText(const QString& entity) {
    const CharacterReference found = characterReferenceAt(entity, ReferenceNames::html);
    if (found.length != entity.size()) return entity;
    return QString::fromUcs4(&found.character, 1);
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

FileResult TextToPDFOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    loadStyledText(input.path(), document);
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("pdf"), QStringLiteral("pdf"));
    renderPaginatedPDF(document, writer, &context);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Rendered ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
