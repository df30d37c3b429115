#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

// The password of a protect or unlock run. Held in memory for the run only, never stored,
// logged or shown.
class PDFPasswordConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString password MEMBER password NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    QString password;

Q_SIGNALS:
    void changed();
};

std::unique_ptr<PDFPasswordConfig> makePasswordConfig(const InputList& inputs);

// Writes a copy that opens only with the password (AES-256); the same password is the owner's.
class PDFEncryptOperation final : public ConfigurablePerFileOperationOf<PDFPasswordConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<PDFPasswordConfig> makeConfig(const InputList& inputs) {
        return makePasswordConfig(inputs);
    }

    OutputFile process(const InputFile& input, const PDFPasswordConfig& config,
                       OperationContext& context) override;
};

// Writes a copy with the encryption removed, everything else of the document kept.
class PDFUnlockOperation final : public ConfigurablePerFileOperationOf<PDFPasswordConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<PDFPasswordConfig> makeConfig(const InputList& inputs) {
        return makePasswordConfig(inputs);
    }

    OutputFile process(const InputFile& input, const PDFPasswordConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
