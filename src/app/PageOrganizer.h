#pragma once

#include "pdfengine/PdfPages.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QUrl>

#include <optional>
#include <vector>

namespace zintu {

class AppController;

// What a page carries when it is dragged inside the page grid: the JSON object
// {"pageIndex":N} under the grid's own content type, which nothing outside the grid reads.
namespace PageDragPayload {
inline constexpr char kContentType[] = "com.quembrast.zintu.pdf-page-index";
QByteArray encode(int pageIndex);
std::optional<int> decode(const QByteArray& data);
}  // namespace PageDragPayload

// The page organizer of the previewed PDF: the pages in their new order, which are selected,
// the focused page and where a Shift-click range starts, and each page's rotation. Pages are
// named by their index in the document as loaded, never by where they are shown. The document
// is read on a worker thread when the input changes and is never changed: Save and Extract copy
// the chosen pages into a new file on a worker thread. One row per page in the current order.
class PDFPageOrganizer : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString inputId READ inputId WRITE setInputId NOTIFY inputIdChanged)
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool isBusy READ isBusy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY statusChanged)
    Q_PROPERTY(QString gridLabel READ gridLabel NOTIFY sourceChanged)
    Q_PROPERTY(int documentSerial READ documentSerialInt NOTIFY statusChanged)
    Q_PROPERTY(int documentPageCount READ documentPageCount NOTIFY statusChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY pagesChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(QString extractTitle READ extractTitle NOTIFY selectionChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY savingChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY savingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY pagesChanged)
    Q_PROPERTY(bool toolbarEnabled READ toolbarEnabled NOTIFY toolbarEnabledChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusChanged)
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusChanged)
    Q_PROPERTY(int anchorIndex READ anchorIndex NOTIFY focusChanged)
    Q_PROPERTY(int draggingIndex READ draggingIndex WRITE setDraggingIndex NOTIFY draggingChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth WRITE setContentWidth NOTIFY contentWidthChanged)
    // The grid lays out this many columns, and Up and Down step by it.
    Q_PROPERTY(int columnCount READ estimatedColumnCount NOTIFY contentWidthChanged)
    Q_PROPERTY(QSizeF thumbnailSize READ thumbnailSize CONSTANT)
    Q_PROPERTY(QString dragContentType READ dragContentType CONSTANT)
    Q_PROPERTY(QString openTooltip READ openTooltip CONSTANT)
