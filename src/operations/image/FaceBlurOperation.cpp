/*
 * Finds the faces in a picture and covers them with softly edged blurred or pixelated ellipses,
 * both for the live preview and for the written file. The two paths meet in
 * FaceBlurOperation::apply, which takes unit boxes measured from the bottom left and turns them
 * into a mask for RegionEffect. The preview goes through the closure from previewTransform, which
 * remembers the faces of the last picture in a DetectionCache; process detects afresh for each
 * file. A detector failure leaves the preview picture unchanged, but process does not catch it.
 */
#include "operations/image/FaceBlurOperation.h"

#include "framework/OperationError.h"
#include "vision/FaceDetector.h"

#include <QMutex>

using vips::VImage;

namespace zintu {

// Shared by the config and the closures it hands out, so picture and faces are touched only under
// the lock. They belong together: faces holds what was found in picture, or nothing if detection
// failed on it.
struct FaceBlurConfig::DetectionCache {
    QMutex lock;
    VImage picture;  // kept, so that its address cannot be reused by another picture
    QList<QRectF> faces;
};

void FaceBlurConfig::setModeName(const QString& name) {
    const std::optional<RegionEffect::Mode> parsed = RegionEffect::modeFromRawValue(name);
    // An unknown name is ignored, and writing the current value back does not raise changed again.
    if (!parsed || *parsed == mode) return;
    mode = *parsed;
    Q_EMIT changed();
}

QVariantList FaceBlurConfig::modeOptions() {
    QVariantList options;
    // The raw value is label and value at once; setModeName parses the same string back.
    for (const RegionEffect::Mode m : RegionEffect::allModes())
        options.append(QVariantMap{{QStringLiteral("value"), RegionEffect::rawValue(m)},
                                   {QStringLiteral("label"), RegionEffect::rawValue(m)}});
    return options;
}

std::function<VImage(const VImage&)> FaceBlurConfig::previewTransform() const {
    if (!m_cache) m_cache = std::make_shared<DetectionCache>();
    // The closure holds its own reference to the cache and copies of mode and intensity as they
    // are now. It can outlive the config, and later edits need a new closure, which still finds
    // the faces already detected.
    return [cache = m_cache, mode = mode, intensity = intensity](const VImage& image) {
        QList<QRectF> faces;
        {
            // Held during detection too, so a second call for the same picture waits and reuses
            // the result.
            const QMutexLocker locker(&cache->lock);
            // Compares the VipsImage behind the handles, not the pixels: the same file loaded
            // again counts as a new picture.
            if (cache->picture.get_image() != image.get_image()) {
                try {
                    cache->faces = FaceDetector::detect(image);
                } catch (const OperationError&) {
                    // The preview shows the picture as it is; the run reports the detector's failure.
                    cache->faces.clear();
                }
                // Also reached after a caught failure, so that picture is not searched again on
                // the next call.
                cache->picture = image;
            }
            // Copied out so that rendering runs without the lock.
            faces = cache->faces;
        }
        return FaceBlurOperation::apply(image, faces, mode, intensity);
    };
}

ZINTU_OPERATION(FaceBlurOperation){
    .id = QStringLiteral("image.face-blur"),
    .title = QStringLiteral("Blur Faces"),
    .icon = QStringLiteral("person.crop.circle.badge.xmark"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("face blur"), QStringLiteral("blur faces"), QStringLiteral("anonymize"),
                 QStringLiteral("hide faces"), QStringLiteral("redact faces"), QStringLiteral("privacy")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("FaceBlurConfigView"),
};

VImage FaceBlurOperation::apply(const VImage& image, const QList<QRectF>& faces, RegionEffect::Mode mode,
                                double intensity) {
    if (faces.isEmpty()) return image;
    const int W = image.width(), H = image.height();
    const double feather = std::min(W, H) * 0.01;
    // The mask is drawn only over the part of the picture the ellipses and their feathering reach,
    // and is empty elsewhere: drawing and softening it over a whole large photo costs seconds.
    QRectF reach;
    for (const QRectF& face : faces) {
        const QPointF centre(face.center().x() * W, (1 - face.center().y()) * H);  // from the top
        // Half axes of an ellipse 1.5 times the box: a face 0.1 wide in a picture 4000 pixels wide
        // gives a = 300. The factor has to agree with the 1.5 passed to ellipseMask, or the area
        // no longer fits the mask.
        const double a = face.width() * W * 0.75, b = face.height() * H * 0.75;
        reach |= QRectF(centre.x() - a, centre.y() - b, 2 * a, 2 * b);
    }
    // For 4000 × 3000 pixels the feather is 30 and the margin 92.
    const double margin = std::ceil(feather * 3) + 2;
    const QRect area = reach.adjusted(-margin, -margin, margin, margin).toAlignedRect() & QRect(0, 0, W, H);
    if (area.isEmpty()) return image;
    QList<QRectF> local;  // the faces in unit coordinates of the area, from its bottom
    // The vertical origin moves to the area's bottom edge. With H = 1000 and an area at y = 200
    // that is 300 high, 500 pixels lie below it, so a face.y of 0.6 becomes (600 - 500) / 300 =
    // 0.33.
    for (const QRectF& face : faces)
        local.append(QRectF((face.x() * W - area.x()) / area.width(),
                            (face.y() * H - (H - area.y() - area.height())) / area.height(),
                            face.width() * W / area.width(), face.height() * H / area.height()));
    VImage mask = RegionEffect::ellipseMask(local, area.width(), area.height(), feather, 1.5);
    try {
        // Back to the picture's full size, as the mask has to line up with it; embed fills the
        // surroundings with 0.
        mask = mask.embed(area.x(), area.y(), W, H);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("face-blur"), QStringLiteral("Render failed"));
    }
    return RegionEffect::apply(image, mode, mask, intensity);
}

FileResult FaceBlurOperation::process(const InputFile& input, const FaceBlurConfig& config,
                                      OperationContext& context) {
    const RegionEffect::Mode mode = config.mode;
    const double intensity = config.intensity;
    // Written by the transform during rewriteImageFile and read after it returns; it stays 0 if no
    // face is found.
    qsizetype found = 0;
    OutputFile output = rewriteImageFile(input, context,
                                         {.transform =
                                              [&](const VImage& upright) {
                                                  // Detection reads the picture whole, and the effect reads
                                                  // it again.
                                                  const VImage pixels = upright.copy_memory();
                                                  const QList<QRectF> faces = FaceDetector::detect(pixels);
                                                  found = faces.size();
                                                  return apply(pixels, faces, mode, intensity);
                                              },
                                          .stage = QStringLiteral("face-blur"),
                                          .suffix = QStringLiteral("faces hidden"),
                                          .statusVerb = QStringLiteral("Hid faces in"),
                                          .quality = 0.9,
                                          .readsTopToBottom = false,
                                          .outputPixels = nullptr});
    // Written all the same, but not claimed to have hidden anything.
    if (found == 0) context.setStatus(QStringLiteral("Found no faces in ") + input.fileName());
    return output;
}

}  // namespace zintu
