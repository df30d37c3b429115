#pragma once

#include "framework/Operation.h"
#include "operations/utilities/FileReading.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class HashFilesConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString algorithmName READ algorithmName WRITE setAlgorithmName NOTIFY changed)
    Q_PROPERTY(QStringList algorithmNames READ algorithmNames CONSTANT)
public:
    using OperationConfig::OperationConfig;

    HashAlgorithm algorithm = HashAlgorithm::sha256;

    QString algorithmName() const { return hashAlgorithmLabel(algorithm); }
    void setAlgorithmName(const QString& name);
    QStringList algorithmNames() const;

Q_SIGNALS:
    void changed();
};

// Writes "<name> (checksums).txt" beside each input: one line in the notation the coreutils
// checkers read.
class HashFilesOperation final : public ConfigurablePerFileOperationOf<HashFilesConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const HashFilesConfig& config,
                       OperationContext& context) override;
};

// One checksum line for a file name, ending in a line feed: "<hex>  <name>", or, for a name holding
// a backslash, a line feed or a carriage return, "\<hex>  <name escaped>" as coreutils writes it.
QString checksumLine(const QString& hex, const QString& fileName);

}  // namespace zintu
