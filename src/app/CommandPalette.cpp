/*
 * Turns a list of operations, the window's inputs and a typed query into ordered rows, and a
 * chosen row into signals. setOperations and setInputs work out the ids of the applicable
 * operations; setQuery reuses that set, so typing does not run the operations' checks again. These
 * paths meet in recompute, which rebuilds the rows with paletteEntries inside a model reset. Rows
 * hold plain pointers, so the operations must outlive their use here. data serves the rows to the
 * view and builds the highlighted title on request.
 */
#include "app/CommandPalette.h"

#include "framework/OperationRegistry.h"
#include "ui/IconCatalog.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <QLocale>

#include <algorithm>
#include <memory>

namespace zintu {

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// The user's locale, ignoring case (secondary strength keeps accents apart, as people expect).
UCollator* titleCollator() {
    // Each thread opens its collator at its first comparison and keeps it until the thread ends. A
    // later change of the default QLocale is not picked up, and a failed open is remembered as
    // null, which leaves titleLess on its fallback.
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        // ICU functions return at once when handed a status that already holds a failure, so it
        // has to start as success.
        UErrorCode status = U_ZERO_ERROR;
        // Qt's idea of the user's locale; the C locale means no tailoring (ICU's POSIX tailoring
        // would sort by code point, upper case first).
        const QString name = QLocale().name();
        const QByteArray locale = name == QLatin1String("C") ? QByteArray() : name.toLatin1();
        UCollator* c = ucol_open(locale.constData(), &status);
        if (U_FAILURE(status)) return std::unique_ptr<UCollator, CollatorCloser>();
        ucol_setStrength(c, UCOL_SECONDARY);
        return std::unique_ptr<UCollator, CollatorCloser>(c);
    }();
    return collator.get();
}

bool titleLess(const QString& a, const QString& b) {
    if (UCollator* c = titleCollator()) {
        return ucol_strcoll(c, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                            reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size())) == UCOL_LESS;
    }
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

}  // namespace

QList<PaletteEntry> paletteEntries(const QList<const OperationType*>& operations,
                                   const QSet<QString>& applicableIDs, const QString& query) {
    QList<PaletteEntry> rows;
    rows.reserve(operations.size());
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        for (const OperationType* op : operations) {
            const bool can = applicableIDs.contains(op->id());
            rows.append({op, can ? 1.0 : 0.0, {}, can});
        }
        // Titles that compare equal, such as two differing only in case, keep their order from
        // `operations`. The score plays no part in this branch.
        std::stable_sort(rows.begin(), rows.end(), [](const PaletteEntry& a, const PaletteEntry& b) {
            if (a.canHandle != b.canHandle) return a.canHandle;
            return titleLess(a.op->title(), b.op->title());
        });
        return rows;
    }
    for (const OperationType* op : operations) {
        QString candidate = op->title();
        for (const QString& keyword : op->metadata.keywords) candidate += u' ' + keyword;
        const std::optional<FuzzyMatch> match = fuzzyMatch(trimmed, candidate);
        if (!match) continue;
        // Ranges from the joined text could point into the keywords, past the end of the title, so
        // the highlight comes from a second match against the title alone. A row found only
        // through its keywords stays in the list with nothing highlighted.
        std::optional<FuzzyMatch> titleMatch;
        if (op->metadata.keywords.isEmpty())
            titleMatch = match;
        else
            titleMatch = fuzzyMatch(trimmed, op->title());
        const bool can = applicableIDs.contains(op->id());
        // The bonus shifts the ranking without deciding it: an applicable match scoring 3 becomes
        // 7 and passes an inapplicable 6, but stays below an inapplicable 8.
        rows.append({op, match->score + (can ? 4.0 : 0.0),
                     titleMatch ? titleMatch->ranges : QList<CharacterRange>{}, can});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PaletteEntry& a, const PaletteEntry& b) { return a.score > b.score; });
    return rows;
}

