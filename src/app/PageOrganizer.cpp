/*
 * Keeps the edited page list of one PDF as a list model for a grid, and writes the result to new
 * files. Pages are named by their index in the source file; order, selection, focus and turns all
 * use it, so a moved page keeps its turn and stays selected. A changed source or input id queues a
 * load, which is read in the background and put into the model by applyLoaded. Edits touch only
 * this state, until exportPages or openPages takes a copy of it for a background write.
 */
#include "app/PageOrganizer.h"

#include "app/AppController.h"
#include "app/PageThumbnails.h"
#include "app/ScreenWords.h"
#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputFolder.h"
#include "framework/OutputNaming.h"
#include "framework/OutputScope.h"
#include "pdfrender/PdfRender.h"
#include "platform/LocalNames.h"
#include "platform/TempFolders.h"
#include "platform/desktop/DesktopServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include "framework/Parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zintu {

// ---- drag payload

namespace PageDragPayload {

QByteArray encode(int pageIndex) {
    return QJsonDocument(QJsonObject{{QStringLiteral("pageIndex"), pageIndex}})
        .toJson(QJsonDocument::Compact);
}

// Takes only the form that encode writes: an object with pageIndex alone, holding a whole number.
// {"pageIndex":3} gives 3; the values 3.5 and "3", or a second key, give nothing. Whether such a
// page exists is left to movePage, which ignores unknown ones.
std::optional<int> decode(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (object.size() != 1) return std::nullopt;
    const QJsonValue value = object.value(QStringLiteral("pageIndex"));
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The range is checked on the double, because converting one that doesn't fit an int is
    // undefined.
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

}  // namespace PageDragPayload

// ---- background work

struct PDFPageOrganizer::LoadResult {
    // Set only when both readers agree on the pages. The listing is filled on failure too, as its
    // status tells applyLoaded which message to show.
    bool ok = false;
    pdf::PageListing listing;
    // Moved into the page renderer by applyLoaded, so a result can be applied only once.
    std::unique_ptr<pdf::RenderablePdf> reader;
};

namespace {

std::shared_ptr<PDFPageOrganizer::LoadResult> readDocument(const QString& path);

// The outcome of a write: a path when it worked, otherwise the failure's text, which may be empty.
// A cancelled write has neither.
struct Written {
    QString path;
    QString failure;
    bool cancelled = false;
};

// Outputs of the organizer are no wider than the document they come from, and private files are
// private.
Written writeCopies(const QString& input, const std::optional<pdf::FileStamp>& stamp,
                    const std::vector<pdf::PageEdit>& pages, mode_t ceiling,
                    const std::function<OutputWriter()>& makeWriter, const OperationContext& context) {
    try {
        OutputPolicy policy;
        policy.permissionCeiling = ceiling;
        policy.journal = std::make_shared<OutputJournal>();
        // The scope stands before the writer is made and until the commit has run, so that the
        // ceiling covers the whole write.
        const OutputScope scope(policy);
        OutputWriter writer = makeWriter();
        pdf::writePageCopies(input, stamp, pages, writer, context);
        return {writer.commit(), {}};
    } catch (const CancellationError&) {
        return {{}, {}, true};
    } catch (const OperationError& error) {
        // Cancelling can arrive as an exception of its own or as an OperationError of this kind.
        // Both end in silence, not in an error message.
        if (error.kind() == OperationError::Kind::cancelled) return {{}, {}, true};
        return {{}, error.userMessage()};
    } catch (const std::exception& error) {
        return {{}, QString::fromLocal8Bit(error.what())};
    }
}

// When the path can't be made into an input there are no permissions to go by, and the strictest
// ceiling, owner only, is used.
mode_t ceilingFor(const QString& path) {
    InputList inputs;
    if (std::optional<InputFile> input = InputFile::make(QUrl::fromLocalFile(path))) inputs.append(*input);
    return inputs.isEmpty() ? 0600 : permissionCeilingFor(inputs);
}

// Cancels a background write when its owner goes (the window closing): a write nobody will see
// leaves nothing behind.
class WriteGuard : public QObject {
public:
    WriteGuard(QObject* owner, OperationContext context) : QObject(owner), m_context(std::move(context)) {}
    // This runs after a finished write as well, when there is nothing left to cancel.
    ~WriteGuard() override { m_context.progress().cancel(); }

private:
    OperationContext m_context;
};

// Writes `pages` of `input` on a worker thread, through the writer `makeWriter` makes, no wider
// than `ceiling`. `done` runs on `owner`'s thread unless `owner` went first (the write is then
// cancelled and leaves nothing).
void writeInBackground(QObject* owner, const QString& input, const std::optional<pdf::FileStamp>& stamp,
                       const std::vector<pdf::PageEdit>& pages, mode_t ceiling,
                       const std::function<OutputWriter()>& makeWriter,
                       const std::function<void(const Written&)>& done) {
    const OperationContext context;
    // The watcher belongs to the guard and the guard to the owner. When the owner goes, both go
    // with it: the write is cancelled, and the handler bound to the guard no longer runs.
    auto* guard = new WriteGuard(owner, context);
    auto* watcher = new QFutureWatcher<Written>(guard);
    QObject::connect(watcher, &QFutureWatcher<Written>::finished, guard, [guard, watcher, done] {
        const Written written = watcher->result();
        guard->deleteLater();
        // Callers can't count on `done` for cleaning up, since a cancelled write never reaches it.
        if (!written.cancelled) done(written);
    });
    // The lambda copies everything it uses. The parameters are references, which may be gone by
    // the time the worker reads them.
    watcher->setFuture(
        parallel::background([=] { return writeCopies(input, stamp, pages, ceiling, makeWriter, context); }));
}

}  // namespace

// ---- organizer

PDFPageOrganizer::PDFPageOrganizer(QObject* parent) : QAbstractListModel(parent) {}

// Takes the document out of the shared renderer. A write owned by the controller goes on without
// this object.
PDFPageOrganizer::~PDFPageOrganizer() { closeDocument(); }

void PDFPageOrganizer::setSource(const QString& path) {
    if (path == m_source) return;
    m_source = path;
    Q_EMIT sourceChanged();
    scheduleLoad();
}

// The same file under a new id is loaded afresh, which drops the edits made so far.
void PDFPageOrganizer::setInputId(const QString& id) {
    if (id == m_inputId) return;
    m_inputId = id;
    Q_EMIT inputIdChanged();
    scheduleLoad();
}

AppController* PDFPageOrganizer::controller() const { return m_controller; }

void PDFPageOrganizer::setController(AppController* controller) {
    if (controller == m_controller) return;
    m_controller = controller;
    Q_EMIT controllerChanged();
}

void PDFPageOrganizer::setBusy(bool busy) {
    if (busy == m_isBusy) return;
    m_isBusy = busy;
    Q_EMIT busyChanged();
    Q_EMIT toolbarEnabledChanged();
}

QString PDFPageOrganizer::gridLabel() const {
    return QStringLiteral("Editable page grid for ") + withEscapedControls(fileNameOf(m_source));
}

// The first number is what is left in the order, the second what the file holds: after two
// deletions from five pages, 3 and 5.
QString PDFPageOrganizer::countText() const {
    if (m_status != Loaded) return {};
    return QString::number(m_pageOrder.size()) + QStringLiteral(" of ") +
           quantity(m_storedRotations.size(), u"page");
}

QString PDFPageOrganizer::extractTitle() const {
    return QStringLiteral("Extract ") + QString::number(m_selection.size());
}

QString PDFPageOrganizer::saveTitle() const {
    return m_isSaving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save PDF");
}

QString PDFPageOrganizer::openTooltip() { return words::openPages(); }

// Gives -1 without a focus, and also when the focused page is no longer in the order.
int PDFPageOrganizer::focusedRow() const { return m_focused ? int(positionOf(*m_focused)) : -1; }

// A negative index ends the drag.
void PDFPageOrganizer::setDraggingIndex(int pageIndex) {
    const std::optional<int> dragging = pageIndex >= 0 ? std::optional<int>(pageIndex) : std::nullopt;
    if (dragging == m_dragging) return;
    m_dragging = dragging;
    Q_EMIT draggingChanged();
    rowsChanged({DraggingRole});
}

void PDFPageOrganizer::setContentWidth(qreal width) {
    // qFuzzyCompare doesn't work against zero, hence the one added on both sides.
    if (qFuzzyCompare(width + 1, m_contentWidth + 1)) return;
    m_contentWidth = width;
    Q_EMIT contentWidthChanged();
}

// A turn made here replaces the one stored in the file. Both are full angles and not differences,
// so the result can go straight into a PageEdit. An index the file doesn't have gives 0.
int PDFPageOrganizer::rotationOf(int pageIndex) const {
    if (const auto turned = m_rotations.constFind(pageIndex); turned != m_rotations.cend()) return *turned;
    if (pageIndex >= 0 && size_t(pageIndex) < m_storedRotations.size())
        return m_storedRotations[size_t(pageIndex)];
    return 0;
}

// Maps a page to its present row: in the order 2, 0, 1 page 0 is at row 1. A deleted or unknown
// page gives -1, which must be checked before the result is used as an index.
qsizetype PDFPageOrganizer::positionOf(int pageIndex) const {
    const auto found = std::find(m_pageOrder.begin(), m_pageOrder.end(), pageIndex);
    return found == m_pageOrder.end() ? -1 : found - m_pageOrder.begin();
}

// ---- loading

void PDFPageOrganizer::scheduleLoad() {
    // Source and id usually change together: one load for both.
    if (m_loadScheduled) return;
    m_loadScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the load, so that a change made in answer to its signals can queue
            // another one.
            m_loadScheduled = false;
            loadDocument();
        },
        Qt::QueuedConnection);
}

