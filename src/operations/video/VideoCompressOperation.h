#pragma once

#include "framework/Operation.h"
#include "media/VideoExport.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <optional>

namespace zintu {

class VideoCompressConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "Bitrate" or "Quality"; "H.264" or "HEVC".
    Q_PROPERTY(QString mode READ modeRaw WRITE setModeRaw NOTIFY changed)
    Q_PROPERTY(QString codec READ codecRaw WRITE setCodecRaw NOTIFY changed)
    Q_PROPERTY(double mbps READ mbpsValue WRITE setMbps NOTIFY changed)
    Q_PROPERTY(double quality READ qualityValue WRITE setQuality NOTIFY changed)
    Q_PROPERTY(QString mbpsText READ mbpsText NOTIFY changed)
    Q_PROPERTY(QString qualityText READ qualityText NOTIFY changed)
    Q_PROPERTY(QVariantList codecOptions READ codecOptions CONSTANT)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)

public:
    enum class Mode { bitrate, quality };
    using OperationConfig::OperationConfig;

    Mode mode = Mode::bitrate;
    VideoCodec codec = VideoCodec::h264;
    double mbps = 4.0;
    double quality = 0.6;

    static QString rawValue(Mode mode);
    QString modeRaw() const { return rawValue(mode); }
    void setModeRaw(const QString& raw);
    QString codecRaw() const { return zintu::rawValue(codec); }
    void setCodecRaw(const QString& raw);
    double mbpsValue() const { return mbps; }
    void setMbps(double value);
    double qualityValue() const { return quality; }
    void setQuality(double value);
    // "4.0 Mbps"
    QString mbpsText() const;
    // The quality × 100, truncated: "60".
    QString qualityText() const;
    static QVariantList codecOptions();
    static QVariantList modeOptions();

    // What reaches the export: a bit rate or a quality, never both.
    void fill(VideoExportRequest& request) const;

Q_SIGNALS:
    void changed();
};

// "clip.mov: 100 MB → 40 MB (−60%)", or "Compressed clip.mov" when the output is not smaller, its
// size is unknown or the input's is 0.
QString compressionSummary(qint64 inputSize, std::optional<qint64> outputSize, const QString& fileName);

class VideoCompressOperation final : public ConfigurablePerFileOperationOf<VideoCompressConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const VideoCompressConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
