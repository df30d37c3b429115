#pragma once

#include "framework/Operation.h"

#include <QStringList>

#include <string>

namespace zintu {

// Rebuilds a damaged PDF: reads it leniently and writes every page that can still be read, with
// its boxes, rotation and annotations, into a clean new file.
// Each file on its own, a batch at a time; the summary says what each repair left out.
class PDFRepairOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, OperationContext& context) override;

protected:
    void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                   const QStringList& notes) const override;
};

// One repaired file and what the repair had to rebuild or leave out, each worded for the person
// ("rebuilt its damaged page tree").
struct RepairOutcome {
    OutputFile output;
    QStringList notes;
};
RepairOutcome repairPDF(const InputFile& input, OperationContext& context);

// The longest prefix of a page's content that ends after a whole operator, with the text object
// and graphics states it leaves open closed again. Returns false when `content` needed no change.
bool salvageContent(const std::string& content, std::string& salvaged);

}  // namespace zintu
