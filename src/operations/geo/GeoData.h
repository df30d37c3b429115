#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintu {

// One position of a GPS file. Only positions, elevations and times survive reading: names,
// styles and every other part of the formats are dropped.
struct GeoPoint {
    double lat = 0;
    double lon = 0;
    std::optional<double> ele;
    // Milliseconds since the epoch, UTC; only GPX points carry one.
    std::optional<qint64> time;

    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

using GeoTrack = std::vector<GeoPoint>;
using GeoTracks = std::vector<GeoTrack>;

// The file's tracks, each with at least one point, never an empty list. The reader goes by the
// extension: .gpx and .kml are XML, everything else GeoJSON. Throws OperationError readFailed,
// or unsupportedInput "No track or coordinates found in <name>." for anything without a valid point.
GeoTracks readGeoFile(const QUrl& url);

enum class RouteXMLKind { gpx, kml };
// The tracks of GPX or KML bytes; nothing when the XML is malformed or holds no point.
std::optional<GeoTracks> parseRouteXML(std::string_view bytes, RouteXMLKind kind);

// An ISO 8601 internet date-time, with or without fractional seconds; nothing otherwise.
std::optional<qint64> parseRouteTime(std::string_view text);

// A decimal number making up the whole text, read the same whatever the user's locale.
std::optional<double> parseGeoNumber(std::string_view text);

// The tracks of a GeoJSON text; nothing when it is not JSON or its top level is not an object.
// Throws OperationError unsupportedInput for documents nested too deeply to walk.
std::optional<GeoTracks> parseGeoJSON(std::string_view bytes, const QString& fileName);

QByteArray writeGeoJSON(const GeoTracks& tracks);
QByteArray writeGPX(const GeoTracks& tracks);
QByteArray writeKML(const GeoTracks& tracks);

}  // namespace zintu
