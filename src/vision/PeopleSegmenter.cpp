#include "framework/OperationError.h"
#include "vision/CvBridge.h"
#include "vision/FaceDetector.h"
#include "vision/ForegroundSegmenter.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/video/background_segm.hpp>

#include <algorithm>
#include <cmath>

using vips::VImage;

namespace zintu {

namespace {

// Frames are searched at most this many pixels on their longer side: people fill much of a frame
// that is worth keying, and the graph cut stays a few milliseconds a frame.
constexpr int kWorkingSide = 320;
// Frames the scene is learnt from before what moves in it is told apart.
constexpr int kWarmUpFrames = 8;
// The graph cut's rounds per frame.
constexpr int kCutIterations = 2;
// A matte follows a mask at this pace (seconds): a frame's wobble is smoothed, a step is followed.
constexpr double kSmoothing = 0.1;
// Across frames in which nobody is found, the last matte stays this long (seconds).
constexpr double kHold = 0.5;
// Edges softened by this much (pixels of the working copy).
constexpr double kFeather = 1.5;

const QString kStage = QStringLiteral("segmentation");

OperationError failure(const QString& why) { return OperationError::failedBecause(kStage, why); }

// Where a seed's person may be, and a part of it that is certainly person.
struct Seed {
    cv::Rect reach;
    cv::Rect core;
};

cv::Rect scaled(const cv::Rect& box, double left, double top, double width, double height) {
    return cv::Rect(int(std::lround(box.x + left * box.width)), int(std::lround(box.y + top * box.height)),
                    int(std::lround(width * box.width)), int(std::lround(height * box.height)));
}

// A face: the body below it reaches about a shoulder's width either side, down to the frame's
// bottom; the face is person.
Seed fromFace(const cv::Rect& face, const cv::Size& frame) {
    cv::Rect reach = scaled(face, -1.2, -0.5, 3.4, 1.5);
    reach.height = frame.height - reach.y;
    return {reach, scaled(face, 0.1, 0.05, 0.8, 0.95)};
}

// Head and shoulders: the body below them, down to the frame's bottom; the head's middle is person.
Seed fromUpperBody(const cv::Rect& body, const cv::Size& frame) {
    cv::Rect reach = scaled(body, -0.2, 0, 1.4, 1);
    reach.height = frame.height - reach.y;
    return {reach, scaled(body, 0.4, 0.2, 0.2, 0.4)};
}

// A standing person: the box a little widened; the middle of the body is person.
Seed fromStandingPerson(const cv::Rect& person) {
    return {scaled(person, -0.1, -0.05, 1.2, 1.1), scaled(person, 0.4, 0.2, 0.2, 0.5)};
}

class PeopleSegmenter final : public ForegroundSegmenter {
public:
    PeopleSegmenter() {
        // Several files run side by side on the runner's workers: OpenCV adds no threads of its own.
        cv::setNumThreads(1);
        loadCascade(m_upperBodies,
                    FaceDetector::cascadeFolder() + QStringLiteral("/haarcascade_upperbody.xml"), kStage,
                    QStringLiteral("person detector"));
        try {
            m_standing.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
            m_scene = cv::createBackgroundSubtractorMOG2(500, 16, false);
        } catch (const cv::Exception&) {
            throw failure(QStringLiteral("Couldn't load the person detector."));
        }
    }

    std::optional<VImage> subjectMask(const VImage& picture) override;

private:
    std::vector<Seed> seeds(const VImage& small, const cv::Mat& bgr);

    cv::CascadeClassifier m_upperBodies;
    cv::HOGDescriptor m_standing;
    cv::Ptr<cv::BackgroundSubtractorMOG2> m_scene;
    int m_frames = 0;
};

std::vector<Seed> PeopleSegmenter::seeds(const VImage& small, const cv::Mat& bgr) {
    std::vector<Seed> found;
    const cv::Size frame = bgr.size();
    for (const QRectF& unit : FaceDetector::detect(small)) {
        const cv::Rect face(int(std::lround(unit.x() * frame.width)),
                            int(std::lround((1 - unit.y() - unit.height()) * frame.height)),
                            int(std::lround(unit.width() * frame.width)),
                            int(std::lround(unit.height() * frame.height)));
        found.push_back(fromFace(face, frame));
    }
    try {
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::equalizeHist(grey, grey);
        // Head and shoulders smaller than a fifth of the frame's height are clutter more often
        // than people.
        const int smallest = std::max(24, frame.height / 5);
        std::vector<cv::Rect> boxes;
        m_upperBodies.detectMultiScale(grey, boxes, 1.1, 4, 0, cv::Size(smallest, smallest));
        for (const cv::Rect& box : boxes) found.push_back(fromUpperBody(box, frame));
        // The people detector looks through a window of 64 × 128.
        const cv::Size window = m_standing.winSize;
        if (frame.width >= window.width && frame.height >= window.height) {
            std::vector<double> weights;
            m_standing.detectMultiScale(bgr, boxes, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 2);
            for (size_t i = 0; i < boxes.size(); ++i)
                if (i >= weights.size() || weights[i] >= 0.5) found.push_back(fromStandingPerson(boxes[i]));
        }
    } catch (const cv::Exception&) {
        throw failure(QStringLiteral("The person detector failed."));
    }
    const cv::Rect whole(cv::Point(0, 0), frame);
    for (Seed& seed : found) {
        seed.reach &= whole;
        seed.core &= whole;
    }
    std::erase_if(found, [](const Seed& s) { return s.core.empty() || s.reach.empty(); });
    return found;
}

std::optional<VImage> PeopleSegmenter::subjectMask(const VImage& picture) {
    const int W = picture.width(), H = picture.height();
    if (W < 2 || H < 2) return std::nullopt;
    VImage small;
    cv::Mat bgr;
    try {
        const double scale = std::min(1.0, double(kWorkingSide) / std::max(W, H));
        small = picture;
        if (scale < 1.0) small = small.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
        if (small.bands() == 4) small = small.flatten();
        small = small.cast(VIPS_FORMAT_UCHAR).copy_memory();
        cv::cvtColor(matFromImage(small), bgr, cv::COLOR_RGB2BGR);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw failure(QStringLiteral("Couldn't prepare a frame for the person detector."));
    }

    // The scene learns from every frame, so that what moves stands out in the ones that follow.
    cv::Mat moving;
    try {
        m_scene->apply(bgr, moving);
        cv::morphologyEx(moving, moving, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, {3, 3}));
    } catch (const cv::Exception&) {
        throw failure(QStringLiteral("The person detector failed."));
    }
    const bool sceneKnown = ++m_frames > kWarmUpFrames;

