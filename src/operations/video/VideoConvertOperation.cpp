/*
 * Re-encodes a movie with a chosen codec and container, keeping its audio. The view edits the
 * config through raw strings, and the setters turn these into enum values and signal real changes.
 * process reads the enums, never the strings, and hands one request to exportVideoFile, which does
 * the media work.
 */
#include "operations/video/VideoConvertOperation.h"

#include "operations/video/VideoCommon.h"

#include <QVariantMap>

namespace zintu {

QString VideoConvertConfig::rawValue(VideoContainer container) {
    return container == VideoContainer::mov ? QStringLiteral("MOV") : QStringLiteral("MP4");
}

void VideoConvertConfig::setCodecRaw(const QString& raw) {
    // An unknown string gives no value and leaves the codec as it was. Setting the current codec
    // again emits nothing, so a two-way QML binding cannot loop.
    const auto value = videoCodecFromRaw(raw);
    if (!value || *value == codec) return;
    codec = *value;
    Q_EMIT changed();
}

void VideoConvertConfig::setContainerRaw(const QString& raw) {
    for (VideoContainer c : {VideoContainer::mp4, VideoContainer::mov}) {
        // The two raw values differ, so at most one pass assigns and signals; an unknown string
        // falls through both.
        if (rawValue(c) != raw || c == container) continue;
        container = c;
        Q_EMIT changed();
    }
}

QVariantList VideoConvertConfig::codecOptions() { return videoCodecOptions(); }

QVariantList VideoConvertConfig::containerOptions() {
    QVariantList options;
    // The value is the same text setContainerRaw compares against, so a picked option can be
    // passed straight back.
    for (VideoContainer c : {VideoContainer::mp4, VideoContainer::mov})
        options << QVariantMap{{QStringLiteral("value"), rawValue(c)},
                               {QStringLiteral("label"), rawValue(c)}};
    return options;
}

ZINTU_OPERATION(VideoConvertOperation){
    .id = QStringLiteral("video.convert"),
    .title = QStringLiteral("Convert Video"),
    .icon = QStringLiteral("film"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("convert video"), QStringLiteral("to mp4"), QStringLiteral("to mov"),
                 QStringLiteral("h264"), QStringLiteral("hevc"), QStringLiteral("prores"),
                 QStringLiteral("transcode"), QStringLiteral("video format")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoConvertConfigView"),
};

FileResult VideoConvertOperation::process(const InputFile& input, const VideoConvertConfig& config,
                                          OperationContext& context) {
    VideoExportRequest request;
    request.codec = config.codec;
    // Taking config.container here would lose the ProRes rule: with ProRes 422 chosen and the
    // container left at MP4, the request must say mov.
    request.container = config.writtenContainer();
    request.audio = AudioMode::keep();
    return exportVideoFile(input, context, QStringLiteral("converted"), request,
                           QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" → ") +
                               zintu::rawValue(config.codec));
}

}  // namespace zintu
