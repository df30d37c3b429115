#include "operations/image/IconRendering.h"

#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/ImageSizeLimits.h"

#include <QUrl>

#include <cmath>
#include <limits>

using vips::VImage;

namespace zintu {

namespace {

void appendUInt16LE(QByteArray& out, quint32 value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void appendUInt32LE(QByteArray& out, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8) out.append(char((value >> shift) & 0xff));
}

OperationError renderFailure(int side) {
    return OperationError::engineFailed(
        QStringLiteral("icon"),
        QStringLiteral("Couldn't render ") + QString::number(side) + QStringLiteral("px icon"));
}

}  // namespace

VImage loadSquareIconImage(const QString& path, const OperationContext* context, int largestIcon) {
    const ImageHeader header = readImageHeader(path, context);
    const int shorter = std::min(header.width, header.height);
    const bool shrinks = largestIcon > 0 && shorter > largestIcon;
    // Orientations 1 and 2 need no row above the one being read: the crop and the scaling then
    // take the picture as it is decoded, a band of rows at a time. Decoders that can shrink as
    // they decode (JPEG, WebP) stop at the largest icon's size.
    const bool streams = shrinks && (header.orientation == 1 || header.orientation == 2);
    const ImageFrame frame = loadImageFrame(path, 0,
                                            {.access = streams ? PixelAccess::streamed : PixelAccess::whole,
                                             .minScale = shrinks ? double(largestIcon) / shorter : 1.0,
                                             .outputType = QStringLiteral("image/png"),
                                             .context = context});
    const VImage upright = applyOrientation(frame.image, frame.properties.orientation());
    const int w = upright.width(), h = upright.height();
    if (w <= 1 || h <= 1)
        throw imageTooSmall(path, QStringLiteral("icon"), QStringLiteral("make icons from"), w, h);
    try {
        const double side = std::min(w, h);
        const int left = int(std::floor((w - side) / 2)), right = int(std::ceil((w + side) / 2));
        const int top = int(std::floor((h - side) / 2)), bottom = int(std::ceil((h + side) / 2));
        VImage square = upright.crop(left, top, right - left, bottom - top);
        square = convertImageToColorSpace(square, TargetColourSpace::sRGB);
        if (square.bands() == 3) square = square.bandjoin_const({255});
        if (shrinks && square.height() > largestIcon) {
            // Scaled as the icons are, premultiplied, so transparent pixels lend no colour.
            const double scale = double(largestIcon) / square.height();
            square = square.premultiply()
                         .resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3))
                         .unpremultiply()
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        }
        // Held in memory: every size is scaled from these pixels.
        return square.copy_memory();
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::readFailed(QUrl::fromLocalFile(path),
                                         QStringLiteral("ImageIO couldn't decode frame 0"));
    }
}

QByteArray renderIconPNG(const VImage& square, int side) {
    if (side <= 0) throw renderFailure(side);
    try {
        const double scale = double(side) / std::max(square.height(), 1);
        // Scaled with premultiplied alpha, so transparent pixels lend no colour to their neighbours.
        VImage scaled =
            square.premultiply()
                .resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("vscale", scale))
                .unpremultiply()
                .cast(VIPS_FORMAT_UCHAR);
        // Rounding can leave the result a pixel short of N: its last row or column is repeated.
        if (scaled.width() < side || scaled.height() < side)
            scaled = scaled.embed(0, 0, std::max(side, scaled.width()), std::max(side, scaled.height()),
                                  VImage::option()->set("extend", VIPS_EXTEND_COPY));
        VImage icon = scaled.crop(0, 0, side, side)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const std::optional<QByteArray> png = pngData(icon);
        if (!png) throw renderFailure(side);
        return *png;
    } catch (const vips::VError&) {
        vips_error_clear();
        throw renderFailure(side);
    }
}

QByteArray encodeICO(const QList<IcoEntry>& entries) {
    if (entries.size() > 65535)
        throw OperationError::unsupportedInput(QStringLiteral("An icon file holds at most 65535 images."));
    constexpr qint64 kHeader = 6, kEntry = 16;
    qint64 offset = kHeader + kEntry * entries.size();
    QByteArray out;
    appendUInt16LE(out, 0);
    appendUInt16LE(out, 1);
    appendUInt16LE(out, quint32(entries.size()));
    for (const auto& [size, png] : entries) {
        if (size < 0 || png.size() > qint64(std::numeric_limits<quint32>::max()) ||
            offset > qint64(std::numeric_limits<quint32>::max()))
            throw OperationError::unsupportedInput(
                QStringLiteral("An icon image is too large for an icon file."));
        const char dimension = size < 256 ? char(size) : char(0);
        out.append(dimension);
        out.append(dimension);
        out.append(char(0));      // palette colour count
        out.append(char(0));      // reserved
        appendUInt16LE(out, 1);   // colour planes
        appendUInt16LE(out, 32);  // bits per pixel
        appendUInt32LE(out, quint32(png.size()));
        appendUInt32LE(out, quint32(offset));
        offset += png.size();
    }
    for (const auto& entry : entries) out.append(entry.second);
    return out;
}

}  // namespace zintu
