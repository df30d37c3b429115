#pragma once

#include "framework/Operation.h"
#include "operations/pdfeditors/PdfEditorFrame.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QVariantList>

namespace zintu {

// A drawn signature placed as a picture in a corner of one page of a PDF. A picture only: nothing
// is signed cryptographically.
class PDFSignOperation final : public InteractiveOperation {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder);
};

namespace pdfeditors {

enum class SignCorner { bottomLeft, bottomRight, topLeft, topRight };

// The whole pad as a picture, `scale` pixels a point, the ink dark on transparent; strokes are in
// unit coordinates of the pad, and those of fewer than 2 points draw nothing. Null when the pad has
// no size.
QImage renderSignature(const QList<QList<QPointF>>& strokes, QSizeF pad, double scale);

// Where the signature goes on page `page` (from 1, clamped to the document's pages): its width
// `widthPercent` of the displayed page's, 36 points from the two nearest edges of `corner`,
// upright as the page is displayed. The stamp's rectangle in default user space.
struct SignaturePlacement {
    int pageIndex = 0;
    QRectF bounds;
    // From the picture's unit square to default user space.
    QTransform imageMatrix;
};
SignaturePlacement placeSignature(const PageGeometry& geometry, QSize image, double widthPercent,
                                  SignCorner corner);

class SignatureEditor final : public PdfEditor {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by Sign PDF")
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY settingsChanged)
    // 0 bottom left, 1 bottom right, 2 top left, 3 top right.
    Q_PROPERTY(int corner READ corner WRITE setCorner NOTIFY settingsChanged)
    Q_PROPERTY(qreal widthPercent READ widthPercent WRITE setWidthPercent NOTIFY settingsChanged)
    Q_PROPERTY(QString widthText READ widthText NOTIFY settingsChanged)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY settingsChanged)
    // The pad's size in points, as last laid out.
    Q_PROPERTY(QSizeF padSize READ padSize WRITE setPadSize NOTIFY padSizeChanged)
    // The strokes, as the mark layer draws them (without a colour of their own).
    Q_PROPERTY(QVariantList padStrokes READ padStrokes NOTIFY strokesChanged)
    Q_PROPERTY(bool hasInk READ hasInk NOTIFY strokesChanged)

public:
    SignatureEditor(const InputList& inputs, const QString& outputFolder);

    int page() const { return m_page; }
    void setPage(int page);
    int corner() const { return int(m_corner); }
    void setCorner(int corner);
    qreal widthPercent() const { return m_widthPercent; }
    void setWidthPercent(qreal percent);
    QString widthText() const { return QString::number(int(m_widthPercent)) + u'%'; }
    QString pageLabel() const;
    QSizeF padSize() const { return m_padSize; }
    void setPadSize(QSizeF size);
    QVariantList padStrokes() const;
    bool hasInk() const { return !m_strokes.isEmpty(); }

    Q_INVOKABLE void addStroke(const QVariantList& points);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void settingsChanged();
    void padSizeChanged();
    void strokesChanged();

protected:
    bool hasMarks() const override { return hasInk() && m_padSize.width() > 0; }
    SaveWork saveWork() const override;
    void documentLoaded() override;

private:
    int m_page = 1;
    SignCorner m_corner = SignCorner::bottomRight;
    qreal m_widthPercent = 30;
    QSizeF m_padSize;
    QList<QList<QPointF>> m_strokes;
};

}  // namespace pdfeditors

}  // namespace zintu
