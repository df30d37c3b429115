#include "imageio/ImageSniff.h"

#include "imageio/ImageIO.h"

#include <QFile>

#include <vips/vips.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <iterator>

namespace zintu {

namespace {

constexpr qint64 kSniffBytes = 4096;

bool at(const QByteArray& head, qsizetype offset, const char* magic, qsizetype length) {
    return head.size() >= offset + length &&
           std::memcmp(head.constData() + offset, magic, size_t(length)) == 0;
}
template <qsizetype N>
bool at(const QByteArray& head, qsizetype offset, const char (&magic)[N]) {
    return at(head, offset, magic, N - 1);
}

ImageKind readable(const char* loader, const char* format) {
    ImageKind kind;
    kind.verdict = ImageKind::Verdict::readable;
    kind.loader = loader;
    kind.format = QString::fromLatin1(format);
    return kind;
}

// Formats with a decoder on this system that Zintu never runs on files from outside.
ImageKind refused(const char* format, bool onlyImageMagick) {
    ImageKind kind;
    kind.verdict = ImageKind::Verdict::refused;
    kind.format = QString::fromLatin1(format);
    kind.refusal = onlyImageMagick ? QStringLiteral(
                                         "the only reader for them here is ImageMagick, which Zintu never "
                                         "gives files from outside")
                                   : QStringLiteral("their decoder isn't safe with files from outside");
    return kind;
}

// The brands of an ISO media file ("ftyp" box) that libheif decodes as a still image.
bool isHeifBrand(const QByteArray& head) {
    static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                         "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
    if (!at(head, 4, "ftyp")) return false;
    for (const char* brand : brands)
        if (at(head, 8, brand, 4)) return true;
    return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Netpbm: "P1" to "P6" then white space.
bool isNetpbm(const QByteArray& head) {
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && isSpace(head[2]);
}

// A binary Netpbm header (P4, P5, P6) as the format defines it, with a size an image can have and
// all the pixel data it announces present in a file of `fileSize` bytes. libvips's reader takes a
// negative or overflowing width as it comes and reads on past the end of the data.
// OpenEXR's reader gives up on a header whose data window is empty or inverted, or whose table of
// line offsets runs past the end of the file, but leaves some of its memory behind each time; such
// a file is turned away here instead. A sound header names a box2i data window and a known
// compression, its attributes end within the first 64 KB, and a scanline file holds at least its
// table of block offsets (the compression decides how many lines a block holds).
bool isSoundOpenExrHeader(QFile& file) {
    constexpr qint64 kMaxHeader = 64 * 1024;
    constexpr quint32 kTiledFlag = 0x200;
    file.seek(0);
    const QByteArray head = file.read(kMaxHeader);
    if (head.size() < 8) return false;
    quint32 version = 0;
    std::memcpy(&version, head.constData() + 4, 4);
    qsizetype pos = 8;
    const auto cString = [&](QByteArray& out) {
        const qsizetype end = head.indexOf('\0', pos);
        if (end < 0 || end - pos > 255) return false;
        out = head.mid(pos, end - pos);
        pos = end + 1;
        return true;
    };
    qint64 height = 0;
    int linesPerBlock = 0;
    for (;;) {
        QByteArray name, type;
        if (!cString(name)) return false;
        if (name.isEmpty()) break;
        if (!cString(type) || type.isEmpty() || pos + 4 > head.size()) return false;
        qint32 size = 0;
        std::memcpy(&size, head.constData() + pos, 4);
        pos += 4;
        if (size < 0 || pos + size > head.size()) return false;
        if (name == "dataWindow") {
            if (type != "box2i" || size != 16) return false;
            qint32 box[4];
            std::memcpy(box, head.constData() + pos, 16);
            const qint64 w = qint64(box[2]) - box[0] + 1, h = qint64(box[3]) - box[1] + 1;
            if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX) return false;
            height = h;
        } else if (name == "compression") {
            if (type != "compression" || size != 1) return false;
            constexpr int kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
            const auto method = quint8(head[pos]);
            if (method >= std::size(kLines)) return false;
            linesPerBlock = kLines[method];
        }
        pos += size;
    }
    if (height == 0 || linesPerBlock == 0) return false;
    return (version & kTiledFlag) || pos + (height + linesPerBlock - 1) / linesPerBlock * 8 <= file.size();
}

bool isSoundBinaryNetpbm(const QByteArray& head, qint64 fileSize) {
    qsizetype i = 2;
    const auto number = [&](qint64 max) -> qint64 {
        while (i < head.size() && (isSpace(head[i]) || head[i] == '#')) {
            if (head[i] == '#')
                while (i < head.size() && head[i] != '\n' && head[i] != '\r') ++i;
            else
                ++i;
        }
        qint64 value = 0;
        const qsizetype start = i;
        while (i < head.size() && head[i] >= '0' && head[i] <= '9' && i - start < 10)
            value = value * 10 + (head[i++] - '0');
        if (i == start || i >= head.size() || !isSpace(head[i]) || value < 1 || value > max) return -1;
        return value;
    };
    const char kind = head[1];
    const qint64 width = number(VIPS_MAX_COORD);
    const qint64 height = width > 0 ? number(VIPS_MAX_COORD) : -1;
    const qint64 maxval = kind == '4' ? 1 : height > 0 ? number(65535) : -1;
    if (width < 1 || height < 1 || maxval < 1) return false;
    const qint64 dataStart = i + 1;  // one white-space character ends the header
    const qint64 sample = maxval > 255 ? 2 : 1;
    const qint64 data =
        kind == '4' ? (width + 7) / 8 * height : width * height * (kind == '6' ? 3 : 1) * sample;
    return fileSize - dataStart >= data;
}

quint32 bigEndian32(const char* bytes) {
    return quint32(quint8(bytes[0])) << 24 | quint32(quint8(bytes[1])) << 16 |
           quint32(quint8(bytes[2])) << 8 | quint32(quint8(bytes[3]));
}

// A PNG whose header announces a picture the format allows, whose chunks all lie within the file,
// and whose image data is enough to hold that picture. libpng takes a chunk's length as it
// comes and makes up the rows an image's data lacks: a file of a few dozen bytes announcing a
// picture of hundreds of megapixels would be decoded, row after missing row, into a picture of
// that size. Deflate packs at most 1032 bytes into one, so image data of fewer than a 1032nd of
// the picture's bytes cannot be the picture. Reads the chunks' headers only.
bool isSoundPng(QFile& file) {
    constexpr qint64 kMaxDeflateRatio = 1032;
    constexpr quint32 kMaxChunkLength = 0x7FFFFFFF;
    const qint64 size = file.size();
    if (!file.seek(8)) return false;
    const QByteArray ihdr = file.read(8 + 13 + 4);
    if (ihdr.size() < 25 || bigEndian32(ihdr.constData()) != 13 || !ihdr.mid(4, 4).startsWith("IHDR"))
        return false;
    const quint32 width = bigEndian32(ihdr.constData() + 8), height = bigEndian32(ihdr.constData() + 12);
    const int depth = quint8(ihdr[16]), colourType = quint8(ihdr[17]);
    if (width < 1 || height < 1 || width > kMaxChunkLength || height > kMaxChunkLength) return false;
    if (ihdr[18] != 0 || ihdr[19] != 0 || quint8(ihdr[20]) > 1) return false;
    int channels = 0;
    switch (colourType) {
        case 0:  // grey: 1, 2, 4, 8 or 16 bits
            channels = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 ? 1 : 0;
            break;
        case 3:  // palette: up to 8 bits
            channels = depth == 1 || depth == 2 || depth == 4 || depth == 8 ? 1 : 0;
            break;
        case 2:
        case 4:
        case 6:  // RGB, grey and alpha, RGBA: 8 or 16 bits
            channels = depth == 8 || depth == 16 ? (colourType == 2 ? 3 : colourType == 4 ? 2 : 4) : 0;
            break;
        default:
            break;
    }
    if (channels == 0) return false;
    // An interlaced picture's passes take at least as many bytes as its rows.
    const qint64 pictureBytes = qint64(height) * (1 + (qint64(width) * channels * depth + 7) / 8);

    qint64 imageData = 0;
    qint64 position = 8 + 25;
    while (position + 12 <= size) {
        if (!file.seek(position)) return false;
        const QByteArray head = file.read(8);
        if (head.size() < 8) return false;
        const quint32 length = bigEndian32(head.constData());
        if (length > kMaxChunkLength || position + 12 + qint64(length) > size) return false;
        const QByteArray type = head.mid(4, 4);
        if (type == "IEND") break;
        if (type == "IDAT") imageData += length;
        position += 12 + qint64(length);
    }
    // A picture past the pixel limit is refused as too large from its header, whatever its data.
    if (qint64(width) * height > kMaxImagePixels) return true;
    return imageData > 0 && imageData * kMaxDeflateRatio >= pictureBytes;
}

quint32 littleEndian32(const QByteArray& bytes, qsizetype at) {
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
           quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
}
quint16 littleEndian16(const QByteArray& bytes, qsizetype at) {
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// A BMP whose headers the format allows and whose file holds what they announce: the palette, and
// for an uncompressed picture every row. The picture's size goes into `kind`. The decoder is
// Qt's, which bounds its own reads; a file turned away here is one it would read only in part.
bool isSoundBmp(const QByteArray& head, qint64 fileSize, ImageKind& kind) {
    if (head.size() < 26) return false;
    const quint32 dataOffset = littleEndian32(head, 10);
    const quint32 infoSize = littleEndian32(head, 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
        infoSize != 124)
        return false;
    if (head.size() < 14 + qsizetype(infoSize)) return false;
    const bool core = infoSize == 12;  // the oldest header: 16-bit sizes, three-byte palette entries
    const qint64 width = core ? littleEndian16(head, 18) : qint32(littleEndian32(head, 18));
    const qint64 storedHeight = core ? littleEndian16(head, 20) : qint32(littleEndian32(head, 22));
    const quint16 planes = littleEndian16(head, core ? 22 : 26);
    const quint16 depth = littleEndian16(head, core ? 24 : 28);
    const quint32 compression = core ? 0 : littleEndian32(head, 30);
    const qint64 height = storedHeight < 0 ? -storedHeight : storedHeight;
    if (width < 1 || height < 1 || planes != 1) return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    // Uncompressed, run lengths of 8 and 4 bits, or 16 and 32 bits by masks; run lengths go bottom up.
    const bool runLengths = compression == 1 || compression == 2;
    if (!(compression == 0 || (compression == 1 && depth == 8) || (compression == 2 && depth == 4) ||
          (compression == 3 && (depth == 16 || depth == 32))))
        return false;
    if (runLengths && storedHeight < 0) return false;
    qint64 tables = 14 + qint64(infoSize) + (compression == 3 && infoSize == 40 ? 12 : 0);
    if (depth <= 8) {
        const quint32 used = core ? 0 : littleEndian32(head, 46);
        if (used > (1u << depth)) return false;
        tables += qint64(used ? used : 1u << depth) * (core ? 3 : 4);
    }
    if (qint64(dataOffset) < 14 + qint64(infoSize) || qint64(dataOffset) >= fileSize || tables > fileSize)
        return false;
    const qint64 rowBytes = (width * depth + 31) / 32 * 4;
    if (!runLengths && fileSize - dataOffset < rowBytes * height) return false;
    const quint32 alphaMask = infoSize >= 56 ? littleEndian32(head, 66) : 0;
    kind.width = width;
    kind.height = height;
    kind.bands = depth == 32 && alphaMask != 0 ? 4 : 3;
    return true;
}

// An ICO or CUR icon directory: a count of at least one image, and the first image's data after
// the directory. Its four bytes alone are also the start of the commonest TGA (no image ID, no
// colour map, uncompressed true colour), which has no signature and is not an icon.
bool isIconDirectory(const QByteArray& head) {
    if (!at(head, 0, "\0\0\x01\0") && !at(head, 0, "\0\0\x02\0")) return false;
    if (head.size() < 22) return false;
    const quint16 count = littleEndian16(head, 4);
    return count > 0 && head[9] == 0 && littleEndian32(head, 18) >= 6 + 16 * quint32(count);
}

// An XML document whose first element is <svg>: markup from the first character (after a byte
// order mark and white space) and "<svg" in the first kilobytes.
bool looksLikeSvg(const QByteArray& text) {
    qsizetype i = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '<') return false;
    const QByteArray head = text.left(kSniffBytes).toLower();
    return head.contains("<svg");
}

// The whole gzip stream of `file`, decompressed; empty unless it is exactly one complete stream
// that decompresses cleanly to at most kMaxSvgBytes.
QByteArray gunzip(QFile& file) {
    if (file.size() > kMaxSvgBytes) return {};
    const QByteArray packed = file.readAll();
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    int status = Z_OK;
    char chunk[64 * 1024];
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        // A stream that stops making progress is cut off, not finished.
        if (status == Z_BUF_ERROR || (status == Z_OK && produced == 0 && stream.avail_in == 0)) break;
        if (out.size() + produced > kMaxSvgBytes) {
            status = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, produced);
    }
    const bool clean = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return clean ? out : QByteArray();
}

}  // namespace

