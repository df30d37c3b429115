/*
 * Words the error for a picture below some minimum size; it checks no limit itself, so the caller
 * decides what is too small and supplies the measured size.
 */
#include "operations/image/ImageSizeLimits.h"

#include "framework/OperationError.h"
#include "platform/LocalNames.h"

#include <QFileInfo>

namespace zintu {

OperationError imageTooSmall(const QString& path, const QString& stage, const QString& work, int width,
                             int height) {
    return OperationError::failedBecause(stage,
                                         fileNameOf(path) + QStringLiteral(" is too small to ") + work +
                                             QStringLiteral(" (%1 × %2 pixels).").arg(width).arg(height));
}

}  // namespace zintu
