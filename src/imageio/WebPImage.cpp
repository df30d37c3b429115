/*
 * Reads WebP files in two separate steps that each map the file anew. The first parses the
 * container and returns a vips image with only layout and metadata; the second takes that header
 * and decodes the pixels straight into a vips memory image. The fields "n-pages" and
 * "zintu-webp-animated", set in the first step, let a caller tell a still picture from an
 * animation before choosing to decode. Failures surface as VError.
 */
#include "imageio/WebPImage.h"

#include <QFile>

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

using vips::VError;
using vips::VImage;

namespace zintu {

namespace {

// The message must be in the vips error buffer before the throw, because a default-constructed
// VError takes its text from there.
[[noreturn]] void fail(const char* message) {
    vips_error("webp", "%s", message);
    throw VError();
}

// The file's bytes, mapped for as long as this lives.
struct MappedFile {
    QFile file;
    const uchar* data = nullptr;
    size_t size = 0;
    explicit MappedFile(const QString& path) : file(path) {
        // An empty file is refused here, as there would be nothing to map. When the constructor
        // throws, `file` is still destroyed and so closed.
        if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) fail("unable to open");
        size = size_t(file.size());
        data = file.map(0, file.size());
        if (!data) fail("unable to map");
    }
};

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// Looks up the first chunk of that name; without one the field stays unset. The bytes are copied
// because the chunk points into the mapping, which ends with the caller. Zeroing the iterator lets
// it be released even when nothing was found.
void copyChunk(WebPDemuxer* demux, const char* fourcc, VipsImage* image, const char* field) {
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk))
        vips_image_set_blob_copy(image, field, chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
}

}  // namespace

VImage readWebPHeader(const QString& path) {
    const MappedFile mapped(path);
    const WebPData data{mapped.data, mapped.size};
    // Declared after `mapped` so that it is destroyed first: the demuxer reads from the mapped
    // bytes without owning them.
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) fail("not a WebP file");
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    const uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    // These bounds also make the conversions of width and height to int below lossless.
    if (width < 1 || height < 1 || width > VIPS_MAX_COORD || height > VIPS_MAX_COORD || frames < 1)
        fail("bad WebP header");
    WebPBitstreamFeatures features{};
    // Either source is enough: the container's flag, or the bitstream's own features when the flag
    // is not set. The result fixes the bands at 4 or 3, and decoding later picks its pixel format
    // from that.
    const bool alpha =
        (flags & ALPHA_FLAG) ||
        (WebPGetFeatures(mapped.data, mapped.size, &features) == VP8_STATUS_OK && features.has_alpha);

    VipsImage* header = vips_image_new();
    vips_image_init_fields(header, int(width), int(height), alpha ? 4 : 3, VIPS_FORMAT_UCHAR,
                           VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    // Takes over the reference, so `header` stays valid as long as `image` does and is released
    // with it.
    VImage image(header);
    vips_image_set_int(header, "n-pages", int(frames));
    // Only the field's presence is tested later, so an animation of a single frame does not count
    // as still.
    if (flags & ANIMATION_FLAG) vips_image_set_int(header, "zintu-webp-animated", 1);
    copyChunk(demux.get(), "ICCP", header, VIPS_META_ICC_NAME);
    copyChunk(demux.get(), "EXIF", header, VIPS_META_EXIF_NAME);
    copyChunk(demux.get(), "XMP ", header, VIPS_META_XMP_NAME);
    return image;
}

bool isStillWebP(const VImage& header) {
    return !header.get_typeof("zintu-webp-animated") &&
           (!header.get_typeof("n-pages") || header.get_int("n-pages") == 1);
}

VImage decodeStillWebP(const QString& path, const VImage& header, int w, int h) {
    const MappedFile mapped(path);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) fail("libwebp version mismatch");
    // The file is opened again since the header was read, so its size is compared with the
    // header's before anything is allocated.
    if (WebPGetFeatures(mapped.data, mapped.size, &config.input) != VP8_STATUS_OK ||
        config.input.has_animation || config.input.width != header.width() ||
        config.input.height != header.height())
        fail("not a still WebP");
    // Scaling only goes down; a side longer than the stored one is refused.
    if (w < 1 || h < 1 || w > header.width() || h > header.height()) fail("bad size");

    VipsImage* out = vips_image_new_memory();
    VImage image(out);
    // The header's metadata first (the whole field set is copied), then the picture's own layout.
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, header.get_image(), nullptr) != 0)
        throw VError();
    vips_image_init_fields(out, w, h, header.bands(), VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    // Allocates the pixels from the layout just set, so the row address, stride and size below are
    // valid only after this.
    if (vips_image_write_prepare(out) != 0) throw VError();

    // Bytes per pixel must match the bands: 100 × 50 pixels in three bands make a stride of 300
    // and a size of 15,000.
    config.output.colorspace = header.bands() == 4 ? MODE_RGBA : MODE_RGB;
    // libwebp writes into the vips image's memory and does not own it, so freeing the decoder's
    // buffer leaves the pixels in place.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = VIPS_IMAGE_ADDR(out, 0, 0);
    config.output.u.RGBA.stride = int(VIPS_IMAGE_SIZEOF_LINE(out));
    config.output.u.RGBA.size = size_t(VIPS_IMAGE_SIZEOF_IMAGE(out));
    if (w != header.width() || h != header.height()) {
        config.options.use_scaling = 1;
        config.options.scaled_width = w;
        config.options.scaled_height = h;
    }
    const VP8StatusCode status = WebPDecode(mapped.data, mapped.size, &config);
    // Comes before the status check because fail() throws and would skip it.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) fail("unable to decode");
    return image;
}

}  // namespace zintu
