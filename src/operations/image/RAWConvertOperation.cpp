/*
 * Develops one camera RAW file into a JPEG or a 16-bit TIFF. LibRaw is given its parameters, opens
 * the file, and unpacks and develops it once the picture has passed a size check; the resulting
 * bitmap becomes a libvips image and goes out through an OutputWriter, along with the metadata
 * read separately from the same file. Cancelling reaches LibRaw through a progress callback, so a
 * cancelled run comes back as a failed status and has to be told apart from a real failure. The
 * output is committed only after a last check for cancelling.
 */
#include "operations/image/RAWConvertOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImagePropertiesData.h"
#include "operations/image/HDROperations.h"

#include <libraw/libraw.h>

#include <QFile>

#include <cmath>

using vips::VImage;

namespace zintu {

namespace {

// The camera's description of the picture, without what only fits the RAW file: its maker notes
// (offsets into that file), its image structure, and an orientation LibRaw has already applied.
ImageProperties developedProperties(const QString& path) {
    // Metadata is optional here: an exception while reading it ends the reading but not the
    // conversion, and whatever was gathered before it is still returned.
    ImageProperties properties;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get()) return properties;
        image->readMetadata();
        static const char* const imageTags[] = {
            "Exif.Image.Make",      "Exif.Image.Model",    "Exif.Image.DateTime",        "Exif.Image.Artist",
            "Exif.Image.Copyright", "Exif.Image.Software", "Exif.Image.ImageDescription"};
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            const std::string group = datum.groupName();
            // Two groups are kept whole, while Image entries must be in the list above:
            // Exif.Photo.ExposureTime passes by its group and Exif.Image.Artist by its key, but
            // Exif.Image.Compression is dropped.
            bool keep = group == "Photo" || group == "GPSInfo";
            for (const char* tag : imageTags) keep = keep || datum.key() == tag;
            if (keep) properties.data().exif.add(datum);
        }
        properties.data().iptc = image->iptcData();
        properties.data().xmp = image->xmpData();
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    // Set after the try block so that it also holds when reading threw midway. The value 1 means
    // upright; another one would make viewers turn the pixels a second time.
    properties.setOrientation(1);
    return properties;
}

// LibRaw calls this while it works and gives up with an error status once it returns non-zero. The
// data pointer is the context registered in process.
int progressCallback(void* data, enum LibRaw_progress, int, int) {
    return static_cast<const OperationContext*>(data)->isCancelled() ? 1 : 0;
}

// Owns the bitmap LibRaw allocates, so that it is freed on every way out of process, exceptions
// included.
struct MemImage {
    libraw_processed_image_t* image = nullptr;
    ~MemImage() {
        if (image) LibRaw::dcraw_clear_mem(image);
    }
};

}  // namespace

QString RAWConvertConfig::rawValue(Target target) {
    return target == Target::jpg ? QStringLiteral("JPEG") : QStringLiteral("TIFF");
}

std::optional<RAWConvertConfig::Target> RAWConvertConfig::targetFromRaw(const QString& raw) {
    if (raw == QLatin1String("JPEG")) return Target::jpg;
    if (raw == QLatin1String("TIFF")) return Target::tiff;
    return std::nullopt;
}

void RAWConvertConfig::setTargetRaw(const QString& raw) {
    const auto value = targetFromRaw(raw);
    // An unknown text leaves the target as it was, and setting the present value again emits
    // nothing.
    if (!value || *value == target) return;
    target = *value;
    Q_EMIT changed();
}

QString RAWConvertConfig::qualityText() const {
    // Cut off rather than rounded: 0.876 gives "87".
    return QString::number(static_cast<long long>(std::trunc(quality * 100.0)));
}

