#pragma once

// The shared image input and output of every operation that reads or writes raster images.
// Decoding, colour and encoding are libvips's; metadata is exiv2's. Everything here may be called
// from any thread.

#include "imageio/ImageProperties.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vips/vips8>

namespace Exiv2 {
class Image;
}

namespace zintu {

class OperationContext;
class OperationError;
class OutputWriter;

// Starts libvips once per process: refuses its untrusted loaders (Debian's build links some that
// must never see a hostile file) and keeps them from even looking at files, and keeps its own
// thread pool small, because the batch runner already works on several files at once. Every
// helper below calls it; calling it again is free.
void ensureImageIO();

// Images larger than this many pixels (width × height of one frame, read from the header) are
// refused before anything is decoded.
inline constexpr qint64 kMaxImagePixels = qint64(1) << 28;  // about 268 megapixels

// The refusal of a picture past what image work holds, named by its file and its size:
// unsupportedInput "<name> is too large to process (<n> megapixels).".
OperationError imageTooLarge(const QString& path, qint64 pixels);

// The raster formats that image conversion and page export can write.
enum class ImageOutputFormat { jpeg, png, heic, tiff };

QList<ImageOutputFormat> allImageOutputFormats();                          // in the order above
QString rawValue(ImageOutputFormat format);                                // "jpeg", "png", "heic", "tiff"
std::optional<ImageOutputFormat> imageOutputFormat(QStringView rawValue);  // exact raw values only
QString label(ImageOutputFormat format);                                   // "JPEG", "PNG", "HEIC", "TIFF"
QString fileExtension(ImageOutputFormat format);                           // "jpg", "png", "heic", "tiff"
QString contentType(ImageOutputFormat format);                             // the MIME type: "image/jpeg", ...
// True for the formats whose encoder takes a lossy quality (JPEG and HEIC).
bool isLossy(ImageOutputFormat format);

// How an operation reads a frame's pixels, which decides what its file holds in memory.
enum class PixelAccess {
    streamed,  // once, from top to bottom, while the output is written: a few rows at a time
    whole,     // decoded into memory, to be read in any order as often as needed
};

// What the header of a file's first frame says, read without decoding its pixels.
struct ImageHeader {
    int width = 0;
    int height = 0;
    int frames = 1;
    int orientation = 1;  // EXIF 1-8
};

// What work whose output size follows from the stored size needs of the decode: see FrameOptions.
struct FramePlan {
    double minScale = 1.0;
    qint64 outputPixels = 0;
};

struct FrameOptions {
    PixelAccess access = PixelAccess::whole;
    // The smallest fraction of the stored size the pixels are needed at: a loader that can (JPEG,
    // WebP, SVG) decodes at a smaller size, never below this fraction.
    double minScale = 1.0;
    // The MIME type the pixels will be written as, and the pixel count of that output (0: as many as
    // decoded): encoders that hold a whole picture count towards the file's memory.
    QString outputType;
    qint64 outputPixels = 0;
    // The run the file belongs to: waiting for memory, and decoding, stop when it is cancelled.
    const OperationContext* context = nullptr;
    // For work that needs the stored size first: called with the header before anything is
    // decoded, and its answer replaces minScale and outputPixels, so the header is read once. It
    // may throw, to refuse the file.
    std::function<FramePlan(const ImageHeader&)> plan = nullptr;
};

// What a loaded frame's file shares with everything made from its pixels: its part of the image
// memory budget, and whether decoding failed or was cancelled (a streamed frame decodes while
// its output is written).
struct FrameSource;

// One decoded frame: the pixels (as the file stores them: not turned upright), and the frame's
// metadata. The pixels carry their colour profile as vips's "icc-profile-data" field.
struct ImageFrame {
    vips::VImage image;
    ImageProperties properties;
    std::shared_ptr<FrameSource> source;
};

// The metadata of a file's first image, or none when it cannot be opened as an image.
std::optional<ImageProperties> imageProperties(const QString& path);

// The header of an image file. Throws the opening errors of loadImageFrame, and CancellationError
// when `context`'s run is cancelled while an SVG waits for memory to be parsed in.
ImageHeader readImageHeader(const QString& path, const OperationContext* context = nullptr);

// Decodes frame `index` (0-based) of an image file, once its share of the image memory budget is
// free (see ImageMemory.h). Throws OperationError
//   readFailed carrying the file and one of "ImageIO couldn't open source", "Requested frame <i>
//     but source has <n> frame(s)" or "ImageIO couldn't decode frame <i>",
//   unsupportedInput "<Format> images (<name>) aren't opened: <why>." for a format Zintu refuses,
//   unsupportedInput "<name> is too large to process (<n> megapixels)." for more than
//     kMaxImagePixels, or more than the memory budget lets one file hold;
// and CancellationError when the options' run is cancelled.
ImageFrame loadImageFrame(const QString& path, int index, const FrameOptions& options = {});

// The number of frames (pages) the header announces, without decoding; 0 when unreadable.
int imageFrameCount(const QString& path);

// Whether this machine can really write files of this MIME type (exact, case-sensitive name).
bool canWriteImageType(const QString& mimeType);
// The formats this build can write, as a view's choices: {"value": raw value, "label": label}.
QVariantList writableImageFormatOptions();
// The refusal for an image of a type that canWriteImageType rejects: "PPM images can't be written
// on this computer.", the type named by its usual extension.
OperationError unwritableImageType(const QString& mimeType);

// The colour space an image is written in.
enum class TargetColourSpace {
    sRGB,    // 8-bit sRGB, converted through the image's own profile when it has one
    source,  // the pixels as decoded, with their own profile
};

// The image in the target colour space: the very same image when nothing needs converting.
vips::VImage convertImageToColorSpace(const vips::VImage& image, TargetColourSpace target);

// Turns pixels the way a viewer shows a file tagged with EXIF orientation `code` (1-8); other
// codes leave the image as it is.
vips::VImage applyOrientation(const vips::VImage& image, int code);

// PNG bytes of an image, or none when encoding fails.
std::optional<QByteArray> pngData(const vips::VImage& image);

// Edits with exiv2 the metadata of the picture in `writer`'s temporary: `edit` gets the picture
// with its metadata read, and what exiv2 makes of it is written back through the writer, every
// byte checked (exiv2 writes a file back without looking at whether its writes went through, and
// a full disk left a picture cut short). exiv2 holds the result in memory in any case; so does
// this. Throws OperationError writeFailed naming the output when the temporary can't be read or
// written, and passes exiv2's errors and `edit`'s on.
void editMetadataInPlace(OutputWriter& writer, const std::function<void(Exiv2::Image&)>& edit);

// The one image writer. Encodes `image` as `mimeType` into writer.temporaryPath() and returns;
// the caller commits the writer (so a failure leaves no file under the output's name). The image
// is first put into `target`; `quality` (0...1) is used only for JPEG, HEIC and HEIF; the
// properties are written as the file's metadata (EXIF, IPTC, XMP) as far as the format holds them.
// `from` is the frame the pixels come from, when they come from one: a streamed frame is decoded
// here, and its failures are its file's. Throws OperationError:
//   unwritableImageType(mimeType) when canWriteImageType is false,
//   writeFailed (the output's final path) "Couldn't open destination for <type>" or
//   "Finalize failed for <type>: <library's words>" when encoding or writing the metadata fails,
//   readFailed (the frame's file) "ImageIO couldn't decode frame <i>" when decoding `from` fails;
// and CancellationError when `from`'s run is cancelled while it is decoded.
// With `smallest`, the encoders spend time for size: JPEG with optimised Huffman tables, PNG at
// deflate level 9.
struct ImageEncodeOptions {
    bool smallest = false;
};
void writeImageFile(const vips::VImage& image, OutputWriter& writer, const QString& mimeType,
                    TargetColourSpace target, double quality, const ImageProperties& properties,
                    const ImageFrame* from = nullptr, const ImageEncodeOptions& encode = {});

// The extension of the files of a MIME type that canWriteImageType accepts ("jpg" for
// image/jpeg), or empty for another type: outputs of an input without an extension take it.
QString preferredImageExtension(const QString& mimeType);

}  // namespace zintu
