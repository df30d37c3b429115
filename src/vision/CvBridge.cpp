#include "vision/CvBridge.h"

#include "framework/OperationError.h"
#include "vision/ForegroundSegmenter.h"

#include <QFile>

#include <memory>

using vips::VImage;

namespace zintu {

void loadCascade(cv::CascadeClassifier& classifier, const QString& path, const QString& stage,
                 const QString& what) {
    bool loaded = false;
    try {
        // Checked first: OpenCV reads a missing file as an empty cascade without a word.
        loaded = QFile::exists(path) && classifier.load(QFile::encodeName(path).toStdString()) &&
                 !classifier.empty();
    } catch (const cv::Exception&) {
        loaded = false;
    }
    if (!loaded)
        throw OperationError::failedBecause(stage,
                                            QStringLiteral("Couldn't load the ") + what + u' ' + path + u'.');
}

cv::Mat matFromImage(const VImage& image) {
    size_t length = 0;
    void* pixels = image.write_to_memory(&length);
    const std::unique_ptr<void, decltype(&g_free)> owned(pixels, &g_free);
    return cv::Mat(image.height(), image.width(), CV_8UC(image.bands()), pixels).clone();
}

VImage maskFromMat(const cv::Mat& fg, int width, int height) {
    // The image owns a copy of the pixels: a memory image made from a buffer only borrows it.
    const cv::Mat packed = fg.isContinuous() ? fg : fg.clone();
    void* pixels = g_memdup2(packed.data, packed.total());
    return stretchedMask(VImage::new_from_memory_steal(pixels, size_t(packed.total()), packed.cols,
                                                       packed.rows, 1, VIPS_FORMAT_UCHAR),
                         width, height);
}

VImage stretchedMask(const VImage& mask, int width, int height) {
    VImage out = mask;
    if (out.width() != width || out.height() != height) {
        out = out.resize(double(width) / out.width(), VImage::option()
                                                          ->set("vscale", double(height) / out.height())
                                                          ->set("kernel", VIPS_KERNEL_LINEAR));
        // Rounding can leave a row or column short or over.
        out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return out.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
}

}  // namespace zintu
