#pragma once

#include "framework/Operation.h"

#include <QString>

namespace zintu {

// Copies each document under a name the language model proposes from its content, with the
// document's own extension; the document itself keeps its name. Needs a model: without one each
// file fails with the reason.
class AISmartRenameOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The proposed name made safe for a file name: each character a name can't hold (/ \ : * ? " < >
// |, line breaks, controls and format characters) a space, double spaces merged once, blanks
// trimmed, at most 80 characters, then made a file name as every name from outside is
// (OutputNaming::fromOutside: no dot at the start, which would hide the file, and cut to 255 bytes).
// A name of dots alone (".", "..") gives `original` made safe the same way; "Untitled" when nothing
// is left.
QString sanitizeFilename(const QString& proposed, const QString& original = {});

}  // namespace zintu
