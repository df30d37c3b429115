#include "operations/geo/GeoData.h"

#include "framework/DisplayText.h"
#include "framework/OpenedFile.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "platform/InternetDateTime.h"
#include "platform/JsonParse.h"
#include "platform/LocalNames.h"
#include "platform/SafeXml.h"
#include "platform/TextBounds.h"
#include "textcodec/RegularFile.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <locale.h>
#include <array>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace zintu {

namespace {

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
    RouteXMLParser(RouteXMLKind kind, TrackSink& sink, const QString& fileName)
        : kind(kind), sink(sink), fileName(fileName) {}

    RouteXMLKind kind;
    TrackSink& sink;
    QString fileName;
    qint64 points = 0;
    // Points left out for coordinates that are missing, not numbers or out of range.
    qint64 skipped = 0;
    // The next point begins a track.
    bool trackEnded = true;
    // The text of the element open innermost, where it is one whose text is read (a point's
    // elevation or time): only that is held, and no more of it than the text bound.
    std::string text;
    std::vector<bool> collecting;
    std::optional<double> pendingLat, pendingLon, pendingEle;
    std::optional<qint64> pendingTime;
    bool inPoint = false;
    // KML coordinates are read as they stream by: the tuple under way, and whether one has begun.
    bool inCoordinates = false;
    bool coordinatesBegun = false;
    std::string tuple;

    void flush() { trackEnded = true; }

    void add(const GeoPoint& point) {
        if (trackEnded) sink.beginTrack();
        trackEnded = false;
        sink.point(point);
        ++points;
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
        const std::string_view piece(reinterpret_cast<const char*>(characters), size_t(length));
        if (inCoordinates) {
            readCoordinates(piece);
        } else if (!collecting.empty() && collecting.back()) {
            if (text.size() + piece.size() > size_t(kTextLengthBound))
                throw longerThanCanBeRead(fileName, QStringLiteral("a value"));
            text.append(piece);
        }
    }

    void start(const std::string& name, const xmlChar** attributes, int count) {
        text.clear();
        bool collect = false;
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
            collect = inPoint && (name == "ele" || name == "time");
        } else if (name == "placemark" || name == "linestring" || name == "point") {
            flush();
        } else if (name == "coordinates") {
            inCoordinates = true;
            coordinatesBegun = false;
            tuple.clear();
        }
        collecting.push_back(collect);
    }

    void end(const std::string& name) {
        if (!collecting.empty()) collecting.pop_back();
        if (kind == RouteXMLKind::gpx) {
            if (name == "ele") {
                if (inPoint) pendingEle = parseGeoNumber(trimmed(text));
            } else if (name == "time") {
                if (inPoint) pendingTime = parseRouteTime(text);
            } else if (name == "trkpt" || name == "rtept" || name == "wpt") {
                if (pendingLat && pendingLon && validPosition(*pendingLat, *pendingLon))
                    add(GeoPoint{*pendingLat, *pendingLon, pendingEle, pendingTime});
                else
                    ++skipped;
                inPoint = false;
            }
        } else if (name == "coordinates" && inCoordinates) {
            // The last tuple, less any blank the text ends with.
            readTuple(trimmed(tuple));
            tuple.clear();
            inCoordinates = false;
        }
        text.clear();
    }

    // Tuples apart by blanks, taken as the text comes; the blanks before the first are any of
    // trimmed()'s, and the last is trimmed at the end of the element.
    void readCoordinates(std::string_view piece) {
        constexpr std::string_view separators = " \t\n\r";
        constexpr std::string_view leading = " \t\n\r\v\f";
        for (const char c : piece) {
            if (!coordinatesBegun) {
                if (leading.find(c) != std::string_view::npos) continue;
                coordinatesBegun = true;
            }
            if (separators.find(c) != std::string_view::npos) {
                if (!tuple.empty()) readTuple(tuple);
                tuple.clear();
                continue;
            }
            if (tuple.size() >= size_t(kTextLengthBound))
                throw longerThanCanBeRead(fileName, QStringLiteral("a coordinate"));
            tuple.push_back(c);
        }
    }

    void readTuple(std::string_view tuple) {
        if (tuple.empty()) return;
        std::array<std::string_view, 3> parts;
        size_t count = 0, at = 0;
        while (count < parts.size()) {
            const size_t comma = tuple.find(',', at);
            parts[count++] =
                tuple.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
            if (comma == std::string_view::npos) break;
            at = comma + 1;
        }
        const std::optional<double> lon = count >= 2 ? parseGeoNumber(parts[0]) : std::nullopt;
        const std::optional<double> lat = count >= 2 ? parseGeoNumber(parts[1]) : std::nullopt;
        if (!lon || !lat || !validPosition(*lat, *lon)) {
            ++skipped;
            return;
        }
        add(GeoPoint{*lat, *lon, count >= 3 ? parseGeoNumber(parts[2]) : std::nullopt, {}});
    }
};

