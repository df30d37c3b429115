#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class EncryptArchiveConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(Format format READ format WRITE setFormat NOTIFY changed)
    // What the view shows: the segments' labels, the chosen one, and the line under the picker.
    Q_PROPERTY(QStringList formatNames READ formatNames CONSTANT)
    Q_PROPERTY(QString formatName READ formatName WRITE setFormatName NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    // Why a run would refuse the password, for the view to say before Run; empty otherwise.
    Q_PROPERTY(QString passwordProblem READ passwordProblem NOTIFY changed)
public:
    enum class Format { zip, aea };
    Q_ENUM(Format)

    using OperationConfig::OperationConfig;

    QString password() const { return m_password; }
    void setPassword(const QString& password);
    Format format() const { return m_format; }
    void setFormat(Format format);

    // The segment label of a format, and the format of a label (none for any other text).
    static QString rawValue(Format format);
    static std::optional<Format> fromRawValue(const QString& text);
    // The line under the picker.
    static QString helpText(Format format);

    static QStringList formatNames() { return {rawValue(Format::zip), rawValue(Format::aea)}; }
    QString formatName() const { return rawValue(m_format); }
    void setFormatName(const QString& name);
    QString help() const { return helpText(m_format); }

    // The run's refusal: "Choose a password of at least 4 characters."
    static QString shortPasswordText();
    QString passwordProblem() const;

Q_SIGNALS:
    void changed();

private:
    QString m_password;
    Format m_format = Format::zip;
};

// Packs every input into one password-protected archive.
class EncryptArchiveOperation final : public ConfigurableOperationOf<EncryptArchiveConfig> {
public:
    static const OperationDescriptor descriptor;

    // Counted in user-perceived characters: four emoji are four.
    static bool isAcceptablePassword(const QString& password);

    OperationResult run(const InputList& inputs, EncryptArchiveConfig& config,
                        OperationContext& context) override;
};

}  // namespace zintu
