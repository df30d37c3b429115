#pragma once

#include "archive/ArchivePaths.h"
#include "archive/ZipWriter.h"
#include "framework/Operation.h"
#include "framework/OperationError.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class ZipExtractConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString password MEMBER password NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    QString password;  // used as typed; only needed for AES entries

Q_SIGNALS:
    void changed();
};

// Packs every input, files and folders, into one new archive.
class ZipCreateOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// Unpacks each archive into its own new folder. An entry that cannot be placed (a file where
// another entry needs a folder, a link that leads out of the archive) is left out and reported
// among the failures; the rest of its archive is extracted.
class ZipExtractOperation final : public ConfigurablePerFileOperationOf<ZipExtractConfig> {
public:
    static const OperationDescriptor descriptor;
    // One archive; the entries left out come with its folder.
    FileResult process(const InputFile& input, const ZipExtractConfig& config,
                       OperationContext& context) override;

protected:
    void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                   const QStringList& notes) const override;
};

// Writes a plain-text listing of each archive.
class ZipInspectOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The OperationError a ZIP failure becomes, in words the person can act on; `headless` when
// nobody can type a password into this run.
OperationError zipFailure(const ZipError& error, const QString& archivePath, bool headless = false);

}  // namespace zintu