// One streaming parse: feed() the bytes as they come, then finish(). GPS files have no document
// type; one that declares one is not read at all.
class RouteXMLReader {
public:
    RouteXMLReader(RouteXMLKind kind, TrackSink& sink, const QString& fileName)
        : m_parser(kind, sink, fileName), m_reader(m_parser) {}

    // False once the document is known to be unreadable.
    bool feed(std::string_view bytes, bool last) { return m_reader.feed(bytes, last); }

    // Whether the document was read and held a point.
    bool finish() const { return !m_reader.failed() && m_parser.points > 0; }

    qint64 skipped() const { return m_parser.skipped; }

private:
    RouteXMLParser m_parser;
    XmlPushParser m_reader;
};

// Tracks gathered whole, for the readers that need them so (simplification, geotagging).
class TrackCollector final : public TrackSink {
public:
    GeoTracks tracks;
    void beginTrack() override { tracks.emplace_back(); }
    void point(const GeoPoint& point) override { tracks.back().push_back(point); }
};

// --- GeoJSON -----------------------------------------------------------------------------------
//
// What a GeoJSON object gives depends on members that may come in any order (its "type" after
// its coordinates), and a list of objects or of lists counts only when every element is of the
// kind, so that one stray element at its end voids it; a key written twice counts at its last
// value. So a document is read twice: the first pass finds, for every object the walk may reach,
// its type and whether the member its type reads is there and of the right shape; the second
// hands the points of those members on as it meets them. What the first pass keeps is a byte an
// object, whatever the document's size.

enum class GeoType : quint8 {
    other,
    featureCollection,
    feature,
    geometryCollection,
    lineString,
    multiPoint,
    multiLineString,
    point
};

GeoType geoType(std::string_view name) {
    static const std::pair<std::string_view, GeoType> kTypes[] = {
        {"FeatureCollection", GeoType::featureCollection},
        {"Feature", GeoType::feature},
        {"GeometryCollection", GeoType::geometryCollection},
        {"LineString", GeoType::lineString},
        {"MultiPoint", GeoType::multiPoint},
        {"MultiLineString", GeoType::multiLineString},
        {"Point", GeoType::point}};
    for (const auto& [text, type] : kTypes)
        if (name == text) return type;
    return GeoType::other;
}

// The members an object's walk reads.
enum class GeoMember : qint8 { none = -1, features, geometries, geometry, coordinates };

GeoMember geoMember(std::string_view key) {
    if (key == "features") return GeoMember::features;
    if (key == "geometries") return GeoMember::geometries;
    if (key == "geometry") return GeoMember::geometry;
    if (key == "coordinates") return GeoMember::coordinates;
    return GeoMember::none;
}

// The member an object of `type` takes its tracks from.
GeoMember memberRead(GeoType type) {
    switch (type) {
        case GeoType::featureCollection:
            return GeoMember::features;
        case GeoType::geometryCollection:
            return GeoMember::geometries;
        case GeoType::feature:
            return GeoMember::geometry;
        case GeoType::lineString:
        case GeoType::multiPoint:
        case GeoType::multiLineString:
        case GeoType::point:
            return GeoMember::coordinates;
        case GeoType::other:
            break;
    }
    return GeoMember::none;
}

// What the first pass found of one object the walk may reach: its type, whether the member its
// type reads is there and of its shape, and which time the key is written that counts (the last).
struct GeoObjectFact {
    GeoType type = GeoType::other;
    bool usable = false;
    quint32 occurrence = 0;
};

