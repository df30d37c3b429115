#pragma once

#include "platform/TextBounds.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace zintu {

// Zintu's own Markdown to HTML: one line-oriented pass for blocks (ATX headings, paragraphs,
// fenced code, block quotes, flat lists, rules) and a fixed chain of inline passes (escaping,
// code spans, links, then ** __ * _ emphasis). Everything else is escaped text. Positions and
// lengths are counted in Unicode code points; every marker is ASCII. Code spans and link targets
// are left alone by the emphasis passes.

enum class ListKind { ordered, unordered };

// The complete page: head, inline style sheet, the body fragment.
QString renderMarkdownPage(QStringView markdown, QStringView title);
// The page around the body: all before it (head, style sheet, "<body>" and its LF) and all after.
QString markdownPageStart(QStringView title);
QString markdownPageEnd();
// The body fragment; every block ends with LF, empty for an empty text.
QString renderMarkdownBody(QStringView markdown);

// The block pass over lines handed over one at a time (without their breaks), so that a text read
// a line at a time is never held whole: the HTML of each block goes to `sink` as soon as the
// block is known to be over, and fenced code and lists go out a line at a time. A paragraph or
// block quote is held until its last line, as its inline passes reach across its lines; one
// that would pass `limit` UTF-16 units is refused (longerThanCanBeRead, naming `fileName`).
class MarkdownBlocks {
public:
    explicit MarkdownBlocks(std::function<void(QStringView html)> sink, const QString& fileName = {},
                            qsizetype limit = kTextLengthBound);
    void add(QStringView line);
    // Ends the last block; the sink has the whole body after it.
    void finish();

private:
    enum class Open { nothing, fence, quote, list };
    void addOutside(QStringView trimmedLine);
    void hold(QStringView piece, bool paragraph);
    void flushParagraph();
    void endOpenBlock();

    std::function<void(QStringView)> m_sink;
    QString m_fileName;
    qsizetype m_limit;
    Open m_open = Open::nothing;
    bool m_firstCodeLine = true;
    ListKind m_listKind = ListKind::unordered;
    Qt::LayoutDirection m_listDirection = Qt::LeftToRight;  // its first item's
    // The pending paragraph's or quote's pieces, joined with one space as they come.
    QString m_held;
    bool m_holding = false;
};
QString renderInline(QStringView text);
// & < > " ' as entities.
QString escapeHTML(QStringView text);
// "#" for a target with a scheme other than http, https or mailto.
QString sanitizeLinkURL(QStringView target);
// Pairs of `delimiter`, strictly left to right, become <element>…</element>.
QString wrapDelimited(QStringView text, QStringView delimiter, QStringView element);

struct Heading {
    int level = 0;
    QString text;
};
std::optional<Heading> parseHeading(QStringView trimmedLine);
std::optional<ListKind> listMarkerKind(QStringView trimmedLine);
QString listItemText(QStringView trimmedLine, ListKind kind);

}  // namespace zintu
