/*
 * Turns one line of Markdown into formatted runs of text. A single pass from left to right cuts
 * the line into a flat list of nodes, where asterisks, underscores, tildes and opening brackets
 * stay undecided until something closes them. A link is settled at its closing bracket, which
 * first pairs the delimiters inside it; the rest are paired at the end of the line. Formatting is
 * held apart from the nodes, as ranges of node indices, and a last step lays those ranges over the
 * nodes. Nodes are therefore only ever added at the end, since erasing one would shift the ranges.
 */
#include "operations/office/MarkdownToDOCXOperation.h"

#include "textcodec/CharacterReferences.h"

#include <QRegularExpression>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace zintu {

namespace {

// The four ASCII ranges around the digits and letters. They are also the characters that a
// backslash can escape.
bool isAsciiPunctuation(char32_t c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool isWhitespace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
           QChar::category(c) == QChar::Separator_Space;
}

// ASCII is tested first because characters such as $, + and = are symbols by Unicode category, so
// the switch alone would miss them.
bool isPunctuation(char32_t c) {
    if (isAsciiPunctuation(c)) return true;
    switch (QChar::category(c)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return true;
        default:
            return false;
    }
}

// A piece of the line. A delimiter of 0 marks settled text; any other value marks characters that
// come out literally unless a match uses them up.
struct Node {
    QString text;
    char16_t delimiter = 0;  // '*', '_' or '~' for a run that may open or close; '[' or '!' for a link opener
    // How many delimiter characters are still unused, while original keeps the length as written,
    // because the multiple-of-three test in processEmphasis looks at whole runs.
    int count = 0;
    int original = 0;
    bool canOpen = false;
    bool canClose = false;
    bool sealed = false;  // text that later text never joins: code, and what a link or delimiter was
    bool code = false;
    // Turned off for a link opener once a link has closed after it, so that its own closing
    // bracket stays text.
    bool activeBracket = true;
    int previous = -1;  // the delimiter list, by node index
    int next = -1;
};

enum class Style { bold, italic, strike };

struct Span {
    int from;  // first node inside
    int to;    // first node past
    Style style;
};

// Parses one line, once: the state builds up and is not reset between calls. It holds only a view,
// so the line's characters must outlive it.
class InlineParser {
public:
    explicit InlineParser(QStringView line) : m_s(line) {}

