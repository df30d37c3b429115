/*
 * Encodes text as a QR code and writes it as a PNG. `makeConfig` fills the configuration with the
 * beginning of the input file, and `run` later encodes whatever text the configuration then holds,
 * without reading the file again; the input still decides the output's folder and name.
 * `renderCode` does the drawing from text, correction level and scale alone. Lengths shown or
 * limited here are counted in graphemes, while the encoder works on UTF-8 bytes.
 */
#include "operations/image/QRGeneratorOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "platform/LocalNames.h"

#include <qrencode.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <memory>

using vips::VImage;

namespace zintu {

namespace {

// Limit on the prefilled text only; `run` doesn't apply it to the text it encodes.
constexpr qsizetype kPrefillCharacters = 1200;
// Enough bytes for 1200 characters of any script, combining marks included.
constexpr qint64 kPrefillBytes = 64 * 1024;
// Blank margin on each side, in modules; the QR standard asks for four so that readers can find
// the symbol.
constexpr int kQuietZone = 4;

// Counts what a reader sees as characters: a letter followed by a combining accent is one, though
// it takes two UTF-16 units. Empty text gives 0.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Cuts at a grapheme boundary, so that no surrogate pair or combined character is split. Text
// shorter than `count` comes back whole.
QString firstGraphemes(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) break;
        end = next;
    }
    return text.left(end);
}

}  // namespace

QString QRGeneratorConfig::rawValue(Correction correction) {
    switch (correction) {
        case Correction::low:
            return QStringLiteral("L");
        case Correction::medium:
            return QStringLiteral("M");
        case Correction::quartile:
            return QStringLiteral("Q");
        case Correction::high:
            return QStringLiteral("H");
    }
    return {};
}

// Searches through `rawValue`, so the letters are defined in one place and the two directions
// can't disagree. The match is case-sensitive.
std::optional<QRGeneratorConfig::Correction> QRGeneratorConfig::correctionFromRawValue(const QString& raw) {
    for (Correction c : {Correction::low, Correction::medium, Correction::quartile, Correction::high})
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

// An unknown letter leaves the level as it is. `changed` is emitted only for a real change, so
// setting the same value again doesn't set off listeners.
void QRGeneratorConfig::setCorrection(const QString& raw) {
    const auto parsed = correctionFromRawValue(raw);
    if (!parsed || *parsed == level) return;
    level = *parsed;
    Q_EMIT changed();
}

ZINTU_OPERATION(QRGeneratorOperation){
    .id = QStringLiteral("image.qr-generate"),
    .title = QStringLiteral("QR Code Generator"),
    .icon = QStringLiteral("qrcode"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("qr"), QStringLiteral("qr code"), QStringLiteral("generate qr"),
                 QStringLiteral("make qr code"), QStringLiteral("barcode")},
    .accepts = {.kinds = {{.types = {UniformType::Text}}}, .maximum = 1, .folders = false},
    .view = ZINTU_VIEW("QRGeneratorConfigView"),
    .badConfigReason = QStringLiteral("QR needs a single text input."),
};

// Returns empty text, not an error, when the file can't be opened or read or isn't valid UTF-8.
QString QRGeneratorOperation::prefillText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The read is bounded, so a huge file costs no more than the prefix.
    const QByteArray bytes = file.read(kPrefillBytes);
    if (bytes.isNull() && file.error() != QFileDevice::NoError) return {};
    // A whole file must end on a complete character; a prefix may stop inside one.
    const bool whole = file.atEnd();
    QStringDecoder decoder(QStringDecoder::Utf8,
                           whole ? QStringDecoder::Flag::Stateless : QStringDecoder::Flag::Default);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    // Trimming comes after the cut, so the result can be shorter than the limit even for a long
    // file.
    return firstGraphemes(text, kPrefillCharacters).trimmed();
}

std::unique_ptr<QRGeneratorConfig> QRGeneratorOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<QRGeneratorConfig>();
    if (!inputs.isEmpty()) config->text = prefillText(inputs.first().path());
    return config;
}

