/*
 * Small helpers the AI operations share, for choosing documents, reading their text, passing on a
 * stop and turning model errors into the run's own.
 */
#include "operations/ai/AiDocuments.h"

#include "ai/DocumentText.h"
#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"

#include <algorithm>

namespace zintu {

Accepts readableDocuments(int maximum) {
    QStringList extensions = ai::readableDocumentExtensions().values();
    // Sorted so that the order doesn't depend on how values() happens to list them.
    std::sort(extensions.begin(), extensions.end());
    return {.kinds = {{.extensions = extensions}}, .maximum = maximum, .folders = false};
}

OutputWriter::Kind copyKindOf(const InputFile& input) {
    return input.isDirectory ? OutputWriter::Kind::Directory : OutputWriter::Kind::File;
}

std::optional<QString> documentTextOf(const InputFile& input, const OperationContext& context) {
    return ai::extractDocumentText(input.path(), context);
}

LanguageModelService::Cancelled cancelledBy(const OperationContext& context) {
    // The context is held by reference, so it must outlive the returned function.
    return [&context] { return context.isCancelled(); };
}

QString trimBlanks(const QString& text) {
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // Text of blanks alone gives an empty string, and " a b\t" gives "a b".
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

void throwModelFailure(const QString& stage, const LanguageModelError& error) {
    // A stop is tested first, or it would be reported as a failed file.
    if (error.kind() == LanguageModelError::Kind::cancelled) throw CancellationError();
    throw OperationError::failedBecause(stage, error.message());
}

}  // namespace zintu
