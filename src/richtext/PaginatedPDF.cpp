#include "richtext/PaginatedPDF.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "pdfengine/PdfTextLayer.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"
#include "richtext/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextObjectInterface>
#include <QUrl>

#include <poppler-qt6.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace zintu {

static_assert(kParagraphLabelProperty > QTextFormat::UserProperty);

namespace {

// A paragraph is laid out whole, with room for every glyph of it at once, and a document keeps the
// layout of every paragraph: a file of one endless line, or just a long file, would need gigabytes.
// The text is laid out this many characters at a time instead (more when that does not fill two
// pages, and a table always whole), each piece in a document of its own, so what is held at once
// follows the page.
constexpr qint64 kChunkCharacters = 20000;

// The outermost frame, other than the whole text, that holds `position`; null when none does.
QTextFrame* outerFrameAt(const QTextDocument& document, int position) {
    if (position < 0 || position >= document.characterCount()) return nullptr;
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position);
    QTextFrame* frame = cursor.currentFrame();
    while (frame && frame->parentFrame() && frame->parentFrame() != document.rootFrame())
        frame = frame->parentFrame();
    if (!frame || frame == document.rootFrame() || frame->firstPosition() > frame->lastPosition())
        return nullptr;
    return frame;
}

// Where a piece may start: a line of a paragraph outside any table, or a table as a whole.
struct Start {
    double top, bottom;  // on the laid-out piece
    int position;        // in the piece
    bool frame;
};

// The lines and tables of a laid-out piece in their order down the pages, from `begin` on.
std::vector<Start> startsOf(QTextDocument& chunk, const QTextBlock& begin) {
    std::vector<Start> starts;
    QAbstractTextDocumentLayout* layout = chunk.documentLayout();
    for (QTextFrame::iterator it = chunk.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (frame->firstPosition() < begin.position() || frame->firstPosition() > frame->lastPosition())
                continue;
            const QRectF box = layout->frameBoundingRect(frame);
            starts.push_back({box.top(), box.bottom(), frame->firstPosition() - 1, true});
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (block.position() < begin.position()) continue;
        const QTextLayout* lines = block.layout();
        const double origin = layout->blockBoundingRect(block).top();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            starts.push_back({origin + line.y(), origin + line.y() + line.height(),
                              block.position() + line.textStart(), false});
        }
    }
    return starts;
}

// A list item's number or bullet, drawn as text where the layout would draw its own: the layout
// draws bullets as shapes, which leave nothing in the PDF's text, and a numbered list cut between
// two pieces starts again at one. A paragraph's own label is drawn in their place.
struct Marker {
    int position;  // of its paragraph in the piece
    QString text;
    // From where it starts to where its paragraph's first line does: the label and its gap.
    double room = 0;
};

QString bulletText(int style) {
    switch (style) {
        case QTextListFormat::ListCircle:
            return QStringLiteral("\u25E6");
        case QTextListFormat::ListSquare:
            return QStringLiteral("\u25AA");
        default:
            return QStringLiteral("\u2022");
    }
}

