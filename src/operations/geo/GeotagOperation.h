#pragma once

#include "framework/Operation.h"
#include "operations/geo/GeoData.h"

#include <optional>

namespace zintu {

// Writes where each photo was taken, found on a GPS track by its capture time, into a copy of it.
class GeotagOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// The timed points of all tracks, in time order (points of equal time keep their file order).
GeoTrack matchingTrack(const GeoTracks& tracks);

// How far from the nearest fix a photo may be, outside the track's span or in a gap between two
// fixes, and still be placed: beyond it a position would be a guess.
inline constexpr qint64 kMaxMatchDistanceMs = 30 * 60 * 1000;

// Where the track was at `time` (milliseconds since the epoch, UTC), interpolated between the two
// fixes around it; nothing when the nearest fix is further than kMaxMatchDistanceMs or the fixes
// around it are further apart than that. The track is a non-empty matchingTrack.
std::optional<GeoPoint> interpolatePosition(const GeoTrack& track, qint64 time);

// The photo's capture time: EXIF DateTimeOriginal, read in the zone of OffsetTimeOriginal when the
// photo has one, else in this computer's zone for that date.
std::optional<qint64> readCaptureTime(const QString& path);

}  // namespace zintu
