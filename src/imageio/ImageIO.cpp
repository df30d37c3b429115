#include "imageio/ImageIO.h"
#include "imageio/ImagePropertiesData.h"

#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QUrl>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <mutex>

using vips::VError;
using vips::VImage;

namespace zintu {

namespace {

void quietGLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

QUrl urlOf(const QString& path) { return QUrl::fromLocalFile(path); }

QByteArray blobField(const VImage& image, const char* name) {
    if (image.get_typeof(name) != VIPS_TYPE_BLOB) return {};
    size_t length = 0;
    const void* data = image.get_blob(name, &length);
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}

// The metadata vips read with the pixels, completed by exiv2 from the file where vips keeps none
// (vips does not read EXIF from TIFF).
ImageProperties propertiesOf(const VImage& image, const QString& path) {
    ImageProperties properties;
    properties.setExifBlock(blobField(image, VIPS_META_EXIF_NAME));
    properties.setXmpPacket(blobField(image, VIPS_META_XMP_NAME));
    properties.setIptcBlock(blobField(image, VIPS_META_IPTC_NAME));
    if (properties.data().exif.empty()) {
        try {
            auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
            if (file.get()) {
                file->readMetadata();
                properties.data().exif = file->exifData();
                if (properties.data().iptc.empty()) properties.data().iptc = file->iptcData();
                if (properties.data().xmp.empty()) properties.data().xmp = file->xmpData();
            }
        } catch (const Exiv2::AnyError&) {
        } catch (const std::exception&) {
        }
    }
    return properties;
}

// The loader's name as vips_foreign_find_load gives it ("jpegload"), or empty when no loader that
// may see this file claims it.
QByteArray loaderFor(const QByteArray& file) {
    const char* loader = vips_foreign_find_load(file.constData());
    if (!loader) {
        vips_error_clear();
        return {};
    }
    return QByteArray(loader);
}

bool isSRGBProfile(const QByteArray& profile) {
    cmsHPROFILE handle = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!handle) return false;
    char description[256] = {};
    cmsGetProfileInfoASCII(handle, cmsInfoDescription, "en", "US", description, sizeof description);
    const bool rgb = cmsGetColorSpace(handle) == cmsSigRgbData;
    cmsCloseProfile(handle);
    return rgb && std::strstr(description, "sRGB") != nullptr;
}

struct WritableType {
    const char* mimeType;
    const char* extension;
    const char* probeSaver;  // an encode to try once, for savers whose codec may be missing
    const char* compression;
};
constexpr WritableType kWritableTypes[] = {
    {"image/jpeg", "jpg", nullptr, nullptr},  {"image/png", "png", nullptr, nullptr},
    {"image/tiff", "tiff", nullptr, nullptr}, {"image/heic", "heic", "heif", "hevc"},
    {"image/heif", "heif", "heif", "hevc"},   {"image/avif", "avif", "heif", "av1"},
    {"image/webp", "webp", nullptr, nullptr}, {"image/gif", "gif", nullptr, nullptr},
};

const WritableType* writableType(const QString& mimeType) {
    for (const WritableType& type : kWritableTypes)
        if (mimeType == QLatin1String(type.mimeType)) return &type;
    return nullptr;
}

bool probeWritable(const WritableType& type) {
    const QByteArray name = QByteArray("x.") + type.extension;
    if (!vips_foreign_find_save(name.constData())) {
        vips_error_clear();
        return false;
    }
    if (!type.probeSaver) return true;
    try {
        VImage tiny = VImage::black(16, 16, VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR);
        tiny = tiny.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        VipsBlob* blob = tiny.heifsave_buffer(VImage::option()->set("compression", type.compression));
        size_t length = 0;
        if (blob) vips_blob_get(blob, &length);
        if (blob) vips_area_unref(VIPS_AREA(blob));
        return length > 0;
    } catch (const VError&) {
        vips_error_clear();
        return false;
    }
}

// Removes the metadata fields vips would otherwise write (or rebuild EXIF from) on save.
void removeMetadataFields(VImage& image) {
    gchar** fields = vips_image_get_fields(image.get_image());
    for (gchar** field = fields; field && *field; ++field) {
        const char* name = *field;
        if (g_str_has_prefix(name, "exif-") || std::strcmp(name, VIPS_META_XMP_NAME) == 0 ||
            std::strcmp(name, VIPS_META_IPTC_NAME) == 0 || std::strcmp(name, VIPS_META_PHOTOSHOP_NAME) == 0)
            vips_image_remove(image.get_image(), name);
    }
    g_strfreev(fields);
}

bool exiv2Writes(const QString& mimeType) {
    return mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/png") ||
           mimeType == QLatin1String("image/tiff") || mimeType == QLatin1String("image/webp");
}

}  // namespace

void ensureImageIO() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("zintu") != 0) vips_error_clear();
        vips_block_untrusted_set(TRUE);
        if (qEnvironmentVariableIsEmpty("VIPS_CONCURRENCY")) vips_concurrency_set(1);
        // Each file is decoded once; a cache of operations would only hold on to big images.
        vips_cache_set_max(0);
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), quietGLog,
                          nullptr);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