ImageKind identifyImageFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(kSniffBytes);

    if (at(head, 0, "\xFF\xD8\xFF")) return readable("jpegload", "JPEG");
    if (at(head, 0, "\x89PNG\r\n\x1A\n")) return isSoundPng(file) ? readable("pngload", "PNG") : ImageKind();
    if (at(head, 0, "GIF87a") || at(head, 0, "GIF89a")) return readable("gifload", "GIF");
    if (at(head, 0, "RIFF") && at(head, 8, "WEBP")) return readable("webpload", "WebP");
    if (at(head, 0, "II*\0") || at(head, 0, "MM\0*") || at(head, 0, "II+\0") || at(head, 0, "MM\0+"))
        return readable("tiffload", "TIFF");
    if (isHeifBrand(head)) return readable("heifload", "HEIF");
    if (isNetpbm(head)) {
        // The text forms are refused: libvips's reader fills in what a damaged one lacks.
        if (head[1] <= '3') {
            ImageKind kind = refused("Netpbm text", false);
            kind.refusal = QStringLiteral("Zintu reads the binary Netpbm formats only");
            return kind;
        }
        return isSoundBinaryNetpbm(head, file.size()) ? readable("ppmload", "Netpbm") : ImageKind();
    }

    if (at(head, 0, "\xFF\x0A") || at(head, 0, "\0\0\0\x0CJXL \x0D\x0A\x87\x0A"))
        return refused("JPEG XL", false);
    if (at(head, 0, "\0\0\0\x0CjP  \x0D\x0A\x87\x0A") || at(head, 0, "\xFF\x4F\xFF\x51"))
        return refused("JPEG 2000", false);
    if (at(head, 0, "v/1\x01"))
        return isSoundOpenExrHeader(file) ? readable("openexrload", "OpenEXR") : ImageKind();
    if (at(head, 0, "SIMPLE  =")) return refused("FITS", false);
    if (at(head, 0, "#?RADIANCE") || at(head, 0, "#?RGBE")) return readable("radload", "Radiance HDR");
    if (at(head, 0, "BM")) {
        ImageKind kind = readable(kBmpLoader, "BMP");
        return isSoundBmp(head, file.size(), kind) ? kind : ImageKind();
    }
    if (isIconDirectory(head)) return refused("ICO", true);
    if (at(head, 0, "8BPS")) return refused("PSD", true);
    if (at(head, 0, "gimp xcf")) return refused("XCF", true);
    if (at(head, 0, "DDS ")) return refused("DDS", true);
    if (at(head, 0, "icns")) return refused("ICNS", true);
    if (at(head, 0, "qoif")) return refused("QOI", true);

    if (at(head, 0, "\x1F\x8B")) {
        // Only an SVG document is read compressed, and only when the whole stream is sound:
        // librsvg is never shown a stream that ends early or carries bytes after its end.
        file.seek(0);
        const QByteArray document = gunzip(file);
        if (document.isEmpty() || !looksLikeSvg(document)) return {};
        ImageKind kind = readable("svgload_buffer", "SVG");
        kind.document = document;
        return kind;
    }
    if (looksLikeSvg(head)) {
        if (file.size() > kMaxSvgBytes) return {};
        file.seek(0);
        ImageKind kind = readable("svgload_buffer", "SVG");
        kind.document = file.readAll();
        return kind;
    }
    return {};
}

}  // namespace zintu
