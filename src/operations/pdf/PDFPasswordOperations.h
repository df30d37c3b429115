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
    // Why a run would refuse the password as typed, for the view to say before Run; empty
    // otherwise.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    QString password;
    // Protecting needs a password whatever the files.
    bool passwordRequired = false;
    // The first input that opens only with a password, when one was found as the configuration
    // was made: unlocking it needs one.
    QString lockedFileName;

    QString problem() const;

    // The runs' refusals: "Enter a password first.", and "report.pdf needs a password: type it
    // in first." (or, where nobody can type one, "...: open it in the window.").
    static QString emptyPasswordText();
    static QString needsPasswordText(const QString& fileName, bool headless);

Q_SIGNALS:
    void changed();
};

// Protect's configuration: a password is required.
std::unique_ptr<PDFPasswordConfig> makePasswordConfig(const InputList& inputs);
// Unlock's configuration: notes the first of the inputs that needs a password.
std::unique_ptr<PDFPasswordConfig> makeUnlockConfig(const InputList& inputs);

// Writes a copy that opens only with the password (AES-256); the same password is the owner's.
class PDFEncryptOperation final : public ConfigurablePerFileOperationOf<PDFPasswordConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<PDFPasswordConfig> makeConfig(const InputList& inputs) {
        return makePasswordConfig(inputs);
    }

    FileResult process(const InputFile& input, const PDFPasswordConfig& config,
                       OperationContext& context) override;
};

// Writes a copy with the encryption removed, everything else of the document kept.
class PDFUnlockOperation final : public ConfigurablePerFileOperationOf<PDFPasswordConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<PDFPasswordConfig> makeConfig(const InputList& inputs) {
        return makeUnlockConfig(inputs);
    }

    FileResult process(const InputFile& input, const PDFPasswordConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
