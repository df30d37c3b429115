#include "ui/ParagraphDirections.h"

#include "framework/DisplayText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace zintu {

void ParagraphDirections::follow(QTextDocument* document, int from, int length) {
    QTextCursor cursor(document);
    bool editing = false;
    const auto setDirection = [&](const QTextBlock& block, Qt::LayoutDirection direction) {
        QTextBlockFormat format = block.blockFormat();
        if (format.layoutDirection() == direction) return;
        // With the edit that called for it, so that one undo takes both back.
        if (!editing) cursor.joinPreviousEditBlock();
        editing = true;
        format.setLayoutDirection(direction);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    };

    // A paragraph without a letter ("10:30 - 11:45", "42", an empty line) goes the way of the
    // paragraph with letters before it, as the text around it does; before the first such
    // paragraph, the way of the first one after it.
    const QTextBlock first = document->findBlock(from);
    QTextBlock last = document->findBlock(from + length);
    if (!last.isValid()) last = document->lastBlock();
    Qt::LayoutDirection carried = Qt::LayoutDirectionAuto;
    QTextBlock start = first;
    for (QTextBlock block = first.previous(); block.isValid(); block = block.previous()) {
        carried = paragraphDirection(block.text());
        if (carried != Qt::LayoutDirectionAuto) break;
        start = block;
    }
    // Those between the one with letters and the change follow it still.
    if (carried != Qt::LayoutDirectionAuto) start = first;

    // The changed paragraphs, and on past them as long as the paragraphs after them follow them.
    QList<QTextBlock> waiting;  // without letters, and none before them with any
    QTextBlock block = start;
    Qt::LayoutDirection next = Qt::LayoutDirectionAuto;
    for (; block.isValid(); block = block.next()) {
        const bool past = block.blockNumber() > last.blockNumber();
        const Qt::LayoutDirection own = paragraphDirection(block.text());
        if (past && own != Qt::LayoutDirectionAuto) {
            next = own;
            break;
        }
        if (own != Qt::LayoutDirectionAuto) {
            for (const QTextBlock& before : std::as_const(waiting)) setDirection(before, own);
            waiting.clear();
            carried = own;
            setDirection(block, own);
        } else if (carried != Qt::LayoutDirectionAuto) {
            setDirection(block, carried);
        } else {
            waiting.append(block);
        }
    }
    for (const QTextBlock& before : std::as_const(waiting)) setDirection(before, next);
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