// Serial 0 means that no document is registered, so a second call does nothing.
void PDFPageOrganizer::closeDocument() {
    if (m_serial != 0) PageRenderer::shared().removeDocument(m_serial);
    m_serial = 0;
}

// Empties the model before the read starts, so that no page or edit of the old file shows under
// the new source. While the status is Loading, turning, exporting and opening pages do nothing.
void PDFPageOrganizer::loadDocument() {
    closeDocument();
    beginResetModel();
    m_pageOrder.clear();
    m_storedRotations.clear();
    m_rotations.clear();
    m_selection.clear();
    m_focused.reset();
    m_anchor.reset();
    m_dragging.reset();
    m_stamp.reset();
    endResetModel();
    m_loadError.clear();
    m_status = Loading;
    // A save under way still finishes and reports; it no longer holds this organizer's toolbar.
    ++m_saveGeneration;
    setSaving(false);
    Q_EMIT statusChanged();
    Q_EMIT pagesChanged();
    Q_EMIT selectionChanged();
    Q_EMIT focusChanged();
    if (m_source.isEmpty()) return;

    // Of two overlapping loads only the later one is applied, whichever ends first.
    const quint64 generation = ++m_loadGeneration;
    auto* watcher = new QFutureWatcher<std::shared_ptr<LoadResult>>(this);
    connect(watcher, &QFutureWatcher<std::shared_ptr<LoadResult>>::finished, this,
            [this, watcher, generation] {
                // deleteLater leaves the watcher alive until control is back in the event loop, so
                // its result can still be read on the next line.
                watcher->deleteLater();
                applyLoaded(generation, watcher->result());
            });
    watcher->setFuture(parallel::background(readDocument, m_source));
}

