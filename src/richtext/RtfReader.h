#pragma once

#include <QByteArray>
#include <QString>

class QTextCursor;
class QTextDocument;

namespace zintu {

// Reads an RTF document into styled text at `cursor`: groups, the font and colour tables, bold,
// italic, underline, size and colour, paragraphs, line breaks and tabs, tables (up to 63 cells a
// row; a table within a cell is read as that cell's text), \uN (its \ucN fallback left out, which
// never reaches past the group, a tab or a paragraph mark) and \'hh in the code page of the
// font's character set or the document's (\ansicpg, \mac, \pc). A text box's text (\shptxt) goes
// on where its shape is anchored. Headers and footers (\header, \footer and their \...l, \...r and
// \...f forms) are read into documents of their own, children of the cursor's document that
// runningText finds. Hidden text (\v) and destinations it does not show (pictures, a shape's
// drawn fallback, stylesheets, info, "\*" groups other than a shape's) are left out;
// \bin's raw bytes are passed over by their count. White space may come before the document's
// group, and a fragment without the \rtf header (text that opens with a group and a control word)
// is read to its end. False when the bytes are not RTF, nest groups deeper than 256 or hold more
// table cells than one for every four bytes; the cursor then holds whatever was read before.
bool readRTF(const QByteArray& bytes, QTextCursor& cursor);

enum class RunningPart { header, footer };

// The header or footer that page `page` (from 1) of a document readRTF read shows; null when it
// has none: the first page's own when the document has a title page, a left (even) page's own
// when it has facing pages, else the one every page shows.
const QTextDocument* runningText(const QTextDocument& document, RunningPart part, int page);

// The document's plain text with its headers before it and its footers after it, each different
// one once.
QString plainTextWithRunningText(const QTextDocument& document);

}  // namespace zintu
