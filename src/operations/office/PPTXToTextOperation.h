#pragma once

#include "framework/Operation.h"
#include "operations/office/OfficePackage.h"

#include <QStringList>

#include <optional>

namespace zintu {

class PPTXToTextOperation final : public OfficePackageOperation<PerFileOperation> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The text paragraphs of one slide or notes part, trimmed and not empty, in document order; a
// part with damaged XML gives those before the damage, one that can't be unpacked none (the
// package notes both). Throws the package's refusals.
std::optional<QStringList> slideParagraphTexts(const OfficePackage& package, const QString& part);

}  // namespace zintu