// Returns none when the encoder gives no symbol, for instance when the text is too long for the
// largest QR code. That depends on bytes: 1200 characters of three bytes each make 3600, above the
// 2953 that fit even at level L.
std::optional<VImage> QRGeneratorOperation::renderCode(const QString& text,
                                                       QRGeneratorConfig::Correction level, int scale) {
    const QByteArray bytes = text.toUtf8();
    QRecLevel qrLevel = QR_ECLEVEL_M;
    switch (level) {
        case QRGeneratorConfig::Correction::low:
            qrLevel = QR_ECLEVEL_L;
            break;
        case QRGeneratorConfig::Correction::medium:
            qrLevel = QR_ECLEVEL_M;
            break;
        case QRGeneratorConfig::Correction::quartile:
            qrLevel = QR_ECLEVEL_Q;
            break;
        case QRGeneratorConfig::Correction::high:
            qrLevel = QR_ECLEVEL_H;
            break;
    }
    // Version 0 lets libqrencode choose the smallest symbol that fits. The pointer frees the
    // symbol on every way out.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          qrLevel),
        &QRcode_free);
    if (!code || code->width < 1) return std::nullopt;
    // The smallest symbol is 21 modules wide, so its grid is 21 + 2 × 4 = 29; at a scale of 10 the
    // picture is 290 pixels wide.
    const int modules = code->width + 2 * kQuietZone;
    // The grid starts white and only dark modules are set to 0, which leaves the margin blank. The
    // lowest bit of a module's byte tells dark from light; the other bits describe its role.
    QByteArray grid(qsizetype(modules) * modules, char(255));
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                grid[qsizetype(y + kQuietZone) * modules + x + kQuietZone] = 0;
    // A scale of zero or less is drawn as 1, since `zoom` needs a positive factor.
    const int factor = std::max(1, scale);
    // The pixels are copied because the returned image is computed later, when `grid` no longer
    // exists.
    VImage grey(vips_image_new_from_memory_copy(grid.constData(), size_t(grid.size()), modules, modules, 1,
                                                VIPS_FORMAT_UCHAR));
    // Zooming repeats whole pixels, so the module edges stay sharp.
    grey = grey.zoom(factor, factor);
    // Adding 255 yields floats; the cast below brings the alpha band back to bytes, without which
    // the join would turn all bands to float.
    const VImage opaque = VImage::black(grey.width(), grey.height()) + 255;
    return grey.bandjoin(grey)
        .bandjoin(grey)
        .bandjoin(opaque.cast(VIPS_FORMAT_UCHAR))
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

OperationResult QRGeneratorOperation::run(const InputList& inputs, QRGeneratorConfig& config,
                                          OperationContext& context) {
    if (inputs.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("QR needs a single text input."));
    context.throwIfCancelled();
    // The trimmed text is both what is encoded and what the summary counts.
    const QString text = config.text.trimmed();
    if (text.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Nothing to encode — the text is empty."));
    ensureImageIO();
    std::optional<VImage> image;
    try {
        image = renderCode(text, config.level, config.scale);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("qr"), QStringLiteral("Couldn't render QR image"));
    }
    if (!image)
        throw OperationError::engineFailed(QStringLiteral("qr"), QStringLiteral("Couldn't build QR code"));
    const InputFile& first = inputs.first();
    OutputWriter writer(context.outputFolderFor(first), OutputNaming::stem(first.path()),
                        QStringLiteral("qr"), QStringLiteral("png"));
    // The image goes to the writer first and is committed only after the cancellation check, so a
    // run cancelled during the write doesn't commit its output.
    writeImageFile(*image, writer, QStringLiteral("image/png"), TargetColourSpace::sRGB, 0,
                   ImageProperties());
    context.throwIfCancelled();
    const QString path = writer.commit();
    OperationResult result;
    result.outputs << OutputFile::primary(path);
    result.summary = QStringLiteral("Encoded ") + quantity(graphemeCount(text), u"character") +
                     QStringLiteral(" into ") + fileNameOf(path) + u'.';
    return result;
}

}  // namespace zintu
