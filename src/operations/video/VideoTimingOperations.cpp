/*
 * Re-encodes movies to H.264 in MP4 with changed timing, either playing faster or slower or at
 * another frame rate. Both operations fill a VideoExportRequest and a VideoStage holding a filter
 * string, then leave the picture work to the shared export. Changing the speed also needs new
 * sound, which is stretched and written to a temporary file before the export starts and is handed
 * over by path. Changing the frame rate leaves the duration alone, so the sound is kept. The
 * config setters signal only real changes.
 */
#include "operations/video/VideoTimingOperations.h"

#include "audiofx/OfflineRender.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/AudioFileWriter.h"
#include "media/AudioPCMReader.h"
#include "media/MediaInput.h"
#include "operations/video/VideoCommon.h"

#include <QVariantMap>

#include <cmath>
#include <vector>

namespace zintu {

namespace {

// What "highest quality" asks of the encoders: x264 CRF 18.
constexpr float kHighestQuality = 0.75f;
// Applies to the re-timed sound, which is always encoded anew.
constexpr int kSoundBitRate = 192000;

// Opens the file just for this question; a negative stream index means there is no sound.
bool hasSound(const QString& path, const OperationContext& context) {
    return MediaInput::open(path, &context)->firstAudioStream() >= 0;
}

}  // namespace

void VideoSpeedConfig::setRate(double value) {
    if (value == rate) return;
    rate = value;
    Q_EMIT changed();
}

QString VideoSpeedConfig::rateText() const { return QString::asprintf("%.2f", rate) + QStringLiteral("×"); }

ZINTU_OPERATION(VideoSpeedOperation){
    .id = QStringLiteral("video.speed"),
    .title = QStringLiteral("Speed Up / Slow Down"),
    .icon = QStringLiteral("speedometer"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("video speed"), QStringLiteral("slow motion"), QStringLiteral("timelapse"),
                 QStringLiteral("speed up video"), QStringLiteral("slow down video"),
                 QStringLiteral("fast forward")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoSpeedConfigView"),
};

// Sound and picture are re-timed separately by the same rate and joined by the export. A rate of 1
// gets no shortcut and is encoded like the others.
FileResult VideoSpeedOperation::process(const InputFile& input, const VideoSpeedConfig& config,
                                        OperationContext& context) {
    // Sound and picture both use this value rather than config.rate, which keeps them in step; the
    // closing message shows the setting as it was entered.
    const double rate = audiofx::effectiveRate(std::max(config.rate, audiofx::kMinimumRate));
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.container = VideoContainer::mp4;
    request.quality = kHighestQuality;
    // Stays mute unless the sound below yields at least one frame, so a movie without sound, or
    // with an empty track, still exports.
    request.audio = AudioMode::mute();

    const QString folder = context.outputFolderFor(input);
    // Made before the sound because its path is needed by the spool and by the error raised when
    // the sound cannot be written.
    OutputWriter movie(folder, OutputNaming::stem(input.path()), QStringLiteral("speed"),
                       fileExtension(request.container));
    // The sound is re-timed first (pitch kept) into a hidden temporary beside the output, which
    // the export then writes as the movie's sound; it goes with the writer, whatever happens.
    std::optional<OutputWriter> sound;
    if (hasSound(input.path(), context)) {
        try {
            // Opened with rate 0 to learn the sound's own rate, which is then compared with the
            // rate the encoder will carry.
            std::unique_ptr<AudioPCMReader> first = AudioPCMReader::open(input.path(), 0, 2, &context);
            // Re-timed at the rate the movie's AAC carries, so that sound of a few hertz is brought
            // up as it is read, and counted so, not after the whole of it is stretched.
            const int soundRate = AudioFileWriter::encodedRate(AudioOutputFormat::m4a, first->sampleRate());
            if (soundRate != first->sampleRate())
                first = AudioPCMReader::open(input.path(), soundRate, 2, &context);
            const audiofx::AudioShape shape{soundRate, 2};
            // Each run of this source reads the sound from its start. The first run uses up the
            // reader already opened; the move leaves first null, so a further run opens a new one.
            const audiofx::BlockSource source = [&](const audiofx::BlockSink& sink) {
                std::unique_ptr<AudioPCMReader> reader =
                    first ? std::move(first)
                          : AudioPCMReader::open(input.path(), shape.sampleRate, shape.channels, &context);
                AudioBuffer block;
                // Holds pointers into block, so they are taken again after each read and are good
                // only until the next one.
                std::vector<const float*> planes(size_t(shape.channels));
                while (reader->next(block)) {
                    for (int c = 0; c < shape.channels; ++c) planes[size_t(c)] = block.channel(c);
                    sink(planes.data(), block.frameCount());
                }
            };
            // Emplaced in the outer optional and not in a local, because the temporary must still
            // exist when exportVideoFile reads it after this block.
            sound.emplace(folder, OutputNaming::stem(input.path()), QStringLiteral("speed sound"),
                          QStringLiteral("m4a"));
            audiofx::FloatSpool spool(shape.channels, folder, movie.path());
            audiofx::RenderControl control;
            control.throwIfCancelled = [&context] { context.throwIfCancelled(); };
            // With nothing rendered no sound file is written, and the request stays mute.
            if (audiofx::renderTimePitch(source, shape, rate, 0.0, spool, control) > 0) {
                AudioFileWriter writer(*sound, AudioOutputFormat::m4a, shape.sampleRate, shape.channels,
                                       kSoundBitRate);
                // Feeds the encoder from the spool in blocks of 4096 frames, with the cancel check
                // passed along so that a long sound can be stopped here too.
                spool.play([&](const float* const* planes, qint64 frames) { writer.write(planes, frames); },
                           4096, control.throwIfCancelled);
                // The file must be complete before its path goes into the request, since the
                // export reads it from there.
                writer.finish();
                request.audio = AudioMode::replaceWith(sound->temporaryPath());
            }
        } catch (const OperationError& e) {
            // The sound is only on its way into the movie: a failure to write it is one to write
            // the movie, the one name the person knows.
            if (e.kind() != OperationError::Kind::writeFailed) throw;
            // Errors of other kinds pass through unchanged.
            throw OperationError::writeFailed(QUrl::fromLocalFile(movie.path()), e.underlying());
        }
    }
    VideoStage stage;
    // Subtracting STARTPTS makes the first frame start at 0 before the division: at rate 2 a frame
    // 10 s in moves to 5 s. The fixed six decimals keep exponent notation out of the filter text.
    stage.filter = QStringLiteral("setpts=(PTS-STARTPTS)/%1").arg(QString::number(rate, 'f', 6));
    return exportVideoFile(movie, input, context, request,
                           QStringLiteral("Re-timed ") + input.fileName() + QStringLiteral(" ×") +
                               QString::asprintf("%.2f", config.rate),
                           stage);
}

// Text that is not a number leaves the old value in place without a signal. The range is not
// checked here; process limits it.
void VideoFramerateConfig::setFpsRaw(const QString& raw) {
    bool ok = false;
    const double value = raw.toDouble(&ok);
    if (!ok || value == fps) return;
    fps = value;
    Q_EMIT changed();
}

// Values are strings because the fps property is one. They must be spelled as fpsRaw spells them,
// or the current choice matches no entry.
QVariantList VideoFramerateConfig::fpsOptions() {
    QVariantList options;
    for (const char* v : {"24", "25", "30", "50", "60"})
        options << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(v)},
                               {QStringLiteral("label"), QString::fromLatin1(v)}};
    return options;
}

