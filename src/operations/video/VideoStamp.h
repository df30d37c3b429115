#pragma once

#include "media/LibAv.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <vector>

namespace zintu {

// A picture blended into planar 4:2:0 frames over its own rectangle only: drawn once, then per
// frame only the pixels under it change.
class FrameStamp {
public:
    // `image` (premultiplied ARGB32) drawn into `place` (frame pixels, unrounded) at `opacity`, for
    // frames of `frame` whose colours are of the matrix `bt601` names (else BT.709).
    FrameStamp(const QImage& image, QRectF place, QSize frame, double opacity, bool bt601);

    // Whether the frame's colours are BT.601's rather than BT.709's.
    static bool bt601(const AVFrame& frame);

    // Blends into a frame of the size the stamp was made for; other formats are left alone.
    void blendInto(AVFrame& frame) const;

private:
    // Per pixel of the rectangle the alpha and the premultiplied luma it adds, per 2 × 2 block
    // the mean alpha and the chroma it adds.
    QRect m_rect;  // in frame pixels, even-aligned so that chroma blocks line up
    std::vector<float> m_alpha, m_luma;
    std::vector<float> m_chromaAlpha, m_cb, m_cr;
};

}  // namespace zintu
