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

std::optional<PDFGrayscaleConfig::Mode> PDFGrayscaleConfig::modeFromRawValue(const QString& raw) {
    for (Mode mode : {Mode::grayscale, Mode::highContrast})
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

void PDFGrayscaleConfig::setModeRaw(const QString& raw) {
    const auto chosen = modeFromRawValue(raw);
    if (!chosen || *chosen == mode) return;
    mode = *chosen;
    Q_EMIT changed();
}

QString PDFGrayscaleConfig::dpiText() const {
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
    const double offset =
        mode == PDFGrayscaleConfig::Mode::grayscale ? 255 * (1 - contrast) : 128 * (1 - contrast);
    return gray.linear(contrast, offset).cast(VIPS_FORMAT_UCHAR);
}

FileResult PDFGrayscaleOperation::process(const InputFile& input, const PDFGrayscaleConfig& config,
                                          OperationContext& context) {
    const PDFGrayscaleConfig::Mode mode = config.mode;
    const double dpi = config.dpi;
    const QColorSpace colorSpace(QColorSpace::SRgb);

    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    if (!opened.pdf || opened.tree.pages.empty() ||
        opened.tree.pages.size() > size_t(std::numeric_limits<int>::max()))
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    const std::vector<QPDFObjectHandle>& pages = opened.tree.pages;
    const int pageCount = int(pages.size());
    // Poppler reads the pages qpdf counted, so that a page it cannot render is the very page
    // that goes over unchanged.
    std::unique_ptr<Poppler::Document> reader;
    try {
        reader = pdf::loadRenderable(pdf::memoryCopy(*opened.pdf));
    } catch (const std::exception&) {
    }
    if (!reader || reader->numPages() != pageCount)
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));

    Progress& progress = context.progress();
    progress.setTotalUnitCount(qint64(pageCount) + 1);
    progress.setCompletedUnitCount(0);
    auto output = pdf::newEmptyPdf();
    int converted = 0;
    for (int i = 0; i < pageCount; ++i) {
        context.throwIfCancelled();
        bool done = false;
        const bool drawable = pdf::largestImagePixels(pages[size_t(i)]) <= pdf::kMaxDrawnImagePixels;
        if (const std::unique_ptr<Poppler::Page> page = drawable ? reader->page(i) : nullptr) {
            const QImage bitmap = pdf::rasterizePDFPage(*page, colorSpace, dpi);
            if (!bitmap.isNull()) {
                try {
                    pdf::appendImagePage(*output, grayscalePageImage(pdf::vipsImage(bitmap), mode),
                                         page->pageSizeF());
                    done = true;
                    ++converted;
                } catch (const std::exception&) {
                    vips_error_clear();
                }
            }
        }
        // A page that cannot be rendered keeps its place, as it was.
        if (!done && pdf::appendPageCopies(*output, {pages[size_t(i)]}, true) != 1)
            throw OperationError::engineFailed(QStringLiteral("grayscale"),
                                               QStringLiteral("Page ") + QString::number(i + 1) +
                                                   QStringLiteral(" could be neither converted nor copied."));
        progress.setCompletedUnitCount(i + 1);
    }
    reader.reset();
    if (converted == 0)
        throw OperationError::engineFailed(QStringLiteral("grayscale"), QStringLiteral("No pages produced."));

    const QString path = pdf::writePdf(*output, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("grayscale"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &progress});
    context.setStatus(QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" to grayscale"));
    return OutputFile::primary(path);
}

}  // namespace zintu
