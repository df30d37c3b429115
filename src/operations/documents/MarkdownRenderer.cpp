/*
 * Renders Markdown to HTML in two layers. MarkdownBlocks takes one line at a time, decides which
 * block it belongs to and sends finished HTML to a sink, holding back just a paragraph or quote
 * until it ends. The text of each block other than code goes through renderInline, which escapes
 * it first and then adds code, links and emphasis, with a Shelter keeping finished spans out of
 * the later passes. Callers end with finish, or the last block stays open or unsent. The page
 * functions wrap the body in a head and style sheet.
 */
#include "operations/documents/MarkdownRenderer.h"

#include "framework/DisplayText.h"
#include "textcodec/TextLines.h"

#include <QList>
#include <QStringList>

#include <limits>

namespace zintu {

namespace {

// Tab and the space separators (general category Zs).
bool isWhite(char32_t c) { return c == u'\t' || QChar::category(c) == QChar::Separator_Space; }

// What a block's tag holds so that the page lays it out in the direction of its own text, as the
// bidirectional algorithm finds it from its first letter, where that differs from the direction of
// what holds it (the page's, left to right; a list's, its first item's): a paragraph of Arabic,
// Hebrew or Persian reads right to left from the right edge. The others are written as every other
// Markdown renderer writes them.
QString directionAttribute(QStringView text, Qt::LayoutDirection around = Qt::LeftToRight) {
    const Qt::LayoutDirection own = paragraphDirection(text);
    // Text with no direction of its own gets no attribute and so follows what holds it.
    if (own == Qt::LayoutDirectionAuto || own == around) return {};
    return own == Qt::RightToLeft ? QStringLiteral(" dir=\"rtl\"") : QStringLiteral(" dir=\"ltr\"");
}

// Returns a view into the caller's text, so it is valid just as long as that text is.
QStringView trimmed(QStringView text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isWhite(text[start].unicode())) ++start;
    while (end > start && isWhite(text[end - 1].unicode())) --end;
    return text.mid(start, end - start);
}

// Spans that later passes must leave alone stand in the text as <mark>index<mark>, with a mark
// character that the text itself does not hold.
class Shelter {
public:
    // The search runs through Unicode's private-use area, which ordinary text leaves empty, so the
    // first candidate usually serves. It has to see the text that the passes will work on.
    explicit Shelter(QStringView text) {
        for (char16_t candidate = 0xE000; candidate < 0xF8FF; ++candidate) {
            if (!text.contains(QChar(candidate))) {
                m_mark = QChar(candidate);
                break;
            }
        }
    }
    // The index is plain digits, which no emphasis delimiter matches, so the placeholder passes
    // through those passes unchanged. The first span kept becomes mark, 0, mark.
    QString keep(const QString& span) {
        m_spans.append(span);
        return m_mark + QString::number(m_spans.size() - 1) + m_mark;
    }
    // Relies on marks coming in pairs, as keep writes them. With one kept code span, "a", mark, 0,
    // mark, "b" becomes "a", the span, "b".
    QString restore(const QString& text) const {
        if (m_spans.isEmpty()) return text;
        QString out;
        out.reserve(text.size());
        qsizetype i = 0;
        while (i < text.size()) {
            const qsizetype open = text.indexOf(m_mark, i);
            if (open < 0) break;
            const qsizetype close = text.indexOf(m_mark, open + 1);
            out += QStringView(text).mid(i, open - i);
            out += m_spans[QStringView(text).mid(open + 1, close - open - 1).toInt()];
            i = close + 1;
        }
        out += QStringView(text).mid(i);
        return out;
    }

private:
    QChar m_mark = QChar(0xE000);
    QStringList m_spans;
};

// Pairs backticks from left to right and shelters each code element, so stars or brackets inside
// it stay literal. The text is already escaped and is not escaped again here. A backtick without a
// partner is written as it stands.
QString renderCodeSpans(QStringView text, Shelter& shelter) {
    QString out;
    qsizetype i = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'`', i);
        if (open < 0) {
            out += text.mid(i);
            return out;
        }
        out += text.mid(i, open - i);
        const qsizetype close = text.indexOf(u'`', open + 1);
        if (close < 0) {
            out += u'`';
            i = open + 1;
            continue;
        }
        out += shelter.keep(QStringLiteral("<code>") + text.mid(open + 1, close - open - 1) +
                            QStringLiteral("</code>"));
        i = close + 1;
    }
}

