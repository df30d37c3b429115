#include "operations/documents/TextToPDFOperation.h"

#include "framework/OpenedFile.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "richtext/PaginatedPDF.h"
#include "richtext/RtfReader.h"
#include "textcodec/CharacterReferences.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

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
#include <utility>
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

// A text file from outside, decoded a piece at a time as the pages ask for more, in the encoding
// the one decoder finds for the whole file: both read from the one file opened for it.
class TextPieces {
public:
    TextPieces(const OpenedFile& file, const QString& fileName, const OperationContext& context)
        : m_file(file), m_context(context), m_buffer(kPieceBytes, Qt::Uninitialized) {
        const std::optional<TextEncoding> encoding =
            file.readThrough([&](const QString& openable) { return detectFileEncoding(openable, &context); });
        if (!encoding)
            throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileName +
                                                   QStringLiteral(" as text."));
        m_decoder.emplace(*encoding);
    }

    // The next piece of the text; none after the last.
    std::optional<QString> next() {
        while (!m_done) {
            m_context.throwIfCancelled();
            const qint64 n = m_file.read(m_offset, m_buffer.data(), kPieceBytes);
            m_offset += n;
            if (n == 0) {
                m_done = true;
                QString rest = m_decoder->finish();
                if (!rest.isEmpty()) return rest;
                break;
            }
            QString text = m_decoder->decode(QByteArrayView(m_buffer).first(n));
            if (!text.isEmpty()) return text;
        }
        return std::nullopt;
    }

private:
    static constexpr qint64 kPieceBytes = 64 << 10;
    const OpenedFile& m_file;
    const OperationContext& m_context;
    QByteArray m_buffer;
    qint64 m_offset = 0;
    std::optional<TextDecoder> m_decoder;
    bool m_done = false;
};

// Plain text goes on in the body style as it comes. A CR that ends a piece waits for the next: with
// an LF after it, the two are one line break.
class PlainFeed {
public:
    explicit PlainFeed(TextPieces& pieces) : m_pieces(pieces) {}
    bool appendTo(QTextDocument& document) {
        const std::optional<QString> piece = m_pieces.next();
        QString text = std::exchange(m_heldCR, QString());
        if (!piece && text.isEmpty()) return false;
        if (piece) {
            text += *piece;
            if (text.endsWith(u'\r')) {
                text.chop(1);
                m_heldCR = QStringLiteral("\r");
            }
        }
        QTextCursor end(&document);
        end.movePosition(QTextCursor::End);
        end.insertText(text, m_format);
        return true;
    }

private:
    TextPieces& m_pieces;
    QString m_heldCR;
    const QTextCharFormat m_format = textFormat(12, false, false, false);
};

// Markdown restyled a stretch of blocks at a time: the text is parsed up to a blank line that a
// new block follows (a line that is not indented, outside fenced code), once a stretch holds
// kStretch characters, so that no parse holds the whole text. Lines keep the breaks they have (the
// parser reads a CR LF and an LF alike only mostly). A line past the text bound is refused, and a
// stretch that finds no place to end within it.
class MarkdownFeed {
public:
    MarkdownFeed(TextPieces& pieces, const QString& fileName) : m_pieces(pieces), m_fileName(fileName) {}

    bool appendTo(QTextDocument& document) {
        QString stretch;
        bool afterBlank = false;
        for (;;) {
            const QStringView line = peekLine();
            if (line.isNull()) break;
            const bool blank = line.trimmed().isEmpty();
            const bool newBlock = !blank && !line.front().isSpace();
            if (stretch.size() >= kStretch && afterBlank && newBlock && !m_fence) break;
            if (stretch.size() + line.size() > kTextLengthBound)
                throw longerThanCanBeRead(m_fileName, QStringLiteral("a block"));
            trackFence(line);
            stretch += line;
            afterBlank = blank;
            m_at += line.size();
            m_peeked = false;
        }
        if (stretch.isEmpty()) return false;
        QTextCursor end(&document);
        end.movePosition(QTextCursor::End);
        m_style.add(stretch, end);
        return true;
    }

private:
    static constexpr qsizetype kStretch = 64 << 10;