// The facts of the objects in the order they begin: a byte each, and the occurrence apart for
// the few whose key is written more than once.
class GeoObjectFacts {
public:
    quint32 add() {
        m_bytes.push_back(0);
        return quint32(m_bytes.size() - 1);
    }
    void set(quint32 object, const GeoObjectFact& fact) {
        m_bytes[object] =
            quint8(quint8(fact.type) | (fact.usable ? 0x08 : 0) | (fact.occurrence > 1 ? 0x10 : 0));
        if (fact.occurrence > 1) m_repeated.emplace_back(object, fact.occurrence);
    }
    // Once every fact is set.
    void seal() { std::sort(m_repeated.begin(), m_repeated.end()); }
    GeoObjectFact get(quint32 object) const {
        const quint8 byte = object < m_bytes.size() ? m_bytes[object] : 0;
        GeoObjectFact fact{GeoType(byte & 0x07), (byte & 0x08) != 0, 1};
        if (byte & 0x10)
            fact.occurrence =
                std::lower_bound(m_repeated.begin(), m_repeated.end(), std::pair<quint32, quint32>(object, 0))
                    ->second;
        return fact;
    }

private:
    std::vector<quint8> m_bytes;
    std::vector<std::pair<quint32, quint32>> m_repeated;
};

// The kinds of value the passes tell apart.
enum class JsonKind { scalar, text, object, array };

// The first pass: the facts of every object the walk may reach. Those are the top-level object,
// an object that is the "geometry" of one of them, and an object in the "features" or
// "geometries" list of one of them, whatever their types turn out to be.
class GeoJSONShape {
public:
    explicit GeoJSONShape(GeoObjectFacts& facts) : m_facts(facts) {}

    bool topIsObject() const { return m_topIsObject; }

    void null() { value(JsonKind::scalar, {}); }
    void boolean(bool) { value(JsonKind::scalar, {}); }
    void number(std::string_view) { value(JsonKind::scalar, {}); }
    void string(std::string& text) { value(JsonKind::text, text); }
    void start_object() { open(JsonKind::object); }
    void start_array() { open(JsonKind::array); }
    void end_object() { close(); }
    void end_array() { close(); }
    void key(std::string& key) {
        Frame& object = m_open.back();
        object.member = object.reached ? geoMember(key) : GeoMember::none;
        object.typeNext = object.reached && key == "type";
    }

private:
    struct Frame {
        bool object = false;
        // An object the walk may reach, its place among them, and what it was found to hold.
        bool reached = false;
        quint32 ordinal = 0;
        GeoType type = GeoType::other;
        std::array<quint32, 4> times{};
        std::array<bool, 4> shaped{};
        GeoMember member = GeoMember::none;  // the member whose value comes next
        bool typeNext = false;
        // A list: what its elements are, and which member of the object below it it is.
        bool allObjects = true, allArrays = true;
        GeoMember memberOf = GeoMember::none;
        bool reachesElements = false;
    };

    // Where a value begins: what it makes of the object or list it is in. Returns whether the
    // walk may reach it (for an object) or its elements (for a list).
    bool value(JsonKind kind, std::string_view text, GeoMember* memberOf = nullptr) {
        if (m_open.empty()) {
            m_topIsObject = kind == JsonKind::object;
            return m_topIsObject;
        }
        Frame& parent = m_open.back();
        if (!parent.object) {
            parent.allObjects = parent.allObjects && kind == JsonKind::object;
            parent.allArrays = parent.allArrays && kind == JsonKind::array;
            return parent.reachesElements && kind == JsonKind::object;
        }
        if (!parent.reached) return false;
        if (parent.typeNext) parent.type = kind == JsonKind::text ? geoType(text) : GeoType::other;
        const GeoMember member = parent.member;
        if (member == GeoMember::none) return false;
        const auto m = size_t(member);
        ++parent.times[m];
        // A list's shape is known when it ends.
        parent.shaped[m] = member == GeoMember::geometry && kind == JsonKind::object;
        if (memberOf) *memberOf = member;
        if (member == GeoMember::geometry) return kind == JsonKind::object;
        return (member == GeoMember::features || member == GeoMember::geometries) && kind == JsonKind::array;
    }