    const std::vector<Seed> found = seeds(small, bgr);
    if (found.empty()) return std::nullopt;

    cv::Mat fg;
    try {
        // Outside every seed's reach is background, inside it probably person; what moves
        // against a known scene near a reach is probably person too (an arm the boxes miss). The
        // seeds' cores are person.
        cv::Mat mask(bgr.size(), CV_8U, cv::Scalar(cv::GC_BGD));
        const cv::Rect whole(cv::Point(0, 0), bgr.size());
        for (const Seed& seed : found) {
            if (sceneKnown) {
                const int margin = std::max(seed.reach.width, seed.reach.height) / 4;
                const cv::Rect near =
                    (seed.reach + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) & whole;
                mask(near).setTo(cv::GC_PR_FGD, moving(near));
            }
            mask(seed.reach).setTo(cv::GC_PR_FGD);
        }
        for (const Seed& seed : found) mask(seed.core).setTo(cv::GC_FGD);

        const int background = cv::countNonZero((mask == cv::GC_BGD) | (mask == cv::GC_PR_BGD));
        // The cut learns a colour model of each side: too few samples of the background (a person
        // filling the frame) leave the seeds as they are.
        if (background >= 64) {
            cv::Mat bgdModel, fgdModel;
            // Seeded, so that one movie always gives one matte.
            cv::theRNG().state = 0x5eed;
            cv::grabCut(bgr, mask, cv::Rect(), bgdModel, fgdModel, kCutIterations, cv::GC_INIT_WITH_MASK);
        }
        fg = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    } catch (const cv::Exception&) {
        throw failure(QStringLiteral("The person detector failed."));
    }
    try {
        return maskFromMat(fg, W, H);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw failure(QStringLiteral("Couldn't prepare a frame for the person detector."));
    }
}

}  // namespace

std::unique_ptr<ForegroundSegmenter> makePeopleSegmenter() { return std::make_unique<PeopleSegmenter>(); }

MovieMatte::MovieMatte(std::unique_ptr<ForegroundSegmenter> segmenter) : m_segmenter(std::move(segmenter)) {}

MovieMatte::~MovieMatte() = default;

std::optional<VImage> MovieMatte::next(const VImage& frame, double seconds) {
    const std::optional<VImage> mask = m_segmenter->subjectMask(frame);
    const int w = frame.width(), h = frame.height();
    const size_t count = size_t(w) * size_t(h);
    if (mask) {
        std::vector<float> fresh(count);
        try {
            const cv::Mat m = matFromImage(mask->cast(VIPS_FORMAT_UCHAR));
            for (size_t i = 0; i < count; ++i) fresh[i] = m.data[i] / 255.f;
        } catch (const vips::VError&) {
            vips_error_clear();
            throw failure(QStringLiteral("Couldn't prepare a frame for the person detector."));
        }
        const bool following = !m_average.empty() && m_average.size() == count && seconds - m_seen <= kHold;
        if (following) {
            const float step = float(1.0 - std::exp(-std::max(seconds - m_last, 0.0) / kSmoothing));
            for (size_t i = 0; i < count; ++i) m_average[i] += step * (fresh[i] - m_average[i]);
        } else {
            m_average = std::move(fresh);
        }
        m_seen = seconds;
    } else if (!m_average.empty() && seconds - m_seen > kHold) {
        m_average.clear();
    }
    m_last = seconds;
    if (m_average.empty() || m_average.size() != count) return std::nullopt;

    try {
        cv::Mat matte(h, w, CV_32F, m_average.data());
        cv::Mat soft, level;
        cv::GaussianBlur(matte, soft, cv::Size(0, 0), kFeather, kFeather, cv::BORDER_REPLICATE);
        soft.convertTo(level, CV_8U, 255.0);
        return maskFromMat(level, w, h);
    } catch (const cv::Exception&) {
        throw failure(QStringLiteral("The person detector failed."));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw failure(QStringLiteral("Couldn't prepare a frame for the person detector."));
    }
}

}  // namespace zintu