public:
    enum Status { Loading, Loaded, Failed };
    Q_ENUM(Status)
    enum Role {
        PageIndexRole = Qt::UserRole + 1,
        PageNumberRole,
        SelectedRole,
        FocusedRole,
        RotationRole,
        ThumbnailRole,
        PreviewRole,
        DraggingRole,
        AccessibleRole
    };

    // What reading the document found, handed from the worker thread.
    struct LoadResult;

    explicit PDFPageOrganizer(QObject* parent = nullptr);
    ~PDFPageOrganizer() override;

    QString source() const { return m_source; }
    void setSource(const QString& path);
    QString inputId() const { return m_inputId; }
    void setInputId(const QString& id);
    AppController* controller() const;
    void setController(AppController* controller);
    bool isBusy() const { return m_isBusy; }
    void setBusy(bool busy);

    Status status() const { return m_status; }
    QString loadError() const { return m_loadError; }
    QString gridLabel() const;
    quint64 documentSerial() const { return m_serial; }
    int documentSerialInt() const { return int(m_serial); }
    int documentPageCount() const { return int(m_storedRotations.size()); }
    QString countText() const;
    int selectionCount() const { return int(m_selection.size()); }
    QString extractTitle() const;
    bool isSaving() const { return m_isSaving; }
    QString saveTitle() const;
    bool canSave() const { return m_status == Loaded && !m_pageOrder.empty(); }
    bool toolbarEnabled() const { return !m_isBusy && !m_isSaving; }
    int focusedIndex() const { return m_focused.value_or(-1); }
    int focusedRow() const;
    int anchorIndex() const { return m_anchor.value_or(-1); }
    int draggingIndex() const { return m_dragging.value_or(-1); }
    void setDraggingIndex(int pageIndex);
    qreal contentWidth() const { return m_contentWidth; }
    void setContentWidth(qreal width);
    static QSizeF thumbnailSize() { return {120, 156}; }
    static QString dragContentType() { return QString::fromLatin1(PageDragPayload::kContentType); }
    static QString openTooltip();

    const std::vector<int>& pageOrder() const { return m_pageOrder; }
    const QSet<int>& selection() const { return m_selection; }
    // The rotation a page has now: as stored in the file, or as last turned here.
    int rotationOf(int pageIndex) const;

    // Starts reading `source` again, dropping every edit.
    Q_INVOKABLE void loadDocument();
    // A click on page `pageIndex`, with the keyboard modifiers held (Qt::KeyboardModifiers).
    Q_INVOKABLE void handleClick(int pageIndex, int modifiers);
    // A key press in the grid; false when the grid leaves it to others.
    Q_INVOKABLE bool handleKeyPress(int key, int modifiers, const QString& text);
    Q_INVOKABLE void moveFocus(int step);
    Q_INVOKABLE int estimatedColumnCount() const;
    Q_INVOKABLE void selectAll();
    // The grid's Delete: the selected pages leave the order, focus goes to the first page left.
    Q_INVOKABLE void deleteSelectedPages();
    // The toolbar's delete: the same, leaving focus where it was.
    Q_INVOKABLE void deleteSelection();
    // Puts page `source` just before page `target`.
    Q_INVOKABLE void movePage(int source, int target);
    // Moves the focused page `step` places along the order, for reordering by keyboard.
    Q_INVOKABLE void moveFocusedPage(int step);
    Q_INVOKABLE void rotateSelection(int degrees);
    // Save (false) or Extract (true): writes a new PDF on a worker thread and reports it.
    Q_INVOKABLE void exportPages(bool selectedOnly);
    // A double click: the selected pages when the page is one of two or more selected, else the
    // page alone, written to a private file and opened in the default PDF application.
    Q_INVOKABLE void openPages(int pageIndex);
    // Drag and drop inside the grid.
    Q_INVOKABLE QString dragPayload(int pageIndex) const;
    Q_INVOKABLE bool dropPayload(const QString& payload, int targetPageIndex);
    // The large picture of a page for the page preview.
    Q_INVOKABLE QString previewSource(int pageIndex) const;
    Q_INVOKABLE QString pageName(int pageIndex) const;

    // What a save or extract would write: the page list in order, each with its rotation.
    std::vector<pdf::PageEdit> pagesToExport(bool selectedOnly) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceChanged();
    void inputIdChanged();
    void controllerChanged();
    void busyChanged();
    void statusChanged();
    void pagesChanged();
    void selectionChanged();
    void savingChanged();
    void toolbarEnabledChanged();
    void focusChanged();
    void draggingChanged();
    void contentWidthChanged();
    // Space on the focused page: the view shows its large preview.
    void previewRequested(int pageIndex);
    // A save or extract ended: the written file, or empty with the reason.
    void exportFinished(const QString& path, const QString& failure);
    // "Open pages" is done: the file written (empty when it could not be) and, when the file or
    // the desktop failed, the reason.
    void pagesOpened(const QString& path, const QString& failure);

private:
    void scheduleLoad();
    void applyLoaded(quint64 generation, const std::shared_ptr<LoadResult>& loaded);
    void closeDocument();
    void resetOrder(std::vector<int> order);
    void setSelection(QSet<int> selection);
    void setFocus(std::optional<int> focused, std::optional<int> anchor);
    void setSaving(bool saving);
    void rowsChanged(const QList<int>& roles);
    void removeSelected(bool moveFocusToFirst);
    void moveRow(qsizetype from, qsizetype to);
    qsizetype positionOf(int pageIndex) const;
    QString thumbnailSource(int pageIndex) const;

    QString m_source;
    QString m_inputId;
    QPointer<AppController> m_controller;
    bool m_isBusy = false;
    bool m_loadScheduled = false;
    quint64 m_loadGeneration = 0;

    Status m_status = Loading;
    QString m_loadError;
    quint64 m_serial = 0;
    std::optional<pdf::FileStamp> m_stamp;
    std::vector<int> m_storedRotations;  // per page of the document, as the file has them
    std::vector<int> m_pageOrder;
    QSet<int> m_selection;
    QHash<int, int> m_rotations;  // pages turned here
    std::optional<int> m_focused;
    std::optional<int> m_anchor;
    std::optional<int> m_dragging;
    qreal m_contentWidth = 0;
    bool m_isSaving = false;
    quint64 m_saveGeneration = 0;
};

}  // namespace zintu
