#include "operations/pdfimaging/PDFDeskewOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "imageio/ImageIO.h"
#include "operations/pdfimaging/PdfRaster.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vips/vips8>

namespace zintu {

namespace {

// The sheet is looked for on a copy whose longer side is at most this long: enough to place its
// edges within a pixel or two of the full bitmap, and quick at any resolution.
constexpr int kDetectionSide = 1000;
// An outline smaller than this share of the bitmap is a drawn box or a photo on the page, not the
// sheet the page shows.
constexpr double kMinSheetShare = 0.2;

// Corners in the order top left, top right, bottom right, bottom left, in pixels of the bitmap
// (y down).
using Quad = std::array<cv::Point2d, 4>;

Quad inReadingOrder(const std::vector<cv::Point>& points) {
    cv::Point2d centre(0, 0);
    for (const cv::Point& p : points) centre += cv::Point2d(p) * 0.25;
    std::vector<cv::Point2d> sorted(points.begin(), points.end());
    // By angle around the centre: with y pointing down that is clockwise as seen.
    std::sort(sorted.begin(), sorted.end(), [&](const cv::Point2d& a, const cv::Point2d& b) {
        return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
    });
    const auto topLeft = std::min_element(sorted.begin(), sorted.end(),
                                          [](const auto& a, const auto& b) { return a.x + a.y < b.x + b.y; });
    std::rotate(sorted.begin(), topLeft, sorted.end());
    return {sorted[0], sorted[1], sorted[2], sorted[3]};
}

// The largest convex four-cornered outline among the edges of `gray`, in its pixels.
std::optional<Quad> findSheet(const cv::Mat& gray) {
    cv::Mat edges;
    cv::GaussianBlur(gray, edges, cv::Size(5, 5), 0);
    cv::Canny(edges, edges, 50, 150);
    // Closes the small gaps a soft or shaded sheet edge leaves in its line.
    cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const double minArea = kMinSheetShare * double(gray.cols) * double(gray.rows);
    std::vector<std::pair<double, size_t>> large;
    for (size_t i = 0; i < contours.size(); ++i) {
        const double area = cv::contourArea(contours[i]);
        if (area >= minArea) large.emplace_back(area, i);
    }
    std::sort(large.begin(), large.end(), std::greater<>());
    for (const auto& [area, index] : large) {
        std::vector<cv::Point> hull;
        cv::convexHull(contours[index], hull);
        const double perimeter = cv::arcLength(hull, true);
        for (double tolerance : {0.02, 0.04}) {
            std::vector<cv::Point> corners;
            cv::approxPolyDP(hull, corners, tolerance * perimeter, true);
            if (corners.size() == 4 && cv::isContourConvex(corners) && cv::contourArea(corners) >= minArea)
                return inReadingOrder(corners);
        }
    }
    return std::nullopt;
}

double distance(const cv::Point2d& a, const cv::Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Width over height of the rectangle a camera saw as `quad`, for a camera whose axis passes
// through the centre of a `size` bitmap and whose pixels are square: the vanishing points of the
// two pairs of sides fix the focal length, which in turn fixes the proportions. Where the sides
// are (nearly) parallel there is no vanishing point, and the proportions are those of the sides.
double sheetProportions(const Quad& quad, cv::Size size) {
    const cv::Point2d centre(size.width / 2.0, size.height / 2.0);
    const cv::Vec3d m1(quad[0].x - centre.x, quad[0].y - centre.y, 1);  // top left
    const cv::Vec3d m2(quad[1].x - centre.x, quad[1].y - centre.y, 1);  // top right
    const cv::Vec3d m3(quad[3].x - centre.x, quad[3].y - centre.y, 1);  // bottom left
    const cv::Vec3d m4(quad[2].x - centre.x, quad[2].y - centre.y, 1);  // bottom right
    const double k2 = m1.cross(m4).dot(m3) / m2.cross(m4).dot(m3);
    const double k3 = m1.cross(m4).dot(m2) / m3.cross(m4).dot(m2);
    const cv::Vec3d n2 = k2 * m2 - m1;  // along the top side, up to scale
    const cv::Vec3d n3 = k3 * m3 - m1;  // along the left side, up to scale

    const double sides = (distance(quad[0], quad[1]) + distance(quad[3], quad[2])) /
                         (distance(quad[0], quad[3]) + distance(quad[1], quad[2]));
    const double flat = std::hypot(n2[0], n2[1]) / std::hypot(n3[0], n3[1]);
    double ratio = flat;
    const double focal2 = -(n2[0] * n3[0] + n2[1] * n3[1]) / (n2[2] * n3[2]);
    // A focal length shorter than a fifth of the picture is no camera's: the corners are too
    // uncertain to tell it.
    const double longSide = std::max(size.width, size.height);
    if (std::isfinite(focal2) && focal2 > 0.04 * longSide * longSide) {
        const double across = n2[0] * n2[0] + n2[1] * n2[1] + focal2 * n2[2] * n2[2];
        const double down = n3[0] * n3[0] + n3[1] * n3[1] + focal2 * n3[2] * n3[2];
        ratio = std::sqrt(across / down);
    }
    // Corners found in the wrong places can give any answer; the outline's sides are never far off.
    if (!std::isfinite(ratio) || ratio > 2 * sides || ratio < sides / 2) ratio = sides;
    return ratio;
}

}  // namespace

QString PDFDeskewConfig::dpiText() const {
    const double whole = std::isfinite(dpi) ? std::trunc(dpi) : 0;
    return QString::number(static_cast<long long>(whole)) + QStringLiteral(" DPI");
}

ZINTU_OPERATION(PDFDeskewOperation){
    .id = QStringLiteral("pdf.deskew"),
    .title = QStringLiteral("Deskew Scan"),
    .icon = QStringLiteral("wand.and.rays"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("deskew"), QStringLiteral("straighten"), QStringLiteral("perspective"),
                 QStringLiteral("fix scan"), QStringLiteral("auto-crop scan")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFDeskewConfigView"),
};

std::optional<vips::VImage> deskewedPageImage(const QImage& page) {
    const QImage bgra = page.convertToFormat(QImage::Format_RGB32);
    if (bgra.isNull()) throw std::runtime_error("no pixels");
    // Format_RGB32 lies in memory as blue, green, red, unused.
    const cv::Mat source(bgra.height(), bgra.width(), CV_8UC4, const_cast<uchar*>(bgra.constBits()),
                         size_t(bgra.bytesPerLine()));

    const double shrink = std::min(1.0, double(kDetectionSide) / std::max(source.cols, source.rows));
    cv::Mat gray;
    cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
    if (shrink < 1) cv::resize(gray, gray, cv::Size(), shrink, shrink, cv::INTER_AREA);
    const std::optional<Quad> found = findSheet(gray);
    gray.release();
    if (!found) return std::nullopt;

    Quad quad = *found;
    for (cv::Point2d& corner : quad) corner *= 1 / shrink;
    const double ratio = sheetProportions(quad, source.size());
    // As many pixels across the sheet as its longest side had on the page, in its own proportions.
    const double across = std::max(distance(quad[0], quad[1]), distance(quad[3], quad[2]));
    const double down = std::max(distance(quad[0], quad[3]), distance(quad[1], quad[2]));
    double width = std::max(across, down * ratio);
    double height = width / ratio;
    const double fit = std::sqrt(double(pdf::kMaxRasterPixels) / (width * height));
    if (fit < 1) width *= fit, height *= fit;
    const int w = std::max(1, int(std::lround(width)));
    const int h = std::max(1, int(std::lround(height)));

    const std::array<cv::Point2f, 4> from{cv::Point2f(quad[0]), cv::Point2f(quad[1]), cv::Point2f(quad[2]),
                                          cv::Point2f(quad[3])};
    const std::array<cv::Point2f, 4> to{cv::Point2f(0, 0), cv::Point2f(float(w), 0),
                                        cv::Point2f(float(w), float(h)), cv::Point2f(0, float(h))};
    const cv::Mat transform = cv::getPerspectiveTransform(from.data(), to.data());

    cv::Mat rgb;
    cv::cvtColor(source, rgb, cv::COLOR_BGRA2RGB);
    ensureImageIO();
    VipsImage* out = vips_image_new_memory();
    if (!out) throw vips::VError();
    vips::VImage straightened(out);
    vips_image_init_fields(out, w, h, 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1, 1);
    if (vips_image_write_prepare(out) != 0) throw vips::VError();
    // Straight into the image's own memory, which warpPerspective keeps as it has the right size.
    cv::Mat target(h, w, CV_8UC3, VIPS_IMAGE_ADDR(out, 0, 0), size_t(w) * 3);
    cv::warpPerspective(rgb, target, transform, target.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    if (target.data != VIPS_IMAGE_ADDR(out, 0, 0)) throw std::runtime_error("straightened elsewhere");
    return straightened;
}

FileResult PDFDeskewOperation::process(const InputFile& input, const PDFDeskewConfig& config,
                                       OperationContext& context) {
    const double dpi = config.dpi;
    // Pixels per point as the rasteriser renders, with its floor.
    const double scale = std::isnan(dpi) || dpi / 72 < 0.1 ? 0.1 : dpi / 72;
    // No sheet found, or no bitmap to look on: the page keeps its place as it was.
    pdf::RedrawnPdf output = pdf::redrawPages(
        input, dpi, context, QStringLiteral("deskew"), QStringLiteral("straightened"),
        [scale](const QImage& bitmap, const Poppler::Page&) {
            std::optional<std::pair<vips::VImage, QSizeF>> page;
            // The sheet measures what its pixels cover at the rendering resolution.
            if (const std::optional<vips::VImage> image = deskewedPageImage(bitmap))
                page.emplace(*image, QSizeF(image->width() / scale, image->height() / scale));
            return page;
        });

    const QString path = pdf::writePdf(*output.pdf, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("deskewed"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Deskewed ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
