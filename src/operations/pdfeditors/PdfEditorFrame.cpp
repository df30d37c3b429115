/*
 * Keeps an editor's window responsive by opening, previewing and saving its PDF on background
 * workers, and holds the page geometry and drawing helpers those jobs use. start() counts the
 * pages, loadFinished() records the count and asks for the first preview, and later page changes
 * ask for further ones. save() takes the marks as a SaveWork and applies it to a newly opened
 * copy, never to the preview's document. Workers hold copies and a QPointer rather than the
 * editor, and post their results to the GUI thread, where the editor's state changes.
 */
#include "operations/pdfeditors/PdfEditorFrame.h"

#include "framework/DisplayText.h"
#include "framework/EditorCallbacks.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageMemory.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfFlatten.h"
#include "pdfengine/PdfFormShape.h"
#include "pdfengine/PdfStamp.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QThread>

#include <cmath>

namespace zintu::pdfeditors {

namespace {

// Serves both the size check and the drawing, so what is checked is what gets drawn. A 612 by 792
// point page comes to about 1020 by 1320 pixels.
constexpr double kPreviewDpi = 120;

}  // namespace

QSizeF PageGeometry::displayedSize() const {
    return rotation == 90 || rotation == 270 ? QSizeF(cropBox.height(), cropBox.width()) : cropBox.size();
}

// Each turn is paired with a shift that brings the turned box back to the origin. Qt maps x to
// m11*x + m21*y + dx, so with rotation 90 and w = 612 the displayed corner (0, 0) lands on (612,
// 0), the lower right of the unturned box.
QTransform PageGeometry::displayToPage() const {
    const qreal w = cropBox.width(), h = cropBox.height();
    QTransform turn;
    switch (rotation) {
        case 90:
            turn = QTransform(0, 1, -1, 0, w, 0);
            break;
        case 180:
            turn = QTransform(-1, 0, 0, -1, w, h);
            break;
        case 270:
            turn = QTransform(0, -1, 1, 0, 0, h);
            break;
        default:
            break;
    }
    // Qt applies the left factor first: the turn needs a box at the origin, and only then is it
    // moved to where the crop box lies. The other order would turn the offset too.
    return turn * QTransform::fromTranslate(cropBox.x(), cropBox.y());
}

QPointF PageGeometry::unitToPage(QPointF unit) const {
    const QSizeF shown = displayedSize();
    // 1 - y turns the downward axis upward: unit (0, 0) becomes the displayed top left corner, at
    // x 0 and the full height.
    return displayToPage().map(QPointF(shown.width() * unit.x(), shown.height() * (1 - unit.y())));
}

PageGeometry pageGeometryOf(QPDFObjectHandle page) {
    QPDFPageObjectHelper helper(page);
    PageGeometry geometry;
    QPDFObjectHandle box = helper.getCropBox(false, false);
    // Covers a crop box that is present but is not a rectangle.
    if (!box.isRectangle()) box = helper.getMediaBox(false);
    // A page without a usable box is taken as US Letter, as readers take it.
    const QPDFObjectHandle::Rectangle r =
        box.isRectangle() ? box.getArrayAsRectangle() : QPDFObjectHandle::Rectangle(0, 0, 612, 792);
    // A PDF rectangle may name any two opposite corners. Sorting them keeps width and height from
    // going negative, which the size and placement arithmetic relies on.
    geometry.cropBox = QRectF(QPointF(std::min(r.llx, r.urx), std::min(r.lly, r.ury)),
                              QPointF(std::max(r.llx, r.urx), std::max(r.lly, r.ury)));
    QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
    if (rotate.isInteger()) {
        // The second remainder brings negative turns into range: -90 becomes 270, and 450 becomes
        // 90.
        const long long turn = ((rotate.getIntValue() % 360) + 360) % 360;
        if (turn % 90 == 0) geometry.rotation = int(turn);
    }
    return geometry;
}

bool tooLargeToDraw(QPDFObjectHandle page, double dpi) {
    const QSizeF shown = pageGeometryOf(page).displayedSize();
    const double scale = dpi / 72;
    // Worked out in double, so an absurd page size gives a huge or infinite number that the next
    // test refuses, not an integer that wraps round.
    const double rasterPixels = std::ceil(shown.width() * scale) * std::ceil(shown.height() * scale);
    if (!std::isfinite(rasterPixels) || rasterPixels > double(pdf::kMaxRasterPixels)) return true;
    const qint64 imagePixels = pdf::largestImagePixels(page);
    if (imagePixels > kMaxImagePixels) return true;
    // Four bytes a pixel, in the raster and in the decoded image alike.
    return 4 * (rasterPixels + double(imagePixels)) > double(ImageMemoryBudget::shared().ceiling());
}

QString pageTooLargeToDrawText(int pageNumber, const QString& fileName) {
    return QStringLiteral("Page ") + QString::number(pageNumber) + QStringLiteral(" of ") + fileName +
           QStringLiteral(" is too large to draw.");
}

bool formTooCostlyToDraw(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
    return !pdf::formShapeOf(pdf, pages).drawable();
}

QString formTooLargeToDrawText(const QString& fileName) {
    return fileName + QStringLiteral("'s form is too large to draw.");
}

void flattenStep(SaveJob& job) {
    auto stamper = std::make_shared<pdf::PageStamper>(job.source);
    pdf::flattenAnnotations(job.source, *stamper, job.input.fileName());
    stamper->apply(job.context, job.input.fileName());
    // The document is written only after this function returns, so the job has to hold the stamper
    // until then.
    job.keepAlive.push_back(stamper);
}

std::string addPageResource(QPDF& document, QPDFObjectHandle page, const std::string& category,
                            const std::string& prefix, QPDFObjectHandle object) {
    QPDFPageObjectHelper helper(page);
    // Asks for the page's own copy of an inherited or shared dictionary, so that keys set in it do
    // not land in the one other pages use.
    QPDFObjectHandle resources = helper.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle group = resources.getKey(category);
    if (!group.isDictionary()) {
        group = QPDFObjectHandle::newDictionary();
        resources.replaceKey(category, group);
    }
    int suffix = 1;
    // Counts up from 1 until the name is free in all categories: with prefix /Im and /Im1 taken,
    // the result is /Im2.
    const std::string name = resources.getUniqueResourceName(prefix, suffix);
    group.replaceKey(name, object.isIndirect() ? object : document.makeIndirectObject(object));
    return name;
}

void drawOverPage(QPDF& document, QPDFObjectHandle page, const QByteArray& drawing) {
    QPDFPageObjectHelper helper(page);
    helper.addPageContents(document.newStream("q\n"), true);
    // The leading newline keeps Q from running into the last token of the page's own content.
    helper.addPageContents(document.newStream("\nQ\n" + drawing.toStdString()), false);
}

struct PdfEditor::PreviewDocument {
    QString path;
    std::unique_ptr<Poppler::Document> document;
    // The same file read by qpdf, for what its pages declare before poppler draws them.
    pdf::OpenedPdf declared;
    // Whether poppler would build its form at a cost past the form's size: then no page is drawn.
    bool formTooCostly = false;
    // Set before the first attempt, so a file that fails to open is not opened again for each page
    // turned to.
    bool tried = false;
};

PdfEditor::PdfEditor(const QString& title, const QString& suffix, const QString& failureMessage,
                     const InputList& inputs, const QString& outputFolder, bool previews, QObject* parent)
    : QObject(parent),
      m_title(title),
      m_suffix(suffix),
      m_failureMessage(failureMessage),
      m_previews(previews),
      m_previewDocument(std::make_shared<PreviewDocument>()) {
    Q_ASSERT(!inputs.isEmpty());
    m_callbacks.inputs = inputs;
    m_callbacks.outputFolder = outputFolder;
    m_previewDocument->path = inputs.first().path();
}

void PdfEditor::setCallbacks(const EditorCallbacks& callbacks) {
    // What the editor works on stays what it was made for.
    const InputList inputs = m_callbacks.inputs;
    // Everything but the inputs is replaced, the output folder included.
    m_callbacks = callbacks;
    m_callbacks.inputs = inputs;
}

PdfEditor::~PdfEditor() = default;

QString PdfEditor::fileName() const { return withEscapedControls(m_callbacks.inputs.first().fileName()); }

QString PdfEditor::loadFailedText() const {
    return QStringLiteral("Couldn't open ") + fileName() + QStringLiteral(" as a PDF.");
}

QString PdfEditor::pageText() const {
    return QString::number(m_pageIndex + 1) + QStringLiteral(" / ") +
           QString::number(std::max(m_pageCount, 1));
}

void PdfEditor::setPageIndex(int index) {
    // Before loading the count is 0 and the index stays 0; afterwards stepping past either end
    // stays on the last valid page.
    index = std::clamp(index, 0, std::max(m_pageCount - 1, 0));
    if (index == m_pageIndex) return;
    m_pageIndex = index;
    Q_EMIT pageIndexChanged();
    // The old picture may stay up until the new one arrives, but a problem text names the page
    // just left and has to go at once.
    if (!m_pageProblem.isEmpty()) {
        m_pageProblem.clear();
        Q_EMIT pageImageChanged();
    }
    requestPreview();
}

void PdfEditor::start() {
    auto* watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher] {
        // Deletion waits for the event loop, so the result can still be read on the next line.
        watcher->deleteLater();
        loadFinished(watcher->result());
    });
    // The worker gets only the path. A document that can't be opened counts as 0 pages, which
    // loadFinished() takes as failure.
    watcher->setFuture(parallel::background([path = m_previewDocument->path] {
        const std::unique_ptr<Poppler::Document> document = pdf::loadRenderable(path);
        return document ? document->numPages() : 0;
    }));
}

