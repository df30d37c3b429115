#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QString>

#include <optional>

namespace vips {
class VImage;
}

namespace zintu {

class QRGeneratorConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    // "L", "M", "Q" or "H": the label shown and the error-correction level.
    Q_PROPERTY(QString correction READ correction WRITE setCorrection NOTIFY changed)
    Q_PROPERTY(int scale MEMBER scale NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    enum class Correction { low, medium, quartile, high };
    static QString rawValue(Correction correction);
    static std::optional<Correction> correctionFromRawValue(const QString& raw);

    QString text;
    Correction level = Correction::medium;
    int scale = 10;  // pixels a module; the view offers 2 to 40

    QString correction() const { return rawValue(level); }
    void setCorrection(const QString& raw);

Q_SIGNALS:
    void changed();
};

// A text made into a QR code picture, one PNG from the first text file's text.
class QRGeneratorOperation final : public ConfigurableOperationOf<QRGeneratorConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QRGeneratorConfig> makeConfig(const InputList& inputs);

    OperationResult run(const InputList& inputs, QRGeneratorConfig& config,
                        OperationContext& context) override;

    // The start of a text file for the editor: its first 1200 characters (as a reader counts
    // them), trimmed; empty when the file cannot be read or is not UTF-8. Only a bounded prefix of
    // the file is read.
    static QString prefillText(const QString& path);
    // The code for `text`'s UTF-8 bytes as an 8-bit sRGB RGBA picture: black modules on white,
    // `scale` pixels each, in a quiet zone of four modules. None when the text does not fit.
    static std::optional<vips::VImage> renderCode(const QString& text, QRGeneratorConfig::Correction level,
                                                  int scale);
};

}  // namespace zintu
