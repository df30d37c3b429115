/*
 * Converts pictures to 8-bit sRGB, compressing light brighter than SDR white instead of cutting it
 * off. Both operations first try decodeHdrHeif on files whose content is HEIF or AVIF; it returns
 * linear light and its peak, or nothing if the picture is not PQ or HLG. That light goes through
 * toneMap and then encodeSdr, in this order, because the curve works on linear values. Other
 * pictures come from loadImageFrame, and HDRToSDROperation also tone-maps those with
 * floating-point samples. Metadata travels beside the pixels, and its orientation has to match
 * what the decoder already did.
 */
#include "operations/image/HDROperations.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ColorAdjustments.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/ImageMetadataCopy.h"
#include "platform/LocalNames.h"

#include <libheif/heif.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <memory>

using vips::VImage;

namespace zintu {

namespace {

// The luminance that becomes 1.0 in linear light. A highlight of 1000 cd/m² becomes about 4.93,
// and the PQ maximum of 10000 about 49.3.
constexpr double kSdrWhiteNits = 203.0;
// As a fraction of SDR white: everything brighter shares the remaining 0.2 of the output range.
constexpr double kKnee = 0.8;

// HEIC, as opposed to other HEIF files: shared-mime-info files both under image/heif, so the
// name tells them apart.
const QList<InputKind>& heicKinds() {
    // One list serves both isHeic and the descriptor of HEICToJPGOperation, so the two agree on
    // what counts as HEIC.
    static const QList<InputKind> kinds{
        {.mimeTypes = {QStringLiteral("image/heic")}},
        {.mimeTypes = {QStringLiteral("image/heif"), QStringLiteral("image/heic-sequence")},
         .extensions = {QStringLiteral("heic")}},
    };
    return kinds;
}
bool isHeic(const InputFile& input) {
    return std::any_of(heicKinds().begin(), heicKinds().end(),
                       [&](const InputKind& kind) { return kind.matches(input); });
}
bool isHeifFamily(const QString& type) {
    return type == QLatin1String("image/heic") || type == QLatin1String("image/heif") ||
           type == QLatin1String("image/avif");
}

// PQ (SMPTE ST 2084) signal to cd/m².
VImage pqToNits(const VImage& signal) {
    // A signal of 1 gives p = 1, and both numerator and denominator are 0.1640625, so the result
    // is the full 10000 cd/m².
    constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const VImage p = signal.pow(1.0 / m2);
    const VImage numerator = p - c1;
    // Near black the numerator is negative, -0.836 at signal 0, and a fractional power of it would
    // be undefined. Clipped, black comes out as 0.
    const VImage clipped = (numerator < 0).ifthenelse(0.0, numerator);
    return (clipped / (p * -c3 + c2)).pow(1.0 / m1) * 10000.0;
}

// HLG (BT.2100) signal to cd/m² on a 1000 cd/m² display.
VImage hlgToNits(const VImage& signal) {
    // The two branches meet at a signal of 0.5, where both give 1/12; a signal of 1 gives a scene
    // value of 1.
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    const VImage low = signal * signal / 3.0;
    const VImage high = (((signal - c) / a).exp() + b) / 12.0;
    const VImage scene = (signal <= 0.5).ifthenelse(low, high);
    // Luminance with the BT.2020 weights. Scaling all bands by its power of 0.2 gives an overall
    // gamma of 1.2 without changing their ratios. A grey signal of 0.75 has a scene value of about
    // 0.265 and ends at about 203 cd/m², which is SDR white.
    const VImage y =
        scene.extract_band(0) * 0.2627 + scene.extract_band(1) * 0.6780 + scene.extract_band(2) * 0.0593;
    const VImage safe = (y > 1e-6).ifthenelse(y, 1e-6);
    return scene * safe.pow(0.2) * 1000.0;
}

// These deleters hand each libheif object to its own release function, so the early returns and
// throws in decodeHdrHeif leak nothing.
struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

}  // namespace

// Has three outcomes that callers rely on: a picture, an empty result that sends them to the
// ordinary loader, or an exception. The transfer is checked before any pixels are decoded, so a
// standard-range file costs only the reading of its header data.
std::optional<HdrPicture> decodeHdrHeif(const QString& path, const OperationContext& context) {
    const QUrl url = QUrl::fromLocalFile(path);
    const auto unreadable = [&] {
        return OperationError::readFailed(url, QStringLiteral("ImageIO couldn't decode frame 0"));
    };
    std::unique_ptr<heif_context, HeifContextDeleter> heif(heif_context_alloc());
    if (!heif || heif_context_read_from_file(heif.get(), QFile::encodeName(path).constData(), nullptr).code !=
                     heif_error_Ok)
        throw unreadable();
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(heif.get(), &rawHandle).code != heif_error_Ok)
        throw unreadable();
    // Declared after the context, so it is released before it.
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);

    heif_color_profile_nclx* nclx = nullptr;
    // Without an nclx profile there is no transfer to recognise, so the picture is left to the
    // ordinary loader.
    if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code != heif_error_Ok || !nclx)
        return std::nullopt;
    // Both values are copied out before the profile is freed.
    const int transfer = nclx->transfer_characteristics;
    const bool bt2020 = nclx->color_primaries == heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    heif_nclx_color_profile_free(nclx);
    const bool pq = transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ;
    const bool hlg = transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
    if (!pq && !hlg) return std::nullopt;

    // 64-bit, so that the product below cannot overflow: 50000 × 50000 is already more than an int
    // holds.
    const qint64 w = heif_image_handle_get_width(handle.get()),
                 h = heif_image_handle_get_height(handle.get());
    if (w < 1 || h < 1) throw unreadable();
    if (w * h > kMaxImagePixels)
        throw OperationError::unsupportedInput(fileNameOf(path) +
                                               QStringLiteral(" is too large to process (%1 megapixels).")
                                                   .arg(std::max<qint64>(1, qRound64(double(w * h) / 1e6))));
    context.throwIfCancelled();
    heif_image* rawImage = nullptr;
    // Asks for three 16-bit little-endian samples a pixel, which is where the 6 bytes a pixel
    // below come from.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE,
                          nullptr)
            .code != heif_error_Ok)
        throw unreadable();
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The number of bits that carry the signal, not the 16 that store it; it sets the divisor
    // further down.
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // A stride shorter than a row's samples would make the copy below read beyond the row.
    if (!plane || bits < 8 || bits > 16 || width < 1 || height < 1 || stride < width * 6) throw unreadable();

    // Rows packed for libvips, then owned by it.
    QByteArray packed(qsizetype(width) * height * 6, Qt::Uninitialized);
    // The stride may include padding, which libvips does not expect: at a width of 1001, exactly
    // 6006 bytes are taken from each row.
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + qsizetype(y) * width * 6, plane + qsizetype(y) * stride,
                    size_t(width) * 6);
    const VImage samples =
        memoryCopy(packed.data(), size_t(packed.size()), width, height, 3, VIPS_FORMAT_USHORT);
    // Brings the code values to 0...1; 10-bit samples are divided by 1023.
    const VImage signal = samples.cast(VIPS_FORMAT_FLOAT) / double((1 << bits) - 1);
    VImage light = (pq ? pqToNits(signal) : hlgToNits(signal)) / kSdrWhiteNits;
    if (bt2020) {
        // BT.2020 to BT.709 primaries, linear light.
        light = light.recomb(VImage::new_matrixv(3, 3, 1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083,
                                                 -0.0182, -0.1006, 1.1187));
        // Colours outside BT.709 come out negative: pure BT.2020 green has a red of -0.5876 times
        // its strength.
        light = (light < 0).ifthenelse(0.0, light);
    }
    HdrPicture picture;
    // Computed once into memory, because the three maxima below and the later tone mapping each
    // read all the pixels.
    picture.linear = light.copy_memory();
    const VImage r = picture.linear.extract_band(0), g = picture.linear.extract_band(1),
                 b = picture.linear.extract_band(2);
    // At least 1, and at exactly 1 toneMap returns the picture unchanged.
    picture.peak = std::max({r.max(), g.max(), b.max(), 1.0});
    return picture;
}

