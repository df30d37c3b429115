#include "operations/image/ImageResizeOperation.h"

#include "framework/OperationError.h"
#include "imageio/ImageRewrite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <type_traits>

using vips::VImage;

namespace zintu {

namespace {

// The light unsharp mask after a reduction, out + 0.4 × (out − out blurred with σ 0.6), as one
// 3 × 3 kernel. At σ 0.6 libvips's Gaussian mask (cut where it falls below a fifth of its peak)
// has three taps, [e, 1, e] / (1 + 2e) with e = exp(−1 / 2σ²), so the rule is 1.4 × identity −
// 0.4 × that mask applied across and down. One pass reads the scaled picture once, where a
// separate blur, difference and sum each read it, in floating point.
struct UnsharpKernel {
    float corner, side, centre;
    // The same weights in 4096ths, for 8-bit pictures: within one level of the floating-point rule.
    int fixedCorner, fixedSide, fixedCentre;
};
constexpr int kFixedShift = 12;

const UnsharpKernel& unsharpKernel() {
    static const UnsharpKernel kernel = [] {
        constexpr double sigma = 0.6, amount = 0.4;
        const double e = std::exp(-1.0 / (2.0 * sigma * sigma));
        const double outer = e / (1.0 + 2.0 * e), inner = 1.0 / (1.0 + 2.0 * e);
        const double corner = -amount * outer * outer, side = -amount * outer * inner;
        UnsharpKernel k{};
        k.corner = float(corner);
        k.side = float(side);
        k.centre = float(1.0 - 4.0 * corner - 4.0 * side);
        k.fixedCorner = int(std::lround(std::ldexp(corner, kFixedShift)));
        k.fixedSide = int(std::lround(std::ldexp(side, kFixedShift)));
        k.fixedCentre = (1 << kFixedShift) - 4 * k.fixedCorner - 4 * k.fixedSide;
        return k;
    }();
    return kernel;
}

inline std::uint8_t fixedToByte(int value) {
    return std::uint8_t(std::clamp((value + (1 << (kFixedShift - 1))) >> kFixedShift, 0, 255));
}

// One row of 8-bit samples whose neighbours left and right (`stride` samples away) all exist.
// GCC vectorises this loop at -O3 only; it is the filter's whole cost.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#endif
void sharpenInteriorRow(const std::uint8_t* __restrict above, const std::uint8_t* __restrict row,
                        const std::uint8_t* __restrict below, std::uint8_t* __restrict out, int count,
                        int stride) {
    const UnsharpKernel& k = unsharpKernel();
    const int corner = k.fixedCorner, side = k.fixedSide, centre = k.fixedCentre;
    for (int i = 0; i < count; ++i) {
        const int value =
            corner * (above[i - stride] + above[i + stride] + below[i - stride] + below[i + stride]) +
            side * (above[i] + below[i] + row[i - stride] + row[i + stride]) + centre * row[i];
        out[i] = fixedToByte(value);
    }
}

// One sample with its neighbours at columns l, x and r (already clamped to the picture).
template <typename T>
T sharpenSample(const T* above, const T* row, const T* below, int l, int x, int r) {
    const UnsharpKernel& k = unsharpKernel();
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return fixedToByte(k.fixedCorner * (above[l] + above[r] + below[l] + below[r]) +
                           k.fixedSide * (above[x] + below[x] + row[l] + row[r]) + k.fixedCentre * row[x]);
    } else {
        const float value =
            k.corner * (float(above[l]) + float(above[r]) + float(below[l]) + float(below[r])) +
            k.side * (float(above[x]) + float(below[x]) + float(row[l]) + float(row[r])) +
            k.centre * float(row[x]);
        if constexpr (std::is_same_v<T, std::uint16_t>)
            return std::uint16_t(std::clamp(std::rint(value), 0.0f, 65535.0f));
        else
            return T(value);
    }
}

template <typename T>
int sharpenRegion(VipsRegion* out, VipsRegion* in, const VipsImage* image) {
    const VipsRect& r = out->valid;
    const int width = image->Xsize, height = image->Ysize, bands = image->Bands;
    // The region and a pixel around it, where the picture has one: beyond its edges the edge
    // pixels repeat, as libvips's convolutions extend them.
    VipsRect need{r.left - 1, r.top - 1, r.width + 2, r.height + 2};
    const VipsRect whole{0, 0, width, height};
    vips_rect_intersectrect(&need, &whole, &need);
    if (vips_region_prepare(in, &need) != 0) return -1;
    const auto sample = [&](int x, int y) { return reinterpret_cast<const T*>(VIPS_REGION_ADDR(in, x, y)); };
    for (int y = r.top; y < r.top + r.height; ++y) {
        const T* above = sample(need.left, std::max(y - 1, 0));
        const T* row = sample(need.left, y);
        const T* below = sample(need.left, std::min(y + 1, height - 1));
        T* target = reinterpret_cast<T*>(VIPS_REGION_ADDR(out, r.left, y));
        // Columns with both neighbours inside the picture, and the ones at its edges.
        const int first = std::max(r.left, 1), end = std::min(r.left + r.width, width - 1);
        const auto edgeColumn = [&](int x) {
            const int l = (std::max(x - 1, 0) - need.left) * bands, c = (x - need.left) * bands,
                      rr = (std::min(x + 1, width - 1) - need.left) * bands;
            for (int b = 0; b < bands; ++b)
                target[(x - r.left) * bands + b] = sharpenSample(above, row, below, l + b, c + b, rr + b);
        };
        for (int x = r.left; x < std::min(first, r.left + r.width); ++x) edgeColumn(x);
        if (end > first) {
            const int from = (first - need.left) * bands, to = (first - r.left) * bands;
            const int count = (end - first) * bands;
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                sharpenInteriorRow(above + from, row + from, below + from, target + to, count, bands);
            } else {
                for (int i = 0; i < count; ++i)
                    target[to + i] =
                        sharpenSample(above + from, row + from, below + from, i - bands, i, i + bands);
            }
        }
        for (int x = std::max(end, first); x < r.left + r.width; ++x) edgeColumn(x);
    }
    return 0;
}

