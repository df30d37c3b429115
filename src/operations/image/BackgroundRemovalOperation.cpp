/*
 * Turns each picture into a PNG in which only the subject stays visible. process loads the frame
 * and bakes its orientation into the pixels; cutOut then brings the upright picture to four 8-bit
 * sRGB bands, asks the segmenter for a mask and multiplies it into the alpha band. The result is
 * written through an OutputWriter, and the path its commit returns is the one reported.
 */
#include "operations/image/BackgroundRemovalOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/ImageSizeLimits.h"
#include "vision/ForegroundSegmenter.h"

using vips::VImage;

namespace zintu {

ZINTU_OPERATION(BackgroundRemovalOperation){
    .id = QStringLiteral("image.remove-background"),
    .title = QStringLiteral("Remove Background"),
    .icon = QStringLiteral("person.and.background.dotted"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("remove background"), QStringLiteral("remove bg"), QStringLiteral("cut out"),
                 QStringLiteral("transparent"), QStringLiteral("subject")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

VImage BackgroundRemovalOperation::cutOut(const VImage& upright, const QString& fileName) {
    // A line of pixels has no edges to tell a subject from its background by.
    if (upright.width() < 2 || upright.height() < 2)
        throw imageTooSmall(fileName, QStringLiteral("background removal"),
                            QStringLiteral("find a subject in"), upright.width(), upright.height());
    VImage rgba;
    try {
        rgba = convertImageToColorSpace(upright, TargetColourSpace::sRGB);
        // Grey pictures, with or without alpha, arrive with one or two bands. Converting them
        // gives three or four, so the code below can take colour from bands 0 to 2.
        if (rgba.bands() == 1 || rgba.bands() == 2) rgba = rgba.colourspace(VIPS_INTERPRETATION_sRGB);
        if (rgba.format() != VIPS_FORMAT_UCHAR) rgba = rgba.cast(VIPS_FORMAT_UCHAR);
        // Three bands mean no transparency. A constant 255 makes every pixel opaque, so band 3 can
        // be read below without a special case.
        if (rgba.bands() == 3) rgba = rgba.bandjoin_const({255});
        // libvips evaluates lazily, so this copy is what runs the decoding and conversion. A
        // picture that fails to decode is therefore reported here as a prepare failure, and the
        // segmenter and the final join read the same finished pixels.
        rgba = rgba.copy_memory();
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("prepare"),
                                           QStringLiteral("Couldn't normalise orientation"));
    }
    const std::optional<VImage> mask = makeForegroundSegmenter()->subjectMask(rgba);
    if (!mask)
        throw OperationError::engineFailed(QStringLiteral("background removal"),
                                           QStringLiteral("No subject detected in ") + fileName);
    // Dividing by 255 keeps the product in the 8-bit range: an alpha of 128 under a mask value of
    // 128 gives about 64, and a mask of 0 clears the pixel whatever its alpha was.
    try {
        // The picture's own transparency stays: the subject's opacity is multiplied into it.
        const VImage alpha =
            (rgba.extract_band(3).cast(VIPS_FORMAT_USHORT) * *mask / 255).cast(VIPS_FORMAT_UCHAR);
        // Colour values are kept even where the pixel turns transparent. The closing copy only
        // sets the interpretation in the header; it converts no pixels.
        return rgba.extract_band(0, VImage::option()->set("n", 3))
            .bandjoin(alpha)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("background removal"),
                                           QStringLiteral("Couldn't render mask"));
    }
}

FileResult BackgroundRemovalOperation::process(const InputFile& input, OperationContext& context) {
    const ImageFrame frame = loadImageFrame(
        input.path(), 0,
        {.access = PixelAccess::whole, .outputType = QStringLiteral("image/png"), .context = &context});
    const VImage cut =
        cutOut(applyOrientation(frame.image, frame.properties.orientation()), input.fileName());
    // Last stop before the output is begun: a run cancelled during segmentation leaves here
    // without encoding anything.
    context.throwIfCancelled();

    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("no-bg"), QStringLiteral("png"));
    // No metadata: the orientation is in the pixels, and nothing of the source travels.
    writeImageFile(cut, writer, QStringLiteral("image/png"), TargetColourSpace::sRGB, 0.85,
                   ImageProperties());
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Removed background from ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
