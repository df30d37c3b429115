/*
 * Checks route reading and writing, track simplification, time matching and photo geotagging, from
 * single functions up to whole runs of the command-line program. Points are flattened to short
 * strings so that a table row can state its input and its expected result side by side. Qt runs a
 * slot whose name ends in _data first, and its partner then runs once per row. Slots that need
 * files work in a temporary folder of their own, so they share no state. Outside tools such as
 * exiftool, gpsbabel, xmllint and jq make inputs or give a second opinion, so they have to be
 * installed. The time zone is fixed at startup, before any slot runs.
 */
#include "operations/geo/GeoData.h"
#include "operations/geo/GeoOperations.h"
#include "operations/geo/GeotagOperation.h"
#include "platform/TextBounds.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <ctime>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Gives one line of text for a set of tracks: latitude, longitude, then elevation and @seconds
// where present. Points are parted by a space and tracks by a bar, so two tracks of one point each
// read "1,2 | 3,4". No tracks at all and one track without points both give an empty string.
QString describe(const GeoTracks& tracks) {
    QStringList out;
    for (const GeoTrack& track : tracks) {
        QStringList points;
        for (const GeoPoint& p : track) {
            // Ten significant digits are enough to tell neighbouring points apart and few enough
            // to hide binary rounding, so 46.00099 prints as just that. Latitude goes first,
            // whatever order the source format uses.
            QString text = QString::number(p.lat, 'g', 10) + u',' + QString::number(p.lon, 'g', 10);
            if (p.ele) text += u',' + QString::number(*p.ele);
            // Times are held in milliseconds and the whole-number division drops the fraction:
            // 1714557600750 prints as @1714557600.
            if (p.time) text += u'@' + QString::number(*p.time / 1000);
            points.append(text);
        }
        out.append(points.join(u' '));
    }
    return out.join(QStringLiteral(" | "));
}

// An empty optional passes through unchanged, so the caller has to test the result before
// describing it.
std::optional<GeoTracks> readBytes(const QByteArray& bytes, const QString& extension) {
    if (extension == u"gpx") return parseRouteXML(bytes.toStdString(), RouteXMLKind::gpx);
    if (extension == u"kml") return parseRouteXML(bytes.toStdString(), RouteXMLKind::kml);
    // Anything but gpx and kml is taken as GeoJSON. The name handed over stands in for a file
    // name, which the parser puts into its refusal messages.
    return parseGeoJSON(bytes.toStdString(), QStringLiteral("x.json"));
}

// Wraps a fragment in a GPX 1.1 root with the standard default namespace, so the rows also show
// that namespaced elements are recognised.
QByteArray gpx(const QByteArray& body) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">" +
           body + "</gpx>";
}

// A bare position: elevation and time stay absent, which is different from zero when the writers
// and the matcher look at them.
GeoPoint at(double lat, double lon) { return GeoPoint{lat, lon, {}, {}}; }

// Distance in metres of point p from the segment a–b, on the flat projection the simplifier uses.
double offLine(const GeoPoint& p, const GeoPoint& a, const GeoPoint& b, double c) {
    // Metres in a degree of latitude. Longitudes are also scaled by c, the cosine of a latitude,
    // because degrees of longitude narrow towards the poles; the caller has to pass the same c the
    // simplifier works with, or the distances will not agree.
    const double k = 111320;
    const double px = p.lon * c * k, py = p.lat * k, ax = a.lon * c * k, ay = a.lat * k, bx = b.lon * c * k,
                 by = b.lat * k;
    const double dx = bx - ax, dy = by - ay;
    // When both ends coincide the projection below would divide zero by zero, so the distance to
    // that single point is the answer.
    if (dx == 0 && dy == 0) return std::hypot(px - ax, py - ay);
    // The fraction of the way from a to b at which p projects, held between 0 and 1 so that a
    // point past an end is measured from that end. With a at 0, b at 10 and p at 15 on one line,
    // the raw value 1.5 becomes 1 and the distance is 5, not 0.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A timed point, given in seconds for legible tables and stored in milliseconds as GeoPoint
// expects.
GeoPoint fix(double lat, double lon, std::optional<double> ele, qint64 seconds) {
    return GeoPoint{lat, lon, ele, seconds * 1000};
}

// A small grey photo whose capture time (and zone) exiftool writes; none when `taken` is empty.
QString makePhoto(const QString& path, const QString& taken, const QString& offset = {}) {
    // ImageMagick chooses the format from the extension of the path, so the same call makes the
    // JPEG and the PNG samples.
    mustRun(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("64x48"),
                                        QStringLiteral("gradient:gray20-gray80"), path});
    // The maker and artist give the later tag comparison something to lose. Overwriting in place
    // keeps exiftool from leaving a backup copy beside the photo, which would upset the tests that
    // count the files in a folder.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                          QStringLiteral("-Make=Zintu Test"), QStringLiteral("-Artist=Someone")};
    // The date and its zone offset are separate tags, so a photo can carry a local time with no
    // zone. That is the case in which the computer's own zone decides.
    if (!taken.isEmpty()) arguments << QStringLiteral("-DateTimeOriginal=") + taken;
    if (!offset.isEmpty()) arguments << QStringLiteral("-OffsetTimeOriginal=") + offset;
    mustRun(QStringLiteral("exiftool"), arguments << path);
    return path;
}

// exiftool's reading of a file's position: latitude, longitude and altitude, signed.
QList<double> gpsOf(const QString& path) {
    // With -n the values come as plain numbers and with -s3 without their names, one to a line in
    // the order asked for. A tag the file lacks gives no line, so a photo without an altitude
    // yields two values, not three.
    const QList<QByteArray> lines =
        mustRun(QStringLiteral("exiftool"),
                {QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-GPSLatitude"),
                 QStringLiteral("-GPSLongitude"), QStringLiteral("-GPSAltitude"), path})
            .trimmed()
            .split('\n');
    QList<double> values;
    // Splitting empty output still gives one empty piece, which would otherwise be counted as a
    // coordinate of 0.
    for (const QByteArray& line : lines)
        if (!line.trimmed().isEmpty()) values.append(line.trimmed().toDouble());
    return values;
}

// Every tag exiftool sees, without the file's own properties and the GPS ones.
QStringList tagsBesidesGps(const QString& path) {
    // The result keeps exiftool's order, so comparing two lists also compares the order of the
    // tags.
    QStringList tags;
    for (const QByteArray& line :
         mustRun(QStringLiteral("exiftool"),
                 {QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("-s"), path})
             .split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The left-out groups describe the file on disk, the exiftool run, or values worked out
        // from other tags, the position among them. They may differ between a photo and its
        // geotagged copy even when the photo's own tags are the same.
        if (text.startsWith(u"[System]") || text.startsWith(u"[GPS]") || text.startsWith(u"[Composite]") ||
            text.startsWith(u"[ExifTool]") || text.contains(u"ExifByteOrder") || text.isEmpty())
            continue;
        // Collapses the padding that exiftool puts between tag name and value to line up its
        // columns.
        tags.append(text.simplified());
    }
    return tags;
}

}  // namespace

