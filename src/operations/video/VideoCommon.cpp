/*
 * Holds what the video operations share: the inputs they accept, the codec choices for their
 * panels, and the path from a movie to a committed output. The shorter exportVideoFile builds the
 * output's name and writer, then hands over to the one that takes a writer, which exports, commits
 * and only then reports.
 */
#include "operations/video/VideoCommon.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"

#include <QVariantMap>

namespace zintu {

const QList<InputKind>& videoKinds() {
    static const QList<InputKind> kinds{
        {.types = {UniformType::Movie, UniformType::Video}},
        {.nameEndings = {QStringLiteral(".mp4"), QStringLiteral(".mov"), QStringLiteral(".m4v"),
                         QStringLiteral(".mkv"), QStringLiteral(".webm"), QStringLiteral(".avi")}},
    };
    return kinds;
}

QVariantList videoCodecOptions(int count) {
    QVariantList options;
    // A count beyond the list gives the whole list, as mid stops at the end.
    for (VideoCodec codec : allVideoCodecs().mid(0, count))
        options << QVariantMap{{QStringLiteral("value"), rawValue(codec)},
                               {QStringLiteral("label"), rawValue(codec)}};
    return options;
}

OutputFile exportVideoFile(const InputFile& input, OperationContext& context, const QString& suffix,
                           const VideoExportRequest& request, const QString& status,
                           const VideoStage& stage) {
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()), suffix,
                        fileExtension(request.container));
    return exportVideoFile(writer, input, context, request, status, stage);
}

OutputFile exportVideoFile(OutputWriter& writer, const InputFile& input, OperationContext& context,
                           const VideoExportRequest& request, const QString& status,
                           const VideoStage& stage) {
    context.throwIfCancelled();
    exportVideo(input.path(), writer, request, context, stage);
    // A cancel noticed only once the export has returned still throws here, before the commit.
    context.throwIfCancelled();
    const QString path = writer.commit();
    // An empty status leaves the current one alone, for callers that word their own from the
    // finished file.
    if (!status.isEmpty()) context.setStatus(status);
    return OutputFile::primary(path);
}

}  // namespace zintu