QString highlightedTitle(const QString& title, const QList<CharacterRange>& ranges,
                         const QString& accentColor) {
    // Ranges count whole characters while QString positions count UTF-16 units. If the first
    // character takes two units, the bounds start 0, 2, and the range 0 to 1 covers units 0 to 2.
    // There is one more bound than there are characters.
    const QList<qsizetype> bounds = graphemeBoundaries(title);
    const qsizetype count = bounds.size() - 1;
    QString out;
    qsizetype pos = 0;  // UTF-16 position already written
    for (const CharacterRange& r : ranges) {
        if (r.start < 0 || r.end > count || r.start >= r.end) continue;
        const qsizetype from = bounds[r.start];
        const qsizetype to = bounds[r.end];
        // Ranges must ascend without overlap: after 0 to 2, a range 1 to 3 starts before text
        // already written and is dropped, so no character appears twice.
        if (from < pos) continue;
        // Escaping is done piece by piece, since escaping the whole title first would shift the
        // positions.
        out += title.mid(pos, from - pos).toHtmlEscaped();
        out += QStringLiteral("<b><font color=\"") + accentColor.toHtmlEscaped() + QStringLiteral("\">") +
               title.mid(from, to - from).toHtmlEscaped() + QStringLiteral("</font></b>");
        pos = to;
    }
    out += title.mid(pos).toHtmlEscaped();
    return out;
}

CommandPaletteModel::CommandPaletteModel(QObject* parent) : QAbstractListModel(parent) {}

void CommandPaletteModel::setOperations(const QList<const OperationType*>& operations) {
    m_operations = operations;
    // Passing the stored inputs again tests the new operations against them and rebuilds the rows.
    setInputs(m_inputs);
}

void CommandPaletteModel::setInputs(const InputList& inputs) {
    // The registry's applicable set is exactly the operations whose check accepts the inputs.
    m_inputs = inputs;
    QSet<QString> ids;
    for (const OperationType* op : m_operations)
        if (op->canRun(inputs)) ids.insert(op->id());
    m_applicable = ids;
    recompute();
}

void CommandPaletteModel::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    // Listeners hear of the new query before the rows are rebuilt, so rows read from this signal
    // are still the old ones.
    Q_EMIT queryChanged();
    recompute();
    setSelectedIndex(0);
}

void CommandPaletteModel::setSelectedIndex(int index) {
    if (index == m_selectedIndex) return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

void CommandPaletteModel::setAccentColor(const QString& color) {
    if (color == m_accent) return;
    m_accent = color;
    Q_EMIT accentColorChanged();
    // An empty model has no last row to name. The rows stay as they are, so a change of this one
    // role is enough and no reset is needed.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {HighlightedTitleRole});
}

void CommandPaletteModel::reset() {
    setQuery(QString());
    // setQuery returns early when the query was already empty, so the highlight is put back here
    // as well.
    setSelectedIndex(0);
}

void CommandPaletteModel::move(int step) {
    const int n = count();
    if (n == 0) return;
    // The remainder of a negative number is negative in C++, hence the added n: with 5 rows, step
    // -1 from row 0 gives -1, then 4, the last row.
    setSelectedIndex(((m_selectedIndex + step) % n + n) % n);
}

void CommandPaletteModel::activate() {
    if (m_selectedIndex < 0 || m_selectedIndex >= count()) return;
    // The id is copied before any signal goes out, because a handler of closeRequested may reset
    // the model and replace the rows.
    const QString id = m_rows[m_selectedIndex].op->id();
    Q_EMIT closeRequested();
    Q_EMIT runRequested(id);
}

void CommandPaletteModel::activateRow(int row) {
    setSelectedIndex(row);
    activate();
}

void CommandPaletteModel::recompute() {
    const int before = count();
    beginResetModel();
    m_rows = paletteEntries(m_operations, m_applicable, m_query);
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
}

int CommandPaletteModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CommandPaletteModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const PaletteEntry& e = m_rows[index.row()];
    switch (role) {
        case OperationIdRole:
            return e.op->id();
        case TitleRole:
            return e.op->title();
        case HighlightedTitleRole:
            return highlightedTitle(e.op->title(), e.matchedRanges, m_accent);
        case GlyphRole:
            return IconCatalog::glyph(e.op->metadata.icon);
        case CategoryRole:
            return displayName(e.op->metadata.category).toUpper();
        case CanHandleRole:
            return e.canHandle;
        default:
            return {};
    }
}

QHash<int, QByteArray> CommandPaletteModel::roleNames() const {
    // QML delegates read the roles by these names, so a rename here needs the same change in the
    // view.
    return {{OperationIdRole, "operationId"},
            {TitleRole, "title"},
            {HighlightedTitleRole, "highlightedTitle"},
            {GlyphRole, "glyph"},
            {CategoryRole, "category"},
            {CanHandleRole, "canHandle"}};
}

}  // namespace zintu
