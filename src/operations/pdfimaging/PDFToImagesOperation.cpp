/*
 * Exports the pages of PDF documents as image files, one document after another, with the pages of
 * each rendered in parallel. The operation's run() first opens the inputs to total their pages,
 * then rewrites each document in memory and hands the bytes to a PageExport. Its workers draw page
 * indexes from a shared counter, and render, encode and commit each page on their own, meeting
 * only under one lock. Committed files are tracked per document and per run, so that a failing
 * document loses just its own pages while a cancellation removes those of the whole run.
 */
#include "operations/pdfimaging/PDFToImagesOperation.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"
#include "operations/pdfimaging/PdfRaster.h"
#include "pdfengine/PdfDocument.h"
#include "pdfrender/PdfRender.h"
#include "platform/Bookmark.h"

#include <QFile>
#include <QThread>

#include <poppler-qt6.h>

#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace zintu {

// An unknown raw value leaves the format as it is, and setting the current one again emits
// nothing, so a bound control cannot echo its own change.
void PDFToImagesConfig::setFormatRaw(const QString& raw) {
    const auto chosen = imageOutputFormat(raw);
    if (!chosen || *chosen == format) return;
    format = *chosen;
    Q_EMIT changed();
}

// A dpi of 149.9 reads as "149 DPI". NaN and infinity count as 0, because converting them to an
// integer is undefined.
QString PDFToImagesConfig::dpiText() const {
    const double whole = std::isfinite(dpi) ? std::trunc(dpi) : 0;
    return QString::number(static_cast<long long>(whole)) + QStringLiteral(" DPI");
}

QVariantList PDFToImagesConfig::formatOptions() { return writableImageFormatOptions(); }

