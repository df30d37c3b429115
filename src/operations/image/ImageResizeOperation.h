#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class ImageResizeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(Mode mode MEMBER mode NOTIFY changed)
    Q_PROPERTY(qint64 longEdge MEMBER longEdge NOTIFY changed)
    Q_PROPERTY(double percent MEMBER percent NOTIFY changed)
    Q_PROPERTY(qint64 width MEMBER width NOTIFY changed)
    Q_PROPERTY(qint64 height MEMBER height NOTIFY changed)
    Q_PROPERTY(QStringList modeLabels READ modeLabels CONSTANT)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)

public:
    enum class Mode { longestSide, percent, fitBox };
    Q_ENUM(Mode)
    using OperationConfig::OperationConfig;

    Mode mode = Mode::longestSide;
    qint64 longEdge = 1920;
    double percent = 50;
    qint64 width = 1920;
    qint64 height = 1080;

    // "Longest side", "Percent", "Fit W×H"
    static QStringList modeLabels();
    static QString rawValue(Mode mode) { return modeLabels().at(int(mode)); }
    // The whole-number part of percent and a percent sign: "50%".
    QString percentText() const;
    // The factor from the stored size (w × h) to the output; no upper bound.
    double scaleFactor(double w, double h) const;

Q_SIGNALS:
    void changed();
};

class ImageResizeOperation final : public ConfigurablePerFileOperationOf<ImageResizeConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const ImageResizeConfig& config,
                       OperationContext& context) override;

    // The output size for a stored size and a factor: each side s × side, halves away from
    // zero, at least 1. None when that is not a finite size an image can have.
    static std::optional<std::pair<qint64, qint64>> targetSize(qint64 w, qint64 h, double s);

protected:
};

}  // namespace zintu
