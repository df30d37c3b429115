#pragma once

#include <vips/vips8>

#include <memory>
#include <optional>

namespace zintu {

// Finds the subject of a picture. One interface, so that a better segmenter (a learned model,
// where one is available) can replace the one below without touching the operation.
class ForegroundSegmenter {
public:
    virtual ~ForegroundSegmenter() = default;
    // For an upright 8-bit sRGB picture (3 bands, or 4 with alpha), the subject's opacity: one
    // 8-bit band of the picture's size, 255 on the subject, 0 on the background, soft at its edges.
    // None when the picture has no subject apart from its background. Throws OperationError.
    virtual std::optional<vips::VImage> subjectMask(const vips::VImage& picture) = 0;
};

// Without a learned model: the subject is what stands out from the colours along the picture's
// edges; a graph cut seeded from that contrast finds its outline, and an edge-aware filter guided
// by the picture softens the outline to the picture's own edges.
class ContrastSegmenter final : public ForegroundSegmenter {
public:
    std::optional<vips::VImage> subjectMask(const vips::VImage& picture) override;
};

std::unique_ptr<ForegroundSegmenter> makeForegroundSegmenter();

// A mask (one 8-bit band) stretched on each axis to width × height with a linear kernel.
// Throws vips::VError.
vips::VImage stretchedMask(const vips::VImage& mask, int width, int height);

}  // namespace zintu
