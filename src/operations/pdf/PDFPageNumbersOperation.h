#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QRectF>
#include <QStringList>

namespace zintu {

// A number label on every page: plain, "Page n", "n / last", or a Bates number.
class PDFPageNumbersConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(Format format MEMBER format NOTIFY changed)
    Q_PROPERTY(Position position MEMBER position NOTIFY changed)
    Q_PROPERTY(int start MEMBER start NOTIFY changed)
    Q_PROPERTY(QString batesPrefix MEMBER batesPrefix NOTIFY changed)
    Q_PROPERTY(QStringList formatLabels READ formatLabels CONSTANT)
    Q_PROPERTY(QStringList positionLabels READ positionLabels CONSTANT)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)

public:
    enum class Format { plain, page, ofTotal, bates };
    Q_ENUM(Format)
    enum class Position { bottomCenter, bottomRight, bottomLeft, topRight };
    Q_ENUM(Position)
    using OperationConfig::OperationConfig;

    Format format = Format::ofTotal;
    Position position = Position::bottomCenter;
    int start = 1;
    QString batesPrefix = QStringLiteral("DOC");

    static QStringList formatLabels();    // "1", "Page 1", "1 / N", "Bates"
    static QStringList positionLabels();  // "Bottom ·", "Bottom ⟩", "Bottom ⟨", "Top ⟩"
    static std::optional<Format> formatFromRawValue(const QString& raw);
    static std::optional<Position> positionFromRawValue(const QString& raw);

    // The label of page number `number` in a document whose last page is number `total`.
    Q_INVOKABLE QString labelText(qint64 number, qint64 total) const;
    static QString labelText(Format format, const QString& batesPrefix, qint64 number, qint64 total);
    QString startText() const;  // "Start at 1"

    // The label's 260 × 16 box on a page whose media box is `mediaBox` (unrotated user space, y up),
    // and how the label is aligned in it.
    static QRectF boxFor(const QRectF& mediaBox, Position position);
    static Qt::Alignment alignmentFor(Position position);

Q_SIGNALS:
    void changed();
};

class PDFPageNumbersOperation final : public ConfigurablePerFileOperationOf<PDFPageNumbersConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const PDFPageNumbersConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
