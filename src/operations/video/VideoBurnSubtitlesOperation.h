#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class VideoBurnSubtitlesConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // A BCP 47 language tag ("en-US").
    Q_PROPERTY(QString localeIdentifier MEMBER localeIdentifier NOTIFY changed)
    // [{value: tag, label: "English (United States)"}] of the installed languages, by label.
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    QString localeIdentifier = defaultLocaleIdentifier();

    static QString defaultLocaleIdentifier();
    static QVariantList languageOptions();
    // Once the panel shows: a language the picker does not list exactly becomes the installed
    // one of the same language, else the first installed one.
    Q_INVOKABLE void adoptInstalledLanguage();

Q_SIGNALS:
    void changed();
};

// The speech of each movie transcribed on this machine and drawn into its picture, one caption
// at a time, near the bottom.
class VideoBurnSubtitlesOperation final : public ConfigurablePerFileOperationOf<VideoBurnSubtitlesConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoBurnSubtitlesConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
