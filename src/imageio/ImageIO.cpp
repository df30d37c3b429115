#include "imageio/ImageIO.h"
#include "imageio/ImageMemory.h"
#include "imageio/ImagePropertiesData.h"
#include "imageio/ImageSniff.h"
#include "imageio/WebPImage.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutex>
#include <QUrl>

#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>
#include <vips/vector.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

using vips::VError;
using vips::VImage;

namespace zintu {

namespace {

void quietGLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

QUrl urlOf(const QString& path) { return QUrl::fromLocalFile(path); }

// The bytes of a metadata blob, copied while a reference keeps the blob alive.
QByteArray blobField(const VImage& image, const char* name) {
    if (image.get_typeof(name) != VIPS_TYPE_BLOB) return {};
    GValue value = G_VALUE_INIT;
    if (vips_image_get(image.get_image(), name, &value) != 0) {
        vips_error_clear();
        return {};
    }
    size_t length = 0;
    const void* data = vips_value_get_blob(&value, &length);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(data ? length : 0));
    g_value_unset(&value);
    return bytes;
}

// Replaces every metadata blob of a freshly loaded image with a copy the image owns. Some loaders
// (HEIF's colour profile and EXIF) attach bytes that live only as long as the loader's own image,
// so a copy of the pixels made from it would keep pointers to freed memory.
void ownMetadataBlobs(VipsImage* image) {
    gchar** fields = vips_image_get_fields(image);
    for (gchar** field = fields; field && *field; ++field) {
        if (vips_image_get_typeof(image, *field) != VIPS_TYPE_BLOB) continue;
        const QByteArray bytes = blobField(VImage(image, vips::NOSTEAL), *field);
        vips_image_set_blob_copy(image, *field, bytes.constData(), size_t(bytes.size()));
    }
    g_strfreev(fields);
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

// The length of the segments a JPEG stream begins with (its start marker and the APPn and COM
// segments, where metadata lives) once they are all in `bytes` and followed by another marker's
// first two bytes; 0 while more bytes are needed, -1 when the bytes are not a JPEG's.
qsizetype jpegHeaderLength(const QByteArray& bytes) {
    const auto at = [&](qsizetype i) { return uchar(bytes[i]); };
    if (bytes.size() < 2) return 0;
    if (at(0) != 0xFF || at(1) != 0xD8) return -1;
    qsizetype position = 2;
    while (true) {
        if (bytes.size() < position + 2) return 0;
        if (at(position) != 0xFF) return -1;
        const uchar marker = at(position + 1);
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) return position;
        if (bytes.size() < position + 4) return 0;
        const qsizetype length = (qsizetype(at(position + 2)) << 8) | at(position + 3);
        if (length < 2) return -1;
        position += 2 + length;
    }
}

// Takes the JPEG encoder's output and writes it to a file, every byte checked. The file's
// metadata goes into the stream as it passes: exiv2 writes it into a JPEG made of the stream's
// header segments alone, and that takes the header's place, so the picture is written once and
// never read back. What exiv2 writes is what it would write into the finished file.
class JpegMetadataSink {
public:
    JpegMetadataSink(int fd, const ImageProperties& properties) : m_fd(fd), m_properties(properties) {}

    // For the encoder, which must not see an exception: false when writing failed, and then
    // error() or metadataFailure() says why.
    bool write(const char* data, qsizetype length) {
        if (m_error || !m_metadataFailure.isEmpty()) return false;
        if (m_passing) return writeAll(data, length);
        try {
            m_header.append(data, length);
            const qsizetype header = jpegHeaderLength(m_header);
            if (header < 0) throw std::runtime_error("the encoder's output isn't a JPEG");
            if (header == 0) return true;
            const QByteArray withMetadata = headerWithMetadata(m_header.left(header));
            const QByteArray rest = m_header.mid(header);
            m_header = QByteArray();
            m_passing = true;
            return writeAll(withMetadata.constData(), withMetadata.size()) &&
                   writeAll(rest.constData(), rest.size());
        } catch (const Exiv2::AnyError& e) {
            m_metadataFailure = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            m_metadataFailure = QString::fromUtf8(e.what());
        }
        return false;
    }

