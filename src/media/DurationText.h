#pragma once

#include <QString>

namespace zintu {

// Whole minutes and seconds of a length: "0:00", "1:05", "62:05" (minutes not wrapped at 60).
// Rounds halves away from zero; negative lengths are 0:00.
QString formatMinutesSeconds(double seconds);

}  // namespace zintu
