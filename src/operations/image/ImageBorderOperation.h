#pragma once

#include "framework/Operation.h"
#include "imageio/ImageRewrite.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>

namespace zintu {

class ImageBorderConfig : public OperationConfig, public PreviewableConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double thickness MEMBER thickness NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER color NOTIFY changed)
    Q_PROPERTY(bool padToSquare MEMBER padToSquare NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double thickness = 0.05;  // a fraction of the shorter side
    QColor color = Qt::white;
    bool padToSquare = false;

    std::function<vips::VImage(const vips::VImage&)> previewTransform() const override;

Q_SIGNALS:
    void changed();
};

class ImageBorderOperation final : public ConfigurablePerFileOperationOf<ImageBorderConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const ImageBorderConfig& config,
                       OperationContext& context) override;

    struct Geometry {
        qint64 canvasWidth, canvasHeight;
        qint64 left, top;  // where the image goes, from the top-left corner
    };
    // The canvas and the image's place for an image of w × h.
    static Geometry borderGeometry(qint64 w, qint64 h, double thickness, bool padToSquare);
    // The framed image. Transparent parts show the colour.
    static vips::VImage applyBorder(const vips::VImage& image, double thickness, const QColor& color,
                                    bool padToSquare);
};

}  // namespace zintu