// The scalar form of the formula in toneMap; a change to one has to be made in the other. With a
// headroom of 4, D = 3.2 and c = 0.64 / 3 = 0.213, so 4 maps to 0.8 + 3.2 / 16 = 1, and SDR white
// itself to about 0.90.
double HDRToSDROperation::toneCurve(double m, double headroom) {
    // D - R equals headroom - 1, so this test also keeps the division below away from zero.
    if (headroom <= 1.0 || m <= kKnee) return m;
    const double d = m - kKnee, D = headroom - kKnee, R = 1.0 - kKnee;
    const double c = D * R / (D - R);
    return kKnee + d / (1.0 + d / c);
}

VImage HDRToSDROperation::toneMap(const VImage& rgb, double headroom) {
    if (headroom <= 1.0) return rgb;
    const double D = headroom - kKnee, R = 1.0 - kKnee;
    const double c = D * R / (D - R);
    const VImage r = rgb.extract_band(0), g = rgb.extract_band(1), b = rgb.extract_band(2);
    const VImage mx0 = (r > g).ifthenelse(r, g);
    const VImage m = (mx0 > b).ifthenelse(mx0, b);
    const VImage d = m - kKnee;
    const VImage mapped = (m <= kKnee).ifthenelse(m, d / (d / c + 1.0) + kKnee);
    // Keeps the division defined for black, where the factor becomes 0 / 1e-6 = 0.
    const VImage safe = (m > 1e-6).ifthenelse(m, 1e-6);
    return rgb * (mapped / safe);
}

