#include "operations/geo/GeoData.h"

#include "framework/OperationError.h"
#include "platform/InternetDateTime.h"
#include "platform/JsonParse.h"
#include "platform/LocalNames.h"
#include "platform/SafeXml.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <locale.h>
#include <array>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace zintu {

namespace {

using Json = nlohmann::json;

constexpr qint64 kReadChunk = 1 << 20;

QString noTrackText(const QString& fileName) {
    return QStringLiteral("No track or coordinates found in ") + fileName + u'.';
}

bool validPosition(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// --- XML ---------------------------------------------------------------------------------------

struct RouteXMLParser final : XmlEvents {
    explicit RouteXMLParser(RouteXMLKind kind) : kind(kind) {}

    RouteXMLKind kind;
    GeoTracks tracks;
    GeoTrack current;
    std::string text;
    std::optional<double> pendingLat, pendingLon, pendingEle;
    std::optional<qint64> pendingTime;
    bool inPoint = false;

    void flush() {
        if (current.empty()) return;
        tracks.push_back(std::move(current));
        current.clear();
    }

    static std::string lowered(const xmlChar* prefix, const xmlChar* localName) {
        std::string name;
        if (prefix) name.append(reinterpret_cast<const char*>(prefix)).push_back(':');
        name.append(reinterpret_cast<const char*>(localName));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return name;
    }

    static std::optional<double> attribute(const xmlChar** attributes, int count, std::string_view name) {
        // Five pointers per attribute: local name, prefix, URI, value start, value end.
        for (int i = 0; i < count; ++i) {
            const xmlChar** a = attributes + 5 * i;
            if (a[1] != nullptr || name != reinterpret_cast<const char*>(a[0])) continue;
            return parseGeoNumber(std::string_view(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3])));
        }
        return std::nullopt;
    }

    void startElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                      int attributeCount, const xmlChar** attributes) override {
        start(lowered(prefix, localName), attributes, attributeCount);
    }
    void endElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar*) override {
        end(lowered(prefix, localName));
    }
    void characters(const xmlChar* characters, int length) override {
        text.append(reinterpret_cast<const char*>(characters), size_t(length));
    }

    void start(const std::string& name, const xmlChar** attributes, int count) {
        text.clear();
        if (kind == RouteXMLKind::gpx) {
            if (name == "trkseg" || name == "rte") {
                flush();
            } else if (name == "trkpt" || name == "rtept" || name == "wpt") {
                inPoint = true;
                pendingLat = attribute(attributes, count, "lat");
                pendingLon = attribute(attributes, count, "lon");
                pendingEle.reset();
                pendingTime.reset();
            }
        } else if (name == "placemark" || name == "linestring" || name == "point") {
            flush();
        }
    }

    void end(const std::string& name) {
        if (kind == RouteXMLKind::gpx) {
            if (name == "ele") {
                if (inPoint) pendingEle = parseGeoNumber(trimmed(text));
            } else if (name == "time") {
                if (inPoint) pendingTime = parseRouteTime(text);
            } else if (name == "trkpt" || name == "rtept" || name == "wpt") {
                if (pendingLat && pendingLon && validPosition(*pendingLat, *pendingLon))
                    current.push_back(GeoPoint{*pendingLat, *pendingLon, pendingEle, pendingTime});
                inPoint = false;
            }
        } else if (name == "coordinates") {
            readCoordinates(trimmed(text));
        }
        text.clear();
    }

    void readCoordinates(std::string_view all) {
        constexpr std::string_view separators = " \t\n\r";
        size_t at = 0;
        while (at < all.size()) {
            const size_t begin = all.find_first_not_of(separators, at);
            if (begin == std::string_view::npos) break;
            size_t end = all.find_first_of(separators, begin);
            if (end == std::string_view::npos) end = all.size();
            readTuple(all.substr(begin, end - begin));
            at = end;
        }
    }

    void readTuple(std::string_view tuple) {
        std::array<std::string_view, 3> parts;
        size_t count = 0, at = 0;
        while (count < parts.size()) {
            const size_t comma = tuple.find(',', at);
            parts[count++] =
                tuple.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
            if (comma == std::string_view::npos) break;
            at = comma + 1;
        }
        if (count < 2) return;
        const std::optional<double> lon = parseGeoNumber(parts[0]);
        const std::optional<double> lat = parseGeoNumber(parts[1]);
        if (!lon || !lat || !validPosition(*lat, *lon)) return;
        current.push_back(GeoPoint{*lat, *lon, count >= 3 ? parseGeoNumber(parts[2]) : std::nullopt, {}});
    }
};

// One streaming parse: feed() the bytes as they come, then finish(). GPS files have no document
// type; one that declares one is not read at all.
class RouteXMLReader {
public:
    explicit RouteXMLReader(RouteXMLKind kind) : m_parser(kind), m_reader(m_parser) {}

