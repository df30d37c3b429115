/*
 * Converts GPS files between GPX, KML and GeoJSON, and thins GPX tracks. Conversion is a stream:
 * the reader feeds points to a format writer, which passes its text on to the output file, and the
 * file is committed once the writer has added its ending. Simplifying reads the tracks into memory
 * instead, because a point can be dropped only when its whole track is known, then writes them
 * back as GPX. Both report the points the reader left out as a note on the result.
 */
#include "operations/geo/GeoOperations.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"

#include <cmath>
#include <utility>

namespace zintu {

namespace {

// Names the file after the input's stem and the suffix. It is for text already complete in memory;
// the conversion streams through its own OutputWriter instead.
QString writeText(const QByteArray& text, const InputFile& input, const QString& suffix,
                  const QString& extension, OperationContext& context) {
    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(input.path()), suffix, extension);
    output.write(text);
    return output.commit();
}

qsizetype pointCount(const GeoTracks& tracks) {
    qsizetype count = 0;
    for (const GeoTrack& track : tracks) count += qsizetype(track.size());
    return count;
}

}  // namespace

QString GPXConvertConfig::label(Target target) {
    switch (target) {
        case Target::geoJSON:
            return QStringLiteral("GeoJSON");
        case Target::gpx:
            return QStringLiteral("GPX");
        case Target::kml:
            return QStringLiteral("KML");
    }
    return {};
}

// Matches against the same labels that targetNames() offers. An unknown name, or the one already
// chosen, changes nothing and emits nothing, so a binding that writes its own value back does not
// loop.
void GPXConvertConfig::setTargetName(const QString& name) {
    for (Target candidate : {Target::geoJSON, Target::gpx, Target::kml}) {
        if (label(candidate) == name && candidate != target) {
            target = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList GPXConvertConfig::targetNames() const {
    return {label(Target::geoJSON), label(Target::gpx), label(Target::kml)};
}

// NaN and the infinities are ignored and the old value stays. Small, zero or negative values are
// stored as given; the floor of one metre is applied when the operation runs.
void GPXSimplifyConfig::setTolerance(double metres) {
    if (!std::isfinite(metres) || metres == m_tolerance) return;
    m_tolerance = metres;
    Q_EMIT changed();
}

ZINTU_OPERATION(GPXConvertOperation){
    .id = QStringLiteral("geo.convert"),
    .title = QStringLiteral("GPX ↔ KML ↔ GeoJSON"),
    .icon = QStringLiteral("map"),
    .category = OperationCategory::geo,
    .keywords = {QStringLiteral("gpx to geojson"), QStringLiteral("kml to gpx"),
                 QStringLiteral("geojson to kml"), QStringLiteral("convert track"), QStringLiteral("gpx"),
                 QStringLiteral("kml"), QStringLiteral("geojson"), QStringLiteral("route convert")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("gpx"), QStringLiteral("kml"),
                                          QStringLiteral("geojson"), QStringLiteral("json")}}}},
    .view = ZINTU_VIEW("GPXConvertConfigView"),
    .badConfigReason = QStringLiteral("Bad convert config."),
};

ZINTU_OPERATION(GPXSimplifyOperation){
    .id = QStringLiteral("geo.simplify"),
    .title = QStringLiteral("Simplify GPX Track"),
    .icon = QStringLiteral("scribble"),
    .category = OperationCategory::geo,
    .keywords = {QStringLiteral("simplify gpx"), QStringLiteral("reduce points"),
                 QStringLiteral("decimate track"), QStringLiteral("thin gpx"),
                 QStringLiteral("douglas peucker")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("gpx")}}}},
    .view = ZINTU_VIEW("GPXSimplifyConfigView"),
    .badConfigReason = QStringLiteral("Bad simplify config."),
};

FileResult GPXConvertOperation::process(const InputFile& input, const GPXConvertConfig& config,
                                        OperationContext& context) {
    const GPXConvertConfig::Target target = config.target;
    context.throwIfCancelled();
    // Starts as GeoJSON, which is why that case below sets just the extension.
    GeoFormat format = GeoFormat::geoJSON;
    QString extension;
    switch (target) {
        case GPXConvertConfig::Target::geoJSON:
            extension = QStringLiteral("geojson");
            break;
        case GPXConvertConfig::Target::gpx:
            format = GeoFormat::gpx;
            extension = QStringLiteral("gpx");
            break;
        case GPXConvertConfig::Target::kml:
            format = GeoFormat::kml;
            extension = QStringLiteral("kml");
            break;
    }
    // Written as the points are read, so that neither the file nor its tracks are held.
    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("geo"), extension);
    // The lambda holds `output` by reference, so `output` has to be declared before the writer and
    // outlive it.
    const std::unique_ptr<GeoWriter> writer =
        makeGeoWriter(format, [&output](QByteArrayView bytes) { output.write(bytes); });
    // Throws when the file has no valid point; commit() is then not reached.
    const qint64 skipped = readGeoTracks(input.path(), *writer, &context);
    // Writes the end of the document, so it has to come after the last point and before commit().
    writer->finish();
    FileResult made(OutputFile::primary(output.commit()));
    if (const QString note = skippedPointsNote(input.fileName(), skipped); !note.isEmpty())
        made.notes.append(note);
    context.setStatus(QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" → ") +
                      GPXConvertConfig::label(target));
    return made;
}

