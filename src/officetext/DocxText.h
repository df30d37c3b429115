#pragma once

// The text of a word-processor document in Office Open XML (DOCX), read from its own XML: no
// office suite is involved.

#include "officetext/OfficePackage.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zintu {

// How the text is written: Markdown (headings, list items, emphasis) or plain text (list items
// still marked "- ").
enum class DocxTextForm { markdown, plain };

// The text of the package's document body as it reads: paragraphs apart by a blank line, tracked
// deletions, field instructions and the older forms of content a writer also stored left out;
// pictures and other drawings give no text. Empty for a document without text. A body damaged
// part way gives what was read before the damage, and the package notes it (isDamaged()).
// Throws unsupportedInput "Couldn't find the document body in <file>." when the body is missing
// or can't be unpacked, "<file> is too large to process." when its text passes what a part may
// hold, and what OfficePackage::walk throws.
QString docxText(const OfficePackage& package, DocxTextForm form);

// Whether the package's document body is within what docxText reads: false for one whose text it
// refuses as too large to process. A missing or damaged body is within it. Throws what
// OfficePackage::walk throws.
bool docxTextWithinLimit(const OfficePackage& package);

// Whether a word-processing element holds nothing the document shows as its text: a tracked
// deletion or move, a field's instructions, a ruby's reading, or paragraph properties a revision
// replaced. Its contents are passed over whole.
bool isUnshownDocxElement(QStringView local);

// The heading level a paragraph style names ("Title" 1, "Heading2" 2, up to 6), or none.
std::optional<int> headingLevelForStyle(const QString& style);

}  // namespace zintu