// Shelters the opening tag but not the link text, so emphasis still works in the text while an
// underscore in the address stays put. In "[a](u)" the brackets are at 0 and 2 and the parentheses
// at 3 and 5, so the target is the one character at 4. The target ends at the first closing
// parenthesis.
QString renderLinks(QStringView text, Shelter& shelter) {
    QString out;
    qsizetype i = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'[', i);
        if (open < 0) {
            out += text.mid(i);
            return out;
        }
        const qsizetype close = text.indexOf(u']', open + 1);
        const bool paren = close >= 0 && close + 1 < text.size() && text[close + 1] == u'(';
        const qsizetype end = paren ? text.indexOf(u')', close + 2) : -1;
        // A bracket that starts no link is copied alone and the search resumes right behind it, so
        // "[x] [a](u)" still finds its link.
        if (end < 0) {
            out += text.mid(i, open + 1 - i);
            i = open + 1;
            continue;
        }
        out += text.mid(i, open - i);
        out += shelter.keep(QStringLiteral("<a href=\"") +
                            sanitizeLinkURL(text.mid(close + 2, end - close - 2)) + QStringLiteral("\">"));
        out += text.mid(open + 1, close - open - 1);
        out += QStringLiteral("</a>");
        i = end + 1;
    }
}

// Spaces are dropped before the test, so "- - -" counts as "---". Fewer than three marks, or a mix
// such as "-*-", is no rule.
bool isRule(QStringView t) {
    QString marks;
    for (QChar c : t)
        if (c != u' ') marks += c;
    if (marks.size() < 3) return false;
    for (QChar mark : {QChar(u'-'), QChar(u'*'), QChar(u'_')}) {
        bool all = true;
        for (QChar c : marks) all = all && c == mark;
        if (all) return true;
    }
    return false;
}

// The code points of the leading run that have a numeric value, as a length in UTF-16 units.
qsizetype numberRunLength(QStringView text) {
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        // A digit outside the basic plane takes two UTF-16 units, and both are counted so that
        // callers can cut the text at the returned length.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (!QChar::isDigit(c) && QChar::category(c) != QChar::Number_Letter &&
            QChar::category(c) != QChar::Number_Other && QChar::category(c) != QChar::Number_DecimalDigit)
            break;
        i += width;
    }
    return i;
}

}  // namespace

// Works in a single pass, so the ampersand of an entity it has just written is not escaped again.
// Quotes are replaced too, which lets the result stand inside an attribute value.
QString escapeHTML(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += QStringLiteral("&amp;");
                break;
            case u'<':
                out += QStringLiteral("&lt;");
                break;
            case u'>':
                out += QStringLiteral("&gt;");
                break;
            case u'"':
                out += QStringLiteral("&quot;");
                break;
            case u'\'':
                out += QStringLiteral("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Lower case serves the comparison alone; the target is returned with its own capitals, since
// paths can depend on them.
QString sanitizeLinkURL(QStringView target) {
    const QString lower = target.toString().toLower();
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"mailto:"))
        return target.toString();
    if (lower.startsWith(u'#') || lower.startsWith(u'/') || lower.startsWith(u"./")) return target.toString();
    // Comes after the accepted prefixes, as some of them hold a colon themselves. A relative
    // target with a colon anywhere also becomes "#".
    if (lower.contains(u':')) return QStringLiteral("#");
    return target.toString();
}

