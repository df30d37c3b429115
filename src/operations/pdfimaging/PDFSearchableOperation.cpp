#include "operations/pdfimaging/PDFSearchableOperation.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputNaming.h"
#include "framework/Parallel.h"
#include "ocr/TextRecogniser.h"
#include "operations/pdfimaging/PdfRaster.h"
#include "operations/pdfimaging/PdfTextLayer.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfImposition.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFileInfo>
#include <QThread>

#include <poppler-qt6.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>

namespace zintu {

namespace {

// What reading one page takes beside its pixels: the bitmap, its gray copy, and the recogniser's
// thresholded images and network buffers, per pixel. Pages in flight at once stay within
// kPagesInFlightMemory.
constexpr qint64 kBytesPerPixelInFlight = 40;
constexpr qint64 kPagesInFlightMemory = qint64(1536) << 20;
// Pages read ahead of the first one not yet put into the output, per worker: enough to keep every
// worker busy while one page takes long, few enough that the lines waiting stay few.
constexpr int kPagesAheadPerWorker = 2;
// How many page numbers the summary names for a file before it counts the rest.
constexpr qsizetype kPagesNamed = 5;

// "3", "3 and 7", "3, 7 and 9", "3, 7, 9, 10, 12 and 4 more".
QString pageList(const QList<int>& pages) {
    QStringList named;
    for (qsizetype i = 0; i < std::min(pages.size(), kPagesNamed); ++i)
        named.append(QString::number(pages[i]));
    QString last;
    if (pages.size() > kPagesNamed)
        last = QString::number(pages.size() - kPagesNamed) + QStringLiteral(" more");
    else if (named.size() > 1)
        last = named.takeLast();
    QString text = named.join(QStringLiteral(", "));
    if (!last.isEmpty()) text += QStringLiteral(" and ") + last;
    return text;
}

QString withoutTextNote(const QString& fileName, const QList<int>& pages) {
    const bool one = pages.size() == 1;
    return fileName + (one ? QStringLiteral(": page ") : QStringLiteral(": pages ")) + pageList(pages) +
           (one ? QStringLiteral(" couldn't be recognised and has no text layer.")
                : QStringLiteral(" couldn't be recognised and have no text layer."));
}

// The output of one file, page by page: workers each render and read pages with a poppler
// document and a recogniser of their own, taking pages in order, and whichever worker finishes
// the next page due puts it (and any after it that are ready) into the output. Only the pages
// being read hold bitmaps, and at most a few pages' lines wait, however long the document.
class SearchableBuild {
public:
    SearchableBuild(const InputFile& input, pdf::OpenedPdf& opened, QByteArray document,
                    std::unique_ptr<Poppler::Document> reader, OperationContext& context)
        : m_input(input),
          m_pages(opened.tree.pages),
          m_pageCount(int(m_pages.size())),
          m_document(std::move(document)),
          m_context(context),
          m_output(pdf::newEmptyPdf()),
          m_layer(*m_output) {
        qint64 largest = 1;
        const double scale = kRecognitionDpi / 72;
        for (const QPDFObjectHandle& page : m_pages) {
            const QSizeF size = pdf::uprightSize(page);
            const double pixels = size.width() * scale * size.height() * scale;
            if (std::isfinite(pixels))
                largest = std::max<qint64>(largest, qint64(std::min<double>(pixels, pdf::kMaxRasterPixels)));
        }
        const qint64 fitting = std::max<qint64>(1, kPagesInFlightMemory / (largest * kBytesPerPixelInFlight));
        m_workers = int(std::clamp<qint64>(
            std::min<qint64>({QThread::idealThreadCount(), fitting, m_pageCount}), 1, m_pageCount));
        m_readers.resize(size_t(m_workers));
        m_readers[0] = std::move(reader);
    }

