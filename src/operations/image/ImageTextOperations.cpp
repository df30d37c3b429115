/*
 * Reads text out of pictures and saves it as a .txt file, in three operations: QR codes, plain
 * OCR, and OCR that first detects which way the text stands. Each loads frame 0 whole, collects
 * its text, fails with a message of its own when there is none, and otherwise writes UTF-8 through
 * an OutputWriter and commits. The two OCR operations share uprightPage and recognisedLines; the
 * stage name they pass on tells their errors apart.
 */
#include "operations/image/ImageTextOperations.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageRewrite.h"
#include "imageio/RgbPicture.h"
#include "ocr/TextRecogniser.h"

// Payloads as UTF-8 rather than wide strings.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <tesseract/baseapi.h>
#include <tesseract/osdetect.h>

#include <QTransform>

#include <algorithm>

using vips::VImage;

namespace zintu {

namespace {

void writeText(OutputWriter& writer, const QString& text) { writer.write(text.toUtf8()); }

// The engine error for a missing language or orientation model, in the operation's own words.
OperationError dataMissing(const QString& stage) {
    return OperationError::engineFailed(stage, QStringLiteral("Text recognition data isn't installed."));
}

ImageFrame loadWhole(const InputFile& input, OperationContext& context) {
    return loadImageFrame(input.path(), 0,
                          {.access = PixelAccess::whole, .outputType = {}, .context = &context});
}

}  // namespace

// ---- QR reader

ZINTU_OPERATION(QRReaderOperation){
    .id = QStringLiteral("image.qr-read"),
    .title = QStringLiteral("Read QR Code"),
    .icon = QStringLiteral("qrcode.viewfinder"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("read qr"), QStringLiteral("scan qr"), QStringLiteral("decode qr"),
                 QStringLiteral("qr to text"), QStringLiteral("barcode read")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

// Expects one band of 8-bit samples, since the view below takes the pixel memory as plain
// luminance with no padding between rows. process ensures this by flattening to sRGB and
// converting to B_W first.
QStringList QRReaderOperation::decodeQRCodes(const VImage& grey) {
    // The view only points at these pixels, so `memory` has to live until ReadBarcodes has
    // returned.
    const VImage memory = grey.copy_memory();
    const ZXing::ImageView view(static_cast<const uint8_t*>(vips_image_get_data(memory.get_image())),
                                memory.width(), memory.height(), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    // Codes turned by a quarter or half turn are looked for too, which matters because process
    // passes the pixels as stored, without applying the orientation entry.
    hints.setTryRotate(true);
    ZXing::Results results = ZXing::ReadBarcodes(view, hints);
    std::stable_sort(results.begin(), results.end(), [](const ZXing::Result& a, const ZXing::Result& b) {
        const ZXing::PointI pa = a.position().topLeft(), pb = b.position().topLeft();
        const int ya = std::min(pa.y, a.position().topRight().y),
                  yb = std::min(pb.y, b.position().topRight().y);
        // Codes whose tops are within a few pixels of each other share a row.
        if (std::abs(ya - yb) > 4) return ya < yb;
        return std::min(pa.x, a.position().bottomLeft().x) < std::min(pb.x, b.position().bottomLeft().x);
    });
    QStringList payloads;
    for (const ZXing::Result& result : results) {
        // Codes that fail to decode or carry no text are left out, so the caller's count covers
        // just the lines it writes. Equal payloads are kept: two codes with the same text give two
        // lines.
        if (!result.isValid()) continue;
        const QString text = QString::fromStdString(result.text());
        if (!text.isEmpty()) payloads << text;
    }
    return payloads;
}

FileResult QRReaderOperation::process(const InputFile& input, OperationContext& context) {
    const ImageFrame frame = loadWhole(input, context);
    QStringList payloads;
    try {
        // The libvips pipeline is evaluated inside decodeQRCodes, by copy_memory, so damage in the
        // image data may show up only there; the try has to enclose that call as well as the
        // conversion.
        payloads = decodeQRCodes(flattenedSrgb(frame.image).colourspace(VIPS_INTERPRETATION_B_W));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't open image"));
    }
    if (payloads.isEmpty())
        throw OperationError::failedBecause(QStringLiteral("qr"),
                                            QStringLiteral("No QR code found in ") + input.fileName() + u'.');
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("qr text"), QStringLiteral("txt"));
    writeText(writer, payloads.join(u'\n'));
    const QString path = writer.commit();
    const qsizetype n = payloads.size();
    context.setStatus(QStringLiteral("Decoded %1 code%2 from ").arg(n).arg(n == 1 ? "" : "s") +
                      input.fileName());
    return OutputFile::primary(path);
}

// ---- OCR

ZINTU_OPERATION(ImageOCROperation){
    .id = QStringLiteral("image.ocr"),
    .title = QStringLiteral("Extract Text (OCR)"),
    .icon = QStringLiteral("text.viewfinder"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("ocr"), QStringLiteral("extract text"), QStringLiteral("recognize text"),
                 QStringLiteral("image to text"), QStringLiteral("read text")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

// Applies the stored orientation before recognition, so a photo with code 6 reaches the recogniser
// turned 90° clockwise, as a viewer would show it. This follows the metadata only; text that lies
// sideways in the picture itself stays so.
QImage uprightPage(const InputFile& input, OperationContext& context) {
    const ImageFrame frame = loadWhole(input, context);
    try {
        return flattenedRgbImage(applyOrientation(frame.image, frame.properties.orientation()));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::readFailed(input.url, QStringLiteral("ImageIO couldn't decode frame 0"));
    }
}

namespace {

// The recognised lines of an upright page, in reading order.
QStringList recognisedLines(const QImage& page, const QString& stage, const OperationContext& context) {
    std::optional<TextRecogniser> recogniser;
    try {
        // Constructing in place keeps the constructor inside the try while the recogniser outlives
        // it. An OperationError from it is replaced by the missing-data message under the caller's
        // stage.
        recogniser.emplace();
    } catch (const OperationError&) {
        throw dataMissing(stage);
    }
    const auto lines = recogniser->recognizePageText(page, context);
    // No value means that recognition failed. An empty list is a success without text, which the
    // callers turn into their own "No text found" error.
    if (!lines) throw OperationError::engineFailed(stage, QStringLiteral("Recognition failed"));
    QStringList texts;
    for (const auto& line : *lines) texts << line.text;
    return texts;
}

}  // namespace

FileResult ImageOCROperation::process(const InputFile& input, OperationContext& context) {
    const QImage page = uprightPage(input, context);
    const QStringList lines = recognisedLines(page, QStringLiteral("ocr"), context);
    if (lines.isEmpty())
        throw OperationError::failedBecause(QStringLiteral("ocr"),
                                            QStringLiteral("No text found in ") + input.fileName() + u'.');
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("text"), QStringLiteral("txt"));
    writeText(writer, lines.join(u'\n'));
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Read ") + quantity(lines.size(), u"line") + QStringLiteral(" from ") +
                      input.fileName());
    return OutputFile::primary(path);
}

// ---- Live Text

ZINTU_OPERATION(LiveTextOperation){
    .id = QStringLiteral("image.live-text"),
    .title = QStringLiteral("Live Text"),
    .icon = QStringLiteral("text.viewfinder"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("live text"), QStringLiteral("extract text"), QStringLiteral("image to text"),
                 QStringLiteral("copy text"), QStringLiteral("read text")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

// Returns how many quarter turns clockwise the text is away from upright, 0 to 3. It uses its own
// Tesseract instance with the "osd" model, which detects orientation and script and needs the
// legacy engine, hence OEM_TESSERACT_ONLY.
int LiveTextOperation::uprightTurns(const QImage& page) {
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
        api.End();
        throw dataMissing(QStringLiteral("live-text"));
    }
    api.SetVariable("debug_file", "/dev/null");
    api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    // The row stride is passed separately because QImage pads rows to a multiple of four bytes: a
    // grey row 30 pixels wide takes 32 bytes.
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api.SetSourceResolution(300);
    tesseract::OSResults results;
    const bool found = api.DetectOS(&results);
    api.End();
    // An undecided detection counts as upright, so a page with too little text to judge is still
    // recognised as it stands rather than refused.
    if (!found || results.best_result.orientation_id < 0) return 0;
    // The orientation is the text's clockwise turn away from upright.
    return results.best_result.orientation_id % 4;
}

FileResult LiveTextOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    QImage page = uprightPage(input, context);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("live text"), QStringLiteral("txt"));
    // Turns the page back: for text lying a quarter turn clockwise, turns is 1 and rotate(-90)
    // brings it round counterclockwise, as positive angles run clockwise on an image whose y axis
    // points down. With 0 the page is not copied.
    if (const int turns = uprightTurns(page)) page = page.transformed(QTransform().rotate(-90.0 * turns));
    context.throwIfCancelled();
    // Trimming comes before the emptiness check, so lines holding nothing but white space count as
    // no text found.
    const QString text = recognisedLines(page, QStringLiteral("live-text"), context).join(u'\n').trimmed();
    if (text.isEmpty())
        throw OperationError::failedBecause(QStringLiteral("live-text"),
                                            QStringLiteral("No text found in ") + input.fileName() + u'.');
    writeText(writer, text);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Extracted text from ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
