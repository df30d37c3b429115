/*
 * Writes an image in the format chosen in the config, which keeps it as an enum and shows it to
 * QML as a raw string. The default format is adjusted to what this machine can write, and process
 * tests the format again before it loads the image. The frame is then streamed into an
 * OutputWriter, which is committed only when the job has not been cancelled.
 */
#include "operations/image/ImageConvertOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageRewrite.h"

#include <QVariantMap>

#include <cmath>

namespace zintu {

// An unknown string leaves the format as it is. Setting the current format again emits nothing, so
// a two-way binding in QML comes to rest; a real change also refreshes showsQuality, which depends
// on the format.
void ImageConvertConfig::setTargetFormatRaw(const QString& raw) {
    const auto format = imageOutputFormat(raw);
    if (!format || *format == targetFormat) return;
    targetFormat = *format;
    Q_EMIT changed();
}

QString ImageConvertConfig::qualityText() const {
    return QString::number(static_cast<long long>(std::trunc(quality * 100.0)));
}

QVariantList ImageConvertConfig::formatOptions() { return writableImageFormatOptions(); }

ZINTU_OPERATION(ImageConvertOperation){
    .id = QStringLiteral("image.convert"),
    .title = QStringLiteral("Convert Image"),
    .icon = QStringLiteral("arrow.2.squarepath"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("convert image"), QStringLiteral("to png"), QStringLiteral("to jpeg"),
                 QStringLiteral("to heic"), QStringLiteral("to tiff"), QStringLiteral("change format"),
                 QStringLiteral("webp"), QStringLiteral("avif"), QStringLiteral("webp to png"),
                 QStringLiteral("avif to jpg"), QStringLiteral("webp to jpg")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("ImageConvertConfigView"),
    .badConfigReason = QStringLiteral("Bad convert config."),
};

// JPEG stays the default where it can be written; otherwise the first writable format in list
// order takes its place. If none is writable the config still says JPEG, and process reports the
// error.
std::unique_ptr<ImageConvertConfig> ImageConvertOperation::makeConfig(const InputList&) {
    auto config = std::make_unique<ImageConvertConfig>();
    if (!canWriteImageType(contentType(ImageOutputFormat::jpeg))) {
        for (ImageOutputFormat format : allImageOutputFormats()) {
            if (canWriteImageType(contentType(format))) {
                config->targetFormat = format;
                break;
            }
        }
    }
    return config;
}

FileResult ImageConvertOperation::process(const InputFile& input, const ImageConvertConfig& config,
                                          OperationContext& context) {
    const ImageOutputFormat format = config.targetFormat;
    const double quality = config.quality;
    const QString type = contentType(format);
    // The setter accepts every format it can parse, writable here or not, so the test is needed
    // even though the options list holds only writable ones.
    if (!canWriteImageType(type))
        throw OperationError::unsupportedInput(label(format) +
                                               QStringLiteral(" isn't writable on this computer."));

    // The pixels are decoded as they are written, a band of rows at a time.
    const ImageFrame frame = loadImageFrame(
        input.path(), 0, {.access = PixelAccess::streamed, .outputType = type, .context = &context});
    // Only JPEG is brought to sRGB; the other formats keep the colours in the space of the source.
    const TargetColourSpace target =
        format == ImageOutputFormat::jpeg ? TargetColourSpace::sRGB : TargetColourSpace::source;
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("converted"), fileExtension(format));
    writeImageFile(frame.image, writer, type, target, quality, frame.properties, &frame);
    // The streamed decoding has taken place inside the write, so this is the last point at which a
    // cancelled job can stop short of commit.
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" → ") +
                      label(format));
    return OutputFile::primary(path);
}

}  // namespace zintu
