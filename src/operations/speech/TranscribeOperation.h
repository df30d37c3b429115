#pragma once

#include "framework/Operation.h"
#include "subtitles/Subtitles.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class TranscribeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // A BCP 47 language tag ("en-US").
    Q_PROPERTY(QString localeIdentifier MEMBER localeIdentifier NOTIFY changed)
    // "Text", "SRT", "VTT".
    Q_PROPERTY(QString format READ formatRaw WRITE setFormatRaw NOTIFY changed)
    // [{value: tag, label: "English (United States)"}] of the installed languages, by label.
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    QString localeIdentifier = defaultLocaleIdentifier();
    TranscriptFormat format = TranscriptFormat::text;

    static QString defaultLocaleIdentifier();
    QString formatRaw() const;
    void setFormatRaw(const QString& raw);
    static QVariantList languageOptions();
    static QVariantList formatOptions();
    // Once the panel shows: a language the picker does not list exactly becomes the installed
    // one of the same language, else the first installed one.
    Q_INVOKABLE void adoptInstalledLanguage();

Q_SIGNALS:
    void changed();
};

class TranscribeOperation final : public ConfigurablePerFileOperationOf<TranscribeConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const TranscribeConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
