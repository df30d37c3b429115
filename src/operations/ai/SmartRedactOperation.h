#pragma once

#include "framework/Operation.h"

#include <QSet>
#include <QString>

namespace zintu {

// Blacks out the personal information of each document in a copy: the strings the detectors find
// (and the language model, when one is set up and answers) become runs of full blocks in a text
// file, and black boxes, with every face, on the pictures of a PDF's pages or of an image, which
// keep nothing else of their input.
class AISmartRedactOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The run of full blocks that stands for `sensitive`: one a character, at least 3 and at most 12.
QString replacementRun(const QString& sensitive);

// `text` with every string of `sensitive` replaced by its run, longest first, so that a string
// inside a longer one is replaced only where it stands alone. Both sides are compared composed
// (NFC), however either was written; the result is composed.
QString redactedText(const QString& text, const QSet<QString>& sensitive);

}  // namespace zintu
