/*
 * Holds the format, frame rate and width for an animated export, and declares the operation that
 * uses them. The format is kept as its display string, which the setter restricts to the two known
 * names.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class VideoGIFConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "GIF", "APNG"
    Q_PROPERTY(QString format READ formatValue WRITE setFormat NOTIFY changed)
    Q_PROPERTY(double fps READ fpsValue WRITE setFps NOTIFY changed)
    Q_PROPERTY(double width READ widthValue WRITE setWidth NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    QString format = QStringLiteral("GIF");
    // This default and the width's equal the fallbacks process uses for numbers that are not
    // finite, so change them together.
    double fps = 12;
    double width = 480;

    QString formatValue() const { return format; }
    void setFormat(const QString& value);
    double fpsValue() const { return fps; }
    void setFps(double value);
    double widthValue() const { return width; }
    void setWidth(double value);
    // Worked out from format on demand; its property relies on setFormat emitting changed.
    QString help() const;
    static QVariantList formatOptions();

Q_SIGNALS:
    void changed();
};

class VideoGIFOperation final : public ConfigurablePerFileOperationOf<VideoGIFConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoGIFConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
