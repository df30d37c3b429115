#pragma once

#include "framework/Operation.h"

#include <QStringList>

namespace zintu {

// Copies each document as "<name> (tagged).<ext>" carrying up to eight topic tags in its
// user.xdg.tags extended attribute (comma-joined): the language model's when one is set up and
// answers, else the document's six most frequent words.
class AIAutoTagOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// Candidate tags trimmed of blanks, without empty ones and repeats (exact), in code-point order,
// the first eight.
QStringList normalizedTags(const QStringList& candidates);

}  // namespace zintu
