#pragma once

#include "framework/Operation.h"
#include "media/VideoExport.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

// The kept rectangle of a crop to an aspect ratio, measured from the lower-left corner, and the
// even output size (which may reach half a pixel past the picture on an odd side).
struct VideoCropGeometry {
    double x = 0, y = 0;
    int outWidth = 0, outHeight = 0;
};
VideoCropGeometry videoCropGeometry(QSizeF display, double aspect);
// The filter that keeps the rectangle (x, y, w, h) of a W × H picture, measured from the lower
// left; what lies beyond the picture is black.
QString keepRectangleFilter(QSize picture, double x, double y, int width, int height);

class VideoCropConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString ratio READ ratioRaw WRITE setRatioRaw NOTIFY changed)
    Q_PROPERTY(QVariantList ratioOptions READ ratioOptions CONSTANT)

public:
    enum class Ratio { square, landscape, portrait, fourFive, fourThree };
    using OperationConfig::OperationConfig;

    Ratio ratio = Ratio::portrait;

    static QList<Ratio> allRatios();
    static QString rawValue(Ratio ratio);
    static double aspect(Ratio ratio);
    QString ratioRaw() const { return rawValue(ratio); }
    void setRatioRaw(const QString& raw);
    static QVariantList ratioOptions();

Q_SIGNALS:
    void changed();
};

class VideoCropOperation final : public ConfigurablePerFileOperationOf<VideoCropConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoCropConfig& config,
                       OperationContext& context) override;
};

// The even output size for a display size and a preset's long side (never enlarged).
QSize videoResolutionSize(QSizeF display, double longSide);

class VideoResolutionConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString preset READ presetRaw WRITE setPresetRaw NOTIFY changed)
    Q_PROPERTY(QVariantList presetOptions READ presetOptions CONSTANT)

public:
    enum class Preset { p2160, p1440, p1080, p720, p480 };
    using OperationConfig::OperationConfig;

    Preset preset = Preset::p1080;

    static QList<Preset> allPresets();
    static QString rawValue(Preset preset);
    static double longSide(Preset preset);
    QString presetRaw() const { return rawValue(preset); }
    void setPresetRaw(const QString& raw);
    static QVariantList presetOptions();

Q_SIGNALS:
    void changed();
};

class VideoResolutionOperation final : public ConfigurablePerFileOperationOf<VideoResolutionConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoResolutionConfig& config,
                       OperationContext& context) override;
};

class VideoRotateFlipConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString rotation READ rotationRaw WRITE setRotationRaw NOTIFY changed)
    Q_PROPERTY(QString flip READ flipRaw WRITE setFlipRaw NOTIFY changed)
    Q_PROPERTY(QVariantList rotationOptions READ rotationOptions CONSTANT)
    Q_PROPERTY(QVariantList flipOptions READ flipOptions CONSTANT)

public:
    enum class Rotation { none, cw, flip180, ccw };
    enum class Flip { none, horizontal, vertical };
    using OperationConfig::OperationConfig;

    Rotation rotation = Rotation::cw;
    Flip flip = Flip::none;

    static QString rawValue(Rotation rotation);
    static QString rawValue(Flip flip);
    QString rotationRaw() const { return rawValue(rotation); }
    void setRotationRaw(const QString& raw);
    QString flipRaw() const { return rawValue(flip); }
    void setFlipRaw(const QString& raw);
    static QVariantList rotationOptions();
    static QVariantList flipOptions();

    // Mirrors first, then turns.
    QString filter() const;

Q_SIGNALS:
    void changed();
};

class VideoRotateFlipOperation final : public ConfigurablePerFileOperationOf<VideoRotateFlipConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoRotateFlipConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
