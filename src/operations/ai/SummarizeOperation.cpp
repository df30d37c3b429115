/*
 * Turns a document's text into a short summary and writes it as a text file in the output folder.
 * The process method reads the text, refuses one that is too short, and only then asks whether a
 * language model is available. With one, summaryByModel does the work in sections; without one,
 * sentences are picked from the text itself. Both ways end in the same string, which is written
 * and committed in one place.
 */
#include "operations/ai/SummarizeOperation.h"

#include "ai/TextStatistics.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/ai/AiDocuments.h"
#include "platform/LocalNames.h"

#include <QFileInfo>

namespace zintu {

ZINTU_OPERATION(AISummarizeOperation){
    .id = QStringLiteral("ai.summarize"),
    .title = QStringLiteral("Summarize"),
    .icon = QStringLiteral("text.append"),
    .category = OperationCategory::ai,
    .keywords = {QStringLiteral("summarize"), QStringLiteral("summarise"), QStringLiteral("tldr"),
                 QStringLiteral("summary"), QStringLiteral("ai summary"), QStringLiteral("shorten")},
    .accepts = readableDocuments(),
};

namespace {

// The least that passes: 40 characters are refused, 41 go through.
constexpr qsizetype kShortestDocument = 41;
constexpr qsizetype kSectionLength = 6000;
constexpr int kFallbackSentences = 5;

// Makes one request for a text that stays in one section, else one per section and a last one over
// the joined answers: three sections take four requests. That last request sees the answers and
// not the document, so what a section's answer omits can't come back in the summary.
QString summaryByModel(const LanguageModelService& model, const QString& text, OperationContext& context) {
    const QString instructions =
        QStringLiteral("You write clear, faithful, concise summaries. Never invent facts.");
    const QString sectionPrompt = QStringLiteral("Summarize the key points of this section:\n\n");
    context.setStatus(QStringLiteral("Summarizing on-device…"));
    const QStringList sections = ai::chunkText(text, kSectionLength);
    try {
        if (sections.size() == 1)
            return model.generateText(sectionPrompt + sections[0], instructions, cancelledBy(context));
        QStringList answers;
        // Strictly one after the other, each with nothing of the others.
        for (const QString& section : sections) {
            // Stops a cancelled job between sections, before another request is started.
            context.throwIfCancelled();
            answers.append(model.generateText(sectionPrompt + section, instructions, cancelledBy(context)));
            // Set after the answer has been appended, so the first number counts finished
            // sections.
            context.setStatus(
                QStringLiteral("Summarizing… section %1/%2").arg(answers.size()).arg(sections.size()));
        }
        return model.generateText(
            QStringLiteral("Combine these section summaries into one cohesive 5–8 sentence summary:\n\n") +
                answers.join(QStringLiteral("\n\n")),
            instructions, cancelledBy(context));
    } catch (const LanguageModelError& error) {
        throwModelFailure(QStringLiteral("summarize"), error);
    }
}

}  // namespace

FileResult AISummarizeOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const std::optional<QString> text = documentTextOf(input, context);
    if (!text || ai::characterCount(*text) < kShortestDocument)
        throw OperationError::unsupportedInput(QStringLiteral("Not enough text to summarize in ") +
                                               input.fileName() + u'.');
    const LanguageModelService model;
    QString summary;
    // Only an unavailable model leads to the picked sentences: once the model has been chosen, a
    // LanguageModelError from it goes to throwModelFailure and isn't made up for by the other way.
    if (model.availability(cancelledBy(context)).isAvailable()) {
        summary = summaryByModel(model, *text, context);
    } else {
        context.setStatus(QStringLiteral("Summarizing…"));
        summary = ai::extractiveSummary(*text, kFallbackSentences);
        // Sentences shorter than a summary's least are fragments: an empty summary would pass
        // for one that was made.
        if (summary.isEmpty())
            throw OperationError::unsupportedInput(QStringLiteral("No sentence in ") + input.fileName() +
                                                   QStringLiteral(" is long enough to summarize."));
    }
    // The last check before the writer is made, so a cancel noticed here leaves no summary file.
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("summary"), QStringLiteral("txt"));
    writer.write(summary.toUtf8());
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Summarized ") + fileNameOf(path));
    return OutputFile::primary(path);
}

}  // namespace zintu
