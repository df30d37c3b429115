#pragma once

#include "framework/Operation.h"
#include "imageio/ImageRewrite.h"
#include "vision/RegionEffect.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <memory>

namespace zintu {

class FaceBlurConfig : public OperationConfig, public PreviewableConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString mode READ modeName WRITE setModeName NOTIFY changed)
    Q_PROPERTY(double intensity MEMBER intensity NOTIFY changed)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    RegionEffect::Mode mode = RegionEffect::Mode::blur;
    double intensity = 0.6;  // the view offers 0.2...1.0

    QString modeName() const { return RegionEffect::rawValue(mode); }
    void setModeName(const QString& name);
    static QVariantList modeOptions();

    // Faces are found once per preview picture; moving the slider only renders the effect again.
    std::function<vips::VImage(const vips::VImage&)> previewTransform() const override;

Q_SIGNALS:
    void changed();

private:
    struct DetectionCache;
    mutable std::shared_ptr<DetectionCache> m_cache;  // made on first use
};

class FaceBlurOperation final : public ConfigurablePerFileOperationOf<FaceBlurConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const FaceBlurConfig& config,
                       OperationContext& context) override;

    // The picture with each face (unit boxes, origin at the bottom left) covered by a soft ellipse
    // 1.5 times its box, blurred or pixelated; the picture itself when there are none.
    static vips::VImage apply(const vips::VImage& image, const QList<QRectF>& faces, RegionEffect::Mode mode,
                              double intensity);
};

}  // namespace zintu