    QList<InlineRun> parse() {
        qsizetype i = 0;
        while (i < m_s.size()) i = step(i);
        // A bottom of -1 lies below every node index, so this pairs whatever delimiters are left
        // in the whole line.
        processEmphasis(-1);
        return runs();
    }

private:
    // The full code point at a position, from either half of a surrogate pair, since looking back
    // one place from a delimiter can land on a low surrogate. Positions outside the line read as a
    // space, so its start and end count as white space.
    char32_t at(qsizetype i) const {
        if (i < 0 || i >= m_s.size()) return ' ';
        const QChar c = m_s[i];
        if (c.isHighSurrogate() && i + 1 < m_s.size() && m_s[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_s[i + 1]);
        if (c.isLowSurrogate() && i > 0 && m_s[i - 1].isHighSurrogate())
            return QChar::surrogateToUcs4(m_s[i - 1], c);
        return c.unicode();
    }

    // Joins the last node when that is open text, so that ordinary text stays in few nodes. Sealed
    // nodes and undecided delimiters are left alone.
    void appendText(QStringView text) {
        if (text.isEmpty()) return;
        if (!m_nodes.empty()) {
            Node& last = m_nodes.back();
            if (!last.sealed && last.delimiter == 0) {
                last.text += text;
                return;
            }
        }
        Node node;
        node.text = text.toString();
        m_nodes.push_back(std::move(node));
    }

    // Gives back an index rather than a reference, because a later push can reallocate the vector.
    int pushNode(Node node) {
        m_nodes.push_back(std::move(node));
        return int(m_nodes.size()) - 1;
    }

    // Must be given the newest node: the list stays sorted by node index, and processEmphasis
    // relies on that when it compares against its bottom.
    void pushDelimiter(int index) {
        m_nodes[index].previous = m_lastDelimiter;
        if (m_lastDelimiter >= 0) m_nodes[m_lastDelimiter].next = index;
        m_lastDelimiter = index;
    }

    // Unlinks a run but leaves its node in place, so indices held elsewhere stay valid and any
    // unused characters come out as text.
    void removeDelimiter(int index) {
        Node& node = m_nodes[index];
        if (node.previous >= 0) m_nodes[node.previous].next = node.next;
        if (node.next >= 0) m_nodes[node.next].previous = node.previous;
        if (m_lastDelimiter == index) m_lastDelimiter = node.previous;
        node.previous = node.next = -1;
        node.delimiter = 0;
        node.sealed = true;
    }

    // Handles the syntax that starts at this position and returns where to go on. The result is
    // always past i, which is what ends the loop in parse.
    qsizetype step(qsizetype i) {
        const QChar c = m_s[i];
        switch (c.unicode()) {
            case '\\':
                // An escaped character goes in as text and is stepped over, so it never reaches
                // its own case here. Before anything but ASCII punctuation, the backslash itself
                // is text.
                if (i + 1 < m_s.size() && isAsciiPunctuation(m_s[i + 1].unicode())) {
                    appendText(m_s.sliced(i + 1, 1));
                    return i + 2;
                }
                appendText(m_s.sliced(i, 1));
                return i + 1;
            case '`':
                return codeSpan(i);
            case '*':
            case '_':
            case '~':
                return delimiterRun(i);
            case '[': {
                // Bracket openers go on their own stack, not in the delimiter list. The text is
                // already the literal bracket, so one that never becomes a link needs no repair.
                Node node;
                node.text = QStringLiteral("[");
                node.delimiter = '[';
                m_brackets.push_back(pushNode(std::move(node)));
                return i + 1;
            }
            case '!':
                if (i + 1 < m_s.size() && m_s[i + 1] == u'[') {
                    Node node;
                    node.text = QStringLiteral("![");
                    node.delimiter = '!';
                    m_brackets.push_back(pushNode(std::move(node)));
                    return i + 2;
                }
                break;
            case ']':
                return closeBracket(i);
            case '<':
                return autolink(i);
            case '&':
                return reference(i);
            default:
                break;
        }
        // Takes everything up to the next character that may begin syntax. It starts one past i
        // because an exclamation mark without a bracket after it also arrives here.
        qsizetype end = i + 1;
        while (end < m_s.size() && !QStringView(u"\\`*_~[!]<&").contains(m_s[end])) ++end;
        appendText(m_s.sliced(i, end - i));
        return end;
    }

    qsizetype runLength(qsizetype i, QChar c) const {
        qsizetype end = i;
        while (end < m_s.size() && m_s[end] == c) ++end;
        return end - i;
    }

    // A code span ends at the next backtick run of exactly the same length; longer and shorter
    // runs belong to its content. Two backticks around " a`b " therefore give the code a`b.
    qsizetype codeSpan(qsizetype i) {
        const qsizetype n = runLength(i, u'`');
        qsizetype search = i + n;
        while (search < m_s.size()) {
            const qsizetype found = m_s.indexOf(u'`', search);
            if (found < 0) break;
            const qsizetype length = runLength(found, u'`');
            if (length == n) {
                QString content = m_s.sliced(i + n, found - i - n).toString();
                // One space comes off each end, which lets code begin or end with a backtick.
                // Content made only of spaces is kept whole.
                if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
                    content.count(u' ') != content.size())
                    content = content.sliced(1, content.size() - 2);
                Node node;
                node.text = content;
                node.code = true;
                node.sealed = true;
                pushNode(std::move(node));
                return found + n;
            }
            search = found + length;
        }
        // With no matching run, the whole opening run is text, and parsing goes on after it rather
        // than trying fewer backticks.
        appendText(m_s.sliced(i, n));
        return i + n;
    }

