#pragma once

#include "archive/ArchivePaths.h"
#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class TarCreateConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(bool gzip MEMBER gzip NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    bool gzip = true;  // a .tar.gz; off: a plain .tar

Q_SIGNALS:
    void changed();
};

// Packs every input, files and folders (with their links, empty folders and permissions), into
// one new TAR, gzip-compressed unless the configuration says otherwise.
class TarCreateOperation final : public ConfigurableOperationOf<TarCreateConfig> {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, TarCreateConfig& config, OperationContext& context) override;
};

// Unpacks each .tar, .tar.gz or .tgz into its own new folder. Entries that cannot be placed (a
// link leading out of the folder, a device) are left out and reported among the failures; any
// damage to the archive fails it, and nothing of it is kept.
class TarExtractOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    // One archive; the entries left out come with its folder.
    FileResult process(const InputFile& input, OperationContext& context) override;

protected:
    void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                   const QStringList& notes) const override;
};

// Compresses each file into a .gz beside it, or, for a .gz, decompresses it.
class GzipOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