    void open(JsonKind kind) {
        GeoMember memberOf = GeoMember::none;
        const bool reached = value(kind, {}, &memberOf);
        Frame frame;
        frame.object = kind == JsonKind::object;
        if (frame.object) {
            frame.reached = reached;
            if (reached) frame.ordinal = m_facts.add();
        } else {
            frame.memberOf = memberOf;
            frame.reachesElements = reached;
        }
        m_open.push_back(frame);
    }

    void close() {
        const Frame done = m_open.back();
        m_open.pop_back();
        if (!done.object) {
            Frame* object = m_open.empty() ? nullptr : &m_open.back();
            switch (done.memberOf) {
                case GeoMember::features:
                case GeoMember::geometries:
                    object->shaped[size_t(done.memberOf)] = done.allObjects;
                    break;
                case GeoMember::coordinates:
                    object->shaped[size_t(done.memberOf)] = done.allArrays;
                    break;
                case GeoMember::geometry:  // an object or nothing
                case GeoMember::none:
                    break;
            }
            return;
        }
        if (!done.reached) return;
        GeoObjectFact fact;
        fact.type = done.type;
        const GeoMember read = memberRead(done.type);
        if (read != GeoMember::none) {
            fact.occurrence = done.times[size_t(read)];
            // A point's coordinates are looked at as a position, whatever they are.
            fact.usable = fact.occurrence > 0 && (done.type == GeoType::point || done.shaped[size_t(read)]);
        }
        m_facts.set(done.ordinal, fact);
    }

    GeoObjectFacts& m_facts;
    std::vector<Frame> m_open;
    bool m_topIsObject = false;
};

// The second pass: the points of the members the facts say the walk reads, handed on in the order
// they come, each line (a LineString's or MultiPoint's coordinates, each list of a MultiLineString,
// a Point) a track of its own when it gives a point.
class GeoJSONPoints {
public:
    GeoJSONPoints(const GeoObjectFacts& facts, TrackSink& sink) : m_facts(facts), m_sink(sink) {}

    qint64 points() const { return m_points; }
    qint64 skipped() const { return m_skipped; }

    void null() { value(JsonKind::scalar, std::nullopt); }
    void boolean(bool) { value(JsonKind::scalar, std::nullopt); }
    // Only a coordinate is read as a number.
    void number(std::string_view text) {
        value(JsonKind::scalar, inPosition() ? std::optional<double>(jsonNumberValue(text)) : std::nullopt);
    }
    void string(std::string& text) {
        value(JsonKind::text, inPosition() ? parseGeoNumber(text) : std::nullopt);
    }
    void start_object() { open(JsonKind::object); }
    void start_array() { open(JsonKind::array); }
    void end_object() { close(); }
    void end_array() { close(); }
    void key(std::string& key) { m_open.back().member = geoMember(key); }

private:
    // What a list is to the walk.
    enum class Role { none, objects, walkedObjects, line, lines, position };

    struct Frame {
        bool object = false;
        // An object the walk may reach; whether it does; what the first pass found of it; how
        // often the key it reads has been written so far.
        bool reached = false;
        bool walked = false;
        GeoObjectFact fact;
        quint32 times = 0;
        GeoMember member = GeoMember::none;
        // A list.
        Role role = Role::none;
        int elements = 0;
        std::array<std::optional<double>, 3> numbers;
    };

    struct Begun {
        bool reached = false;
        bool walked = false;
        Role role = Role::none;
    };

    bool inPosition() const { return !m_open.empty() && m_open.back().role == Role::position; }

