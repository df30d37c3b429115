#pragma once

#include "framework/Operation.h"

#include <QString>

#include <optional>

namespace zintu {

class CSVToXLSXOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The letters of a column from 0: A … Z, AA … ZZ, AAA …
QString spreadsheetColumnName(qint64 index);
// Whether a field is written as a number: a plain decimal of at most 15 digits, without a plus
// sign or leading zeros, that a double holds.
bool isNumericCell(QStringView value);

}  // namespace zintu
