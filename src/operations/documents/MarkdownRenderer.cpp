#include "operations/documents/MarkdownRenderer.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace zintu {

namespace {

// Tab and the space separators (general category Zs).
bool isWhite(char32_t c) { return c == u'\t' || QChar::category(c) == QChar::Separator_Space; }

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
    explicit Shelter(QStringView text) {
        for (char16_t candidate = 0xE000; candidate < 0xF8FF; ++candidate) {
            if (!text.contains(QChar(candidate))) {
                m_mark = QChar(candidate);
                break;
            }
        }
    }
    QString keep(const QString& span) {
        m_spans.append(span);
        return m_mark + QString::number(m_spans.size() - 1) + m_mark;
    }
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

class BlockPass {
public:
    QString html;
    QStringList paragraph;

    void flushParagraph() {
        if (paragraph.isEmpty()) return;
        html += QStringLiteral("<p>") + renderInline(paragraph.join(u' ')) + QStringLiteral("</p>\n");
        paragraph.clear();
    }
};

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

QString sanitizeLinkURL(QStringView target) {
    const QString lower = target.toString().toLower();
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"mailto:"))
        return target.toString();
    if (lower.startsWith(u'#') || lower.startsWith(u'/') || lower.startsWith(u"./")) return target.toString();
    if (lower.contains(u':')) return QStringLiteral("#");
    return target.toString();
}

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

std::optional<Heading> parseHeading(QStringView line) {
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#') ++hashes;
    if (hashes < 1 || hashes > 6 || hashes >= line.size() || line[hashes] != u' ') return std::nullopt;
    return Heading{int(hashes), trimmed(line.mid(hashes)).toString()};
}

std::optional<ListKind> listMarkerKind(QStringView line) {
    if (line.startsWith(u"- ") || line.startsWith(u"* ") || line.startsWith(u"+ "))
        return ListKind::unordered;
    const qsizetype run = numberRunLength(line);
    if (run > 0 && (line.mid(run).startsWith(u". ") || line.mid(run).startsWith(u") ")))
        return ListKind::ordered;
    return std::nullopt;
}

QString listItemText(QStringView line, ListKind kind) {
    if (kind == ListKind::unordered) return trimmed(line.mid(2)).toString();
    return trimmed(line.mid(numberRunLength(line) + 2)).toString();
}

QString renderMarkdownBody(QStringView markdown) {
    QString text = markdown.toString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    BlockPass pass;
    for (qsizetype i = 0; i < lines.size();) {
        const QStringView t = trimmed(lines[i]);
        if (t.startsWith(u"```")) {
            pass.flushParagraph();
            QStringList code;
            ++i;
            while (i < lines.size() && !trimmed(lines[i]).startsWith(u"```"))
                code.append(lines[i++].toString());
            if (i < lines.size()) ++i;
            pass.html += QStringLiteral("<pre><code>") + escapeHTML(code.join(u'\n')) +
                         QStringLiteral("</code></pre>\n");
            continue;
        }
        if (t.isEmpty()) {
            pass.flushParagraph();
            ++i;
            continue;
        }
        if (isRule(t)) {
            pass.flushParagraph();
            pass.html += QStringLiteral("<hr>\n");
            ++i;
            continue;
        }
        if (const std::optional<Heading> heading = parseHeading(t)) {
            pass.flushParagraph();
            const QString n = QString::number(heading->level);
            pass.html += QStringLiteral("<h") + n + u'>' + renderInline(heading->text) +
                         QStringLiteral("</h") + n + QStringLiteral(">\n");
            ++i;
            continue;
        }
        if (t.startsWith(u'>')) {
            pass.flushParagraph();
            QStringList pieces;
            while (i < lines.size()) {
                QStringView quoted = trimmed(lines[i]);
                if (!quoted.startsWith(u'>')) break;
                while (quoted.startsWith(u'>')) quoted = quoted.mid(1);
                pieces.append(trimmed(quoted).toString());
                ++i;
            }
            pass.html += QStringLiteral("<blockquote>") + renderInline(pieces.join(u' ')) +
                         QStringLiteral("</blockquote>\n");
            continue;
        }
        if (const std::optional<ListKind> kind = listMarkerKind(t)) {
            pass.flushParagraph();
            QStringList items;
            while (i < lines.size()) {
                const QStringView item = trimmed(lines[i]);
                if (listMarkerKind(item) != kind) break;
                items.append(QStringLiteral("<li>") + renderInline(listItemText(item, *kind)) +
                             QStringLiteral("</li>"));
                ++i;
            }
            const QString tag = *kind == ListKind::ordered ? QStringLiteral("ol") : QStringLiteral("ul");
            pass.html += u'<' + tag + QStringLiteral(">\n") + items.join(u'\n') + QStringLiteral("\n</") +
                         tag + QStringLiteral(">\n");
            continue;
        }
        pass.paragraph.append(t.toString());
        ++i;
    }
    pass.flushParagraph();
    return pass.html;
}

QString renderMarkdownPage(QStringView markdown, QStringView title) {
    static const QString head = QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>");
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
        "             border-left: 4px solid #d2d2d7; }\n"
        "ul,ol { margin: 0 0 1em; padding-left: 1.6em; }\n"
        "li { margin: 0.2em 0; }\n"
        "hr { border: none; border-top: 1px solid #d2d2d7; margin: 2em 0; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n");
    static const QString tail = QStringLiteral("\n</body>\n</html>");
    return head + escapeHTML(title) + middle + renderMarkdownBody(markdown) + tail;
}

}  // namespace zintu
