/*
 * Samples frames evenly across a movie and lays them out as a grid in one PNG. Process clamps the
 * panel's numbers, reads the frames in time order, sizes the sheet from the first frame and the
 * number actually read, then copies each into its cell. The file is committed only after the whole
 * image is written.
 */
#include "operations/video/VideoContactSheetOperation.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/video/VideoCommon.h"
#include "operations/video/VideoStills.h"

#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace zintu {

void VideoContactSheetConfig::setCount(double value) {
    if (value == count) return;
    count = value;
    Q_EMIT changed();
}

void VideoContactSheetConfig::setColumns(double value) {
    if (value == columns) return;
    columns = value;
    Q_EMIT changed();
}

ZINTU_OPERATION(VideoContactSheetOperation){
    .id = QStringLiteral("video.contact-sheet"),
    .title = QStringLiteral("Contact Sheet"),
    .icon = QStringLiteral("rectangle.grid.3x2"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("contact sheet"), QStringLiteral("video thumbnails"),
                 QStringLiteral("storyboard"), QStringLiteral("preview grid"),
                 QStringLiteral("thumbnail grid")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoContactSheetConfigView"),
};

namespace {

// A whole number of at least 1 from a stepper's double; NaN and the infinities give 1, and the
// panel's limits bound what a run without it may ask.
int wholeAtLeastOne(double value, int most) {
    if (!std::isfinite(value) || value < 1) return 1;
    // The limit is applied before the cast, as a double too large for int would make it undefined.
    // 12.7 gives 12, and 1000 with a limit of 48 gives 48.
    return int(std::min(std::trunc(value), double(most)));
}

}  // namespace

FileResult VideoContactSheetOperation::process(const InputFile& input, const VideoContactSheetConfig& config,
                                               OperationContext& context) {
    const int count = wholeAtLeastOne(config.count, 48);
    const int columns = wholeAtLeastOne(config.columns, 8);
    VideoFrameReader reader(input.path(), context, QSize(kCellLimit, kCellLimit));
    // With no known duration, every frame is asked for at time 0.
    const double duration = reader.duration().value_or(0.0);

    context.progress().setTotalUnitCount(count);
    std::vector<RgbFrame> frames;
    for (int i = 0; i < count; ++i) {
        context.throwIfCancelled();
        // Twelve frames of a 60 second movie are asked for at 0, 5, 10 and so on to 55, so the
        // very end is never requested. Multiplying by the double first keeps the division from
        // being an integer one.
        std::optional<RgbFrame> frame = reader.frameAt(duration * i / count, true);
        // The first miss ends the sampling, and the sheet is made from the frames read so far.
        if (!frame) break;
        frames.push_back(std::move(*frame));
        context.progress().setCompletedUnitCount(i + 1);
    }
    if (frames.empty())
        throw OperationError::failedBecause(
            QStringLiteral("contact-sheet"),
            QStringLiteral("No frames could be read from ") + input.fileName() + u'.');

    // The first frame sets the cell size for the whole sheet.
    const int w = frames.front().size.width();
    const int h = frames.front().size.height();
    const int m = int(frames.size());
    // Rounds up so a partly filled last row gets its space: 10 frames in 4 columns give 13 / 4 = 3
    // rows.
    const int rows = (m + columns - 1) / columns;
    RgbFrame sheet;
    // One more gap than cells each way leaves a border around the grid. The width counts all the
    // columns even when fewer frames were read.
    sheet.size = QSize(columns * w + (columns + 1) * kGap, rows * h + (rows + 1) * kGap);
    const qsizetype rowBytes = qsizetype(sheet.size.width()) * 3;
    sheet.pixels.resize(rowBytes * sheet.size.height());
    // The dark ground: 0.08, 0.08, 0.09 of full scale.
    for (qsizetype i = 0; i < sheet.pixels.size(); i += 3) {
        // 0.08 × 255 = 20.4 gives 20, and 0.09 × 255 = 22.95 gives 23.
        sheet.pixels[i] = char(20);
        sheet.pixels[i + 1] = char(20);
        sheet.pixels[i + 2] = char(23);
    }
    for (int k = 0; k < m; ++k) {
        const RgbFrame& frame = frames[size_t(k)];
        // Cells fill left to right, then down: with 4 columns, k = 5 lands in the second column of
        // the second row.
        const int left = kGap + (k % columns) * (w + kGap);
        const int top = kGap + (k / columns) * (h + kGap);
        // A frame of another size than the first (the stream changed size) is cropped or padded
        // into its cell rather than stretched.
        const int copyWidth = std::min(w, frame.size.width());
        const int copyHeight = std::min(h, frame.size.height());
        for (int y = 0; y < copyHeight; ++y)
            std::memcpy(sheet.pixels.data() + (top + y) * rowBytes + qsizetype(left) * 3,
                        frame.pixels.constData() + qsizetype(y) * frame.size.width() * 3,
                        size_t(copyWidth) * 3);
    }
    // The sheet now has its own copy of the pixels, so the frames are dropped before the image is
    // written. The status below counts with m, taken earlier.
    frames.clear();

    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("contact sheet"), QStringLiteral("png"));
    writeRgbImage(sheet, writer, QStringLiteral("image/png"));
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Made a %1-frame contact sheet of %2").arg(m).arg(input.fileName()));
    return OutputFile::primary(path);
}

}  // namespace zintu