    void run() {
        Progress& progress = m_context.progress();
        progress.setTotalUnitCount(qint64(m_pageCount) + 1);
        progress.setCompletedUnitCount(0);
        parallel::forEach(m_workers, [this](qsizetype slot) {
            try {
                work(slot);
            } catch (...) {
                fail(std::current_exception());
            }
            m_readers[size_t(slot)].reset();
        });
        if (m_error) std::rethrow_exception(m_error);
        m_context.throwIfCancelled();
        m_layer.finish();
    }

    QPDF& output() { return *m_output; }
    const QList<int>& withoutText() const { return m_withoutText; }

private:
    void fail(std::exception_ptr error) {
        std::lock_guard lock(m_lock);
        if (!m_error) m_error = std::move(error);
        m_stopped = true;
        m_moved.notify_all();
    }

    void work(qsizetype slot) {
        std::unique_ptr<Poppler::Document>& reader = m_readers[size_t(slot)];
        std::optional<TextRecogniser> recogniser;
        const int window = m_workers * kPagesAheadPerWorker;
        for (;;) {
            int index = 0;
            bool drawable = false;
            {
                std::unique_lock lock(m_lock);
                for (;;) {
                    if (!m_stopped && m_context.isCancelled()) m_stopped = true;
                    if (m_stopped || m_next >= m_pageCount) return;
                    if (m_next < m_done + window) break;
                    // Cancellation does not wake this wait: look again now and then.
                    m_moved.wait_for(lock, std::chrono::milliseconds(100));
                }
                index = m_next++;
                drawable = pdf::largestImagePixels(m_pages[size_t(index)]) <= pdf::kMaxDrawnImagePixels;
            }

            std::optional<QList<RecognisedLine>> lines;
            if (drawable) {
                if (!reader)
                    reader = m_document.isNull() ? pdf::loadRenderable(m_input.path())
                                                 : pdf::loadRenderable(m_document);
                if (!reader)
                    throw OperationError::readFailed(m_input.url, QStringLiteral("Not a readable PDF"));
                if (const std::unique_ptr<Poppler::Page> page = reader->page(index)) {
                    const QImage bitmap =
                        pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), kRecognitionDpi);
                    if (!bitmap.isNull()) {
                        if (!recogniser) recogniser.emplace();
                        lines = recogniser->recognizePageText(bitmap, m_context);
                    }
                }
            }

            std::lock_guard lock(m_lock);
            m_ready.emplace(index, std::move(lines));
            for (auto due = m_ready.find(m_done); !m_stopped && due != m_ready.end();
                 due = m_ready.find(m_done)) {
                addPage(m_done, due->second);
                m_ready.erase(due);
                ++m_done;
                m_context.progress().setCompletedUnitCount(m_done);
                m_context.setStatus(QStringLiteral("Recognised page ") + QString::number(m_done) +
                                    QStringLiteral(" of ") + QString::number(m_pageCount) +
                                    QStringLiteral("\u2026"));
            }
            m_moved.notify_all();
        }
    }

