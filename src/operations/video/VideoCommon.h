#pragma once

#include "framework/Operation.h"
#include "media/VideoExport.h"

#include <QVariantList>

namespace zintu {

class OutputWriter;

// What every video operation takes (with at least one input): a movie by its content type, or
// a file named with one of the usual movie extensions (".mp4" alone included).
const QList<InputKind>& videoKinds();

// [{value, label}] of the codecs in picker order (the first `count` of them).
QVariantList videoCodecOptions(int count = 4);

// Exports `input` into "<stem> (<suffix>).<extension>" in the run's output folder or the
// input's, with `request` and `stage`, and commits it only when the whole movie is written; the
// status is set after the commit.
OutputFile exportVideoFile(const InputFile& input, OperationContext& context, const QString& suffix,
                           const VideoExportRequest& request, const QString& status,
                           const VideoStage& stage = {});
// The same into a writer the caller made, for a caller that needs the movie's name before the
// export (to name it in a failure of work done for it first).
OutputFile exportVideoFile(OutputWriter& writer, const InputFile& input, OperationContext& context,
                           const VideoExportRequest& request, const QString& status,
                           const VideoStage& stage = {});

}  // namespace zintu