    // Whether the whole stream went through, its header rewritten.
    bool complete() const { return m_passing && m_error == 0 && m_metadataFailure.isEmpty(); }
    int error() const { return m_error; }
    const QString& metadataFailure() const { return m_metadataFailure; }

private:
    QByteArray headerWithMetadata(const QByteArray& header) const {
        const QByteArray alone = header + QByteArray("\xFF\xD9", 2);
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(alone.constData()),
                                               long(alone.size()));
        if (!image.get()) throw std::runtime_error("exiv2 can't open the output");
        image->readMetadata();
        image->setExifData(m_properties.data().exif);
        image->setIptcData(m_properties.data().iptc);
        image->setXmpData(m_properties.data().xmp);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) throw std::runtime_error("exiv2 can't read back the header");
        const Exiv2::DataBuf written = io.read(io.size());
        io.close();
        const QByteArray bytes(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
        if (!bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9"))
            throw std::runtime_error("exiv2 wrote no JPEG header");
        return bytes.chopped(2);
    }

    bool writeAll(const char* data, qsizetype length) {
        while (length > 0) {
            const ssize_t written = ::write(m_fd, data, size_t(length));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                m_error = written < 0 ? errno : EIO;
                return false;
            }
            data += written;
            length -= written;
        }
        return true;
    }

    const int m_fd;
    const ImageProperties& m_properties;
    QByteArray m_header;
    bool m_passing = false;
    int m_error = 0;
    QString m_metadataFailure;
};

gint64 jpegSinkWrite(VipsTargetCustom*, const void* data, gint64 length, gpointer sink) {
    return static_cast<JpegMetadataSink*>(sink)->write(static_cast<const char*>(data), qsizetype(length))
               ? length
               : -1;
}

// The loaders Zintu runs on files from outside although libvips counts them untrusted, by their
// type names (which is what unblocking takes): Netpbm is libvips's own small parser, and librsvg
// is memory-safe and, given only a document in memory, cannot reach other files either. The
// Radiance reader is libvips's own as well, and OpenEXR's library checks its header's windows and
// offsets against the file; HDR pictures come in those two formats, and both were run on cut,
// garbled and vast-header files under the sanitizers (the image tests keep doing so). Each is run
// by name only, never found by a search.
constexpr const char* kAllowedUntrustedLoaders[] = {"VipsForeignLoadPpmFile", "VipsForeignLoadSvgBuffer",
                                                    "VipsForeignLoadRadFile", "VipsForeignLoadOpenexr"};

gboolean neverMatchesFile(const char*) { return FALSE; }
gboolean neverMatchesBuffer(const void*, size_t) { return FALSE; }
gboolean neverMatchesSource(VipsSource*) { return FALSE; }

// libvips's own loader search (which the window's thumbnails still use) asks every loader to look
// at a file, blocked or not, and some untrusted ones spin on what they are shown (the SVG loader
// never finishes on a gzip stream with bytes after its end) or run large parsers on it. An
// untrusted loader is never consulted: it only runs when the image I/O names it.
void* silenceUntrustedSniffer(void* loaderClass, void*, void*) {
    auto* loader = static_cast<VipsForeignLoadClass*>(loaderClass);
    if (!(VIPS_OPERATION_CLASS(loader)->flags & VIPS_OPERATION_UNTRUSTED)) return nullptr;
    if (loader->is_a) loader->is_a = neverMatchesFile;
    if (loader->is_a_buffer) loader->is_a_buffer = neverMatchesBuffer;
    if (loader->is_a_source) loader->is_a_source = neverMatchesSource;
    return nullptr;
}

qint64 megapixels(qint64 pixels) { return std::max<qint64>(1, qRound64(double(pixels) / 1e6)); }

