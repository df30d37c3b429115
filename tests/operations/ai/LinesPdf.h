#pragma once

// A one-page PDF of lines of text, one below the other, as a text layer: a sentence, a date or an
// address can be broken over its line ends.

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace zintu::testing {

inline void writeLinesPdf(const QString& path, const QStringList& lines, int pixelSize, qreal lineStep) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(40, 80 + lineStep * qreal(i)), lines[i]);
}

}  // namespace zintu::testing