// The label of item `number` (from one) of a numbered list, as the layout writes it.
QString itemLabel(const QTextListFormat& format, int number, Qt::LayoutDirection direction) {
    QString label;
    switch (format.style()) {
        case QTextListFormat::ListLowerAlpha:
        case QTextListFormat::ListUpperAlpha: {
            const char16_t first = format.style() == QTextListFormat::ListLowerAlpha ? u'a' : u'A';
            for (int rest = number; rest > 0; rest = (rest - 1) / 26)
                label.prepend(QChar(first + (rest - 1) % 26));
            break;
        }
        case QTextListFormat::ListLowerRoman:
        case QTextListFormat::ListUpperRoman: {
            static const std::pair<int, const char*> numerals[] = {
                {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
            if (number >= 5000) {
                label = QStringLiteral("?");
                break;
            }
            for (int rest = number; const auto& [value, letters] : numerals) {
                for (; rest >= value; rest -= value) label += QLatin1String(letters);
            }
            if (format.style() == QTextListFormat::ListUpperRoman) label = label.toUpper();
            break;
        }
        default:
            label = QString::number(number);
    }
    const QString prefix = format.numberPrefix();
    const QString suffix =
        format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
    return direction == Qt::RightToLeft ? suffix + label + prefix : prefix + label + suffix;
}

// The label of a paragraph outside any list, with room made for it and its gap before the
// paragraph's first line: a tab reaches the next half-inch stop past the label and a space.
Marker labelOutsideList(const QTextBlock& block, const QString& label, const QPaintDevice& page) {
    const QString text = label.trimmed();
    const QFontMetricsF metrics(QFont(QTextCursor(block).charFormat().font(), &page));
    double room = metrics.horizontalAdvance(text);
    if (label.endsWith(u'\t')) {
        const double stop = page.logicalDpiX() / 2.0;
        room = std::ceil((room + metrics.horizontalAdvance(u' ')) / stop) * stop;
    } else if (label.endsWith(u' ')) {
        room += metrics.horizontalAdvance(u' ');
    }
    // In pixels of the layout's device, as a text indent is.
    QTextBlockFormat format = block.blockFormat();
    format.setTextIndent(format.textIndent() + room);
    QTextCursor(block).setBlockFormat(format);
    return {block.position(), text, room};
}

// The label of a list item (ending with its gap: a tab, a space or nothing), which goes in the room
// its list leaves before the item's text, `given`: against the text, a space before it, when it
// fits there. A wider one starts where that room starts, as a word processor sets a label longer
// than its hanging indent, and the item's first line moves along to follow it after its gap, set
// as a space (a tab's stop would part label and text so far that a reader of the page's text takes
// them for two columns); so no label reaches back past its room, or off the page.
Marker listItemLabel(const QTextBlock& item, const QString& label, const QPaintDevice& page, double given) {
    const QString text = label.trimmed();
    const QFontMetricsF metrics(QFont(QTextCursor(item).charFormat().font(), &page));
    const double width = metrics.horizontalAdvance(text);
    const double space = metrics.horizontalAdvance(u' ');
    if (width + space <= given) return {item.position(), text, width + space};
    const bool gap = label.endsWith(u'\t') || label.endsWith(u' ');
    const double room = std::max(width + (gap ? space : 0), given);
    // In pixels of the layout's device, as a text indent is.
    QTextBlockFormat format = item.blockFormat();
    format.setTextIndent(format.textIndent() + room - given);
    QTextCursor(item).setBlockFormat(format);
    return {item.position(), text, room};
}

// The markers of the piece's list items, each list numbered on from where its first item stands
// in the whole text, and the labels of its paragraphs outside lists; the piece's lists are left
// without markers of their own. `shift` is where the piece's text starts in it, `from` where that
// text starts in `document`.
std::vector<Marker> takeMarkers(QTextDocument& chunk, const QTextDocument& document, int from, int shift,
                                const QPaintDevice& page) {
    std::vector<Marker> markers;
    std::vector<QTextList*> lists;
    // The room each level of a list leaves before its items' text, where their labels go: the
    // layout's indent, in pixels of the screen's 96 dpi.
    const double step = chunk.indentWidth() * page.logicalDpiY() / 96.0;
    for (QTextBlock block = chunk.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (!list && block.blockFormat().hasProperty(kParagraphLabelProperty)) {
            // A paragraph carried on from the piece before has its label there.
            const int inDocument = from + block.position() - shift;
            const QString label = block.blockFormat().stringProperty(kParagraphLabelProperty);
            if (document.findBlock(inDocument).position() == inDocument && !label.trimmed().isEmpty())
                markers.push_back(labelOutsideList(block, label, page));
            continue;
        }
        if (!list || std::find(lists.begin(), lists.end(), list) != lists.end()) continue;
        lists.push_back(list);
        const QTextBlock source = document.findBlock(from + list->item(0).position() - shift);
        const QTextList* whole = source.textList();
        const int before = whole ? whole->itemNumber(source) : 0;
        const QTextListFormat format = list->format();
        for (int i = 0; i < list->count(); ++i) {
            const QTextBlock item = list->item(i);
            // A paragraph carried on from the piece before has its marker there.
            const int inDocument = from + item.position() - shift;
            if (document.findBlock(inDocument).position() != inDocument) continue;
            const int style = item.blockFormat().hasProperty(QTextFormat::ListStyle)
                                  ? item.blockFormat().intProperty(QTextFormat::ListStyle)
                                  : format.style();
            QString text;  // with its gap
            if (item.blockFormat().hasProperty(kParagraphLabelProperty)) {
                text = item.blockFormat().stringProperty(kParagraphLabelProperty);
            } else if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
                       style == QTextListFormat::ListSquare) {
                text = bulletText(style) + u' ';
            } else if (style != QTextListFormat::ListStyleUndefined) {
                QTextListFormat own = format;
                own.setStyle(QTextListFormat::Style(style));
                text = itemLabel(own, before + i + 1, item.textDirection()) + u' ';
            }
            if (!text.trimmed().isEmpty()) markers.push_back(listItemLabel(item, text, page, step));
        }
    }
    for (QTextList* list : lists) {
        QTextListFormat format = list->format();
        format.setStyle(QTextListFormat::ListStyleUndefined);
        list->setFormat(format);
    }
    return markers;
}

// A marker laid out before the first line of its paragraph, as the layout places a numbered one.
struct PlacedMarker {
    std::shared_ptr<QTextLayout> text;
    QPointF at;
    QBrush foreground;
};

PlacedMarker placeMarker(QTextDocument& chunk, const Marker& marker, const QPaintDevice& page) {
    const QTextBlock block = chunk.findBlock(marker.position);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) return {};
    const QTextCharFormat format = QTextCursor(block).charFormat();
    const QFont font(format.font(), &page);
    const QFontMetricsF metrics(font);
    const Qt::LayoutDirection direction = block.textDirection();
    const QRectF first = layout->lineAt(0).naturalTextRect().translated(
        chunk.documentLayout()->blockBoundingRect(block).topLeft());
    const double width = metrics.horizontalAdvance(marker.text);
    // Never past the edge of the text's frame, where the page's margin would cut it off.
    const double x = direction == Qt::RightToLeft
                         ? std::min(first.right() + marker.room, chunk.pageSize().width()) - width
                         : std::max(first.left() - marker.room, 0.0);
    auto text = std::make_shared<QTextLayout>(marker.text, font, &page);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(direction);
    text->setTextOption(option);
    text->beginLayout();
    QTextLine line = text->createLine();
    if (line.isValid()) line.setLeadingIncluded(true);
    text->endLayout();
    const QBrush foreground = format.foreground();
    return {std::move(text), QPointF(x, first.top()),
            foreground.style() == Qt::NoBrush ? QBrush(Qt::black) : foreground};
}

