/*
 * Declares the speed and frame-rate operations with the config objects that QML edits. Each config
 * keeps a plain number and converts it to text for display or selection, while its setter emits
 * changed so that bindings follow. The operations read the number itself in process and do their
 * own range checks there, because the fields are public and the setters accept values outside the
 * useful range.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class VideoSpeedConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double rate READ rateValue WRITE setRate NOTIFY changed)
    // "1.00×"
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    // A factor on playback speed: 2 halves the playing time and 0.5 doubles it.
    double rate = 1.0;

    double rateValue() const { return rate; }
    void setRate(double value);
    QString rateText() const;

Q_SIGNALS:
    void changed();
};

class VideoSpeedOperation final : public ConfigurablePerFileOperationOf<VideoSpeedConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoSpeedConfig& config,
                       OperationContext& context) override;
};

class VideoFramerateConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "24", "25", "30", "50", "60"
    Q_PROPERTY(QString fps READ fpsRaw WRITE setFpsRaw NOTIFY changed)
    Q_PROPERTY(QVariantList fpsOptions READ fpsOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    // Kept as a number although QML sees text.
    double fps = 30;

    // Prints 30.0 as "30", the same spelling as the entries in fpsOptions, so the selected one can
    // be found by comparing strings.
    QString fpsRaw() const { return QString::number(fps); }
    void setFpsRaw(const QString& raw);
    static QVariantList fpsOptions();

Q_SIGNALS:
    void changed();
};

class VideoFramerateOperation final : public ConfigurablePerFileOperationOf<VideoFramerateConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoFramerateConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
