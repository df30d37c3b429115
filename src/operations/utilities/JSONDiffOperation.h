#pragma once

#include "framework/Operation.h"

#include <QByteArray>
#include <QStringList>

namespace zintu {

// Compares two JSON documents value by value and writes "<old>-vs-<new> (json-diff).txt" with one
// line per changed, added or removed value, named by its path ("items[0].price").
class JSONDiffOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// The change lines between two JSON texts. Throws OperationError unsupportedInput naming
// `oldName` or `newName` when one is not valid JSON or is nested too deeply.
QStringList diffJSONTexts(const QByteArray& oldText, const QByteArray& newText, const QString& oldName,
                          const QString& newName);

}  // namespace zintu
