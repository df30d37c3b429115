#pragma once

#include "framework/Operation.h"

#include <QList>
#include <QString>

namespace zintu {

// Checks every file a GNU or BSD checksum list names, inside the list's own folder, and writes
// "<list> (verify).txt" saying which match, differ, are missing or were skipped.
class ChecksumVerifyOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    struct Entry {
        QString hash;
        QString name;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
};

// The usable lines of a list, in order: "<hash>  <name>" (one blank, or a "*" before the name, will
// do), "ALGO (name) = hash", either with the leading backslash coreutils puts before a line whose
// name it escaped. Comments, blank lines and lines whose hash is no digest are left out.
QList<ChecksumVerifyOperation::Entry> parseChecksumList(const QString& text);

}  // namespace zintu
