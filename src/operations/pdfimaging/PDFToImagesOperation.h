#pragma once

#include "framework/Operation.h"
#include "imageio/ImageIO.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class PDFToImagesConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // The raw value of an ImageOutputFormat ("jpeg", "png", "heic", "tiff").
    Q_PROPERTY(QString format READ formatRaw WRITE setFormatRaw NOTIFY changed)
    Q_PROPERTY(double dpi MEMBER dpi NOTIFY changed)
    Q_PROPERTY(QString dpiText READ dpiText NOTIFY changed)
    // [{value, label}] of the formats this machine can write, in format order.
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    ImageOutputFormat format = ImageOutputFormat::png;
    double dpi = 150;

    QString formatRaw() const { return rawValue(format); }
    void setFormatRaw(const QString& raw);
    // "150 DPI": the whole number of dots per inch, the fraction dropped.
    QString dpiText() const;
    static QVariantList formatOptions();

Q_SIGNALS:
    void changed();
};

// Every page of each PDF as an image file of its own, its whole media box at the chosen
// resolution. The pages of a document are rendered side by side; their files are named
// "<stem> (page, 3 of 12).png".
class PDFToImagesOperation final : public ConfigurableOperationOf<PDFToImagesConfig> {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, PDFToImagesConfig& config,
                        OperationContext& context) override;
};

}  // namespace zintu
