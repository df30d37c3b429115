/*
 * Declares two operations on a movie's sound, one that mutes or replaces it and one that extracts
 * it, each with a config object that QML edits. A config shows its enum to QML as a string
 * property, and the choices as a constant list. The matching operation's process receives that
 * config by const reference together with one input file, so it reads the settings but does not
 * alter them.
 */
#pragma once

#include "framework/Operation.h"
#include "media/AudioOutputFormat.h"

#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <QVariantList>

namespace zintu {

class VideoAudioConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "Mute" or "Replace".
    Q_PROPERTY(QString mode READ modeRaw WRITE setModeRaw NOTIFY changed)
    Q_PROPERTY(QString replacementName READ replacementNameValue NOTIFY changed)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)

public:
    enum class Mode { mute, replace };
    using OperationConfig::OperationConfig;

    Mode mode = Mode::mute;
    // Starts out empty, so replace mode can be selected before there is a file to take the new
    // sound from.
    QUrl replacementUrl;
    // Reported through the same signal as mode. Code that assigns this field directly must emit
    // changed itself, or bindings to it keep showing the old name.
    QString replacementName;

    static QString rawValue(Mode mode);
    QString modeRaw() const { return rawValue(mode); }
    void setModeRaw(const QString& raw);
    QString replacementNameValue() const { return replacementName; }
    static QVariantList modeOptions();
    // The file the chooser returned: its URL and its name.
    Q_INVOKABLE void chooseReplacement(const QUrl& url);

Q_SIGNALS:
    void changed();
};

class VideoAudioOperation final : public ConfigurablePerFileOperationOf<VideoAudioConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoAudioConfig& config,
                       OperationContext& context) override;
};

class VideoExtractAudioConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString format READ formatRaw WRITE setFormatRaw NOTIFY changed)
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    // C++ may assign this without going through setFormatRaw, but then nothing tells the QML
    // bindings until changed is emitted.
    AudioOutputFormat format = AudioOutputFormat::m4a;

    QString formatRaw() const { return rawValue(format); }
    void setFormatRaw(const QString& raw);
    static QVariantList formatOptions();

Q_SIGNALS:
    void changed();
};

class VideoExtractAudioOperation final : public ConfigurablePerFileOperationOf<VideoExtractAudioConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoExtractAudioConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
