#pragma once

// What a word-processor package (Office Open XML or OpenDocument) holds, told from its own parts
// before a program that trusts them is given it: the kind of document, and whether all its text
// together is within what a reader holds.

#include <functional>

namespace zintu {

class OfficePackage;

enum class PackageDocument { text, spreadsheet, presentation, drawing, unknown };

// The kind of document the package holds: an OpenDocument package by the type its "mimetype"
// entry names, an Office Open XML package by the root element of its main part. Unknown when
// neither tells. Throws what OfficePackage::walk throws.
PackageDocument packageDocument(const OfficePackage& package);

// How many packages deep the text of embedded packages is counted: a package embedded in the
// document is the first level.
inline constexpr int kNestedPackageLevels = 4;

enum class PackageTextFit {
    within,
    tooLarge,        // its text, or the embedded packages held to count it, pass what a reader holds
    nestedTooDeep,   // a package is embedded deeper than kNestedPackageLevels: its text is not counted
    expandsTooMuch,  // its embedded packages unpack past the budget of the package's own file
};

// Whether the parts of the package that become text, all of them together, hold no more text than
// OfficePackage::kHeldPartLimit, counted as the DOCX reader counts what it holds: each character
// twice, two bytes each, and 32 bytes a paragraph. A reader of the whole document (the office
// suite) reads every such part, and every piece of character data in it, shown or not (deleted,
// hidden, field codes): in an Office Open XML package, every XML part the main part leads to by
// its relationships (body, headers, footers, notes, comments, styles, charts), and the chunks of
// other documents and the embedded objects it takes in, whatever their format (a package among
// them counted by its own parts, the same way, to kNestedPackageLevels; anything else by its
// bytes, each a character); in an OpenDocument, every XML part. What a document says about itself
// is no text and doesn't count: custom XML data (unless a content control is bound to it, which
// shows what it finds there), properties, thumbnails and signatures, an OpenDocument's meta.xml
// and settings.xml. An embedded package is held whole to be read, and the packages held at once,
// one in the next, count together against the same limit; all of them unpack within the budget of
// the package's own file. The count stops once it is past the limit, so that its time and memory
// follow the limit, not the parts. `checkCancel`, when given, is called as the parts are read and
// may throw. Throws what OfficePackage::walk throws (a part that declares a document type).
PackageTextFit packageTextFit(const OfficePackage& package, const std::function<void()>& checkCancel = {});

}  // namespace zintu
