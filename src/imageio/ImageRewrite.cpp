#include "imageio/ImageRewrite.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"

namespace zintu {

OutputFile writeLikeInput(const InputFile& input, OperationContext& context, const vips::VImage& image,
                          const ImageFrame& frame, const ImageProperties& properties, const QString& suffix,
                          double quality) {
    const QString type = input.contentType().mimeName();
    if (!canWriteImageType(type)) throw unwritableImageType(type);
    QString extension = OutputNaming::extension(input.path());
    // The data is written in the input's own type, so a name without an extension takes that
    // type's extension rather than one that would misname it.
    if (extension.isEmpty()) extension = preferredImageExtension(type);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()), suffix, extension);
    writeImageFile(image, writer, type, TargetColourSpace::source, quality, properties, &frame);
    context.throwIfCancelled();
    return OutputFile::primary(writer.commit());
}

OutputFile rewriteImageFile(const InputFile& input, OperationContext& context, const ImageRewrite& rewrite) {
    const ImageHeader header = readImageHeader(input.path(), &context);
    // Orientations 1 and 2 need no row of the picture before the one above it.
    const bool streams = rewrite.readsTopToBottom && (header.orientation == 1 || header.orientation == 2);
    const bool sideways = header.orientation >= 5;
    const qint64 w = sideways ? header.height : header.width, h = sideways ? header.width : header.height;
    const QString type = input.contentType().mimeName();
    // A result past the pixel limit (a wide border on a picture near it) is refused before the
    // picture is decoded.
    const qint64 outputPixels = rewrite.outputPixels ? rewrite.outputPixels(w, h) : 0;
    if (outputPixels > kMaxImagePixels) throw imageTooLarge(input.path(), outputPixels);
    ImageFrame frame = loadImageFrame(input.path(), 0,
                                      {.access = streams ? PixelAccess::streamed : PixelAccess::whole,
                                       .outputType = type,
                                       .outputPixels = outputPixels,
                                       .context = &context});
    const vips::VImage upright = applyOrientation(frame.image, frame.properties.orientation());
    vips::VImage result;
    try {
        // Evaluated while it is written: the frame is all the memory the rewrite holds.
        result = rewrite.transform(upright);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(rewrite.stage, QStringLiteral("Render failed"));
    }
    frame.properties.setOrientation(1);
    // EXIF keeps the embedded preview under this prefix.
    if (rewrite.dropsThumbnail) frame.properties.removeDictionary("Exif.Thumbnail.");
    OutputFile output =
        writeLikeInput(input, context, result, frame, frame.properties, rewrite.suffix, rewrite.quality);
    context.setStatus(rewrite.statusVerb + QLatin1Char(' ') + input.fileName());
    return output;
}

}  // namespace zintu