    // False once the document is known to be unreadable.
    bool feed(std::string_view bytes, bool last) { return m_reader.feed(bytes, last); }

    std::optional<GeoTracks> finish() {
        if (m_reader.failed()) return std::nullopt;
        m_parser.flush();
        if (m_parser.tracks.empty()) return std::nullopt;
        return std::move(m_parser.tracks);
    }

private:
    RouteXMLParser m_parser;
    XmlPushParser m_reader;
};

// --- GeoJSON -----------------------------------------------------------------------------------

std::optional<double> geoJSONNumber(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parseGeoNumber(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<GeoPoint> parseGeoJSONPosition(const Json& position) {
    if (!position.is_array() || position.size() < 2) return std::nullopt;
    const std::optional<double> lon = geoJSONNumber(position[0]);
    const std::optional<double> lat = geoJSONNumber(position[1]);
    if (!lon || !lat || !validPosition(*lat, *lon)) return std::nullopt;
    return GeoPoint{*lat, *lon, position.size() > 2 ? geoJSONNumber(position[2]) : std::nullopt, {}};
}

std::optional<GeoTrack> parseGeoJSONLine(const Json& positions) {
    GeoTrack line;
    for (const Json& position : positions)
        if (std::optional<GeoPoint> point = parseGeoJSONPosition(position)) line.push_back(*point);
    if (line.empty()) return std::nullopt;
    return line;
}

const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A list whose every element satisfies `kind`, else none: one stray element voids the member.
template <class Kind>
const Json* listOf(const Json& object, const char* name, Kind kind) {
    const Json* list = member(object, name);
    if (!list || !list->is_array()) return nullptr;
    for (const Json& element : *list)
        if (!kind(element)) return nullptr;
    return list;
}

void collectGeoJSONTracks(const Json& object, GeoTracks& tracks) {
    const Json* typeValue = member(object, "type");
    const std::string type =
        typeValue && typeValue->is_string() ? typeValue->get<std::string>() : std::string();
    const auto isObject = [](const Json& value) { return value.is_object(); };
    const auto isArray = [](const Json& value) { return value.is_array(); };
    if (type == "FeatureCollection") {
        if (const Json* features = listOf(object, "features", isObject))
            for (const Json& feature : *features) collectGeoJSONTracks(feature, tracks);
    } else if (type == "Feature") {
        const Json* geometry = member(object, "geometry");
        if (geometry && geometry->is_object()) collectGeoJSONTracks(*geometry, tracks);
    } else if (type == "GeometryCollection") {
        if (const Json* geometries = listOf(object, "geometries", isObject))
            for (const Json& geometry : *geometries) collectGeoJSONTracks(geometry, tracks);
    } else if (type == "LineString" || type == "MultiPoint") {
        if (const Json* positions = listOf(object, "coordinates", isArray))
            if (std::optional<GeoTrack> line = parseGeoJSONLine(*positions))
                tracks.push_back(std::move(*line));
    } else if (type == "MultiLineString") {
        if (const Json* lines = listOf(object, "coordinates", isArray))
            for (const Json& positions : *lines)
                if (std::optional<GeoTrack> line = parseGeoJSONLine(positions))
                    tracks.push_back(std::move(*line));
    } else if (type == "Point") {
        const Json* coordinates = member(object, "coordinates");
        if (coordinates)
            if (std::optional<GeoPoint> point = parseGeoJSONPosition(*coordinates))
                tracks.push_back({*point});
    }
}

// --- Writing -----------------------------------------------------------------------------------

void appendFixed(QByteArray& out, double value, int decimals) {
    std::array<char, 400> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    out.append(buffer.data(), result.ptr - buffer.data());
}

QByteArray utcSeconds(qint64 milliseconds) {
    // Whole seconds, rounded down also before 1970.
    const qint64 seconds = milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
        .toLatin1();
}

}  // namespace

std::optional<double> parseGeoNumber(std::string_view text) {
    // The number and nothing else: strtod alone would skip leading blanks.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // strtod needs a terminated string and, for a full stop as the separator, the C locale.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end == copy.c_str() || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<qint64> parseRouteTime(std::string_view text) {
    const std::optional<InternetDateTime> time = parseInternetDateTime(text, true);
    return time ? time->utcMilliseconds() : std::nullopt;
}

std::optional<GeoTracks> parseRouteXML(std::string_view bytes, RouteXMLKind kind) {
    RouteXMLReader reader(kind);
    while (bytes.size() > size_t(kReadChunk)) {
        if (!reader.feed(bytes.substr(0, size_t(kReadChunk)), false)) return std::nullopt;
        bytes.remove_prefix(size_t(kReadChunk));
    }
    if (!reader.feed(bytes, true)) return std::nullopt;
    return reader.finish();
}

namespace {

// What a GeoJSON file nested too deep, or with a string past the text bound, is refused with.
OperationError refusedGeoJSON(const JsonRefused& refused, const QString& fileName) {
    if (refused.tooDeep())
        return OperationError::unsupportedInput(fileName + QStringLiteral(" is nested too deeply to read."));
    return longerThanCanBeRead(fileName, QStringLiteral("a string"));
}

}  // namespace

std::optional<GeoTracks> parseGeoJSON(std::string_view bytes, const QString& fileName) {
    Json document;
    try {
        document = parseJson<Json>(bytes);
    } catch (const JsonRefused& refused) {
        if (refused.tooDeep() || refused.tooLong()) throw refusedGeoJSON(refused, fileName);
        return std::nullopt;
    }
    if (!document.is_object()) return std::nullopt;
    GeoTracks tracks;
    collectGeoJSONTracks(document, tracks);
    if (tracks.empty()) return std::nullopt;
    return tracks;
}

GeoTracks readGeoFile(const QUrl& url) {
    const QString path = url.toLocalFile();
    const QString fileName = fileNameOf(path);
    const QString extension = QFileInfo(path).suffix().toLower();
    std::optional<GeoTracks> tracks;
    if (extension == u"gpx" || extension == u"kml") {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw OperationError::readFailed(url, file.errorString());
        // XML is read as it streams by: memory holds the tracks, not the file.
        RouteXMLReader reader(extension == u"gpx" ? RouteXMLKind::gpx : RouteXMLKind::kml);
        QByteArray chunk;
        bool readable = true;
        for (;;) {
            chunk = file.read(kReadChunk);
            if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
                throw OperationError::readFailed(url, file.errorString());
            const bool last = chunk.isEmpty();
            if (!reader.feed(std::string_view(chunk.constData(), size_t(chunk.size())), last)) {
                readable = false;
                break;
            }
            if (last) break;
        }
        if (readable) tracks = reader.finish();
    } else {
        // In the encoding the one decoder finds (UTF-16 and UTF-32 with a byte-order mark too), as
        // every reader of text files reads them.
        const QByteArray text = readTextFileUtf8(path, TextFallback::windows1252);
        tracks = parseGeoJSON(std::string_view(text.constData(), size_t(text.size())), fileName);
    }
    if (!tracks) throw OperationError::unsupportedInput(noTrackText(fileName));
    return std::move(*tracks);
}

QByteArray writeGeoJSON(const GeoTracks& tracks) {
    QByteArray out = "{ \"type\": \"FeatureCollection\", \"features\": [\n";
    bool firstTrack = true;
    for (const GeoTrack& track : tracks) {
        if (track.empty()) continue;
        if (!firstTrack) out += ",\n";
        firstTrack = false;
        out +=
            "{ \"type\": \"Feature\", \"properties\": {}, \"geometry\": { \"type\": \"LineString\", "
            "\"coordinates\": [";
        bool firstPoint = true;
        for (const GeoPoint& point : track) {
            if (!firstPoint) out += ", ";
            firstPoint = false;
            out += '[';
            appendFixed(out, point.lon, 6);
            out += ", ";
            appendFixed(out, point.lat, 6);
            if (point.ele) {
                out += ", ";
                appendFixed(out, *point.ele, 2);
            }
            out += ']';
        }
        out += "] } }";
    }
    out += "\n] }";
    return out;
}

QByteArray writeGPX(const GeoTracks& tracks) {
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Zintu\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    int number = 0;
    for (const GeoTrack& track : tracks) {
        ++number;
        if (track.empty()) continue;
        out += "  <trk>\n    <name>Track " + QByteArray::number(number) + "</name>\n    <trkseg>\n";
        for (const GeoPoint& point : track) {
            out += "      <trkpt lat=\"";
            appendFixed(out, point.lat, 6);
            out += "\" lon=\"";
            appendFixed(out, point.lon, 6);
            out += "\">";
            if (point.ele) {
                out += "<ele>";
                appendFixed(out, *point.ele, 2);
                out += "</ele>";
            }
            if (point.time) out += "<time>" + utcSeconds(*point.time) + "</time>";
            out += "</trkpt>\n";
        }
        out += "    </trkseg>\n  </trk>\n";
    }
    out += "</gpx>";
    return out;
}

QByteArray writeKML(const GeoTracks& tracks) {
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n";
    int number = 0;
    for (const GeoTrack& track : tracks) {
        ++number;
        if (track.empty()) continue;
        out += "  <Placemark>\n    <name>Track " + QByteArray::number(number) +
               "</name>\n    <LineString>\n      <coordinates>";
        bool first = true;
        for (const GeoPoint& point : track) {
            if (!first) out += ' ';
            first = false;
            appendFixed(out, point.lon, 6);
            out += ',';
            appendFixed(out, point.lat, 6);
            out += ',';
            appendFixed(out, point.ele.value_or(0.0), 2);
        }
        out += "</coordinates>\n    </LineString>\n  </Placemark>\n";
    }
    out += "  </Document>\n</kml>";
    return out;
}

}  // namespace zintu
