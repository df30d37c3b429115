#pragma once

#include <QString>

#include <functional>

class QTextDocument;

namespace zintu {

class OperationContext;
class OutputWriter;

// Where the text goes on each 612 × 792 point (US Letter) page.
struct PageFrame {
    double left = 56, top = 56, width = 500, height = 680;
    // An empty document gives one blank page, with the headers and footers it has; otherwise it is
    // refused as "The file is empty.".
    bool blankPageWhenEmpty = false;
};

// A paragraph's label as its document writes it ("(a)", "3.1.", "•") followed by its gap (a tab, a
// space or nothing), held in its block format under this property (QTextFormat::UserProperty on).
// A list item's label is drawn in place of the number its list would give it; a paragraph outside
// any list (a numbered heading) has its label drawn before its first line, the gap after it, its
// text moved along to make room.
inline constexpr int kParagraphLabelProperty = 0x100000 + 0x1abe1;

// Lays the document out in the frame of each Letter page and writes the pages into `output`'s
// temporary as PDF, a few pages at a time, so that memory follows the page and not the file: its
// text, list numbers and bullets (as text), tables with their borders and shading, rules and
// pictures. A page break starts a new page; a table row taller than a page goes on over the next;
// a picture too large for a page is scaled down to fit it, and a line of text taller than a page
// is cut across the pages it reaches. The headers and footers an RTF brought (see runningText) go
// above and below the frame on every page, the frame made shorter where they need more room than
// its margins leave (each cut at a quarter of the frame's height); no page number of its own. The
// text goes through a PdfCanvas: every character stays in the PDF's text. A write that fails (a
// full disk), wherever in the document, throws writeFailed naming the output, not its temporary,
// with its cause. Throws unsupportedInput "The file is empty." for empty text (unless
// the frame asks for a blank page), unsupportedInput naming a character that no installed font
// has, and CancellationError when `context` is cancelled. Paragraph labels
// (kParagraphLabelProperty) go on the pages as list numbers do. Throws failedBecause ("render")
// when the pages hold none of the text of a document that has some.
//
// With `more`, the document holds a text too long to hold at once only in part: `more` appends
// the next part of it at the document's end (going on in its last paragraph, or in paragraphs
// after it) and returns false once nothing is left, and the text the pages hold already is taken
// off the document's front, so that what is held follows the page and not the text. Such a text
// has no headers, footers, lists or paragraph labels.
using MoreText = std::function<bool(QTextDocument& document)>;
void renderPaginatedPDF(QTextDocument& document, OutputWriter& output,
                        const OperationContext* context = nullptr, const PageFrame& frame = {},
                        const MoreText& more = {});

}  // namespace zintu
