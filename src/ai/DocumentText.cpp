#include "ai/DocumentText.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "imageio/RgbPicture.h"
#include "ocr/TextRecogniser.h"
#include "officetext/DocxText.h"
#include "pdfrender/PdfRender.h"
#include "platform/LocalNames.h"
#include "richtext/RichDocument.h"
#include "textcodec/TextDecoding.h"

#include <poppler-qt6.h>

#include <QColorSpace>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zintu::ai {

namespace {

// The resolution a page without a text layer is drawn at for recognition.
constexpr double kScanDpi = 300;
// A line shorter than this share of the page's longest ends where its text ends.
constexpr double kShortLine = 0.75;

bool isHyphen(QChar c) { return c == u'-' || c == QChar(0x00AD) || c == QChar(0x2010); }

QString lowerExtension(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// The documents read by the rich-text engine.
const QSet<QString>& richExtensions() {
    static const QSet<QString> extensions{"rtf", "rtfd", "docx", "doc", "odt"};
    return extensions;
}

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
    // Damaged, locked by a password, or no PDF at all.
    if (!document)
        throw OperationError::readFailed(QUrl::fromLocalFile(path), QStringLiteral("couldn't open PDF"));
    QString text;
    for (int i = 0; i < document->numPages(); ++i) {
        context.throwIfCancelled();
        const std::unique_ptr<Poppler::Page> page(document->page(i));
        if (!page) continue;
        if (i > 0) text += u'\n';
        text += joinedLines(page->text(QRectF()));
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

LineJoin lineJoin(QStringView line, QStringView next) {
    line = line.trimmed();
    next = next.trimmed();
    if (line.size() < 2 || next.isEmpty() || !isHyphen(line.back()) ||
        !line[line.size() - 2].isLetterOrNumber() || !next.front().isLetterOrNumber())
        return LineJoin::space;
    return line[line.size() - 2].isLetter() && next.front().isLower() ? LineJoin::hyphenDropped
                                                                      : LineJoin::hyphenKept;
}

QString joinedLines(const QString& pageText) {
    const QStringList lines = pageText.split(u'\n');
    qsizetype longest = 0;
    for (const QString& line : lines) longest = std::max(longest, QStringView(line).trimmed().size());
    QString out;
    out.reserve(pageText.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = QStringView(lines[i]).trimmed();
        const bool last = i + 1 == lines.size();
        const QStringView next = last ? QStringView() : QStringView(lines[i + 1]).trimmed();
        if (line.isEmpty()) {
            out += lines[i];  // a blank line as it was
            if (!last) out += u'\n';
            continue;
        }
        if (next.isEmpty()) {
            out += line;
            if (!last) out += u'\n';
            continue;
        }
        const LineJoin join = lineJoin(line, next);
        if (join == LineJoin::hyphenDropped) {
            out += line.chopped(1);
        } else if (join == LineJoin::hyphenKept) {
            out += line;
        } else if (double(line.size()) < kShortLine * double(longest)) {
            out += line;
            out += u'\n';
        } else {
            out += line;
            out += u' ';
        }
    }
    return out;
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
        throw OperationError::readFailed(QUrl::fromLocalFile(path),
                                         QStringLiteral("ImageIO couldn't decode frame 0"));
    }
    return linesOf(picture, context);
}

std::optional<QString> readPlainText(const QString& path, const OperationContext* context) {
    // Read by the one decoder, in the encoding it finds for the file (a byte-order mark, UTF-8,
    // UTF-16, a legacy charset whose every byte converts), alike at every size. Bytes that none
    // reads were not read: they are no document without text.
    std::optional<QString> text = readTextFileHeadText(path, kPlainTextCap, UnknownCharset::refuse, context);
    if (!text)
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileNameOf(path) +
                                               QStringLiteral(": ") + unreadableTextReason(path, context) +
                                               u'.');
    if (text->isEmpty()) return std::nullopt;
    return text;
}

QString richDocumentText(const QString& path, const OperationContext& context) {
    QString text;
    if (richDocumentKind(path) == u"docx") {
        // Read from its own XML: the office suite takes far longer, and may not be there.
        const OfficePackage package(path, fileNameOf(path) + QStringLiteral(" isn't a valid Office file."),
                                    &context);
        text = docxText(package, DocxTextForm::plain);
        // What was read before the damage stands; damage that left nothing says so.
        if (text.isEmpty() && package.isDamaged()) throw package.damagedError();
    } else {
        text = zintu::richDocumentText(path, &context);
    }
    // A picture's place in the styled text is no character of the document's.
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

bool readsAsPlainText(const QString& path) {
    const QString extension = lowerExtension(path);
    return extension != QLatin1String("pdf") && !readableImageExtensions().contains(extension) &&
           !richExtensions().contains(extension);
}

std::optional<QString> extractDocumentText(const QString& path, const OperationContext& context) {
    const QString extension = lowerExtension(path);
    if (extension == QLatin1String("pdf")) return pdfText(path, context);
    if (readableImageExtensions().contains(extension)) return recognizeImageText(path, context);
    if (richExtensions().contains(extension)) return richDocumentText(path, context);
    return readPlainText(path, &context);
}

}  // namespace zintu::ai
