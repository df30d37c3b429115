/*
 * Plays a clip several times in a row and writes the result as one mp4. The stored count stays a
 * free double; passes() turns it into a bounded whole number, and process() uses that one result
 * for both the composition and the status text, so the two agree.
 */
#include "operations/video/VideoLoopOperation.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/Composition.h"
#include "operations/video/VideoCommon.h"

#include <cmath>

namespace zintu {

namespace {
// The view offers up to 20; a stored count beyond that would only make a longer file.
constexpr qint64 kMostPasses = 1000;
}  // namespace

void VideoLoopConfig::setCount(double value) {
    if (value == count) return;
    count = value;
    Q_EMIT changed();
}

qint64 VideoLoopConfig::passes() const {
    if (!(count >= 2)) return 2;  // NaN too
    // Capped as a double before the cast, because converting a huge or infinite double to qint64
    // is undefined. 3.9 gives 3 and 5000 gives 1000.
    return std::min<qint64>(kMostPasses, qint64(std::trunc(std::min(count, double(kMostPasses)))));
}

ZINTU_OPERATION(VideoLoopOperation){
    .id = QStringLiteral("video.loop"),
    .title = QStringLiteral("Loop Video"),
    .icon = QStringLiteral("repeat"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("loop video"), QStringLiteral("repeat video"), QStringLiteral("loop")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoLoopConfigView"),
};

FileResult VideoLoopOperation::process(const InputFile& input, const VideoLoopConfig& config,
                                       OperationContext& context) {
    context.throwIfCancelled();
    const qint64 passes = config.passes();
    CompositionRequest request;
    request.segments.append({.source = input.path(), .passes = int(passes)});
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("looped"), QStringLiteral("mp4"));
    exportComposition(request, writer, context);
    // A cancel during the export throws here, ahead of the commit.
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Looped ") + input.fileName() + QStringLiteral(" ×") +
                      QString::number(passes));
    return OutputFile::primary(path);
}

}  // namespace zintu