OperationError tooLarge(const QString& path, const QString& size) {
    return OperationError::unsupportedInput(fileNameOf(path) + QStringLiteral(" is too large to process (") +
                                            size + QStringLiteral(")."));
}

// librsvg's parsed document takes about this many bytes for each byte of SVG.
constexpr qint64 kSvgParsedBytesPerByte = 40;

OperationError tooLarge(const QString& path, qint64 pixels) { return imageTooLarge(path, pixels); }

std::function<bool()> cancelledBy(const OperationContext* context) {
    return [context] { return context && context->isCancelled(); };
}

OperationError refusedFormat(const QString& path, const ImageKind& kind) {
    return OperationError::unsupportedInput(kind.format + QStringLiteral(" images (") + fileNameOf(path) +
                                            QStringLiteral(") aren't opened: ") + kind.refusal + u'.');
}

// The options a frame is decoded with, other than its page and size: the header is read with
// them too, so that a frame decoded at its stored size is read from the header's loader.
vips::VOption* decodeOptions() {
    return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

// A BMP decoded whole by Qt's reader, never by a loader found from the file's content, as 8-bit
// sRGB with an alpha band when the picture has one. Throws VError when it can't be decoded.
VImage decodeBmp(const QByteArray& file) {
    QFile device(QFile::decodeName(file));
    if (!device.open(QIODevice::ReadOnly)) throw VError("the BMP file can't be opened");
    QImageReader reader(&device, "bmp");
    reader.setAutoDetectImageFormat(false);
    QImage picture = reader.read();
    if (picture.isNull()) throw VError("the BMP picture can't be decoded");
    const bool alpha = picture.hasAlphaChannel();
    picture.convertTo(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (picture.isNull()) throw VError("the BMP picture can't be converted");
    // Rows packed one after the other, as libvips takes them: moved down in place.
    const int width = picture.width(), height = picture.height(), bands = alpha ? 4 : 3;
    const size_t row = size_t(width) * size_t(bands);
    uchar* bits = picture.bits();
    for (int y = 0; y < height; ++y) std::memmove(bits + size_t(y) * row, picture.constScanLine(y), row);
    VipsImage* copy =
        vips_image_new_from_memory_copy(bits, row * size_t(height), width, height, bands, VIPS_FORMAT_UCHAR);
    if (!copy) throw VError("the BMP picture can't be held");
    VImage image(copy);
    return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Runs the loader the file's first bytes name. `options` is consumed.
VImage runLoader(const ImageKind& kind, const QByteArray& file, vips::VOption* options) {
    if (kind.loader == kBmpLoader) {
        delete options;
        return decodeBmp(file);
    }
    VImage out;
    if (kind.loader == "svgload_buffer") {
        VipsBlob* blob = vips_blob_copy(kind.document.constData(), size_t(kind.document.size()));
        options->set("buffer", blob);
        vips_area_unref(VIPS_AREA(blob));
    } else {
        options->set("filename", file.constData());
    }
    VImage::call(kind.loader.constData(), options->set("out", &out));
    return out;
}

struct OpenedHeader {
    ImageKind kind;
    VImage header;
    // An SVG's header is its parsed document, many times the size of the file: its memory is
    // reserved for as long as the header lives.
    std::optional<ImageMemoryBudget::Reservation> parsed;
};

// The header of a file whose format the image I/O reads; throws the opening errors.
OpenedHeader openHeader(const QString& path, const QByteArray& file,
                        const OperationContext* context = nullptr) {
    OpenedHeader opened{identifyImageFile(path), {}, {}};
    if (opened.kind.verdict == ImageKind::Verdict::refused) throw refusedFormat(path, opened.kind);
    const auto cannotOpen = [&] {
        return OperationError::readFailed(urlOf(path), QStringLiteral("ImageIO couldn't open source"));
    };
    if (opened.kind.verdict != ImageKind::Verdict::readable) throw cannotOpen();
    if (!opened.kind.document.isEmpty()) {
        ImageMemoryBudget& budget = ImageMemoryBudget::shared();
        const qint64 parsed = opened.kind.document.size() * kSvgParsedBytesPerByte;
        if (parsed > budget.ceiling())
            throw tooLarge(
                path, QStringLiteral("%1 MB of SVG").arg((opened.kind.document.size() + (1 << 19)) >> 20));
        opened.parsed = budget.reserve(parsed, cancelledBy(context));
        if (!opened.parsed) throw CancellationError();
    }
    // A BMP's header stands for its picture, which is decoded only once its memory is reserved.
    if (opened.kind.loader == kBmpLoader) {
        const qint64 pixels = opened.kind.width * opened.kind.height;
        if (pixels > kMaxImagePixels) throw tooLarge(path, pixels);
        opened.header = VImage::black(int(opened.kind.width), int(opened.kind.height),
                                      VImage::option()->set("bands", opened.kind.bands));
        return opened;
    }
    try {
        opened.header = opened.kind.loader == "webpload" ? readWebPHeader(path)
                                                         : runLoader(opened.kind, file, decodeOptions());
    } catch (const VError&) {
        vips_error_clear();
        throw cannotOpen();
    }
    return opened;
}

int frameCountOf(const VImage& header) {
    return header.get_typeof("n-pages") ? std::max(1, header.get_int("n-pages")) : 1;
}

qint64 bytesPerPixel(const VImage& image) {
    // Radiance's packed samples are handed on as three floats.
    if (image.coding() == VIPS_CODING_RAD) return 3 * sizeof(float);
    return qint64(image.bands()) * qint64(vips_format_sizeof(image.format()));
}

// What the loader holds in memory beyond the rows it is asked for, for a decoded size of w × h:
// some decoders need a whole frame before they give a row, or (progressive JPEG) all of the
// file's coefficients at their stored size.
qint64 decoderBytes(const QByteArray& loader, const VImage& header, qint64 w, qint64 h, qint64 document) {
    const qint64 stored = qint64(header.width()) * header.height();
    const qint64 pixel = bytesPerPixel(header);
    const auto flag = [&](const char* name) { return header.get_typeof(name) && header.get_int(name); };
    if (loader == "webpload" || loader == "gifload") return w * h * 4 * 2;
    if (loader == "heifload") return w * h * std::max<qint64>(pixel, 3) * 4;
    // A strip or tile can be the whole picture, and libtiff reads one whole.
    if (loader == "tiffload") return w * h * pixel;
    // A scanline OpenEXR file is read whole into a picture of four floats a pixel.
    if (loader == "openexrload") return w * h * 16;
    if (loader == "jpegload" && flag("jpeg-multiscan")) return stored * header.bands() * 2;
    if (loader == "pngload" && flag("interlaced")) return w * h * pixel;
    // librsvg renders bands of 2000 rows, and holds the parsed document.
    if (loader == "svgload_buffer") return w * 2000 * 4 + document * kSvgParsedBytesPerByte;
    // Qt's picture and its 8-bit copy, then libvips's, whatever the access.
    if (loader == kBmpLoader) return w * h * 12;
    return 0;
}

// What an encoder holds while it writes a picture of `pixels` pixels of this type (JPEG, PNG and
// TIFF take rows as they come). Measured: the HEVC and AV1 encoders take some 20 bytes a pixel.
qint64 encoderBytes(const QString& mimeType, qint64 pixels) {
    if (mimeType == QLatin1String("image/webp")) return pixels * 8;
    if (mimeType == QLatin1String("image/gif")) return pixels * 12;
    if (mimeType == QLatin1String("image/heic") || mimeType == QLatin1String("image/heif") ||
        mimeType == QLatin1String("image/avif"))
        return pixels * 24 + (qint64(64) << 20);
    return 0;
}

// Rows in flight in a streamed pipeline: the loader's, the filters' and the encoder's buffers.
constexpr qint64 kStreamedRows = 1536;
// The program's own share of each file: metadata, colour transforms, buffers of the libraries.
constexpr qint64 kPerFileBytes = qint64(16) << 20;

}  // namespace

struct FrameSource {
    QString path;
    int index = 0;
    std::optional<OperationContext> context;
    std::optional<ImageMemoryBudget::Reservation> reservation;
    std::atomic<bool> decodeFailed{false};
    std::atomic<bool> cancelled{false};
};

namespace {

// Pixels pass through unchanged; a failure of the loader is recorded as the file's, and a
// cancelled run stops the decode between two bands of rows.
int watchGenerate(VipsRegion* out, void* sequence, void*, void* b, gboolean*) {
    auto* in = static_cast<VipsRegion*>(sequence);
    auto* source = static_cast<FrameSource*>(b);
    if (source->context && source->context->isCancelled()) {
        source->cancelled = true;
        vips_error("zintu", "%s", "cancelled");
        return -1;
    }
    if (vips_region_prepare(in, &out->valid) != 0) {
        source->decodeFailed = true;
        return -1;
    }
    return vips_region_region(out, in, &out->valid, out->valid.left, out->valid.top);
}

void releaseSource(VipsObject*, gpointer holder) {
    delete static_cast<std::shared_ptr<FrameSource>*>(holder);
}

// The source lives at least as long as the image: its memory is given back when the last
// picture made from the pixels is gone.
void keepWith(const VImage& image, const std::shared_ptr<FrameSource>& source) {
    g_signal_connect(image.get_image(), "close", G_CALLBACK(releaseSource),
                     new std::shared_ptr<FrameSource>(source));
}

VImage watched(const VImage& loaded, const std::shared_ptr<FrameSource>& source) {
    VipsImage* in = loaded.get_image();
    VipsImage* out = vips_image_new();
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr) != 0 ||
        vips_image_generate(out, vips_start_one, watchGenerate, vips_stop_one, in, source.get()) != 0) {
        g_object_unref(out);
        throw VError();
    }
    g_object_ref(in);
    vips_object_local(out, in);
    ownMetadataBlobs(out);
    VImage image(out);
    keepWith(image, source);
    return image;
}

// libvips compiles the SIMD code of a few operations (integer convolutions, the vertical Lanczos
// pass of a resize, morphology, abs) with liborc when one is built, and frees it when the
// operation goes. liborc 0.4.33 hands out and gives back that code memory without its lock: two
// threads splitting or merging its list of code chunks at once corrupt it, and the process
// crashes. Those operations' build, dispose and finalize are run under one lock, so the code is
// allocated and freed one at a time; the compiled code itself runs unlocked. Each class keeps
// its original methods in this table, filled once before any image work starts.
struct SerialisedClass {
    GType type = 0;
    int (*build)(VipsObject*) = nullptr;
    void (*dispose)(GObject*) = nullptr;
    void (*finalize)(GObject*) = nullptr;
};
constexpr const char* kCompilingClasses[] = {"VipsConvi", "VipsReducev", "VipsMorph", "VipsAbs"};
SerialisedClass gSerialised[std::size(kCompilingClasses)];
GRecMutex gCompiledCodeLock;

const SerialisedClass& serialisedClassOf(gpointer object) {
    const GType type = G_OBJECT_TYPE(object);
    for (const SerialisedClass& entry : gSerialised)
        if (entry.type && g_type_is_a(type, entry.type)) return entry;
    Q_UNREACHABLE();
}

// Recursive: building one of them may drop another one's last reference.
struct CompiledCodeLocker {
    CompiledCodeLocker() { g_rec_mutex_lock(&gCompiledCodeLock); }
    ~CompiledCodeLocker() { g_rec_mutex_unlock(&gCompiledCodeLock); }
};

int serialisedBuild(VipsObject* object) {
    const CompiledCodeLocker lock;
    return serialisedClassOf(object).build(object);
}

void serialisedDispose(GObject* object) {
    const CompiledCodeLocker lock;
    serialisedClassOf(object).dispose(object);
}

void serialisedFinalize(GObject* object) {
    const CompiledCodeLocker lock;
    serialisedClassOf(object).finalize(object);
}

void serialiseCompiledKernels() {
    for (size_t i = 0; i < std::size(kCompilingClasses); ++i) {
        const GType type = g_type_from_name(kCompilingClasses[i]);
        if (!type) {
            // A class this build can't find goes unguarded: compiled kernels off altogether then.
            vips_vector_set_enabled(FALSE);
            continue;
        }
        // Held for the life of the process: the class must stay as it is patched here.
        auto* objectClass = static_cast<VipsObjectClass*>(g_type_class_ref(type));
        auto* gobjectClass = G_OBJECT_CLASS(objectClass);
        gSerialised[i] = {type, objectClass->build, gobjectClass->dispose, gobjectClass->finalize};
        objectClass->build = serialisedBuild;
        gobjectClass->dispose = serialisedDispose;
        gobjectClass->finalize = serialisedFinalize;
    }
}

}  // namespace

