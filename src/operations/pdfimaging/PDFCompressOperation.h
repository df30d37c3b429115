#pragma once

#include "framework/Operation.h"

namespace zintu {

// Rewrites each PDF smaller: photos brought down to screen resolution and stored as JPEG, the
// rest of the streams recompressed and packed into object streams. Text and vector content stay.
class PDFCompressOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// The file's size in bytes, 0 when it cannot be read.
qint64 fileSize(const QString& path);
// "Compressed 3 MB → 2 MB (33% smaller)." or the already-compact text when it shrank by less than 1%.
QString compressionSummary(qint64 inputBytes, qint64 outputBytes);

// The resolution images are brought down to, in pixels per inch of the page.
inline constexpr double kScreenResolution = 150;

}  // namespace zintu