namespace {

// Runs on a worker and doesn't touch the organizer; all it learns goes back in the result. Each
// early return leaves ok false. The listing comes first, so a locked or damaged file never reaches
// the second reader.
std::shared_ptr<PDFPageOrganizer::LoadResult> readDocument(const QString& path) {
    auto loaded = std::make_shared<PDFPageOrganizer::LoadResult>();
    loaded->listing = pdf::listPages(path);
    const pdf::PageListing& listing = loaded->listing;
    // Pages are named by index in both readers, so both must see the same pages; a damaged
    // page tree is read differently by each.
    if (listing.status != pdf::OpenStatus::opened || listing.damagedTree || listing.rotations.empty())
        return loaded;
    loaded->reader = pdf::RenderablePdf::open(path);
    // Different counts mean that an index could name different pages in the two readers, so the
    // load fails and the reader is dropped.
    if (!loaded->reader || size_t(loaded->reader->pageCount()) != listing.rotations.size()) {
        loaded->reader.reset();
        return loaded;
    }
    loaded->ok = true;
    return loaded;
}

}  // namespace

void PDFPageOrganizer::applyLoaded(quint64 generation, const std::shared_ptr<LoadResult>& loaded) {
    if (generation != m_loadGeneration) return;  // the input changed meanwhile
    if (!loaded || !loaded->ok) {
        m_status = Failed;
        const QString name = withEscapedControls(fileNameOf(m_source));
        // A locked file is a PDF: the person needs to know it asks for a password, and where
        // to give it.
        if (loaded && loaded->listing.status == pdf::OpenStatus::needsPassword)
            m_loadError =
                name + QStringLiteral(
                           " is locked with a password. Remove PDF Password opens it with that password.");
        else
            m_loadError = QStringLiteral("Couldn't open ") + name + QStringLiteral(" as a PDF.");
        Q_EMIT statusChanged();
        Q_EMIT pagesChanged();
        return;
    }
    // The renderer takes over the reader. The serial it returns goes into the thumbnail addresses
    // and is what closeDocument needs to remove the document.
    m_serial =
        PageRenderer::shared().addDocument(m_source, std::move(loaded->reader), loaded->listing.oversized);
    m_stamp = loaded->listing.stamp;
    m_storedRotations = loaded->listing.rotations;
    std::vector<int> order(m_storedRotations.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // Set before resetOrder: the reset makes views fetch their rows, and previewSource gives an
    // address only once the status is Loaded.
    m_status = Loaded;
    resetOrder(std::move(order));
    Q_EMIT statusChanged();
}

// focusedRow is worked out from the order, so a new order is reported as a change of focus too.
void PDFPageOrganizer::resetOrder(std::vector<int> order) {
    beginResetModel();
    m_pageOrder = std::move(order);
    endResetModel();
    Q_EMIT pagesChanged();
    Q_EMIT focusChanged();
}

// ---- selection and focus

void PDFPageOrganizer::rowsChanged(const QList<int>& roles) {
    // An empty model has no first or last row to name. Otherwise the whole grid is reported, and
    // the roles alone narrow down what is refreshed.
    if (m_pageOrder.empty()) return;
    Q_EMIT dataChanged(index(0), index(int(m_pageOrder.size()) - 1), roles);
}

void PDFPageOrganizer::setSelection(QSet<int> selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    // The accessible name ends in ", selected" for a selected page, so it changes along.
    rowsChanged({SelectedRole, AccessibleRole});
    Q_EMIT selectionChanged();
}

// The anchor is the fixed end of a Shift range. No role shows it, so a change of the anchor alone
// is signalled but refreshes no rows.
void PDFPageOrganizer::setFocus(std::optional<int> focused, std::optional<int> anchor) {
    if (focused == m_focused && anchor == m_anchor) return;
    const bool focusMoved = focused != m_focused;
    m_focused = focused;
    m_anchor = anchor;
    if (focusMoved) rowsChanged({FocusedRole});
    Q_EMIT focusChanged();
}

void PDFPageOrganizer::setSaving(bool saving) {
    if (saving == m_isSaving) return;
    m_isSaving = saving;
    Q_EMIT savingChanged();
    Q_EMIT toolbarEnabledChanged();
}

// A Shift range follows the shown order, not the page numbers: in the order 3, 1, 0, 2 with the
// anchor on page 1, a Shift-click on page 2 selects 1, 0 and 2.
void PDFPageOrganizer::handleClick(int pageIndex, int modifiers) {
    const auto held = Qt::KeyboardModifiers(modifiers);
    if (held & Qt::ShiftModifier) {
        const std::optional<int> anchor = m_anchor ? m_anchor : m_focused;
        const qsizetype a = anchor ? positionOf(*anchor) : -1;
        const qsizetype b = positionOf(pageIndex);
        // With no anchor yet, or with either end gone from the order, the click counts as one
        // without Shift.
        if (a >= 0 && b >= 0) {
            QSet<int> range;
            for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i) range.insert(m_pageOrder[size_t(i)]);
            setSelection(std::move(range));
            // The anchor stays, so that the next Shift-click measures from the same page again.
            setFocus(pageIndex, m_anchor);
            return;
        }
    }
    QSet<int> selection = m_selection;
    if (held & Qt::ControlModifier) {
        // remove tells whether the page was in the set, which makes this a toggle.
        if (!selection.remove(pageIndex)) selection.insert(pageIndex);
    } else {
        selection = {pageIndex};
    }
    setSelection(std::move(selection));
    setFocus(pageIndex, pageIndex);
}