ZINTU_OPERATION(PDFToImagesOperation){
    .id = QStringLiteral("pdf.to-images"),
    .title = QStringLiteral("PDF \u2192 Images"),
    .icon = QStringLiteral("photo.on.rectangle"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("pdf to images"), QStringLiteral("pdf to png"), QStringLiteral("pdf to jpg"),
                 QStringLiteral("export pages"), QStringLiteral("rasterize pdf")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFToImagesConfigView"),
    .badConfigReason = QStringLiteral("Bad export config."),
};

namespace {

// Page bitmaps in flight at once may take this much: the canvas, poppler's own rendering, the
// RGB copy for the encoder and the encoder's buffers, about 16 bytes a pixel.
constexpr qint64 kBytesPerPixelInFlight = 16;
// 1.5 GiB, which at 16 bytes a pixel allows about 100 million pixels among all workers together.
constexpr qint64 kPagesInFlightMemory = qint64(1536) << 20;

// The pages of one document, rendered by workers that each read the document through a poppler
// document of their own (one is not shared between threads). Names are reserved in page order as
// the pages are taken, so that a name taken by another file numbers the pages in order.
class PageExport {
public:
    PageExport(const InputFile& input, QByteArray document, int pageCount, const PDFToImagesConfig& config,
               OperationContext& context, qint64 pagesBefore)
        : m_input(input),
          m_document(std::move(document)),
          m_pageCount(pageCount),
          m_format(config.format),
          m_dpi(config.dpi),
          m_context(context),
          m_pagesBefore(pagesBefore),
          m_folder(context.outputFolderFor(input)),
          m_stem(OutputNaming::stem(input.path())) {}

    // The written pages, in page order; throws the first page's failure.
    QStringList run() {
        // Page indexes and file names come from the count qpdf gave, so a poppler document with
        // another count is refused before any name is taken.
        auto probe = pdf::loadRenderable(m_document);
        if (!probe || probe->numPages() != m_pageCount)
            throw OperationError::readFailed(m_input.url, QStringLiteral("Not a readable PDF"));
        // As many workers as the largest page's bitmaps leave room for.
        double scale = m_dpi / 72.0;
        // The floor, which NaN also takes, keeps the estimate positive; the rendering itself gets
        // m_dpi unchanged.
        if (std::isnan(scale) || scale < 0.1) scale = 0.1;
        qint64 largest = 1;
        for (int i = 0; i < m_pageCount; ++i) {
            if (const std::unique_ptr<Poppler::Page> page = probe->page(i)) {
                const QSizeF size = page->pageSizeF();
                const double pixels = size.width() * scale * size.height() * scale;
                // Capped while still a double, since a value beyond the range of qint64 cannot be
                // converted. Pages without a usable size are left out of the estimate.
                if (std::isfinite(pixels))
                    largest =
                        std::max<qint64>(largest, qint64(std::min<double>(pixels, pdf::kMaxRasterPixels)));
            }
        }
        // At 600 dpi a page of 612 by 792 points has 5100 × 6600 = 33,660,000 pixels, about 539 MB
        // at 16 bytes each, so 2 fit; at 150 dpi 47 do. A page over the whole budget still gets
        // one worker.
        const qint64 fitting = std::max<qint64>(1, kPagesInFlightMemory / (largest * kBytesPerPixelInFlight));
        const qsizetype workers = std::clamp<qint64>(
            std::min<qint64>({QThread::idealThreadCount(), fitting, m_pageCount}), 1, m_pageCount);
        // Sized before the workers start, because they index it without a lock. The probe becomes
        // the first worker's reader; the others load theirs in work().
        m_readers.resize(size_t(workers));
        m_readers[0] = std::move(probe);
        parallel::forEach(workers, [this](qsizetype slot) {
            try {
                work(slot);
            } catch (...) {
                fail(std::current_exception());
            }
            // Frees this worker's document as soon as it has no more pages to take, while others
            // may still be rendering.
            m_readers[size_t(slot)].reset();
        });
        // A worker that notices a cancellation between pages returns without an error, so it is
        // checked again here; otherwise part of the pages would be returned as a finished export.
        if (m_error) std::rethrow_exception(m_error);
        m_context.throwIfCancelled();
        return written();
    }

    // The pages written so far, failed run or not: the caller takes them back on failure.
    QStringList written() const {
        // Pages finish in any order, but the map is keyed by page index and so lists them in page
        // order. It is read without the lock: call this only when no worker is running.
        QStringList paths;
        for (const auto& [index, path] : m_written) paths.append(path);
        return paths;
    }

private:
    // Keeps the error that arrives first. The other workers stop before their next page, but a
    // page already under way may still be committed and land in m_written.
    void fail(std::exception_ptr error) {
        std::lock_guard lock(m_lock);
        if (!m_error) m_error = std::move(error);
        m_stopped = true;
    }

    void work(qsizetype slot) {
        std::unique_ptr<Poppler::Document>& reader = m_readers[size_t(slot)];
        for (;;) {
            int index;
            std::optional<OutputWriter> writer;
            {
                // One lock covers both the index and the writer: if it were released between them,
                // page 5 could claim its name before page 4.
                std::lock_guard lock(m_lock);
                if (!m_stopped && m_context.isCancelled()) m_stopped = true;
                if (m_stopped || m_next >= m_pageCount) return;
                index = m_next++;
                writer.emplace(m_folder, m_stem,
                               QStringLiteral("page, ") + QString::number(index + 1) +
                                   QStringLiteral(" of ") + QString::number(m_pageCount),
                               fileExtension(m_format));
            }
            // Loaded outside the lock, so that workers can parse their documents at the same time,
            // and only once a page has been taken.
            if (!reader) reader = pdf::loadRenderable(m_document);
            if (!reader) throw OperationError::readFailed(m_input.url, QStringLiteral("Not a readable PDF"));
            const std::unique_ptr<Poppler::Page> page = reader->page(index);
            if (!page)
                throw OperationError::readFailed(m_input.url, QStringLiteral("Page ") +
                                                                  QString::number(index + 1) +
                                                                  QStringLiteral(" couldn't be read"));
            // The bitmap lives only in this block: vipsImage() copies its pixels, so the QImage is
            // freed before the encoder needs memory.
            vips::VImage pixels;
            {
                const QImage bitmap = pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), m_dpi);
                if (bitmap.isNull())
                    throw OperationError::unsupportedInput(pdf::pageTooLargeText(index + 1, m_dpi));
                pixels = pdf::vipsImage(bitmap);
            }
            m_context.throwIfCancelled();
            writeImageFile(pixels, *writer, contentType(m_format), TargetColourSpace::sRGB, 0.9,
                           ImageProperties());
            const QString path = writer->commit();
            // Recorded after the commit, so m_written names finished files only. Progress follows
            // the count, not the index: with 10 pages before and pages 3 and 1 done it stands at
            // 12, and under the lock it cannot step back.
            std::lock_guard lock(m_lock);
            m_written.emplace(index, path);
            m_context.progress().setCompletedUnitCount(m_pagesBefore + qint64(m_written.size()));
            m_context.setStatus(QStringLiteral("Page ") + QString::number(index + 1) +
                                QStringLiteral(" of ") + QString::number(m_pageCount) +
                                QStringLiteral("\u2026"));
        }
    }

    // Held by reference, like the context below, so both must outlive the export.
    const InputFile& m_input;
    const QByteArray m_document;
    const int m_pageCount;
    const ImageOutputFormat m_format;
    const double m_dpi;
    OperationContext& m_context;
    const qint64 m_pagesBefore;
    const QString m_folder, m_stem;
    std::vector<std::unique_ptr<Poppler::Document>> m_readers;

    // Guards the four fields below while workers run, and the order in which names are reserved.
    std::mutex m_lock;
    int m_next = 0;
    bool m_stopped = false;
    std::exception_ptr m_error;
    std::map<int, QString> m_written;
};

}  // namespace

