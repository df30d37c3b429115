#pragma once

#include "framework/Operation.h"

#include <QStringList>

namespace zintu {

// Two PDFs compared page by page: their text line by line and their rendered pages pixel by
// pixel. The report shows the second document's pages in gray with what differs in red.
class PDFCompareOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// A page's text as lines: split at every line break (LF, VT, FF, CR, CR LF, NEL, LS, PS), empty
// lines dropped, nothing trimmed.
QStringList textLines(const QString& text);

// How many lines of `after` a shortest edit script from `before` inserts, and how many of
// `before` it removes. Found in space linear in the line counts; when the two differ so much that
// finding the shortest script would cost more than `maxWork` steps, every line between their
// common beginning and end counts as changed.
struct LineChanges {
    qint64 inserted = 0;
    qint64 removed = 0;
};
inline constexpr qint64 kMaxLineDiffWork = 50'000'000;
LineChanges diffLines(const QStringList& before, const QStringList& after, qint64 maxWork = kMaxLineDiffWork);

}  // namespace zintu
