#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

namespace zintu {

class PDFNUpConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(Mode mode MEMBER mode NOTIFY changed)
    Q_PROPERTY(QStringList modeLabels READ modeLabels CONSTANT)
public:
    enum class Mode { twoUp, fourUp, sixUp, nineUp, booklet };
    Q_ENUM(Mode)

    using OperationConfig::OperationConfig;

    Mode mode = Mode::twoUp;

    // "2-up", "4-up", "6-up", "9-up", "Booklet", in case order.
    static QString label(Mode mode);
    QStringList modeLabels() const;

Q_SIGNALS:
    void changed();
};

// One cell to fill, in filling order: a page of the input (0-based), or nothing.
struct ImpositionSlot {
    qint64 page = 0;
    bool blank = false;
    friend bool operator==(const ImpositionSlot&, const ImpositionSlot&) = default;
};

struct NUpLayout {
    int columns = 2;
    int rows = 1;
    bool landscape = true;
    bool booklet = false;
};
NUpLayout layoutOf(PDFNUpConfig::Mode mode);

// The slots of a booklet of `pageCount` pages, two to a sheet side: folded in the middle, the
// sheets printed on both sides read in page order. The count is made up to a multiple of four with
// blanks, which fall at the end of the reading order.
QList<ImpositionSlot> bookletOrder(qint64 pageCount);

// Cell `position` (filled left to right, then top to bottom) of a sheet of `sheet` points with
// `columns` × `rows` cells, a margin of 16 points and gutters of 10, in PDF coordinates.
QRectF nupCell(QSizeF sheet, int columns, int rows, int position);

class PDFNUpOperation final : public ConfigurablePerFileOperationOf<PDFNUpConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const PDFNUpConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
