#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class ImageCompressConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double quality MEMBER quality NOTIFY changed)
    Q_PROPERTY(bool losslessToJPEG MEMBER losslessToJPEG NOTIFY changed)
    Q_PROPERTY(QString qualityText READ qualityText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double quality = 0.6;
    bool losslessToJPEG = false;

    // The whole number of quality × 100, truncated: "60".
    QString qualityText() const;
    // Whether any of the files (paths or file URLs) is a PNG or TIFF, which the toggle is about.
    Q_INVOKABLE bool offersLosslessToggle(const QStringList& inputs) const;

Q_SIGNALS:
    void changed();
};

// Each image encoded again, smaller, in its own format family.
class ImageCompressOperation final : public ConfigurablePerFileOperationOf<ImageCompressConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const ImageCompressConfig& config,
                       OperationContext& context) override;

    struct OutputChoice {
        QString mimeType;
        QString extension;
    };
    // The output's type and extension for an input's MIME type.
    static OutputChoice outputChoice(const QString& inputType, bool losslessToJPEG);
    // "photo.jpg: 4 MB → 1.1 MB (−72%)"; "Compressed photo.jpg" without sizes.
    static QString compressionReport(qint64 inputSize, std::optional<qint64> outputSize,
                                     const QString& fileName);
};

}  // namespace zintu
