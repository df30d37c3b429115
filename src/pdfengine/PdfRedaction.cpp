#include "pdfengine/PdfRedaction.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfImagePages.h"

#include <QFileInfo>
#include <QPainter>

namespace zintu::pdf {

namespace {

// `why` is kept for diagnosis; the person reads the one sentence.
OperationError redactionFailed(const QString& why) {
    return OperationError::failedBecause(QStringLiteral("redaction: ") + why, redactionFailedText());
}

}  // namespace

QString redactionFailedText() { return QStringLiteral("Couldn't save the redacted PDF."); }

void blackOut(QImage& image, const std::vector<QRectF>& rectangles) {
    QPainter painter(&image);
    const double width = image.width(), height = image.height();
    for (const QRectF& r : rectangles) {
        // Every pixel the rectangle touches, so that no sliver of a covered glyph stays.
        const QRectF scaled(r.x() * width, r.y() * height, r.width() * width, r.height() * height);
        painter.fillRect(scaled.normalized().toAlignedRect(), Qt::black);
    }
}

std::unique_ptr<ImagePagePdf> redactPages(const InputFile& input,
                                          const std::vector<QPDFObjectHandle>& sourcePages,
                                          const RedactionMarks& marks, const PageDrawer& pages,
                                          const QString& folder, const QString& outputPath,
                                          const OperationContext& context) {
    if (pages.pageCount < 0 || size_t(pages.pageCount) != sourcePages.size())
        throw redactionFailed(QStringLiteral("the drawn document has other pages"));

    Progress& progress = context.progress();
    progress.setTotalUnitCount(qint64(sourcePages.size()) + 1);
    progress.setCompletedUnitCount(0);
    auto redacted = std::make_unique<ImagePagePdf>(folder, outputPath);
    for (int i = 0; i < pages.pageCount; ++i) {
        context.throwIfCancelled();
        const auto marked = marks.find(i);
        if (marked != marks.end() && !marked->second.empty()) {
            // A page declaring an image of billions of pixels would keep the renderer busy for hours.
            const bool drawable = largestImagePixels(sourcePages[size_t(i)]) <= kMaxDrawnImagePixels;
            PagePicture picture = drawable && pages.draw ? pages.draw(i, kRedactionDpi) : PagePicture{};
            if (picture.image.isNull())
                throw redactionFailed(QStringLiteral("page ") + QString::number(i + 1) +
                                      QStringLiteral(" could not be drawn"));
            blackOut(picture.image, marked->second);
            try {
                redacted->appendPicture(picture.image, picture.points, context);
            } catch (const std::invalid_argument&) {
                throw redactionFailed(QStringLiteral("page ") + QString::number(i + 1) +
                                      QStringLiteral(" has no size"));
            }
        } else {
            readingPdf(input, [&] { redacted->appendStandaloneCopy(sourcePages[size_t(i)]); });
        }
        progress.setCompletedUnitCount(i + 1);
    }
    return redacted;
}

QString writeRedactedPdf(const InputFile& input, const RedactionMarks& marks, const PageDrawer& pages,
                         OutputWriter& writer, const OperationContext& context) {
    context.throwIfCancelled();
    const OpenedPdf source = openPdfOrThrow(input);
    const std::unique_ptr<ImagePagePdf> redacted =
        redactPages(input, source.tree.pages, marks, pages, QFileInfo(writer.path()).absolutePath(),
                    writer.path(), context);
    return redacted->write(writer, context, redactionFailedText());
}

}  // namespace zintu::pdf
