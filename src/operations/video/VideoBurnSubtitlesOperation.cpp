/*
 * Turns a video's speech into timed cues, then exports an H.264 MP4 with the captions drawn into
 * its frames. Transcription must finish before the export starts, because the per-frame callback
 * looks up each caption in the complete cue list; with no cues the run fails and no export begins.
 * Between frames the callback keeps the current caption as a ready stamp, so most of the per-frame
 * work is one lookup and one blend. The config supplies the language used for listening.
 */
#include "operations/video/VideoBurnSubtitlesOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "imageio/TextMark.h"
#include "operations/video/VideoCommon.h"
#include "operations/video/VideoStamp.h"
#include "transcription/SpeechTranscription.h"

#include <cmath>
#include <optional>

namespace zintu {

QString VideoBurnSubtitlesConfig::defaultLocaleIdentifier() { return defaultTranscriptionLocale(); }

QVariantList VideoBurnSubtitlesConfig::languageOptions() { return transcriptionLanguageOptions(); }

// Signals only when the locale really changes, so calling it again with an installed language
// leaves bindings untouched.
void VideoBurnSubtitlesConfig::adoptInstalledLanguage() {
    const QString installed = installedTranscriptionLocale(localeIdentifier);
    if (installed == localeIdentifier) return;
    localeIdentifier = installed;
    Q_EMIT changed();
}

ZINTU_OPERATION(VideoBurnSubtitlesOperation){
    .id = QStringLiteral("video.subtitles"),
    .title = QStringLiteral("Auto-Subtitle (Burn In)"),
    .icon = QStringLiteral("captions.bubble.fill"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("auto subtitle"), QStringLiteral("burn subtitles"),
                 QStringLiteral("caption video"), QStringLiteral("subtitle video"),
                 QStringLiteral("hardcode subtitles"), QStringLiteral("transcribe video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoBurnSubtitlesConfigView"),
};

FileResult VideoBurnSubtitlesOperation::process(const InputFile& input,
                                                const VideoBurnSubtitlesConfig& config,
                                                OperationContext& context) {
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Transcribing ") + input.fileName() + QStringLiteral("…"));
    // Listening is the first half of the file's progress, drawing and encoding the second.
    Progress& progress = context.progress();
    progress.setTotalUnitCount(2);
    const std::shared_ptr<Progress> listening = progress.attachChild(1, 1);
    // Gives the transcription its own child to report into, so it can fill only its half of the
    // file's progress.
    OperationContext heard = context.withProgress(listening);
    const QList<Cue> cues = transcribeToCues(input, config.localeIdentifier, heard);
    progress.completeChild(listening);
    if (cues.isEmpty())
        throw OperationError::failedBecause(QStringLiteral("subtitles"),
                                            QStringLiteral("No speech detected to caption."));

    // One caption is held at a time: drawn when its cue begins, dropped when another one shows.
    qsizetype shown = -1;
    // The callback captures this, `shown` and `cues` by reference, so it may run only while
    // process() is active.
    std::optional<FrameStamp> stamp;
    VideoStage stage;
    stage.perFrame = [&](AVFrame& frame, double seconds) {
        // The small addition keeps rounding error from losing a millisecond: 1000.9999999999999
        // counts as 1001, not 1000.
        const qint64 ms = qint64(std::floor(seconds * 1000.0 + 1e-6));
        qsizetype now = -1;
        for (qsizetype i = 0; i < cues.size(); ++i) {
            // The end is exclusive: a cue of 1000 to 2000 ms is gone at 2000, where the next may
            // start. If cues overlap, the first in the list wins.
            if (cues[i].start <= ms && ms < cues[i].end) {
                now = i;
                break;
            }
        }
        // Comparing indices renders each caption once per showing, not once per frame. A gap gives
        // -1, which clears the stamp.
        if (now != shown) {
            shown = now;
            stamp.reset();
            const std::optional<QImage> caption =
                now < 0 ? std::nullopt : captionImage(cues[now].text, frame.width, frame.height);
            if (caption) {
                // Centred, the box's lower edge 6 % of the height above the bottom: more lines
                // make it grow upwards.
                const QSizeF size(caption->size());
                // For a 1920 × 1080 frame and an 800 × 100 caption, x is 560 and y is 1080 - 64.8
                // - 100 = 915.2.
                const QPointF corner((frame.width - size.width()) * 0.5,
                                     frame.height - frame.height * 0.06 - size.height());
                stamp.emplace(*caption, QRectF(corner, size), QSize(frame.width, frame.height), 1.0,
                              FrameStamp::bt601(frame));
            }
        }
        if (stamp) stamp->blendInto(frame);
    };

    context.setStatus(QStringLiteral("Burning in captions…"));
    const std::shared_ptr<Progress> burning = progress.attachChild(1, 1);
    OperationContext drawing = context.withProgress(burning);
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    const OutputFile output = exportVideoFile(input, drawing, QStringLiteral("subtitled"), request,
                                              QStringLiteral("Subtitled ") + input.fileName() +
                                                  QStringLiteral(" (") + quantity(cues.size(), u"cue") + u')',
                                              stage);
    progress.completeChild(burning);
    return output;
}

}  // namespace zintu
