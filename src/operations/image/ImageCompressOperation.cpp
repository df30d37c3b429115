/*
 * Encodes an image again at a chosen quality and reports how much smaller it became. The input's
 * MIME type picks the output type, and that choice then steers the decoding, the colour space
 * written and the file extension. The result is committed only after the cancel check, and the
 * size in the status line is taken from the committed file.
 */
#include "operations/image/ImageCompressOperation.h"

#include "framework/ByteCount.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageRewrite.h"
#include "platform/ContentType.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace zintu {

namespace {

// An animated PNG counts as a PNG. process loads frame 0 alone, so the output is a still picture.
bool isPng(const QString& type) {
    return type == QLatin1String("image/png") || type == QLatin1String("image/apng");
}
bool isTiff(const QString& type) { return type == QLatin1String("image/tiff"); }
bool isJpeg(const QString& type) {
    return type == QLatin1String("image/jpeg") || type == QLatin1String("image/pjpeg");
}
bool isHeif(const QString& type) {
    return type == QLatin1String("image/heic") || type == QLatin1String("image/heif") ||
           type == QLatin1String("image/heic-sequence") || type == QLatin1String("image/heif-sequence");
}

}  // namespace

// Truncation shows through where the product falls just under a whole number: 0.29 × 100 is
// 28.999… in floating point and gives "28".
QString ImageCompressConfig::qualityText() const {
    return QString::number(static_cast<long long>(std::trunc(quality * 100.0)));
}

// A plain path has no file scheme, so isLocalFile is false and the string is used as it stands.
// The search ends at the first match; an empty list gives false.
bool ImageCompressConfig::offersLosslessToggle(const QStringList& inputs) const {
    for (const QString& input : inputs) {
        const QUrl url(input);
        const QString path = url.isLocalFile() ? url.toLocalFile() : input;
        const QString type = ContentType::forFile(path).mimeName();
        if (isPng(type) || isTiff(type)) return true;
    }
    return false;
}

ZINTU_OPERATION(ImageCompressOperation){
    .id = QStringLiteral("image.compress"),
    .title = QStringLiteral("Compress Image"),
    .icon = QStringLiteral("arrow.down.circle"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("compress"), QStringLiteral("shrink"), QStringLiteral("optimize"),
                 QStringLiteral("reduce size"), QStringLiteral("smaller image"), QStringLiteral("tinypng")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("ImageCompressConfigView"),
};

// The order of the tests matters: the toggle is looked at before the rules that keep a PNG or TIFF
// in its own format, or it would have no effect.
ImageCompressOperation::OutputChoice ImageCompressOperation::outputChoice(const QString& type,
                                                                          bool losslessToJPEG) {
    const OutputChoice jpeg{QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    const OutputChoice heic{QStringLiteral("image/heic"), QStringLiteral("heic")};
    if ((isPng(type) || isTiff(type)) && losslessToJPEG) return jpeg;
    if (isJpeg(type)) return jpeg;
    if (isHeif(type)) return heic;
    if (isPng(type)) return {QStringLiteral("image/png"), QStringLiteral("png")};
    if (isTiff(type)) return {QStringLiteral("image/tiff"), QStringLiteral("tiff")};
    // Types outside the four families, such as WebP, become HEIC where this machine can write it
    // and JPEG otherwise.
    if (canWriteImageType(heic.mimeType)) return heic;
    return jpeg;
}

// Going from 4,000,000 to 1,100,000 bytes saves 72.5 %, shown as 72: truncating never overstates
// the saving. Going from 1000 to 999 bytes shows 0.
QString ImageCompressOperation::compressionReport(qint64 inputSize, std::optional<qint64> outputSize,
                                                  const QString& fileName) {
    // An input size below 1 has to leave here, since it is the divisor further down.
    if (!outputSize || inputSize < 1) return QStringLiteral("Compressed ") + fileName;
    const QString sizes = fileName + QStringLiteral(": ") + formatByteCount(inputSize) +
                          QStringLiteral(" → ") + formatByteCount(*outputSize);
    if (*outputSize >= inputSize) return sizes + QStringLiteral(" (already optimal)");
    const auto saved =
        static_cast<long long>(std::trunc((1.0 - double(*outputSize) / double(inputSize)) * 100.0));
    return sizes + QStringLiteral(" (") + QChar(0x2212) + QString::number(saved) + QStringLiteral("%)");
}

FileResult ImageCompressOperation::process(const InputFile& input, const ImageCompressConfig& config,
                                           OperationContext& context) {
    const OutputChoice choice = outputChoice(input.contentType().mimeName(), config.losslessToJPEG);
    ImageFrame frame =
        loadImageFrame(input.path(), 0,
                       {.access = PixelAccess::streamed, .outputType = choice.mimeType, .context = &context});
    const bool jpeg = choice.mimeType == QLatin1String("image/jpeg");
    // The orientation is changed in a copy; the frame, which is also passed to the writer, keeps
    // the properties it was loaded with.
    ImageProperties properties = frame.properties;
    // libheif hands out HEIF pixels already turned; the tag would turn them twice.
    if (isHeif(input.contentType().mimeName())) properties.setOrientation(1);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("compressed"), choice.extension);
    // JPEG output is converted to sRGB, while the other types stay in the colour space of the
    // source.
    writeImageFile(frame.image, writer, choice.mimeType,
                   jpeg ? TargetColourSpace::sRGB : TargetColourSpace::source, config.quality, properties,
                   &frame, {.smallest = true});
    // Checked after the write, which is where streamed pixels are decoded and most of the time
    // goes, and before commit, so a cancelled job doesn't get that far.
    context.throwIfCancelled();
    const QString path = writer.commit();
    const QFileInfo written(path);
    // Without a file to measure, the size stays empty and the report falls back to its short form.
    const std::optional<qint64> size =
        written.exists() ? std::optional<qint64>(written.size()) : std::nullopt;
    context.setStatus(compressionReport(input.size, size, input.fileName()));
    return OutputFile::primary(path);
}

}  // namespace zintu
