#pragma once

// What the charset tables share: text written in a legacy charset by the C library's converter,
// which shares nothing with the decoder under test, and as a writer in that charset would have
// typed it.

#include <QHash>
#include <QString>
#include <QStringList>

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace zintu::testing {

// The bytes of `text` in `charset` (as iconv names it), or none when the charset lacks a character.
inline std::optional<QByteArray> encoded(const QString& text, const QString& charset) {
    const iconv_t converter = iconv_open(charset.toLatin1().constData(), "UTF-8");
    if (converter == iconv_t(-1)) return std::nullopt;
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char* from = in.data();
    char* to = out.data();
    size_t fromLeft = size_t(in.size()), toLeft = size_t(out.size());
    const bool whole = iconv(converter, &from, &fromLeft, &to, &toLeft) != size_t(-1) &&
                       iconv(converter, nullptr, nullptr, &to, &toLeft) != size_t(-1);
    iconv_close(converter);
    if (!whole) return std::nullopt;
    out.truncate(to - out.data());
    return out;
}

// The text of `bytes` in `charset` (as iconv names it), or none when a byte is not one of its.
inline std::optional<QString> decoded(const QByteArray& bytes, const QByteArray& charset) {
    const iconv_t converter = iconv_open("UTF-8", charset.constData());
    if (converter == iconv_t(-1)) return std::nullopt;
    QByteArray in = bytes;
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char* from = in.data();
    char* to = out.data();
    size_t fromLeft = size_t(in.size()), toLeft = size_t(out.size());
    const bool whole = iconv(converter, &from, &fromLeft, &to, &toLeft) != size_t(-1);
    iconv_close(converter);
    if (!whole) return std::nullopt;
    out.truncate(to - out.data());
    return QString::fromUtf8(out);
}

// Whether a reading is the text: the same characters, or the same once composed (a page that
// writes a letter and its accent apart, as Windows-1258 does, may be read either way).
inline bool sameText(const std::optional<QString>& read, const QString& text) {
    return read && (*read == text || read->normalized(QString::NormalizationForm_C) ==
                                         text.normalized(QString::NormalizationForm_C));
}

// The text as a writer in `charset` would have typed it: the typographic quotes and dashes that
// the charset lacks as plain ones, Romanian's comma below as the cedilla of older charsets,
// Persian's own yeh as the Arabic one, and French œ as "oe" where the charset has no œ. `known`,
// where given, keeps what each character became in this charset from one text to the next.
inline QString fitted(const QString& text, const QString& charset, QHash<QChar, QString>* known = nullptr) {
    using namespace Qt::StringLiterals;
    static const QList<std::pair<QString, QString>> plainer{
        {u"’"_s, u"'"_s},  {u"‘"_s, u"'"_s},  {u"“"_s, u"\""_s}, {u"”"_s, u"\""_s}, {u"„"_s, u"\""_s},
        {u"«"_s, u"\""_s}, {u"»"_s, u"\""_s}, {u"–"_s, u"-"_s},  {u"—"_s, u"-"_s},  {u"…"_s, u"..."_s},
        {u"ș"_s, u"ş"_s},  {u"ț"_s, u"ţ"_s},  {u"Ș"_s, u"Ş"_s},  {u"Ț"_s, u"Ţ"_s},  {u"€"_s, u"EUR"_s},
        {u"ی"_s, u"ي"_s},  {u"œ"_s, u"oe"_s}, {u"Œ"_s, u"OE"_s}};
    QHash<QChar, QString> own;
    QHash<QChar, QString>& replaced = known ? *known : own;
    for (const QChar c : text) {
        if (c.unicode() < 0x80 || replaced.contains(c)) continue;
        replaced.insert(c, QString(c));
        if (encoded(QString(c), charset)) continue;
        for (const auto& [from, to] : plainer)
            if (from == QString(c)) replaced.insert(c, to);
    }
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out += c;
        else
            out += replaced.value(c);
    }
    return out;
}

// Whether two texts of the same length differ only where one has a letter with a cedilla and the
// other the same letter with a comma below: Romanian's ş in one charset is ș in another, and no
// reader can tell which was meant.
inline bool otherLettersOnly(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    const auto markBelow = [](QChar c) {
        const QString parts = c.decomposition();
        return parts.size() == 2 && (parts[1] == QChar(0x0327) || parts[1] == QChar(0x0326)) ? parts[0]
                                                                                             : QChar();
    };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && (markBelow(a[i]).isNull() || markBelow(a[i]) != markBelow(b[i]))) return false;
    return true;
}

// A text's words, each with the spaces after it; `unspaced` text is cut every two characters.
inline QStringList wordsOf(const QString& text, bool unspaced) {
    QStringList words;
    if (unspaced) {
        for (qsizetype at = 0; at < text.size(); at += 2) words.append(text.mid(at, 2));
        return words;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text[i].isSpace()) continue;
        while (i < text.size() && text[i].isSpace()) ++i;
        words.append(text.mid(start, i - start));
        start = i;
        if (i == text.size()) break;
    }
    return words;
}

// A text's words with the spaces after each; where words are not spaced (Chinese, Japanese, Thai)
// a word is two characters.
inline QStringList wordsOfText(const QString& text) {
    const bool unspacedScript = std::any_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Script script = c.script();
        return script == QChar::Script_Han || script == QChar::Script_Hiragana ||
               script == QChar::Script_Katakana || script == QChar::Script_Thai;
    });
    return wordsOf(text, unspacedScript && text.count(u' ') * 12 < text.size());
}

}  // namespace zintu::testing
