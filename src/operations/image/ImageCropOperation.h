#pragma once

#include "framework/Operation.h"
#include "imageio/ImageIO.h"

#include <QtQml/qqmlregistration.h>
#include <QRectF>
#include <QStringList>

namespace zintu {

class ImageCropConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(Ratio ratio MEMBER ratio NOTIFY changed)
    Q_PROPERTY(bool smart MEMBER smart NOTIFY changed)
    Q_PROPERTY(QStringList ratioLabels READ ratioLabels CONSTANT)

public:
    enum class Ratio { square, fourThree, threeTwo, sixteenNine, fourFive, nineSixteen };
    Q_ENUM(Ratio)
    using OperationConfig::OperationConfig;

    Ratio ratio = Ratio::square;
    bool smart = true;

    static QStringList ratioLabels();  // "1:1", "4:3", "3:2", "16:9", "4:5", "9:16"
    static QString rawValue(Ratio ratio) { return ratioLabels().at(int(ratio)); }
    static std::optional<Ratio> fromRawValue(const QString& raw);
    static double value(Ratio ratio);  // width ÷ height

Q_SIGNALS:
    void changed();
};

class ImageCropOperation final : public ConfigurablePerFileOperationOf<ImageCropConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const ImageCropConfig& config,
                       OperationContext& context) override;

    // The largest rectangle of ratio r inside `extent`, centred on `centre` and pushed back inside,
    // made integral (origin down, far edges up). Coordinates with the origin at the bottom left.
    static QRectF cropRect(const QRectF& extent, double r, QPointF centre);
    // The centre of what draws the eye, as fractions of width and height from the bottom left;
    // none when nothing stands out. `crop` is the size of the rectangle that will be cut.
    static std::optional<QPointF> salientCenter(const vips::VImage& upright, QSizeF crop);
};

}  // namespace zintu
