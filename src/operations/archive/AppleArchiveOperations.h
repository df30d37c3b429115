#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zintu {

class AppleArchiveExtractConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
public:
    using OperationConfig::OperationConfig;

    QString password() const { return m_password; }
    void setPassword(const QString& password);

    // Whether any of these inputs is an encrypted archive, for which the view asks the password.
    Q_INVOKABLE static bool needsPassword(const QStringList& inputPaths);

Q_SIGNALS:
    void changed();

private:
    QString m_password;
};

// Packs every input, files and folders, into one new Apple Archive.
class AppleArchiveCreateOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;

    // An archive of the inputs named "<stem> (<suffix>).<extension>" beside the first input or in
    // the run's output folder, encrypted with the key when there is one. `nothingText` is the
    // refusal when no entry could be packed. Files that cannot be read are left out and reported.
    // The summary is `verb` and the archive's name.
    static OperationResult makeArchive(const InputList& inputs, const QString& suffix,
                                       const QString& extension, const std::optional<QByteArray>& key,
                                       const QString& nothingText, const QString& verb,
                                       OperationContext& context);
};

// Unpacks each ".aar" (plain) or ".aea" (password-encrypted) archive into its own new folder.
// Entries left out (devices, links leading outside) are reported among the failures.
class AppleArchiveExtractOperation final : public ConfigurablePerFileOperationOf<AppleArchiveExtractConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const AppleArchiveExtractConfig& config,
                       OperationContext& context) override;

protected:
    void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                   const QStringList& notes) const override;
};

}  // namespace zintu
