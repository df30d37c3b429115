#pragma once

#include "framework/Operation.h"
#include "operations/pdf/PdfHelpers.h"

#include <QtQml/qqmlregistration.h>
#include <QSizeF>
#include <QStringList>

namespace zintu {

// The paper every page is put on, and which way round.
class PDFResizeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString paperName READ paperName WRITE setPaperName NOTIFY changed)
    Q_PROPERTY(QString orientationName READ orientationName WRITE setOrientationName NOTIFY changed)
    Q_PROPERTY(QStringList paperNames READ paperNames CONSTANT)
    Q_PROPERTY(QStringList orientationNames READ orientationNames CONSTANT)
public:
    enum class Orientation { automatic, portrait, landscape };

    using OperationConfig::OperationConfig;

    PaperSize paper = PaperSize::a4;
    Orientation orientation = Orientation::automatic;

    // "Auto", "Portrait", "Landscape".
    static QString label(Orientation orientation);

    QString paperName() const { return rawValue(paper); }
    // Names that are none of the papers' (or orientations') are ignored.
    void setPaperName(const QString& name);
    QString orientationName() const { return label(orientation); }
    void setOrientationName(const QString& name);
    QStringList paperNames() const;
    QStringList orientationNames() const;

Q_SIGNALS:
    void changed();
};

// The sheet of `paper`, portrait, in points as paper is described in PDF files (595.28 × 841.89
// for A4: the ISO sizes to a hundredth of a point, which readers name by their paper).
QSizeF sheetSize(PaperSize paper);

class PDFResizeOperation final : public ConfigurablePerFileOperationOf<PDFResizeConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const PDFResizeConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
