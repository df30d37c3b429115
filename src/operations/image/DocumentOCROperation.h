#pragma once

#include "framework/Operation.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace zintu {

// A photographed or scanned page read into Markdown: its title as a heading, then its paragraphs,
// lists and ruled tables from the top of the page down.
class DocumentOCROperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The pieces of a recognised page, as the Markdown is made of them. Tops are fractions of the
// page's height from its bottom edge, so a larger top is higher on the page.
struct DocumentPage {
    struct Paragraph {
        double top = 0;
        QString text;
    };
    struct ListItem {
        QString marker;  // as read: "•", "2.", "b)"; empty when the item has none
        QString text;
    };
    struct List {
        double top = 0;
        QList<ListItem> items;
    };
    struct Table {
        double top = 0;
        QList<QStringList> rows;  // cells' texts, a line break where a cell's text has one
    };
    QString title;
    QList<Paragraph> paragraphs;
    QList<List> lists;
    QList<Table> tables;
    QString transcript;  // every line read, for a page that has no other piece
};

// The page as Markdown: "# " and the title, then the paragraphs, lists and tables from the top of
// the page down (equal tops in that order), apart by an empty line; the transcript when there is
// nothing else. Trimmed; empty when the page holds no text.
QString documentMarkdown(const DocumentPage& page);

}  // namespace zintu
