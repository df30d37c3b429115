/*
 * Turns source pages into form XObjects and draws them, clipped to cells, on sheets added to a
 * target document. The free functions prepare a source: annotations go into page content first,
 * undecodable pages are refused, and page boxes are measured. SheetBuilder then takes beginSheet,
 * any number of place calls and finishSheet, gathering drawing operators and an /XObject
 * dictionary for the one open sheet. Starting a sheet finishes the one before, but the last needs
 * its own finishSheet or it never reaches the target's pages.
 */
#include "pdfengine/PdfImposition.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfFlatten.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Concatenate.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

namespace zintu::pdf {

namespace {

// Corners may come in any order: [300 400 0 0] gives x 0, y 0, 300 by 400. PDF's y grows upwards,
// so top() of the result is the lower edge and bottom() the upper one. Anything but a rectangle of
// finite size gives an empty one.
QRectF rectOf(QPDFObjectHandle box) {
    if (!box.isRectangle()) return {};
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    const double x = std::min(r.llx, r.urx), y = std::min(r.lly, r.ury);
    const QRectF rect(x, y, std::abs(r.urx - r.llx), std::abs(r.ury - r.lly));
    return std::isfinite(rect.width()) && std::isfinite(rect.height()) ? rect : QRectF();
}

// Four decimals always leave a point for the trimming of zeros to stop at: 100 goes from
// "100.0000" to "100." to "100". A tiny negative such as -0.00001 ends as "-0" and is written as
// "0".
QByteArray number(double value) {
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

}  // namespace

void burnInAnnotations(QPDF& pdf) {
    try {
        QPDFAcroFormDocumentHelper forms(pdf);
        if (forms.hasAcroForm()) {
            forms.generateAppearancesIfNeeded();
            // qpdf writes a field's value into its new appearance only as the stream is read
            // (a token filter), and a copy into another document takes the stream as stored:
            // the appearances keep their values only once they hold them.
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
                for (QPDFAnnotationObjectHelper& annotation : forms.getWidgetAnnotationsForPage(page)) {
                    QPDFObjectHandle appearance = annotation.getAppearanceStream("/N");
                    if (!appearance.isStream()) continue;
                    std::shared_ptr<Buffer> data = appearance.getStreamData(qpdf_dl_generalized);
                    appearance.replaceStreamData(
                        std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
                        QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                }
            }
        }
        // Comes after the loop above, so that the appearances drawn into the pages already hold
        // their values.
        burnInAppearances(pdf);
    } catch (const std::exception&) {
        // The pages are placed as they are: their content still shows.
    }
}

void requireDecodableContent(const std::vector<QPDFObjectHandle>& pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
        if (undecodableContent(pages[i]) >= 0) {
            throw OperationError::unsupportedInput(
                QStringLiteral("The content of page ") + QString::number(i + 1) +
                QStringLiteral(" can't be decoded, so the result would be a damaged PDF. Repair PDF "
                               "can drop what can't be read."));
        }
    }
}

QPDFObjectHandle pageAsForm(QPDFObjectHandle page) {
    // True asks qpdf to carry the page's rotation into the form's matrix. For a single content
    // stream only this form's dictionary is used, not its data.
    QPDFObjectHandle form = QPDFPageObjectHelper(page).getFormXObjectForPage(true);
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) {
        // The stored bytes and the filters that undo them go over unchanged; the form's own
        // keys replace everything else the content stream's dictionary said.
        QPDFObjectHandle wrapped = contents.copyStream();
        // The copy has its own dictionary, so the page's content stream keeps its keys.
        QPDFObjectHandle dict = wrapped.getDict();
        for (const std::string& key : dict.getKeys()) {
            if (key != "/Filter" && key != "/DecodeParms") dict.removeKey(key);
        }
        QPDFObjectHandle formDict = form.getDict();
        for (const std::string& key : formDict.getKeys()) {
            // The form's length and filters would describe its own data, not the stored bytes kept
            // here.
            if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
                dict.replaceKey(key, formDict.getKey(key));
        }
        return wrapped;
    }
    if (contents.isArray()) {
        std::vector<QPDFObjectHandle> streams;
        for (QPDFObjectHandle item : contents.aitems()) {
            if (item.isStream()) streams.push_back(item);
        }
        // Streams end on a token's boundary, not always on a line's: a line's end keeps the last
        // token of one apart from the first of the next.
        form.replaceStreamData(
            [streams](Pipeline* out) mutable {
                Pl_Concatenate joined("page content", out);
                for (QPDFObjectHandle& stream : streams) {
                    if (!stream.pipeStreamData(&joined, 0, qpdf_dl_specialized))
                        throw std::runtime_error("page content does not decode");
                    joined.writeCStr("\n");
                }
                // The concatenating pipeline holds back the finish each stream sends, so the
                // output is finished once, here.
                joined.manualFinish();
            },
            QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    return form;
}

QRectF visibleBox(QPDFObjectHandle page) {
    QPDFPageObjectHelper helper(page);
    const QRectF media = rectOf(helper.getMediaBox());
    const QRectF crop = rectOf(helper.getCropBox());
    // A crop box of [-10 -10 300 400] on a 612 by 792 media box shows 300 by 400 from the origin.
    const QRectF shown = crop.intersected(media);
    return shown.isEmpty() ? media : shown;
}

QSizeF uprightSize(QPDFObjectHandle page) {
    const QRectF box = visibleBox(page);
    long long rotate = 0;
    QPDFPageObjectHelper(page).getAttribute("/Rotate", false).getValueAsInt(rotate);
    // Both 270 and -90 leave a remainder of size 90 and swap the sides; 180 leaves 0. A missing or
    // non-integer /Rotate keeps the 0 set above.
    return std::abs(rotate % 180) == 90 ? QSizeF(box.height(), box.width()) : box.size();
}

SheetBuilder::SheetBuilder(QPDF& source, QPDF& target) : m_source(source), m_target(target) {}

void SheetBuilder::beginSheet(QSizeF size) {
    if (m_sheet.isInitialized()) finishSheet();
    m_sheet = m_target.makeIndirectObject(QPDFObjectHandle::newDictionary());
    m_sheet.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    m_sheet.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                        QPDFObjectHandle::Rectangle(0, 0, size.width(), size.height())));
    m_xobjects = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    // The dictionary is shared through its handle: forms that place adds to m_xobjects later
    // appear in these resources.
    resources.replaceKey("/XObject", m_xobjects);
    m_sheet.replaceKey("/Resources", resources);
    m_content.clear();
}

