/*
 * Handles a video's sound in two ways: one operation exports the video with its audio removed or
 * replaced, the other writes the audio alone to a sound file. The first needs only an export
 * request, with exportVideoFile() doing the rest; the second pulls decoded blocks from a reader
 * and pushes them to an AudioOutput until the reader runs dry. A video without sound is found only
 * after that loop.
 */
#include "operations/video/VideoSoundOperations.h"

#include "framework/DisplayText.h"

#include "media/AudioCommon.h"
#include "operations/video/VideoCommon.h"
#include "platform/LocalNames.h"

#include <QVariantMap>

namespace zintu {

QString VideoAudioConfig::rawValue(Mode mode) {
    return mode == Mode::replace ? QStringLiteral("Replace") : QStringLiteral("Mute");
}

// At most one mode matches, as the two texts differ, so the loop sends no more than one signal
// without breaking off. Unknown text is ignored.
void VideoAudioConfig::setModeRaw(const QString& raw) {
    for (Mode m : {Mode::mute, Mode::replace}) {
        if (rawValue(m) != raw || m == mode) continue;
        mode = m;
        Q_EMIT changed();
    }
}

QVariantList VideoAudioConfig::modeOptions() {
    QVariantList options;
    for (Mode m : {Mode::mute, Mode::replace})
        options << QVariantMap{{QStringLiteral("value"), rawValue(m)},
                               {QStringLiteral("label"), rawValue(m)}};
    return options;
}

void VideoAudioConfig::chooseReplacement(const QUrl& url) {
    // A URL that is not a local file leaves the earlier choice in place, since process() needs a
    // path.
    if (!url.isLocalFile()) return;
    replacementUrl = url;
    replacementName = withEscapedControls(fileNameOf(url.toLocalFile()));
    Q_EMIT changed();
}

ZINTU_OPERATION(VideoAudioOperation){
    .id = QStringLiteral("video.audio"),
    .title = QStringLiteral("Mute / Replace Audio"),
    .icon = QStringLiteral("speaker.slash"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("mute video"), QStringLiteral("remove audio"),
                 QStringLiteral("replace audio"), QStringLiteral("add music"),
                 QStringLiteral("video soundtrack")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoAudioConfigView"),
};

FileResult VideoAudioOperation::process(const InputFile& input, const VideoAudioConfig& config,
                                        OperationContext& context) {
    const VideoAudioConfig::Mode mode = config.mode;
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.container = VideoContainer::mp4;
    if (mode == VideoAudioConfig::Mode::replace) {
        // Muting needs no file, so a missing choice matters only here; throwing now comes before
        // any export work.
        if (config.replacementUrl.isEmpty())
            throw OperationError::unsupportedInput(QStringLiteral("Choose a replacement audio file first."));
        request.audio = AudioMode::replaceWith(config.replacementUrl.toLocalFile());
    } else {
        request.audio = AudioMode::mute();
    }
    const QString status = mode == VideoAudioConfig::Mode::mute
                               ? QStringLiteral("Muted ") + input.fileName()
                               : QStringLiteral("Replaced audio in ") + input.fileName();
    return exportVideoFile(input, context, QStringLiteral("audio"), request, status);
}

void VideoExtractAudioConfig::setFormatRaw(const QString& raw) {
    const auto value = audioOutputFormat(raw);
    // audioOutputFormat() can yield nothing, so the check for a value must come before the
    // dereference.
    if (!value || *value == format) return;
    format = *value;
    Q_EMIT changed();
}

QVariantList VideoExtractAudioConfig::formatOptions() { return audioFormatOptions(); }

ZINTU_OPERATION(VideoExtractAudioOperation){
    .id = QStringLiteral("video.extract-audio"),
    .title = QStringLiteral("Extract Audio"),
    .icon = QStringLiteral("waveform"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("extract audio"), QStringLiteral("video to audio"),
                 QStringLiteral("rip audio"), QStringLiteral("get audio from video"),
                 QStringLiteral("to mp3")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoExtractAudioConfigView"),
};

FileResult VideoExtractAudioOperation::process(const InputFile& input, const VideoExtractAudioConfig& config,
                                               OperationContext& context) {
    // Given to both the reader and the output, so the blocks passed between them agree in rate and
    // channel count.
    constexpr int kRate = 44100, kChannels = 2;
    auto reader = openAudio(input, context, kRate, kChannels);
    reader->reportProgress(0, 1000);
    AudioOutput output(input, context, QStringLiteral("audio"), config.format, kRate, kChannels);
    output.countResamplingIn(reader->soundBudget());
    // One buffer serves the whole loop; next() refills it until it returns false.
    AudioBuffer block;
    while (reader->next(block)) {
        context.throwIfCancelled();
        output.write(block);
    }
    // Throwing here skips finish(), so a video that delivered no audio frames ends in an error
    // instead of a result.
    if (reader->framesDelivered() == 0)
        throw OperationError::unsupportedInput(input.fileName() + QStringLiteral(" has no audio track."));
    return output.finish(context, QStringLiteral("Extracted audio from ") + input.fileName());
}

}  // namespace zintu