FileResult GPXSimplifyOperation::process(const InputFile& input, const GPXSimplifyConfig& config,
                                         OperationContext& context) {
    // At least one metre: a setting of 0.2 works as 1.0. This also keeps the tolerance positive,
    // which the splitting in simplifyTrack relies on to end.
    const double tolerance = std::max(config.tolerance(), 1.0);
    context.throwIfCancelled();
    qint64 skipped = 0;
    GeoTracks tracks = readGeoFile(input.url, &context, &skipped);
    // Counted now because the loop below replaces the tracks in place.
    const qsizetype before = pointCount(tracks);
    // Each track is thinned by itself, so its own ends survive and separate tracks are not joined.
    for (GeoTrack& track : tracks) track = simplifyTrack(track, tolerance);
    const qsizetype after = pointCount(tracks);
    const QString path =
        writeText(writeGPX(tracks), input, QStringLiteral("Simplified"), QStringLiteral("gpx"), context);
    FileResult made(OutputFile::primary(path));
    if (const QString note = skippedPointsNote(input.fileName(), skipped); !note.isEmpty())
        made.notes.append(note);
    context.setStatus(QStringLiteral("Simplified ") + input.fileName() + QStringLiteral(": ") +
                      QString::number(before) + QStringLiteral(" → ") + quantity(after, u"point"));
    return made;
}

// Splits ranges of the track at their farthest point until no point between the ends of a range
// lies further off than the tolerance. The ranges wait on an explicit stack, so a long track
// cannot exhaust the call stack.
GeoTrack simplifyTrack(const GeoTrack& track, double tolerance) {
    const size_t n = track.size();
    // With no point between the ends there is nothing to drop. It also keeps the empty track away
    // from the division by n and from front() and back() below.
    if (n < 3) return track;
    constexpr double pi = 3.141592653589793;
    constexpr double metresPerDegree = 111320;
    double latitudeSum = 0;
    for (const GeoPoint& point : track) latitudeSum += point.lat;
    // A degree of longitude shrinks with the cosine of the latitude. At a mean latitude of 60 the
    // factor is 0.5, so one degree counts as 55660 m east to west against 111320 m north to south.
    const double c = std::cos(latitudeSum / double(n) * pi / 180);
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = track[i].lon * c * metresPerDegree;
        y[i] = track[i].lat * metresPerDegree;
    }
    std::vector<bool> kept(n, false);
    kept.front() = kept.back() = true;
    std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [s, e] = stack.back();
        stack.pop_back();
        // Neighbouring points have nothing between them. A range's end lies after its start, so
        // the unsigned subtraction does not wrap.
        if (e - s < 2) continue;
        const double dx = x[e] - x[s], dy = y[e] - y[s];
        const double lengthSquared = dx * dx + dy * dy;
        double greatest = 0;
        size_t index = s;
        for (size_t i = s + 1; i < e; ++i) {
            double distance;
            // Both ends at one place, as in a round trip: there is no line to project on and the
            // division would be 0/0, so the plain distance to that place counts.
            if (dx == 0 && dy == 0) {
                distance = std::hypot(x[i] - x[s], y[i] - y[s]);
            } else {
                // The clamp measures to the segment, not to the endless line through it. From
                // (0,0) to (10,0), the point (13,4) gives t = 1.3, cut to 1, and a distance of 5
                // instead of 4.
                const double t =
                    std::clamp(((x[i] - x[s]) * dx + (y[i] - y[s]) * dy) / lengthSquared, 0.0, 1.0);
                distance = std::hypot(x[i] - (x[s] + t * dx), y[i] - (y[s] + t * dy));
            }
            if (distance > greatest) {
                greatest = distance;
                index = i;
            }
        }
        // A point exactly at the tolerance does not split the range, and what lies between its
        // ends is dropped. After a split, `index` is strictly between s and e, so both halves are
        // shorter and the loop ends.
        if (greatest > tolerance) {
            kept[index] = true;
            stack.emplace_back(s, index);
            stack.emplace_back(index, e);
        }
    }
    GeoTrack result;
    // Copies the points whole and in track order, so elevations and times stay with the points
    // that are kept.
    for (size_t i = 0; i < n; ++i)
        if (kept[i]) result.push_back(track[i]);
    return result;
}

}  // namespace zintu