    // Where a value begins; `number` is what a scalar reads as a coordinate.
    Begun value(JsonKind kind, std::optional<double> number) {
        Begun begun;
        if (m_open.empty()) {
            begun.reached = begun.walked = kind == JsonKind::object;
            return begun;
        }
        Frame& parent = m_open.back();
        if (!parent.object) {
            switch (parent.role) {
                case Role::objects:
                case Role::walkedObjects:
                    begun.reached = kind == JsonKind::object;
                    begun.walked = begun.reached && parent.role == Role::walkedObjects;
                    break;
                case Role::line:
                    // Anything else in a line stands where a position should.
                    if (kind == JsonKind::array)
                        begun.role = Role::position;
                    else
                        ++m_skipped;
                    break;
                case Role::lines:
                    if (kind == JsonKind::array) {
                        begun.role = Role::line;
                        m_trackEnded = true;
                    }
                    break;
                case Role::position:
                    if (parent.elements < 3) parent.numbers[size_t(parent.elements)] = number;
                    ++parent.elements;
                    break;
                case Role::none:
                    break;
            }
            return begun;
        }
        if (!parent.reached || parent.member == GeoMember::none) return begun;
        const GeoMember member = parent.member;
        const bool read = member == memberRead(parent.fact.type) &&
                          ++parent.times == parent.fact.occurrence && parent.walked && parent.fact.usable;
        if (member == GeoMember::geometry) {
            begun.reached = kind == JsonKind::object;
            begun.walked = begun.reached && read;
        } else if (member == GeoMember::features || member == GeoMember::geometries) {
            if (kind == JsonKind::array) begun.role = read ? Role::walkedObjects : Role::objects;
        } else if (read && kind != JsonKind::array) {
            // Only a Point's coordinates are read whatever they are (the first pass found the others
            // lists): a Point without a position.
            ++m_skipped;
        } else if (read) {
            m_trackEnded = true;
            switch (parent.fact.type) {
                case GeoType::multiLineString:
                    begun.role = Role::lines;
                    break;
                case GeoType::point:
                    begun.role = Role::position;
                    break;
                default:
                    begun.role = Role::line;
            }
        }
        return begun;
    }

    void open(JsonKind kind) {
        const Begun begun = value(kind, std::nullopt);
        Frame frame;
        frame.object = kind == JsonKind::object;
        frame.reached = begun.reached;
        frame.walked = begun.walked;
        frame.role = begun.role;
        if (frame.reached) frame.fact = m_facts.get(m_ordinal++);
        m_open.push_back(frame);
    }

    void close() {
        const Frame done = m_open.back();
        m_open.pop_back();
        if (done.role != Role::position) return;
        const std::optional<double> lon = done.numbers[0], lat = done.numbers[1];
        if (done.elements < 2 || !lon || !lat || !validPosition(*lat, *lon)) {
            ++m_skipped;
            return;
        }
        if (m_trackEnded) m_sink.beginTrack();
        m_trackEnded = false;
        m_sink.point(GeoPoint{*lat, *lon, done.elements > 2 ? done.numbers[2] : std::nullopt, {}});
        ++m_points;
    }

    const GeoObjectFacts& m_facts;
    TrackSink& m_sink;
    std::vector<Frame> m_open;
    quint32 m_ordinal = 0;
    bool m_trackEnded = true;
    qint64 m_points = 0;
    qint64 m_skipped = 0;
};

// What a GeoJSON file nested too deep, or with a string past the text bound, is refused with.
OperationError refusedGeoJSON(const JsonRefused& refused, const QString& fileName) {
    if (refused.tooDeep())
        return OperationError::unsupportedInput(fileName + QStringLiteral(" is nested too deeply to read."));
    return longerThanCanBeRead(fileName, QString::fromLatin1(refused.tooLongValue()));
}