    // The next line with its break (LF, CR LF or a lone CR; the last line may have none), read no
    // further than the text bound; null at the end of the text.
    QStringView peekLine() {
        for (;;) {
            const qsizetype size = m_text.size();
            m_scanned = std::max(m_scanned, m_at);
            for (; m_scanned < size; ++m_scanned)
                if (m_text[m_scanned] == u'\n' || m_text[m_scanned] == u'\r') break;
            const bool found = m_scanned < size;
            // A CR at the end of what was read may be the first half of a CR LF.
            if (found && (m_text[m_scanned] == u'\n' || m_scanned + 1 < size || m_ended)) {
                if (!m_peeked && m_scanned - m_at > kTextLengthBound) throw lineTooLong(m_fileName, m_line);
                qsizetype end = m_scanned + 1;
                if (m_text[m_scanned] == u'\r' && end < size && m_text[end] == u'\n') ++end;
                if (!m_peeked) {
                    m_peeked = true;
                    ++m_line;
                }
                return QStringView(m_text).mid(m_at, end - m_at);
            }
            if (m_scanned - m_at > kTextLengthBound) throw lineTooLong(m_fileName, m_line + 1);
            if (m_ended) {
                if (m_at == size) return {};
                if (!m_peeked) {
                    m_peeked = true;
                    ++m_line;
                }
                return QStringView(m_text).mid(m_at);
            }
            // Read on, keeping only what is not taken yet.
            m_text.remove(0, m_at);
            m_scanned -= m_at;
            m_at = 0;
            if (const std::optional<QString> piece = m_pieces.next())
                m_text += *piece;
            else
                m_ended = true;
        }
    }

    // A fence opens with three or more backticks or tildes (indented three spaces at most) and
    // closes with as many of the same or more, and nothing else on its line.
    void trackFence(QStringView line) {
        qsizetype at = 0;
        while (at < line.size() && at < 3 && line[at] == u' ') ++at;
        if (at >= line.size() || (line[at] != u'`' && line[at] != u'~')) return;
        const QChar mark = line[at];
        qsizetype run = 0;
        while (at + run < line.size() && line[at + run] == mark) ++run;
        if (run < 3) return;
        if (!m_fence) {
            m_fence = true;
            m_fenceMark = mark;
            m_fenceLength = run;
        } else if (mark == m_fenceMark && run >= m_fenceLength && line.mid(at + run).trimmed().isEmpty()) {
            m_fence = false;
        }
    }

    TextPieces& m_pieces;
    QString m_fileName;
    // Text read and not yet taken into a stretch, from m_at; scanned for a line break up to m_scanned.
    QString m_text;
    qsizetype m_at = 0, m_scanned = 0;
    qint64 m_line = 0;
    bool m_peeked = false;  // the line at m_at was counted
    bool m_ended = false;
    bool m_fence = false;
    QChar m_fenceMark;
    qsizetype m_fenceLength = 0;
    MarkdownStyle m_style;
};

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

void MarkdownStyle::add(const QString& markdown, QTextCursor& cursor) {
    Collector collector;
    collector.nextIdentity = m_nextIdentity;
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    const QByteArray utf8 = markdown.toUtf8();
    const QTextCharFormat body = textFormat(12, false, false, false);
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector) != 0) {
        cursor.insertText(markdown, body);
        m_empty = m_empty && markdown.isEmpty();
        return;
    }
    m_nextIdentity = collector.nextIdentity;
    for (const Run& run : collector.runs) {
        double size = 12;
        bool heading = false;
        if (!run.blocks.empty()) {
            const bool newBlock = m_startOfBlocks || run.blocks.front().identity != m_lastIdentity;
            if (newBlock) {
                m_lastIdentity = run.blocks.front().identity;
                if (!m_empty) cursor.insertText(QStringLiteral("\n\n"), body);
            }
            m_startOfBlocks = false;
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
        m_empty = false;
    }
}

FileResult TextToPDFOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const QString path = input.path();
    const QString extension = OutputNaming::extension(path).toLower();
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    const auto render = [&](const MoreText& more) {
        context.throwIfCancelled();
        OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(path), QStringLiteral("pdf"),
                            QStringLiteral("pdf"));
        renderPaginatedPDF(document, writer, &context, {}, more);
        const QString made = writer.commit();
        context.setStatus(QStringLiteral("Rendered ") + input.fileName());
        return OutputFile::primary(made);
    };
    // Every reading of the file reads the one file opened here.
    const OpenedFile file(path);
    if (extension == u"rtf") {
        // RTF is read whole, as its groups may reach across all of it; a file that is not RTF is
        // set as plain text.
        QByteArray bytes;
        for (qint64 n = -1; n != 0;) {
            context.throwIfCancelled();
            if (bytes.size() > kMaxRTFBytes)
                throw OperationError::unsupportedInput(input.fileName() + QStringLiteral(" is too large."));
            const qsizetype at = bytes.size();
            bytes.resize(at + (1 << 20));
            n = file.read(at, bytes.data() + at, 1 << 20);
            bytes.resize(at + n);
        }
        QTextCursor cursor(&document);
        cursor.setBlockFormat(blockFormat());
        if (readRTF(bytes, cursor)) return render({});
        document.clear();
    }
    // Text is read as the pages ask for it, so that what is held follows the page, not the file.
    QTextCursor(&document).setBlockFormat(blockFormat());
    TextPieces pieces(file, input.fileName(), context);
    if (extension == u"md" || extension == u"markdown") {
        MarkdownFeed markdown(pieces, input.fileName());
        return render([&](QTextDocument& into) { return markdown.appendTo(into); });
    }
    PlainFeed plain(pieces);
    return render([&](QTextDocument& into) { return plain.appendTo(into); });
}

}  // namespace zintu
