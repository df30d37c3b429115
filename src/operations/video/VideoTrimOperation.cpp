/*
 * Cuts a movie down to one time span and re-encodes it. The config learns the clip's length on a
 * worker thread, and the result returns to the main thread, where it sets the end or an error
 * text. The operation does not rely on that: process reads the length again, repairs the chosen
 * range, snaps it to a grid and rejects an empty one before exporting.
 */
#include "operations/video/VideoTrimOperation.h"

#include "media/DurationText.h"
#include "operations/video/VideoCommon.h"
#include "platform/LocalNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace zintu {

// Not checked against end, so the two may cross while being edited; caption and process both cope
// with that.
void VideoTrimConfig::setStart(double value) {
    if (value == start) return;
    start = value;
    Q_EMIT changed();
}

void VideoTrimConfig::setEnd(double value) {
    if (value == end) return;
    end = value;
    Q_EMIT changed();
}

void VideoTrimConfig::setLength(double seconds) {
    // Only the first usable length counts, so a later reading cannot move an end the user has
    // since changed. The negated comparison also turns away NaN.
    if (duration > 0 || !(seconds > 0) || !std::isfinite(seconds)) return;
    duration = seconds;
    end = seconds;
    Q_EMIT changed();
}

QString VideoTrimConfig::startText() const { return formatMinutesSecondsTenths(start); }
QString VideoTrimConfig::endText() const { return formatMinutesSecondsTenths(end); }

QString VideoTrimConfig::caption() const {
    return QStringLiteral("Keeps ") + formatMinutesSecondsTenths(std::max(end - start, 0.0)) +
           QStringLiteral(" of ") + formatMinutesSecondsTenths(duration) + u'.';
}

void VideoTrimConfig::readLength(const QString& path) {
    // The config may be destroyed while the worker is still reading. The worker only carries this
    // pointer along; it is tested and used on the main thread.
    QPointer<VideoTrimConfig> self(this);
    m_lengthReader.request([self, path] {
        // Made in one expression: as GCC 12 built it at -O2, an optional assigned inside a try
        // block read as uninitialised once the call threw, and an unreadable file got a length.
        const std::optional<double> seconds = [&]() -> std::optional<double> {
            try {
                return videoDuration(path);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }();
        // Queued on the application object, so the function runs in the main thread's event loop
        // and the config's fields and signals are touched only there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, seconds, name = fileNameOf(path)] {
                if (!self) return;
                if (seconds && *seconds > 0 && std::isfinite(*seconds)) {
                    self->setLength(*seconds);
                } else if (self->duration <= 0) {
                    // Reached only while no length is known, so a failed later reading does not
                    // disturb a good one.
                    self->lengthError = QStringLiteral("Couldn't read the length of ") + name + u'.';
                    Q_EMIT self->changed();
                }
            },
            Qt::QueuedConnection);
    });
}

double onSixHundredthGrid(double seconds) { return std::round(seconds * 600.0) / 600.0; }

ZINTU_OPERATION(VideoTrimOperation){
    .id = QStringLiteral("video.trim"),
    .title = QStringLiteral("Trim Video"),
    .icon = QStringLiteral("scissors"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("trim video"), QStringLiteral("cut video"), QStringLiteral("clip video"),
                 QStringLiteral("shorten video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoTrimConfigView"),
};

FileResult VideoTrimOperation::process(const InputFile& input, const VideoTrimConfig& config,
                                       OperationContext& context) {
    // An unreadable length becomes 0, which switches off the check against the clip's end below.
    const double length = videoDuration(input.path(), &context).value_or(0.0);
    const double start = config.start >= 0 ? config.start : 0.0;  // NaN fails the test too
    // An end at or before the start, or NaN, means up to the clip's end: 5 to 3 in a 20 s clip
    // keeps 5 to 20.
    const double end = start < config.end ? config.end : length;
    const double from = onSixHundredthGrid(start);
    // Snapped before the test, so a span that shrinks to nothing is caught: 1 to 1.0005 s gives
    // 600 steps at both ends.
    const double to = onSixHundredthGrid(end);
    // A span that starts at or after the clip's end holds no frame at all.
    if (!(to > from) || (length > 0 && from >= length))
        throw OperationError::unsupportedInput(QStringLiteral("That range is empty."));
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    // The second value is a duration, not an end: 2 to 5 s is passed as 2 and 3.
    request.timeRange = MediaTimeRange{from, to - from};
    return exportVideoFile(input, context, QStringLiteral("trimmed"), request,
                           QStringLiteral("Trimmed ") + input.fileName());
}

}  // namespace zintu