ZINTU_OPERATION(HDRToSDROperation){
    .id = QStringLiteral("image.hdr-to-sdr"),
    .title = QStringLiteral("HDR → SDR"),
    .icon = QStringLiteral("sun.max"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("hdr to sdr"), QStringLiteral("tone map"), QStringLiteral("flatten hdr"),
                 QStringLiteral("sdr")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

namespace {

// Linear light (1 = SDR white) to 8-bit sRGB.
VImage encodeSdr(const VImage& linear) {
    VImage encoded = linearToSrgb(linear);
    // Rounded before the cast, which would otherwise drop the fraction and darken the values
    // slightly.
    encoded = (encoded * 255.0).round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
    // Changes only the label, not the samples, so that later steps read them as sRGB.
    return encoded.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

// Picks one of three ways to the pixels: a decoded PQ or HLG picture, a floating-point picture
// measured and tone-mapped here, or a plain conversion for the rest. The first has no ImageFrame,
// so its metadata is read separately and the writer gets a null frame.
FileResult HDRToSDROperation::process(const InputFile& input, OperationContext& context) {
    const QString inputType = input.contentType().mimeName();
    // JPEG and HEIC inputs become JPEG; everything else, AVIF included, becomes PNG, which can
    // keep transparency.
    const bool jpeg = inputType == QLatin1String("image/jpeg") || isHeic(input);
    const QString type = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");
    const QString sniffed = sniffedImageType(input.path());

    std::optional<HdrPicture> hdr;
    if (isHeifFamily(sniffed)) hdr = decodeHdrHeif(input.path(), context);
    std::optional<ImageFrame> frame;
    ImageProperties properties;
    if (hdr) {
        properties = imageProperties(input.path()).value_or(ImageProperties());
    } else {
        // Whole rather than streamed, because a floating-point picture is read once for its peak
        // and again for the result.
        frame = loadImageFrame(input.path(), 0,
                               {.access = PixelAccess::whole, .outputType = type, .context = &context});
        properties = frame->properties;
    }
    VImage out;
    try {
        if (hdr) {
            out = encodeSdr(toneMap(hdr->linear, hdr->peak));
        } else if (frame->image.format() == VIPS_FORMAT_FLOAT ||
                   frame->image.format() == VIPS_FORMAT_DOUBLE) {
            // Floating-point pictures hold light beyond white: scene-referred when libvips calls
            // them scRGB, sRGB-encoded otherwise.
            VImage image = frame->image;
            const bool alpha = vips_image_hasalpha(image.get_image());
            VImage rgb = image.extract_band(0, VImage::option()->set("n", std::min(3, image.bands())));
            // A grey picture, with or without alpha, has its first band repeated to make three.
            if (rgb.bands() < 3)
                rgb = rgb.extract_band(0).bandjoin(rgb.extract_band(0)).bandjoin(rgb.extract_band(0));
            rgb = rgb.cast(VIPS_FORMAT_FLOAT);
            if (image.interpretation() != VIPS_INTERPRETATION_scRGB) rgb = srgbToLinear(rgb);
            rgb = (rgb < 0).ifthenelse(0.0, rgb);
            const double peak = std::max(
                {rgb.extract_band(0).max(), rgb.extract_band(1).max(), rgb.extract_band(2).max(), 1.0});
            out = encodeSdr(toneMap(rgb, peak));
            // Alpha skips the tone curve and is only clamped and scaled: 0.25 becomes 64. JPEG
            // cannot store it, so it is left out there.
            if (alpha && !jpeg) {
                const VImage a = image.extract_band(image.bands() - 1);
                out = out.bandjoin(((a < 0).ifthenelse(0.0, (a > 1).ifthenelse(1.0, a)) * 255.0)
                                       .round(VIPS_OPERATION_ROUND_RINT)
                                       .cast(VIPS_FORMAT_UCHAR));
            }
        } else {
            // Standard range already: only put into 8-bit sRGB.
            out = convertImageToColorSpace(frame->image, TargetColourSpace::sRGB);
        }
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("tone-map"), QStringLiteral("Render failed"));
    }
    // libheif turned HEIF pixels upright; other pictures keep their stored pixels and tag.
    if (isHeifFamily(sniffed)) properties.setOrientation(1);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("sdr"), jpeg ? QStringLiteral("jpg") : QStringLiteral("png"));
    writeImageFile(out, writer, type, TargetColourSpace::sRGB, 0.9, properties, frame ? &*frame : nullptr);
    // The last chance to stop before the file is committed.
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Tone-mapped ") + input.fileName());
    return OutputFile::primary(path);
}

ZINTU_OPERATION(HEICToJPGOperation){
    .id = QStringLiteral("image.heic-to-jpg"),
    .title = QStringLiteral("HEIC → JPG"),
    .icon = QStringLiteral("photo.on.rectangle.angled"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("to jpg"), QStringLiteral("jpeg"), QStringLiteral("convert heic"),
                 QStringLiteral("heic to jpeg")},
    .accepts = {.kinds = heicKinds()},
};

// Tone-maps PQ and HLG photos exactly as HDRToSDROperation does, and passes other photos to the
// writer as they were loaded, with sRGB as the target.
FileResult HEICToJPGOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("jpg"), QStringLiteral("jpg"));
    const QString type = QStringLiteral("image/jpeg");
    // An HDR photo is tone-mapped rather than shown with its PQ or HLG signal read as sRGB.
    std::optional<HdrPicture> hdr;
    if (isHeifFamily(sniffedImageType(input.path()))) hdr = decodeHdrHeif(input.path(), context);
    std::optional<ImageFrame> frame;
    // Streaming is enough here, as no peak has to be measured before the pixels are written.
    if (!hdr)
        frame = loadImageFrame(input.path(), 0,
                               {.access = PixelAccess::streamed, .outputType = type, .context = &context});
    ImageProperties properties =
        frame ? frame->properties : imageProperties(input.path()).value_or(ImageProperties());
    // libheif has applied the file's rotation: the pixels are upright, and the tag says so.
    properties.setOrientation(1);
    if (hdr) {
        VImage out;
        try {
            out = encodeSdr(HDRToSDROperation::toneMap(hdr->linear, hdr->peak));
        } catch (const vips::VError&) {
            vips_error_clear();
            throw OperationError::engineFailed(QStringLiteral("tone-map"), QStringLiteral("Render failed"));
        }
        // No frame exists on this path, so the metadata reaches the writer through properties
        // alone.
        writeImageFile(out, writer, type, TargetColourSpace::sRGB, 0.85, properties);
    } else {
        writeImageFile(frame->image, writer, type, TargetColourSpace::sRGB, 0.85, properties, &*frame);
    }
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Converted ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