// The result says whether the key was taken. Arrows, Delete, Backspace and Space count as taken
// even when they change nothing, for example with no page focused or selected.
bool PDFPageOrganizer::handleKeyPress(int key, int modifiers, const QString& text) {
    const auto held = Qt::KeyboardModifiers(modifiers);
    const int columns = estimatedColumnCount();
    std::optional<int> step;
    switch (key) {
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Up:
            step = -columns;
            break;
        case Qt::Key_Down:
            // A step of one grid row: with 4 columns, Down goes from position 5 to 9.
            step = columns;
            break;
        default:
            break;
    }
    if (step) {
        // With Alt the arrows carry the focused page along instead: reordering without a mouse.
        if (held & Qt::AltModifier)
            moveFocusedPage(*step);
        else
            moveFocus(*step);
        return true;
    }
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            deleteSelectedPages();
            return true;
        case Qt::Key_Space:
            if (m_focused && *m_focused < documentPageCount()) Q_EMIT previewRequested(*m_focused);
            return true;
        default:
            break;
    }
    // Ctrl+A types a control character, so the key counts as well as the text.
    if ((held & Qt::ControlModifier) && (key == Qt::Key_A || text.toLower() == QLatin1String("a"))) {
        selectAll();
        return true;
    }
    return false;
}

