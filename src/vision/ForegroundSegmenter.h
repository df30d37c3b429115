#pragma once

#include <vips/vips8>

#include <memory>
#include <optional>
#include <vector>

namespace zintu {

// Finds the subject of a picture. One interface, so that a better segmenter (a learned model,
// where one is available) can replace the ones below without touching the operations.
class ForegroundSegmenter {
public:
    virtual ~ForegroundSegmenter() = default;
    // For an upright 8-bit sRGB picture (3 bands, or 4 with alpha), the subject's opacity: one
    // 8-bit band of the picture's size, 255 on the subject, 0 on the background, soft at its edges.
    // None when the picture has no subject apart from its background. Throws OperationError.
    // A segmenter of a movie's frames is given them in order and may learn from the ones before.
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

// The people in the frames of one movie, without a learned model: faces, heads and shoulders
// (Haar cascades), standing people (a gradient detector) and what moves near them against the
// scene learnt from the frames before seed a graph cut that outlines them; on a copy at most 320
// pixels on its longer side. None for a frame in which nobody is found. Makes
// OpenCV work on the calling thread alone. Throws OperationError saying why when a detector
// cannot be loaded (here or at the first frame) or fails.
std::unique_ptr<ForegroundSegmenter> makePeopleSegmenter();

// The subject of a movie's frames as a matte that moves smoothly: the segmenter's masks averaged
// over time, held for half a second across frames in which it finds nothing, feathered.
class MovieMatte {
public:
    explicit MovieMatte(std::unique_ptr<ForegroundSegmenter> segmenter);
    ~MovieMatte();

    // For a small copy of the frame at `seconds` (frames in order), the subject's opacity as one
    // 8-bit band of the copy's size; none when there is nothing to keep. Throws OperationError.
    std::optional<vips::VImage> next(const vips::VImage& frame, double seconds);

private:
    std::unique_ptr<ForegroundSegmenter> m_segmenter;
    std::vector<float> m_average;  // opacity 0…1 at the copy's size; empty: nothing held
    double m_seen = 0;             // when the segmenter last found something
    double m_last = 0;             // the time of the frame before
};

}  // namespace zintu
