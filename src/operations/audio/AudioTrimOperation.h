/*
 * Declares the settings and the operation that cut a range out of audio files. makeConfig fills
 * the settings from the first input, the view edits them, and process applies them to one file at
 * a time.
 */
#pragma once

#include "framework/Operation.h"
#include "media/DurationText.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class AudioTrimConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double start MEMBER start NOTIFY changed)
    Q_PROPERTY(double end MEMBER end NOTIFY changed)
    Q_PROPERTY(double duration MEMBER duration NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    // "Keeps 1:30 of 3:05."
    Q_PROPERTY(QString caption READ caption NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double start = 0;
    // In seconds, like `start`. A value not above `start`, such as this initial 0, makes process
    // keep everything from `start` on.
    double end = 0;
    // Length of the file given to loadDuration, used for the caption; process doesn't read it, and
    // 0 means no length was loaded.
    double duration = 0;

    // Sets duration and end from the file's header; leaves everything as it is when it can't.
    void loadDuration(const QString& path);
    QString startText() const { return formatMinutesSecondsTenths(start); }
    QString endText() const { return formatMinutesSecondsTenths(end); }
    QString caption() const;

Q_SIGNALS:
    void changed();
};

class AudioTrimOperation final : public ConfigurablePerFileOperationOf<AudioTrimConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<AudioTrimConfig> makeConfig(const InputList& inputs);

    FileResult process(const InputFile& input, const AudioTrimConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
