/*
 * Renders each input in the order its mode asks for and writes an mp4. The mode travels to and
 * from the view as the text of rawValue(), which modeOptions() lists and setModeRaw() matches;
 * process() translates it into the exporter's own ReverseOrder, then commits the output and
 * reports it.
 */
#include "operations/video/VideoReverseOperation.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/ReverseVideo.h"
#include "operations/video/VideoCommon.h"

#include <QVariantMap>

namespace zintu {

QString VideoReverseConfig::rawValue(Mode mode) {
    return mode == Mode::boomerang ? QStringLiteral("Boomerang") : QStringLiteral("Reverse");
}

// Text that matches neither mode, or names the current one, changes nothing and sends no signal.
void VideoReverseConfig::setModeRaw(const QString& raw) {
    for (Mode m : {Mode::reverse, Mode::boomerang}) {
        if (rawValue(m) == raw && m != mode) {
            mode = m;
            Q_EMIT changed();
            return;
        }
    }
}

QVariantList VideoReverseConfig::modeOptions() {
    QVariantList options;
    for (Mode m : {Mode::reverse, Mode::boomerang})
        options << QVariantMap{{QStringLiteral("value"), rawValue(m)},
                               {QStringLiteral("label"), rawValue(m)}};
    return options;
}

ZINTU_OPERATION(VideoReverseOperation){
    .id = QStringLiteral("video.reverse"),
    .title = QStringLiteral("Reverse / Boomerang"),
    .icon = QStringLiteral("arrow.uturn.backward"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("reverse video"), QStringLiteral("boomerang"), QStringLiteral("rewind video"),
                 QStringLiteral("backwards video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoReverseConfigView"),
};

FileResult VideoReverseOperation::process(const InputFile& input, const VideoReverseConfig& config,
                                          OperationContext& context) {
    context.throwIfCancelled();
    // Read once, so the exported order and the status text name the same mode.
    const VideoReverseConfig::Mode mode = config.mode;
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("reversed"), QStringLiteral("mp4"));
    exportReversed(
        input.path(), writer,
        mode == VideoReverseConfig::Mode::boomerang ? ReverseOrder::boomerang : ReverseOrder::backwards,
        context);
    context.throwIfCancelled();
    // Reached only when the export did not throw and no cancel was seen, so a failed run commits
    // nothing.
    const QString path = writer.commit();
    context.setStatus(VideoReverseConfig::rawValue(mode) + QStringLiteral(" of ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
