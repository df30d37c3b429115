#include "ui/ValueText.h"

#include <QRegularExpression>

namespace zintu {

QString ValueText::formatValue(const QString& format, double value) {
    // Exactly one floating conversion and no other: anything else could read arguments that are
    // not there.
    static const QRegularExpression shape(
        QStringLiteral(R"(^[^%]*(%%[^%]*)*%[-+ 0#]*\d{0,3}(\.\d{1,3})?[fFeEgG]([^%]*(%%[^%]*)*)$)"));
    if (!shape.match(format).hasMatch()) return QString::number(value);
    // Qt's own formatter: a full stop whatever the process's locale, no grouping.
    return QString::asprintf(format.toUtf8().constData(), value);
}

}  // namespace zintu
