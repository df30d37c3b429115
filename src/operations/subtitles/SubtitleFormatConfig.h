#pragma once

#include "framework/Operation.h"
#include "subtitles/Subtitles.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

// The one caption format a run writes; the segmented picker edits it by label.
class SubtitleFormatConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString formatName READ formatName WRITE setFormatName NOTIFY changed)
    Q_PROPERTY(QStringList formatNames READ formatNames CONSTANT)
public:
    explicit SubtitleFormatConfig(SubtitleFormat initial, QObject* parent = nullptr)
        : OperationConfig(parent), format(initial) {}

    SubtitleFormat format;

    QString formatName() const { return subtitleFormatLabel(format); }
    void setFormatName(const QString& name);
    QStringList formatNames() const;

Q_SIGNALS:
    void changed();
};

}  // namespace zintu