ZINTU_OPERATION(VideoFramerateOperation){
    .id = QStringLiteral("video.framerate"),
    .title = QStringLiteral("Change Frame Rate"),
    .icon = QStringLiteral("timelapse"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("framerate"), QStringLiteral("fps"), QStringLiteral("frame rate"),
                 QStringLiteral("60fps"), QStringLiteral("30fps"), QStringLiteral("smooth video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoFramerateConfigView"),
};

FileResult VideoFramerateOperation::process(const InputFile& input, const VideoFramerateConfig& config,
                                            OperationContext& context) {
    // Non-finite values are replaced first, as clamp would let NaN through to the cast. The cast
    // drops any fraction, so 23.976 becomes 23.
    const int fps = int(std::clamp(std::isfinite(config.fps) ? config.fps : 30.0, 1.0, 240.0));
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.container = VideoContainer::mp4;
    request.quality = kHighestQuality;
    request.audio = AudioMode::keep();
    VideoStage stage;
    // The filter repeats or drops frames to reach the rate and keeps the playing time: going from
    // 30 to 60 shows each frame twice.
    stage.filter = QStringLiteral("fps=%1").arg(fps);
    return exportVideoFile(input, context, QStringLiteral("fps"), request,
                           QStringLiteral("Set ") + input.fileName() + QStringLiteral(" to ") +
                               QString::number(fps) + QStringLiteral(" fps (upscaling duplicates frames)"),
                           stage);
}

}  // namespace zintu
