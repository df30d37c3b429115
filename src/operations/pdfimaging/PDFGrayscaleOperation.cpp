/*
 * Turns each page of a PDF into a gray picture of itself, in one of two tones. The settings object
 * holds the mode and resolution and trades the mode with the interface as text, so the same
 * strings serve as labels and as values to parse. The process step copies both settings, has the
 * shared page redrawing render each page, and passes every bitmap through the tone function before
 * the result is written.
 */
#include "operations/pdfimaging/PDFGrayscaleOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/pdfimaging/PdfRaster.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>

#include <cmath>
#include <vips/vips8>

namespace zintu {

QString PDFGrayscaleConfig::rawValue(Mode mode) {
    return mode == Mode::grayscale ? QStringLiteral("Grayscale") : QStringLiteral("High contrast");
}

// Compares against rawValue itself, so the two directions cannot drift apart; a new mode must be
// added to this list as well as there.
std::optional<PDFGrayscaleConfig::Mode> PDFGrayscaleConfig::modeFromRawValue(const QString& raw) {
    for (Mode mode : {Mode::grayscale, Mode::highContrast})
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

// Unknown text leaves the mode as it was, and choosing the current mode again emits nothing.
void PDFGrayscaleConfig::setModeRaw(const QString& raw) {
    const auto chosen = modeFromRawValue(raw);
    if (!chosen || *chosen == mode) return;
    mode = *chosen;
    Q_EMIT changed();
}

QString PDFGrayscaleConfig::dpiText() const {
    // 150.9 shows as 150; an infinite or NaN value shows as 0, because converting it to an integer
    // is undefined.
    const double whole = std::isfinite(dpi) ? std::trunc(dpi) : 0;
    return QString::number(static_cast<long long>(whole)) + QStringLiteral(" DPI");
}

ZINTU_OPERATION(PDFGrayscaleOperation){
    .id = QStringLiteral("pdf.grayscale"),
    .title = QStringLiteral("PDF to Grayscale"),
    .icon = QStringLiteral("circle.lefthalf.filled"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("grayscale"), QStringLiteral("black and white"), QStringLiteral("bw pdf"),
                 QStringLiteral("desaturate"), QStringLiteral("greyscale")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFGrayscaleConfigView"),
};

vips::VImage grayscalePageImage(const vips::VImage& rgb, PDFGrayscaleConfig::Mode mode) {
    const vips::VImage gray = rgb.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0);
    // Straight lines through mid-gray: 0.92 keeps paper white and lifts black to 10; 1.5 darkens
    // everything below the middle and clips the ends.
    const double contrast = mode == PDFGrayscaleConfig::Mode::grayscale ? 0.92 : 1.5;
    // Grayscale pins 255 and raises 0 to 20.4. High contrast pins 128 with an offset of -64, so
    // inputs below about 43 land under 0 and those above about 212 land over 255.
    const double offset =
        mode == PDFGrayscaleConfig::Mode::grayscale ? 255 * (1 - contrast) : 128 * (1 - contrast);
    // The linear step yields floating point; the cast clips to 0..255 and returns to 8 bits.
    return gray.linear(contrast, offset).cast(VIPS_FORMAT_UCHAR);
}

FileResult PDFGrayscaleOperation::process(const InputFile& input, const PDFGrayscaleConfig& config,
                                          OperationContext& context) {
    const PDFGrayscaleConfig::Mode mode = config.mode;
    const double dpi = config.dpi;
    pdf::RedrawnPdf output =
        pdf::redrawPages(input, dpi, context, QStringLiteral("grayscale"), QStringLiteral("converted"),
                         [mode](const QImage& bitmap, const Poppler::Page& page) {
                             // The page keeps its size in points whatever the resolution, so dpi
                             // changes only how many pixels cover it.
                             return std::optional(std::pair(grayscalePageImage(pdf::vipsImage(bitmap), mode),
                                                            page.pageSizeF()));
                         });
    // Not one page in gray is no grayscale copy; the person reads why the first page stayed.
    if (output.redrawn == 0)
        throw OperationError::failedBecause(QStringLiteral("grayscale"), output.firstKept);

    // Comes after the check above, so nothing is written when no page was redrawn.
    const QString path = pdf::writePdf(*output.pdf, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("grayscale"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" to grayscale"));
    return OutputFile::primary(path);
}

}  // namespace zintu
