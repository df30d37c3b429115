#pragma once

#include "framework/Operation.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace zintu {

// For each image, an application icon set: one PNG per pixel size the phone, tablet, store and
// desktop slots need, and the Contents.json that lists every slot with its file.
class AppIconSetOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    struct Slot {
        QString idiom;
        double size;  // points
        int scale;
        int pixels() const;
    };
    static const QList<Slot>& slots();
    // The distinct pixel sizes of the slots, ascending.
    static QList<int> pixelSizes();
    // "20x20", "83.5x83.5".
    static QString sizeString(double points);
    // Contents.json for the files written, by pixel size: sorted keys, two-space indentation.
    static QByteArray contentsJSON(const QMap<int, QString>& files);
};

}  // namespace zintu
