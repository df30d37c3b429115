#include "framework/DisplayText.h"

#include "platform/LocalNames.h"

#include <algorithm>
#include <optional>

namespace zintu {

namespace {

// Characters that show nothing yet change the line: controls, the marks, embeddings, overrides and
// isolates of text direction, and the invisible spaces a name can hide a letter boundary in
// ("inv\u200boice.txt" is not "invoice.txt"). The joiners (U+200C, U+200D) are judged by what
// stands beside them (hiddenJoiner).
bool changesTheLine(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200b || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xfeff;
}

// Whether a zero-width joiner or non-joiner can act on `c`: a letter of a script whose letters
// join (Arabic, Syriac, Mongolian, N'Ko...) or form conjuncts (the Indic scripts and their
// neighbours), a mark on such a letter, or (for the joiner) a picture character of an emoji
// sequence. Persian writes the non-joiner inside most plural and verb forms, and a family emoji
// is pictures joined by joiners: there they are part of the name, not a hidden boundary.
bool joinerActsOn(char32_t c, char32_t joiner) {
    if (c == 0) return false;
    if (QChar::isMark(c)) return true;
    switch (QChar::joiningType(c)) {
        case QChar::Joining_Dual:
        case QChar::Joining_Right:
        case QChar::Joining_Left:
        case QChar::Joining_Causing:
            return true;
        default:
            break;
    }
    const QChar::Script script = QChar::script(c);
    if ((script >= QChar::Script_Devanagari && script <= QChar::Script_Sinhala) ||
        script == QChar::Script_Tibetan || script == QChar::Script_Myanmar || script == QChar::Script_Khmer ||
        script == QChar::Script_Balinese || script == QChar::Script_Javanese)
        return QChar::isLetterOrNumber(c);
    return joiner == 0x200d && (c >= 0x1f000 || (c >= 0x2600 && c <= 0x27bf) || c == 0xfe0f || c == 0x20e3);
}

// A joiner or non-joiner between two characters it acts on shows as it is; anywhere else (between
// Latin letters, at an end) it only hides a boundary and is shown as the other invisible ones.
bool hiddenJoiner(char32_t c, char32_t before, char32_t after) {
    return (c == 0x200c || c == 0x200d) && !(joinerActsOn(before, c) && joinerActsOn(after, c));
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

// The character whose UTF-8 sequence begins at `at`, or none where no whole, valid one does.
// Decoded here rather than by QString::fromUtf8, which drops a byte-order mark (U+FEFF) at the
// start of what it is given and would leave nothing to show.
std::optional<char32_t> characterAt(QByteArrayView utf8, qsizetype at) {
    if (at >= utf8.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const qsizetype length = sequenceLength(lead);
    if (length == 0 || utf8.size() - at < length || !utf8.sliced(at, length).isValidUtf8())
        return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0xff >> (length + 1));
    for (qsizetype k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3f);
    return c;
}

}  // namespace

QString escapedForTerminal(QByteArrayView utf8) {
    const auto plain = [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; };
    if (std::all_of(utf8.begin(), utf8.end(), plain)) return QString::fromLatin1(utf8);
    QString shown;
    shown.reserve(utf8.size() + 8);
    char32_t before = 0;
    for (qsizetype i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::optional<char32_t> decoded = characterAt(utf8, i);
        if (!decoded) {
            shown += QStringLiteral("\\x") + hex(lead, 2);
            ++i;
            before = 0;
            continue;
        }
        const char32_t c = *decoded;
        i += sequenceLength(lead);
        if (c == u'\\')
            shown += QStringLiteral("\\\\");
        else if (c < 0x20 || c == 0x7f)
            shown += QStringLiteral("\\x") + hex(c, 2);
        else if (changesTheLine(c) || hiddenJoiner(c, before, characterAt(utf8, i).value_or(0)))
            shown += QStringLiteral("\\u") + hex(c, 4);
        else
            shown += QString::fromUcs4(&c, 1);
        before = c;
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
        return (u >= 0x20 && u != 0x7f && !c.isSurrogate() && !changesTheLine(u) && u != 0x200c &&
                u != 0x200d) ||
               kept(u);
    };
    // The characters beside position i, whole (a surrogate pair as one).
    const auto before = [&](qsizetype i) -> char32_t {
        if (i <= 0) return 0;
        if (text[i - 1].isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
        return text[i - 1].isSurrogate() ? 0 : text[i - 1].unicode();
    };
    const auto after = [&](qsizetype i) -> char32_t {
        if (i + 1 >= text.size()) return 0;
        if (text[i + 1].isHighSurrogate() && i + 2 < text.size() && text[i + 2].isLowSurrogate())
            return QChar::surrogateToUcs4(text[i + 1], text[i + 2]);
        return text[i + 1].isSurrogate() ? 0 : text[i + 1].unicode();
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
        } else if (c.isSurrogate() || changesTheLine(u) || hiddenJoiner(u, before(i), after(i))) {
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

Qt::LayoutDirection paragraphDirection(QStringView paragraph) {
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

}  // namespace zintu
