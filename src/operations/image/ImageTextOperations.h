#pragma once

#include "framework/Operation.h"
#include "imageio/ImageIO.h"

#include <QImage>
#include <QStringList>

namespace zintu {

// The QR codes of an image, read into a text file: one payload a line, top to bottom.
class QRReaderOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    // The payloads of the QR codes in an 8-bit grey picture, in reading order (top to bottom, then
    // left to right), empty ones left out and repeated ones kept.
    static QStringList decodeQRCodes(const vips::VImage& grey);
};

// Printed text read off the upright picture, one recognised line a line.
class ImageOCROperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// Printed text read off the picture whichever way it lies: the page's orientation is found from
// the text itself before it is read, and the whole transcript is written.
class LiveTextOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    // How far the text of `page` is turned clockwise from upright, in quarter turns (0 to 3); 0
    // when it cannot be told. Throws engineFailed when the orientation data is not installed.
    static int uprightTurns(const QImage& page);
};

// The first frame of an image, upright as its orientation tag says, ready for the recogniser.
// Throws what loadImageFrame throws (a picture over the pixel cap is refused).
QImage uprightPage(const InputFile& input, OperationContext& context);

}  // namespace zintu