ZINTU_OPERATION(RAWConvertOperation){
    .id = QStringLiteral("image.raw-convert"),
    .title = QStringLiteral("RAW → JPG / TIFF"),
    .icon = QStringLiteral("camera.aperture"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("raw"), QStringLiteral("develop raw"), QStringLiteral("cr2"),
                 QStringLiteral("nef"), QStringLiteral("arw"), QStringLiteral("dng"),
                 QStringLiteral("raw to jpg")},
    .accepts = {.kinds = {{.mimeTypes = {"image/x-dcraw", "image/x-adobe-dng", "image/x-canon-cr2",
                                         "image/x-canon-cr3", "image/x-nikon-nef", "image/x-sony-arw",
                                         "image/x-fuji-raf", "image/x-olympus-orf", "image/x-panasonic-rw2",
                                         "image/x-pentax-pef"}},
                          {.extensions = {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "dng",
                                          "raf", "orf", "rw2", "pef", "srw", "x3f", "3fr", "fff"}}}},
    .view = ZINTU_VIEW("RAWConvertConfigView"),
};

FileResult RAWConvertOperation::process(const InputFile& input, const RAWConvertConfig& config,
                                        OperationContext& context) {
    ensureImageIO();  // exiv2's XMP parser is set up once, before any thread reads metadata
    const bool jpeg = config.target == RAWConvertConfig::Target::jpg;
    const double quality = config.quality;
    auto raw = std::make_unique<LibRaw>();
    libraw_output_params_t& params = raw->imgdata.params;
    params.use_camera_wb = 1;  // the camera's white balance
    params.output_color = 1;   // sRGB
    // The depth follows the target, since JPEG holds 8 bits a channel. The parameters have to be
    // in place before dcraw_process, which reads them.
    params.output_bps = jpeg ? 8 : 16;
    raw->set_progress_handler(progressCallback, &context);
    if (raw->open_file(QFile::encodeName(input.path()).constData()) != LIBRAW_SUCCESS)
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't open RAW"));
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // The larger of the full sensor area and the visible picture counts. Widening to 64 bits comes
    // before multiplying: 65,535 × 65,535 is 4,294,836,225, more than an int holds.
    const qint64 pixels =
        std::max(qint64(sizes.raw_width) * sizes.raw_height, qint64(sizes.width) * sizes.height);
    // Opening has read only the file's description, so a picture that is too large is refused
    // before unpack allocates memory for its pixels. The message gives rounded megapixels, at
    // least 1.
    if (pixels > kMaxImagePixels)
        throw OperationError::unsupportedInput(input.fileName() +
                                               QStringLiteral(" is too large to process (%1 megapixels).")
                                                   .arg(std::max<qint64>(1, qRound64(double(pixels) / 1e6))));
    const auto developFailed = [&input] {
        return OperationError::failedBecause(
            QStringLiteral("raw"),
            QStringLiteral("Couldn't develop the RAW picture in ") + input.fileName() + u'.');
    };
    // Developing needs unpacked data, so it runs only after a successful unpack, and status keeps
    // the first failure.
    int status = raw->unpack();
    if (status == LIBRAW_SUCCESS) status = raw->dcraw_process();
    // Asked before the status, because a cancelled step also returns an error and would otherwise
    // be reported as a picture that couldn't be developed.
    if (context.isCancelled()) throw CancellationError();
    if (status != LIBRAW_SUCCESS) throw developFailed();
    MemImage developed;
    int error = 0;
    developed.image = raw->dcraw_make_mem_image(&error);
    // The copy below assumes three interleaved channels of 8 or 16 bits, so any other result, such
    // as a single-channel one, is refused here.
    if (!developed.image || error != LIBRAW_SUCCESS || developed.image->type != LIBRAW_IMAGE_BITMAP ||
        developed.image->colors != 3 || (developed.image->bits != 8 && developed.image->bits != 16))
        throw developFailed();
    raw.reset();  // the developed picture is all that is needed from here

    const libraw_processed_image_t& image = *developed.image;
    const bool wide = image.bits == 16;
    VImage pixelsImage = memoryCopy(image.data, size_t(image.data_size), image.width, image.height, 3,
                                    wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    // Only the label changes, not the pixels: it tells libvips whether full scale is 65,535 or
    // 255.
    pixelsImage = pixelsImage.copy(
        VImage::option()->set("interpretation", wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB));
    const QString type = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/tiff");
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("developed"), jpeg ? QStringLiteral("jpg") : QStringLiteral("tiff"));
    writeImageFile(pixelsImage, writer, type, jpeg ? TargetColourSpace::sRGB : TargetColourSpace::source,
                   quality, developedProperties(input.path()));
    // The last point at which cancelling still keeps the written file from being committed.
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Developed ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
