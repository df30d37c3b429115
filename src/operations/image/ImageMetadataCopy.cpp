/*
 * Changes the metadata of an image file without encoding its pixels again. The file is copied to
 * the output first and Exiv2 then works on that copy, so the input is only read. The change itself
 * comes in as a function on ImageProperties, a shape that stripPrivateMetadata fits, and
 * committing the writer is left to the caller.
 */
#include "operations/image/ImageMetadataCopy.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "imageio/ImageIO.h"
#include "imageio/ImagePropertiesData.h"
#include "imageio/ImageSniff.h"

#include <QFile>

namespace zintu {

// Goes by the content of the file, not its name. An empty string means that the file isn't
// readable as an image or that its loader has no type listed here.
QString sniffedImageType(const QString& path) {
    const ImageKind kind = identifyImageFile(path);
    if (kind.verdict != ImageKind::Verdict::readable) return {};
    if (kind.loader == "jpegload") return QStringLiteral("image/jpeg");
    if (kind.loader == "pngload") return QStringLiteral("image/png");
    if (kind.loader == "tiffload") return QStringLiteral("image/tiff");
    if (kind.loader == "webpload") return QStringLiteral("image/webp");
    if (kind.loader == "gifload") return QStringLiteral("image/gif");
    if (kind.loader == "ppmload") return QStringLiteral("image/x-portable-anymap");
    if (kind.loader == "svgload_buffer") return QStringLiteral("image/svg+xml");
    if (kind.loader == "heifload") {
        // HEIC and AVIF share a container and a loader, so the major brand in bytes 8 to 11 has to
        // tell them apart. A file that can't be opened or is too short counts as HEIC.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray head = file.read(12);
            if (head.mid(8, 4) == "avif" || head.mid(8, 4) == "avis") return QStringLiteral("image/avif");
        }
        return QStringLiteral("image/heic");
    }
    return {};
}

bool editsMetadataInPlace(const QString& mimeType) {
    return mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/png") ||
           mimeType == QLatin1String("image/tiff") || mimeType == QLatin1String("image/webp");
}

// The input's own extension wins even when the content disagrees: a PNG named photo.jpg keeps
// "jpg". The type is asked only for a name without an extension.
QString outputExtensionFor(const InputFile& input, const QString& mimeType) {
    QString extension = OutputNaming::extension(input.path());
    if (extension.isEmpty()) extension = preferredImageExtension(mimeType);
    return extension.isEmpty() ? QStringLiteral("img") : extension;
}

void editMetadataOfCopy(const InputFile& input, OutputWriter& writer, OperationContext& context,
                        const std::function<void(ImageProperties&)>& edit) {
    ensureImageIO();
    copyItem(input.path(), writer, &context);
    const QUrl outputUrl = QUrl::fromLocalFile(writer.path());
    try {
        editMetadataInPlace(writer, [&](Exiv2::Image& image) {
            // The edit works on copies of the three sets, which are put back only once it returns;
            // if it throws, the image object keeps its old metadata.
            ImageProperties properties;
            properties.data().exif = image.exifData();
            properties.data().iptc = image.iptcData();
            properties.data().xmp = image.xmpData();
            edit(properties);
            image.setExifData(properties.data().exif);
            image.setIptcData(properties.data().iptc);
            image.setXmpData(properties.data().xmp);
            // Exiv2 holds the raw XMP packet beside the parsed entries, so with no entries left
            // the packet is cleared as well. This has to follow setXmpData.
            if (properties.data().xmp.empty()) image.clearXmpPacket();
        });
    } catch (const OperationError&) {
        // An error that already has its own kind passes through as it is and isn't wrapped as a
        // write failure.
        throw;
    } catch (const Exiv2::AnyError& e) {
        throw OperationError::writeFailed(outputUrl,
                                          QStringLiteral("Finalize failed: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        throw OperationError::writeFailed(outputUrl,
                                          QStringLiteral("Finalize failed: ") + QString::fromUtf8(e.what()));
    }
}

// Other tags of the Image group stay, among them the orientation, without which a turned photo
// would be shown on its side, and the camera's make and model.
void stripPrivateMetadata(ImageProperties& properties) {
    Exiv2::ExifData& exif = properties.data().exif;
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName();
        const bool privateGroup = group == "Photo" || group == "GPSInfo" || group == "Iop" ||
                                  group == "Thumbnail" || group == "MakerNote" ||
                                  Exiv2::ExifTags::isMakerGroup(group);
        // The DNG serial sits with the image's own tags; the other serials are EXIF data.
        const bool serial = it->key() == "Exif.Image.CameraSerialNumber";
        // erase returns the entry after the removed one, so the iterator moves on by itself only
        // when nothing was erased; doing both would skip an entry.
        if (privateGroup || serial)
            it = exif.erase(it);
        else
            ++it;
    }
    // IPTC and XMP can repeat what was removed above, such as the place or the time, so both go
    // entirely.
    properties.data().iptc.clear();
    properties.data().xmp.clear();
}

}  // namespace zintu
