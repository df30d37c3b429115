#pragma once

#include "framework/Operation.h"
#include "framework/OperationError.h"
#include "archive/ZipWriter.h"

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
    static OperationMetadata metadata();
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// Unpacks each archive into its own new folder.
class ZipExtractOperation final : public ConfigurablePerFileOperation<ZipExtractConfig> {
public:
    static OperationMetadata metadata();
    static bool canRun(const InputList& inputs);
    static std::unique_ptr<ZipExtractConfig> makeConfig(const InputList&) { return std::make_unique<ZipExtractConfig>(); }
    static QUrl configViewUrl() { return QUrl(QStringLiteral("qrc:/Zintu/Archive/ZipExtractConfigView.qml")); }
    OutputFile process(const InputFile& input, const ZipExtractConfig& config, OperationContext& context) override;
};

// Writes a plain-text listing of each archive.
class ZipInspectOperation final : public PerFileOperation {
public:
    static OperationMetadata metadata();
    static bool canRun(const InputList& inputs) { return ZipExtractOperation::canRun(inputs); }
    OutputFile process(const InputFile& input, OperationContext& context) override;
};

// The OperationError a ZIP failure becomes, in words the person can act on.
OperationError zipFailure(const ZipError& error, const QString& archivePath);

// Size texts of listings: decimal units, like file managers show sizes.
QString formatFileSize(quint64 bytes);

}  // namespace zintu
