#include "framework/DisplayText.h"

#include "platform/LocalNames.h"

#include <algorithm>

namespace zintu {

namespace {

bool changesTheLine(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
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
        const QString character = QString::fromUtf8(sequence);
        const char32_t c = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                                 : char32_t(character[0].unicode());
        if (c == u'\\')
            shown += QStringLiteral("\\\\");
        else if (c < 0x20 || c == 0x7f)
            shown += QStringLiteral("\\x") + hex(c, 2);
        else if (changesTheLine(c))
            shown += QStringLiteral("\\u") + hex(c, 4);
        else
            shown += character;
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

}  // namespace

QString withEscapedControls(const QString& text) { return escapedForWindow(text, false); }

QString withVisibleControls(const QString& text) { return escapedForWindow(text, true); }

}  // namespace zintu