// Pictures too tall or too wide for a frame are scaled down to fit it, keeping their shape: a
// picture cut at a page's edge would lose what lies beyond it.
void fitPictures(QTextDocument& chunk, const PageFrame& frame, const QPaintDevice& page) {
    QTextObjectInterface* handler = chunk.documentLayout()->handlerForObject(QTextFormat::ImageObject);
    if (!handler) return;
    // Sizes in a picture's format are in pixels of the screen's 96 dpi.
    const double devicePerPixel = page.logicalDpiY() / 96.0;
    struct Picture {
        int position, length;
        QTextImageFormat format;
    };
    std::vector<Picture> pictures;
    for (QTextBlock block = chunk.begin(); block.isValid(); block = block.next()) {
        // Room is left for the line the picture stands on and the spacing of its paragraph.
        const QTextBlockFormat paragraph = block.blockFormat();
        const double spacing = paragraph.lineHeightType() == QTextBlockFormat::ProportionalHeight
                                   ? std::max(100.0, paragraph.lineHeight()) / 100
                                   : 1.0;
        const double maxHeight = std::max(frame.height / 4, (frame.height - 24) / spacing);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QSizeF size = handler->intrinsicSize(&chunk, fragment.position(), format);
            if (size.width() <= 0 || size.height() <= 0) continue;
            const double scale = std::min({1.0, frame.width / size.width(), maxHeight / size.height()});
            if (scale >= 1) continue;
            format.setWidth(size.width() * scale / devicePerPixel);
            format.setHeight(size.height() * scale / devicePerPixel);
            pictures.push_back({fragment.position(), fragment.length(), format});
        }
    }
    for (const Picture& picture : pictures) {
        QTextCursor cursor(&chunk);
        cursor.setPosition(picture.position);
        cursor.setPosition(picture.position + picture.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
    }
}

