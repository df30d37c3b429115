/*
 * Turns one picture into a PNG of labelled colour swatches. `process` loads a reduced frame,
 * `samplePixels` brings it to a fixed 64 × 64 square and keeps the nearly opaque pixels, `kMeans`
 * groups these by their Lab values, and `renderSwatches` paints a column for each group. Each
 * pixel carries both its sRGB and its Lab values, because grouping is done in Lab while the
 * reported colour is the mean of the sRGB values. The functions hand their results on by value and
 * share only the constants below.
 */
#include "operations/image/PaletteExtractionOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageRewrite.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using vips::VImage;

namespace zintu {

namespace {

// Side of the sampled square. The byte overload of `samplePixels` accepts exactly 64 × 64 × 4 =
// 16384 bytes.
constexpr int kThumb = 64;
// Lowest alpha that counts. The bytes are premultiplied, so a pixel at this limit is darkened by
// no more than 250/255, about 2 %.
constexpr int kOpaque = 250;
// Equal to `kClusters`, so that each seed in `kMeans` can fall on a pixel of its own.
constexpr int kMinPixels = 5;
constexpr int kClusters = 5;
constexpr int kMaxIterations = 12;
// Size of one swatch column in pixels. The colour fills the upper 170 rows, which leaves 66 for
// the two lines of text.
constexpr int kColumn = 180;
constexpr int kHeight = 236;

// Squared distance in Lab. The root is left out because the result is only compared with other
// squared distances.
double distance2(const std::array<double, 3>& c, const PaletteExtractionOperation::Pixel& p) {
    const double dL = p.L - c[0], da = p.a - c[1], db = p.bb - c[2];
    return dL * dL + da * da + db * db;
}

}  // namespace

ZINTU_OPERATION(PaletteExtractionOperation){
    .id = QStringLiteral("image.palette"),
    .title = QStringLiteral("Color Palette"),
    .icon = QStringLiteral("paintpalette"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("palette"), QStringLiteral("colors"), QStringLiteral("dominant colors"),
                 QStringLiteral("color palette"), QStringLiteral("swatches"),
                 QStringLiteral("extract colors")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

// Undoes the sRGB transfer curve, converts to XYZ relative to the D65 white point, then applies
// the Lab formula. Inputs run from 0 to 1. Black gives f(0) = 16/116 and so L = 0; white gives Y =
// 1 and L = 116 - 16 = 100.
std::array<double, 3> PaletteExtractionOperation::srgbToLab(double r, double g, double b) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double R = linear(r), G = linear(g), B = linear(b);
    const double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
    // The cube root is replaced by a straight line near zero, where its slope would grow without
    // bound.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

QList<PaletteExtractionOperation::Pixel> PaletteExtractionOperation::samplePixels(const QByteArray& rgba) {
    QList<Pixel> pixels;
    // A buffer of another size yields no pixels, which `process` then reports as too few opaque
    // ones.
    if (rgba.size() != kThumb * kThumb * 4) return pixels;
    const auto* bytes = reinterpret_cast<const uchar*>(rgba.constData());
    for (int i = 0; i < kThumb * kThumb; ++i) {
        const uchar* p = bytes + i * 4;
        if (p[3] < kOpaque) continue;
        Pixel pixel{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, 0, 0, 0};
        const auto lab = srgbToLab(pixel.r, pixel.g, pixel.b);
        pixel.L = lab[0];
        pixel.a = lab[1];
        pixel.bb = lab[2];
        pixels.append(pixel);
    }
    return pixels;
}

QList<PaletteExtractionOperation::Pixel> PaletteExtractionOperation::samplePixels(const VImage& image) {
    // 8-bit sRGB with alpha, squeezed to the square whatever its aspect, then premultiplied as a
    // bitmap stores it.
    VImage rgba = convertImageToColorSpace(image, TargetColourSpace::sRGB);
    // Grey is repeated into three bands, with its alpha, if it has one, moved behind them, so that
    // the steps below can count on red, green, blue, alpha.
    if (rgba.bands() == 1 || rgba.bands() == 2) {
        const VImage grey = rgba.extract_band(0);
        VImage rgb = grey.bandjoin(grey).bandjoin(grey);
        if (rgba.bands() == 2) rgb = rgb.bandjoin(rgba.extract_band(1));
        rgba = rgb;
    }
    if (rgba.bands() == 3) rgba = rgba.bandjoin(VImage::black(rgba.width(), rgba.height()) + 255);
    // Bands past the fourth are dropped. The cast is needed because adding 255 to the black image
    // above makes a float image, and joining it turns the other bands to float as well.
    rgba = rgba.extract_band(0, VImage::option()->set("n", 4)).cast(VIPS_FORMAT_UCHAR);
    if (rgba.width() != kThumb || rgba.height() != kThumb)
        rgba = rgba.resize(double(kThumb) / rgba.width(),
                           VImage::option()
                               ->set("vscale", double(kThumb) / rgba.height())
                               // Averaging without overshoot: a sharp edge must not invent colours.
                               ->set("kernel", VIPS_KERNEL_LINEAR));
    // Premultiplying gives floats, and a cast alone would cut off the fraction, so the values are
    // rounded first.
    rgba = rgba.premultiply().round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
    // A rounding of the scale can leave a row or column over or short.
    rgba = rgba.embed(0, 0, kThumb, kThumb, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    size_t size = 0;
    // libvips computes the pipeline here, so errors in earlier steps can surface at this call. The
    // buffer belongs to the caller: it is copied into the byte array and then released with
    // `g_free`.
    void* data = rgba.write_to_memory(&size);
    const QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    g_free(data);
    return samplePixels(bytes);
}

// Returns at most `k` clusters, largest first, with counts that add up to the number of pixels.
// Groups that end empty are left out: a picture of a single colour has `k` equal seeds, all its
// pixels go to the first, and one cluster comes back.
QList<PaletteExtractionOperation::Cluster> PaletteExtractionOperation::kMeans(const QList<Pixel>& pixels,
                                                                              int k) {
    const qsizetype n = pixels.size();
    if (n == 0 || k < 1) return {};
    QList<Pixel> sorted = pixels;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Pixel& a, const Pixel& b) { return a.L < b.L; });
    std::vector<std::array<double, 3>> centroids(static_cast<size_t>(k));
    for (int i = 0; i < k; ++i) {
        // Seeds are taken from the middle of `k` equal slices of the pixels ordered by lightness.
        // With 4096 pixels and k = 5 the positions are 409, 1228, 2047, 2866 and 3685.
        const Pixel& seed = sorted[std::min<qsizetype>(i * n / k + n / (2 * k), n - 1)];
        centroids[size_t(i)] = {seed.L, seed.a, seed.bb};
    }
    std::vector<int> assignment(size_t(n), 0);
    for (int iteration = 0; iteration < kMaxIterations;) {
        bool changed = false;
        for (qsizetype i = 0; i < n; ++i) {
            int best = 0;
            double bestDistance = std::numeric_limits<double>::max();
            for (int c = 0; c < k; ++c) {
                const double d = distance2(centroids[size_t(c)], pixels[i]);
                // The strict comparison gives a tie to the lower index, which keeps the result
                // repeatable.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            if (assignment[size_t(i)] != best) {
                assignment[size_t(i)] = best;
                changed = true;
            }
        }
        std::vector<std::array<double, 3>> sums(size_t(k), {0, 0, 0});
        std::vector<int> counts(size_t(k), 0);
        for (qsizetype i = 0; i < n; ++i) {
            auto& s = sums[size_t(assignment[size_t(i)])];
            s[0] += pixels[i].L;
            s[1] += pixels[i].a;
            s[2] += pixels[i].bb;
            ++counts[size_t(assignment[size_t(i)])];
        }
        ++iteration;
        // A centroid without pixels stays where it was; this also avoids a division by zero.
        for (int c = 0; c < k; ++c)
            if (counts[size_t(c)] > 0)
                for (int j = 0; j < 3; ++j)
                    centroids[size_t(c)][size_t(j)] = sums[size_t(c)][size_t(j)] / counts[size_t(c)];
        // With no pixel moved, the next pass would repeat this one. Otherwise the loop ends after
        // `kMaxIterations` passes.
        if (!changed) break;
    }
    // The reported colour is averaged from the members' sRGB values, so no conversion back from
    // Lab is needed.
    std::vector<std::array<double, 3>> rgbSums(size_t(k), {0, 0, 0});
    std::vector<int> counts(size_t(k), 0);
    for (qsizetype i = 0; i < n; ++i) {
        auto& s = rgbSums[size_t(assignment[size_t(i)])];
        s[0] += pixels[i].r;
        s[1] += pixels[i].g;
        s[2] += pixels[i].b;
        ++counts[size_t(assignment[size_t(i)])];
    }
    QList<Cluster> clusters;
    for (int c = 0; c < k; ++c) {
        const int count = counts[size_t(c)];
        if (count == 0) continue;
        Cluster cluster{{0, 0, 0}, count};
        // Adding 0.5 rounds to the nearest integer: a mean of 0.5 gives 127.5 + 0.5 = 128, and a
        // mean of 1 gives 255.5, cut to 255.
        for (int j = 0; j < 3; ++j)
            cluster.rgb[size_t(j)] = int(rgbSums[size_t(c)][size_t(j)] / count * 255.0 + 0.5);
        clusters.append(cluster);
    }
    // Clusters of equal size keep their seed order, which began from dark to light.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.count > b.count; });
    return clusters;
}

QString PaletteExtractionOperation::hexCode(const Cluster& cluster) {
    return QString::asprintf("#%02X%02X%02X", cluster.rgb[0], cluster.rgb[1], cluster.rgb[2]);
}

// Five clusters make a picture of 900 × 236 pixels. None is also returned when the image can't be
// allocated or the PNG can't be encoded.
std::optional<QByteArray> PaletteExtractionOperation::renderSwatches(const QList<Cluster>& clusters) {
    if (clusters.isEmpty()) return std::nullopt;
    QImage picture(int(clusters.size()) * kColumn, kHeight, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return std::nullopt;
    picture.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the picture before the
        // picture is saved.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // One point a pixel; the code in bold above the rgb() triple, both centred in the column.
        QFont codeFont(QStringLiteral("DejaVu Sans Mono"));
        codeFont.setPixelSize(19);
        codeFont.setBold(true);
        QFont tripleFont(QStringLiteral("DejaVu Sans Mono"));
        tripleFont.setPixelSize(11);
        // `x` is the column's left edge. The baseline is measured up from the bottom: 34 puts the
        // code at row 202 and 13 puts the triple at row 223.
        const auto centred = [&](const QFont& font, const QString& text, int x, int baselineFromBottom,
                                 const QColor& colour) {
            painter.setFont(font);
            painter.setPen(colour);
            const double width = QFontMetricsF(font).horizontalAdvance(text);
            painter.drawText(QPointF(x + kColumn / 2.0 - width / 2.0, kHeight - baselineFromBottom), text);
        };
        for (qsizetype i = 0; i < clusters.size(); ++i) {
            const Cluster& c = clusters[i];
            const int x = int(i) * kColumn;
            painter.fillRect(QRect(x, 0, kColumn, 170), QColor(c.rgb[0], c.rgb[1], c.rgb[2]));
            centred(codeFont, hexCode(c), x, 34, QColor::fromRgbF(0.11f, 0.11f, 0.12f));
            centred(tripleFont, QStringLiteral("rgb(%1, %2, %3)").arg(c.rgb[0]).arg(c.rgb[1]).arg(c.rgb[2]),
                    x, 13, QColor::fromRgbF(0.45f, 0.45f, 0.47f));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

FileResult PaletteExtractionOperation::process(const InputFile& input, OperationContext& context) {
    ensureImageIO();
    const ImageFrame frame = loadImageFrame(
        input.path(), 0,
        {.access = PixelAccess::whole,
         .outputType = {},
         .context = &context,
         .plan = [](const ImageHeader& header) {
             // Brings the shorter side to 64 and never enlarges: 4000 × 3000 gives 64/3000, about
             // 0.021, which leaves about 85 × 64 for `samplePixels` to squeeze. The inner maximum
             // prevents a division by zero.
             return FramePlan{
                 std::min(1.0, double(kThumb) / std::max(1, std::min(header.width, header.height))), 0};
         }});
    QList<Pixel> pixels;
    try {
        pixels = samplePixels(frame.image);
    } catch (const vips::VError&) {
        // The libvips error buffer is shared, so its text is cleared before it can mix with a
        // later failure. Cancellation is checked first, so that a cancelled run isn't reported as
        // an unreadable file.
        vips_error_clear();
        context.throwIfCancelled();
        throw OperationError::readFailed(input.url, QStringLiteral("ImageIO couldn't decode frame 0"));
    }
    if (pixels.size() < kMinPixels)
        throw OperationError::failedBecause(
            QStringLiteral("palette"),
            QStringLiteral("Not enough opaque pixels in ") + input.fileName() + u'.');
    const QList<Cluster> clusters = kMeans(pixels, kClusters);
    const std::optional<QByteArray> png = renderSwatches(clusters);
    if (!png)
        throw OperationError::engineFailed(QStringLiteral("palette"),
                                           QStringLiteral("Couldn't render swatches"));
    // Last check before the writer is created; a run cancelled up to here has written no output.
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("palette"), QStringLiteral("png"));
    writer.write(*png);
    const QString path = writer.commit();
    QStringList codes;
    // The status lists the codes in the order of the swatches, most frequent first.
    for (const Cluster& c : clusters) codes << hexCode(c);
    context.setStatus(QStringLiteral("Palette: ") + codes.join(u' '));
    return OutputFile::primary(path);
}

}  // namespace zintu
