#pragma once

#include "framework/Operation.h"
#include "media/VideoExport.h"

#include <QVariantList>

namespace zintu {

// The acceptance check of every video operation: at least one input, and every one a movie.
bool acceptsVideoFiles(const InputList& inputs);

// [{value, label}] of the codecs in picker order (the first `count` of them).
QVariantList videoCodecOptions(int count = 4);

// Exports `input` into "<stem> (<suffix>).<extension>" in the run's output folder or the
// input's, with `request` and `stage`, and commits it only when the whole movie is written; the
// status is set after the commit.
OutputFile exportVideoFile(const InputFile& input, OperationContext& context, const QString& suffix,
                           const VideoExportRequest& request, const QString& status,
                           const VideoStage& stage = {});

}  // namespace zintu
