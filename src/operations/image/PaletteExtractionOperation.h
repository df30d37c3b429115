#pragma once

#include "framework/Operation.h"
#include "imageio/ImageIO.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace zintu {

// The five dominant colours of a picture as a swatch PNG, most frequent first: k-means in CIE
// L*a*b* over a 64 × 64 thumbnail of its opaque pixels, seeded without chance so the same picture
// always gives the same palette.
class PaletteExtractionOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    struct Pixel {
        double r, g, b;   // sRGB 0 to 1 (premultiplied bytes / 255)
        double L, a, bb;  // CIE L*a*b*
    };
    struct Cluster {
        std::array<int, 3> rgb;
        int count;
    };

    // The thumbnail's pixels of alpha 250 or more, row by row: the picture squeezed to 64 × 64.
    static QList<Pixel> samplePixels(const vips::VImage& image);
    // The same for a thumbnail that is already 64 × 64 8-bit premultiplied RGBA, row by row.
    static QList<Pixel> samplePixels(const QByteArray& rgba);
    static std::array<double, 3> srgbToLab(double r, double g, double b);
    static QList<Cluster> kMeans(const QList<Pixel>& pixels, int k);
    // The swatch picture as PNG bytes; none for no cluster.
    static std::optional<QByteArray> renderSwatches(const QList<Cluster>& clusters);
    // "#1A2B3C"
    static QString hexCode(const Cluster& cluster);
};

}  // namespace zintu