// For "a*b*c*" with a star, the pair at 1 and 3 wraps b; the star at 5 has no partner, so "c*" is
// copied from where the last pair ended.
QString wrapDelimited(QStringView text, QStringView delimiter, QStringView element) {
    if (!text.contains(delimiter)) return text.toString();
    QString out;
    qsizetype i = 0;
    for (;;) {
        const qsizetype open = text.indexOf(delimiter, i);
        if (open < 0) break;
        const qsizetype close = text.indexOf(delimiter, open + delimiter.size());
        if (close < 0) break;
        out += text.mid(i, open - i);
        const QStringView inner = text.mid(open + delimiter.size(), close - open - delimiter.size());
        if (inner.isEmpty())
            out += delimiter;
        else
            out += u'<' + element.toString() + u'>' + inner + QStringLiteral("</") + element + u'>';
        i = close + delimiter.size();
    }
    out += text.mid(i);
    return out;
}

// The order matters. Escaping goes first so that it does not touch the tags added later, and code
// goes before links so that brackets in code make none. Double delimiters go before single ones,
// because a single-star pass would take the two stars of "**a**" as an empty pair. Restoring comes
// last, when no pass is left to alter the spans.
QString renderInline(QStringView text) {
    const QString escaped = escapeHTML(text);
    Shelter shelter(escaped);
    QString out = renderCodeSpans(escaped, shelter);
    out = renderLinks(out, shelter);
    out = wrapDelimited(out, u"**", u"strong");
    out = wrapDelimited(out, u"__", u"strong");
    out = wrapDelimited(out, u"*", u"em");
    out = wrapDelimited(out, u"_", u"em");
    return shelter.restore(out);
}

// "## Title" gives level 2 and "Title". Seven hashes, a lone "#" or "#Title" without the space
// give nothing, and the line is treated as ordinary text.
std::optional<Heading> parseHeading(QStringView line) {
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#') ++hashes;
    if (hashes < 1 || hashes > 6 || hashes >= line.size() || line[hashes] != u' ') return std::nullopt;
    return Heading{int(hashes), trimmed(line.mid(hashes)).toString()};
}

// Ordered items need a run of numeric characters, then a full stop or a closing parenthesis, then
// a space: "12. Buy" and "3) Pay" qualify, "12.Buy" does not. The number itself is not kept.
std::optional<ListKind> listMarkerKind(QStringView line) {
    if (line.startsWith(u"- ") || line.startsWith(u"* ") || line.startsWith(u"+ "))
        return ListKind::unordered;
    const qsizetype run = numberRunLength(line);
    if (run > 0 && (line.mid(run).startsWith(u". ") || line.mid(run).startsWith(u") ")))
        return ListKind::ordered;
    return std::nullopt;
}

// The kind has to be the one listMarkerKind found for this line, as the marker is cut by length
// without another check. For "12. Buy" the run is 2, so the text starts at 4.
QString listItemText(QStringView line, ListKind kind) {
    if (kind == ListKind::unordered) return trimmed(line.mid(2)).toString();
    return trimmed(line.mid(numberRunLength(line) + 2)).toString();
}

MarkdownBlocks::MarkdownBlocks(std::function<void(QStringView)> sink, const QString& fileName,
                               qsizetype limit)
    : m_sink(std::move(sink)), m_fileName(fileName), m_limit(limit) {}