// Sets the fonts of `text` as the pages draw them, its default font `font`. No ligatures where
// they only adorn the text: one would come out of the PDF's text as one character ("\uFB01" for
// "fi"), which searching and copying do not take for its letters. Qt sets no ligature in text with
// a letter spacing of its own, here one that changes nothing. Emoji in colour, and the scripts that
// need a face of their own in it first (see pdf::leadingFaces).
void setPageFonts(QTextDocument& text, QFont font) {
    if (font.letterSpacing() == 0) font.setLetterSpacing(QFont::PercentageSpacing, 100);
    text.setDefaultFont(font);
    const QStringList defaultFamilies =
        font.families().isEmpty() ? QStringList{font.family()} : font.families();
    struct Fonts {
        int position, length;
        QTextCharFormat format;
    };
    std::vector<Fonts> fonts;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        const std::vector<pdf::LeadingFace> faces = pdf::leadingFaces(block.text());
        if (faces.empty()) continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position() - block.position();
            const int end = start + fragment.length();
            for (const pdf::LeadingFace& face : faces) {
                const int from = std::max(start, int(face.from)), to = std::min(end, int(face.to));
                if (from >= to) continue;
                QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat()) continue;
                format.setFontFamilies(face.before(format.fontFamilies().toStringList(), font));
                fonts.push_back({block.position() + from, to - from, format});
            }
        }
    }
    for (const Fonts& run : fonts) {
        QTextCursor cursor(&text);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

// The text from `from` to `to` of `document` in a new document to be laid out on the pages; the block
// its text starts in, at the same place in the piece as `from` in the whole but for the paragraphs
// before it. A piece that starts inside a paragraph goes on with that paragraph's format; one that
// starts with a table (`startsWithTable`) has an empty paragraph before it, as every table does. A
// piece that goes on from an earlier one starts `top` points down its first page, where its first
// line was in the whole (the space left by the paragraph before, which a layout gives only between
// two blocks: an empty block of no height holds it). A page break before the piece's first
// paragraph or table is where its page starts already.
QTextBlock makePiece(const QTextDocument& document, int from, int to, std::optional<double> top,
                     bool startsWithTable, QPdfWriter& writer, QTextDocument& chunk) {
    chunk.setUndoRedoEnabled(false);
    chunk.setDefaultTextOption(document.defaultTextOption());
    QTextCursor selection(const_cast<QTextDocument*>(&document));
    selection.setPosition(from);
    selection.setPosition(to, QTextCursor::KeepAnchor);
    QTextCursor into(&chunk);
    into.insertFragment(QTextDocumentFragment(selection));
    setPageFonts(chunk, document.defaultFont());
    // A piece that starts in a list item gets an empty paragraph before it.
    int lead = std::max(0, chunk.characterCount() - 1 - (to - from));
    QTextCursor first(&chunk);
    if (top && lead == 0) {
        first.insertBlock();
        lead = 1;
    }
    const QTextBlock source = document.findBlock(from);
    QTextBlockFormat format = startsWithTable ? QTextBlockFormat() : source.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    if (top) format.setTopMargin(0);
    if (source.position() != from) format.setTextIndent(0);
    first.setPosition(lead);
    first.setBlockFormat(format);
    if (!startsWithTable) first.setBlockCharFormat(source.charFormat());
    const QTextBlock begin = first.block();
    if (QTextFrame* table = outerFrameAt(chunk, begin.position() + begin.length());
        table && table->firstPosition() == begin.position() + begin.length()) {
        QTextFrameFormat tableFormat = table->frameFormat();
        tableFormat.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        table->setFrameFormat(tableFormat);
    }
    for (QTextBlock block = chunk.begin(); block.isValid() && block.position() < lead; block = block.next()) {
        if (QTextList* list = block.textList()) list->remove(block);
        QTextBlockFormat spacer;
        spacer.setLineHeight(0, QTextBlockFormat::FixedHeight);
        // Margins are given in pixels of the screen's 96 dpi.
        if (block.position() == 0) spacer.setBottomMargin(top.value_or(0) * 96 / writer.logicalDpiY());
        QTextCursor(block).setBlockFormat(spacer);
    }
    chunk.documentLayout()->setPaintDevice(&writer);
    return chunk.findBlock(lead);
}

// Whether the styled text shows any character: pictures, white space and what draws nothing of its
// own (a zero-width space, a joiner, a direction mark, a control character) are none.
bool showsText(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const char32_t c : block.text().toUcs4()) {
            if (!QChar::isSpace(c) && c != QChar::ObjectReplacementCharacter &&
                QChar::category(c) != QChar::Other_Control &&
                !u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
                return true;
        }
    }
    return false;
}

