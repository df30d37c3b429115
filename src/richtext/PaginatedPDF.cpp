#include "richtext/PaginatedPDF.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

namespace zintu {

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
    QPointF origin;  // of its block on the laid-out document: inside a table, its cell's place added
};

// The lines of a laid-out document by the page where their top lies: a line is never cut at a page
// edge nor drawn twice.
std::vector<std::vector<PlacedLine>> linesByPage(QTextDocument& chunk, const QTextBlock& begin,
                                                 double frameHeight) {
    std::vector<std::vector<PlacedLine>> pages(size_t(std::max(chunk.pageCount(), 1)));
    for (QTextBlock block = begin; block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QPointF origin = chunk.documentLayout()->blockBoundingRect(block).topLeft();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const double top = layout->lineAt(i).y() + origin.y();
            const size_t page = size_t(std::clamp(int(top / frameHeight), 0, int(pages.size()) - 1));
            pages[page].push_back({layout, i, block.position(), origin});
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
                       QPdfWriter& writer, QTextDocument& chunk, const PageFrame& frame) {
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
    chunk.setPageSize(QSizeF(frame.width, frame.height));
    return top ? chunk.begin().next() : chunk.begin();
}

}  // namespace

void renderPaginatedPDF(QTextDocument& document, const OutputWriter& output, const QString& fileName,
                        const OperationContext* context, const PageFrame& frame) {
    const bool empty = document.isEmpty() || document.characterCount() <= 1;
    if (empty && !frame.blankPageWhenEmpty)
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
    if (empty) {
        if (!painter.end())
            throw OperationError::writeFailed(QUrl::fromLocalFile(pdfPath),
                                              QStringLiteral("Couldn't finish the PDF"));
        return;
    }
    const int end = document.characterCount() - 1;
    int from = 0;
    std::optional<double> top;
    qint64 budget = kChunkCharacters;
    bool firstPage = true;
    for (;;) {
        if (context) context->throwIfCancelled();
        const int to = int(std::min<qint64>(end, from + budget));
        // The piece asks the whole document for its pictures, which decides where they may come from.
        QTextDocument chunk(&document);
        chunk.setBaseUrl(document.baseUrl());
        const QTextBlock begin = layOutPiece(document, from, to, top, writer, chunk, frame);
        const std::vector<std::vector<PlacedLine>> pages = linesByPage(chunk, begin, frame.height);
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
            nextTop = line.y() + carried.origin.y() - double(last) * frame.height;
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
            painter.translate(frame.left, frame.top - double(page) * frame.height);
            for (const PlacedLine& placed : pages[page])
                placed.layout->lineAt(placed.line).draw(&painter, placed.origin);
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

}  // namespace zintu
