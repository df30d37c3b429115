/*
 * Tags a copy of each document and leaves the original as it was. The text is read first,
 * candidates come from the language model or from word frequency, and normalizedTags() cuts them
 * down to the final list. Only then is the copy made, given its attribute under a temporary path
 * and committed, so a document that yields no tags fails before anything is written.
 */
#include "operations/ai/AutoTagOperation.h"

#include "ai/TextStatistics.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/ai/AiDocuments.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zintu {

ZINTU_OPERATION(AIAutoTagOperation){
    .id = QStringLiteral("ai.auto-tag"),
    .title = QStringLiteral("Auto-Tag"),
    .icon = QStringLiteral("tag"),
    .category = OperationCategory::ai,
    .keywords = {QStringLiteral("auto tag"), QStringLiteral("classify"), QStringLiteral("label"),
                 QStringLiteral("ai tags"), QStringLiteral("categorize")},
    .accepts = readableDocuments(),
};

namespace {

constexpr qsizetype kShortestDocument = 21;
constexpr qsizetype kExcerptLength = 4000;
constexpr int kFallbackKeywords = 6;
constexpr qsizetype kMostTags = 8;
constexpr auto kTagAttribute = "user.xdg.tags";

const AnswerProperty kDocumentTags{
    QStringLiteral("DocumentTags"), QStringLiteral("tags"), AnswerProperty::Type::stringArray,
    QStringLiteral("3 to 6 short lowercase topic keywords that describe the document")};

}  // namespace

QStringList normalizedTags(const QStringList& candidates) {
    // UTF-32 makes the sort follow code points. QString compares UTF-16 units, which would put
    // U+1F600 (first unit D83D) before U+FF5E.
    std::vector<std::u32string> tags;
    for (const QString& candidate : candidates) {
        const QString tag = trimBlanks(candidate);
        if (!tag.isEmpty()) tags.push_back(tag.toStdU32String());
    }
    std::sort(tags.begin(), tags.end());
    // unique() drops only neighbours that are equal, so the sort has to come first. Case counts:
    // "Tax" and "tax" both stay.
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    QStringList out;
    for (const std::u32string& tag : tags) {
        // The cut follows the sort, so it goes by order and not by relevance: of the ten tags "a"
        // to "j", "i" and "j" are lost.
        if (out.size() == kMostTags) break;
        out.append(QString::fromStdU32String(tag));
    }
    return out;
}

FileResult AIAutoTagOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const std::optional<QString> text = documentTextOf(input, context);
    // Missing text is tested before its length is taken. A text of 20 characters is refused and
    // one of 21 is tagged.
    if (!text || ai::characterCount(*text) < kShortestDocument)
        throw OperationError::unsupportedInput(QStringLiteral("Not enough text to tag in ") +
                                               input.fileName() + u'.');
    const LanguageModelService model;
    QStringList candidates;
    if (model.availability(cancelledBy(context)).isAvailable()) {
        context.setStatus(QStringLiteral("Tagging on-device…"));
        try {
            candidates = model.generateStringList(
                QStringLiteral("Give topic tags for this document:\n\n") +
                    ai::firstCharacters(*text, kExcerptLength),
                QStringLiteral("You tag documents with short, accurate topic keywords."), kDocumentTags,
                cancelledBy(context));
        } catch (const LanguageModelError& error) {
            // The document's own words stand in for an answer the model could not give.
            if (error.kind() == LanguageModelError::Kind::cancelled) throw CancellationError();
            candidates = ai::frequencyKeywords(*text, kFallbackKeywords);
        }
    } else {
        context.setStatus(QStringLiteral("Tagging…"));
        candidates = ai::frequencyKeywords(*text, kFallbackKeywords);
    }
    const QStringList tags = normalizedTags(candidates);
    // Still possible after a model's answer: an empty list, or one of blanks alone, leaves
    // nothing.
    if (tags.isEmpty())
        throw OperationError::failedBecause(
            QStringLiteral("tag"),
            QStringLiteral("No tags could be derived from ") + input.fileName() + u'.');

    // A document package's copy is a folder, tagged as the document.
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("tagged"), OutputNaming::extension(input.path()), copyKindOf(input));
    copyItem(input.path(), writer, &context);
    // The tags go on the copy before it takes its name: a copy without them is never left.
    const QByteArray value = tags.join(u',').toUtf8();
    // The size leaves out the terminating zero, so the value is just the joined tags, such as
    // "budget,tax". A flag of 0 creates the attribute or replaces one already on the file.
    if (::setxattr(QFile::encodeName(writer.temporaryPath()).constData(), kTagAttribute, value.constData(),
                   size_t(value.size()), 0) != 0) {
        // errno is read first, before the calls that build the message can change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        throw OperationError::failedBecause(
            QStringLiteral("tag"), QStringLiteral("Couldn't write the tags of ") + fileNameOf(writer.path()) +
                                       QStringLiteral(": ") + why + u'.');
    }
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Tagged ") + fileNameOf(path) + QStringLiteral(": ") +
                      tags.join(QStringLiteral(", ")));
    return OutputFile::primary(path);
}

}  // namespace zintu
