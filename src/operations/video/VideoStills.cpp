/*
 * Wraps a decoded RGB frame as a libvips image, marks it as sRGB and passes it to the image
 * writer.
 */
#include "operations/video/VideoStills.h"

#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageProperties.h"

#include <vips/vips8>

namespace zintu {

void writeRgbImage(const RgbFrame& frame, OutputWriter& writer, const QString& mimeType, double quality) {
    ensureImageIO();
    // The pixels are taken as rows of width × 3 bytes without padding.
    VipsImage* raw =
        vips_image_new_from_memory_copy(frame.pixels.constData(), size_t(frame.pixels.size()),
                                        frame.size.width(), frame.size.height(), 3, VIPS_FORMAT_UCHAR);
    if (!raw) throw std::bad_alloc();
    // The VImage takes over the reference, so raw must not be released separately.
    vips::VImage image(raw);
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    writeImageFile(image, writer, mimeType, TargetColourSpace::source, quality, ImageProperties{});
}

}  // namespace zintu
