#pragma once

#include "framework/Operation.h"

#include <QSet>
#include <QString>

namespace zintu {

// Unpacks each saved message into a folder of its own: its text as message.txt and every
// attachment as a file.
class EMLExtractOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// A file name for an attachment that stays inside the folder and replaces nothing there: made a
// file name as every name from outside is (OutputNaming::fromOutside: "/" written "_", controls
// escaped, never hidden, cut to fit), a blank or dots-only name made "attachment", then
// "name (1).ext" and so on while the name is taken (compared without regard to case: some volumes
// ignore it). `used` holds the names taken, lower-cased.
QString uniqueAttachmentName(const QString& fileName, QSet<QString>& used);

}  // namespace zintu
