#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

class QTextDocument;

namespace zintu {

// Gives each paragraph of a text editor its own direction, from its first letter: an Arabic line
// reads right to left and the English line after it left to right, each from its own edge. Qt's
// text editor lays every paragraph out in the direction of the first one that has a letter, which
// turns the punctuation of the others around (".Hello, world"). Set on a TextEdit or TextArea as
//     ParagraphDirections { document: area.textDocument }
// A paragraph with no letter (empty, digits, signs: "10:30 - 11:45") takes the direction of the
// nearest paragraph with letters before it, or after it when there is none before.
class ParagraphDirections : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)

public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);

    // Sets the direction of each paragraph of `document` that touches [from, from + length], and
    // of the paragraphs without letters whose direction follows from them.
    static void follow(QTextDocument* document, int from, int length);

Q_SIGNALS:
    void documentChanged();

private:
    QPointer<QQuickTextDocument> m_document;
    QMetaObject::Connection m_changes;
};

}  // namespace zintu
