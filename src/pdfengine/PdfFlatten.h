#pragma once

// Annotations burned into page content, or taken away.

#include "pdfengine/PdfStamp.h"

#include <qpdf/QPDF.hh>

#include <QString>

namespace zintu::pdf {

// Draws every annotation of every page into that page's content the way it shows, and leaves no
// annotation and no interactive form behind. Form fields whose appearance is missing or out of
// date get a new one; a value qpdf cannot draw (any text beyond plain ASCII on one line) and a
// free-text annotation without an appearance are drawn through `stamper`, which the caller
// applies afterwards. Annotations that show nothing (links, pop-ups, hidden ones) just go. Throws
// unsupportedInput naming `fileName` when an annotation that would show has no appearance that
// can be made, so that nothing visible is lost without a word.
void flattenAnnotations(QPDF& pdf, PageStamper& stamper, const QString& fileName);

// Draws the normal appearance of every annotation that has one and shows into its page's content
// and takes those annotations off their pages, as qpdf's own flattening does: widgets too, unless
// the form leaves drawing them to the reader, and then the form goes unless it does. Annotations
// without an appearance go; hidden ones go without being drawn. Unlike qpdf's own, its time
// follows the number of annotations on a page, not its square.
void burnInAppearances(QPDF& pdf);

// Removes every annotation of every page, form-field widgets and links included, and the
// document's interactive form.
void removeAnnotations(QPDF& pdf);

}  // namespace zintu::pdf
