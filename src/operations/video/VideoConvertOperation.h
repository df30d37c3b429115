/*
 * Holds the user's codec and container choices and declares the operation that reads them. QML
 * sees strings, while the code works with the enums behind them. The container choice and the
 * container written are kept apart, so export code must ask writtenContainer.
 */
#pragma once

#include "framework/Operation.h"
#include "media/VideoExport.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class VideoConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // Raw values: "H.264", "HEVC", "ProRes 422", "ProRes 4444"; "MP4", "MOV".
    Q_PROPERTY(QString codec READ codecRaw WRITE setCodecRaw NOTIFY changed)
    Q_PROPERTY(QString container READ containerRaw WRITE setContainerRaw NOTIFY changed)
    Q_PROPERTY(bool isProRes READ codecIsProRes NOTIFY changed)
    Q_PROPERTY(QVariantList codecOptions READ codecOptions CONSTANT)
    Q_PROPERTY(QVariantList containerOptions READ containerOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    VideoCodec codec = VideoCodec::h264;
    // Picking ProRes does not overwrite this, so going back to H.264 brings the earlier choice
    // back.
    VideoContainer container = VideoContainer::mp4;

    static QString rawValue(VideoContainer container);
    // The qualifier is needed: the static rawValue above hides the namespace's overload for codecs
    // inside this class.
    QString codecRaw() const { return zintu::rawValue(codec); }
    void setCodecRaw(const QString& raw);
    QString containerRaw() const { return rawValue(container); }
    void setContainerRaw(const QString& raw);
    bool codecIsProRes() const { return isProRes(codec); }
    // ProRes is always written to QuickTime, whatever the container choice holds.
    VideoContainer writtenContainer() const { return isProRes(codec) ? VideoContainer::mov : container; }
    static QVariantList codecOptions();
    static QVariantList containerOptions();

Q_SIGNALS:
    // Shared by the properties that can change, so a codec change also refreshes isProRes.
    void changed();
};

class VideoConvertOperation final : public ConfigurablePerFileOperationOf<VideoConvertConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const VideoConvertConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
