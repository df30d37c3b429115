#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintu {

class OperationContext;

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

// Where tracks go as a reader finds them, a point at a time, so that neither the file nor its
// tracks need be held.
class TrackSink {
public:
    virtual ~TrackSink() = default;
    // The next track begins; a reader begins one only for a point, a writer counts an empty one.
    virtual void beginTrack() = 0;
    // A point of the track begun last.
    virtual void point(const GeoPoint& point) = 0;
};

// The file's tracks, as readGeoTracks reads them; `skipped`, when given, gets the count it returns.
GeoTracks readGeoFile(const QUrl& url, const OperationContext* context = nullptr, qint64* skipped = nullptr);

// Hands the file's tracks to `sink` as they are read, each with at least one point. The reader goes
// by the extension: .gpx and .kml are XML, read as they stream by, everything else GeoJSON, read
// twice (the shape of the document, then its points). Throws OperationError readFailed, "<name>
// changed while it was read.", unsupportedInput "No track or coordinates found in <name>." for
// anything without a valid point (after handing over what came before whatever made it so), and
// the refusals of parseGeoJSON. Points whose coordinates are missing, not numbers or out of range
// are left out; returns how many, for skippedPointsNote.
qint64 readGeoTracks(const QString& path, TrackSink& sink, const OperationContext* context = nullptr);

// The run's note on the points a reader left out ("track.gpx: 3 points with missing or
// out-of-range coordinates were skipped."); empty when there were none.
QString skippedPointsNote(const QString& fileName, qint64 skipped);

enum class RouteXMLKind { gpx, kml };
// The tracks of GPX or KML bytes; nothing when the XML is malformed or holds no point.
std::optional<GeoTracks> parseRouteXML(std::string_view bytes, RouteXMLKind kind);

// An ISO 8601 internet date-time, with or without fractional seconds; nothing otherwise.
std::optional<qint64> parseRouteTime(std::string_view text);

// A decimal number making up the whole text, read the same whatever the user's locale.
std::optional<double> parseGeoNumber(std::string_view text);

// The tracks of a GeoJSON text; nothing when it is not JSON or its top level is not an object.
// Throws OperationError unsupportedInput for documents nested too deeply to walk and for strings
// past the text bound.
std::optional<GeoTracks> parseGeoJSON(std::string_view bytes, const QString& fileName);

// Writers of the three formats that write as the points come, a piece at a time to `write`;
// finish() writes the end. What `write` throws passes through.
class GeoWriter : public TrackSink {
public:
    virtual void finish() = 0;
};
enum class GeoFormat { geoJSON, gpx, kml };
std::unique_ptr<GeoWriter> makeGeoWriter(GeoFormat format, std::function<void(QByteArrayView)> write);

QByteArray writeGeoJSON(const GeoTracks& tracks);
QByteArray writeGPX(const GeoTracks& tracks);
QByteArray writeKML(const GeoTracks& tracks);

}  // namespace zintu
