#pragma once

#include "framework/Operation.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageProperties.h"

#include <functional>

namespace zintu {

// The MIME type of an image file as its first bytes say ("image/jpeg", "image/heic", ...), empty
// when the image I/O does not read it.
QString sniffedImageType(const QString& path);

// Whether exiv2 rewrites this type's metadata around image data it leaves as it is.
bool editsMetadataInPlace(const QString& mimeType);

// The extension of an output written in `mimeType` for `input`: the input's own, or for an input
// without one the type's usual extension ("img" when the type has none).
QString outputExtensionFor(const InputFile& input, const QString& mimeType);

// Copies `input`'s bytes to the writer's temporary and changes the copy's metadata there: the
// image data, with every frame and page, stays byte for byte what it was. Throws readFailed when
// the input cannot be read, writeFailed (the output) "Finalize failed: <why>" when exiv2 cannot
// rewrite the copy, and CancellationError.
void editMetadataOfCopy(const InputFile& input, OutputWriter& writer, OperationContext& context,
                        const std::function<void(ImageProperties&)>& edit);

// Removes what says where, when and with which camera body a picture was taken: EXIF exposure and
// lens data, GPS, IPTC, XMP, maker notes, the EXIF thumbnail and serial numbers. The image's
// description of itself stays: make and model, software, date, orientation, resolution.
void stripPrivateMetadata(ImageProperties& properties);

}  // namespace zintu
