/*
 * Loads a picture, changes it and writes it back in the type of its input. rewriteImageFile takes
 * frame 0, applies the stored orientation, runs the caller's transform and passes the rendered
 * pixels on to writeLikeInput, which encodes them with the frame's properties and commits the
 * file. The status is set last, so it appears only for a committed output.
 */
#include "operations/image/ImageRewrite.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"

namespace zintu {

bool acceptsAllImages(const InputList& inputs) {
    // Without this check the loop would find nothing to object to in an empty list and accept it.
    if (inputs.isEmpty()) return false;
    for (const InputFile& input : inputs)
        if (!input.contentType.conformsTo(UniformType::Image)) return false;
    return true;
}

OutputFile writeLikeInput(const InputFile& input, OperationContext& context, const vips::VImage& image,
                          const ImageProperties& properties, const QString& suffix, double quality) {
    const QString type = input.contentType.mimeName();
    if (!canWriteImageType(type))
        throw OperationError::unsupportedInput(QStringLiteral("ImageIO can't write ") + type +
                                               QStringLiteral(" on this OS"));
    QString extension = OutputNaming::extension(input.path());
    // The data is written in the input's own type, so a name without an extension takes that
    // type's extension rather than one that would misname it.
    if (extension.isEmpty()) extension = preferredImageExtension(type);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()), suffix, extension);
    writeImageFile(image, writer, type, TargetColourSpace::source, quality, properties);
    context.throwIfCancelled();
    return OutputFile::primary(writer.commit());
}

OutputFile rewriteImageFile(const InputFile& input, OperationContext& context, const ImageRewrite& rewrite) {
    ImageFrame frame = loadImageFrame(input.path(), 0);
    const vips::VImage upright = applyOrientation(frame.image, frame.properties.orientation());
    vips::VImage result;
    try {
        // libvips computes lazily, so copy_memory renders the pixels here, where a VError can
        // still be reported under this rewrite's stage.
        result = rewrite.transform(upright).copy_memory();
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(rewrite.stage, QStringLiteral("Render failed"));
    }
    // The pixels are upright now: if an old code 6 stayed in the metadata, viewers would turn the
    // output by another 90°.
    frame.properties.setOrientation(1);
    OutputFile output =
        writeLikeInput(input, context, result, frame.properties, rewrite.suffix, rewrite.quality);
    context.setStatus(rewrite.statusVerb + QLatin1Char(' ') + input.fileName());
    return output;
}

}  // namespace zintu
