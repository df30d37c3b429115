/*
 * Declares the settings and the operation for developing RAW files. The config holds a target
 * format and a quality, which QML edits through properties that share one change signal; the
 * operation gets it as const for each input file, so processing cannot alter the settings.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class RAWConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString targetRaw READ targetRaw WRITE setTargetRaw NOTIFY changed)
    Q_PROPERTY(double quality MEMBER quality NOTIFY changed)
    Q_PROPERTY(QString qualityText READ qualityText NOTIFY changed)

public:
    enum class Target { jpg, tiff };
    using OperationConfig::OperationConfig;

    Target target = Target::jpg;
    // A fraction, shown by qualityText as a whole percentage. Writing it through the property
    // emits changed(); assigning the member directly from C++ doesn't.
    double quality = 0.9;

    // "JPEG" or "TIFF"; other texts are no target.
    static QString rawValue(Target target);
    static std::optional<Target> targetFromRaw(const QString& raw);
    QString targetRaw() const { return rawValue(target); }
    void setTargetRaw(const QString& raw);
    QString qualityText() const;

Q_SIGNALS:
    void changed();
};

// Camera RAW files developed with LibRaw into JPEG or 16-bit TIFF.
class RAWConvertOperation final : public ConfigurablePerFileOperationOf<RAWConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const RAWConvertConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