int sharpenGenerate(VipsRegion* out, void* sequence, void* a, void*, gboolean*) {
    auto* in = static_cast<VipsRegion*>(sequence);
    const auto* image = static_cast<const VipsImage*>(a);
    switch (image->BandFmt) {
        case VIPS_FORMAT_UCHAR:
            return sharpenRegion<std::uint8_t>(out, in, image);
        case VIPS_FORMAT_USHORT:
            return sharpenRegion<std::uint16_t>(out, in, image);
        case VIPS_FORMAT_FLOAT:
            return sharpenRegion<float>(out, in, image);
        default:
            return -1;
    }
}

// The unsharp mask above, in the image's own format.
VImage sharpened(const VImage& image) {
    const VipsBandFormat format = image.format();
    if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT && format != VIPS_FORMAT_FLOAT) {
        const VImage blurred = image.gaussblur(0.6, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
        return image + (image - blurred) * 0.4;
    }
    VipsImage* in = image.get_image();
    VipsImage* out = vips_image_new();
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_FATSTRIP, in, nullptr) != 0 ||
        vips_image_generate(out, vips_start_one, sharpenGenerate, vips_stop_one, in, nullptr) != 0) {
        g_object_unref(out);
        throw vips::VError();
    }
    g_object_ref(in);
    vips_object_local(out, in);
    return VImage(out);
}

}  // namespace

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
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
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

FileResult ImageResizeOperation::process(const InputFile& input, const ImageResizeConfig& config,
                                         OperationContext& context) {
    // The factor comes from the stored size, which the header gives before any decode: the picture
    // can then be decoded at a fraction of its size (JPEG, WebP, SVG) and streamed through the
    // resize, so only a band of rows of the full-size picture is ever in memory. The header is
    // read once, by the frame's loader.
    double s = 1.0;
    qint64 newW = 0, newH = 0;
    const auto plan = [&](const ImageHeader& header) {
        const qint64 storedW = header.width, storedH = header.height;
        if (storedW < 1 || storedH < 1)
            throw OperationError::readFailed(input.url, QStringLiteral("Zero-size image"));
        s = config.scaleFactor(double(storedW), double(storedH));
        const auto size = targetSize(storedW, storedH, s);
        if (!size) {
            const double pixels = s * double(storedW) * s * double(storedH);
            throw imageTooLarge(input.path(),
                                std::isfinite(pixels) && pixels < 1e15 ? qint64(pixels) : qint64(1e15));
        }
        std::tie(newW, newH) = *size;
        // Decoded at no less than twice the output size, so the Lanczos filter still has the
        // detail to work with.
        return FramePlan{.minScale = std::min(1.0, 2.0 * s), .outputPixels = newW * newH};
    };
    ImageFrame frame = loadImageFrame(input.path(), 0,
                                      {.access = PixelAccess::streamed,
                                       .outputType = input.contentType().mimeName(),
                                       .context = &context,
                                       .plan = plan});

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
        if (s < 1.0) out = sharpened(out);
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