// The open block gets the first say. A line that does not continue a quote or list ends it and is
// then judged afresh by addOutside, while an open fence takes every line until its closing one.
void MarkdownBlocks::add(QStringView line) {
    const QStringView t = trimmed(line);
    switch (m_open) {
        case Open::fence:
            if (t.startsWith(u"```")) {
                m_sink(u"</code></pre>\n");
                m_open = Open::nothing;
                return;
            }
            // The line feed goes before each code line but the first, so the code does not end in
            // an empty line. The untrimmed line is written, which keeps its indentation.
            if (!m_firstCodeLine) m_sink(u"\n");
            m_firstCodeLine = false;
            m_sink(escapeHTML(line));
            return;
        case Open::quote:
            if (t.startsWith(u'>')) {
                QStringView quoted = t;
                while (quoted.startsWith(u'>')) quoted = quoted.mid(1);
                // All leading markers are dropped, so ">> a" adds to the same quote as "> a";
                // quotes are not nested.
                hold(trimmed(quoted), false);
                return;
            }
            endOpenBlock();
            break;
        case Open::list:
            // A line with no marker compares unequal as well, so both ordinary text and a change
            // from bullets to numbers end the list.
            if (listMarkerKind(t) == m_listKind) {
                const QString item = listItemText(t, m_listKind);
                m_sink(QString(QStringLiteral("\n<li") + directionAttribute(item, m_listDirection) + u'>' +
                               renderInline(item) + QStringLiteral("</li>")));
                return;
            }
            endOpenBlock();
            break;
        case Open::nothing:
            break;
    }
    addOutside(t);
}

// Expects a trimmed line and no open block. Each branch flushes the pending paragraph before it
// sends anything or starts to hold a quote, which keeps the output in the order of the text.
void MarkdownBlocks::addOutside(QStringView t) {
    if (t.startsWith(u"```")) {
        flushParagraph();
        m_sink(u"<pre><code>");
        m_open = Open::fence;
        m_firstCodeLine = true;
        return;
    }
    if (t.isEmpty()) {
        flushParagraph();
        return;
    }
    // Tested before lists, because "- - -" also begins with a list marker.
    if (isRule(t)) {
        flushParagraph();
        m_sink(u"<hr>\n");
        return;
    }
    if (const std::optional<Heading> heading = parseHeading(t)) {
        flushParagraph();
        const QString n = QString::number(heading->level);
        m_sink(QString(QStringLiteral("<h") + n + directionAttribute(heading->text) + u'>' +
                       renderInline(heading->text) + QStringLiteral("</h") + n + QStringLiteral(">\n")));
        return;
    }
    if (t.startsWith(u'>')) {
        flushParagraph();
        // The state is set before add is called again, so the line goes to the quote case there
        // instead of coming back here. The earlier flush matters too, as quotes and paragraphs
        // share the held text.
        m_open = Open::quote;
        add(t);
        return;
    }
    if (const std::optional<ListKind> kind = listMarkerKind(t)) {
        flushParagraph();
        m_open = Open::list;
        m_listKind = *kind;
        // The list goes the way of its first item, which puts the items' markers on its side.
        const QString item = listItemText(t, *kind);
        // A first item without a direction counts as left to right. Later items are compared with
        // this value and get an attribute just where they differ.
        m_listDirection = paragraphDirection(item) == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        m_sink(QString((*kind == ListKind::ordered ? QStringLiteral("<ol") : QStringLiteral("<ul")) +
                       directionAttribute(item) + QStringLiteral(">\n<li>") + renderInline(item) +
                       QStringLiteral("</li>")));
        return;
    }
    hold(t, true);
}

// The length is checked before anything is appended: 5 units held and a piece of 3 make 9 with the
// joining space. A separate flag tells an empty piece, as from a bare ">", from nothing held at
// all.
void MarkdownBlocks::hold(QStringView piece, bool paragraph) {
    const qsizetype joined = m_held.size() + (m_holding ? 1 : 0) + piece.size();
    if (joined > m_limit)
        throw longerThanCanBeRead(
            m_fileName, paragraph ? QStringLiteral("a paragraph") : QStringLiteral("a block quote"), m_limit);
    if (m_holding) m_held += u' ';
    m_held += piece;
    m_holding = true;
}

// Does nothing when no text is held, so callers need not check first.
void MarkdownBlocks::flushParagraph() {
    if (!m_holding) return;
    m_sink(QString(QStringLiteral("<p") + directionAttribute(m_held) + u'>' + renderInline(m_held) +
                   QStringLiteral("</p>\n")));
    m_held.clear();
    m_holding = false;
}

