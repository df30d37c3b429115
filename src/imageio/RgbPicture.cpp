/*
 * Converts pictures between libvips and QImage as 8-bit sRGB, three bytes a pixel without alpha,
 * copying row by row because QImage pads its rows.
 */
#include "imageio/RgbPicture.h"

#include "imageio/ImageIO.h"

#include <cstring>

using vips::VImage;

namespace zintu {

VImage flattenedSrgb(const VImage& image) {
    VImage out = convertImageToColorSpace(image, TargetColourSpace::sRGB);
    // Two or four bands are taken as grey or RGB plus alpha, blended onto white.
    if (out.bands() == 2 || out.bands() == 4)
        out = out.flatten(VImage::option()->set("background", std::vector<double>{255.0}));
    // Grey, including grey whose alpha was just flattened, is repeated into three bands.
    if (out.bands() == 1) out = out.bandjoin(out).bandjoin(out);
    if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
    return out.extract_band(0, VImage::option()->set("n", 3));
}

QImage flattenedRgbImage(const VImage& image) {
    // Runs the lazy pipeline once into packed memory, so rows can be addressed directly.
    const VImage rgb = flattenedSrgb(image).copy_memory();
    QImage out(rgb.width(), rgb.height(), QImage::Format_RGB888);
    if (out.isNull()) throw vips::VError("no memory for the picture");
    size_t size = 0;
    const auto* data = static_cast<const uchar*>(vips_image_get_data(rgb.get_image()));
    size = size_t(rgb.width()) * 3;
    // A 5-pixel row takes 15 bytes in `data` but 16 in the QImage.
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(out.scanLine(y), data + size * size_t(y), size);
    return out;
}

VImage srgbImageFromPixels(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const size_t row = size_t(rgb.width()) * 3;
    VipsImage* out = vips_image_new_memory();
    if (!out) throw vips::VError();
    // Takes ownership, so a throw below releases the image.
    VImage pixels(out);
    vips_image_init_fields(out, rgb.width(), rgb.height(), 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    // Allocates the pixels from the fields set above, so it must precede the row copies.
    if (vips_image_write_prepare(out) != 0) throw vips::VError();
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(VIPS_IMAGE_ADDR(out, 0, y), rgb.constScanLine(y), row);
    return pixels;
}

}  // namespace zintu