// Both passes over a GeoJSON text, each given its text from the start by `open`. Returns whether
// any point was handed on; `skipped` counts the positions left out.
bool readGeoJSON(const std::function<std::function<std::string_view()>()>& open, TrackSink& sink,
                 const QString& fileName, qint64* skipped = nullptr) {
    GeoObjectFacts facts;
    GeoJSONShape shape(facts);
    try {
        parseJsonPieces(open(), shape);
    } catch (const JsonRefused& refused) {
        if (refused.tooDeep() || refused.tooLong()) throw refusedGeoJSON(refused, fileName);
        return false;
    }
    if (!shape.topIsObject()) return false;
    facts.seal();
    GeoJSONPoints points(facts, sink);
    try {
        parseJsonPieces(open(), points);
    } catch (const JsonRefused&) {
        // The text the first pass read whole is read again: it parses as it did, unless it changed.
        return false;
    }
    if (skipped) *skipped = points.skipped();
    return points.points() > 0;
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

// The three templates, written as the points come: a track's opening once its first point is there
// (an empty track keeps its number and writes nothing), a piece at a time to `write`.
class TemplateWriter final : public GeoWriter {
public:
    TemplateWriter(GeoFormat format, std::function<void(QByteArrayView)> write)
        : m_format(format), m_write(std::move(write)) {
        switch (m_format) {
            case GeoFormat::geoJSON:
                m_out = "{ \"type\": \"FeatureCollection\", \"features\": [\n";
                break;
            case GeoFormat::gpx:
                m_out =
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"Zintu\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
                break;
            case GeoFormat::kml:
                m_out =
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n";
                break;
        }
    }

    void beginTrack() override {
        endTrack();
        ++m_number;
    }

    void point(const GeoPoint& point) override {
        const bool first = !m_inTrack;
        if (first) openTrack();
        m_inTrack = true;
        switch (m_format) {
            case GeoFormat::geoJSON:
                if (!first) m_out += ", ";
                m_out += '[';
                appendFixed(m_out, point.lon, 6);
                m_out += ", ";
                appendFixed(m_out, point.lat, 6);
                if (point.ele) {
                    m_out += ", ";
                    appendFixed(m_out, *point.ele, 2);
                }
                m_out += ']';
                break;
            case GeoFormat::gpx:
                m_out += "      <trkpt lat=\"";
                appendFixed(m_out, point.lat, 6);
                m_out += "\" lon=\"";
                appendFixed(m_out, point.lon, 6);
                m_out += "\">";
                if (point.ele) {
                    m_out += "<ele>";
                    appendFixed(m_out, *point.ele, 2);
                    m_out += "</ele>";
                }
                if (point.time) m_out += "<time>" + utcSeconds(*point.time) + "</time>";
                m_out += "</trkpt>\n";
                break;
            case GeoFormat::kml:
                if (!first) m_out += ' ';
                appendFixed(m_out, point.lon, 6);
                m_out += ',';
                appendFixed(m_out, point.lat, 6);
                m_out += ',';
                appendFixed(m_out, point.ele.value_or(0.0), 2);
                break;
        }
        if (m_out.size() >= kReadChunk) {
            m_write(m_out);
            m_out.resize(0);
        }
    }

    void finish() override {
        endTrack();
        switch (m_format) {
            case GeoFormat::geoJSON:
                m_out += "\n] }";
                break;
            case GeoFormat::gpx:
                m_out += "</gpx>";
                break;
            case GeoFormat::kml:
                m_out += "  </Document>\n</kml>";
                break;
        }
        m_write(m_out);
        m_out.clear();
    }

private:
    void openTrack() {
        const QByteArray number = QByteArray::number(m_number);
        switch (m_format) {
            case GeoFormat::geoJSON:
                if (m_written > 0) m_out += ",\n";
                m_out +=
                    "{ \"type\": \"Feature\", \"properties\": {}, \"geometry\": { \"type\": \"LineString\", "
                    "\"coordinates\": [";
                break;
            case GeoFormat::gpx:
                m_out += "  <trk>\n    <name>Track " + number + "</name>\n    <trkseg>\n";
                break;
            case GeoFormat::kml:
                m_out += "  <Placemark>\n    <name>Track " + number +
                         "</name>\n    <LineString>\n      <coordinates>";
                break;
        }
        ++m_written;
    }

    void endTrack() {
        if (!m_inTrack) return;
        m_inTrack = false;
        switch (m_format) {
            case GeoFormat::geoJSON:
                m_out += "] } }";
                break;
            case GeoFormat::gpx:
                m_out += "    </trkseg>\n  </trk>\n";
                break;
            case GeoFormat::kml:
                m_out += "</coordinates>\n    </LineString>\n  </Placemark>\n";
                break;
        }
    }

    GeoFormat m_format;
    std::function<void(QByteArrayView)> m_write;
    QByteArray m_out;
    int m_number = 0;      // of the track under way, counting empty ones
    qint64 m_written = 0;  // tracks written
    bool m_inTrack = false;
};

QByteArray writeTracks(GeoFormat format, const GeoTracks& tracks) {
    QByteArray out;
    TemplateWriter writer(format, [&](QByteArrayView bytes) { out.append(bytes); });
    for (const GeoTrack& track : tracks) {
        writer.beginTrack();
        for (const GeoPoint& point : track) writer.point(point);
    }
    writer.finish();
    return out;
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
    TrackCollector collector;
    RouteXMLReader reader(kind, collector, QString());
    while (bytes.size() > size_t(kReadChunk)) {
        if (!reader.feed(bytes.substr(0, size_t(kReadChunk)), false)) return std::nullopt;
        bytes.remove_prefix(size_t(kReadChunk));
    }
    if (!reader.feed(bytes, true) || !reader.finish()) return std::nullopt;
    return std::move(collector.tracks);
}

std::optional<GeoTracks> parseGeoJSON(std::string_view bytes, const QString& fileName) {
    TrackCollector collector;
    if (!readGeoJSON([bytes] { return wholeJsonText(bytes); }, collector, fileName)) return std::nullopt;
    return std::move(collector.tracks);
}

qint64 readGeoTracks(const QString& path, TrackSink& sink, const OperationContext* context) {
    const QString fileName = fileNameOf(path);
    const QString extension = QFileInfo(path).suffix().toLower();
    const OpenedFile file(path);
    bool found = false;
    qint64 skipped = 0;
    if (extension == u"gpx" || extension == u"kml") {
        // XML is read as it streams by.
        RouteXMLReader reader(extension == u"gpx" ? RouteXMLKind::gpx : RouteXMLKind::kml, sink, fileName);
        QByteArray chunk(kReadChunk, Qt::Uninitialized);
        for (qint64 offset = 0;;) {
            if (context) context->throwIfCancelled();
            const qint64 n = file.read(offset, chunk.data(), chunk.size());
            offset += n;
            if (!reader.feed(std::string_view(chunk.constData(), size_t(n)), n == 0)) break;
            if (n == 0) {
                found = reader.finish();
                skipped = reader.skipped();
                break;
            }
        }
    } else {
        // In the encoding the one decoder finds (UTF-16 and UTF-32 with a byte-order mark too), as
        // every reader of text files reads them.
        const std::optional<TextEncoding> encoding = file.readThrough([&](const QString& openable) {
            return detectFileEncoding(openable, context, UnknownCharset::windows1252);
        });
        if (!encoding)
            throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileName +
                                                   QStringLiteral(" as text."));
        std::unique_ptr<textcodec::Utf8Pieces> text;
        found = readGeoJSON(
            [&] {
                text = std::make_unique<textcodec::Utf8Pieces>(file, *encoding, context);
                return [&text] { return text->next(); };
            },
            sink, fileName, &skipped);
    }
    if (found) return skipped;
    // A document cut short or spliced by a change while it was read says so, not that it is empty.
    file.throwIfChanged();
    throw OperationError::unsupportedInput(noTrackText(fileName));
}

GeoTracks readGeoFile(const QUrl& url, const OperationContext* context, qint64* skipped) {
    TrackCollector collector;
    const qint64 left = readGeoTracks(url.toLocalFile(), collector, context);
    if (skipped) *skipped = left;
    return std::move(collector.tracks);
}

QString skippedPointsNote(const QString& fileName, qint64 skipped) {
    if (skipped <= 0) return {};
    return fileName + QStringLiteral(": ") + quantity(skipped, u"point") +
           QStringLiteral(" with missing or out-of-range coordinates ") +
           (skipped == 1 ? QStringLiteral("was") : QStringLiteral("were")) + QStringLiteral(" skipped.");
}

std::unique_ptr<GeoWriter> makeGeoWriter(GeoFormat format, std::function<void(QByteArrayView)> write) {
    return std::make_unique<TemplateWriter>(format, std::move(write));
}

QByteArray writeGeoJSON(const GeoTracks& tracks) { return writeTracks(GeoFormat::geoJSON, tracks); }
QByteArray writeGPX(const GeoTracks& tracks) { return writeTracks(GeoFormat::gpx, tracks); }
QByteArray writeKML(const GeoTracks& tracks) { return writeTracks(GeoFormat::kml, tracks); }

}  // namespace zintu
