#pragma once

#include "framework/Operation.h"

#include <QByteArrayView>
#include <QString>

namespace zintu {

class XLSXToCSVOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

protected:
    void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                   const QStringList& notes) const override;
};

// The column a cell reference names, from 0 ("A1" 0, "XFD1" 16383); -1 past the last column a
// worksheet has (XFD), however many letters follow.
qint64 spreadsheetColumnIndex(QStringView reference);
qint64 spreadsheetColumnIndex(QByteArrayView reference);

}  // namespace zintu
