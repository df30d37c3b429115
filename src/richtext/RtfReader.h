#pragma once

#include <QByteArray>

class QTextCursor;

namespace zintu {

// Reads an RTF document into styled text at `cursor`: groups, the font and colour tables, bold,
// italic, underline, size and colour, paragraphs, line breaks and tabs, tables (up to 63 cells a
// row; a table within a cell is read as that cell's text), \uN (with its \ucN fallback skipped)
// and \'hh in the document's code page. Destinations it does not show (pictures, headers,
// stylesheets, info, "\*" groups) are skipped. False when the bytes are not RTF, nest groups
// deeper than 256 or hold more table cells than one for every four bytes; the cursor then holds
// whatever was read before.
bool readRTF(const QByteArray& bytes, QTextCursor& cursor);

}  // namespace zintu
