#include "ai/DocumentText.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "imageio/RgbPicture.h"
#include "ocr/TextRecogniser.h"
#include "pdfrender/PdfRender.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/Utf8.h"

#include <poppler-qt6.h>

#include <QColorSpace>
#include <QFileInfo>

#include <cmath>

namespace zintu::ai {

namespace {

// The resolution a page without a text layer is drawn at for recognition.
constexpr double kScanDpi = 300;

QString lowerExtension(const QString& path) { return QFileInfo(path).suffix().toLower(); }

std::optional<QString> linesOf(const QImage& page, const OperationContext& context) {
    TextRecogniser recogniser;
    const auto lines = recogniser.recognizePageText(page, context);
    if (!lines || lines->isEmpty()) return std::nullopt;
    QStringList texts;
    for (const RecognisedLine& line : *lines) texts.append(line.text);
    return texts.join(u'\n');
}

// The recognised text of page 1, drawn at 300 dpi or as near as the pixel cap lets it.
std::optional<QString> recognizeFirstPage(const Poppler::Document& document,
                                          const OperationContext& context) {
    const std::unique_ptr<Poppler::Page> page(document.page(0));
    if (!page) return std::nullopt;
    double dpi = kScanDpi;
    if (pdf::tooLargeToRasterize(*page, dpi)) {
        const QSizeF points = page->pageSizeF();
        const double area = points.width() * points.height();
        if (!(area > 0)) return std::nullopt;
        dpi = std::floor(72.0 * std::sqrt(double(pdf::kMaxRasterPixels) / area) * 0.99);
        if (dpi < 36 || pdf::tooLargeToRasterize(*page, dpi)) return std::nullopt;
    }
    context.throwIfCancelled();
    const QImage bitmap = pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), dpi);
    if (bitmap.isNull()) return std::nullopt;
    return linesOf(bitmap.convertToFormat(QImage::Format_RGB888), context);
}

std::optional<QString> pdfText(const QString& path, const OperationContext& context) {
    const std::unique_ptr<Poppler::Document> document = pdf::loadRenderable(path);
    if (!document) return std::nullopt;
    QString text;
    for (int i = 0; i < document->numPages(); ++i) {
        context.throwIfCancelled();
        const std::unique_ptr<Poppler::Page> page(document->page(i));
        if (!page) continue;
        if (i > 0) text += u'\n';
        text += page->text(QRectF());
        // What the tools read of a document is as bounded as a plain-text file.
        if (text.size() > kPlainTextCap) {
            text.truncate(kPlainTextCap);
            break;
        }
    }
    if (!text.isEmpty()) return text;
    return recognizeFirstPage(*document, context);
}

}  // namespace

const QSet<QString>& readableImageExtensions() {
    static const QSet<QString> extensions{"png",  "jpg", "jpeg", "heic", "heif",
                                          "tiff", "tif", "gif",  "bmp",  "webp"};
    return extensions;
}

const QSet<QString>& readableDocumentExtensions() {
    static const QSet<QString> extensions = [] {
        QSet<QString> all{"pdf", "txt",  "text", "md",    "markdown", "csv",  "tsv",  "json",
                          "xml", "html", "htm",  "log",   "rtf",      "rtfd", "docx", "doc",
                          "odt", "srt",  "vtt",  "swift", "py",       "js",   "ts",   "css"};
        return all.unite(readableImageExtensions());
    }();
    return extensions;
}

bool isReadableDocument(const QString& path) {
    return readableDocumentExtensions().contains(lowerExtension(path));
}

std::optional<QString> recognizeImageText(const QString& path, const OperationContext& context) {
    QImage picture;
    try {
        const ImageFrame frame =
            loadImageFrame(path, 0, {.access = PixelAccess::whole, .outputType = {}, .context = &context});
        picture = flattenedRgbImage(applyOrientation(frame.image, frame.properties.orientation()));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    } catch (const OperationError& error) {
        // A damaged picture has no text; a refused one says why.
        if (error.kind() == OperationError::Kind::readFailed) return std::nullopt;
        throw;
    }
    return linesOf(picture, context);
}

std::optional<QString> readPlainText(const QString& path, const OperationContext* context) {
    QByteArray bytes;
    try {
        bytes = readTextFileHead(path, kPlainTextCap, context);
    } catch (const OperationError&) {
        return std::nullopt;
    }
    if (bytes.isEmpty()) return std::nullopt;
    const std::string_view view(bytes.constData(), size_t(bytes.size()));
    // Only a read cut at the cap may end inside a character; other text that is not UTF-8 is not
    // guessed at.
    if (!isValidUtf8(view) && bytes.size() < kPlainTextCap) return std::nullopt;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

std::optional<QString> richDocumentText(const QString& path, const OperationContext&) {
    throw OperationError::unsupportedInput(
        QStringLiteral("Text can’t be read from word-processor documents such as ") +
        QFileInfo(path).fileName() + QStringLiteral(" yet."));
}

std::optional<QString> extractDocumentText(const QString& path, const OperationContext& context) {
    const QString extension = lowerExtension(path);
    if (extension == QLatin1String("pdf")) return pdfText(path, context);
    if (readableImageExtensions().contains(extension)) return recognizeImageText(path, context);
    static const QSet<QString> rich{"rtf", "rtfd", "docx", "doc", "odt"};
    if (rich.contains(extension)) return richDocumentText(path, context);
    return readPlainText(path, &context);
}

}  // namespace zintu::ai
