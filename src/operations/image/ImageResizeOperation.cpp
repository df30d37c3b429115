#include "operations/image/ImageResizeOperation.h"

#include "framework/OperationError.h"
#include "operations/image/ImageRewrite.h"

#include <cmath>

using vips::VImage;

namespace zintu {

QStringList ImageResizeConfig::modeLabels() {
    return {QStringLiteral("Longest side"), QStringLiteral("Percent"), QStringLiteral("Fit W×H")};
}

QString ImageResizeConfig::percentText() const {
    return QString::number(static_cast<long long>(std::trunc(percent))) + QLatin1Char('%');
}

double ImageResizeConfig::scaleFactor(double w, double h) const {
    switch (mode) {
        case Mode::longestSide: {
            const double m = std::max(w, h);
            return m <= 0 ? 1.0 : double(std::max<qint64>(longEdge, 1)) / m;
        }
        case Mode::percent:
            return std::max(percent / 100.0, 0.01);
        case Mode::fitBox:
            return std::min(double(std::max<qint64>(width, 1)) / w, double(std::max<qint64>(height, 1)) / h);
    }
    return 1.0;
}

ZINTU_OPERATION(ImageResizeOperation){
    .id = QStringLiteral("image.resize"),
    .title = QStringLiteral("Resize Image"),
    .icon = QStringLiteral("arrow.up.left.and.arrow.down.right"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("resize"), QStringLiteral("scale image"), QStringLiteral("shrink image"),
                 QStringLiteral("downscale")},
    .canRun = [](const InputList& inputs) { return acceptsAllImages(inputs); },
    .view = ZINTU_VIEW("ImageResizeConfigView"),
    .badConfigReason = QStringLiteral("Bad resize config."),
};

std::optional<std::pair<qint64, qint64>> ImageResizeOperation::targetSize(qint64 w, qint64 h, double s) {
    const double newW = std::max(1.0, roundHalfAway(s * double(w)));
    const double newH = std::max(1.0, roundHalfAway(s * double(h)));
    // A size nobody could decode is refused before anything is allocated for it.
    if (!std::isfinite(newW) || !std::isfinite(newH) || newW * newH > double(kMaxImagePixels) ||
        newW > double(VIPS_MAX_COORD) || newH > double(VIPS_MAX_COORD))
        return std::nullopt;
    return std::make_pair(qint64(newW), qint64(newH));
}

OutputFile ImageResizeOperation::process(const InputFile& input, const ImageResizeConfig& config,
                                         OperationContext& context) {
    // The factor comes from the stored size, which the header gives before any decode: the picture
    // can then be decoded at a fraction of its size (JPEG, WebP, SVG) and streamed through the
    // resize, so only a band of rows of the full-size picture is ever in memory.
    const ImageHeader header = readImageHeader(input.path(), &context);
    const qint64 storedW = header.width, storedH = header.height;
    if (storedW < 1 || storedH < 1)
        throw OperationError::readFailed(input.url, QStringLiteral("Zero-size image"));
    const double s = config.scaleFactor(double(storedW), double(storedH));
    const auto size = targetSize(storedW, storedH, s);
    if (!size) throw OperationError::engineFailed(QStringLiteral("resize"), QStringLiteral("Render failed"));
    const auto [newW, newH] = *size;

    // Decoded at no less than twice the output size, so the Lanczos filter still has the detail
    // to work with.
    const QString type = input.contentType.mimeName();
    ImageFrame frame = loadImageFrame(input.path(), 0,
                                      {.access = PixelAccess::streamed,
                                       .minScale = std::min(1.0, 2.0 * s),
                                       .outputType = type,
                                       .outputPixels = newW * newH,
                                       .context = &context});

    VImage out;
    try {
        VImage image = frame.image;
        const VipsBandFormat format = image.format();
        const bool alpha = vips_image_hasalpha(image.get_image());
        if (alpha) image = image.premultiply();
        // Lanczos 3 to the exact target size: separate factors so rounding cannot leave a pixel over.
        const double hscale = double(newW) / image.width();
        const double vscale = double(newH) / image.height();
        out = image.resize(hscale,
                           VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3));
        if (s < 1.0) {
            // A light unsharp mask: out + 0.4 × (out − blur σ 0.6).
            const VImage blurred =
                out.gaussblur(0.6, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
            out = out + (out - blurred) * 0.4;
        }
        if (alpha) out = out.unpremultiply();
        if (out.width() != newW || out.height() != newH)
            out = out.embed(0, 0, int(newW), int(newH), VImage::option()->set("extend", VIPS_EXTEND_COPY));
        if (out.format() != format) out = out.round(VIPS_OPERATION_ROUND_RINT).cast(format);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("resize"), QStringLiteral("Render failed"));
    }

    const QString sizeText = QStringLiteral("%1×%2").arg(newW).arg(newH);
    // The pixels were not turned, so the orientation entry stays as it was.
    OutputFile output = writeLikeInput(input, context, out, frame, frame.properties,
                                       QStringLiteral("resized, ") + sizeText, 0.9);
    context.setStatus(QStringLiteral("Resized ") + input.fileName() + QStringLiteral(" → ") + sizeText);
    return output;
}

}  // namespace zintu
