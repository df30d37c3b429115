#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class VideoFramesConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double fps READ fpsValue WRITE setFps NOTIFY changed)
    Q_PROPERTY(QString fpsText READ fpsText NOTIFY changed)
    Q_PROPERTY(QString format READ formatRaw WRITE setFormatRaw NOTIFY changed)
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    enum class Format { png, jpeg };
    using OperationConfig::OperationConfig;

    double fps = 1.0;
    Format format = Format::png;

    double fpsValue() const { return fps; }
    void setFps(double value);
    // "1 fps", "0.25 fps", "12 fps": two significant digits.
    QString fpsText() const;
    static QString rawValue(Format format);  // "PNG", "JPEG"
    QString formatRaw() const { return rawValue(format); }
    void setFormatRaw(const QString& raw);
    static QVariantList formatOptions();

Q_SIGNALS:
    void changed();
};

// Frames at a steady rate through each movie, numbered files in a new folder named after it.
class VideoFramesOperation final : public ConfigurablePerFileOperationOf<VideoFramesConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoFramesConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
