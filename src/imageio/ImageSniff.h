#pragma once

// Which decoder may read a file, judged from its first bytes before any decoder sees it. libvips's
// own search asks every loader it has, blocked or not, to look at the file, and some of them spin
// or run large third-party parsers on what they are shown; the image I/O names the loader itself.

#include <QByteArray>
#include <QString>

namespace zintu {

struct ImageKind {
    enum class Verdict {
        readable,  // `loader` reads it
        refused,   // a known format Zintu does not open; `refusal` says why
        unknown,   // nothing Zintu reads, or an SVG that is too large or compressed unsoundly
    };
    Verdict verdict = Verdict::unknown;
    QByteArray loader;  // the libvips loader's name: "jpegload", "svgload_buffer", ...
    QString format;     // "JPEG", "OpenEXR", ...
    QString refusal;    // "their decoder isn't safe with files from outside"
    // SVG is read from memory: the document, decompressed when it came gzipped.
    QByteArray document;
    // A format that libvips has no safe loader for is decoded by the image I/O itself (the loader
    // names it: kBmpLoader); its header's stored size and bands, as the image I/O reads them.
    qint64 width = 0;
    qint64 height = 0;
    int bands = 0;
};

// The loader of BMP pictures: Qt's decoder, which is not ImageMagick's (libvips's only one).
inline constexpr char kBmpLoader[] = "qtbmpload";

// Reads at most a few kilobytes of the file (an SVG document whole, up to kMaxSvgBytes once
// decompressed) and never hands it to a parser.
ImageKind identifyImageFile(const QString& path);

inline constexpr qint64 kMaxSvgBytes = qint64(32) << 20;

}  // namespace zintu
