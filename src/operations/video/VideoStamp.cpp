/*
 * Blends a picture into 4:2:0 frames at little cost per frame. The constructor draws it once and
 * turns it into tables of alpha, luma and chroma in the frame's own colour terms; blendInto then
 * needs only a multiply and an add per sample. Both sides index the tables by the same
 * even-aligned rectangle, and an empty rectangle makes the stamp do nothing.
 */
#include "operations/video/VideoStamp.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zintu {

namespace {

// The term over already carries its alpha, so only the sample beneath is scaled. White at half
// opacity over 100 gives 100 × 0.5 + 117.5 = 167.5, stored as 168.
uint8_t blended(uint8_t under, float alpha, float over) {
    const float v = under * (1.f - alpha) + over;
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

FrameStamp::FrameStamp(const QImage& image, QRectF place, QSize frame, double opacity, bool bt601) {
    // Rounds outwards, then clears the lowest bit of left and top: 13.7 becomes 13, then 12.
    QRect rect(QPoint(int(std::floor(place.left())) & ~1, int(std::floor(place.top())) & ~1),
               QPoint(int(std::ceil(place.right())), int(std::ceil(place.bottom()))));
    // QRect counts both corners, so 12 to 21 is 10 wide; an odd width grows by one to fill whole
    // chroma blocks.
    rect.setWidth((rect.width() + 1) & ~1);
    rect.setHeight((rect.height() + 1) & ~1);
    // The frame's limits are rounded down to even as well, so clipping keeps every edge on a
    // chroma block.
    rect = rect.intersected(QRect(QPoint(0, 0), QSize(frame.width() & ~1, frame.height() & ~1)));
    if (rect.isEmpty()) return;

    QImage canvas(rect.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
        // Only the whole-pixel origin is taken off: a place at 13.7 in a rectangle starting at 12
        // is drawn at 1.7.
        painter.drawImage(place.translated(-QPointF(rect.topLeft())), image);
    }
    const double kr = bt601 ? 0.299 : 0.2126, kb = bt601 ? 0.114 : 0.0722, kg = 1 - kr - kb;
    const int cw = rect.width(), ch = rect.height();
    m_rect = rect;
    m_alpha.resize(size_t(cw) * ch);
    m_luma.resize(size_t(cw) * ch);
    // Zeroed because the loop below adds to these four times per block.
    m_chromaAlpha.assign(size_t(cw / 2) * (ch / 2), 0.f);
    m_cb.assign(m_chromaAlpha.size(), 0.f);
    m_cr.assign(m_chromaAlpha.size(), 0.f);
    for (int y = 0; y < ch; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < cw; ++x) {
            const QRgb p = row[x];
            const double a = qAlpha(p) / 255.0, r = qRed(p) / 255.0, g = qGreen(p) / 255.0,
                         b = qBlue(p) / 255.0;
            const double yl = kr * r + kg * g + kb * b;  // premultiplied: the stamp's share
            const size_t i = size_t(y) * cw + x;
            m_alpha[i] = float(a);
            // Video-range luma with its offset scaled by alpha: opaque white gives 235, and a
            // clear pixel adds 0.
            m_luma[i] = float(16.0 * a + 219.0 * yl);
            const size_t c = size_t(y / 2) * (cw / 2) + x / 2;
            m_chromaAlpha[c] += float(a / 4);
            // The divisor brings the colour difference to ±0.5, so opaque pure blue gives 128 +
            // 112 = 240 before averaging.
            m_cb[c] += float((128.0 * a + 224.0 * (b - yl) / (2 * (1 - kb))) / 4);
            m_cr[c] += float((128.0 * a + 224.0 * (r - yl) / (2 * (1 - kr))) / 4);
        }
    }
}

bool FrameStamp::bt601(const AVFrame& frame) {
    return frame.colorspace == AVCOL_SPC_BT470BG || frame.colorspace == AVCOL_SPC_SMPTE170M;
}

void FrameStamp::blendInto(AVFrame& frame) const {
    const QRect& r = m_rect;
    // QRect's right and bottom are the last pixels inside, hence >=. A frame too small for the
    // rectangle is left unchanged.
    if (r.isEmpty() || frame.format != AV_PIX_FMT_YUV420P || r.right() >= frame.width ||
        r.bottom() >= frame.height)
        return;
    for (int y = 0; y < r.height(); ++y) {
        uint8_t* row = frame.data[0] + qsizetype(r.top() + y) * frame.linesize[0] + r.left();
        const size_t base = size_t(y) * r.width();
        for (int x = 0; x < r.width(); ++x) row[x] = blended(row[x], m_alpha[base + x], m_luma[base + x]);
    }
    // Halving top and left is exact because both are even.
    for (int y = 0; y < r.height() / 2; ++y) {
        uint8_t* u = frame.data[1] + qsizetype(r.top() / 2 + y) * frame.linesize[1] + r.left() / 2;
        uint8_t* v = frame.data[2] + qsizetype(r.top() / 2 + y) * frame.linesize[2] + r.left() / 2;
        const size_t base = size_t(y) * (r.width() / 2);
        for (int x = 0; x < r.width() / 2; ++x) {
            const float a = m_chromaAlpha[base + x];
            u[x] = blended(u[x], a, m_cb[base + x]);
            v[x] = blended(v[x], a, m_cr[base + x]);
        }
    }
}

}  // namespace zintu