OperationError imageTooLarge(const QString& path, qint64 pixels) {
    return tooLarge(path, QStringLiteral("%1 megapixels").arg(megapixels(pixels)));
}

void ensureImageIO() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("zintu") != 0) vips_error_clear();
        vips_block_untrusted_set(TRUE);
        for (const char* loader : kAllowedUntrustedLoaders) vips_operation_block_set(loader, FALSE);
        vips_foreign_map("VipsForeignLoad", silenceUntrustedSniffer, nullptr, nullptr);
        if (qEnvironmentVariableIsEmpty("VIPS_CONCURRENCY")) vips_concurrency_set(1);
        serialiseCompiledKernels();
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

QVariantList writableImageFormatOptions() {
    QVariantList options;
    for (ImageOutputFormat format : allImageOutputFormats())
        if (canWriteImageType(contentType(format)))
            options.append(QVariantMap{{QStringLiteral("value"), rawValue(format)},
                                       {QStringLiteral("label"), label(format)}});
    return options;
}

QString fileExtension(ImageOutputFormat format) {
    return format == ImageOutputFormat::jpeg ? QStringLiteral("jpg") : rawValue(format);
}

QString contentType(ImageOutputFormat format) { return QStringLiteral("image/") + rawValue(format); }

bool isLossy(ImageOutputFormat format) {
    return format == ImageOutputFormat::jpeg || format == ImageOutputFormat::heic;
}