// Counts from the first page when no page in the order is focused, and stops at the ends: among
// ten pages, position 8 and a step of 4 give 9. The page reached becomes the whole selection and
// the new anchor.
void PDFPageOrganizer::moveFocus(int step) {
    if (m_pageOrder.empty()) return;
    const qsizetype found = m_focused ? positionOf(*m_focused) : -1;
    const qint64 start = found >= 0 ? found : 0;
    const qint64 position = std::clamp<qint64>(start + step, 0, qint64(m_pageOrder.size()) - 1);
    const int page = m_pageOrder[size_t(position)];
    setSelection({page});
    setFocus(page, page);
}

// Columns at least the thumbnail's width plus 16 wide, 16 apart, inside a 16-point margin: n of
// them fit when n × (thumbnail + 16) + (n − 1) × 16 ≤ width − 32. Before the grid has a width it
// counts on 640 points inside the margin.
int PDFPageOrganizer::estimatedColumnCount() const {
    const double available = m_contentWidth > 0 ? m_contentWidth - 32 : 640;
    const double column = thumbnailSize().width() + 16;
    // A width of 672 leaves 640. With thumbnails 120 wide a column is 136, and 656 / 152 is 4.3,
    // so 4 columns. At least 1 is given, as a step of 0 would stop the up and down keys.
    return std::max(1, int((available + 16) / (column + 16)));
}

// Focus and anchor stay where they are.
void PDFPageOrganizer::selectAll() {
    QSet<int> all;
    for (int page : m_pageOrder) all.insert(page);
    setSelection(std::move(all));
}

