#pragma once

#include "framework/Operation.h"
#include "operations/office/OfficePackage.h"

#include <QByteArrayView>
#include <QString>

namespace zintu {

class XLSXToCSVOperation final : public OfficePackageOperation<PerFileOperation> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The column a cell reference names, from 0 ("A1" 0, "XFD1" 16383); -1 past the last column a
// worksheet has (XFD), however many letters follow.
qint64 spreadsheetColumnIndex(QStringView reference);
qint64 spreadsheetColumnIndex(QByteArrayView reference);

}  // namespace zintu
