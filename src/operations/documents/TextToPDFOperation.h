#pragma once

#include "framework/Operation.h"

#include <QString>

class QTextDocument;

namespace zintu {

class OperationContext;

// Plain text, Markdown and RTF set on US Letter pages as real, searchable text.
class TextToPDFOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The styled text of a file, by its extension: RTF with its own formatting (plain text when it is
// not RTF), Markdown restyled (headings, emphasis, code, bullets), anything else in the body
// style. Throws OperationError readFailed, or unsupportedInput when no encoding reads the text.
void loadStyledText(const QString& path, QTextDocument& document);
// Markdown into the document, through md4c's events.
void markdownStyledText(const QString& markdown, QTextDocument& document);

}  // namespace zintu
