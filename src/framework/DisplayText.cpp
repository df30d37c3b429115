#include "framework/DisplayText.h"

#include "platform/LocalNames.h"

#include <algorithm>

namespace zintu {

namespace {

// Characters that show nothing yet change the line: controls, the marks, embeddings, overrides and
// isolates of text direction, and the invisible joiners and spaces a name can hide a letter
// boundary in ("inv\u200boice.txt" is not "invoice.txt").
bool changesTheLine(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || c == 0x061c || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xfeff;
}

QString hex(unsigned value, int digits) { return QString::number(value, 16).rightJustified(digits, u'0'); }

// The length of the UTF-8 sequence that `lead` begins, or 0 when no sequence begins with it.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

}  // namespace

QString escapedForTerminal(QByteArrayView utf8) {
    const auto plain = [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; };
    if (std::all_of(utf8.begin(), utf8.end(), plain)) return QString::fromLatin1(utf8);
    QString shown;
    shown.reserve(utf8.size() + 8);
    for (qsizetype i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const qsizetype length = sequenceLength(lead);
        const QByteArrayView sequence = utf8.sliced(i, std::min(length, utf8.size() - i));
        if (length == 0 || sequence.size() < length || !sequence.isValidUtf8()) {
            shown += QStringLiteral("\\x") + hex(lead, 2);
            ++i;
            continue;
        }
        i += length;
        // Decoded here rather than by QString::fromUtf8, which drops a byte-order mark (U+FEFF)
        // at the start of what it is given and would leave nothing to show.
        char32_t c = length == 1 ? lead : lead & (0xff >> (length + 1));
        for (qsizetype k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3f);
        if (c == u'\\')
            shown += QStringLiteral("\\\\");
        else if (c < 0x20 || c == 0x7f)
            shown += QStringLiteral("\\x") + hex(c, 2);
        else if (changesTheLine(c))
            shown += QStringLiteral("\\u") + hex(c, 4);
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

// A name kept with stand-ins (LocalNames) shows the bytes it stands for, as its path prints.
QString escapedForTerminal(const QString& text) {
    return escapedForTerminal(QByteArrayView(nativeFromName(text)));
}

namespace {

// The window's two forms: a name's, and a message's, which keeps its line breaks and tabs.
QString escapedForWindow(const QString& text, bool keepLayout) {
    const auto kept = [keepLayout](char16_t u) { return keepLayout && (u == u'\n' || u == u'\t'); };
    const auto plain = [&](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u != 0x7f && !c.isSurrogate() && !changesTheLine(u)) || kept(u);
    };
    if (std::all_of(text.cbegin(), text.cend(), plain)) return text;
    QString safe;
    safe.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            safe += c;
            safe += text[++i];  // above U+FFFF nothing changes the line
        } else if (kept(u)) {
            safe += c;
        } else if (u < 0x20 || u == 0x7f) {
            safe += QStringLiteral("\\x") + hex(u, 2);
        } else if (u >= 0xdc80 && u <= 0xdcff) {
            safe += QStringLiteral("\\x") + hex(u - 0xdc00, 2);  // a byte of a name that is not UTF-8
        } else if (c.isSurrogate() || changesTheLine(u)) {
            safe += QStringLiteral("\\u") + hex(u, 4);
        } else {
            safe += c;
        }
    }
    return safe;
}

// Whether `c` is a letter or digit of a right-to-left script, by its bidirectional class.
bool rightToLeft(char32_t c) {
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

bool leftToRight(char32_t c) { return QChar::direction(c) == QChar::DirL; }

struct Token {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool rightToLeft = false;
    bool leftToRight = false;
};

// The words of one line of `text` (between `begin` and `end`), apart by blanks and tabs.
QList<Token> wordsOf(const QString& text, qsizetype begin, qsizetype end) {
    QList<Token> words;
    for (qsizetype i = begin; i < end;) {
        if (text[i] == u' ' || text[i] == u'\t') {
            ++i;
            continue;
        }
        Token word{i, i};
        while (i < end && text[i] != u' ' && text[i] != u'\t') {
            char32_t c = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            word.rightToLeft = word.rightToLeft || rightToLeft(c);
            word.leftToRight = word.leftToRight || leftToRight(c);
            ++i;
        }
        word.end = i;
        words.append(word);
    }
    return words;
}

// The punctuation of the sentence around a quoted name, not of the name: "“", "(" before it,
// and "”", ")", ",", "." and the like after it.
bool opensQuote(QChar c) { return QStringView(u"\u201C\u2018\"'([{\u00AB\u2039\u201E").contains(c); }
bool endsQuote(QChar c) { return QStringView(u"\u201D\u2019\"'\u00BB\u203A.,:;!?\u2026").contains(c); }

// A closing bracket ends the name only when the name did not open it: "(copy (1))" keeps its last
// bracket and gives up the sentence's.
bool closesBracketOutside(const QString& text, qsizetype begin, qsizetype end) {
    const QChar last = text[end - 1];
    const QChar open = last == u')' ? u'(' : last == u']' ? u'[' : last == u'}' ? u'{' : QChar();
    if (open.isNull()) return false;
    qsizetype depth = 0;
    for (qsizetype i = begin; i < end; ++i) {
        if (text[i] == open)
            ++depth;
        else if (text[i] == last)
            --depth;
    }
    return depth < 0;
}

// The program's sentences are its own language's, read left to right; a name from outside in
// one (a file's, an entry's) is text of its own. Each stretch of right-to-left words (with the
// numbers and signs between them) is set apart in an isolate (FSI ... PDI), so that a name at
// the start of the sentence does not turn the whole sentence around, and two names in a list
// keep their order. The text has no direction controls of its own left: they were escaped.
QString withNamesIsolated(const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c.isSurrogate() || rightToLeft(c.unicode()); }))
        return text;
    QString isolated;
    isolated.reserve(text.size() + 8);
    qsizetype copied = 0;
    for (qsizetype lineBegin = 0; lineBegin <= text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineBegin);
        if (lineEnd < 0) lineEnd = text.size();
        const QList<Token> words = wordsOf(text, lineBegin, lineEnd);
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!words[i].rightToLeft) continue;
            // On over words of no direction of their own ("2024", "-") to the last one with
            // right-to-left letters (an extension beside them or not) before a word of left-to-right
            // letters alone, but not past the sentence's own punctuation: a comma or a quote ends
            // the name, an opening quote or bracket begins the next.
            qsizetype last = i;
            for (qsizetype k = i + 1; k < words.size() && (words[k].rightToLeft || !words[k].leftToRight);
                 ++k) {
                if (endsQuote(text[words[k - 1].end - 1]) || opensQuote(text[words[k].begin])) break;
                if (words[k].rightToLeft) last = k;
            }
            qsizetype begin = words[i].begin;
            qsizetype end = words[last].end;
            while (begin < end && opensQuote(text[begin])) ++begin;
            while (end > begin && (endsQuote(text[end - 1]) || closesBracketOutside(text, begin, end))) --end;
            if (begin < end) {
                isolated += QStringView(text).sliced(copied, begin - copied);
                isolated += QChar(0x2068);
                isolated += QStringView(text).sliced(begin, end - begin);
                isolated += QChar(0x2069);
                copied = end;
            }
            i = last;
        }
        lineBegin = lineEnd + 1;
    }
    isolated += QStringView(text).sliced(copied);
    return isolated;
}

}  // namespace

QString quantity(qint64 count, QStringView one, QStringView many) {
    QString text = QString::number(count) + u' ';
    if (count == 1) return text + one;
    if (many.isEmpty()) return text + one + u's';
    return text + many;
}

QString withEscapedControls(const QString& text) { return escapedForWindow(text, false); }

QString withVisibleControls(const QString& text) { return withNamesIsolated(escapedForWindow(text, true)); }

}  // namespace zintu