// Whether a PDF reader finds text on any page of the PDF at `path`, read until one shows some.
bool pdfShowsText(const QString& path, const OperationContext* context) {
    const std::unique_ptr<Poppler::Document> read = pdf::loadRenderable(path);
    if (!read) return false;
    for (int i = 0; i < read->numPages(); ++i) {
        if (context) context->throwIfCancelled();
        const std::unique_ptr<Poppler::Page> page(read->page(i));
        if (!page) continue;
        // Its words wherever they stand: a line taller than the page stands partly off it.
        for (const std::unique_ptr<Poppler::TextBox>& word : page->textList())
            if (!word->text().trimmed().isEmpty()) return true;
    }
    return false;
}

// Headers and footers stand this far from the page's edge at the least, and this far from the text.
constexpr double kRunningEdge = 24, kRunningGap = 6;

// The header and footer variants of a document, each laid out once in the frame's width.
class RunningParts {
public:
    RunningParts(const QTextDocument& document, const PageFrame& frame, QPdfWriter& writer) {
        for (const RunningPart part : {RunningPart::header, RunningPart::footer}) {
            // The first page, a left page and a right one show every variant there is.
            for (int page = 1; page <= 3; ++page) {
                const QTextDocument* source = runningText(document, part, page);
                if (!source || find(source)) continue;
                std::unique_ptr<QTextDocument> copy(source->clone());
                copy->setUndoRedoEnabled(false);
                // Only what a quarter of the frame holds shows: at a quarter of a point wide and a
                // point high at the least, no more characters than the frame has square points.
                // The rest of a longer part would be laid out, and passed over on every page.
                const int shown = int(frame.width * frame.height) + 1;
                if (copy->characterCount() > shown) {
                    QTextCursor rest(copy.get());
                    rest.setPosition(shown);
                    rest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                    rest.removeSelectedText();
                }
                setPageFonts(*copy, document.defaultFont());
                copy->documentLayout()->setPaintDevice(&writer);
                copy->setDocumentMargin(0);
                copy->setTextWidth(frame.width);
                // A part taller than a quarter of the text's frame is cut there.
                const double height = std::min(copy->size().height(), frame.height / 4);
                (part == RunningPart::header ? m_headerHeight : m_footerHeight) =
                    std::max(part == RunningPart::header ? m_headerHeight : m_footerHeight, height);
                m_parts.push_back({source, std::move(copy), height});
            }
        }
    }

