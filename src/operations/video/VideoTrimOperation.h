#pragma once

#include "framework/Operation.h"
#include "framework/Parallel.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class VideoTrimConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double start READ startValue WRITE setStart NOTIFY changed)
    Q_PROPERTY(double end READ endValue WRITE setEnd NOTIFY changed)
    Q_PROPERTY(double duration READ durationValue NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    // "Keeps 0:42 of 3:05."
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    // Why the length is not coming, once reading it has failed.
    Q_PROPERTY(QString lengthError READ lengthErrorText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double start = 0;
    double end = 0;
    double duration = 0;
    QString lengthError;

    double startValue() const { return start; }
    void setStart(double value);
    double endValue() const { return end; }
    void setEnd(double value);
    double durationValue() const { return duration; }
    // Once known (and only the first time): the length, and the end at it.
    void setLength(double seconds);
    QString startText() const;
    QString endText() const;
    QString caption() const;
    QString lengthErrorText() const { return lengthError; }

    // Reads the file's length on a worker thread and sets it here when it arrives; a file that
    // cannot be read says so in `lengthError`.
    Q_INVOKABLE void readLength(const QString& path);

Q_SIGNALS:
    void changed();

private:
    parallel::PreviewExecutor m_lengthReader;
};

// A time on a 1/600 s grid, as the kept range's ends are placed.
double onSixHundredthGrid(double seconds);

class VideoTrimOperation final : public ConfigurablePerFileOperationOf<VideoTrimConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoTrimConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