void PdfEditor::loadFinished(int pageCount) {
    if (pageCount < 1) {
        m_loadError = loadFailedText();
    } else {
        m_pageCount = pageCount;
    }
    Q_EMIT loadedChanged();
    Q_EMIT pageIndexChanged();
    Q_EMIT canSaveChanged();
    if (loaded()) {
        // Runs before the preview request, which then draws whichever page the editor has settled
        // on.
        documentLoaded();
        requestPreview();
    }
}

void PdfEditor::requestPreview() {
    if (!m_previews || !loaded()) return;
    const int index = m_pageIndex;
    // Tested only on the GUI thread, where the editor lives. The shared document outlives the
    // editor if a request is still running.
    const QPointer<PdfEditor> self(this);
    m_previewWorker.request([self, index, shared = m_previewDocument, name = fileName()] {
        if (!shared->tried) {
            shared->tried = true;
            shared->document = pdf::loadRenderable(shared->path);
            shared->declared = pdf::tryOpenPdf(shared->path);
            if (shared->declared.status == pdf::OpenStatus::opened)
                shared->formTooCostly =
                    formTooCostlyToDraw(*shared->declared.pdf, shared->declared.tree.pages);
        }
        if (!shared->document) return;
        const std::vector<QPDFObjectHandle>& declared = shared->declared.tree.pages;
        // The qpdf page list may be shorter than poppler's count, so the index is checked before
        // use.
        if (shared->formTooCostly ||
            (size_t(index) < declared.size() && tooLargeToDraw(declared[size_t(index)], kPreviewDpi))) {
            const QString tooLarge = shared->formTooCostly ? formTooLargeToDrawText(name)
                                                           : pageTooLargeToDrawText(index + 1, name);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, index, tooLarge] {
                    // The user may have turned the page or closed the editor while this waited in
                    // the queue.
                    if (!self || self->m_pageIndex != index) return;
                    self->m_pageImage = QImage();
                    self->m_pageProblem = tooLarge;
                    Q_EMIT self->pageImageChanged();
                },
                Qt::QueuedConnection);
            return;
        }
        const std::unique_ptr<Poppler::Page> page(shared->document->page(index));
        if (!page) return;
        const QSizeF shown = page->pageSizeF();
        const QImage image = pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), kPreviewDpi);
        if (image.isNull()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, index, image, shown] {
                // A preview of a page no longer shown is dropped; the one on screen stays.
                if (!self || self->m_pageIndex != index) return;
                self->m_pageImage = image;
                // A page without a size would divide by zero; the previous ratio is kept then. A
                // 612 by 792 page gives about 0.77.
                if (shown.width() > 0 && shown.height() > 0)
                    self->m_pageAspect = shown.width() / shown.height();
                Q_EMIT self->pageImageChanged();
            },
            Qt::QueuedConnection);
    });
}