QPDFObjectHandle SheetBuilder::formFor(QPDFObjectHandle page) {
    // A page placed repeatedly shares one form in the target. Pages must be indirect objects,
    // since direct ones all have the same id and would get the first one's form.
    const QPDFObjGen key = page.getObjGen();
    if (auto found = m_forms.find(key); found != m_forms.end()) return found->second;
    // qpdf bounds a page's form by its trim box; what is drawn is what a viewer shows.
    const QRectF box = visibleBox(page);
    page.replaceKey("/TrimBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                    box.left(), box.top(), box.right(), box.bottom())));
    QPDFObjectHandle form = m_target.copyForeignObject(pageAsForm(page));
    m_forms.emplace(key, form);
    return form;
}

void SheetBuilder::place(QPDFObjectHandle page, const QRectF& cell) {
    if (!m_sheet.isInitialized() || cell.isEmpty()) return;
    QPDFObjectHandle form = formFor(page);
    // The count runs on across sheets, so a name is never used twice: after /Pg1 and /Pg2 on one
    // sheet, the next starts at /Pg3.
    const std::string name = "/Pg" + std::to_string(++m_placed);
    const std::string placement = QPDFPageObjectHelper(m_sheet).placeFormXObject(
        form, name, QPDFObjectHandle::Rectangle(cell.left(), cell.top(), cell.right(), cell.bottom()), true,
        true, false);
    // qpdf only returns the drawing operators, so the name they use has to be entered in the
    // sheet's resources here.
    m_xobjects.replaceKey(name, form);
    // The outer q and Q confine the clip to this cell; without them it would also cut the pages
    // placed after it.
    m_content += "q " + number(cell.left()) + ' ' + number(cell.top()) + ' ' + number(cell.width()) + ' ' +
                 number(cell.height()) + " re W n\n" + QByteArray::fromStdString(placement) + "Q\n";
}

void SheetBuilder::finishSheet() {
    if (!m_sheet.isInitialized()) return;
    m_sheet.replaceKey("/Contents", QPDFObjectHandle::newStream(&m_target, m_content.toStdString()));
    QPDFPageDocumentHelper(m_target).addPage(QPDFPageObjectHelper(m_sheet), false);
    // An uninitialized handle means no sheet is open: place then draws nothing, and a second
    // finishSheet adds no page.
    m_sheet = QPDFObjectHandle();
    m_xobjects = QPDFObjectHandle();
    m_content.clear();
}

}  // namespace zintu::pdf
