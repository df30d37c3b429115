#pragma once

#include <QString>

namespace zintu {

class OperationError;

// The failure of work (stage `stage`) that a picture is too small for, its cause shown: "<name> is
// too small to <work> (<width> × <height> pixels).".
OperationError imageTooSmall(const QString& path, const QString& stage, const QString& work, int width,
                             int height);

}  // namespace zintu
