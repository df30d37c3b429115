/*
 * Holds the settings for turning and mirroring an image, and the operation that carries them out
 * per file. QML edits the two settings through properties that share one change signal, and
 * process reads them from the config. The static helpers need no config object, so labels, codes
 * and the pixel work can be used on their own.
 */
#pragma once

#include "framework/Operation.h"
#include "imageio/ImageIO.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class ImageRotateFlipConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(Rotation rotation MEMBER rotation NOTIFY changed)
    Q_PROPERTY(Flip flip MEMBER flip NOTIFY changed)
    Q_PROPERTY(QStringList rotationLabels READ rotationLabels CONSTANT)
    Q_PROPERTY(QStringList flipLabels READ flipLabels CONSTANT)

public:
    // The order is shared with rotationLabels(): cw90 is 1, and entry 1 is "90° ⟳". A new
    // enumerator needs a label at the same position and a case in orientationCode, which otherwise
    // returns 1 and leaves the picture unturned.
    enum class Rotation { none, cw90, rot180, ccw90 };
    Q_ENUM(Rotation)
    enum class Flip { none, horizontal, vertical };
    Q_ENUM(Flip)
    using OperationConfig::OperationConfig;

    Rotation rotation = Rotation::cw90;
    Flip flip = Flip::none;

    static QStringList rotationLabels();  // "0°", "90° ⟳", "180°", "90° ⟲"
    static QStringList flipLabels();      // "None", "Flip ↔", "Flip ↕"
    // The EXIF orientation code that applies each turn or mirror; 1 for none.
    static int orientationCode(Rotation rotation);
    static int orientationCode(Flip flip);

Q_SIGNALS:
    void changed();
};

class ImageRotateFlipOperation final : public ConfigurablePerFileOperationOf<ImageRotateFlipConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const ImageRotateFlipConfig& config,
                       OperationContext& context) override;

    // Upright as `storedOrientation` says, then the rotation, then the flip.
    static vips::VImage rotateAndFlip(const vips::VImage& image, int storedOrientation,
                                      ImageRotateFlipConfig::Rotation rotation,
                                      ImageRotateFlipConfig::Flip flip);
};

}  // namespace zintu