    // The page drawn upright as a form on a page of its shown size, with the lines over it; the
    // page copied as it is when it could not be read or cannot be drawn so.
    void addPage(int index, const std::optional<QList<RecognisedLine>>& lines) {
        QPDFObjectHandle source = m_pages[size_t(index)];
        if (lines && pdf::undecodableContent(source) < 0) {
            try {
                const QSizeF size = pdf::uprightSize(source);
                if (size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) &&
                    std::isfinite(size.height())) {
                    // qpdf bounds a page's form by its trim box; what is drawn is what a viewer shows.
                    // The page's own box is put back, for a copy of it that may follow.
                    const QRectF box = pdf::visibleBox(source);
                    QPDFObjectHandle trim = source.getKey("/TrimBox");
                    source.replaceKey("/TrimBox",
                                      QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                          box.left(), box.top(), box.right(), box.bottom())));
                    QPDFObjectHandle form = pdf::pageAsForm(source);
                    if (trim.isNull())
                        source.removeKey("/TrimBox");
                    else
                        source.replaceKey("/TrimBox", trim);
                    form = m_output->copyForeignObject(form);
                    const QPDFObjectHandle::Rectangle sheet(0, 0, size.width(), size.height());
                    QPDFObjectHandle page = m_output->makeIndirectObject(QPDFObjectHandle::newDictionary());
                    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
                    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(sheet));
                    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                    xobjects.replaceKey("/Pg", form);
                    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
                    fonts.replaceKey("/Tx", m_layer.font());
                    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
                    resources.replaceKey("/XObject", xobjects);
                    resources.replaceKey("/Font", fonts);
                    page.replaceKey("/Resources", resources);
                    const std::string content =
                        "q\n" +
                        QPDFPageObjectHelper(page).placeFormXObject(form, "/Pg", sheet, true, true, true) +
                        "Q\n" + m_layer.content(*lines, size, "/Tx");
                    page.replaceKey("/Contents", QPDFObjectHandle::newStream(m_output.get(), content));
                    QPDFPageDocumentHelper(*m_output).addPage(QPDFPageObjectHelper(page), false);
                    return;
                }
            } catch (const std::exception&) {
                // Copied as it is, below.
            }
        }
        if (pdf::appendPageCopies(*m_output, {source}, true) != 1)
            throw OperationError::engineFailed(
                QStringLiteral("text recognition"),
                QStringLiteral("Page ") + QString::number(index + 1) +
                    QStringLiteral(" could be neither recognised nor copied."));
        m_withoutText.append(index + 1);
    }

    const InputFile& m_input;
    const std::vector<QPDFObjectHandle>& m_pages;
    const int m_pageCount;
    const QByteArray m_document;  // the file as qpdf reads it; null: the file itself
    OperationContext& m_context;
    std::unique_ptr<QPDF> m_output;
    pdf::TextLayer m_layer;
    int m_workers = 1;
    std::vector<std::unique_ptr<Poppler::Document>> m_readers;

    std::mutex m_lock;
    std::condition_variable m_moved;
    int m_next = 0;  // the next page a worker takes
    int m_done = 0;  // pages in the output
    std::map<int, std::optional<QList<RecognisedLine>>> m_ready;
    bool m_stopped = false;
    std::exception_ptr m_error;
    QList<int> m_withoutText;
};

}  // namespace

ZINTU_OPERATION(PDFSearchableOperation){
    .id = QStringLiteral("pdf.searchable"),
    .title = QStringLiteral("Make Searchable (OCR)"),
    .icon = QStringLiteral("doc.text.magnifyingglass"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("ocr pdf"), QStringLiteral("searchable pdf"), QStringLiteral("text layer"),
                 QStringLiteral("recognize pdf")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
};

FileResult PDFSearchableOperation::process(const InputFile& input, OperationContext& context) {
    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    pdf::throwIfNotOpened(opened, input);
    if (!opened.pdf || opened.tree.pages.empty() || opened.tree.pages.size() > size_t(INT_MAX))
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    // Poppler reads the pages qpdf counted, so that a page it cannot render is the very page
    // that goes over without a text layer.
    // A sound file is read where it lies; only one whose page tree qpdf had to mend is handed over
    // as qpdf reads it, in memory.
    QByteArray document;
    std::unique_ptr<Poppler::Document> reader;
    try {
        if (opened.tree.damaged()) {
            document = pdf::memoryCopy(*opened.pdf);
            reader = pdf::loadRenderable(document);
        } else {
            reader = pdf::loadRenderable(input.path());
        }
    } catch (const std::exception&) {
    }
    if (!reader || reader->numPages() != int(opened.tree.pages.size()))
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));

    SearchableBuild build(input, opened, std::move(document), std::move(reader), context);
    build.run();
    const QString path =
        pdf::writePdf(build.output(), context.outputFolderFor(input), OutputNaming::stem(input.path()),
                      QStringLiteral("searchable"), context, QStringLiteral("PDF write failed"),
                      {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Made ") + input.fileName() + QStringLiteral(" searchable"));
    FileResult made = OutputFile::primary(path);
    if (!build.withoutText().isEmpty())
        made.notes.append(withoutTextNote(input.fileName(), build.withoutText()));
    return made;
}

}  // namespace zintu
