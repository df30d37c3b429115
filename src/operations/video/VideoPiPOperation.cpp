/*
 * Lays a second video over a corner of each input and writes an mp4. The config holds the chosen
 * overlay, corner and relative size; process() checks that both files have a picture, has
 * placement() turn those settings into a pixel rectangle, and passes it with both paths to the
 * composition export. The overlay must be chosen before a run, or process() throws.
 */
#include "operations/video/VideoPiPOperation.h"

#include "framework/DisplayText.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/Composition.h"
#include "media/MediaInput.h"
#include "operations/video/VideoCommon.h"
#include "platform/LocalNames.h"

#include <QVariantMap>

#include <cmath>

namespace zintu {

namespace {

// The order matters: placement() reads the index, with 1 and 3 on the right and 2 and 3 at the
// bottom.
const QStringList& corners() {
    static const QStringList all{QStringLiteral("↖"), QStringLiteral("↗"), QStringLiteral("↙"),
                                 QStringLiteral("↘")};
    return all;
}

bool hasVideo(const QString& path, const OperationContext& context) {
    return firstVideoStream(MediaInput::open(path, &context)->format()) >= 0;
}

}  // namespace

void VideoPiPConfig::setCorner(const QString& value) {
    // Text outside the four arrows is dropped without a signal, so the old corner stays.
    if (value == corner || !corners().contains(value)) return;
    corner = value;
    Q_EMIT changed();
}

void VideoPiPConfig::setScale(double value) {
    if (value == scale) return;
    scale = value;
    Q_EMIT changed();
}

QVariantList VideoPiPConfig::cornerOptions() {
    QVariantList options;
    for (const QString& c : corners())
        options << QVariantMap{{QStringLiteral("value"), c}, {QStringLiteral("label"), c}};
    return options;
}

void VideoPiPConfig::chooseOverlay(const QUrl& url) {
    if (!url.isLocalFile()) return;
    overlayUrl = url;
    // The name is for display; process() takes the path from overlayUrl.
    overlayName = withEscapedControls(fileNameOf(url.toLocalFile()));
    Q_EMIT changed();
}

// A 1280 × 720 overlay at scale 0.3 on a 1920 × 1080 picture: k is 0.45, the size 576 × 324 and
// the margin 57.6, so at the lower right x is 1286.4 and y 698.4, giving (1286, 698).
QRect VideoPiPConfig::placement(QSizeF main, QSizeF overlay) const {
    // The floor of 1 avoids dividing by a zero width.
    const double k = scale * main.width() / std::max(overlay.width(), 1.0);
    const double pw = overlay.width() * k;
    const double ph = overlay.height() * k;
    // Taken from the width for both directions, so the horizontal and vertical gaps are equal.
    const double m = 0.03 * main.width();
    const int index = int(corners().indexOf(corner));
    const bool right = index == 1 || index == 3;
    const bool bottom = index == 2 || index == 3;
    const double x = right ? main.width() - pw - m : m;
    const double y = bottom ? main.height() - ph - m : m;
    // At least one pixel each way, so a tiny scale cannot round the overlay to an empty rectangle.
    return QRect(int(std::round(x)), int(std::round(y)), std::max(1, int(std::round(pw))),
                 std::max(1, int(std::round(ph))));
}

ZINTU_OPERATION(VideoPiPOperation){
    .id = QStringLiteral("video.pip"),
    .title = QStringLiteral("Picture in Picture"),
    .icon = QStringLiteral("pip"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("picture in picture"), QStringLiteral("pip"), QStringLiteral("overlay video"),
                 QStringLiteral("video over video"), QStringLiteral("reaction video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoPiPConfigView"),
};

FileResult VideoPiPOperation::process(const InputFile& input, const VideoPiPConfig& config,
                                      OperationContext& context) {
    if (config.overlayUrl.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Choose an overlay video first."));
    context.throwIfCancelled();
    const QString overlay = config.overlayUrl.toLocalFile();
    if (!hasVideo(input.path(), context) || !hasVideo(overlay, context))
        throw OperationError::unsupportedInput(QStringLiteral("Both files need a video track."));
    CompositionRequest request;
    request.segments.append({.source = input.path()});
    request.overlay = CompositionOverlay{
        .source = overlay,
        .place = config.placement(orientedVideoSize(input.path()), orientedVideoSize(overlay)),
    };
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("pip"), QStringLiteral("mp4"));
    exportComposition(request, writer, context);
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Composited PiP onto ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
