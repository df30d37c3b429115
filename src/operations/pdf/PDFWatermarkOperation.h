#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QRectF>
#include <QStringList>

namespace zintu {

// A short text stamped over every page, as real text in the page content.
class PDFWatermarkConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(double fontSize MEMBER fontSize NOTIFY changed)
    Q_PROPERTY(double opacity MEMBER opacity NOTIFY changed)
    Q_PROPERTY(Position position MEMBER position NOTIFY changed)
    Q_PROPERTY(QStringList positionLabels READ positionLabels CONSTANT)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(QString opacityText READ opacityText NOTIFY changed)
    // Why a run would refuse the text (empty while it would not).
    Q_PROPERTY(QString problem READ problem NOTIFY changed)

public:
    enum class Position { center, top, bottom };
    Q_ENUM(Position)
    using OperationConfig::OperationConfig;

    QString text = QStringLiteral("CONFIDENTIAL");
    double fontSize = 48;
    double opacity = 0.25;
    Position position = Position::center;

    static QStringList positionLabels();  // "Center", "Top", "Bottom"
    static std::optional<Position> positionFromRawValue(const QString& raw);

    // The text stamped: the field without white space and line breaks at either end.
    QString stampText() const;
    QString problem() const;
    QString sizeText() const;     // "48"
    QString opacityText() const;  // "25%"

    // The stamp's box on a page whose media box is `mediaBox` (unrotated user space, y up): the
    // page's full width, 1.6 times the font size high.
    static QRectF boxFor(const QRectF& mediaBox, double fontSize, Position position);

Q_SIGNALS:
    void changed();
};

class PDFWatermarkOperation final : public ConfigurablePerFileOperationOf<PDFWatermarkConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const PDFWatermarkConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