    qsizetype delimiterRun(qsizetype i) {
        const QChar c = m_s[i];
        const qsizetype n = runLength(i, c);
        // Strikethrough takes one or two tildes; a longer run is text.
        if (c == u'~' && n > 2) {
            appendText(m_s.sliced(i, n));
            return i + n;
        }
        const char32_t before = at(i - 1);
        const char32_t after = at(i + n);
        // A run leans on the text that follows it, that comes before it, or both. In "a *b* c" the
        // first asterisk has a space before it and a letter after, so it is only left-flanking and
        // can only open.
        const bool leftFlanking =
            !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
        const bool rightFlanking =
            !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
        Node node;
        node.text = m_s.sliced(i, n).toString();
        node.delimiter = c.unicode();
        node.count = node.original = int(n);
        // Underscores inside a word do nothing: in snake_case the run flanks both ways with no
        // punctuation beside it, so it can neither open nor close. Asterisks in the same place can
        // do both.
        if (c == u'_') {
            node.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            node.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        } else {
            node.canOpen = leftFlanking;
            node.canClose = rightFlanking;
        }
        pushDelimiter(pushNode(std::move(node)));
        return i + n;
    }

    // The destination and title of an inline link from `i` (at "("); returns past its ")".
    std::optional<std::pair<QString, qsizetype>> inlineLink(qsizetype i) const {
        // The title is only checked for form and stepped over; the destination and end position
        // are what come back. Any broken form gives nullopt, and the caller then keeps the bracket
        // as text.
        if (i >= m_s.size() || m_s[i] != u'(') return std::nullopt;
        const auto skipSpace = [&](qsizetype p) {
            while (p < m_s.size() && (m_s[p] == u' ' || m_s[p] == u'\t')) ++p;
            return p;
        };
        qsizetype p = skipSpace(i + 1);
        QString destination;
        if (p < m_s.size() && m_s[p] == u'<') {
            ++p;
            while (p < m_s.size() && m_s[p] != u'>') {
                if (m_s[p] == u'<') return std::nullopt;
                if (m_s[p] == u'\\' && p + 1 < m_s.size() && isAsciiPunctuation(m_s[p + 1].unicode())) ++p;
                destination += m_s[p++];
            }
            if (p >= m_s.size()) return std::nullopt;
            ++p;
        } else {
            // An unbracketed destination may hold balanced parentheses. In "(a(b)c)" the inner
            // pair takes depth to 1 and back, and the last one, met at depth 0, ends the
            // destination as a(b)c.
            int depth = 0;
            while (p < m_s.size()) {
                const QChar c = m_s[p];
                if (c == u' ' || c == u'\t' || c.unicode() < 0x20 || c.unicode() == 0x7F) break;
                if (c == u'\\' && p + 1 < m_s.size() && isAsciiPunctuation(m_s[p + 1].unicode())) {
                    destination += m_s[p + 1];
                    p += 2;
                    continue;
                }
                if (c == u'(') {
                    if (++depth > 32) return std::nullopt;
                } else if (c == u')') {
                    if (depth == 0) break;
                    --depth;
                }
                destination += c;
                ++p;
            }
            if (depth != 0) return std::nullopt;
        }
        const qsizetype afterDestination = p;
        p = skipSpace(p);
        // A title counts only with white space before it. Without that, the quote or parenthesis
        // fails the test for the closing parenthesis below.
        if (p < m_s.size() && p > afterDestination && QStringView(u"\"'(").contains(m_s[p])) {
            const QChar close = m_s[p] == u'(' ? QChar(u')') : m_s[p];
            ++p;
            while (p < m_s.size() && m_s[p] != close) {
                if (m_s[p] == u'\\' && p + 1 < m_s.size()) ++p;
                ++p;
            }
            if (p >= m_s.size()) return std::nullopt;
            p = skipSpace(p + 1);
        }
        if (p >= m_s.size() || m_s[p] != u')') return std::nullopt;
        return std::make_pair(destination, p + 1);
    }

