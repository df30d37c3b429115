#pragma once

// WebP read with libwebp directly. libvips's WebP loader allocates a canvas of the full size while
// it reads the header and decodes every frame into a second picture before composing it onto
// that canvas: a 10 KB file that declares 16,383 × 16,383 pixels costs two gigabytes before a row
// is used. Here the header costs nothing, and a still picture is decoded, at the size the work
// needs, into the one picture the work then holds. Animations still go through libvips.

#include <QString>

#include <vips/vips8>

namespace zintu {

// A header image without pixels: size, bands, "n-pages" and the colour profile, EXIF and XMP
// chunks as vips metadata. Throws VError when the file is not a WebP libwebp can parse.
vips::VImage readWebPHeader(const QString& path);

// True when the header is of a still picture (one frame, no animation).
bool isStillWebP(const vips::VImage& header);

// The picture of a still WebP at w × h (at most its stored size), with the header's metadata.
// Throws VError when it cannot be decoded.
vips::VImage decodeStillWebP(const QString& path, const vips::VImage& header, int w, int h);

}  // namespace zintu