    // The frame the text keeps to, made shorter where a header or footer needs more room than its
    // margin leaves.
    PageFrame textFrame(const PageFrame& frame, double pageHeight) const {
        PageFrame text = frame;
        if (m_headerHeight > 0) {
            const double needed = kRunningEdge + m_headerHeight + kRunningGap;
            if (needed > text.top) {
                text.height -= needed - text.top;
                text.top = needed;
            }
        }
        if (m_footerHeight > 0) {
            const double needed = kRunningEdge + m_footerHeight + kRunningGap;
            const double bottom = pageHeight - (text.top + text.height);
            if (needed > bottom) text.height -= needed - bottom;
        }
        return text;
    }

    // Draws page `page`'s header above the text's frame and its footer below it.
    void draw(const QTextDocument& document, int page, const PageFrame& frame, QPainter& painter,
              QPaintDevice& canvas) const {
        for (const RunningPart part : {RunningPart::header, RunningPart::footer}) {
            const Laid* laid = find(runningText(document, part, page));
            if (!laid) continue;
            const double top = part == RunningPart::header ? frame.top - kRunningGap - laid->height
                                                           : frame.top + frame.height + kRunningGap;
            painter.save();
            painter.setClipRect(QRectF(0, top, painter.device()->width(), laid->height));
            QPainter layer(&canvas);
            layer.translate(frame.left, top);
            QAbstractTextDocumentLayout::PaintContext paint;
            paint.clip = QRectF(0, 0, frame.width, laid->height);
            paint.palette.setColor(QPalette::Text, Qt::black);
            laid->text->documentLayout()->draw(&layer, paint);
            layer.end();
            painter.restore();
        }
    }

private:
    struct Laid {
        const QTextDocument* source;
        std::unique_ptr<QTextDocument> text;
        double height;
    };
    const Laid* find(const QTextDocument* source) const {
        if (!source) return nullptr;
        for (const Laid& laid : m_parts)
            if (laid.source == source) return &laid;
        return nullptr;
    }
    std::vector<Laid> m_parts;
    double m_headerHeight = 0, m_footerHeight = 0;
};

// Marks the runs of text whose glyphs do not say what they stand for in the PDF the writer left in
// `output`'s temporary, which is written again.
void markTextLayer(const pdf::PdfTextLayer& textLayer, OutputWriter& output,
                   const OperationContext* context) {
    const QUrl target = QUrl::fromLocalFile(output.path());
    QFile written(output.temporaryPath());
    if (!written.open(QIODevice::ReadOnly)) throw OperationError::writeFailed(target, written.errorString());
    const QByteArray bytes = written.readAll();
    written.close();
    QPDF pdf;
    try {
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("text", bytes.constData(), size_t(bytes.size()));
        textLayer.mark(pdf);
    } catch (const std::exception& error) {
        throw OperationError::engineFailed(QStringLiteral("PDF"), QString::fromUtf8(error.what()));
    }
    if (!output.file().resize(0)) throw OperationError::writeFailed(target, output.file().errorString());
    const OperationContext none;
    pdf::writePdfTo(pdf, output, context ? *context : none, QStringLiteral("Couldn't write the PDF"));
}

}  // namespace