    // Settles the innermost open bracket. It leaves the stack whether or not a link follows, so
    // each opener gets one closing bracket.
    qsizetype closeBracket(qsizetype i) {
        if (m_brackets.empty()) {
            appendText(m_s.sliced(i, 1));
            return i + 1;
        }
        const int opener = m_brackets.back();
        const auto link = m_nodes[opener].activeBracket ? inlineLink(i + 1) : std::nullopt;
        m_brackets.pop_back();
        if (!link) {
            appendText(m_s.sliced(i, 1));
            return i + 1;
        }
        const bool image = m_nodes[opener].delimiter == '!';
        // Pairs the delimiters inside the link and drops the leftovers before the link is
        // recorded, so emphasis cannot begin inside and end outside. Runs before the opener stay
        // available for later.
        processEmphasis(opener);
        // The range ends at the current node count, so it has to be taken before the sealing node
        // below is added.
        m_links.push_back({opener + 1, int(m_nodes.size()), link->first});
        m_nodes[opener].text.clear();
        m_nodes[opener].delimiter = 0;
        m_nodes[opener].sealed = true;
        // Links do not hold links: the openers before this one no longer make any.
        if (!image)
            for (int bracket : m_brackets)
                if (m_nodes[bracket].delimiter == '[') m_nodes[bracket].activeBracket = false;
        // Text after the link never joins the link's last node.
        Node end;
        end.sealed = true;
        pushNode(std::move(end));
        return link->second;
    }

    qsizetype autolink(qsizetype i) {
        static const QRegularExpression uri(
            QStringLiteral("<([A-Za-z][A-Za-z0-9+.-]{1,31}:[^\\x00-\\x20<>]*)>"));
        static const QRegularExpression email(
            QStringLiteral("<([a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
                           "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*)>"));
        const qsizetype close = m_s.indexOf(u'>', i);
        if (close > i) {
            const QStringView candidate = m_s.sliced(i, close - i + 1);
            for (const QRegularExpression* form : {&uri, &email}) {
                const auto match = form->match(candidate, 0, QRegularExpression::NormalMatch,
                                               QRegularExpression::AnchorAtOffsetMatchOption);
                if (match.hasMatch() && match.capturedLength(0) == candidate.size()) {
                    const QString target = match.captured(1);
                    Node node;
                    node.text = target;
                    node.sealed = true;
                    const int index = pushNode(std::move(node));
                    m_links.push_back(
                        {index, index + 1, form == &email ? QStringLiteral("mailto:") + target : target});
                    return close + 1;
                }
            }
        }
        appendText(m_s.sliced(i, 1));
        return i + 1;
    }

    qsizetype reference(qsizetype i) {
        const CharacterReference found = characterReferenceAt(m_s.sliced(i), ReferenceNames::html);
        if (found.length == 0) {
            appendText(m_s.sliced(i, 1));
            return i + 1;
        }
        // The decoded character goes in as text, so an asterisk written as a reference never
        // starts emphasis.
        appendText(QString::fromUcs4(&found.character, 1));
        return i + found.length;
    }

