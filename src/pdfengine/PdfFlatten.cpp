/*
 * Turns annotations and form widgets into ordinary page content, editing the document in place. A
 * first pass over the pages gives widgets a current appearance or queues their text on the
 * stamper, and a second refuses values that would vanish. Only then are appearance streams drawn
 * into the pages and the remaining annotations and the form removed. The order matters: the
 * burn-in keeps widgets on the page while the form's NeedAppearances flag is set, so that flag is
 * cleared just before it. Text given to the stamper reaches the page only when the caller applies
 * it.
 */
#include "pdfengine/PdfFlatten.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfDocument.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zintu::pdf {

namespace {

// Annotations that draw nothing of their own on the page.
bool showsNothing(QPDFAnnotationObjectHelper annotation) {
    const std::string subtype = annotation.getSubtype();
    return subtype == "/Link" || subtype == "/Popup" ||
           (annotation.getFlags() & (an_hidden | an_no_view)) != 0;
}

// When /N is a dictionary of states, qpdf picks the stream that /AS names. A check box set to /Off
// with no /Off stream therefore counts as having no appearance.
bool hasAppearance(QPDFAnnotationObjectHelper annotation) {
    return annotation.getAppearanceStream("/N").isStream();
}

// What qpdf's own field appearances can draw: one line of printable ASCII.
bool plainAscii(const std::string& value) {
    // An empty value passes, so qpdf draws an empty field itself. A tab, a line break or a byte of
    // a multi-byte UTF-8 character fails.
    for (unsigned char c : value) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// The font size and colour a default-appearance string ("/Helv 10 Tf 0 0 1 rg") asks for; a size
// of 0 (fit to the box) or none gives `fallbackSize`.
std::pair<double, QColor> appearanceOf(const std::string& da, double fallbackSize) {
    // Latin-1 maps each byte to one character, so stray bytes in the string cannot upset the
    // matching.
    const QString text = QString::fromLatin1(da.data(), qsizetype(da.size()));
    double size = fallbackSize;
    static const QRegularExpression fontSize(QStringLiteral("([0-9]*\\.?[0-9]+)\\s+Tf\\b"));
    if (const auto match = fontSize.match(text); match.hasMatch()) {
        // With a fallback of 10, "/Helv 0 Tf" and "/Helv 1000 Tf" both give 10, while "/Helv 8.5
        // Tf" gives 8.5.
        const double asked = match.captured(1).toDouble();
        if (asked > 0 && asked < 1000) size = asked;
    }
    QColor color = Qt::black;
    static const QRegularExpression rgb(
        QStringLiteral("([0-9]*\\.?[0-9]+)\\s+([0-9]*\\.?[0-9]+)\\s+([0-9]*\\.?[0-9]+)\\s+rg\\b"));
    static const QRegularExpression gray(QStringLiteral("(?:^|\\s)([0-9]*\\.?[0-9]+)\\s+g\\b"));
    // RGB wins over gray when both are present, and a string with neither operator gives black. "0
    // 0 1 rg" cannot pass for gray, because that pattern needs the g straight after white space.
    if (const auto match = rgb.match(text); match.hasMatch()) {
        color = QColor::fromRgbF(std::clamp(match.captured(1).toFloat(), 0.f, 1.f),
                                 std::clamp(match.captured(2).toFloat(), 0.f, 1.f),
                                 std::clamp(match.captured(3).toFloat(), 0.f, 1.f));
    } else if (const auto match = gray.match(text); match.hasMatch()) {
        const float level = std::clamp(match.captured(1).toFloat(), 0.f, 1.f);
        color = QColor::fromRgbF(level, level, level);
    }
    return {size, color};
}

// Quadding 0 and any value not known here fall back to left. This sets only the horizontal half;
// callers add the vertical flag.
Qt::Alignment alignmentOf(int quadding) {
    return quadding == 1 ? Qt::AlignHCenter : quadding == 2 ? Qt::AlignRight : Qt::AlignLeft;
}

// The annotation's rectangle measured from the page's media box corner, or nothing when it has none.
std::optional<QRectF> boxOnPage(QPDFAnnotationObjectHelper annotation, QPDFObjectHandle page) {
    QPDFObjectHandle rect = annotation.getObjectHandle().getKey("/Rect");
    if (!rect.isRectangle()) return std::nullopt;
    const QPDFObjectHandle::Rectangle r = rect.getArrayAsRectangle();
    const QPDFObjectHandle::Rectangle media = mediaBoxOf(page);
    // Corners may come in either order. A /Rect of [110 70 60 40] on a media box starting at (10,
    // 20) gives x 50, y 20, width 50 and height 30. y still grows upwards as in PDF, so it marks
    // the lower edge.
    const QRectF box(std::min(r.llx, r.urx) - media.llx, std::min(r.lly, r.ury) - media.lly,
                     std::abs(r.urx - r.llx), std::abs(r.ury - r.lly));
    if (!std::isfinite(box.x()) || !std::isfinite(box.y()) || !std::isfinite(box.width()) ||
        !std::isfinite(box.height()))
        return std::nullopt;
    return box;
}

QString pageText(size_t index) { return QString::number(index + 1); }

// burnInAppearances() on one page. The names of the page's resources are read once: qpdf's own
// flattening reads them all again for every appearance it places.
void burnInPage(QPDF& pdf, QPDFPageObjectHelper& page, QPDFAcroFormDocumentHelper& form,
                bool needAppearances) {
    // Asking for a copy if shared gives the page its own resource dictionary when it was inherited
    // or a separate object, so the names added below do not land in a dictionary other pages use.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary())
        resources =
            page.getObjectHandle().replaceKeyAndGetNew("/Resources", QPDFObjectHandle::newDictionary());
    // Only the page's own /Rotate is read, and a missing or non-integer one counts as 0. qpdf uses
    // it to place annotations flagged not to turn with the page.
    QPDFObjectHandle rotation = page.getObjectHandle().getKey("/Rotate");
    const int rotate = rotation.isInteger() ? rotation.getIntValueAsInt() : 0;

    std::vector<QPDFAnnotationObjectHelper> annotations = page.getAnnotations();
    std::vector<QPDFObjectHandle> kept;
    std::string content;
    std::optional<std::set<std::string>> names;
    QPDFObjectHandle xObjects;
    int next = 1;
    for (QPDFAnnotationObjectHelper& annotation : annotations) {
        const bool widget = annotation.getSubtype() == "/Widget";
        // The reader will redraw these widgets, so they stay as they are. flattenAnnotations()
        // clears the flag first, so this applies only when burnInAppearances() is called directly.
        if (widget && needAppearances) {
            kept.push_back(annotation.getObjectHandle());
            continue;
        }
        QPDFObjectHandle appearance = annotation.getAppearanceStream("/N");
        // Neither kept nor drawn: an annotation skipped here drops out when /Annots is rewritten
        // below.
        if (!appearance.isStream()) continue;
        if (widget) {
            // The form's default resources are the field's too: its appearance takes them along.
            QPDFObjectHandle own = appearance.getDict().getKey("/Resources");
            // A separate resources object may serve several appearances, so this one gets a copy
            // before the merge changes it.
            if (own.isIndirect())
                own = appearance.getDict().replaceKeyAndGetNew("/Resources", own.shallowCopy());
            // Text in a widget's appearance may name a font that only the form defines. Names the
            // appearance already defines keep their meaning.
            own.mergeResources(form.getFieldForAnnotation(annotation).getDefaultResources());
        }
        // Read at the first appearance to be drawn, so a page without one skips the cost. The
        // counter runs on across annotations and passes over names already taken: if /Fxo1 exists,
        // the first appearance becomes /Fxo2.
        if (!names) names = resources.getResourceNames();
        std::string name;
        do {
            name = "/Fxo" + std::to_string(next++);
        } while (names->count(name));
        const std::string drawn =
            annotation.getPageContentForAppearance(name, rotate, 0, an_invisible | an_hidden);
        // Empty for hidden or invisible annotations, which then leave the page undrawn and add no
        // resource.
        if (drawn.empty()) continue;
        if (!xObjects.isDictionary()) {
            xObjects = resources.getKey("/XObject");
            if (!xObjects.isDictionary())
                xObjects = resources.replaceKeyAndGetNew("/XObject", QPDFObjectHandle::newDictionary());
        }
        xObjects.replaceKey(name, appearance);
        names->insert(name);
        content += drawn;
    }
    // Nothing was taken off, which includes a page without annotations, so its content stays
    // untouched.
    if (kept.size() == annotations.size()) return;
    QPDFObjectHandle object = page.getObjectHandle();
    if (kept.empty()) {
        object.removeKey("/Annots");
    } else if (QPDFObjectHandle old = object.getKey("/Annots"); old.isIndirect()) {
        // The array is replaced under its own object number, so the page's reference to it stays
        // valid.
        pdf.replaceObject(old.getObjGen(), QPDFObjectHandle::newArray(kept));
    } else {
        object.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    }
    // The old content is wrapped in q and Q so that its leftover matrix, clip or colour does not
    // affect the appearances. A page ending under a scale of 0.5 would otherwise draw them at half
    // size. The line break before Q keeps it from joining the old content's last token.
    page.addPageContents(pdf.newStream("q\n"), true);
    page.addPageContents(pdf.newStream("\nQ\n" + content), false);
}

}  // namespace

void flattenAnnotations(QPDF& pdf, PageStamper& stamper, const QString& fileName) {
    const std::vector<QPDFObjectHandle> pages = pagesOf(pdf);
    QPDFAcroFormDocumentHelper form(pdf);
    const bool needAppearances = form.hasAcroForm() && form.getNeedAppearances();

    for (size_t index = 0; index < pages.size(); ++index) {
        QPDFObjectHandle page = pages[index];
        QPDFPageObjectHelper pageHelper(page);
        for (QPDFAnnotationObjectHelper annotation : pageHelper.getAnnotations()) {
            QPDFObjectHandle object = annotation.getObjectHandle();
            if (annotation.getSubtype() == "/Widget") {
                QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(annotation);
                // A widget without a field has no value to draw from; an appearance it already has
                // is still burned in later.
                if (field.isNull()) continue;
                // With NeedAppearances set, even existing appearances count as out of date;
                // otherwise only missing ones do.
                const bool stale = needAppearances || !hasAppearance(annotation);
                if (!stale || showsNothing(annotation)) continue;
                if (field.isText() || field.isChoice()) {
                    const std::string value = field.getValueAsString();
                    // "Zoe" on one line goes to qpdf, "Zoë" to the stamper. The multiline bit is
                    // checked for text fields only, since field flag bits mean different things
                    // for other field types.
                    if (plainAscii(value) && !(field.isText() && (field.getFlags() & ff_tx_multiline))) {
                        field.generateAppearance(annotation);
                        continue;
                    }
                    // qpdf would draw what it cannot encode as '?': the stamp draws the value.
                    object.removeKey("/AP");
                    // With /AP gone the burn-in draws nothing for this widget, so an old value
                    // cannot show beneath the stamp. A widget without a usable rectangle has no
                    // place for text and gets no stamp.
                    const std::optional<QRectF> box = boxOnPage(annotation, page);
                    if (!box) continue;
                    const auto [size, color] = appearanceOf(field.getDefaultAppearance(), 10);
                    StampText text;
                    text.text = QString::fromUtf8(value.data(), qsizetype(value.size()));
                    // A small margin keeps the text off the border: a box of 100 by 20 leaves 96
                    // by 18.
                    text.box = box->adjusted(2, 1, -2, -1);
                    text.font = stampFont(size, false);
                    text.color = color;
                    const bool multiline = field.isText() && (field.getFlags() & ff_tx_multiline);
                    text.alignment =
                        alignmentOf(field.getQuadding()) | (multiline ? Qt::AlignTop : Qt::AlignVCenter);
                    text.wrap = multiline;
                    stamper.add(page, text);
                } else if (field.isCheckbox() || field.isRadioButton()) {
                    // The state shown follows the field's value, as a viewer would make it.
                    QPDFObjectHandle value = field.getValue();
                    QPDFObjectHandle normal = object.getKey("/AP").isDictionary()
                                                  ? object.getKey("/AP").getKey("/N")
                                                  : QPDFObjectHandle::newNull();
                    // The keys of /N are the states this widget can show, and the burn-in draws
                    // the one /AS names. With a field value of /B, a radio button whose states are
                    // /A and /Off is set to /Off.
                    if (value.isName() && normal.isDictionary()) {
                        object.replaceKey("/AS", normal.hasKey(value.getName())
                                                     ? value
                                                     : QPDFObjectHandle::newName("/Off"));
                    }
                }
            } else if (!hasAppearance(annotation) && !showsNothing(annotation)) {
                // Only free text can be rebuilt from its own entries. Anything else stops the
                // operation, with /Highlight named as "highlight" in the message.
                if (annotation.getSubtype() != "/FreeText") {
                    throw OperationError::unsupportedInput(
                        QStringLiteral("%1 has a %2 annotation on page %3 without an appearance to flatten.")
                            .arg(fileName, QString::fromStdString(annotation.getSubtype()).mid(1).toLower(),
                                 pageText(index)));
                }
                const std::optional<QRectF> box = boxOnPage(annotation, page);
                QPDFObjectHandle contents = object.getKey("/Contents");
                if (!box || !contents.isString()) continue;
                // Without a default-appearance string the text comes out black at 12 points.
                const std::string da =
                    object.getKey("/DA").isString() ? object.getKey("/DA").getUTF8Value() : "";
                const auto [size, color] = appearanceOf(da, 12);
                StampText text;
                text.text = textOf(contents);
                text.box = box->adjusted(2, 2, -2, -2);
                text.font = stampFont(size, false);
                text.color = color;
                QPDFObjectHandle q = object.getKey("/Q");
                text.alignment = alignmentOf(q.isInteger() ? q.getIntValueAsInt() : 0) | Qt::AlignTop;
                text.wrap = true;
                stamper.add(page, text);
            }
        }
    }

    // A widget that still has nothing to draw loses its value only when it had none to show.
    for (size_t index = 0; index < pages.size(); ++index) {
        // This has to follow the whole first pass, because appearances generated and states chosen
        // there count here.
        for (QPDFAnnotationObjectHelper annotation :
             QPDFPageObjectHelper(pages[index]).getAnnotations("/Widget")) {
            if (hasAppearance(annotation) || showsNothing(annotation)) continue;
            QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(annotation);
            // Text and choice fields were already given to qpdf or the stamper, so a missing
            // stream does not mean a lost value.
            if (field.isNull() || field.isText() || field.isChoice()) continue;
            QPDFObjectHandle value = field.getValue();
            // A check box with the value /Yes and no appearance stops the operation, while one
            // with /Off or no value passes.
            const bool shown = (value.isName() && value.getName() != "/Off") ||
                               (value.isString() && !value.getUTF8Value().empty());
            if (shown && field.getFieldType() != "/Sig") {
                throw OperationError::unsupportedInput(
                    QStringLiteral("%1 has a form field on page %2 whose value has no appearance to flatten.")
                        .arg(fileName, pageText(index)));
            }
        }
    }

    // If this stayed set, burnInAppearances() would keep every widget undrawn, and
    // removeAnnotations() would then delete them.
    if (form.hasAcroForm()) form.setNeedAppearances(false);
    burnInAppearances(pdf);
    // What qpdf kept (nothing it could draw) goes with the form.
    removeAnnotations(pdf);
}

void burnInAppearances(QPDF& pdf) {
    QPDFAcroFormDocumentHelper form(pdf);
    const bool needAppearances = form.getNeedAppearances();
    // One form helper serves all pages, so qpdf need not work out again for each page which field
    // a widget belongs to.
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
        burnInPage(pdf, page, form, needAppearances);
    // Taken away only after the last page, since burnInPage() looks up fields and default
    // resources through the form.
    if (!needAppearances) pdf.getRoot().removeKey("/AcroForm");
}

void removeAnnotations(QPDF& pdf) {
    for (QPDFObjectHandle page : pagesOf(pdf)) {
        // This also removes an /Annots array in which qpdf found no annotation, which burnInPage()
        // leaves in place.
        if (page.isDictionary()) page.removeKey("/Annots");
    }
    pdf.getRoot().removeKey("/AcroForm");
}

}  // namespace zintu::pdf
