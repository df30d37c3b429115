#include "operations/image/StripMetadataOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/ImageMetadataCopy.h"

namespace zintu {

ZINTU_OPERATION(StripMetadataOperation){
    .id = QStringLiteral("image.strip-metadata"),
    .title = QStringLiteral("Strip Metadata"),
    .icon = QStringLiteral("eye.slash"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("strip metadata"), QStringLiteral("remove exif"),
                 QStringLiteral("remove gps"), QStringLiteral("remove location"),
                 QStringLiteral("clear metadata"), QStringLiteral("privacy"), QStringLiteral("scrub")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

FileResult StripMetadataOperation::process(const InputFile& input, OperationContext& context) {
    const QString type = sniffedImageType(input.path());
    if (type.isEmpty()) throw OperationError::readFailed(input.url, QStringLiteral("Couldn't open image"));
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("no metadata"), outputExtensionFor(input, type));
    const bool inPlace = editsMetadataInPlace(type);
    if (inPlace) {
        // The image data is not touched: the pixels, and every page of a TIFF, stay as they were.
        editMetadataOfCopy(input, writer, context, stripPrivateMetadata);
    } else {
        // exiv2 cannot rewrite these types: frame 0 is encoded again without the metadata.
        ImageFrame frame = loadImageFrame(
            input.path(), 0, {.access = PixelAccess::streamed, .outputType = type, .context = &context});
        ImageProperties properties = frame.properties;
        stripPrivateMetadata(properties);
        // HEIF pixels come out of libheif already turned by the file's rotation.
        if (type == QLatin1String("image/heic") || type == QLatin1String("image/avif"))
            properties.setOrientation(1);
        writeImageFile(frame.image, writer, type, TargetColourSpace::source, 0.9, properties, &frame);
    }
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(
        QStringLiteral("Cleaned ") + input.fileName() +
        (inPlace ? QString() : QStringLiteral(" (encoded again: only its first frame is kept)")));
    return OutputFile::primary(path);
}

}  // namespace zintu