    // Matches the delimiter runs after `bottom` into emphasis, strong emphasis and strikethrough,
    // innermost first, as CommonMark's delimiter algorithm does, then drops them from the list.
    void processEmphasis(int bottom) {
        int closer = -1;
        // Walks back through the list to the earliest run after bottom, where the search for
        // closers begins.
        for (int d = m_lastDelimiter; d > bottom && d >= 0; d = m_nodes[d].previous) closer = d;
        // For each kind of closer, the node at or below which an earlier search found no opener.
        // Later closers of that kind stop there, which spares repeated walks over the same runs.
        std::map<std::tuple<char16_t, bool, int>, int> openersBottom;
        while (closer >= 0) {
            Node& c = m_nodes[closer];
            if (!c.canClose) {
                closer = c.next;
                continue;
            }
            const auto key =
                std::make_tuple(c.delimiter, c.canOpen, c.delimiter == '~' ? c.count : c.original % 3);
            const auto stop = openersBottom.find(key);
            const int floor = stop == openersBottom.end() ? bottom : std::max(bottom, stop->second);
            int opener = c.previous;
            bool found = false;
            for (; opener > floor && opener >= 0; opener = m_nodes[opener].previous) {
                const Node& o = m_nodes[opener];
                if (o.delimiter != c.delimiter || !o.canOpen) continue;
                if (c.delimiter == '~') {
                    if (o.count == c.count) {
                        found = true;
                        break;
                    }
                    continue;
                }
                // CommonMark's multiple-of-three rule. In "*foo**bar*" the middle run can open and
                // close, and 1 + 2 is 3, so it pairs with neither neighbour. The outer two add up
                // to 2 and make foo**bar italic.
                const bool oddMatch = (o.canClose || c.canOpen) && (o.original + c.original) % 3 == 0 &&
                                      !(o.original % 3 == 0 && c.original % 3 == 0);
                if (!oddMatch) {
                    found = true;
                    break;
                }
            }
            // Read now because removeDelimiter clears the node's links.
            const int nextCloser = c.next;
            if (!found) {
                openersBottom[key] = c.previous;
                // A run that can also open stays in the list for closers further on.
                if (!c.canOpen) removeDelimiter(closer);
                closer = nextCloser;
                continue;
            }
            Node& o = m_nodes[opener];
            int use = 0;
            Style style = Style::strike;
            if (c.delimiter == '~') {
                use = c.count;
            } else {
                // Two from each side make bold, otherwise one makes italic. With three on both
                // sides, the first round takes two for bold, and the same closer comes round again
                // with one left for italic.
                use = c.count >= 2 && o.count >= 2 ? 2 : 1;
                style = use == 2 ? Style::bold : Style::italic;
            }
            m_spans.push_back({opener + 1, closer, style});
            o.count -= use;
            c.count -= use;
            // The characters of a run are all alike, so it does not matter which end they are cut
            // from.
            o.text.chop(use);
            c.text.chop(use);
            // Drops the runs between the pair from the list, since matching one of them with
            // something outside would make spans cross. Their nodes still come out as text.
            o.next = closer;
            c.previous = opener;
            if (o.count == 0) removeDelimiter(opener);
            // A closer with characters left is tried again, against openers further back if this
            // one is used up.
            if (c.count == 0) {
                removeDelimiter(closer);
                closer = nextCloser;
            }
        }
        while (m_lastDelimiter > bottom && m_lastDelimiter >= 0) removeDelimiter(m_lastDelimiter);
    }

    // Each span adds 1 where it starts and takes 1 away where it ends, so a running sum tells how
    // many spans cover a node, nested ones included.
    QList<InlineRun> runs() const {
        const size_t n = m_nodes.size();
        std::vector<int> bold(n + 1), italic(n + 1), strike(n + 1);
        for (const Span& span : m_spans) {
            std::vector<int>& counts = span.style == Style::bold     ? bold
                                       : span.style == Style::italic ? italic
                                                                     : strike;
            ++counts[size_t(span.from)];
            --counts[size_t(span.to)];
        }
        // The first link recorded for a node wins. Inner ones close first, so in a link around an
        // image the image's text gets the image's destination.
        std::vector<const QString*> links(n, nullptr);
        for (const LinkSpan& link : m_links)
            for (int k = link.from; k < link.to; ++k)
                if (!links[size_t(k)]) links[size_t(k)] = &link.destination;
        QList<InlineRun> runs;
        int b = 0, it = 0, st = 0;
        for (size_t k = 0; k < n; ++k) {
            // The sums must move before empty nodes are skipped. In "**a**" both delimiter nodes
            // end up empty, and the bold span ends on the second of them.
            b += bold[k];
            it += italic[k];
            st += strike[k];
            const Node& node = m_nodes[k];
            if (node.text.isEmpty()) continue;
            InlineRun run;
            run.text = node.text;
            run.bold = b > 0;
            run.italic = it > 0;
            run.strike = st > 0;
            run.code = node.code;
            if (links[k]) run.link = *links[k];
            // Brings together text that was split only by syntax, such as a delimiter that matched
            // nothing.
            if (!runs.isEmpty() && runs.back().sameFormat(run))
                runs.back().text += run.text;
            else
                runs.append(std::move(run));
        }
        return runs;
    }

    struct LinkSpan {
        int from;
        int to;
        QString destination;
    };

    QStringView m_s;
    std::vector<Node> m_nodes;
    int m_lastDelimiter = -1;
    std::vector<int> m_brackets;
    std::vector<Span> m_spans;
    std::vector<LinkSpan> m_links;
};

}  // namespace

QList<InlineRun> parseInlineMarkdown(QStringView line) { return InlineParser(line).parse(); }

}  // namespace zintu
