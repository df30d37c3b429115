/*
 * Joins the cues of several caption files into one timeline. run collects the cues of each input
 * in one list, sorts it by start time and renders it in the configured format. Writing comes last,
 * so an unreadable input or a cancellation during reading leaves no merged file.
 */
#include "operations/subtitles/SubtitleMergeOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/subtitles/SubtitleFiles.h"

#include <algorithm>

namespace zintu {

ZINTU_OPERATION(SubtitleMergeOperation){
    .id = QStringLiteral("subtitle.merge"),
    .title = QStringLiteral("Merge Subtitles"),
    .icon = QStringLiteral("rectangle.stack.badge.plus"),
    .category = OperationCategory::subtitles,
    .keywords = {QStringLiteral("merge subtitles"), QStringLiteral("combine subtitles"),
                 QStringLiteral("join subtitles")},
    .accepts = {.kinds = {{.extensions = subtitleExtensions()}}, .folders = false},
    .view = ZINTU_VIEW("SubtitleMergeConfigView"),
};

OperationResult SubtitleMergeOperation::run(const InputList& inputs, SubtitleMergeConfig& config,
                                            OperationContext& context) {
    const SubtitleFormat target = config.format;
    // Also guards inputs.first() below, which needs a list that is not empty.
    if (inputs.isEmpty()) throw OperationError::unsupportedInput(QStringLiteral("No cues found."));
    Cues cues;
    for (const InputFile& input : inputs) {
        context.throwIfCancelled();
        // Only reachable for inputs that were never accepted: they add nothing, as a file
        // without cues does.
        if (!isSubtitleFile(input)) continue;
        // Only the cues are kept, not the format they came from, so inputs of different formats
        // can be mixed. An exception from one file ends the whole merge.
        cues.append(readSubtitleCues(input).cues);
    }
    // Stable: equal starts keep input order, then file order.
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
    // A single file without cues is tolerated; it is an error only when all inputs together give
    // none.
    if (cues.isEmpty()) throw OperationError::unsupportedInput(QStringLiteral("No cues found."));
    context.throwIfCancelled();
    // The first input in list order sets the folder and name, whichever file holds the earliest
    // cue.
    const InputFile& first = inputs.first();
    const QString path = writeCaptionText(renderSubtitles(cues, target), context.outputFolderFor(first),
                                          OutputNaming::stem(first.path()), QStringLiteral("merged"),
                                          subtitleFormatExtension(target));
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = QStringLiteral("Merged ") + quantity(inputs.size(), u"subtitle file") +
                     QStringLiteral(" into ") + quantity(cues.size(), u"cue") + u'.';
    return result;
}

}  // namespace zintu
