#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zintu {

// Numbers the shared controls print, formatted here so that the controls only bind.
class ValueText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // A printf-style format with one floating-point conversion, without locale: "%.2f" of 0.5 is
    // "0.50", "%.0fK" of 6500 is "6500K". A format that is not of that shape gives the plain number.
    Q_INVOKABLE static QString formatValue(const QString& format, double value);
};

}  // namespace zintu
