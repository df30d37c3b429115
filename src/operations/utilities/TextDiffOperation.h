#pragma once

#include "framework/Operation.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

namespace zintu {

// Compares two text files line by line and writes "<old>-vs-<new> (diff).txt": kept lines, "- "
// removed and "+ " inserted ones, long unchanged stretches shortened to two lines at each end.
class TextDiffOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// The lines of a text split at line feeds; a final line feed adds no line, and an empty text is
// one empty line.
QStringList splitLines(const QString& text);

// The pairs (old index, new index) of a longest common subsequence of the two line lists, in
// order, found in space linear in the input (Myers' middle-snake bisection). `cancelled` is asked
// now and then; when it returns true the work stops with CancellationError.
QList<std::pair<qsizetype, qsizetype>> commonLines(const QStringList& oldLines, const QStringList& newLines,
                                                   const std::function<bool()>& cancelled = {});

// The whole report: header, then the script (unchanged runs longer than five lines shortened to
// their first and last two around "  …") or the words for identical files.
QString renderTextDiff(const QStringList& oldLines, const QStringList& newLines, const QString& oldName,
                       const QString& newName, const std::function<bool()>& cancelled = {},
                       bool* identical = nullptr);

}  // namespace zintu
