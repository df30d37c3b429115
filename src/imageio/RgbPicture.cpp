#include "imageio/RgbPicture.h"

#include "imageio/ImageIO.h"

#include <cstring>

using vips::VImage;

namespace zintu {

VImage flattenedSrgb(const VImage& image) {
    VImage out = convertImageToColorSpace(image, TargetColourSpace::sRGB);
    if (out.bands() == 2 || out.bands() == 4)
        out = out.flatten(VImage::option()->set("background", std::vector<double>{255.0}));
    if (out.bands() == 1) out = out.bandjoin(out).bandjoin(out);
    if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
    return out.extract_band(0, VImage::option()->set("n", 3));
}

QImage flattenedRgbImage(const VImage& image) {
    const VImage rgb = flattenedSrgb(image).copy_memory();
    QImage out(rgb.width(), rgb.height(), QImage::Format_RGB888);
    if (out.isNull()) throw vips::VError("no memory for the picture");
    size_t size = 0;
    const auto* data = static_cast<const uchar*>(vips_image_get_data(rgb.get_image()));
    size = size_t(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(out.scanLine(y), data + size * size_t(y), size);
    return out;
}

}  // namespace zintu
