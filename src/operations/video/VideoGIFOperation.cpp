/*
 * Turns a movie into an animated GIF or APNG. The setters keep what the view sends, and process
 * brings the numbers into a usable range, builds an AnimationRequest and has exportAnimation fill
 * an OutputWriter. The result is committed only after the export returns and a last cancellation
 * check passes.
 */
#include "operations/video/VideoGIFOperation.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/Animation.h"
#include "operations/video/VideoCommon.h"

#include <QVariantMap>

#include <cmath>

namespace zintu {

void VideoGIFConfig::setFormat(const QString& value) {
    // Only these two exact spellings are taken, in this letter case; other text leaves the format
    // alone.
    if (value == format || (value != QLatin1String("GIF") && value != QLatin1String("APNG"))) return;
    format = value;
    Q_EMIT changed();
}

void VideoGIFConfig::setFps(double value) {
    // No range is enforced here: the config keeps the number as given, and process limits its own
    // copy.
    if (value == fps) return;
    fps = value;
    Q_EMIT changed();
}

void VideoGIFConfig::setWidth(double value) {
    if (value == width) return;
    width = value;
    Q_EMIT changed();
}

QString VideoGIFConfig::help() const {
    return format == QLatin1String("APNG") ? QStringLiteral("APNG is higher quality but less compatible.")
                                           : QStringLiteral("GIF works everywhere.");
}

QVariantList VideoGIFConfig::formatOptions() {
    QVariantList options;
    for (const QString& f : {QStringLiteral("GIF"), QStringLiteral("APNG")})
        options << QVariantMap{{QStringLiteral("value"), f}, {QStringLiteral("label"), f}};
    return options;
}

ZINTU_OPERATION(VideoGIFOperation){
    .id = QStringLiteral("video.gif"),
    .title = QStringLiteral("Video → GIF"),
    .icon = QStringLiteral("photo.stack"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("video to gif"), QStringLiteral("make gif"), QStringLiteral("gif"),
                 QStringLiteral("apng"), QStringLiteral("animated")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoGIFConfigView"),
};

FileResult VideoGIFOperation::process(const InputFile& input, const VideoGIFConfig& config,
                                      OperationContext& context) {
    // Stops a cancelled run before an output is set up.
    context.throwIfCancelled();
    const bool apng = config.format == QLatin1String("APNG");
    AnimationRequest request;
    request.format = apng ? AnimationFormat::apng : AnimationFormat::gif;
    // Finiteness is tested first because clamp passes NaN through. So 0.5 becomes 1, 120 becomes
    // 60, and NaN or infinity becomes 12.
    request.fps = std::isfinite(config.fps) ? std::clamp(config.fps, 1.0, 60.0) : 12.0;
    // The clamp comes before the cast, which is undefined for a double outside int's range.
    // Fractions are dropped: 99.9 gives 99, and 5000 gives 4096.
    request.width = std::isfinite(config.width) ? int(std::clamp(config.width, 16.0, 4096.0)) : 480;
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("animated"), apng ? QStringLiteral("png") : QStringLiteral("gif"));
    const int frames = exportAnimation(input.path(), writer, request, context);
    // A cancel noticed here throws before commit, the step that yields the output's path.
    context.throwIfCancelled();
    const QString path = writer.commit();
    // The file name is appended after the arg calls, so a "%1" inside it is not taken for a
    // placeholder.
    context.setStatus(QStringLiteral("Made a %1-frame %2 of ").arg(frames).arg(config.format) +
                      input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
