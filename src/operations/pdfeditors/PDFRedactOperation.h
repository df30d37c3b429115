#pragma once

#include "framework/Operation.h"
#include "operations/pdfeditors/PdfEditorFrame.h"

#include <QMap>
#include <QRectF>
#include <QVariantList>

namespace zintu {

// Black-out rectangles over the pages of one PDF; the marked pages become pictures of themselves.
class PDFRedactOperation final : public InteractiveOperation {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder);
};

namespace pdfeditors {

class RedactEditor final : public PdfEditor {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by Redact PDF")
    // The rectangles of the page shown (QRectF, unit coordinates of the displayed page).
    Q_PROPERTY(QVariantList pageRects READ pageRects NOTIFY rectsChanged)
    // "2 on this page"
    Q_PROPERTY(QString countText READ countText NOTIFY rectsChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY rectsChanged)

public:
    RedactEditor(const InputList& inputs, const QString& outputFolder);

    QVariantList pageRects() const;
    QString countText() const;
    bool canUndo() const { return !m_rects.value(pageIndex()).isEmpty(); }

    // A finished drag on the page shown. One that spans 1 % of the page or less either way is
    // dropped: a click is not a rectangle.
    Q_INVOKABLE void addRect(QRectF rect);
    // Takes back the newest rectangle of the page shown.
    Q_INVOKABLE void undo();

    const QMap<int, QList<QRectF>>& rects() const { return m_rects; }

Q_SIGNALS:
    void rectsChanged();

protected:
    bool hasMarks() const override;
    SaveWork saveWork() const override;

private:
    QMap<int, QList<QRectF>> m_rects;
};

}  // namespace pdfeditors

}  // namespace zintu
