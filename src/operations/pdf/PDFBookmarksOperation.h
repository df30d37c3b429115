#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QUuid>

class QPDF;
class QPDFObjectHandle;

namespace zintu {

// One bookmark as the list shows it: a title and the page it opens, counted from 1.
class BookmarkEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its configuration")
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString title MEMBER title NOTIFY changed)
    Q_PROPERTY(int page MEMBER page NOTIFY changed)
public:
    BookmarkEntry(const QString& title, int page, QObject* parent = nullptr)
        : QObject(parent), title(title), page(page) {}
    const QUuid id = QUuid::createUuid();
    QString title;
    int page = 1;
    QString idText() const { return id.toString(QUuid::WithoutBraces); }

Q_SIGNALS:
    void changed();
};

// The outline of one PDF as a flat list, edited in place by the configuration view.
class PDFBookmarksConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QList<QObject*> entries READ entryObjects NOTIFY entriesChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
public:
    explicit PDFBookmarksConfig(int pageCount = 1, QObject* parent = nullptr)
        : OperationConfig(parent), m_pageCount(std::max(1, pageCount)) {}

    const QList<BookmarkEntry*>& entries() const { return m_entries; }
    QList<QObject*> entryObjects() const { return {m_entries.begin(), m_entries.end()}; }
    int pageCount() const { return m_pageCount; }

    void append(const QString& title, int page);
    // "New bookmark" on page 1, at the end.
    Q_INVOKABLE void addEntry();
    Q_INVOKABLE void removeEntry(const QString& id);
    // "p.3".
    Q_INVOKABLE static QString pageLabel(int page);

Q_SIGNALS:
    void entriesChanged();

private:
    QList<BookmarkEntry*> m_entries;  // children of this object
    int m_pageCount;
};

class PDFBookmarksOperation final : public ConfigurableOperationOf<PDFBookmarksConfig> {
public:
    static const OperationDescriptor descriptor;
    // The document's outline, nested or not, flattened in reading order.
    static std::unique_ptr<PDFBookmarksConfig> makeConfig(const InputList& inputs);
    OperationResult run(const InputList& inputs, PDFBookmarksConfig& config,
                        OperationContext& context) override;
};

// Appends the titled items below `node` that lead to a page of `pdf`, depth first, each item
// before its sub-items. Targets may be explicit, named, or GoTo actions.
void collectOutlineEntries(QPDFObjectHandle node, PDFBookmarksConfig& config, QPDF& pdf);

OutputFile writeBookmarkedPDF(const InputFile& input, const PDFBookmarksConfig& config,
                              OperationContext& context);

}  // namespace zintu