int imageFrameCount(const QString& path) {
    ensureImageIO();
    try {
        return frameCountOf(openHeader(path, QFile::encodeName(path)).header);
    } catch (const OperationError&) {
        return 0;
    }
}

std::optional<ImageProperties> imageProperties(const QString& path) {
    ensureImageIO();
    try {
        return propertiesOf(openHeader(path, QFile::encodeName(path)).header, path);
    } catch (const OperationError&) {
        return std::nullopt;
    }
}

ImageHeader readImageHeader(const QString& path, const OperationContext* context) {
    ensureImageIO();
    const VImage header = openHeader(path, QFile::encodeName(path), context).header;
    return {header.width(), header.height(), frameCountOf(header), propertiesOf(header, path).orientation()};
}

ImageFrame loadImageFrame(const QString& path, int index, const FrameOptions& options) {
    ensureImageIO();
    const QByteArray file = QFile::encodeName(path);
    OpenedHeader opened = openHeader(path, file, options.context);
    const VImage& header = opened.header;
    const QByteArray& loader = opened.kind.loader;

    const int count = frameCountOf(header);
    if (index < 0 || index >= count)
        throw OperationError::readFailed(
            urlOf(path),
            QStringLiteral("Requested frame %1 but source has %2 frame(s)").arg(index).arg(count));
    const ImageProperties properties = propertiesOf(header, path);
    FramePlan plan{options.minScale, options.outputPixels};
    if (options.plan)
        plan = options.plan(ImageHeader{header.width(), header.height(), count, properties.orientation()});
    const qint64 storedPixels = qint64(header.width()) * qint64(header.height());
    if (storedPixels > kMaxImagePixels) throw tooLarge(path, storedPixels);

    // Decoders that can make a smaller picture than the stored one do so when the work allows.
    qint64 w = header.width(), h = header.height();
    const double minScale = std::clamp(plan.minScale, 1e-6, 1.0);
    int shrink = 1;
    double scale = 1.0;
    if (loader == "jpegload") {
        while (shrink < 8 && 1.0 / (shrink * 2) >= minScale) shrink *= 2;
        w = (w + shrink - 1) / shrink;
        h = (h + shrink - 1) / shrink;
    } else if (loader == "webpload" || loader == "svgload_buffer") {
        scale = minScale;
        w = std::max<qint64>(1, qRound64(double(w) * scale));
        h = std::max<qint64>(1, qRound64(double(h) * scale));
    }

    // A still WebP is decoded at once into the one picture the work then holds.
    const bool stillWebP = loader == "webpload" && isStillWebP(header);
    const qint64 decoded = w * h;
    const qint64 held = options.access == PixelAccess::whole || stillWebP
                            ? decoded * bytesPerPixel(header)
                            : w * kStreamedRows * bytesPerPixel(header);
    const qint64 needed =
        kPerFileBytes + held +
        (stillWebP ? 0 : decoderBytes(loader, header, w, h, opened.kind.document.size())) +
        encoderBytes(options.outputType, plan.outputPixels > 0 ? plan.outputPixels : decoded);
    ImageMemoryBudget& budget = ImageMemoryBudget::shared();
    if (needed > budget.ceiling()) throw tooLarge(path, storedPixels);
    // Frame 0 at its stored size is what the header's loader decodes: the file is not opened again.
    const bool fromHeader = loader != "svgload_buffer" && loader != "webpload" && loader != kBmpLoader &&
                            index == 0 && shrink == 1 && scale == 1.0;
    // The loader below parses an SVG again: the header's document goes first, with its share.
    if (opened.parsed) {
        opened.header = VImage();
        opened.parsed.reset();
    }

    auto source = std::make_shared<FrameSource>();
    source->path = path;
    source->index = index;
    if (options.context) source->context = *options.context;
    const OperationContext* context = options.context;
    source->reservation = budget.reserve(needed, cancelledBy(context));
    if (!source->reservation) throw CancellationError();

    try {
        VImage image;
        if (stillWebP) {
            image = decodeStillWebP(path, header, int(w), int(h));
        } else if (fromHeader) {
            image = opened.header;
        } else {
            vips::VOption* loadOptions = decodeOptions();
            if (index > 0) loadOptions->set("page", index);
            if (shrink > 1) loadOptions->set("shrink", shrink);
            if (scale < 1.0) loadOptions->set("scale", scale);
            image = runLoader(opened.kind, file, loadOptions);
        }
        if (qint64(image.width()) * qint64(image.height()) > kMaxImagePixels)
            throw tooLarge(path, storedPixels);
        image = watched(image, source);
        if (image.coding() == VIPS_CODING_RAD) image = image.rad2float();
        if (options.access == PixelAccess::whole && !stillWebP) image = image.copy_memory();
        keepWith(image, source);
        return ImageFrame{image, properties, source};
    } catch (const VError&) {
        vips_error_clear();
        if (source->cancelled) throw CancellationError();
        throw OperationError::readFailed(urlOf(path),
                                         QStringLiteral("ImageIO couldn't decode frame %1").arg(index));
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

OperationError unwritableImageType(const QString& mimeType) {
    const QString extension = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix().toUpper();
    return OperationError::unsupportedInput((extension.isEmpty() ? mimeType : extension) +
                                            QStringLiteral(" images can't be written on this computer."));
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

void editMetadataInPlace(OutputWriter& writer, const std::function<void(Exiv2::Image&)>& edit) {
    const QUrl outputUrl = urlOf(writer.path());
    QFile encoded(writer.temporaryPath());
    if (!encoded.open(QIODevice::ReadOnly))
        throw OperationError::writeFailed(outputUrl, encoded.errorString());
    const QByteArray bytes = encoded.readAll();
    if (encoded.error() != QFileDevice::NoError)
        throw OperationError::writeFailed(outputUrl, encoded.errorString());
    encoded.close();
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                           long(bytes.size()));
    if (!image.get())
        throw OperationError::writeFailed(outputUrl, QStringLiteral("exiv2 can't open the output"));
    image->readMetadata();
    edit(*image);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) throw OperationError::writeFailed(outputUrl, QStringLiteral("exiv2 lost the output"));
    const Exiv2::DataBuf result = io.read(long(io.size()));
    io.close();
    writer.replaceContent(
        QByteArrayView(reinterpret_cast<const char*>(result.pData_), qsizetype(result.size_)));
}

void writeImageFile(const VImage& image, OutputWriter& writer, const QString& mimeType,
                    TargetColourSpace target, double quality, const ImageProperties& properties,
                    const ImageFrame* from, const ImageEncodeOptions& encode) {
    ensureImageIO();
    if (!canWriteImageType(mimeType)) throw unwritableImageType(mimeType);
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
    // The library's own words go along: they quote the system's when the disk is full.
    const auto finalizeFailed = [&](const char* detail) {
        return OperationError::writeFailed(outputUrl, QStringLiteral("Finalize failed for ") + mimeType +
                                                          QStringLiteral(": ") + QString::fromUtf8(detail));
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
        if (encode.smallest && mimeType == QLatin1String("image/jpeg")) options->set("optimize_coding", true);
        if (encode.smallest && mimeType == QLatin1String("image/png")) options->set("compression", 9);
        // A JPEG takes its metadata as it is written (the other formats are rewritten after).
        const bool metadataInStream = mimeType == QLatin1String("image/jpeg") && !properties.isEmpty();
        if (metadataInStream) {
            const int fd = ::open(file.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0)
                throw OperationError::writeFailed(
                    outputUrl, QStringLiteral("Couldn't open destination for ") + mimeType);
            JpegMetadataSink sink(fd, properties);
            VipsTargetCustom* custom = vips_target_custom_new();
            g_signal_connect(custom, "write", G_CALLBACK(jpegSinkWrite), &sink);
            try {
                out.jpegsave_target(vips::VTarget(VIPS_TARGET(custom)), options->set("Q", q));
            } catch (const VError&) {
                ::close(fd);
                // What went wrong on the way to the file is the output's; anything else (a
                // streamed frame that fails to decode) goes on to the handler below.
                vips_error_clear();
                if (!sink.metadataFailure().isEmpty())
                    throw finalizeFailed(sink.metadataFailure().toUtf8().constData());
                if (sink.error()) throw finalizeFailed(std::strerror(sink.error()));
                throw;
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (::close(fd) != 0) throw finalizeFailed(std::strerror(errno));
            if (!sink.complete()) throw finalizeFailed("the encoder's output isn't a JPEG");
        } else if (mimeType == QLatin1String("image/jpeg")) {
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
        if (viaExiv2 && !metadataInStream && !properties.isEmpty()) {
            editMetadataInPlace(writer, [&](Exiv2::Image& written) {
                written.setExifData(properties.data().exif);
                if (mimeType != QLatin1String("image/png") || !properties.data().iptc.empty())
                    written.setIptcData(properties.data().iptc);
                written.setXmpData(properties.data().xmp);
            });
        }
    } catch (const VError& e) {
        vips_error_clear();
        // A streamed frame is decoded as it is written: what went wrong there is its file's.
        const FrameSource* source = from ? from->source.get() : nullptr;
        if (source && source->cancelled) throw CancellationError();
        if (source && source->decodeFailed)
            throw OperationError::readFailed(
                urlOf(source->path), QStringLiteral("ImageIO couldn't decode frame %1").arg(source->index));
        throw finalizeFailed(e.what());
    } catch (const Exiv2::AnyError& e) {
        throw finalizeFailed(e.what());
    }
}

}  // namespace zintu
