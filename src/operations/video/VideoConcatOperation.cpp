/*
 * Joins the input movies into a single MP4 by making each one a segment of a composition,
 * exporting that through one writer and committing the result once.
 */
#include "operations/video/VideoConcatOperation.h"

#include "framework/DisplayText.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/Composition.h"
#include "operations/video/VideoCommon.h"

namespace zintu {

ZINTU_OPERATION(VideoConcatOperation){
    .id = QStringLiteral("video.concat"),
    .title = QStringLiteral("Join Videos"),
    .icon = QStringLiteral("rectangle.stack"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("join videos"), QStringLiteral("merge videos"),
                 QStringLiteral("concatenate video"), QStringLiteral("combine clips"),
                 QStringLiteral("stitch video")},
    .accepts = {.kinds = videoKinds()},
};

OperationResult VideoConcatOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    CompositionRequest request;
    // Only the source is set on each segment, and the append order is the playing order.
    for (const InputFile& input : inputs) request.segments.append({.source = input.path()});
    // Needs at least one input, since front() on an empty list is undefined. The first movie
    // decides both the output folder and the name.
    const InputFile& first = inputs.front();
    OutputWriter writer(context.outputFolderFor(first), OutputNaming::stem(first.path()),
                        QStringLiteral("joined"), QStringLiteral("mp4"));
    exportComposition(request, writer, context);
    // Last chance to cancel before the joined movie is committed.
    context.throwIfCancelled();
    OperationResult result;
    result.outputs.append(OutputFile::primary(writer.commit()));
    result.summary = QStringLiteral("Joined ") + quantity(inputs.size(), u"clip") + u'.';
    return result;
}

}  // namespace zintu
