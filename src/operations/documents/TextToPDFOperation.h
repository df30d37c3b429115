#pragma once

#include "framework/Operation.h"

#include <QString>

class QTextDocument;

namespace zintu {

class OperationContext;
class OutputWriter;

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

// Lays the document out in a 500 × 680 point frame per 612 × 792 page at (56, 56) and writes the
// pages into `output`'s temporary as PDF, a few pages at a time, so that memory follows the page and
// not the file. A failed write names the output, not its temporary. Throws unsupportedInput
// "The file is empty." for empty text, failedBecause ("layout") "<fileName> has a line taller than a
// page." when a line (a huge font whose lines are spaced wider still) cannot fit in a frame, and
// CancellationError when `context` is cancelled.
void renderPaginatedPDF(QTextDocument& document, const OutputWriter& output, const QString& fileName,
                        const OperationContext* context = nullptr);

}  // namespace zintu