void renderPaginatedPDF(QTextDocument& document, OutputWriter& output, const OperationContext* context,
                        const PageFrame& pageFrame, const MoreText& more) {
    // A text fed in parts is held from where the pages have reached to a little past the next
    // piece: twice a piece's characters at the least, while there is more.
    bool fedWhole = !more;
    bool shown = false;
    const auto feed = [&](int from, qint64 wanted) {
        if (fedWhole) return;
        if (context) context->throwIfCancelled();
        const int before = document.characterCount();
        while (!fedWhole && document.characterCount() - 1 - from < wanted) fedWhole = !more(document);
        if (!shown && document.characterCount() > before) shown = showsText(document);
    };
    feed(0, 2 * kChunkCharacters);
    const bool empty = document.isEmpty() || document.characterCount() <= 1;
    if (empty && !pageFrame.blankPageWhenEmpty)
        throw OperationError::unsupportedInput(QStringLiteral("The file is empty."));
    const QString pdfPath = output.path();
    // Written through the output's own file, which keeps the error of every write that fails (a
    // full disk) until the output is flushed: Qt's writer looks at it only between pages.
    QPdfWriter writer(&output.file());
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setCreator(QString());
    QPainter painter;
    if (!painter.begin(&writer))
        throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                          QStringLiteral("Couldn't create PDF context"));
    const RunningParts running(document, pageFrame, writer);
    const PageFrame frame = running.textFrame(pageFrame, writer.height());
    if (empty) {
        // The blank page still shows the header and footer the document has.
        pdf::PdfTextLayer textLayer;
        pdf::PdfCanvas runningCanvas(painter, writer, textLayer);
        running.draw(document, 1, frame, painter, runningCanvas);
        textLayer.throwIfMissing();
        if (!painter.end())
            throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                              QStringLiteral("Couldn't finish the PDF"));
        output.flush();
        if (textLayer.needsMarking()) markTextLayer(textLayer, output, context);
        return;
    }
    // A page's content goes through the canvas on its way to the PDF. The layout paints a whole
    // block whenever any of it shows, and with it the last line above the page: text goes on only
    // where its baseline lies inside the page's frame, so each line lands on exactly one page. A run
    // of text taller than the frame, which no page holds, goes on every page it reaches, cut by the
    // frame. Everything else (rules, borders, shading, pictures) goes on as it is, cut by the frame.
    pdf::PdfTextLayer textLayer;
    const double bandTop = frame.top, bandBottom = frame.top + frame.height;
    pdf::PdfCanvas device(
        painter, writer, textLayer,
        [bandTop, bandBottom](const QPointF& at, const QTextItem& item, const QPainter& target) {
            const QTransform& transform = target.transform();
            const double baseline = transform.map(at).y();
            const bool tallerThanBand =
                (item.ascent() + item.descent()) * transform.m22() > bandBottom - bandTop;
            return tallerThanBand || (baseline >= bandTop && baseline < bandBottom);
        });
    pdf::PdfCanvas runningCanvas(painter, writer, textLayer);
    int pageNumber = 0;
    int from = 0;
    std::optional<double> top;
    bool startsWithFrame = false;
    qint64 budget = kChunkCharacters;
    bool firstPage = true;
    for (;;) {
        if (context) context->throwIfCancelled();
        feed(from, 2 * budget);
        const int end = document.characterCount() - 1;
        int to = int(std::min<qint64>(end, from + budget));
        // A table is laid out whole: one cut short would lose its rows' shared widths and borders.
        if (const QTextFrame* table = outerFrameAt(document, to); table && to > table->firstPosition() - 1)
            to = std::min(end, table->lastPosition() + 1);
        // The piece asks the whole document for its pictures, which decides where they may come from.
        QTextDocument chunk(&document);
        chunk.setBaseUrl(document.baseUrl());
        const QTextBlock begin = makePiece(document, from, to, top, startsWithFrame, writer, chunk);
        const int shift = begin.position();
        fitPictures(chunk, frame, writer);
        const std::vector<Marker> markers = takeMarkers(chunk, document, from, shift, writer);
        // Laid out only now, whole: a layout made before the changes above would be redone in part,
        // and parts after a table can be left out of it.
        chunk.setDocumentMargin(0);
        chunk.setPageSize(QSizeF(frame.width, frame.height));
        const int pageCount = std::max(chunk.pageCount(), 1);
        const std::vector<Start> starts = startsOf(chunk, begin);

        // Unless the piece runs to the end, its last pages are laid out again with what follows,
        // from the start of the last page that nothing reaches into from the page before it: only
        // the pages before that are final.
        int final = pageCount;
        const Start* carried = nullptr;
        const bool last = to == end && fedWhole;
        if (!last) {
            final = 0;
            double reach = 0;  // the lowest bottom of what starts above the page
            size_t next = 0;
            for (int page = 1; page < pageCount; ++page) {
                const double pageTop = page * frame.height;
                while (next < starts.size() && starts[next].top < pageTop)
                    reach = std::max(reach, starts[next++].bottom);
                if (next == starts.size()) break;
                if (reach <= pageTop + 1 && starts[next].top < pageTop + frame.height) {
                    final = page;
                    carried = &starts[next];
                }
            }
            if (!carried) {
                budget = 2 * std::max<qint64>(budget, to - from);
                continue;
            }
        }
        std::vector<PlacedMarker> placed;
        placed.reserve(markers.size());
        for (const Marker& marker : markers) placed.push_back(placeMarker(chunk, marker, writer));
        for (int page = 0; page < final; ++page) {
            if (!firstPage) {
                if (!writer.newPage()) {
                    output.flush();  // names the failed write's cause when there was one
                    throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                                      QStringLiteral("Couldn't add a page"));
                }
                textLayer.nextPage();
            }
            firstPage = false;
            const QRectF view(0, page * frame.height, frame.width, frame.height);
            painter.save();
            // Cut at the frame's top and bottom only: what is wider than the frame (a wide table)
            // shows in the margins rather than being cut off.
            painter.setClipRect(QRectF(0, frame.top, writer.width(), frame.height));
            QPainter layer(&device);
            layer.translate(frame.left, frame.top - page * frame.height);
            QAbstractTextDocumentLayout::PaintContext paint;
            paint.clip = view;
            paint.palette.setColor(QPalette::Text, Qt::black);
            chunk.documentLayout()->draw(&layer, paint);
            for (const PlacedMarker& marker : placed) {
                if (!marker.text || marker.at.y() < view.top() - frame.height ||
                    marker.at.y() > view.bottom())
                    continue;
                layer.setPen(QPen(marker.foreground, 0));
                marker.text->draw(&layer, marker.at);
            }
            layer.end();
            painter.restore();
            running.draw(document, ++pageNumber, frame, painter, runningCanvas);
            textLayer.throwIfMissing();
        }
        if (last) break;
        from = from + carried->position - shift;
        top = std::max(0.0, carried->top - double(final) * frame.height);
        startsWithFrame = carried->frame;
        if (more) {
            // What the pages hold is let go: the paragraph the next piece starts in keeps its format.
            const QTextBlock block = document.findBlock(from);
            const QTextBlockFormat blockFormat = block.blockFormat();
            const QTextCharFormat charFormat = block.charFormat();
            QTextCursor done(&document);
            done.setPosition(from, QTextCursor::KeepAnchor);
            done.removeSelectedText();
            QTextCursor first(&document);
            first.setBlockFormat(blockFormat);
            first.setBlockCharFormat(charFormat);
            from = 0;
        }
    }
    if (!painter.end())
        throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                          QStringLiteral("Couldn't finish the PDF"));
    // Every byte out before anything reads the PDF back: one that did not fit is a failed write,
    // not a document that lost its text.
    output.flush();
    if (textLayer.needsMarking()) markTextLayer(textLayer, output, context);
    // Pages without the text they were made for are no PDF of the document (text drawn without a
    // font, as boxes, is none): they are read back as a PDF reader reads them.
    if ((more ? shown : showsText(document)) && !pdfShowsText(output.temporaryPath(), context))
        throw OperationError::failedBecause(
            QStringLiteral("render"),
            QStringLiteral("None of the document's text could be set on the PDF's pages."));
}

}  // namespace zintu
