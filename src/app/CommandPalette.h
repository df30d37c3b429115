#pragma once

#include "app/FuzzyMatcher.h"
#include "framework/InputFile.h"
#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QSet>

namespace zintu {

// One row of the palette: computed for every redraw, never kept.
struct PaletteEntry {
    const OperationType* op = nullptr;
    double score = 0.0;
    QList<CharacterRange> matchedRanges;  // characters of the title to highlight
    bool canHandle = false;
};

// The palette's rows for a query: every operation when the query is blank (those that handle the
// inputs first, then by title in the user's collation), otherwise the fuzzy matches of title and
// keywords, best first, with a bonus for the operations that handle the inputs.
QList<PaletteEntry> paletteEntries(const QList<const OperationType*>& operations,
                                   const QSet<QString>& applicableIDs, const QString& query);

// The title as rich text for a QML Text in StyledText format: the matched characters bold in
// `accentColor`, everything escaped. Ranges that do not fit the title are skipped.
QString highlightedTitle(const QString& title, const QList<CharacterRange>& ranges,
                         const QString& accentColor);

// The command palette's rows and highlight, for the palette view. The view reports keys and
// clicks; choosing a row asks to close, then to run that operation.
class CommandPaletteModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's controller")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString accentColor READ accentColor WRITE setAccentColor NOTIFY accentColorChanged)
public:
    enum Role {
        OperationIdRole = Qt::UserRole + 1,
        TitleRole,
        HighlightedTitleRole,
        GlyphRole,
        CategoryRole,
        CanHandleRole
    };

    explicit CommandPaletteModel(QObject* parent = nullptr);

    // The operations to list (normally the registry's) and the window's inputs.
    void setOperations(const QList<const OperationType*>& operations);
    void setInputs(const InputList& inputs);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    int count() const { return int(m_rows.size()); }
    QString accentColor() const { return m_accent; }
    void setAccentColor(const QString& color);
    const QList<PaletteEntry>& rows() const { return m_rows; }

    // A new presentation: empty query, first row highlighted.
    Q_INVOKABLE void reset();
    // Moves the highlight, wrapping at both ends.
    Q_INVOKABLE void move(int step);
    // Chooses the highlighted row; nothing when there is none.
    Q_INVOKABLE void activate();
    // A click: highlight that row, then choose it.
    Q_INVOKABLE void activateRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void queryChanged();
    void selectedIndexChanged();
    void countChanged();
    void accentColorChanged();
    void closeRequested();
    void runRequested(const QString& operationID);

private:
    void recompute();

    QList<const OperationType*> m_operations;
    InputList m_inputs;
    QSet<QString> m_applicable;
    QString m_query;
    QString m_accent = QStringLiteral("#3584e4");
    int m_selectedIndex = 0;
    QList<PaletteEntry> m_rows;
};

}  // namespace zintu
