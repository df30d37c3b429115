#include "vision/ForegroundSegmenter.h"

#include "framework/OperationError.h"
#include "vision/CvBridge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

using vips::VImage;

namespace zintu {

namespace {

// The analysis works on a picture of at most this many pixels on its longer side; the mask is
// scaled back up and refined there.
constexpr int kWorkingSide = 480;
// A subject's share of the picture must lie between these.
constexpr double kMinSubject = 0.005, kMaxSubject = 0.98;
// Parts of the subject smaller than this share of the picture are specks, dropped.
constexpr double kMinComponent = 0.01;
// Colour differences (CIE Lab) below this are no subject at all.
constexpr double kMinContrast = 12.0;

OperationError engineFailure(const QString& why) {
    return OperationError::engineFailed(QStringLiteral("background removal"), why);
}

// How far each pixel's colour lies from the nearest of the colours common along the edges.
cv::Mat contrastToEdges(const cv::Mat& lab) {
    const int strip = std::max(2, std::min(lab.cols, lab.rows) * 3 / 100);
    cv::Mat samples;
    std::vector<int> sides;  // 0 top, 1 bottom, 2 left, 3 right
    std::array<int, 4> sideTotals{};
    for (int y = 0; y < lab.rows; ++y)
        for (int x = 0; x < lab.cols; ++x) {
            const int side = y < strip               ? 0
                             : y >= lab.rows - strip ? 1
                             : x < strip             ? 2
                             : x >= lab.cols - strip ? 3
                                                     : -1;
            if (side < 0) continue;
            samples.push_back(cv::Mat(lab.at<cv::Vec3f>(y, x)).reshape(1, 1));
            sides.push_back(side);
            ++sideTotals[size_t(side)];
        }
    // Many clusters, so that a gradient along an edge is followed closely.
    const int clusters = std::min(24, samples.rows);
    cv::Mat labels, centres;
    // Seeded, so that one picture always gives one mask.
    cv::theRNG().state = 0x5eed;
    cv::kmeans(samples, clusters, labels,
               cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.5), 2,
               cv::KMEANS_PP_CENTERS, centres);
    // A colour seen along one edge only is the subject touching it; background runs along two
    // edges at least, or makes up much of them.
    std::vector<std::array<int, 4>> counts(size_t(clusters), std::array<int, 4>{});
    for (int i = 0; i < labels.rows; ++i) ++counts[size_t(labels.at<int>(i))][size_t(sides[size_t(i)])];
    std::vector<cv::Vec3f> background;
    for (int k = 0; k < clusters; ++k) {
        int present = 0, total = 0;
        for (size_t side = 0; side < 4; ++side) {
            total += counts[size_t(k)][side];
            if (counts[size_t(k)][side] >= std::max(3, sideTotals[side] / 50)) ++present;
        }
        if (present >= 2 || total * 10 >= samples.rows * 3) background.push_back(centres.at<cv::Vec3f>(k));
    }
    if (background.empty())
        for (int k = 0; k < clusters; ++k) background.push_back(centres.at<cv::Vec3f>(k));

    cv::Mat contrast(lab.size(), CV_32F);
    for (int y = 0; y < lab.rows; ++y)
        for (int x = 0; x < lab.cols; ++x) {
            const cv::Vec3f p = lab.at<cv::Vec3f>(y, x);
            float nearest = std::numeric_limits<float>::max();
            for (const cv::Vec3f& c : background) nearest = std::min(nearest, float(cv::norm(p - c)));
            contrast.at<float>(y, x) = nearest;
        }
    cv::GaussianBlur(contrast, contrast, cv::Size(0, 0), 1.5);
    return contrast;
}

// The guided filter (He, Sun and Tang): `input` smoothed so that its edges follow `guide`'s.
cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& input, int radius, double eps) {
    const cv::Size box(2 * radius + 1, 2 * radius + 1);
    auto mean = [&](const cv::Mat& m) {
        cv::Mat out;
        cv::boxFilter(m, out, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        return out;
    };
    const cv::Mat meanI = mean(guide), meanP = mean(input);
    const cv::Mat covIP = mean(guide.mul(input)) - meanI.mul(meanP);
    const cv::Mat varI = mean(guide.mul(guide)) - meanI.mul(meanI);
    const cv::Mat a = covIP / (varI + eps);
    const cv::Mat b = meanP - a.mul(meanI);
    return mean(a).mul(guide) + mean(b);
}

}  // namespace

