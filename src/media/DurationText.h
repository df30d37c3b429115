#pragma once

#include <QString>

namespace zintu {

// Whole minutes and seconds of a length: "0:00", "1:05", "62:05" (minutes not wrapped at 60).
// Rounds halves away from zero; negative lengths are 0:00.
QString formatMinutesSeconds(double seconds);
// The same with tenths, for positions that move in tenths of a second: "0:07.5", "62:05.0".
// Rounds to the nearest tenth, halves away from zero; negative lengths are 0:00.0.
QString formatMinutesSecondsTenths(double seconds);
// A time in a movie that may lie anywhere a timestamp can point: minutes, seconds and tenths below
// an hour ("2:07.5"), hours, minutes and seconds below two days ("24:00:03"), then whole days
// below two years ("400 days") and whole years beyond ("31 years"). Negative times are 0:00.0.
QString formatTimePosition(double seconds);

}  // namespace zintu
