/*
 * Places photos on a GPS track by the time they were taken and writes copies that carry the
 * position. The run sorts its inputs into one track and the photos, merges the track's timed
 * points into one ascending list, then looks up each photo's capture time in it. A photo found
 * there is copied and edited in place when exiv2 can write its format, and encoded anew otherwise.
 * Photos without a time or too far from the track are skipped and named in the summary; the run
 * fails when none is left.
 */
#include "operations/geo/GeotagOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageProperties.h"
#include "imageio/ImageRewrite.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>

namespace zintu {

namespace {

// Serves both the descriptor's accepted kinds and the sorting in run(). The entries must stay
// lower case, since they are compared with lowerExtension().
const QStringList& photoExtensions() {
    static const QStringList extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("heic"), QStringLiteral("tiff"),
                                        QStringLiteral("tif"),  QStringLiteral("png")};
    return extensions;
}

QString lowerExtension(const InputFile& input) { return OutputNaming::extension(input.path()).toLower(); }

// Degrees as EXIF stores them: whole degrees, whole minutes, and seconds to a hundred-thousandth.
QString sexagesimal(double degrees) {
    // The sign is dropped here; the Ref entries in gpsEntries carry it as N or S, E or W.
    const double value = std::fabs(degrees);
    // Rounds once, on the total, and splits in whole numbers after that, so the seconds cannot
    // round up to 60. For 48.8583 the total is 17588988000: 48 degrees leave 308988000, 51 minutes
    // leave 2988000, and the text is "48/1 51/1 2988000/100000", or 29.88 seconds.
    qint64 hundredThousandths = std::llround(value * 3600.0 * 100000.0);
    const qint64 whole = hundredThousandths / (3600LL * 100000);
    hundredThousandths -= whole * 3600LL * 100000;
    const qint64 minutes = hundredThousandths / (60LL * 100000);
    hundredThousandths -= minutes * 60LL * 100000;
    return QStringLiteral("%1/1 %2/1 %3/100000").arg(whole).arg(minutes).arg(hundredThousandths);
}

// The GPS entries of a position, as exiv2 keys and values.
QList<QPair<const char*, QString>> gpsEntries(const GeoPoint& point) {
    QList<QPair<const char*, QString>> entries{
        {"Exif.GPSInfo.GPSLatitudeRef", point.lat >= 0 ? QStringLiteral("N") : QStringLiteral("S")},
        {"Exif.GPSInfo.GPSLatitude", sexagesimal(point.lat)},
        {"Exif.GPSInfo.GPSLongitudeRef", point.lon >= 0 ? QStringLiteral("E") : QStringLiteral("W")},
        {"Exif.GPSInfo.GPSLongitude", sexagesimal(point.lon)},
    };
    // A point without a finite elevation gets no altitude entries. The value is stored unsigned in
    // thousandths of a metre, with the reference telling below from above: -12.5 becomes "1" and
    // "12500/1000".
    if (point.ele && std::isfinite(*point.ele)) {
        entries.append(
            {"Exif.GPSInfo.GPSAltitudeRef", *point.ele < 0 ? QStringLiteral("1") : QStringLiteral("0")});
        entries.append(
            {"Exif.GPSInfo.GPSAltitude",
             QString::number(std::llround(std::fabs(*point.ele) * 1000)) + QStringLiteral("/1000")});
    }
    return entries;
}

// Decides between the two ways of writing a copy. A file exiv2 does not recognise, cannot write
// EXIF to, or throws on counts as not writable, and the photo is then encoded anew.
bool exiv2Writes(const QString& path) {
    try {
        const int type = Exiv2::ImageFactory::getType(QFile::encodeName(path).toStdString());
        return type != Exiv2::ImageType::none &&
               Exiv2::ImageFactory::checkMode(type, Exiv2::mdExif) == Exiv2::amReadWrite;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

// A byte copy of the photo with the GPS entries added in place: pixels, pages and the rest of the
// metadata stay as they are.
QString writeTaggedCopy(const InputFile& photo, const GeoPoint& point, OperationContext& context) {
    OutputWriter writer(context.outputFolderFor(photo), OutputNaming::stem(photo.path()),
                        QStringLiteral("geotagged"), OutputNaming::extension(photo.path()));
    // The order matters: the copy has to be there before its metadata can be edited, and commit()
    // comes last, so a failed edit throws before it.
    copyItem(photo.path(), writer, &context);
    try {
        editMetadataInPlace(writer, [&](Exiv2::Image& image) {
            Exiv2::ExifData& exif = image.exifData();
            // Indexing adds a missing key and setValue replaces what an existing one held, so an
            // older position gives way to the new one.
            for (const auto& [key, value] : gpsEntries(point)) exif[key].setValue(value.toStdString());
        });
    } catch (const Exiv2::AnyError& error) {
        throw OperationError::writeFailed(
            QUrl::fromLocalFile(writer.path()),
            QStringLiteral("Finalize failed: ") + QString::fromUtf8(error.what()));
    }
    return writer.commit();
}

// Formats exiv2 cannot write (HEIC) are encoded anew with the GPS entries among their metadata.
QString writeReencodedCopy(const InputFile& photo, const GeoPoint& point, OperationContext& context) {
    const QString type = photo.contentType().mimeName();
    ImageFrame frame = loadImageFrame(
        photo.path(), 0, {.access = PixelAccess::whole, .outputType = type, .context = &context});
    // Set before writing, because the same properties are handed to writeLikeInput as the metadata
    // of the new file.
    for (const auto& [key, value] : gpsEntries(point)) frame.properties.setValue(key, value);
    return writeLikeInput(photo, context, frame.image, frame, frame.properties, QStringLiteral("geotagged"),
                          0.9)
        .url.toLocalFile();
}

QString namesList(const QStringList& names) { return names.join(QStringLiteral(", ")); }

}  // namespace

ZINTU_OPERATION(GeotagOperation){
    .id = QStringLiteral("geo.geotag"),
    .title = QStringLiteral("Geotag Photos from GPX"),
    .icon = QStringLiteral("mappin.and.ellipse"),
    .category = OperationCategory::geo,
    .keywords = {QStringLiteral("geotag"), QStringLiteral("geotag photos"), QStringLiteral("gps from gpx"),
                 QStringLiteral("tag location"), QStringLiteral("add gps"), QStringLiteral("photo location")},
    // Tracks and photos, at least one of each; that it is exactly one track needs counting.
    .accepts = {.kinds = {{.extensions = {QStringLiteral("gpx")}}, {.extensions = photoExtensions()}},
                .minimum = 2,
                .check =
                    [](const InputList& inputs) {
                        // The minimum of two and the accepted kinds would also let through two
                        // tracks, or photos alone; this count rules out both.
                        return std::count_if(inputs.begin(), inputs.end(), [](const InputFile& input) {
                                   return lowerExtension(input) == u"gpx";
                               }) == 1;
                    }},
};

// Points without a time are dropped, which is what lets interpolatePosition read `time` unchecked.
// Tracks are merged, so a pause between two of them is treated like a gap within one. The result
// is empty when no point has a time.
GeoTrack matchingTrack(const GeoTracks& tracks) {
    GeoTrack timed;
    for (const GeoTrack& track : tracks)
        for (const GeoPoint& point : track)
            if (point.time) timed.push_back(point);
    std::stable_sort(timed.begin(), timed.end(),
                     [](const GeoPoint& a, const GeoPoint& b) { return *a.time < *b.time; });
    return timed;
}

// Four cases: before the first fix, after the last, exactly on one, and between two. The track
// must be non-empty, sorted and fully timed, or front(), the binary search and the time reads have
// no valid ground.
std::optional<GeoPoint> interpolatePosition(const GeoTrack& track, qint64 time) {
    const GeoPoint& first = track.front();
    const GeoPoint& last = track.back();
    // The returned copy carries the time asked for, not that of the fix.
    const auto placed = [time](GeoPoint point) {
        point.time = time;
        return point;
    };
    // Up to and including 30 minutes early, the photo gets the first fix's position unchanged;
    // nothing is extrapolated. The case after the last fix mirrors this.
    if (time <= *first.time) {
        if (*first.time - time > kMaxMatchDistanceMs) return std::nullopt;
        return placed(first);
    }
    if (time >= *last.time) {
        if (time - *last.time > kMaxMatchDistanceMs) return std::nullopt;
        return placed(last);
    }
    // The first pair around the moment: with two fixes at that very time, the earlier one.
    const auto after = std::lower_bound(track.begin(), track.end(), time,
                                        [](const GeoPoint& point, qint64 t) { return *point.time < t; });
    // The time is strictly between the first and last fix here, so `after` is neither the end,
    // which may not be read, nor the beginning, which has no predecessor.
    if (*after->time == time) return placed(*after);
    const GeoPoint& a = *(after - 1);
    const GeoPoint& b = *after;
    const qint64 span = *b.time - *a.time;
    // The gap as a whole is limited, not the distance to the nearer fix. With fixes at 10:00 and
    // 10:40, a photo from 10:01 is refused.
    if (span > kMaxMatchDistanceMs) return std::nullopt;
    // The share of the gap already passed. With fixes 60000 ms apart and a photo 15000 ms after
    // the first, f is 0.25, and latitudes 10.000 and 10.004 give 10.001.
    const double f = span > 0 ? double(time - *a.time) / double(span) : 0.0;
    GeoPoint point{a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f, a.ele, time};
    // Interpolated when both fixes have an elevation. Otherwise the earlier fix's value stands,
    // which may be none.
    if (a.ele && b.ele) point.ele = *a.ele + (*b.ele - *a.ele) * f;
    return point;
}

std::optional<qint64> readCaptureTime(const QString& path) {
    const std::optional<ImageProperties> properties = imageProperties(path);
    if (!properties) return std::nullopt;
    const QString text = properties->value("Exif.Photo.DateTimeOriginal").trimmed();
    // The whole text must fit: EXIF separates the date with colons, and anything shorter or longer
    // counts as no capture time.
    static const QRegularExpression layout(
        QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = layout.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks digits, not ranges: "0000:00:00 00:00:00" fits it and is turned away
    // here.
    if (!date.isValid() || !clock.isValid()) return std::nullopt;
    // The camera's clock shows local time: its offset when the camera wrote one, else this
    // computer's zone on that date.
    static const QRegularExpression offsetLayout(QStringLiteral("^([+-])(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch offset =
        offsetLayout.match(properties->value("Exif.Photo.OffsetTimeOriginal").trimmed());
    if (offset.hasMatch()) {
        // The sign covers hours and minutes alike, so "-03:30" is -12600 seconds. A photo at
        // 14:00:00 with "+02:00" was taken at 12:00 UTC, the scale the track's times use.
        const int seconds = (offset.captured(1) == u"-" ? -1 : 1) *
                            (offset.captured(2).toInt() * 3600 + offset.captured(3).toInt() * 60);
        return QDateTime(date, clock, Qt::OffsetFromUTC, seconds).toMSecsSinceEpoch();
    }
    return QDateTime(date, clock, Qt::LocalTime).toMSecsSinceEpoch();
}

OperationResult GeotagOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    const InputFile* gpx = nullptr;
    InputList photos;
    for (const InputFile& input : inputs) {
        const QString extension = lowerExtension(input);
        // The first GPX file is the track. A further one would fail the photo test too and be
        // passed over. The pointer refers into `inputs`, which outlives the run.
        if (extension == u"gpx" && !gpx)
            gpx = &input;
        else if (photoExtensions().contains(extension))
            photos.append(input);
    }
    if (!gpx)
        throw OperationError::unsupportedInput(QStringLiteral("Geotagging needs exactly one GPX track."));
    qint64 skipped = 0;
    // Simplest to refuse early: without a timed point no photo can be placed, and
    // interpolatePosition may not be given an empty track.
    const GeoTrack track = matchingTrack(readGeoFile(gpx->url, &context, &skipped));
    if (track.empty())
        throw OperationError::unsupportedInput(
            QStringLiteral("The GPX track has no timestamps to match photos against."));

    Progress& progress = context.progress();
    progress.setTotalUnitCount(photos.size());
    OperationResult result;
    QStringList undated, unplaced;
    bool reencoded = false;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        context.throwIfCancelled();
        const InputFile& photo = photos[i];
        context.setStatus(QStringLiteral("Geotagging ") + photo.fileName() + QStringLiteral("…"));
        const std::optional<qint64> taken = readCaptureTime(photo.path());
        // A photo that cannot be dated or placed is noted by name and the run goes on; the names
        // return in the summary.
        if (!taken) {
            undated.append(photo.fileName());
        } else if (const std::optional<GeoPoint> point = interpolatePosition(track, *taken); !point) {
            unplaced.append(photo.fileName());
        } else {
            const bool inPlace = exiv2Writes(photo.path());
            reencoded = reencoded || !inPlace;
            result.outputs.append(OutputFile::primary(inPlace ? writeTaggedCopy(photo, *point, context)
                                                              : writeReencodedCopy(photo, *point, context)));
        }
        // Skipped photos count as done too, so the progress reaches its total.
        progress.setCompletedUnitCount(i + 1);
    }
    // With no output the run fails instead of returning an empty result. One unplaced photo is
    // enough for the second message, even when others had no capture time.
    if (result.outputs.isEmpty()) {
        throw OperationError::failedBecause(
            QStringLiteral("geotag"), unplaced.isEmpty()
                                          ? QStringLiteral("None of the photos had a capture time to match.")
                                          : QStringLiteral("None of the photos were taken while the track "
                                                           "was recording."));
    }
    const qsizetype count = result.outputs.size();
    QString summary = QStringLiteral("Geotagged ") + quantity(count, u"photo") + u'.';
    if (!undated.isEmpty())
        summary += QStringLiteral(" Skipped ") + QString::number(undated.size()) +
                   QStringLiteral(" with no capture time: ") + namesList(undated) + u'.';
    if (!unplaced.isEmpty())
        summary += QStringLiteral(" Skipped ") + QString::number(unplaced.size()) +
                   QStringLiteral(" taken more than 30 minutes from any point of the track: ") +
                   namesList(unplaced) + u'.';
    if (reencoded) summary += QStringLiteral(" HEIC photos were saved anew to hold their position.");
    // Goes into the notes and also into the summary text.
    if (const QString note = skippedPointsNote(gpx->fileName(), skipped); !note.isEmpty()) {
        result.notes.append(note);
        summary += u' ' + note;
    }
    result.summary = summary;
    return result;
}

}  // namespace zintu
