#pragma once

#include "framework/Operation.h"
#include "imageio/ImageIO.h"

#include <functional>

namespace zintu {

// Halves away from zero, as the image geometry rounds.
inline double roundHalfAway(double value) { return std::round(value); }

// The image write every rewriting operation shares: names the output "<stem> (<suffix>).<ext>"
// (the input's extension; for an input without one, the extension of its real type) and writes
// `image`, made from `frame`'s pixels, in the input's own content type with `properties`, at
// `quality` for JPEG, HEIC and HEIF, in the image's own colour space. Returns the committed output.
OutputFile writeLikeInput(const InputFile& input, OperationContext& context, const vips::VImage& image,
                          const ImageFrame& frame, const ImageProperties& properties, const QString& suffix,
                          double quality);

// The image rewrite: load frame 0, turn it upright as its orientation says, transform it, write it
// in the input's type with the input's metadata and orientation 1, set "<verb> <file name>".
struct ImageRewrite {
    std::function<vips::VImage(const vips::VImage& upright)> transform;
    QString stage;       // "border": names the step in a render error
    QString suffix;      // "bordered"
    QString statusVerb;  // "Bordered"
    double quality = 0.9;
    // The transform reads its input once from top to bottom, so an image stored upright is decoded
    // as it is written rather than held whole in memory.
    bool readsTopToBottom = false;
    // The pixel count of the result for an upright picture of w × h (none: the same count).
    std::function<qint64(qint64 w, qint64 h)> outputPixels;
    // The file's embedded EXIF preview is left out: it would show what the transform hid.
    bool dropsThumbnail = false;
};
OutputFile rewriteImageFile(const InputFile& input, OperationContext& context, const ImageRewrite& rewrite);

// A configuration whose effect the live preview can show on a thumbnail. Implemented by the
// configuration classes of operations with a preview; called off the GUI thread with a copy of
// the settings taken on the GUI thread.
class PreviewableConfig {
public:
    virtual ~PreviewableConfig() = default;
    // The effect with the current settings, captured by value so it may run on any thread.
    virtual std::function<vips::VImage(const vips::VImage&)> previewTransform() const = 0;
};

}  // namespace zintu
