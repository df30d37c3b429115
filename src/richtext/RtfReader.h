#pragma once

#include <QByteArray>

class QTextCursor;

namespace zintu {

// Reads an RTF document into styled text at `cursor`: groups, the font and colour tables, bold,
// italic, underline, size and colour, paragraphs, line breaks and tabs, tables (up to 63 cells a
// row; a table within a cell is read as that cell's text), \uN (its \ucN fallback left out, which
// never reaches past the group, a tab or a paragraph mark) and \'hh in the code page of the
// font's character set or the document's (\ansicpg, \mac, \pc). Hidden text (\v) and
// destinations it does not show (pictures, headers, stylesheets, info, "\*" groups) are left out;
// \bin's raw bytes are passed over by their count. White space may come before the document's
// group, and a fragment without the \rtf header (text that opens with a group and a control word)
// is read to its end. False when the bytes are not RTF, nest groups deeper than 256 or hold more
// table cells than one for every four bytes; the cursor then holds whatever was read before.
bool readRTF(const QByteArray& bytes, QTextCursor& cursor);

}  // namespace zintu
