#include "ui/ParagraphDirections.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace zintu {

Qt::LayoutDirection ParagraphDirections::ownDirection(QStringView paragraph) {
    int isolated = 0;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        char32_t c = paragraph[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < paragraph.size() && paragraph[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(paragraph[i], paragraph[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI:
                ++isolated;
                break;
            case QChar::DirPDI:
                if (isolated > 0) --isolated;
                break;
            case QChar::DirL:
                if (isolated == 0) return Qt::LeftToRight;
                break;
            case QChar::DirR:
            case QChar::DirAL:
                if (isolated == 0) return Qt::RightToLeft;
                break;
            default:
                break;
        }
    }
    return Qt::LayoutDirectionAuto;
}

void ParagraphDirections::follow(QTextDocument* document, int from, int length) {
    QTextCursor cursor(document);
    bool editing = false;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= from + length;
         block = block.next()) {
        const Qt::LayoutDirection direction = ownDirection(block.text());
        QTextBlockFormat format = block.blockFormat();
        if (format.layoutDirection() == direction) continue;
        // With the edit that called for it, so that one undo takes both back.
        if (!editing) cursor.joinPreviousEditBlock();
        editing = true;
        format.setLayoutDirection(direction);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    if (editing) cursor.endEditBlock();
}

void ParagraphDirections::setDocument(QQuickTextDocument* document) {
    if (document == m_document) return;
    disconnect(m_changes);
    m_document = document;
    if (QTextDocument* text = document ? document->textDocument() : nullptr) {
        // The change this sets off (the paragraphs' formats) is followed too, and changes nothing.
        m_changes = connect(text, &QTextDocument::contentsChange, this,
                            [text](int from, int, int added) { follow(text, from, added); });
        follow(text, 0, text->characterCount());
    }
    Q_EMIT documentChanged();
}

}  // namespace zintu