QList<ImageOutputFormat> allImageOutputFormats() {
    return {ImageOutputFormat::jpeg, ImageOutputFormat::png, ImageOutputFormat::heic,
            ImageOutputFormat::tiff};
}

QString rawValue(ImageOutputFormat format) {
    switch (format) {
        case ImageOutputFormat::jpeg:
            return QStringLiteral("jpeg");
        case ImageOutputFormat::png:
            return QStringLiteral("png");
        case ImageOutputFormat::heic:
            return QStringLiteral("heic");
        case ImageOutputFormat::tiff:
            return QStringLiteral("tiff");
    }
    return {};
}

std::optional<ImageOutputFormat> imageOutputFormat(QStringView raw) {
    for (ImageOutputFormat format : allImageOutputFormats())
        if (raw == rawValue(format)) return format;
    return std::nullopt;
}

QString label(ImageOutputFormat format) { return rawValue(format).toUpper(); }

QString fileExtension(ImageOutputFormat format) {
    return format == ImageOutputFormat::jpeg ? QStringLiteral("jpg") : rawValue(format);
}

QString contentType(ImageOutputFormat format) { return QStringLiteral("image/") + rawValue(format); }

bool isLossy(ImageOutputFormat format) {
    return format == ImageOutputFormat::jpeg || format == ImageOutputFormat::heic;
}

int imageFrameCount(const QString& path) {
    ensureImageIO();
    const QByteArray file = QFile::encodeName(path);
    if (loaderFor(file).isEmpty()) return 0;
    try {
        const VImage header = VImage::new_from_file(file.constData());
        return header.get_typeof("n-pages") ? std::max(1, header.get_int("n-pages")) : 1;
    } catch (const VError&) {
        vips_error_clear();
        return 0;
    }
}

