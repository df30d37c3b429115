/*
 * Finds faces in a picture with OpenCV's Haar cascades and returns their boxes as fractions of its
 * size. Both detect() overloads load the cascades first, shrink the picture to the search size and
 * turn it into an 8-bit grey matrix. facesInGrey() then runs one frontal and two profile passes,
 * merges boxes of the same face and converts them. The cascade folder is shared by all threads
 * under a mutex, while each thread keeps its own classifiers.
 */
#include "vision/FaceDetector.h"

#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "vision/CvBridge.h"

#include <QMutex>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <memory>

using vips::VImage;

namespace zintu {

namespace {

// Pictures are searched at most this many pixels on their longer side: faces down to about a
// sixtieth of that side are found, and a 24-megapixel photo takes a few seconds, not half a minute.
constexpr int kSearchSide = 1280;

// Guards the string behind folderSetting(), which hands out a bare reference. Hold it for as long
// as that reference is used.
QMutex folderLock;
QString& folderSetting() {
    static QString folder = QStringLiteral("/usr/share/opencv4/haarcascades");
    return folder;
}

const QString kStage = QStringLiteral("face-blur");

OperationError detectorFailure(const QString& why) { return OperationError::failedBecause(kStage, why); }

// `folder` is where both classifiers were loaded from, which shows when they are out of date.
struct Cascades {
    QString folder;
    cv::CascadeClassifier frontal;
    cv::CascadeClassifier profile;
};

// One set per thread, because a CascadeClassifier changes its own state while detecting. A new
// folder is noticed at each thread's next call. The set is replaced only after both files have
// loaded, so a failure throws, leaves the old set in place and is tried again next time.
Cascades& cascadesForThisThread() {
    thread_local std::unique_ptr<Cascades> cascades;
    const QString folder = FaceDetector::cascadeFolder();
    if (!cascades || cascades->folder != folder) {
        auto fresh = std::make_unique<Cascades>();
        fresh->folder = folder;
        loadCascade(fresh->frontal, folder + QStringLiteral("/haarcascade_frontalface_default.xml"), kStage,
                    QStringLiteral("face detector"));
        loadCascade(fresh->profile, folder + QStringLiteral("/haarcascade_profileface.xml"), kStage,
                    QStringLiteral("face detector"));
        cascades = std::move(fresh);
    }
    return *cascades;
}

bool overlapping(const cv::Rect& a, const cv::Rect& b) {
    const double shared = (a & b).area();
    // Boxes that are apart or only touch share no area.
    if (shared <= 0) return false;
    // The same face found twice: much of the smaller box lies in the other.
    return shared >= 0.5 * std::min(a.area(), b.area());
}

// Overlapping boxes become the box around both, until none overlap.
std::vector<cv::Rect> merged(std::vector<cv::Rect> boxes) {
    // Each merge starts the search again, since the grown box may now overlap one already passed
    // over. Every merge removes a box, so this ends. For example, 10 × 10 boxes at x 0 and x 5
    // share 50 of 100 and become one 15 × 10 box.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < boxes.size() && !changed; ++i)
            for (size_t j = i + 1; j < boxes.size() && !changed; ++j)
                if (overlapping(boxes[i], boxes[j])) {
                    boxes[i] |= boxes[j];
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    changed = true;
                }
    }
    // From left to right, then from the top, whichever pass found the face.
    std::sort(boxes.begin(), boxes.end(),
              [](const cv::Rect& a, const cv::Rect& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return boxes;
}

}  // namespace

QString FaceDetector::cascadeFolder() {
    const QMutexLocker locker(&folderLock);
    return folderSetting();
}

void FaceDetector::setCascadeFolder(const QString& folder) {
    const QMutexLocker locker(&folderLock);
    folderSetting() = folder;
}

namespace {

// The faces in `grey` (equalised in place), as boxes in unit coordinates with the origin at the
// bottom left.
QList<QRectF> facesInGrey(cv::Mat& grey) {
    Cascades& cascades = cascadesForThisThread();
    std::vector<cv::Rect> boxes;
    try {
        cv::equalizeHist(grey, grey);
        // The floor of 20 pixels decides until the shorter side reaches 1260: 960 / 60 is 16, so
        // 20 is used.
        const int minimum = std::max(20, std::min(grey.cols, grey.rows) / 60);
        std::vector<cv::Rect> found;
        cv::CascadeClassifier& frontal = cascades.frontal;
        cv::CascadeClassifier& profile = cascades.profile;
        // Each pass overwrites `found`, so its boxes are copied out before the next. The search
        // window grows by 15 % per step, and a face needs 5 neighbouring hits to count.
        frontal.detectMultiScale(grey, found, 1.15, 5, 0, cv::Size(minimum, minimum));
        boxes.insert(boxes.end(), found.begin(), found.end());
        profile.detectMultiScale(grey, found, 1.15, 5, 0, cv::Size(minimum, minimum));
        boxes.insert(boxes.end(), found.begin(), found.end());
        // The cascade knows faces turned one way; the mirror finds those turned the other.
        cv::Mat mirrored;
        cv::flip(grey, mirrored, 1);
        profile.detectMultiScale(mirrored, found, 1.15, 5, 0, cv::Size(minimum, minimum));
        for (cv::Rect box : found) {
            // Back from the mirror: in a picture 100 wide, a box at 10 of width 20 belongs at 70.
            box.x = grey.cols - box.x - box.width;
            boxes.push_back(box);
        }
    } catch (const cv::Exception&) {
        throw detectorFailure(QStringLiteral("The face detector failed."));
    }

    QList<QRectF> faces;
    // Doubles, so that the divisions below keep their fractions. In a picture 100 high, a box at y
    // 10 of height 20 gets the bottom edge 0.7. Being fractions, the results fit the full-size
    // picture as well.
    const double gw = grey.cols, gh = grey.rows;
    for (const cv::Rect& box : merged(std::move(boxes)))
        faces.append(QRectF(box.x / gw, (gh - box.y - box.height) / gh, box.width / gw, box.height / gh));
    return faces;
}

}  // namespace

QList<QRectF> FaceDetector::detect(const VImage& image) {
    // Called before anything else so that an unusable cascade is reported even for an empty
    // picture, and before any work on the pixels.
    cascadesForThisThread();
    const int W = image.width(), H = image.height();
    if (W < 1 || H < 1) return {};
    // Capped at 1, so small pictures are not enlarged. A 6000 × 4000 photo gets 0.213 and becomes
    // about 1280 × 853.
    const double scale = std::min(1.0, double(kSearchSide) / std::max(W, H));

    cv::Mat grey;
    try {
        VImage small = convertImageToColorSpace(image, TargetColourSpace::sRGB);
        if (vips_image_hasalpha(small.get_image())) small = small.flatten();
        if (scale < 1.0) small = small.resize(scale);
        // One 8-bit band is what facesInGrey() works on. libvips computes lazily, so copy_memory()
        // makes the pixels here, where a failure is still caught.
        small =
            small.colourspace(VIPS_INTERPRETATION_B_W).extract_band(0).cast(VIPS_FORMAT_UCHAR).copy_memory();
        grey = matFromImage(small);
    } catch (const vips::VError&) {
        // libvips gathers its messages in a buffer, where this one would otherwise turn up in a
        // later error.
        vips_error_clear();
        throw detectorFailure(QStringLiteral("Couldn't prepare the picture for face detection."));
    }
    return facesInGrey(grey);
}

QList<QRectF> FaceDetector::detect(const QImage& image) {
    cascadesForThisThread();
    if (image.isNull()) return {};
    const int side = std::max(image.width(), image.height());
    const QImage small = (side > kSearchSide ? image.scaled(image.size() * (double(kSearchSide) / side),
                                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                             : image)
                             .convertToFormat(QImage::Format_Grayscale8);
    if (small.isNull())
        throw detectorFailure(QStringLiteral("Couldn't prepare the picture for face detection."));
    // QImage pads its rows to 4 bytes, so the row length is passed along. The clone matters
    // because facesInGrey() writes into the matrix, and `small` may share its pixels with the
    // caller's image when that is already grey.
    cv::Mat grey = cv::Mat(small.height(), small.width(), CV_8UC1, const_cast<uchar*>(small.constBits()),
                           size_t(small.bytesPerLine()))
                       .clone();
    return facesInGrey(grey);
}

}  // namespace zintu
