#pragma once

#include "framework/Operation.h"

#include <vips/vips8>

#include <optional>

namespace zintu {

// A picture that owns a copy of `size` bytes of samples: `bands` interleaved samples of `format`
// a pixel, row after row.
inline vips::VImage memoryCopy(const void* data, size_t size, int width, int height, int bands,
                               VipsBandFormat format) {
    VipsImage* image = vips_image_new_from_memory_copy(data, size, width, height, bands, format);
    if (!image) throw vips::VError();
    return vips::VImage(image);
}

// High-dynamic-range pictures tone-mapped for ordinary screens, as 8-bit sRGB.
class HDRToSDROperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    // The tone curve, on linear light where 1 is SDR white: identity up to the knee (0.8), then a
    // Reinhard shoulder that meets 1 exactly at `headroom` with a slope that never reaches 0, so
    // highlights keep their gradation. Applied to the largest component, colours scaled along.
    static double toneCurve(double value, double headroom);
    static vips::VImage toneMap(const vips::VImage& linearRgb, double headroom);
};

// HEIC photos as JPEG files, upright, with their metadata.
class HEICToJPGOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// A HEIF or AVIF picture coded with the PQ or HLG transfer, decoded by libheif at 16 bits (turned
// upright by the file's own transformations) into linear BT.709 light where 1 is SDR white
// (203 cd/m²); none for any other picture. Throws readFailed for a file libheif cannot decode and
// unsupportedInput for one too large.
struct HdrPicture {
    vips::VImage linear;  // three float bands
    double peak = 1;      // the brightest component, the picture's headroom
};
std::optional<HdrPicture> decodeHdrHeif(const QString& path, const OperationContext& context);

}  // namespace zintu