std::optional<VImage> ContrastSegmenter::subjectMask(const VImage& picture) {
    const int W = picture.width(), H = picture.height();
    if (W < 2 || H < 2) return std::nullopt;
    cv::Mat bgr, alphaBand;
    try {
        const double scale = std::min(1.0, double(kWorkingSide) / std::max(W, H));
        VImage small = picture;
        if (scale < 1.0) small = small.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
        if (small.bands() == 4) {
            alphaBand = matFromImage(small.extract_band(3).copy_memory());
            small = small.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
        }
        cv::cvtColor(matFromImage(small.cast(VIPS_FORMAT_UCHAR).copy_memory()), bgr, cv::COLOR_RGB2BGR);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw engineFailure(QStringLiteral("Couldn't prepare the picture"));
    }

    cv::Mat fg;
    cv::Mat grey;
    try {
        cv::Mat lab;
        bgr.convertTo(lab, CV_32FC3, 1.0 / 255);
        cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
        const cv::Mat contrast = contrastToEdges(lab);
        double lowest = 0, highest = 0;
        cv::minMaxLoc(contrast, &lowest, &highest);
        if (highest < kMinContrast) return std::nullopt;

        // Seeds for the cut: clearly different from the edges is probably subject, far beyond
        // that certainly; hardly different is certainly background.
        cv::Mat level8;
        contrast.convertTo(level8, CV_8U, 255.0 / highest);
        cv::Mat binary;
        const double otsu = cv::threshold(level8, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        const double absoluteFloor = kMinContrast * 255.0 / highest;
        const double split = std::max(otsu, absoluteFloor);
        cv::Mat mask(level8.size(), CV_8U, cv::Scalar(cv::GC_PR_BGD));
        mask.setTo(cv::GC_BGD, level8 < split * 0.5);
        mask.setTo(cv::GC_PR_FGD, level8 >= split);
        mask.setTo(cv::GC_FGD, level8 >= (split + 255) / 2);
        if (cv::countNonZero(level8 >= split) == 0 || cv::countNonZero(level8 < split * 0.5) == 0)
            return std::nullopt;
        cv::Mat bgdModel, fgdModel;
        cv::theRNG().state = 0x5eed;
        cv::grabCut(bgr, mask, cv::Rect(), bgdModel, fgdModel, 4, cv::GC_INIT_WITH_MASK);
        fg = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
        if (!alphaBand.empty()) fg &= alphaBand > 0;

        // Only parts of a size that matters.
        cv::morphologyEx(fg, fg, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
        cv::Mat labels, stats, centroids;
        const int count = cv::connectedComponentsWithStats(fg, labels, stats, centroids, 8);
        const double minimum = kMinComponent * fg.total();
        fg.setTo(0);
        for (int i = 1; i < count; ++i)
            if (stats.at<int>(i, cv::CC_STAT_AREA) >= minimum) fg.setTo(255, labels == i);
        const double share = double(cv::countNonZero(fg)) / double(fg.total());
        if (share < kMinSubject || share > kMaxSubject) return std::nullopt;

        // Soft edges that follow the picture's own.
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        grey.convertTo(grey, CV_32F, 1.0 / 255);
        cv::Mat hard;
        fg.convertTo(hard, CV_32F, 1.0 / 255);
        const int radius = std::max(2, std::max(fg.cols, fg.rows) / 120);
        cv::Mat soft = guidedFilter(grey, hard, radius, 1e-3);
        // Near-certain values become certain, so the background is cleanly clear.
        soft = (soft - 0.1) * (1.0 / 0.8);
        soft.convertTo(fg, CV_8U, 255.0);  // saturates below 0 and above 1
    } catch (const cv::Exception& error) {
        throw engineFailure(QString::fromStdString(error.what()));
    }

    try {
        return maskFromMat(fg, W, H);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw engineFailure(QStringLiteral("Couldn't render mask"));
    }
}

std::unique_ptr<ForegroundSegmenter> makeForegroundSegmenter() {
    return std::make_unique<ContrastSegmenter>();
}

}  // namespace zintu