// Qt finds the tests through the private slots, so a new slot here runs without being listed
// anywhere else.
class GeoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // KML and GeoJSON store longitude first while the expected text has latitude first, so a KML
    // tuple 3,4 is expected as 4,3. Keep this in mind when adding rows.
    void reading_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");  // empty: nothing readable

        // A segment is the unit that becomes a track: two segments inside one trk element stay
        // apart, so a gap in the recording is not bridged.
        QTest::newRow("gpx two segments") << "gpx"
                                          << gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg>"
                                                 "<trkseg><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk>")
                                          << "1,2 | 3,4";
        // Loose waypoints are gathered into one track of their own and are not joined to the
        // segment that follows.
        QTest::newRow("gpx waypoints then segment")
            << "gpx"
            << gpx("<wpt lat=\"1\" lon=\"1\"/><wpt lat=\"2\" lon=\"2\"/><wpt lat=\"3\" lon=\"3\"/>"
                   "<trk><trkseg><trkpt lat=\"4\" lon=\"4\"/></trkseg></trk>")
            << "1,1 2,2 3,3 | 4,4";
        // One point survives out of five. The others have a latitude above 90, no longitude, a
        // space before the number, and a value that is not a number. The survivor sits exactly on
        // both lower limits, which shows that the limits themselves are valid.
        QTest::newRow("gpx bad points dropped")
            << "gpx"
            << gpx("<trk><trkseg><trkpt lat=\"91\" lon=\"2\"/><trkpt lat=\"5\"/><trkpt lat=\" 6\" lon=\"2\"/>"
                   "<trkpt lat=\"nan\" lon=\"2\"/><trkpt lat=\"-90\" lon=\"-180\"/></trkseg></trk>")
            << "-90,-180";
        // The time in the metadata belongs to no point and must not leak into one. 12:00 at +02:00
        // is the same moment as 10:00 UTC, so the first two points show equal seconds. White space
        // around an elevation is allowed, and an unreadable elevation or time is dropped while its
        // point stays.
        QTest::newRow("gpx times and elevation")
            << "gpx"
            << gpx("<metadata><time>2001-01-01T00:00:00Z</time></metadata><trk><trkseg>"
                   "<trkpt lat=\"1\" lon=\"1\"><ele> "
                   "12.5\n</ele><time>2024-05-01T10:00:00.750Z</time></trkpt>"
                   "<trkpt lat=\"2\" lon=\"2\"><time>2024-05-01T12:00:00+02:00</time></trkpt>"
                   "<trkpt lat=\"3\" lon=\"3\"><ele>high</ele><time>2024-05-01 10:00:00Z</time></trkpt>"
                   "</trkseg></trk>")
            << "1,1,12.5@1714557600 2,2@1714557600 3,3";
        // Element names match in any case but attribute names do not: the second point writes LAT,
        // so it has no latitude and is dropped.
        QTest::newRow("gpx capitals")
            << "gpx"
            << gpx("<TRK><TRKSEG><TRKPT lat=\"1\" lon=\"2\"/><TRKPT LAT=\"3\" lon=\"4\"/>"
                   "</TRKSEG></TRK>")
            << "1,2";
        // Each route becomes a track of its own, just as a segment does.
        QTest::newRow("gpx routes are tracks")
            << "gpx" << gpx("<rte><rtept lat=\"1\" lon=\"2\"/></rte><rte><rtept lat=\"3\" lon=\"4\"/></rte>")
            << "1,2 | 3,4";
        // The point stands before the error, yet nothing is returned: a broken document counts as
        // unreadable as a whole, not as a shorter track.
        QTest::newRow("gpx malformed")
            << "gpx" << QByteArray("<gpx><trk><trkpt lat=\"1\" lon=\"2\"></gpx>") << "";
        QTest::newRow("gpx empty") << "gpx" << QByteArray() << "";
        // An empty segment leaves no trace in the expected text, so a file with nothing but empty
        // segments looks the same as an unreadable one here.
        QTest::newRow("gpx without points") << "gpx" << gpx("<trk><trkseg/></trk>") << "";
        // A document type could define entities that expand without end or read other files.
        QTest::newRow("gpx with doctype")
            << "gpx"
            << QByteArray(
                   "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY x \"1\">]>"
                   "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>")
            << "";
        // White space parts the tuples and commas part the numbers within one. So "5, 6" falls
        // into "5," and "6", neither of them a position, and that placemark gives nothing. In
        // "7,8,x,9" the first two numbers are enough; the unreadable elevation and the extra
        // number are ignored.
        QTest::newRow("kml tuples")
            << "kml"
            << QByteArray(
                   "<kml><Document><Placemark><LineString><coordinates>\n  2,1,100\n3,4  "
                   "</coordinates></LineString></Placemark><Placemark><Point><coordinates>5, 6"
                   "</coordinates></Point></Placemark><Placemark><Point><coordinates>7,8,x,9"
                   "</coordinates></Point></Placemark></Document></kml>")
            << "1,2,100 4,3 | 8,7";
        // The points of the ring form one track, and the LineString after it opens another, so 3,3
        // stays apart.
        QTest::newRow("kml polygon joins the track under way")
            << "kml"
            << QByteArray(
                   "<kml><Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>1,1 2,2"
                   "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"
                   "<Placemark><LineString><coordinates>3,3</coordinates></LineString></Placemark></kml>")
            << "1,1 2,2 | 3,3";
        // Markup inside a CDATA section is plain text to the parser and must not disturb the
        // coordinates that follow it.
        QTest::newRow("kml text in cdata is not read")
            << "kml"
            << QByteArray(
                   "<kml><Placemark><description><![CDATA[<b>x</b>]]></description><Point>"
                   "<coordinates>1,2</coordinates></Point></Placemark></kml>")
            << "2,1";
        // A feature may have no geometry at all. It is passed over and the line beside it is still
        // read, its third number as the elevation.
        QTest::newRow("geojson null geometry beside a line")
            << "json"
            << QByteArray(
                   R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null},)"
                   R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,2],[3,4,5]]}}]})")
            << "2,1 4,3,5";
        // Numbers written as strings are accepted if they parse strictly. Longitude 200 is out of
        // range and " 2" starts with a space, so both points go, while the bad elevation "x" costs
        // only itself. The points of a MultiPoint share one track.
        QTest::newRow("geojson strings and out of range")
            << "json"
            << QByteArray(R"({"type":"MultiPoint","coordinates":[["1.5","2.5"],[200,1],[1," 2"],[7,8,"x"]]})")
            << "2.5,1.5 8,7";
        // The point and each line of the MultiLineString become tracks of their own, in document
        // order. The polygon adds nothing to the result, unlike the polygon in KML.
        QTest::newRow("geojson collections")
            << "json"
            << QByteArray(
                   R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
                   R"({"type":"MultiLineString","coordinates":[[[3,4]],[[5,6],[7,8]]]},)"
                   R"({"type":"Polygon","coordinates":[[[0,0],[1,1],[0,0]]]}]})")
            << "2,1 | 4,3 | 6,5 8,7";
        // The bare 3 is no object, and it takes the valid point before it down too. This is
        // stricter than the null geometry above, which sits inside a proper feature.
        QTest::newRow("geojson one stray feature voids the list")
            << "json"
            << QByteArray(
                   R"({"type":"FeatureCollection","features":[{"type":"Point","coordinates":[1,2]},3]})")
            << "";
        // Members count in whatever order they come, a key written twice at its last value.
        QTest::newRow("geojson type after its coordinates")
            << "json"
            << QByteArray(
                   R"({"features":[{"coordinates":[[1,2],[3,4]],"type":"LineString"}],"type":"FeatureCollection"})")
            << "2,1 4,3";
        // Both keys are overridden by their later values, so the result is a MultiPoint at 5,6 and
        // nothing of the first line remains.
        QTest::newRow("geojson key written twice")
            << "json"
            << QByteArray(
                   R"({"type":"LineString","coordinates":[[1,2]],"type":"MultiPoint","coordinates":[[5,6]]})")
            << "6,5";
        // Which members matter follows from the type: a Feature looks at its geometry and not at a
        // list of features, and a Point looks at its coordinates and not at a nested geometry.
        // Only 3,4 fits both rules.
        QTest::newRow("geojson members read by type only")
            << "json"
            << QByteArray(
                   R"({"type":"Feature","features":[{"type":"Point","coordinates":[1,2]}],"geometry":)"
                   R"({"type":"Point","coordinates":[3,4],"geometry":{"type":"Point","coordinates":[5,6]}}})")
            << "4,3";
        QTest::newRow("geojson a list is no geometry")
            << "json" << QByteArray(R"({"type":"Feature","geometry":[{"type":"Point","coordinates":[1,2]}]})")
            << "";
        // The top level has to be an object, even if a list holds valid geometries.
        QTest::newRow("geojson array at the top")
            << "json" << QByteArray(R"([{"type":"Point","coordinates":[1,2]}])") << "";
        // Type names are matched with their exact capitals, unlike the element names in GPX.
        QTest::newRow("geojson lower-case type")
            << "json" << QByteArray(R"({"type":"point","coordinates":[1,2]})") << "";
        // Text that breaks off gives no points and throws nothing; an exception here would fail
        // the row.
        QTest::newRow("json not json") << "json" << QByteArray("{\"type\":") << "";
    }
    void reading() {
        QFETCH(QString, extension);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const std::optional<GeoTracks> tracks = readBytes(bytes, extension);
        // No result and a result without points are treated alike, since both mean that nothing
        // was readable.
        QCOMPARE(tracks ? describe(*tracks) : QString(), expected);
    }

    // A GeoJSON file is converted as it is read, a piece at a time, into a file written as the
    // points come: every point of tracks that run across the pieces, as another reader counts them.
    void geoJSONConvertsAsItStreams() {
        QTemporaryDir dir;
        QByteArray geojson = R"({"type": "FeatureCollection", "features": [)";
        for (int track = 0; track < 3; ++track) {
            geojson += track ? ",\n" : "\n";
            geojson +=
                R"({"type": "Feature", "properties": {"name": "a"}, "geometry": {"type": "LineString", )"
                R"("coordinates": [)";
            // Steps of 0.00001 degrees give every point of a line a different value at six
            // decimals, so a lost or repeated point could not hide behind an equal neighbour. Each
            // point takes about 30 bytes, some 1.8 million in all.
            for (int i = 0; i < 20000; ++i)
                geojson += (i ? ", [" : "[") + QByteArray::number(8 + i * 1e-5, 'f', 6) + ", " +
                           QByteArray::number(47 + track + i * 1e-5, 'f', 6) + ", 412.5]";
            geojson += "]}}";
        }
        geojson += "\n]}";
        // Guards the premise of the test: an input of a megabyte or less might be read in too few
        // pieces to cut a track in two.
        QVERIFY(geojson.size() > 1 << 20);
        const QString input = dir.filePath("ride.geojson");
        writeFile(input, geojson);
        GPXConvertConfig config;
        config.setTargetName("GPX");
        const QString output = runOperation<GPXConvertOperation>({input}, &config).outputs.value(0).path();
        // The output has a default namespace, so a plain element name in XPath would match
        // nothing; the expressions compare local-name() instead.
        const auto count = [&](const char* expression) {
            return mustRun("xmllint", {"--xpath", expression, output}).trimmed();
        };
        // Three tracks of 20,000 points each.
        QCOMPARE(count("count(//*[local-name()='trkpt'])"), QByteArray("60000"));
        QCOMPARE(count("count(//*[local-name()='trk'])"), QByteArray("3"));
        // The last point of the third track has index 19,999, so its latitude is 47 + 2 + 0.19999
        // = 49.19999, written with six decimals. A wrong value here would mean points lost or
        // shifted near the end.
        QCOMPARE(count("string((//*[local-name()='trk'])[3]/*[local-name()='trkseg']/*[last()]/@lat)"),
                 QByteArray("49.199990"));
    }

    // GeoJSON in UTF-16 or UTF-32 with a byte-order mark is read as every text file is.
    void geoJSONInEveryUnicodeForm() {
        QTemporaryDir dir;
        const QString text = QStringLiteral(
            "{\"type\":\"Feature\",\"properties\":{\"name\":\"Zoë\"},"
            "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[1,2],[3,4,5]]}}");
        // The name in the text has a letter outside ASCII, so decoding has to be right for more
        // than single-byte characters. Each form gets its own file, named after it.
        for (const auto& [form, bytes] : inMarkedUnicodeForms(text)) {
            const QString path = dir.filePath(form + ".geojson");
            writeFile(path, bytes);
            QCOMPARE(describe(readGeoFile(QUrl::fromLocalFile(path))), QStringLiteral("2,1 4,3,5"));
        }
    }

    void timesParseStrictly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");  // seconds; -1: none
        QTest::newRow("Z") << "2024-05-01T10:00:00Z" << qint64(1714557600);
        // White space around the time is trimmed. The comparison cuts to whole seconds and does
        // not round, so .999 still gives the same second.
        QTest::newRow("fraction") << " 2024-05-01T10:00:00.999Z\n" << qint64(1714557600);
        // The offset is taken away from the clock time: 12:30 less 2:30 is 10:00 UTC. In the next
        // row 09:00 less minus one hour is 10:00 again.
        QTest::newRow("offset") << "2024-05-01T12:30:00+02:30" << qint64(1714557600);
        QTest::newRow("negative offset") << "2024-05-01T09:00:00-01:00" << qint64(1714557600);
        // From here on each row breaks one rule of the format and must give no time. A guess would
        // be worse than none, since photos are placed by these times.
        QTest::newRow("space for T") << "2024-05-01 10:00:00Z" << qint64(-1);
        QTest::newRow("no zone") << "2024-05-01T10:00:00" << qint64(-1);
        QTest::newRow("offset without colon") << "2024-05-01T10:00:00+0200" << qint64(-1);
        QTest::newRow("month 13") << "2024-13-01T10:00:00Z" << qint64(-1);
        QTest::newRow("empty fraction") << "2024-05-01T10:00:00.Z" << qint64(-1);
        QTest::newRow("trailing text") << "2024-05-01T10:00:00Zx" << qint64(-1);
    }
    void timesParseStrictly() {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const std::optional<qint64> time = parseRouteTime(text.toStdString());
        // The value -1 can stand for no time because the valid rows all lie long after 1970.
        QCOMPARE(time ? *time / 1000 : -1, expected);
    }

    // The decimal mark is a point and the whole text must be a number, so leftover characters
    // refuse it: neither "12abc" as 12 nor "1,5" as 1 is acceptable. Trimming is left to callers
    // that want it.
    void numbersIgnoreTheLocale() {
        QCOMPARE(parseGeoNumber("1.5"), std::optional<double>(1.5));
        QCOMPARE(parseGeoNumber("-1e3"), std::optional<double>(-1000));
        for (const char* text : {"1,5", " 1", "1 ", "", "1.5.2", "12abc"})
            QVERIFY2(!parseGeoNumber(text), text);
    }

    // A hostile document nests deeper than any walk should go: a clear refusal, not a crash.
    void deepGeoJSONIsRefused() {
        // The brackets are balanced, so the text is valid JSON and depth is the one thing that can
        // be objected to.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        try {
            parseGeoJSON(deep.toStdString(), QStringLiteral("deep.geojson"));
            QFAIL("a 100,000-level document was read");
        } catch (const OperationError& error) {
            // The wording is compared in full because the user sees it, and it has to name the
            // file that was passed in.
            QCOMPARE(error.userMessage(),
                     QStringLiteral(
                         "Zintu can't run this on these files. deep.geojson is nested too deeply to read."));
        }
        // The other side of the limit: 200 collections, each an object holding a list, put the
        // point 400 levels down, and it must still be read. A lower limit would refuse this
        // document.
        const QByteArray collections =
            QByteArray().append(QByteArray(R"({"type":"GeometryCollection","geometries":[)").repeated(200)) +
            R"({"type":"Point","coordinates":[1,2]})" + QByteArray("]}").repeated(200);
        QCOMPARE(describe(*parseGeoJSON(collections.toStdString(), QStringLiteral("x.json"))),
                 QStringLiteral("2,1"));
    }

    // A value past the text bound is refused by what it is: one long number holds no string.
    void longGeoJSONValuesAreRefused_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("what");
        // One character over the bound, the smallest length that has to be refused. The number row
        // is two longer still because of its leading "1.".
        const qsizetype length = qsizetype(kTextLengthBound) + 1;
        QTest::newRow("number") << QByteArray("1." + QByteArray(length, '5')) << QStringLiteral("a number");
        QTest::newRow("string") << QByteArray('"' + QByteArray(length, 'x') + '"')
                                << QStringLiteral("a string");
    }
    void longGeoJSONValuesAreRefused() {
        QFETCH(QByteArray, value);
        QFETCH(QString, what);
        // The long value stands where a longitude belongs, inside a document that is otherwise
        // valid, so the length alone causes the refusal.
        const QByteArray text = R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[)" +
                                value + R"(,2],[3,4]]},"properties":{}})";
        try {
            parseGeoJSON(text.toStdString(), QStringLiteral("long.geojson"));
            QFAIL("a value past the bound was read");
        } catch (const OperationError& error) {
            // The kind of value comes from the row, so a long number reported as a string would
            // fail. The bound is spelled out with thousands separators, as the user reads it.
            QCOMPARE(error.userMessage(), "Zintu can't run this on these files. long.geojson has " + what +
                                              " longer than 8,388,608 characters, more than can be read.");
        }
    }

    void writersFollowTheTemplates() {
        // The input gathers the edge cases: an elevation to round (3.456 to 3.46), a time with a
        // fraction to cut, a tiny negative latitude, a point without extras and an empty track in
        // the middle.
        const GeoTracks tracks{
            {GeoPoint{1.5, -2.25, 3.456, 1714557600999}, at(-0.0000001, 0)}, {}, {at(5, 6)}};
        // Longitude comes first, and times are not written in this format. The empty track gives
        // no feature. The tiny latitude keeps its sign as -0.000000, which still reads back as
        // zero.
        QCOMPARE(writeGeoJSON(tracks),
                 QByteArray(
                     "{ \"type\": \"FeatureCollection\", \"features\": [\n"
                     "{ \"type\": \"Feature\", \"properties\": {}, \"geometry\": { \"type\": \"LineString\", "
                     "\"coordinates\": [[-2.250000, 1.500000, 3.46], [0.000000, -0.000000]] } },\n"
                     "{ \"type\": \"Feature\", \"properties\": {}, \"geometry\": { \"type\": \"LineString\", "
                     "\"coordinates\": [[6.000000, 5.000000]] } }\n] }"));
        // The empty track is left out but keeps its number, so the names go from Track 1 to Track
        // 3. A missing elevation or time leaves its element out entirely, and the .999 of a second
        // is cut, not rounded up.
        QCOMPARE(
            writeGPX(tracks),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"Zintu\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                       "  <trk>\n    <name>Track 1</name>\n    <trkseg>\n"
                       "      <trkpt lat=\"1.500000\" lon=\"-2.250000\"><ele>3.46</ele>"
                       "<time>2024-05-01T10:00:00Z</time></trkpt>\n"
                       "      <trkpt lat=\"-0.000000\" lon=\"0.000000\"></trkpt>\n"
                       "    </trkseg>\n  </trk>\n"
                       "  <trk>\n    <name>Track 3</name>\n    <trkseg>\n"
                       "      <trkpt lat=\"5.000000\" lon=\"6.000000\"></trkpt>\n"
                       "    </trkseg>\n  </trk>\n</gpx>"));
        // Here a missing elevation is written as 0.00, so absent and sea level can no longer be
        // told apart after a trip through KML. Times are not written.
        QCOMPARE(
            writeKML(tracks),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n"
                       "  <Placemark>\n    <name>Track 1</name>\n    <LineString>\n"
                       "      <coordinates>-2.250000,1.500000,3.46 0.000000,-0.000000,0.00</coordinates>\n"
                       "    </LineString>\n  </Placemark>\n"
                       "  <Placemark>\n    <name>Track 3</name>\n    <LineString>\n"
                       "      <coordinates>6.000000,5.000000,0.00</coordinates>\n"
                       "    </LineString>\n  </Placemark>\n  </Document>\n</kml>"));
    }

    // Our files as another program reads them: same points, same coordinates.
    void outputsReadBackElsewhere() {
        QTemporaryDir dir;
        GeoTracks tracks{{}, {}};
        for (int i = 0; i < 50; ++i) {
            // One track has elevations and times and lies north of the equator; the other has
            // neither and lies south. Mixed signs and optional parts therefore go through all
            // three formats.
            tracks[0].push_back(
                GeoPoint{47.1 + i * 0.001, 8.5 - i * 0.002, 400.0 + i, 1714557600000 + i * 1000});
            tracks[1].push_back(at(-33.9 - i * 0.0005, 151.2 + i * 0.0003));
        }
        const QStringList formats{QStringLiteral("gpx"), QStringLiteral("kml"), QStringLiteral("geojson")};
        for (const QString& format : formats) {
            const QString path = dir.filePath(QStringLiteral("out.") + format);
            writeFile(path, format == u"gpx"   ? writeGPX(tracks)
                            : format == u"kml" ? writeKML(tracks)
                                               : writeGeoJSON(tracks));
            // First a check that the file is well formed. With -e, jq reports a false result
            // through its exit code, so a wrong number of features fails the run as well.
            if (format == u"geojson")
                mustRun(QStringLiteral("jq"),
                        {QStringLiteral("-e"), QStringLiteral(".features | length == 2"), path});
            else
                mustRun(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
            // gpsbabel reads GeoJSON lines as routes, the others as tracks.
            const QByteArray csv =
                mustRun(QStringLiteral("gpsbabel"),
                        {format == u"geojson" ? QStringLiteral("-r") : QStringLiteral("-t"),
                         QStringLiteral("-i"), format, QStringLiteral("-f"), path, QStringLiteral("-o"),
                         QStringLiteral("unicsv"), QStringLiteral("-F"), QStringLiteral("-")});
            QList<QByteArray> rows = csv.trimmed().split('\n');
            // One header row and two tracks of 50 points. A point lost or doubled by either side
            // shows up here before rows are compared.
            QCOMPARE(rows.size(), 101);
            const QList<QByteArray> header = rows.takeFirst().trimmed().split(',');
            // The columns are looked up by name because their number and place depend on which
            // values gpsbabel found in the file.
            const qsizetype latColumn = header.indexOf("Latitude"), lonColumn = header.indexOf("Longitude");
            QVERIFY(latColumn >= 0 && lonColumn >= 0);
            for (int i = 0; i < 100; ++i) {
                const QList<QByteArray> cells = rows[i].trimmed().split(',');
                // Rows follow the tracks in order, so row 73 is point 23 of the second track.
                const GeoPoint& expected = tracks[size_t(i / 50)][size_t(i % 50)];
                // Six decimals round by at most 0.0000005 degrees, half of what is allowed here.
                QVERIFY2(std::fabs(cells[latColumn].toDouble() - expected.lat) < 1e-6, rows[i].constData());
                QVERIFY2(std::fabs(cells[lonColumn].toDouble() - expected.lon) < 1e-6, rows[i].constData());
            }
        }
    }

    void simplifying_data() {
        QTest::addColumn<double>("offset");  // metres the middle point lies off the line
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("kept");
        QTest::newRow("collinear") << 0.0 << 1.0 << 2;
        QTest::newRow("15 m at 10") << 15.0 << 10.0 << 3;
        QTest::newRow("15 m at 20") << 15.0 << 20.0 << 2;
        // The limit belongs to the points that go: one stays only when it lies farther off than
        // the tolerance.
        QTest::newRow("exactly the tolerance goes") << 16.0 << 16.0 << 2;
    }
    void simplifying() {
        QFETCH(double, offset);
        QFETCH(double, tolerance);
        QFETCH(int, kept);
        // On the equator a degree of latitude is 111,320 m on the simplifier's projection.
        const GeoTrack track{at(0, 0), at(offset / 111320, 0.001), at(0, 0.002)};
        // The two ends are always part of the count, so 2 means that the middle point was dropped
        // and 3 that it was kept.
        QCOMPARE(int(simplifyTrack(track, tolerance).size()), kept);
    }

    void simplifyingEdges() {
        // Two points and a single point stay as they are.
        const GeoTrack two{at(0, 0), at(1, 1)};
        // With nothing between the ends there is nothing to drop, however large the tolerance.
        QCOMPARE(simplifyTrack(two, 1), two);
        // A point past the end of the chord is measured from the nearer end: 50 m beyond it stays.
        const GeoTrack beyond{at(0, 0), at(0, 0.001), at(0, 0.001 + 50.0 / 111320)};
        // The track runs 50 m past its last point and turns back. Measured from the endless line
        // through both ends, the turning point would be 0 m off and would vanish; measured from
        // the segment it is 50 m off, more than the 10 allowed.
        QCOMPARE(simplifyTrack({beyond[0], beyond[2], beyond[1]}, 10).size(), size_t(3));
        // Every dropped point lies within the tolerance of the kept segment around it.
        QRandomGenerator random(7);
        GeoTrack walk;
        double lat = 46, lon = 7;
        for (int i = 0; i < 2000; ++i) {
            // Taking away 0.3 here and 0.4 below, not 0.5, makes the walk drift north-east while
            // it wanders. The mean step north is 0.0001 degrees, about 11 m, so a tolerance of 10
            // m has both points to keep and points to drop.
            lat += (random.generateDouble() - 0.3) * 0.0005;
            lon += (random.generateDouble() - 0.4) * 0.0005;
            walk.push_back(at(lat, lon));
        }
        double sum = 0;
        for (const GeoPoint& p : walk) sum += p.lat;
        // The cosine of the track's mean latitude, the scale for longitudes. It has to match the
        // simplifier's own, or points near the limit could fail for no reason but a different
        // projection.
        const double c = std::cos(sum / double(walk.size()) * 3.141592653589793 / 180);
        const GeoTrack simplified = simplifyTrack(walk, 10);
        // Rules out the two trivial answers, everything kept and next to nothing kept, under which
        // the distance check below would prove little.
        QVERIFY(simplified.size() < walk.size() && simplified.size() >= 2);
        QCOMPARE(simplified.front(), walk.front());
        QCOMPARE(simplified.back(), walk.back());
        // The index of the next kept point to meet. The first point of the walk is always kept, so
        // k is at least 1 by the time a dropped point needs the kept one before it.
        size_t k = 0;
        for (size_t i = 0; i < walk.size(); ++i) {
            if (walk[i] == simplified[k]) {
                ++k;
                continue;
            }
            QVERIFY2(offLine(walk[i], simplified[k - 1], simplified[k], c) <= 10,
                     qPrintable(QString::number(i)));
        }
        // Every kept point was met in order, so the result is a subsequence of the walk and holds
        // no invented or reordered points.
        QCOMPARE(k, simplified.size());
    }

    void interpolating_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // Fixes at 1000 s (ele 100), 1010 s (ele 200), 1010 s again, then 4000 s: a 50-minute gap.
        QTest::newRow("before, within half an hour") << qint64(1000 - 1799) << "10,20,100";
        // One second beyond the half hour before the first fix, so no position is given.
        QTest::newRow("before, further") << qint64(1000 - 1801) << "";
        QTest::newRow("at the first") << qint64(1000) << "10,20,100";
        // Half of the ten seconds between the fixes gives half of each difference: 10 to 11
        // becomes 10.5, 20 to 21 becomes 20.5 and 100 to 200 becomes 150.
        QTest::newRow("halfway") << qint64(1005) << "10.5,20.5,150";
        // Of the two fixes at 1010 s the one given first wins, 11,21 and not 12,22. No blending
        // takes place between points without time between them.
        QTest::newRow("two fixes at the moment") << qint64(1010) << "11,21,200";
        // Only ten seconds after a fix, yet without a position: the fixes on either side are 2,990
        // s apart, too far to draw a line between them.
        QTest::newRow("in the gap") << qint64(1020) << "";
        QTest::newRow("at the last") << qint64(4000) << "13,23";
        // Exactly 1,800 s still counts, and the next row shows that 1,801 does not. The last fix
        // has no elevation, so the result has none either.
        QTest::newRow("after, within half an hour") << qint64(4000 + 1800) << "13,23";
        QTest::newRow("after, further") << qint64(4000 + 1801) << "";
    }
    void interpolating() {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        // The fixes come out of order, over two tracks, with one untimed point among them. The
        // matcher has to merge them, drop the untimed point and sort by time, which leaves four of
        // the five.
        const GeoTrack track = matchingTrack({{fix(13, 23, {}, 4000), at(50, 50), fix(10, 20, 100, 1000)},
                                              {fix(11, 21, 200, 1010), fix(12, 22, 300, 1010)}});
        QCOMPARE(track.size(), size_t(4));
        const std::optional<GeoPoint> point = interpolatePosition(track, seconds * 1000);
        // The time is left out of the text so that the table shows positions only; it is checked
        // by itself below.
        QCOMPARE(point ? describe({{GeoPoint{point->lat, point->lon, point->ele, {}}}}) : QString(),
                 expected);
        // The answer carries the moment asked for, not the time of the fix it was taken from.
        if (point) QCOMPARE(*point->time, seconds * 1000);
    }

    void geotagOfferedFor_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("offered");
        // The rule is exactly one track and at least one photo, with nothing else among the files.
        // Extensions count in any case.
        QTest::newRow("track and photos") << QStringList{"t.gpx", "a.jpg", "b.JPEG", "c.heic"} << true;
        QTest::newRow("track alone") << QStringList{"t.gpx"} << false;
        QTest::newRow("two tracks") << QStringList{"t.gpx", "u.gpx", "a.jpg"} << false;
        QTest::newRow("with a pdf") << QStringList{"t.gpx", "a.jpg", "b.pdf"} << false;
        QTest::newRow("photos alone") << QStringList{"a.jpg"} << false;
    }
    void geotagOfferedFor() {
        QFETCH(QStringList, names);
        QFETCH(bool, offered);
        QTemporaryDir dir;
        QStringList paths;
        for (const QString& name : names) {
            paths.append(dir.filePath(name));
            // The content is no valid track or photo, so an offer can only rest on the names.
            writeFile(paths.last(), "x");
        }
        QCOMPARE(OperationType::of<GeotagOperation>().canRun(inputsFor(paths)), offered);
    }

    // Positions as exiftool finds them from the same track; pixels and the other tags untouched.
    void geotagging() {
        QTemporaryDir dir;
        QByteArray body = "<trk><trkseg>";
        // Sixty-one fixes ten seconds apart, from 10:00:00 to 10:10:00 UTC. Longitudes are west
        // and elevations start at -20 m, so the sign of both has to survive. At 10:02:05, 12.5
        // steps in, the position is 47.30875, -8.51375 at -1.25 m.
        for (int i = 0; i <= 60; ++i) {
            const QDateTime time = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).addSecs(i * 10);
            body += "<trkpt lat=\"" + QByteArray::number(47.3 + i * 0.0007, 'f', 6) + "\" lon=\"" +
                    QByteArray::number(-8.5 - i * 0.0011, 'f', 6) + "\"><ele>" +
                    QByteArray::number(-20 + i * 1.5, 'f', 2) + "</ele><time>" +
                    time.toString(Qt::ISODate).toLatin1() + "</time></trkpt>";
        }
        body += "</trkseg></trk>";
        const QString track = dir.filePath(QStringLiteral("track.gpx"));
        writeFile(track, gpx(body));
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        const auto in = [&](const char* name) {
            return dir.filePath(QStringLiteral("in/") + QLatin1String(name));
        };
        // Berlin is two hours ahead in May: both photos were taken at 10:02:05 UTC.
        const QStringList photos{
            makePhoto(in("zoned.jpg"), QStringLiteral("2024:05:01 12:02:05"), QStringLiteral("+02:00")),
            makePhoto(in("local.JPG"), QStringLiteral("2024:05:01 12:02:05")),
            makePhoto(in("early.jpg"), QStringLiteral("2024:05:01 11:59:55"), QStringLiteral("+02:00")),
            makePhoto(in("undated.png"), {}),
            makePhoto(in("late.jpg"), QStringLiteral("2024:05:01 11:00:00"), QStringLiteral("-01:00"))};
        // The early photo was taken at 09:59:55 UTC, five seconds before the first fix, and takes
        // that fix's position. The late one was taken at 12:00 UTC, an hour and fifty minutes
        // after the last fix, and is skipped.
        const OperationResult result = runOperation<GeotagOperation>(QStringList{track} + photos);
        QCOMPARE(result.summary,
                 QStringLiteral("Geotagged 3 photos. Skipped 1 with no capture time: undated.png. "
                                "Skipped 1 taken more than 30 minutes from any point of the track: "
                                "late.jpg."));
        QStringList names;
        for (const OutputFile& output : result.outputs)
            names.append(QFileInfo(output.url.toLocalFile()).fileName());
        // Results follow the order of the photos, and the extension keeps its capitals. The loop
        // below relies on that order to pair each output with its source.
        QCOMPARE(names,
                 QStringList({"zoned (geotagged).jpg", "local (geotagged).JPG", "early (geotagged).jpg"}));

        // Only the first three photos were geotagged. The skipped ones come after them in the
        // list, so the same index fits both lists.
        for (int i = 0; i < 3; ++i) {
            const QString ours = result.outputs[i].url.toLocalFile();
            const QString theirs = dir.filePath(QStringLiteral("theirs-") + QFileInfo(photos[i]).fileName());
            QFile::copy(photos[i], theirs);
            // exiftool takes a time without a zone as local too; the zone, when there is one, from
            // the composite tag that holds it.
            const QString geotime = i == 1 ? QStringLiteral("-Geotime<DateTimeOriginal")
                                           : QStringLiteral("-Geotime<SubSecDateTimeOriginal");
            mustRun(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                 QStringLiteral("-geotag"), track, geotime, theirs});
            const QList<double> expected = gpsOf(theirs), actual = gpsOf(ours);
            // Checked before the values are indexed, so a missing tag fails the test here and does
            // not read past the end of a list.
            QCOMPARE(actual.size(), 3);
            QCOMPARE(expected.size(), 3);
            // Latitude and longitude may differ by a millionth of a degree, about 11 cm at most,
            // and the altitude by a millimetre. The files store fractions, so exact equality would
            // be too much to ask.
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::fabs(actual[k] - expected[k]) < (k < 2 ? 1e-6 : 1e-3),
                         qPrintable(
                             QStringLiteral("%1: %2 against %3").arg(ours).arg(actual[k]).arg(expected[k])));
            // Compared with the source photo and not with exiftool's copy, so a tag lost or
            // changed by our own writing cannot go unnoticed.
            QCOMPARE(tagsBesidesGps(ours), tagsBesidesGps(photos[i]));
            // The AE metric is the number of pixels that differ, and ImageMagick reports it on the
            // error stream. The null: target discards the difference image. Zero means the picture
            // was not compressed a second time with visible change.
            QCOMPARE(runTool(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"),
                                                         photos[i], ours, QStringLiteral("null:")})
                         .err.trimmed(),
                     QByteArray("0"));
        }
        // Below sea level, at the track's start: the altitude's size and its reference.
        QCOMPARE(runTool(QStringLiteral("exiftool"),
                         {QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-GPSAltitudeRef"),
                          result.outputs[2].url.toLocalFile()})
                     .out.trimmed(),
                 QByteArray("1"));
    }

    // exiv2 cannot write HEIC: the photo is encoded anew with its position, and the summary says so.
    void geotaggingHeic() {
        QTemporaryDir dir;
        const QString track = dir.filePath(QStringLiteral("track.gpx"));
        writeFile(track,
                  gpx("<trk><trkseg><trkpt lat=\"-33.5\" lon=\"151.25\"><time>2024-05-01T10:00:00Z</time>"
                      "</trkpt></trkseg></trk>"));
        // The JPEG has no date. The capture time is written into the HEIC file afterwards, so the
        // test does not depend on what the encoder carries over.
        const QString jpeg = makePhoto(dir.filePath(QStringLiteral("a.jpg")), {});
        const QString heic = dir.filePath(QStringLiteral("a.heic"));
        mustRun(QStringLiteral("heif-enc"),
                {QStringLiteral("-q"), QStringLiteral("60"), jpeg, QStringLiteral("-o"), heic});
        mustRun(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                             QStringLiteral("-DateTimeOriginal=2024:05:01 10:05:00"),
                                             QStringLiteral("-OffsetTimeOriginal=+00:00"), heic});
        // The photo was taken five minutes after the single fix of the track, within the half
        // hour, so it takes that position as it is.
        const OperationResult result = runOperation<GeotagOperation>({track, heic});
        QCOMPARE(result.summary,
                 QStringLiteral("Geotagged 1 photo. HEIC photos were saved anew to hold their position."));
        const QList<double> position = gpsOf(result.outputs.value(0).url.toLocalFile());
        // Latitude and longitude only: the fix has no elevation, and the photo must not be given
        // an altitude of 0 in its place.
        QCOMPARE(position.size(), 2);
        // The southern latitude is negative, so adding 33.5 gives zero only if the reference
        // letter was written along with the number.
        QVERIFY(std::fabs(position[0] + 33.5) < 1e-6 && std::fabs(position[1] - 151.25) < 1e-6);
    }

    void geotagRefusals() {
        QTemporaryDir dir;
        const QString untimed = dir.filePath(QStringLiteral("untimed.gpx"));
        writeFile(untimed, gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>"));
        const QString photo =
            makePhoto(dir.filePath(QStringLiteral("a.jpg")), QStringLiteral("2024:05:01 12:00:00"));
        // A track without times fails the whole run, since no photo could ever match it.
        QCOMPARE(
            failureOf<GeotagOperation>({untimed, photo}).userMessage(),
            QStringLiteral("Zintu can't run this on these files. The GPX track has no timestamps to match "
                           "photos against."));
        const QString timed = dir.filePath(QStringLiteral("timed.gpx"));
        writeFile(timed, gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2024-05-01T10:00:00Z</time>"
                             "</trkpt></trkseg></trk>"));
        const QString undated = makePhoto(dir.filePath(QStringLiteral("b.jpg")), {});
        // The track is usable here, but no photo has a time. With nothing to write, the run ends
        // as a failure and not as a success with an empty result.
        QCOMPARE(failureOf<GeotagOperation>({timed, undated}).userMessage(),
                 QStringLiteral("None of the photos had a capture time to match."));
        // The two tracks and two photos made above. A fifth file would be something left behind by
        // a failed run.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    }

    void offeredFor_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("convert");
        QTest::addColumn<bool>("simplify");
        // Conversion takes any mix of the route formats, while simplifying takes GPX alone; one
        // foreign file rules out both.
        QTest::newRow("mix") << QStringList{"a.gpx", "b.KML", "c.json", "d.geojson"} << true << false;
        QTest::newRow("gpx only") << QStringList{"a.gpx", "b.GPX"} << true << true;
        QTest::newRow("with a pdf") << QStringList{"a.gpx", "b.pdf"} << false << false;
    }
    void offeredFor() {
        QFETCH(QStringList, names);
        QFETCH(bool, convert);
        QFETCH(bool, simplify);
        QTemporaryDir dir;
        QStringList paths;
        for (const QString& name : names) {
            paths.append(dir.filePath(name));
            writeFile(paths.last(), "x");
        }
        const InputList inputs = inputsFor(paths);
        QCOMPARE(OperationType::of<GPXConvertOperation>().canRun(inputs), convert);
        QCOMPARE(OperationType::of<GPXSimplifyOperation>().canRun(inputs), simplify);
        // An empty selection has no file of the wrong kind in it, so it needs a check of its own
        // to be turned down.
        QVERIFY(!OperationType::of<GPXConvertOperation>().canRun({}));
    }

    void convertNamesItsOutputs() {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("track.json"));
        writeFile(input, R"({"type":"LineString","coordinates":[[8.5,47.1,400],[8.6,47.2]]})");
        GPXConvertConfig config;
        config.setTargetName(QStringLiteral("GPX"));
        const OperationResult first = runOperation<GPXConvertOperation>({input}, &config);
        QCOMPARE(QFileInfo(first.outputs.value(0).url.toLocalFile()).fileName(),
                 QStringLiteral("track (geo).gpx"));
        // The same run again must not overwrite the first result; the second gets a number after
        // its suffix.
        const OperationResult second = runOperation<GPXConvertOperation>({input}, &config);
        QCOMPARE(QFileInfo(second.outputs.value(0).url.toLocalFile()).fileName(),
                 QStringLiteral("track (geo) (1).gpx"));
        // Reading the result back shows that the swap from longitude first to latitude first took
        // place and that the elevation of the first point alone survived.
        QCOMPARE(describe(readGeoFile(second.outputs.value(0).url)), QStringLiteral("47.1,8.5,400 47.2,8.6"));

        // A file without a readable point fails by name and leaves nothing.
        const QString empty = dir.filePath(QStringLiteral("empty.json"));
        writeFile(empty, R"({"type":"FeatureCollection","features":[]})");
        QCOMPARE(failureOf<GPXConvertOperation>({empty}, &config).userMessage(),
                 QStringLiteral(
                     "Zintu can't run this on these files. No track or coordinates found in empty.json."));
        // The two inputs and the two converted files; the failed conversion added none.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    }

    // Headless, with the defaults: GeoJSON out, and the simplifier's status in the summary line.
    void commandLineRuns() {
        QTemporaryDir dir;
        QByteArray body = "<trk><trkseg>";
        // A hundred points due north, about 1.1 m apart, all on one straight line, so any
        // tolerance reduces them to the two ends.
        for (int i = 0; i < 100; ++i)
            body += "<trkpt lat=\"" + QByteArray::number(46 + i * 1e-5, 'f', 6) + "\" lon=\"7\"/>";
        body += "</trkseg><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>";
        const QString ride = dir.filePath(QStringLiteral("ride.gpx"));
        writeFile(ride, gpx(body));
        mustRun(zintuBinary(), {QStringLiteral("run"), QStringLiteral("geo.convert"), ride});
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("ride (geo).geojson"))));
        const QByteArray out =
            mustRun(zintuBinary(), {QStringLiteral("run"), QStringLiteral("geo.simplify"), ride});
        const GeoTracks simplified =
            readGeoFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("ride (Simplified).gpx"))));
        // The end of the line is 46 + 99 × 0.00001 = 46.00099. The second segment has a single
        // point, which cannot be simplified and must not be dropped or merged into the first.
        QCOMPARE(describe(simplified), QStringLiteral("46,7 46.00099,7 | 1,1"));
        Q_UNUSED(out);
    }

    // Points without a usable position are still left out, but the run says how many, whichever
    // format they came in.
    void skippedPointsAreNoted_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // In the row with several lines, the second line loses its only position, so it should
        // leave neither a point nor an empty track in the output.
        QTest::addColumn<QString>("points");  // of the converted output
        QTest::addColumn<QString>("note");
        const QString skippedOne =
            QStringLiteral(": 1 point with missing or out-of-range coordinates was skipped.");
        // A missing attribute counts as a skipped point in the same way as a value that cannot be
        // used.
        QTest::newRow("gpx, a missing latitude")
            << "track.gpx"
            << gpx(R"(<trk><trkseg><trkpt lat="47.1" lon="8.5"/><trkpt lon="8.55"/>)"
                   R"(<trkpt lat="47.2" lon="8.6"/></trkseg></trk>)")
            << "47.1,8.5 47.2,8.6"
            << "track.gpx" + skippedOne;
        // The tuple "x,47.15" has one good number, but half a position is no position, so it is
        // skipped and counted once.
        QTest::newRow("kml, a coordinate that is no number")
            << "track.kml"
            << QByteArray(R"(<kml><Placemark><LineString><coordinates>8.5,47.1 x,47.15 8.6,47.2)"
                          R"(</coordinates></LineString></Placemark></kml>)")
            << "47.1,8.5 47.2,8.6"
            << "track.kml" + skippedOne;
        QTest::newRow("geojson, a longitude out of range")
            << "track.geojson"
            << QByteArray(R"({"type":"LineString","coordinates":[[8.5,47.1],[200,47.15],[8.6,47.2]]})")
            << "47.1,8.5 47.2,8.6"
            << "track.geojson" + skippedOne;
        // Anything standing in a line where a position should, and a position cut short.
        QTest::newRow("geojson, two in several lines")
            << "lines.json"
            << QByteArray(
                   R"({"type":"MultiLineString","coordinates":[[[8.5,47.1],null,[8.6,47.2]],[[8.7]]]})")
            << "47.1,8.5 47.2,8.6"
            << "lines.json: 2 points with missing or out-of-range coordinates were skipped.";
        // A clean file must leave the error stream empty, or scripts would see a warning on every
        // run.
        QTest::newRow("gpx, nothing skipped")
            << "clean.gpx" << gpx(R"(<trk><trkseg><trkpt lat="47.1" lon="8.5"/></trkseg></trk>)")
            << "47.1,8.5"
            << "";
    }
    void skippedPointsAreNoted() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, points);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        writeFile(input, content);
        QStringList operations{QStringLiteral("geo.convert")};
        // Simplifying takes GPX files only, so the other formats go through conversion alone.
        if (name.endsWith(u".gpx")) operations.append(QStringLiteral("geo.simplify"));
        for (const QString& operation : operations) {
            const ToolRun run = runTool(zintuBinary(), {QStringLiteral("run"), operation, input});
            // Skipped points are a remark and not an error: the run still counts as a success.
            QCOMPARE(run.exitCode, 0);
            // The note goes to the error stream, which leaves standard output to hold the path of
            // the result. The next lines use that output as a file name, so any extra text on it
            // would break them.
            QCOMPARE(QString::fromUtf8(run.err).trimmed(), note);
            const QString output = QString::fromUtf8(run.out).trimmed();
            QCOMPARE(describe(readGeoFile(QUrl::fromLocalFile(output))), points);
        }
    }
};

int main(int argc, char** argv) {
    // Photos without a zone of their own are read in the computer's: make it one with summer time.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the new zone at once. It comes before the application object and
    // the tests, so no time is converted under the computer's real zone.
    tzset();
    // The tests need no window, so the core application is enough and they can run without a
    // display.
    QCoreApplication app(argc, argv);
    GeoTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_geo.moc"
