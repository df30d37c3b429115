#include "operations/video/VideoFramesOperation.h"

#include "framework/DisplayText.h"
#include "framework/OutputNaming.h"
#include "framework/OutputScope.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"
#include "operations/video/VideoCommon.h"
#include "operations/video/VideoStills.h"

#include <QVariantMap>

#include <cmath>
#include <exception>
#include <mutex>

namespace zintu {

void VideoFramesConfig::setFps(double value) {
    if (value == fps) return;
    fps = value;
    Q_EMIT changed();
}

QString VideoFramesConfig::fpsText() const { return QString::asprintf("%.2g fps", fps); }

QString VideoFramesConfig::rawValue(Format format) {
    return format == Format::jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
}

void VideoFramesConfig::setFormatRaw(const QString& raw) {
    for (Format f : {Format::png, Format::jpeg}) {
        if (rawValue(f) == raw && f != format) {
            format = f;
            Q_EMIT changed();
        }
    }
}

QVariantList VideoFramesConfig::formatOptions() {
    QVariantList options;
    for (Format f : {Format::png, Format::jpeg})
        options << QVariantMap{{QStringLiteral("value"), rawValue(f)},
                               {QStringLiteral("label"), rawValue(f)}};
    return options;
}

ZINTU_OPERATION(VideoFramesOperation){
    .id = QStringLiteral("video.frames"),
    .title = QStringLiteral("Video → Frames"),
    .icon = QStringLiteral("film.stack"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("video to frames"), QStringLiteral("extract frames"),
                 QStringLiteral("frame sequence"), QStringLiteral("video to images"),
                 QStringLiteral("screenshots from video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoFramesConfigView"),
};

FileResult VideoFramesOperation::process(const InputFile& input, const VideoFramesConfig& config,
                                         OperationContext& context) {
    const double rate = std::isfinite(config.fps) ? std::max(config.fps, 0.1) : 1.0;
    const double step = 1.0 / rate;
    const bool jpeg = config.format == VideoFramesConfig::Format::jpeg;
    const QString extension = jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
    const QString mimeType = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");

    VideoFrameReader reader(input.path(), context);
    const double duration = reader.duration().value_or(0.0);
    const QString noFrames = QStringLiteral("No frames could be read from ") + input.fileName() + u'.';
    if (!(duration > 0)) throw OperationError::failedBecause(QStringLiteral("frames"), noFrames);

    // The folder is written hidden and appears under its name only whole: a failed or cancelled
    // run leaves nothing, and a second movie of the same stem gets a folder of its own.
    OutputWriter folder(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("frames"), QString(), OutputWriter::Kind::Directory);
    context.progress().setTotalUnitCount(std::max<qint64>(1, qint64(std::ceil(duration / step))));
    qint64 written = 0;
    // Encoding a picture costs about as much as decoding the second of movie before it: each is
    // written on the runner's free threads while the next is decoded, two at most in flight.
    constexpr int kInFlight = 2;
    struct Writes {
        std::mutex lock;
        int running = 0;
        std::exception_ptr error;
    } writes;
    const OutputPolicy policy = OutputScope::current();
    parallel::WorkQueue queue(1);
    const auto settle = [&](int atMost) {
        queue.waitUntil(
            [&] {
                const std::lock_guard guard(writes.lock);
                return writes.running <= atMost || writes.error;
            },
            [&] { context.throwIfCancelled(); });
        const std::lock_guard guard(writes.lock);
        if (writes.error) std::rethrow_exception(writes.error);
    };
    // Times by repeated addition, as the rate promises "every 1/rate seconds from the start". Each
    // decoded picture is written once: the times it would stand for again, until the next picture
    // or past the last, are passed over, so a clip that pauses (or whose timestamps leap) costs
    // what it holds, not what its clock claims.
    qint64 passed = 0;
    for (double t = 0; t < duration; t += step, ++passed) {
        context.throwIfCancelled();
        std::optional<RgbFrame> frame = reader.frameAt(t);
        if (!frame) break;
        const QString path = folder.temporaryPath() + QStringLiteral("/frame-") +
                             QStringLiteral("%1").arg(written, 5, 10, QChar(u'0')) + u'.' + extension;
        settle(kInFlight - 1);
        {
            const std::lock_guard guard(writes.lock);
            ++writes.running;
        }
        queue.post([&writes, &policy, &mimeType, path, still = std::move(*frame)] {
            std::exception_ptr error;
            try {
                // Written under the file's own output rules, whichever thread writes it.
                const OutputScope scope(policy);
                OutputWriter file = OutputWriter::exactPath(path);
                writeRgbImage(still, file, mimeType, 0.9);
                file.commit();
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard guard(writes.lock);
            --writes.running;
            if (error && !writes.error) writes.error = error;
        });
        ++written;
        const std::optional<double> next = reader.nextPictureTime();
        if (!next) break;
        while (t + step < duration && t + step < *next) {
            t += step;
            ++passed;
        }
        context.progress().setCompletedUnitCount(passed + 1);
    }
    settle(0);
    if (written == 0) throw OperationError::failedBecause(QStringLiteral("frames"), noFrames);
    context.throwIfCancelled();
    const QString path = folder.commit();
    context.setStatus(QStringLiteral("Extracted ") + quantity(written, u"frame") + QStringLiteral(" from ") +
                      input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
