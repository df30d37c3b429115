#pragma once

// Which paragraphs of a word-processor document in Office Open XML (DOCX) are numbered, and with
// what, read from the document's own numbering definitions.

#include <QList>
#include <QString>

namespace zintu {

class OfficePackage;

// A paragraph that names a numbering (w:numPr with a list other than 0) in the document body, in
// the order the body holds them.
struct NumberedParagraph {
    QString text;  // the paragraph's own text, as it reads
    int list = 0;  // the numbering instance (w:numId)
    int level = 0;
    // Its level shows nothing before the paragraph: a list's further paragraphs that writers
    // indent with the list without numbering them.
    bool unmarked = false;
    // What its level shows before it, as the document's numbering writes it: "(3)", "b)", "3.1."
    // or a bullet ("•"), followed by the level's gap: a tab (the default), a space or nothing.
    // Empty when unmarked.
    QString label;
};

// The numbered paragraphs of the package's document body, numbered by their own properties or by
// their paragraph style's (or the style it is based on). Empty when the document has none, its numbering
// can't be read, or its text passes what a part may hold. Throws what OfficePackage::walk throws.
QList<NumberedParagraph> docxNumberedParagraphs(const OfficePackage& package);

}  // namespace zintu