std::optional<ImageProperties> imageProperties(const QString& path) {
    ensureImageIO();
    const QByteArray file = QFile::encodeName(path);
    if (loaderFor(file).isEmpty()) return std::nullopt;
    try {
        const VImage header = VImage::new_from_file(file.constData());
        return propertiesOf(header, path);
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

ImageFrame loadImageFrame(const QString& path, int index, int shrink) {
    ensureImageIO();
    const QByteArray file = QFile::encodeName(path);
    const QByteArray loader = loaderFor(file);
    const auto cannotOpen = [&] {
        return OperationError::readFailed(urlOf(path), QStringLiteral("ImageIO couldn't open source"));
    };
    if (loader.isEmpty()) throw cannotOpen();

    VImage header;
    try {
        header = VImage::new_from_file(file.constData());
    } catch (const VError&) {
        vips_error_clear();
        throw cannotOpen();
    }
    const int count = header.get_typeof("n-pages") ? std::max(1, header.get_int("n-pages")) : 1;
    if (index < 0 || index >= count)
        throw OperationError::readFailed(
            urlOf(path),
            QStringLiteral("Requested frame %1 but source has %2 frame(s)").arg(index).arg(count));
    if (qint64(header.width()) * qint64(header.height()) > kMaxImagePixels)
        throw OperationError::readFailed(urlOf(path), QStringLiteral("Image too large"));

    const auto cannotDecode = [&] {
        return OperationError::readFailed(urlOf(path),
                                          QStringLiteral("ImageIO couldn't decode frame %1").arg(index));
    };
    try {
        vips::VOption* options =
            VImage::option()->set("access", VIPS_ACCESS_RANDOM)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
        if (index > 0) options->set("page", index);
        if (shrink > 1 && loader.startsWith("jpegload"))
            options->set("shrink", shrink >= 8 ? 8 : shrink >= 4 ? 4 : 2);
        VImage frame = VImage::new_from_file(file.constData(), options);
        if (qint64(frame.width()) * qint64(frame.height()) > kMaxImagePixels) throw cannotOpen();
        ImageFrame result{frame.copy_memory(), propertiesOf(header, path)};
        return result;
    } catch (const VError&) {
        vips_error_clear();
        throw cannotDecode();
    }
}

bool canWriteImageType(const QString& mimeType) {
    ensureImageIO();
    const WritableType* type = writableType(mimeType);
    if (!type) return false;
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QMutexLocker lock(&mutex);
    auto it = known.find(mimeType);
    if (it == known.end()) it = known.insert(mimeType, probeWritable(*type));
    return *it;
}

QString preferredImageExtension(const QString& mimeType) {
    const WritableType* type = writableType(mimeType);
    return type ? QString::fromLatin1(type->extension) : QString();
}

VImage convertImageToColorSpace(const VImage& image, TargetColourSpace target) {
    ensureImageIO();
    if (target == TargetColourSpace::source) return image;
    const QByteArray profile = blobField(image, VIPS_META_ICC_NAME);
    const bool eightBitSRGB = image.format() == VIPS_FORMAT_UCHAR &&
                              (image.interpretation() == VIPS_INTERPRETATION_sRGB) &&
                              (image.bands() == 3 || image.bands() == 4);
    try {
        if (!profile.isEmpty() && !isSRGBProfile(profile)) {
            return image.icc_transform("srgb", VImage::option()
                                                   ->set("embedded", true)
                                                   ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                                   ->set("depth", 8));
        }
        if (eightBitSRGB) return image;
        VImage out = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
        return out;
    } catch (const VError&) {
        vips_error_clear();
        try {
            VImage out = image.colourspace(VIPS_INTERPRETATION_sRGB);
            return out.format() == VIPS_FORMAT_UCHAR ? out : out.cast(VIPS_FORMAT_UCHAR);
        } catch (const VError&) {
            vips_error_clear();
            return image;
        }
    }
}

VImage applyOrientation(const VImage& image, int code) {
    switch (code) {
        case 2:
            return image.flip(VIPS_DIRECTION_HORIZONTAL);
        case 3:
            return image.rot(VIPS_ANGLE_D180);
        case 4:
            return image.flip(VIPS_DIRECTION_VERTICAL);
        case 5:
            return image.flip(VIPS_DIRECTION_HORIZONTAL).rot(VIPS_ANGLE_D270);
        case 6:
            return image.rot(VIPS_ANGLE_D90);
        case 7:
            return image.flip(VIPS_DIRECTION_HORIZONTAL).rot(VIPS_ANGLE_D90);
        case 8:
            return image.rot(VIPS_ANGLE_D270);
        default:
            return image;
    }
}

std::optional<QByteArray> pngData(const VImage& image) {
    ensureImageIO();
    try {
        VipsBlob* blob = image.pngsave_buffer();
        if (!blob) return std::nullopt;
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

void writeImageFile(const VImage& image, OutputWriter& writer, const QString& mimeType,
                    TargetColourSpace target, double quality, const ImageProperties& properties) {
    ensureImageIO();
    if (!canWriteImageType(mimeType))
        throw OperationError::unsupportedInput(QStringLiteral("ImageIO can't write ") + mimeType +
                                               QStringLiteral(" on this OS"));
    const QUrl outputUrl = urlOf(writer.path());
    const QString temporary = writer.temporaryPath();
    {
        QFile probe(temporary);
        if (!probe.open(QIODevice::WriteOnly))
            throw OperationError::writeFailed(outputUrl,
                                              QStringLiteral("Couldn't open destination for ") + mimeType);
    }
    const QByteArray file = QFile::encodeName(temporary);
    const int q = std::clamp(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0)), 1, 100);
    const bool lossy = mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/heic") ||
                       mimeType == QLatin1String("image/heif");
    const auto finalizeFailed = [&] {
        return OperationError::writeFailed(outputUrl, QStringLiteral("Finalize failed for ") + mimeType);
    };

    try {
        VImage out = convertImageToColorSpace(image, target);
        // JPEG has no alpha: transparent areas become white rather than the encoder's black.
        if (mimeType == QLatin1String("image/jpeg") && vips_image_hasalpha(out.get_image()))
            out = out.flatten(VImage::option()->set(
                "background", std::vector<double>(size_t(out.bands() - 1),
                                                  out.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0)));
        out = out.copy();
        removeMetadataFields(out);
        out.set(VIPS_META_ORIENTATION, properties.orientation());
        const bool viaExiv2 = exiv2Writes(mimeType);
        if (!viaExiv2) {
            const QByteArray exif = properties.exifBlock();
            if (!exif.isEmpty())
                vips_image_set_blob_copy(out.get_image(), VIPS_META_EXIF_NAME, exif.constData(),
                                         size_t(exif.size()));
            const QByteArray xmp = properties.xmpPacket();
            if (!xmp.isEmpty())
                vips_image_set_blob_copy(out.get_image(), VIPS_META_XMP_NAME, xmp.constData(),
                                         size_t(xmp.size()));
        }
        vips::VOption* options = VImage::option()->set("strip", false);
        if (mimeType == QLatin1String("image/jpeg")) {
            out.jpegsave(file.constData(), options->set("Q", q));
        } else if (mimeType == QLatin1String("image/png")) {
            out.pngsave(file.constData(), options);
        } else if (mimeType == QLatin1String("image/tiff")) {
            out.tiffsave(file.constData(), options);
        } else if (mimeType == QLatin1String("image/webp")) {
            out.webpsave(file.constData(), options);
        } else if (mimeType == QLatin1String("image/gif")) {
            out.gifsave(file.constData(), options);
        } else {
            const WritableType* type = writableType(mimeType);
            if (lossy) options->set("Q", q);
            out.heifsave(file.constData(), options->set("compression", type->compression));
        }
        if (viaExiv2 && !properties.isEmpty()) {
            auto written = Exiv2::ImageFactory::open(file.toStdString());
            if (!written.get()) throw finalizeFailed();
            written->readMetadata();
            written->setExifData(properties.data().exif);
            if (mimeType != QLatin1String("image/png") || !properties.data().iptc.empty())
                written->setIptcData(properties.data().iptc);
            written->setXmpData(properties.data().xmp);
            written->writeMetadata();
        }
    } catch (const VError&) {
        vips_error_clear();
        throw finalizeFailed();
    } catch (const Exiv2::AnyError&) {
        throw finalizeFailed();
    }
}

}  // namespace zintu