namespace {

// A test's hold on saves: they wait until the file it names exists.
void waitIfHeld() {
    const QString hold = qEnvironmentVariable(PdfEditor::kHoldSavesVariable);
    if (hold.isEmpty()) return;
    while (!QFileInfo::exists(hold)) QThread::msleep(20);
}

}  // namespace

void PdfEditor::save() {
    if (!canSave()) return;
    // Makes canSave() false before the worker starts, so a second click cannot start a second
    // save.
    m_saving = true;
    Q_EMIT savingChanged();
    Q_EMIT canSaveChanged();

    // The worker works from these copies only: the editor may be gone before it ends.
    const SaveWork work = saveWork();
    const EditorCallbacks callbacks = m_callbacks;
    const QString suffix = m_suffix, failure = m_failureMessage;
    const QPointer<PdfEditor> self(this);
    parallel::background([work, callbacks, suffix, failure, self] {
        const InputFile& input = callbacks.inputs.first();
        const bool saved = reportSave(callbacks, failure, [&]() -> QStringList {
            waitIfHeld();
            OperationContext context(1, callbacks.outputFolder);
            // A fresh copy every time: a failed save leaves nothing of its marks for the next.
            pdf::OpenedPdf opened = pdf::openPdfOrThrow(input);
            // The job holds references to the context and the opened document, so all three live
            // in this function until the file is written.
            SaveJob job{input, context, *opened.pdf};
            pdf::readingPdf(input, [&] { work(job); });
            // What the marks leave alone goes out as the input stored it.
            return {pdf::writePdf(job.output ? *job.output : job.source, context.outputFolderFor(input),
                                  OutputNaming::stem(input.path()), suffix, context, failure,
                                  {.keepFilteredStreams = true})};
        });
        // Posted to the application object because the editor may already be gone; self is looked
        // at only once back on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, saved] {
                if (self) self->saveEnded(saved);
            },
            Qt::QueuedConnection);
    });
}

void PdfEditor::saveEnded(bool saved) {
    // A saved editor stays busy until the window closes it.
    if (saved) return;
    // After a failure the marks are still there, so clearing this lets the user try again.
    m_saving = false;
    Q_EMIT savingChanged();
    Q_EMIT canSaveChanged();
}

}  // namespace zintu::pdfeditors
