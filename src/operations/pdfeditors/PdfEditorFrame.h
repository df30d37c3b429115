#pragma once

// What the PDF editors share: the document loaded off the GUI thread, the page shown with its
// preview, and the save that opens a fresh copy of the file, applies a snapshot of the marks,
// writes it under a new name and reports to the editor's callbacks.

#include "framework/EditorCallbacks.h"
#include "framework/OperationContext.h"
#include "framework/Parallel.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zintu::pdfeditors {

// Where a page's content lies as a viewer shows it: its crop box and its quarter turn.
struct PageGeometry {
    QRectF cropBox;    // in default user space, normalised
    int rotation = 0;  // clockwise, 0, 90, 180 or 270; any other turn counts as 0
    // Width and height as displayed (the crop box's, swapped for a quarter turn either way).
    QSizeF displayedSize() const;
    // From the displayed page (points from its lower-left corner, y upward) to default user space.
    QTransform displayToPage() const;
    // A point in unit coordinates of the displayed page (origin top left, y downward) in default
    // user space.
    QPointF unitToPage(QPointF unit) const;
};
// The page's crop box (its media box where it has none) and its /Rotate, inherited ones included.
PageGeometry pageGeometryOf(QPDFObjectHandle page);

// Whether drawing `page` at `dpi` would take more than image work may, counted from what the page
// declares before anything of it is decoded: an image it draws that declares more pixels than a
// picture may have (kMaxImagePixels), a raster of the page past pdf::kMaxRasterPixels, or the two
// together past what one piece of image work may hold in memory. A renderer works through every
// pixel an image declares, however little data stands behind them.
bool tooLargeToDraw(QPDFObjectHandle page, double dpi);
// "Page 1 of scan.pdf is too large to draw."
QString pageTooLargeToDrawText(int pageNumber, const QString& fileName);
// Whether poppler would build the interactive form of `pdf` at a cost past its size as it draws
// any of its pages (pdf::FormShape::drawable()).
bool formTooCostlyToDraw(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages);
// "form.pdf's form is too large to draw."
QString formTooLargeToDrawText(const QString& fileName);

// One save on its worker. The work changes `source`, a fresh copy of the input, which is then
// written; or it builds another document and points `output` at it. Whatever the written
// document still reads from (a stamper's drawings, the source of copied pages) goes into
// `keepAlive`.
struct SaveJob {
    const InputFile& input;
    const OperationContext& context;
    QPDF& source;
    QPDF* output = nullptr;
    std::vector<std::shared_ptr<void>> keepAlive{};
};
// Throws to fail the save.
using SaveWork = std::function<void(SaveJob& job)>;

// Draws every annotation of the job's source into its pages and leaves no annotation or form.
void flattenStep(SaveJob& job);

// Adds `object` to the page's resources of `category` ("/ExtGState", "/XObject") under a name no
// resource of the page has; returns that name.
std::string addPageResource(QPDF& document, QPDFObjectHandle page, const std::string& category,
                            const std::string& prefix, QPDFObjectHandle object);

// Puts `drawing` (content operators) over the page's content, which is wrapped in q … Q first so
// that whatever graphics state it leaves cannot reach the drawing.
void drawOverPage(QPDF& document, QPDFObjectHandle page, const QByteArray& drawing);

// The common state of an editor sheet: loading, pages, preview and save. Views bind to it; the
// editors add their marks.
class PdfEditor : public QObject, public ReportingEditor {
    Q_OBJECT
    Q_INTERFACES(zintu::ReportingEditor)
    QML_ELEMENT
    QML_UNCREATABLE("Made by a PDF editor operation")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadedChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY loadedChanged)
    Q_PROPERTY(int pageIndex READ pageIndex WRITE setPageIndex NOTIFY pageIndexChanged)
    Q_PROPERTY(QString pageText READ pageText NOTIFY pageIndexChanged)
    Q_PROPERTY(QImage pageImage READ pageImage NOTIFY pageImageChanged)
    Q_PROPERTY(qreal pageAspect READ pageAspect NOTIFY pageImageChanged)
    // Why the page shown has no preview, when it will get none; empty while it has one or it is
    // coming.
    Q_PROPERTY(QString pageProblem READ pageProblem NOTIFY pageImageChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)

public:
    ~PdfEditor() override;

    QString title() const { return m_title; }
    QString fileName() const;
    bool loaded() const { return m_pageCount > 0; }
    QString loadError() const { return m_loadError; }
    int pageCount() const { return m_pageCount; }
    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int index);
    QString pageText() const;
    QImage pageImage() const { return m_pageImage; }
    qreal pageAspect() const { return m_pageAspect; }
    QString pageProblem() const { return m_pageProblem; }
    bool saving() const { return m_saving; }
    bool canSave() const { return loaded() && !m_saving && hasMarks(); }

    Q_INVOKABLE void previousPage() { setPageIndex(m_pageIndex - 1); }
    Q_INVOKABLE void nextPage() { setPageIndex(m_pageIndex + 1); }
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel() { Q_EMIT cancelled(); }

    // Starts loading; the editor's operation calls it once made.
    void start();
    // Where saves report; until the window gives them, a save reports to nobody.
    void setCallbacks(const EditorCallbacks& callbacks) override;

    // Before the save's first step, waits until `path` exists (polled, never timed): lets a test
    // hold a save while it cancels and opens another editor. Empty: none.
    static inline const char* kHoldSavesVariable = "ZINTU_TEST_HOLD_EDITOR_SAVES";

Q_SIGNALS:
    void loadedChanged();
    void pageIndexChanged();
    void pageImageChanged();
    void savingChanged();
    void canSaveChanged();
    void cancelled();

protected:
    // `inputs` holds the one PDF; `outputFolder` is "" for next to it.
    PdfEditor(const QString& title, const QString& suffix, const QString& failureMessage,
              const InputList& inputs, const QString& outputFolder, bool previews, QObject* parent = nullptr);

    // "Couldn't open report.pdf as a PDF."
    QString loadFailedText() const;
    virtual bool hasMarks() const = 0;
    // A snapshot of the marks as they are now, as the work that puts them on a fresh copy.
    virtual SaveWork saveWork() const = 0;
    // The marks changed: Save may have become possible or impossible.
    void marksChanged() { Q_EMIT canSaveChanged(); }
    virtual void documentLoaded() {}

private:
    void loadFinished(int pageCount);
    void requestPreview();
    void saveEnded(bool saved);

    QString m_title;
    QString m_suffix;
    QString m_failureMessage;
    EditorCallbacks m_callbacks;
    bool m_previews = false;
    QString m_loadError;
    int m_pageCount = 0;
    int m_pageIndex = 0;
    QImage m_pageImage;
    qreal m_pageAspect = 0.77;
    QString m_pageProblem;
    bool m_saving = false;
    // The preview worker's own document, opened on that worker and used there only.
    struct PreviewDocument;
    std::shared_ptr<PreviewDocument> m_previewDocument;
    parallel::PreviewExecutor m_previewWorker;
};

}  // namespace zintu::pdfeditors
