/*
 * Crops each page by setting a smaller /CropBox, with the four margins given as percentages of the
 * page's current visible box. Typed text enters through setMarginText, which checks one value at a
 * time; problem() then judges opposite margins together, and process calls it again before opening
 * the file. Page content is not removed, only the visible area changes.
 */
#include "operations/pdf/PDFCropOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QLocale>

namespace zintu {

// Uses the same locale as setMarginText, so shown text can be read back. Twelve significant digits
// hide binary rounding: 0.1 + 0.2 shows as 0.3.
QString PDFCropConfig::marginText(double value) { return QLocale().toString(value, 'g', 12); }

bool PDFCropConfig::setMarginText(const QString& edge, const QString& text) {
    const QString typed = text.trimmed();
    // Blank text counts as a margin of 0, not as an error.
    bool ok = typed.isEmpty();
    const double value = ok ? 0.0 : QLocale().toDouble(typed, &ok);
    const QByteArray name = edge.toLatin1();
    // The edge is checked first because setProperty with an undeclared name would quietly add a
    // dynamic property. On refusal the old margin stays.
    if (!ok || !(name == "top" || name == "right" || name == "bottom" || name == "left")) return false;
    setProperty(name.constData(), value);
    return true;
}

namespace {

// Written so that a sum that is not a number is refused too.
QString wholePageProblem(double sum) {
    // Margins of 60 and 40 reach 100 and are refused, while 60 and 39.5 pass and leave a strip of
    // 0.5 percent.
    return sum < 100 ? QString() : QStringLiteral("Those margins would crop the whole page.");
}

}  // namespace

QString PDFCropConfig::verticalProblem() const { return wholePageProblem(top + bottom); }

QString PDFCropConfig::horizontalProblem() const { return wholePageProblem(left + right); }

QString PDFCropConfig::problem() const {
    const QString vertical = verticalProblem();
    return vertical.isEmpty() ? horizontalProblem() : vertical;
}

ZINTU_OPERATION(PDFCropOperation){
    .id = QStringLiteral("pdf.crop"),
    .title = QStringLiteral("Crop PDF"),
    .icon = QStringLiteral("crop"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("crop pdf"), QStringLiteral("trim margins"), QStringLiteral("trim pdf"),
                 QStringLiteral("cut margins")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFCropConfigView"),
};

FileResult PDFCropOperation::process(const InputFile& input, const PDFCropConfig& config,
                                     OperationContext& context) {
    if (const QString problem = config.problem(); !problem.isEmpty())
        throw OperationError::unsupportedInput(problem);
    const double top = config.top, right = config.right, bottom = config.bottom, left = config.left;
    const double vertical = top + bottom, horizontal = right + left;

    pdf::OpenedPdf opened = pdf::openPdfOrThrow(input);
    std::unique_ptr<QPDF>& document = opened.pdf;
    // Shares of the width and height that remain. The check above keeps both over zero, so the new
    // box cannot collapse or turn inside out.
    const double widthFactor = 1 - horizontal / 100;
    const double heightFactor = 1 - vertical / 100;
    pdf::readingPdf(input, [&] {
        for (QPDFObjectHandle page : pdf::pagesOf(*document)) {
            context.throwIfCancelled();
            if (!page.isDictionary()) continue;
            QPDFPageObjectHelper helper(page);
            // The crop box, or the media box for a page without one; the edges are those of the
            // unrotated page, whatever way round the page is shown.
            QPDFObjectHandle box = helper.getCropBox(false, false);
            // A page without a usable box is left as it is, and the others are still cropped.
            if (!box.isRectangle()) continue;
            const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
            const double x = std::min(r.llx, r.urx), y = std::min(r.lly, r.ury);
            const double w = std::abs(r.urx - r.llx), h = std::abs(r.ury - r.lly);
            // With x 0, width 600, left 10 and right 20, the new box starts at 60 and is 0.7 * 600
            // = 420 wide, so it ends at 480.
            const double newX = x + left * w / 100;
            // PDF coordinates run upwards, so the bottom margin moves the origin and the top
            // margin counts only through heightFactor.
            const double newY = y + bottom * h / 100;
            // A new rectangle goes on the page itself instead of changing the old one, which other
            // pages may share.
            page.replaceKey("/CropBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                            newX, newY, newX + widthFactor * w, newY + heightFactor * h)));
        }
    });

    const QString path = pdf::writePdf(*document, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("cropped"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Cropped ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