void PDFPageOrganizer::removeSelected(bool moveFocusToFirst) {
    // An empty selection deletes nothing here, whereas rotateSelection takes it to mean all pages.
    if (m_selection.isEmpty()) return;
    // Runs of neighbouring rows go in one step, from the end so that rows ahead keep their place.
    qsizetype row = qsizetype(m_pageOrder.size()) - 1;
    while (row >= 0) {
        if (!m_selection.contains(m_pageOrder[size_t(row)])) {
            --row;
            continue;
        }
        // With rows 1, 2 and 4 of six selected, row 4 goes first and then 1 to 2 together, in two
        // removals.
        qsizetype first = row;
        while (first > 0 && m_selection.contains(m_pageOrder[size_t(first - 1)])) --first;
        beginRemoveRows({}, int(first), int(row));
        m_pageOrder.erase(m_pageOrder.begin() + first, m_pageOrder.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Must be asked before the selection is cleared on the next line.
    const bool focusRemoved = m_focused && m_selection.contains(*m_focused);
    setSelection({});
    if (moveFocusToFirst && focusRemoved)
        setFocus(m_pageOrder.empty() ? std::nullopt : std::optional<int>(m_pageOrder.front()), m_anchor);
    Q_EMIT pagesChanged();
    // Sent even when the focus stays on its page, since pages removed ahead of it change its row.
    Q_EMIT focusChanged();
}

void PDFPageOrganizer::deleteSelectedPages() { removeSelected(true); }

void PDFPageOrganizer::deleteSelection() { removeSelected(false); }

void PDFPageOrganizer::moveRow(qsizetype from, qsizetype to) {
    // Qt refuses to move a row onto its own place, so such a call must not reach beginMoveRows.
    if (from == to) return;
    // Views count the destination before the move: one past the final place when moving down.
    beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
    // `to` is the final row, counted once the page is taken out. Moving row 0 to 2 in 5, 6, 7, 8
    // leaves 6, 7, 8 and then gives 6, 7, 5, 8.
    const int page = m_pageOrder[size_t(from)];
    m_pageOrder.erase(m_pageOrder.begin() + from);
    m_pageOrder.insert(m_pageOrder.begin() + to, page);
    endMoveRows();
    Q_EMIT pagesChanged();
    Q_EMIT focusChanged();
}

// Puts the source just ahead of the target. In the order 0, 1, 2, 3, page 0 dropped on 2 gives 1,
// 0, 2, 3, and page 3 dropped on 1 gives 0, 3, 1, 2. Going down, the target itself slides up by
// one, hence j - 1.
void PDFPageOrganizer::movePage(int source, int target) {
    if (source == target) return;
    const qsizetype i = positionOf(source);
    const qsizetype j = positionOf(target);
    if (i < 0 || j < 0) return;
    moveRow(i, i < j ? j - 1 : j);
}

// The focus names a page and not a row, so it travels along. A step past either end stops at that
// end.
void PDFPageOrganizer::moveFocusedPage(int step) {
    if (!m_focused) return;
    const qsizetype i = positionOf(*m_focused);
    if (i < 0) return;
    moveRow(i, std::clamp<qint64>(qint64(i) + step, 0, qint64(m_pageOrder.size()) - 1));
}

void PDFPageOrganizer::rotateSelection(int degrees) {
    if (m_status != Loaded) return;
    std::vector<int> targets;
    for (int page : m_pageOrder)
        if (m_selection.isEmpty() || m_selection.contains(page)) targets.push_back(page);
    if (targets.empty()) return;
    for (int page : targets) {
        // The remainder keeps the sign of its left side: 0 - 90 gives -90, which becomes 270
        // below, while 270 + 90 gives 0. The stored turn thus stays between 0 and 359.
        int turned = (rotationOf(page) + degrees) % 360;
        if (turned < 0) turned += 360;
        m_rotations.insert(page, turned);
    }
    // The turn is part of the thumbnail's address, so the address changes along with it.
    rowsChanged({RotationRole, ThumbnailRole});
}

// Goes through the order, because the selection is a set and has none: with 2, 0, 1 shown and
// pages 0 and 2 selected, the result is 2, 0.
std::vector<pdf::PageEdit> PDFPageOrganizer::pagesToExport(bool selectedOnly) const {
    std::vector<pdf::PageEdit> pages;
    for (int page : m_pageOrder)
        if (!selectedOnly || m_selection.contains(page)) pages.push_back({page, rotationOf(page)});
    return pages;
}

// ---- writing

void PDFPageOrganizer::exportPages(bool selectedOnly) {
    if (m_status != Loaded || m_isSaving) return;
    // Taken before the write starts, so later edits don't reach the file being saved.
    const std::vector<pdf::PageEdit> pages = pagesToExport(selectedOnly);
    if (pages.empty()) return;
    setSaving(true);

    // Kept by value for the callbacks, as this organizer may show another file, or be gone, when
    // they run.
    const QString input = m_source;
    const std::optional<QString> chosenFolder = savedOutputDirectory();
    const QString folder = chosenFolder.value_or(folderBeside(input));
    // Not beside a pasted or scanned document, which goes with the private folder's sweep: the
    // banner says where.
    const QString keptIn = !chosenFolder && isSweptByZintu(input)
                               ? QStringLiteral(" in ") + words::keptFolderName(folder)
                               : QString();
    const QString suffix = selectedOnly ? QStringLiteral("extracted") : QStringLiteral("edited");
    const mode_t ceiling = ceilingFor(input);
    // loadDocument raises the count, so a save begun for an earlier file can't end the saving
    // state of a later one.
    const quint64 generation = m_saveGeneration;
    // With the controller as owner the write can outlast this object, so the callback goes through
    // pointers that turn null.
    const QPointer<PDFPageOrganizer> self(this);
    const QPointer<AppController> controller(m_controller);

    // The write belongs to the window, not to this view: showing another file meanwhile does not
    // stop it, and its result still reaches the output list.
    QObject* owner = m_controller ? static_cast<QObject*>(m_controller) : this;
    const auto makeWriter = [=] {
        return OutputWriter(folder, OutputNaming::stem(input), suffix, QStringLiteral("pdf"));
    };
    writeInBackground(owner, m_source, m_stamp, pages, ceiling, makeWriter, [=](const Written& written) {
        if (self && generation == self->m_saveGeneration) self->setSaving(false);
        if (controller) {
            // The path alone decides: a failure without a text is still reported.
            if (!written.path.isEmpty()) {
                controller->produceOutputs({QUrl::fromLocalFile(written.path)});
                controller->bannerCenter().post(
                    Banner(BannerStyle::success, QStringLiteral("Saved ") +
                                                     withEscapedControls(fileNameOf(written.path)) + keptIn +
                                                     u'.'),
                    6);
            } else {
                QString message = QStringLiteral("Couldn't save the PDF.");
                if (!written.failure.isEmpty()) message += u' ' + written.failure;
                controller->bannerCenter().post(Banner(BannerStyle::error, message), 6);
            }
        }
        // Not tied to the generation, so it also comes for a save whose file is no longer the one
        // shown.
        if (self) Q_EMIT self->exportFinished(written.path, written.failure);
    });
}

// Opens the whole selection when the page is part of one of at least two pages, else the page
// alone. With 1 and 3 selected, opening 3 writes both, and opening 2 writes just 2.
void PDFPageOrganizer::openPages(int pageIndex) {
    if (m_status != Loaded || pageIndex < 0 || pageIndex >= documentPageCount()) return;
    std::vector<pdf::PageEdit> pages;
    if (m_selection.contains(pageIndex) && m_selection.size() >= 2)
        pages = pagesToExport(true);
    else
        pages.push_back({pageIndex, rotationOf(pageIndex)});

    const QPointer<PDFPageOrganizer> self(this);
    const QPointer<AppController> controller(m_controller);
    QObject* owner = m_controller ? static_cast<QObject*>(m_controller) : this;
    const auto report = [controller](const QString& failure) {
        if (controller && !failure.isEmpty())
            controller->bannerCenter().post(Banner(BannerStyle::error, failure), 6);
    };
    // Only this user may read the pages: a private folder, a file made for this alone.
    const auto makeWriter = [] {
        // A random name for each opening, so that two previews in the same folder don't meet.
        const QString name = QStringLiteral("zintu-preview-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".pdf");
        return OutputWriter::exactPath(temporaryRoot() + u'/' + name);
    };
    writeInBackground(owner, m_source, m_stamp, pages, 0600, makeWriter, [=](const Written& written) {
        if (written.path.isEmpty()) {
            if (self) Q_EMIT self->pagesOpened(written.path, written.failure);
            report(written.failure);
            return;
        }
        // Tied to the controller, or to the application when there is none, because this view may
        // be gone by now.
        QObject* context = controller ? static_cast<QObject*>(controller) : QCoreApplication::instance();
        openWithDefaultApplication(written.path, context, [=](const QString& failure) {
            if (self) Q_EMIT self->pagesOpened(written.path, failure);
            report(failure);
        });
    });
}

// ---- drag and drop, preview

QString PDFPageOrganizer::dragPayload(int pageIndex) const {
    return QString::fromUtf8(PageDragPayload::encode(pageIndex));
}

// True means that the payload could be read, not that a page moved: a page dropped on itself gives
// true as well.
bool PDFPageOrganizer::dropPayload(const QString& payload, int targetPageIndex) {
    const std::optional<int> source = PageDragPayload::decode(payload.toUtf8());
    if (!source) return false;
    movePage(*source, targetPageIndex);
    return true;
}

// Document, page and turn are all in the address, so a change in one of them asks for a new
// picture instead of one cached under the old address. Serial 7, page 2, turned by 90 ends in
// /7/2/90.
QString PDFPageOrganizer::thumbnailSource(int pageIndex) const {
    return QStringLiteral("image://%1/%2/%3/%4")
        .arg(PDFThumbnailProvider::providerName())
        .arg(m_serial)
        .arg(pageIndex)
        .arg(rotationOf(pageIndex));
}

QString PDFPageOrganizer::previewSource(int pageIndex) const {
    if (m_status != Loaded || pageIndex < 0 || pageIndex >= documentPageCount()) return {};
    return thumbnailSource(pageIndex) + QStringLiteral("/large");
}

// Counts from one by the place in the file, so a moved page keeps its name.
QString PDFPageOrganizer::pageName(int pageIndex) const {
    return QStringLiteral("Page ") + QString::number(pageIndex + 1);
}

// ---- model

int PDFPageOrganizer::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the rows beneath a row, and a flat list has none.
    return parent.isValid() ? 0 : int(m_pageOrder.size());
}

QVariant PDFPageOrganizer::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_pageOrder.size()) return {};
    const int page = m_pageOrder[size_t(index.row())];
    switch (role) {
        case PageIndexRole:
            return page;
        case PageNumberRole:
            return page + 1;
        case SelectedRole:
            return m_selection.contains(page);
        case FocusedRole:
            // An empty optional equals no page, so without a focus this is false for each row.
            return m_focused == page;
        case RotationRole:
            return rotationOf(page);
        case ThumbnailRole:
            return thumbnailSource(page);
        case PreviewRole:
            return previewSource(page);
        case DraggingRole:
            return m_dragging == page;
        case AccessibleRole:
            return QString(pageName(page) +
                           (m_selection.contains(page) ? QStringLiteral(", selected") : QString()));
        default:
            return {};
    }
}

// Delegates reach the roles by these names, so a rename here must be made in the QML as well.
QHash<int, QByteArray> PDFPageOrganizer::roleNames() const {
    return {
        {PageIndexRole, "pageIndex"},   {PageNumberRole, "pageNumber"}, {SelectedRole, "isSelected"},
        {FocusedRole, "isFocused"},     {RotationRole, "rotation"},     {ThumbnailRole, "thumbnailSource"},
        {PreviewRole, "previewSource"}, {DraggingRole, "isDragging"},   {AccessibleRole, "accessibleName"}};
}

}  // namespace zintu