OperationResult PDFToImagesOperation::run(const InputList& inputs, PDFToImagesConfig& config,
                                          OperationContext& context) {
    const ImageOutputFormat format = config.format;
    // Checked before any document is opened, since it fails the whole run and not one file.
    if (!canWriteImageType(contentType(format)))
        throw OperationError::unsupportedInput(label(format) +
                                               QStringLiteral(" isn't writable on this computer."));

    // Counted first, so that the progress counts pages from the start.
    qint64 total = 0;
    // A document that does not open adds nothing here and later leaves pagesBefore alone, so the
    // two counts agree.
    for (const InputFile& input : inputs) {
        const ScopedAccess access(input.path());
        const pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
        if (opened.pdf) total += qint64(opened.tree.pages.size());
    }
    context.progress().setTotalUnitCount(std::max<qint64>(1, total));

    OperationResult result;
    QStringList written;
    std::optional<OperationError> firstError;
    try {
        qint64 pagesBefore = 0;
        for (const InputFile& input : inputs) {
            context.throwIfCancelled();
            const ScopedAccess access(input.path());
            // Declared outside the try, so that the handlers know which files to remove and how
            // many pages to skip.
            QStringList pagesWritten;
            int pageCount = 0;
            try {
                QByteArray document;
                {
                    // This block closes the qpdf document before rendering begins; only the
                    // rewritten bytes go on.
                    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
                    pdf::throwIfNotOpened(opened, input);
                    if (opened.tree.pages.empty())
                        throw OperationError::unsupportedInput(pdf::noPagesText(input.fileName()));
                    if (opened.tree.pages.size() > size_t(std::numeric_limits<int>::max()))
                        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
                    pageCount = int(opened.tree.pages.size());
                    for (int i = 0; i < pageCount; ++i) {
                        // One page with an image over the limit refuses the whole document before
                        // any of its pages is rendered.
                        if (pdf::largestImagePixels(opened.tree.pages[size_t(i)]) > pdf::kMaxDrawnImagePixels)
                            throw OperationError::unsupportedInput(pdf::pageTooLargeText(i + 1, config.dpi));
                    }
                    // The whole media box is drawn, not only what a viewer shows.
                    document = pdf::readingPdf(
                        input, [&] { return pdf::withMediaBoxAsCropBox(*opened.pdf, opened.tree.pages); });
                }
                PageExport pages(input, std::move(document), pageCount, config, context, pagesBefore);
                try {
                    pagesWritten = pages.run();
                } catch (...) {
                    // Unwinding destroys the PageExport before the outer handlers run, so its list
                    // is fetched here.
                    pagesWritten = pages.written();
                    throw;
                }
            } catch (const OperationError& error) {
                // A document that fails leaves none of its pages, which would pass for all of
                // them; it is named, and the other documents' pages stay.
                for (const QString& path : pagesWritten) QFile::remove(path);
                // The rethrow passes by the catch (...) beside this handler and reaches the outer
                // one, which removes the earlier documents' files.
                if (error.kind() == OperationError::Kind::cancelled) throw;
                result.failures.append(
                    FileFailure{QUuid::createUuid(), input.fileName(), error.userMessage()});
                if (!firstError) firstError = error;
                // The failed document's pages count as done: after a failed first document of 5
                // pages, the next one counts on from 5.
                pagesBefore += pageCount;
                continue;
            } catch (...) {
                // Not an error to be reported for one document, so its files join the list that
                // the outer handler deletes.
                written += pagesWritten;
                throw;
            }
            written += pagesWritten;
            pagesBefore += pageCount;
        }
    } catch (...) {
        // A run that fails or is cancelled leaves no page images: one document half exported
        // would pass for a whole one.
        for (const QString& path : written) QFile::remove(path);
        throw;
    }
    // When no document succeeded, the first failure is thrown in place of an empty result.
    if (written.isEmpty()) {
        if (firstError) throw *firstError;
        throw OperationError::engineFailed(QStringLiteral("rasterize"), QStringLiteral("No pages exported."));
    }
    for (const QString& path : written) result.outputs.append(OutputFile::primary(path));
    const qsizetype count = written.size();
    result.summary = QStringLiteral("Exported ") + QString::number(count) + u' ' + label(format) +
                     QStringLiteral(" image") + (count == 1 ? QString() : QStringLiteral("s")) + u'.';
    if (!result.failures.isEmpty())
        *result.summary += u' ' + OperationRunner::batchSummary(result.outputs.size(), result.failures);
    return result;
}

}  // namespace zintu
