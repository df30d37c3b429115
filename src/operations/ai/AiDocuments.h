#pragma once

// What the AI tools share: the documents they take, the text they read of one, and the language
// model's answers turned into the run's errors.

#include "framework/InputRule.h"
#include "framework/OutputWriter.h"
#include "platform/LanguageModelService.h"

#include <QString>

namespace zintu {

struct InputFile;
class OperationContext;
class OperationError;

// Files whose extension is one the tools read text from, at most `maximum` of them (-1: any
// number); no folders.
Accepts readableDocuments(int maximum = -1);

// What a copy of `input` is written as: a folder for a document package, else a file.
OutputWriter::Kind copyKindOf(const InputFile& input);

// The text of `input`, or none when it holds none; throws why a document can't be read (see
// ai::extractDocumentText).
std::optional<QString> documentTextOf(const InputFile& input, const OperationContext& context);

// Asks the run whether it was stopped, for the model's requests.
LanguageModelService::Cancelled cancelledBy(const OperationContext& context);

// `text` without the blanks (space separators and tabs) at either end; line breaks stay.
QString trimBlanks(const QString& text);

// A failed request as the file's failure at `stage`, naming the cause; a stopped one as the run's
// cancellation (thrown).
[[noreturn]] void throwModelFailure(const QString& stage, const LanguageModelError& error);

}  // namespace zintu
