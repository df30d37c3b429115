#pragma once

#include <QString>
#include <QStringView>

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
// The body fragment; every block ends with LF, empty for an empty text.
QString renderMarkdownBody(QStringView markdown);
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