// Also closes a fence that the text left open. A pending paragraph is not touched, since it is
// held while no block is open.
void MarkdownBlocks::endOpenBlock() {
    switch (m_open) {
        case Open::fence:
            m_sink(u"</code></pre>\n");
            break;
        case Open::quote:
            m_sink(QString(QStringLiteral("<blockquote") + directionAttribute(m_held) + u'>' +
                           renderInline(m_held) + QStringLiteral("</blockquote>\n")));
            m_held.clear();
            m_holding = false;
            break;
        case Open::list:
            m_sink(m_listKind == ListKind::ordered ? u"\n</ol>\n" : u"\n</ul>\n");
            break;
        case Open::nothing:
            break;
    }
    m_open = Open::nothing;
}

// At most one of these two calls writes anything: a quote clears the held text as it ends, and a
// paragraph is pending only while no other block is open.
void MarkdownBlocks::finish() {
    endOpenBlock();
    flushParagraph();
}

// Renders a text already in memory, so both the splitter and the blocks get the largest possible
// limit, and the empty file name has no error to appear in.
QString renderMarkdownBody(QStringView markdown) {
    QString html;
    const qsizetype whole = std::numeric_limits<qsizetype>::max();
    MarkdownBlocks blocks([&html](QStringView piece) { html += piece; }, QString(), whole);
    // Lines end at LF, CR LF or a lone CR; the text after the last break is a line too.
    LineSplitter lines(
        LineBreaks::newlines, [&blocks](QString& line) { blocks.add(line); }, whole);
    lines.feed(markdown);
    // The splitter goes first, as a last line without a break has to reach the blocks before they
    // are ended.
    lines.finish();
    blocks.finish();
    return html;
}

QString markdownPageStart(QStringView title) {
    static const QString head = QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>");
    // The inline-start properties put the quote's border and the list's indent on the side where
    // the text begins, so a right-to-left block gets them on the right without rules of its own.
    static const QString middle = QStringLiteral(
        "</title>\n"
        "<style>\n"
        ":root { color-scheme: light; }\n"
        "body {\n"
        "  font: 16px/1.6 -apple-system, \"SF Pro Text\", \"Helvetica Neue\", Arial, sans-serif;\n"
        "  color: #1d1d1f; max-width: 720px; margin: 40px auto; padding: 0 24px;\n"
        "}\n"
        "h1,h2,h3,h4,h5,h6 { line-height: 1.25; margin: 1.4em 0 0.5em; font-weight: 600; }\n"
        "h1 { font-size: 2em; } h2 { font-size: 1.5em; } h3 { font-size: 1.25em; }\n"
        "p { margin: 0 0 1em; }\n"
        "a { color: #0066cc; text-decoration: none; } a:hover { text-decoration: underline; }\n"
        "code { font: 0.9em \"SF Mono\", Menlo, Consolas, monospace;\n"
        "       background: #f5f5f7; padding: 0.15em 0.35em; border-radius: 4px; }\n"
        "pre { background: #f5f5f7; padding: 14px 16px; border-radius: 8px; overflow-x: auto; }\n"
        "pre code { background: none; padding: 0; }\n"
        "blockquote { margin: 0 0 1em; padding: 0.2em 1em; color: #515154;\n"
        "             border-inline-start: 4px solid #d2d2d7; }\n"
        "ul,ol { margin: 0 0 1em; padding-inline-start: 1.6em; }\n"
        "li { margin: 0.2em 0; text-align: start; }\n"
        "hr { border: none; border-top: 1px solid #d2d2d7; margin: 2em 0; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n");
    // The title is plain text, such as a file's stem, and is escaped here; a caller that escaped
    // it too would show entities in the window title.
    return head + escapeHTML(title) + middle;
}

QString markdownPageEnd() { return QStringLiteral("\n</body>\n</html>"); }

// Joins the same start and end that the streamed conversion writes, but holds the entire page in
// memory.
QString renderMarkdownPage(QStringView markdown, QStringView title) {
    return markdownPageStart(title) + renderMarkdownBody(markdown) + markdownPageEnd();
}

}  // namespace zintu
