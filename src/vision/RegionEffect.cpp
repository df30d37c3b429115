/*
 * Builds soft-edged masks from unit-coordinate regions and uses them to blur or pixelate parts of
 * a picture. A mask is one 8-bit band, 255 where the effect shows in full and 0 where the picture
 * stays as it was; the final blend weighs the two versions by it, pixel by pixel. Nothing is kept
 * between calls, and each function that works on pixels calls ensureImageIO before its first vips
 * operation. A vips error is cleared and answered with an empty mask or the picture as given, so
 * callers see no exception from it.
 */
#include "vision/RegionEffect.h"

#include <cmath>

using vips::VImage;

namespace zintu::RegionEffect {

namespace {

// One band of zeros; a side below 1 is raised to 1, since vips has no empty images.
VImage clearMask(int W, int H) {
    return VImage::black(std::max(W, 1), std::max(H, 1)).cast(VIPS_FORMAT_UCHAR);
}

// A feather of 0.5 or less leaves the edges hard.
VImage feathered(const VImage& mask, double feather) {
    if (feather <= 0.5) return mask;
    // Edges extended so the blur does not darken the border of the picture.
    const int margin = int(std::ceil(feather * 3)) + 1;
    const VImage padded = mask.embed(margin, margin, mask.width() + 2 * margin, mask.height() + 2 * margin,
                                     VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return padded.gaussblur(feather)
        .extract_area(margin, margin, mask.width(), mask.height())
        .cast(VIPS_FORMAT_UCHAR);
}

// Blurs wider than this are made at a reduced size.
constexpr double kDirectBlurRadius = 8.0;

// The product is taken in double, so it cannot overflow as int would; with both sides at least 1,
// neither can exceed the pixel limit alone.
bool validExtent(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 &&
           width * height <= double(kMaxImagePixels);
}

}  // namespace

// modeFromRawValue searches this list, so a mode left out of it cannot be read back from its
// string.
QList<Mode> allModes() { return {Mode::blur, Mode::pixelate}; }

QString rawValue(Mode mode) {
    return mode == Mode::blur ? QStringLiteral("Blur") : QStringLiteral("Pixelate");
}

std::optional<Mode> modeFromRawValue(const QString& raw) {
    for (Mode mode : allModes())
        if (raw == rawValue(mode)) return mode;
    return std::nullopt;
}

// Regions count y from the top here, whereas ellipseMask counts it from the bottom.
VImage rectangleMask(const QList<QRectF>& regions, double width, double height, double feather) {
    ensureImageIO();
    const int W = validExtent(width, height) ? std::max(1, int(width)) : 1;
    const int H = validExtent(width, height) ? std::max(1, int(height)) : 1;
    if (!validExtent(width, height)) return clearMask(int(std::max(1.0, std::min(width, 1e6))), 1);
    try {
        // Drawing changes pixels in place, so the mask needs memory of its own.
        VImage mask = clearMask(W, H).copy_memory();
        for (const QRectF& r : regions) {
            // Unit rectangle from the top left to whole pixels, clipped to the picture.
            const double x0 = std::clamp(r.x() * W, 0.0, double(W)),
                         x1 = std::clamp((r.x() + r.width()) * W, 0.0, double(W));
            const double y0 = std::clamp(r.y() * H, 0.0, double(H)),
                         y1 = std::clamp((r.y() + r.height()) * H, 0.0, double(H));
            // Both edges are rounded and the size taken from them, so regions sharing an edge meet
            // without gap or overlap: at W = 10, x 0.25 and width 0.5 give edges 3 and 8, hence w
            // = 5.
            const int left = int(std::lround(x0)), top = int(std::lround(y0));
            const int w = int(std::lround(x1)) - left, h = int(std::lround(y1)) - top;
            if (w > 0 && h > 0) mask.draw_rect({255.0}, left, top, w, h, VImage::option()->set("fill", true));
        }
        return feathered(mask, feather);
    } catch (const vips::VError&) {
        vips_error_clear();
        return clearMask(W, H);
    }
}

VImage ellipseMask(const QList<QRectF>& regions, double width, double height, double feather, double expand) {
    ensureImageIO();
    if (!validExtent(width, height)) return clearMask(1, 1);
    const int W = std::max(1, int(width)), H = std::max(1, int(height));
    try {
        const VImage xyz = VImage::xyz(W, H);
        // Sampled at pixel centres: with H = 10, the top row gets y = 9.5 and the bottom row 0.5.
        const VImage x = xyz.extract_band(0) + 0.5;
        // Rows counted from the bottom, as the regions are.
        const VImage y = (xyz.extract_band(1) * -1.0) + (H - 0.5);
        VImage mask = clearMask(W, H);
        for (const QRectF& r : regions) {
            // Semi-axes in pixels; `expand` scales them about the region's unchanged centre.
            const double a = r.width() * W * expand / 2, b = r.height() * H * expand / 2;
            if (a <= 0 || b <= 0) continue;
            const double cx = (r.x() + r.width() / 2) * W, cy = (r.y() + r.height() / 2) * H;
            const VImage dx = (x - cx) / a, dy = (y - cy) / b;
            // A vips comparison yields 255 or 0, already mask values, so OR joins overlapping
            // ellipses without overflow.
            const VImage inside = (dx * dx + dy * dy) <= 1.0;
            mask = mask | inside;
        }
        return feathered(mask.cast(VIPS_FORMAT_UCHAR).copy_memory(), feather);
    } catch (const vips::VError&) {
        vips_error_clear();
        return clearMask(W, H);
    }
}

VImage apply(const VImage& image, Mode mode, const VImage& mask, double intensity) {
    ensureImageIO();
    try {
        const double side = std::min(image.width(), image.height());
        VImage effect;
        if (mode == Mode::blur) {
            const double radius = std::max(side * intensity * 0.05, 1.0);
            if (radius <= kDirectBlurRadius) {
                effect = image.gaussblur(radius);
            } else {
                // A wide blur keeps no detail worth the cost of its wide kernel: blurred at a
                // fraction of the size with a short one and scaled back, it looks the same.
                const double factor = kDirectBlurRadius / radius;
                // With a shorter side of 1000 and intensity 0.5 the radius is 25 and the factor
                // 0.32; a blur of 8 at that size spans 25 at full size.
                const VImage small = image.resize(factor).gaussblur(kDirectBlurRadius);
                effect = small
                             .resize(double(image.width()) / small.width(),
                                     VImage::option()
                                         ->set("vscale", double(image.height()) / small.height())
                                         ->set("kernel", VIPS_KERNEL_LINEAR))
                             .embed(0, 0, image.width(), image.height(),
                                    VImage::option()->set("extend", VIPS_EXTEND_COPY))
                             .cast(image.format());
            }
        } else {
            const int cell = std::max(2, int(std::lround(std::max(side * intensity * 0.06, 2.0))));
            // Cells laid out from the image's centre: pad so the centre falls on a cell edge.
            const int padX = (cell - (image.width() / 2) % cell) % cell;
            const int padY = (cell - (image.height() / 2) % cell) % cell;
            const int paddedW = ((image.width() + padX + cell - 1) / cell) * cell;
            const int paddedH = ((image.height() + padY + cell - 1) / cell) * cell;
            const VImage padded =
                image.embed(padX, padY, paddedW, paddedH, VImage::option()->set("extend", VIPS_EXTEND_COPY));
            // Shrinking averages each cell to one pixel, and zooming repeats that pixel over the
            // cell.
            effect = padded.shrink(cell, cell)
                         .zoom(cell, cell)
                         .extract_area(padX, padY, image.width(), image.height());
        }
        // A mask of another size counts as all zero, which leaves the picture unchanged.
        const VImage m = (mask.width() == image.width() && mask.height() == image.height())
                             ? mask.cast(VIPS_FORMAT_FLOAT) / 255.0
                             : VImage::black(image.width(), image.height()).cast(VIPS_FORMAT_FLOAT);
        VImage blended = effect * m + image * (m * -1.0 + 1.0);
        // Rounded first because a cast to an integer format drops the fraction.
        return blended.round(VIPS_OPERATION_ROUND_RINT)
            .cast(image.format())
            .copy(VImage::option()->set("interpretation", image.interpretation()));
    } catch (const vips::VError&) {
        vips_error_clear();
        return image;
    }
}

}  // namespace zintu::RegionEffect
