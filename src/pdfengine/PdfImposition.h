#pragma once

// Pages of one document drawn on the new sheets of another as form XObjects: vector content,
// fitted into a rectangle by shrinking only, and clipped to it. N-up, booklet and paper resize
// build their outputs this way.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QRectF>
#include <QSizeF>

#include <map>
#include <vector>

namespace zintu::pdf {

// Draws the appearance of every visible annotation, form fields included (their appearances made
// first where the document asks for them), into its page's content and removes the annotations:
// a page placed elsewhere takes only its content along, and highlights or filled-in values must
// not stay behind. A document qpdf cannot flatten is left as it was.
void burnInAnnotations(QPDF& pdf);

// Throws unsupportedInput naming the first page whose content cannot be decoded: drawn on a
// sheet, it would make the whole output unreadable.
void requireDecodableContent(const std::vector<QPDFObjectHandle>& pages);

// The page as a form XObject of its own document, as qpdf makes one (its resources, its group,
// its trim box as the form's box and, upright, its rotation), holding the page's content without
// ever having it whole in memory: a single content stream is wrapped as it is stored, still
// encoded, however far it inflates; content in several streams is decoded stream after stream
// while the form is written. Throws what qpdf throws for a page it cannot turn into a form.
QPDFObjectHandle pageAsForm(QPDFObjectHandle page);

// What a viewer shows of a page: its crop box clipped to its media box, in the page's own
// (unrotated) coordinates. The media box alone when the two do not overlap.
QRectF visibleBox(QPDFObjectHandle page);

// The visible box's sides as a viewer shows them, turned by the page's /Rotate.
QSizeF uprightSize(QPDFObjectHandle page);

class SheetBuilder {
public:
    // Sheets are appended to `target`; pages come from `source`, which gets a /TrimBox on every
    // page it draws (the box qpdf bounds a page's form by).
    SheetBuilder(QPDF& source, QPDF& target);

    // Starts a new sheet of `size` points; the one before is finished.
    void beginSheet(QSizeF size);
    // Draws `page` of the source upright, as a viewer shows it, centred in `cell` (sheet
    // coordinates, origin at the lower left), shrunk to fit but never enlarged, and clipped to
    // the cell. Throws what qpdf throws for a page it cannot turn into a form.
    void place(QPDFObjectHandle page, const QRectF& cell);
    // Appends the sheet being built to the target's pages.
    void finishSheet();

private:
    QPDFObjectHandle formFor(QPDFObjectHandle page);

    QPDF& m_source;
    QPDF& m_target;
    QPDFObjectHandle m_sheet;
    QPDFObjectHandle m_xobjects;
    QByteArray m_content;
    int m_placed = 0;
    std::map<QPDFObjGen, QPDFObjectHandle> m_forms;
};

}  // namespace zintu::pdf
