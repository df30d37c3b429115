#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

#include <optional>

namespace vips {
class VImage;
}

namespace zintu {

class PDFGrayscaleConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // The raw value of the mode: "Grayscale" or "High contrast".
    Q_PROPERTY(QString mode READ modeRaw WRITE setModeRaw NOTIFY changed)
    Q_PROPERTY(double dpi MEMBER dpi NOTIFY changed)
    Q_PROPERTY(QString dpiText READ dpiText NOTIFY changed)
    Q_PROPERTY(QStringList modeLabels READ modeLabels CONSTANT)

public:
    enum class Mode { grayscale, highContrast };

    using OperationConfig::OperationConfig;

    Mode mode = Mode::grayscale;
    double dpi = 150;

    static QString rawValue(Mode mode);
    // Exact raw values only.
    static std::optional<Mode> modeFromRawValue(const QString& raw);
    QString modeRaw() const { return rawValue(mode); }
    void setModeRaw(const QString& raw);
    QStringList modeLabels() const { return {rawValue(Mode::grayscale), rawValue(Mode::highContrast)}; }
    // "150 DPI": the whole number of dots per inch, the fraction dropped.
    QString dpiText() const;

Q_SIGNALS:
    void changed();
};

// Each page rendered and put back as a gray image page of the page's own size. A page that cannot
// be rendered goes over unchanged.
class PDFGrayscaleOperation final : public ConfigurablePerFileOperationOf<PDFGrayscaleConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const PDFGrayscaleConfig& config,
                       OperationContext& context) override;
};

// One band of gray from an 8-bit RGB image, with a film-like tone: lifted blacks and softened
// contrast for `grayscale`, deep blacks and hard contrast for `highContrast`.
vips::VImage grayscalePageImage(const vips::VImage& rgb, PDFGrayscaleConfig::Mode mode);

}  // namespace zintu
