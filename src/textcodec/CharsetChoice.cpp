#include "textcodec/CharsetChoice.h"

#include "textcodec/CharsetModel.h"
#include "textcodec/CharsetTables.h"
#include "textcodec/LetterModel.h"
#include "textcodec/TextLanguage.h"

#include <QHash>
#include <QLocale>
#include <QStringView>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace zintu::charsets {

using namespace Qt::StringLiterals;

namespace {

// Charsets that read the same letters in other places, or the same script in another layout:
// a detector that names one of a group may have seen text in another.
const QList<QList<QByteArray>>& twins() {
    static const QList<QList<QByteArray>> groups{
        {"windows-1252", "ISO-8859-1", "ISO-8859-15", "IBM850", "IBM437", "macintosh"},
        {"windows-1250", "ISO-8859-2", "ISO-8859-16", "IBM852", "x-mac-ce"},
        {"windows-1251", "KOI8-R", "KOI8-U", "ISO-8859-5", "IBM866", "x-mac-cyrillic", "RK1048"},
        {"windows-1253", "ISO-8859-7"},
        {"windows-1254", "ISO-8859-9"},
        // Esperanto's and Maltese's.
        {"ISO-8859-3"},
        {"windows-1255", "ISO-8859-8"},
        {"windows-1256", "ISO-8859-6"},
        {"windows-1257", "ISO-8859-13", "ISO-8859-4"},
        {"windows-874", "TIS-620"},
        {"Shift_JIS", "EUC-JP"},
        {"Big5", "Big5-HKSCS"},
        {"ARMSCII-8"},
        {"GEORGIAN-PS"},
        {"windows-949", "JOHAB"},
    };
    return groups;
}

// Detectors' names for charsets whose converter goes by another one here.
QByteArray alias(const QByteArray& upper) {
    static const QHash<QByteArray, QByteArray> names{
        {"UHC", "windows-949"},
        {"EUC-KR", "windows-949"},
        {"CP949", "windows-949"},
        {"KS_C_5601-1987", "windows-949"},
        {"GB2312", "GB18030"},
        {"GBK", "GB18030"},
        {"HZ-GB-2312", "HZ"},
        {"MAC-CYRILLIC", "x-mac-cyrillic"},
        {"MAC-CENTRALEUROPE", "x-mac-ce"},
        {"SHIFT_JIS", "Shift_JIS"},
        {"BIG5", "Big5"},
        {"ISO-8859-16", "ISO-8859-16"},
        // Read through the C library's converter, which ICU here lacks.
        {"JOHAB", "JOHAB"},
    };
    return names.value(upper);
}

// Whether ICU has a converter by this name, asked once per name.
bool converterExists(const QByteArray& name) {
    static std::mutex lock;
    static QHash<QByteArray, bool> known;
    const std::lock_guard guard(lock);
    if (const auto found = known.constFind(name); found != known.constEnd()) return *found;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.constData(), &status);
    const bool exists = U_SUCCESS(status);
    if (converter) ucnv_close(converter);
    known.insert(name, exists);
    return exists;
}

// The legacy charset that programs of a language's desktop wrote text in.
QByteArray windowsCharset(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Russian:
        case QLocale::Ukrainian:
        case QLocale::Belarusian:
        case QLocale::Bulgarian:
        case QLocale::Serbian:
        case QLocale::Macedonian:
        case QLocale::Kazakh:
            return "windows-1251";
        case QLocale::Armenian:
            return "ARMSCII-8";
        case QLocale::Georgian:
            return "GEORGIAN-PS";
        case QLocale::Polish:
        case QLocale::Czech:
        case QLocale::Slovak:
        case QLocale::Hungarian:
        case QLocale::Slovenian:
        case QLocale::Croatian:
        case QLocale::Bosnian:
        case QLocale::Romanian:
        case QLocale::Albanian:
        case QLocale::UpperSorbian:
        case QLocale::LowerSorbian:
            return "windows-1250";
        case QLocale::Greek:
            return "windows-1253";
        case QLocale::Turkish:
        case QLocale::Azerbaijani:
            return "windows-1254";
        case QLocale::Hebrew:
        case QLocale::Yiddish:
            return "windows-1255";
        case QLocale::Arabic:
        case QLocale::Persian:
        case QLocale::Urdu:
            return "windows-1256";
        case QLocale::Lithuanian:
        case QLocale::Latvian:
        case QLocale::Estonian:
            return "windows-1257";
        case QLocale::Thai:
            return "windows-874";
        // No Windows page has their letters; the ISO one made for them does.
        case QLocale::Esperanto:
        case QLocale::Maltese:
            return "ISO-8859-3";
        case QLocale::Japanese:
            return "Shift_JIS";
        case QLocale::Korean:
            return "windows-949";
        case QLocale::Chinese:
            return locale.script() == QLocale::TraditionalChineseScript ? "Big5" : "GB18030";
        default:
            return "windows-1252";
    }
}

// What a letter of text is, as the evidence sees it.
enum class Kind { space, letter, mark, digit, sign, symbol };

Kind kindOf(char32_t c) {
    // A byte the charset does not read stands for a letter it failed to read, most likely.
    if (c == 0xFFFD) return Kind::letter;
    if (c < 0x80) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return Kind::space;
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return Kind::letter;
        if (c >= '0' && c <= '9') return Kind::digit;
        return Kind::sign;
    }
    switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
            return Kind::letter;
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return Kind::mark;
        case QChar::Number_DecimalDigit:
            return Kind::digit;
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return Kind::space;
        // Joiners and the soft hyphen sit inside words; other formats are read as signs.
        case QChar::Other_Format:
            return Kind::mark;
        // A dash between two words parts them as a space does (Praha–Brno, пришёл—ушёл, and
        // Hebrew's maqaf in תל־אביב): the letters on either side end and begin words. The hyphens
        // stand inside one word.
        case QChar::Punctuation_Dash:
            return c == 0x2010 || c == 0x2011 ? Kind::sign : Kind::space;
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return Kind::sign;
        default:
            // Symbols, fractions and superscripts, controls, private use, unassigned, U+FFFD.
            return Kind::symbol;
    }
}

// Whether a letter is of a script written without spaces between words, whose punctuation stands
// between letters.
bool withoutSpaces(char32_t c) {
    switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Thai:
        case QChar::Script_Lao:
            return true;
        default:
            return false;
    }
}

// Hangul syllables outside the 2,350 that KS X 1001 lists as those in use: of the 11,172 the script
// composes, the rest hardly occur in text, and a reading made of them has read another script's
// bytes (Japanese or Chinese in Johab, Johab in the Windows page) as Korean.
bool rareSyllable(char32_t c) {
    if (c < 0xAC00 || c > 0xD7A3) return false;
    static const std::vector<bool> listed = [] {
        std::vector<bool> in(0xD7A4 - 0xAC00, true);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("EUC-KR", &status);
        if (U_FAILURE(status)) return in;
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        for (size_t i = 0; i < in.size() && U_SUCCESS(status); ++i) {
            const UChar syllable = UChar(0xAC00 + i);
            char bytes[8];
            UErrorCode one = U_ZERO_ERROR;
            ucnv_reset(converter);
            in[i] =
                ucnv_fromUChars(converter, bytes, sizeof bytes, &syllable, 1, &one) == 2 && U_SUCCESS(one);
        }
        ucnv_close(converter);
        return in;
    }();
    return !listed[c - 0xAC00];
}

bool isUpper(char32_t c) { return QChar::category(c) == QChar::Letter_Uppercase; }
bool isLower(char32_t c) { return QChar::category(c) == QChar::Letter_Lowercase; }

// What one reading shows.
struct Evidence {
    // Weighed signs that the reading is not the text: a symbol clinging to a word, a capital after
    // a small letter, characters no text holds. Each involves a character outside ASCII.
    int against = 0;
    qsizetype beyondAscii = 0;
    qsizetype letters = 0;       // outside ASCII
    qsizetype latinLetters = 0;  // of those, Latin ones
    // A sign or symbol outside ASCII between two letters, as no text writes one.
    bool signInsideWord = false;
    // The script most of its letters outside ASCII are in; QChar::Script_Common for none.
    int script = QChar::Script_Common;

    // Whether most of its letters outside ASCII are Latin ones.
    bool mostlyLatin() const { return latinLetters * 2 > letters; }
};

// Signs that stand inside words: apostrophes (and the acute accent typed for one), hyphens, the
// middle dot, Hebrew's geresh and gershayim, the katakana middle dot between the parts of a name,
// and Armenian's apostrophe and the marks of stress, emphasis and question set over a word's vowel.
bool insideWord(char32_t c) {
    return c == 0x2019 || c == 0x2018 || c == 0x02BC || c == 0x00B4 || c == 0x00B7 || c == 0x2010 ||
           c == 0x2011 || c == 0x05F3 || c == 0x05F4 || c == 0x30FB || (c >= 0x055A && c <= 0x055F);
}

bool edgeOfWord(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
            return true;
        default:
            return c == 0xBF || c == 0xA1 || c == 0x2026 || insideWord(c);
    }
}

// An opening bracket or quote (the low quotes „ and ‚ among them) after the last letter of a word,
// where only a closing one stands: "finch‚" is a misread "finché".
bool closesOnOpening(char32_t c, Kind left) {
    return left == Kind::letter && QChar::category(c) == QChar::Punctuation_Open;
}

// Symbols that ordinary text sets at a word's edge: marks of trade and copyright, the degree, the
// per mille, superscripts.
bool clingsToWords(char32_t c) {
    return c == 0xAE || c == 0x2122 || c == 0xA9 || c == 0xB0 || c == 0xB2 || c == 0xB3 || c == 0xB9 ||
           c == 0x2030;
}

Evidence inspect(const QString& text) {
    Evidence evidence;
    std::map<int, qsizetype> scripts;  // letters outside ASCII by script, in a fixed order
    const QList<uint> codes = text.toUcs4();
    const qsizetype n = codes.size();
    const auto at = [&](qsizetype i) -> char32_t { return i >= 0 && i < n ? codes[i] : U' '; };
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = codes[i];
        const char32_t before = at(i - 1), after = at(i + 1);
        if (c < 0x80 && before < 0x80) continue;
        if (c >= 0x80) ++evidence.beyondAscii;
        // A byte the charset does not read counts by its share of them all, not where it stands.
        if (c == 0xFFFD) continue;
        const Kind kind = kindOf(c), left = kindOf(before), right = kindOf(after);
        // Scripts written without spaces put their punctuation between letters.
        const bool unspaced = withoutSpaces(before) || withoutSpaces(after);
        if (c >= 0x80 && (kind == Kind::sign || kind == Kind::symbol)) {
            const bool between = left == Kind::letter && right == Kind::letter;
            const bool clinging = !between && (left == Kind::letter || right == Kind::letter);
            // A sign or symbol between letters is no text's, but for those that stand inside words.
            if (between && !unspaced && !insideWord(c)) evidence.signInsideWord = true;
            if (kind == Kind::symbol) {
                // What charsets hold only to be complete, or nothing at all: the generic currency
                // sign, spacing accents, box drawing; controls, private use, unassigned code points.
                const QChar::Category category = QChar::category(c);
                if (category == QChar::Other_Control || category == QChar::Other_PrivateUse ||
                    category == QChar::Other_NotAssigned)
                    evidence.against += 2;
                else if (category == QChar::Symbol_Modifier || c == 0xA4 || (c >= 0x2500 && c <= 0x259F))
                    evidence.against += 1;
                // A symbol at a word's edge ("£ukasz", "zim∞") is seldom text's ("Zintu®", "m²"
                // and "5°C" are); one between a letter and another symbol hardly ever.
                if (clinging && !unspaced && !clingsToWords(c)) evidence.against += 1;
                if ((left == Kind::letter && right == Kind::symbol) ||
                    (right == Kind::letter && left == Kind::symbol))
                    evidence.against += 1;
            } else if (clinging && !unspaced && (!edgeOfWord(c) || closesOnOpening(c, left))) {
                // Quotes, brackets and ¿ ¡ … open or close words; ¶, § or † clinging to one
                // is a misreading, and so is an opening bracket or low quote that ends a word.
                evidence.against += 1;
            }
            continue;
        }
        if (c >= 0x80 && kind == Kind::mark) {
            // A combining mark sits on a letter.
            const QChar::Category category = QChar::category(c);
            const bool combining = category == QChar::Mark_NonSpacing ||
                                   category == QChar::Mark_SpacingCombining ||
                                   category == QChar::Mark_Enclosing;
            if (combining && left != Kind::letter && left != Kind::mark) evidence.against += 4;
        }
        if (kind == Kind::letter && c >= 0x80) {
            ++evidence.letters;
            evidence.latinLetters += QChar::script(c) == QChar::Script_Latin;
            if (rareSyllable(c)) evidence.against += 1;
            ++scripts[QChar::script(c)];
        }
        if (kind == Kind::letter && left == Kind::letter && isUpper(c) && isLower(before))
            evidence.against += 2;
    }
    qsizetype most = 0;
    for (const auto& [script, count] : scripts)
        if (count > most) {
            most = count;
            evidence.script = script;
        }
    return evidence;
}

// How well the letters of a reading outside ASCII, and the letters beside them, pair as the
// language's words pair them: for each pair, how much likelier it is than the language's pairs are
// on average (a logarithm), so that a reading gains by each pair its language writes often and
// loses by each it hardly writes.
double letterPairs(const QString& text, const LetterModel& model) {
    constexpr double kUnread = -20;
    const QList<uint> codes = text.toLower().toUcs4();
    const double typical = model.typical();
    double sum = 0;
    const qsizetype n = codes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = codes[i];
        if (c < 0x80) continue;
        const Kind kind = kindOf(c);
        const Kind left = i > 0 ? kindOf(codes[i - 1]) : Kind::space;
        const Kind right = i + 1 < n ? kindOf(codes[i + 1]) : Kind::space;
        if (kind != Kind::letter) continue;
        // A byte the charset does not read is as unlike the language as a letter it never writes.
        if (c == 0xFFFD) {
            sum += kUnread;
            continue;
        }
        const char32_t before = left == Kind::letter && codes[i - 1] != 0xFFFD ? codes[i - 1] : U' ';
        const char32_t after = right == Kind::letter && codes[i + 1] != 0xFFFD ? codes[i + 1] : U' ';
        sum += model.follows(before, c) - typical;
        // The pair with the next letter, unless that letter counts it itself.
        if (after < 0x80) sum += model.follows(c, after) - typical;
    }
    return sum;
}

// The words of a reading in lower case (letters and marks between other characters), each with
// how often it occurs.
QHash<QString, int> wordsOf(const QString& text) {
    QHash<QString, int> words;
    const QList<uint> codes = text.toLower().toUcs4();
    QString word;
    for (qsizetype i = 0; i <= codes.size(); ++i) {
        const Kind kind = i < codes.size() ? kindOf(codes[i]) : Kind::space;
        if (kind == Kind::letter || kind == Kind::mark) {
            word += QString::fromUcs4(reinterpret_cast<const char32_t*>(&codes[i]), 1);
            continue;
        }
        if (!word.isEmpty()) ++words[word];
        word.clear();
    }
    return words;
}

// The words that occur more often in `ours` than in `theirs`, at most 50 of them: those that come
// first in the order of their letters, so that the same readings always give the same words.
QStringList moreOften(const QHash<QString, int>& ours, const QHash<QString, int>& theirs) {
    QStringList words;
    for (auto it = ours.constBegin(); it != ours.constEnd(); ++it)
        if (it.value() > theirs.value(it.key())) words.append(it.key());
    std::sort(words.begin(), words.end());
    if (words.size() > 50) words.resize(50);
    return words;
}

// The letter model of a reading's language: of its Latin spelling where it has lists in two scripts
// and the reading's letters are Latin (Serbian).
std::shared_ptr<const LetterModel> modelOf(const QString& language, const Evidence& evidence) {
    if (evidence.mostlyLatin())
        if (std::shared_ptr<const LetterModel> latin = LetterModel::of(language + u"-Latn")) return latin;
    return LetterModel::of(language);
}

// How far into the word of `text` around `at` the dictionary follows it, where `at` is where another
// reading of the same bytes reads otherwise: 0 where no listed word begins as it does up to there
// (three letters at least), more the further listed words go on as it does, most where it is
// listed itself. An apostrophe there ("’s", "l’eau") counts where the list has the word with a
// plain one, and stands even where it does not after a letter (in a word or eliding its end); a
// sign or symbol there goes no way.
int depth(const QString& text, qsizetype at, const LetterModel& model) {
    const auto inWord = [&](qsizetype i) {
        const char32_t c = text[i].unicode();
        const Kind kind = kindOf(c);
        return c != 0xFFFD && (kind == Kind::letter || kind == Kind::mark || (c >= 0x80 && insideWord(c)));
    };
    if (!inWord(at)) return 0;
    qsizetype start = at, end = at;
    while (start > 0 && inWord(start - 1)) --start;
    while (end < text.size() && inWord(end)) ++end;
    QString word = text.mid(start, end - start).toLower();
    for (QChar& c : word)
        if (c.unicode() >= 0x80 && insideWord(c.unicode())) c = u'\'';
    constexpr int kListed = 1000;
    if (model.listed({word}) > 0) return kListed;
    if (word[at - start] == u'\'') return at > start ? 1 : 0;
    qsizetype length = std::max<qsizetype>(at - start + 1, 3);
    if (length > word.size() || !model.begins(QStringView(word).first(length))) return 0;
    while (length < word.size() && model.begins(QStringView(word).first(length + 1))) ++length;
    return int(length);
}

// Between two readings of the same bytes one character a byte: in how many more of the words they
// read otherwise the dictionary follows `mine` further than `other` than the other way round.
qsizetype confirmed(const QString& mine, const LetterModel& ourModel, const QString& other,
                    const LetterModel& theirModel) {
    qsizetype count = 0;
    for (qsizetype at = 0; at < mine.size(); ++at) {
        if (mine[at] == other[at]) continue;
        const int ours = depth(mine, at, ourModel), theirs = depth(other, at, theirModel);
        count += ours > theirs ? 1 : ours < theirs ? -1 : 0;
        // On to the end of the words around this place in both readings.
        while (at + 1 < mine.size() && (kindOf(mine[at + 1].unicode()) == Kind::letter ||
                                        kindOf(other[at + 1].unicode()) == Kind::letter))
            ++at;
    }
    return count;
}

// Whether a reading reads as text at all (see Verdict::convincing).
bool convincing(const Evidence& evidence) { return qsizetype(evidence.against) * 4 <= evidence.beyondAscii; }

// Languages with a word list that a reading of a few words is looked up in: those of the pages
// people write, in a fixed order.
const QStringList& listedLanguages() {
    static const QStringList codes{u"en"_s, u"de"_s, u"fr"_s, u"es"_s, u"pt"_s, u"it"_s, u"ca"_s,
                                   u"gl"_s, u"nl"_s, u"da"_s, u"sv"_s, u"nb"_s, u"fi"_s, u"is"_s,
                                   u"et"_s, u"lt"_s, u"lv"_s, u"pl"_s, u"cs"_s, u"sk"_s, u"hu"_s,
                                   u"sl"_s, u"hr"_s, u"bs"_s, u"sr"_s, u"ro"_s, u"tr"_s, u"ru"_s,
                                   u"uk"_s, u"be"_s, u"bg"_s, u"el"_s, u"he"_s, u"ar"_s, u"th"_s};
    return codes;
}

// A reading's words that hold a letter outside ASCII, in lower case, each once, in order.
QStringList wordsBeyondAscii(const QString& text) {
    const QHash<QString, int> words = wordsOf(text);
    QStringList beyond;
    for (auto it = words.constBegin(); it != words.constEnd(); ++it)
        if (std::any_of(it.key().begin(), it.key().end(), [](QChar c) { return c.unicode() >= 0x80; }))
            beyond.append(it.key());
    std::sort(beyond.begin(), beyond.end());
    return beyond;
}

// How many of a reading's words outside ASCII the word list of a language written in its page
// lists, in the language that lists most of them. Each of the pages that read the bytes so counts
// (Međunarodni reads alike in the Baltic ISO page and in the Central European ones).
qsizetype listedInItsLanguages(const QStringList& beyond, const QList<QByteArray>& pages,
                               const Evidence& evidence) {
    if (beyond.isEmpty()) return 0;
    qsizetype most = 0;
    for (const QString& language : listedLanguages()) {
        const QList<QByteArray> written = charsetsOf(language);
        if (std::none_of(pages.begin(), pages.end(),
                         [&](const QByteArray& page) { return written.contains(page); }))
            continue;
        std::shared_ptr<const LetterModel> list =
            evidence.mostlyLatin() ? LetterModel::wordsOf(language + u"-Latn"_s) : nullptr;
        if (!list) list = LetterModel::wordsOf(language);
        if (list) most = std::max(most, list->listed(beyond));
        if (most == beyond.size()) break;
    }
    return most;
}

// How close in letter pairs two readings must come for their words to be looked up.
constexpr double kNear = 30;
// Text with no more bytes outside ASCII than this is shown to ICU's detector as well as uchardet.
constexpr qsizetype kFewForDetector = 256;
// What the detector's naming a reading's charset counts for, in letter pairs' measure, where the
// text has no character outside ASCII to show; it halves by kThin such characters.
constexpr double kDetected = 25, kThin = 5;
// What a page of the DOS or Mac era, which fewer files are written in than the Windows and ISO
// pages, must outweigh where the detector did not name it, in the same measure: where a word or two
// reads as text in both, the commoner page is the likelier.
constexpr double kSeldom = 8;
// What the detector's answer counts for where it does not stand: more than the rounding of two
// readings' equal evidence, less than any evidence.
constexpr double kTieBreak = 1e-6;

bool seldomWritten(const QByteArray& charset) {
    static const QList<QByteArray> pages{"IBM850",    "IBM437",   "IBM852",        "IBM866",
                                         "macintosh", "x-mac-ce", "x-mac-cyrillic"};
    return pages.contains(charset);
}
// How many characters outside ASCII make the letters' evidence worth half its full weight.
constexpr double kFewLetters = 8;

}  // namespace

QByteArray converterName(const QByteArray& name) {
    const QByteArray upper = name.toUpper();
    if (upper.isEmpty() || upper.startsWith("UTF") || upper == "ASCII" || upper.startsWith("ISO-2022") ||
        upper.startsWith("IBM420") || upper.startsWith("IBM424"))
        return {};
    if (const QByteArray known = alias(upper); !known.isEmpty()) return known;
    for (const QList<QByteArray>& group : twins())
        for (const QByteArray& member : group)
            if (member.toUpper() == upper) return member;
    return converterExists(name) ? name : QByteArray();
}

QList<QByteArray> everyCharset() {
    QList<QByteArray> list;
    for (const QList<QByteArray>& group : twins())
        for (const QByteArray& name : group)
            if (!converterName(name).isEmpty()) list.append(converterName(name));
    list.append("GB18030");
    return list;
}

QList<QByteArray> latinCharsets() {
    QList<QByteArray> list;
    for (const QList<QByteArray>& group : twins())
        if (group.contains("windows-1252") || group.contains("windows-1250") ||
            group.contains("windows-1254") || group.contains("windows-1257"))
            for (const QByteArray& name : group)
                if (!converterName(name).isEmpty()) list.append(converterName(name));
    return list;
}

QList<QByteArray> candidates(QByteArrayView sample, const QByteArray& detected) {
    QList<QByteArray> list;
    const auto add = [&](const QByteArray& name) {
        const QByteArray converter = converterName(name);
        if (!converter.isEmpty() && !list.contains(converter)) list.append(converter);
    };
    const bool detectorKnown = !converterName(detected).isEmpty();
    const qsizetype beyondAscii =
        std::count_if(sample.begin(), sample.end(), [](char c) { return c & 0x80; });
    add(detected);
    // ICU's detector, where uchardet names nothing a converter reads here: its answers well
    // above chance (it gives 10 to any charset whose bytes merely all fit). Where uchardet has an
    // answer, ICU's adds nothing the twins and the language's charsets don't, on the charset
    // table, but time and the odd far-fetched multi-byte guess.
    // A few bytes outside ASCII are too few for uchardet to be sure of their script (Russian taken
    // for Hebrew): ICU's answers join its own there too.
    if (!detectorKnown || beyondAscii <= kFewForDetector) {
        constexpr int32_t kConfident = 20;
        UErrorCode status = U_ZERO_ERROR;
        UCharsetDetector* detector = ucsdet_open(&status);
        const int32_t length = int32_t(std::min<qsizetype>(sample.size(), 16 * 1024));
        ucsdet_setText(detector, sample.data(), length, &status);
        int32_t found = 0;
        const UCharsetMatch** matches =
            U_SUCCESS(status) ? ucsdet_detectAll(detector, &found, &status) : nullptr;
        for (int32_t i = 0; U_SUCCESS(status) && matches && i < found && i < 4; ++i) {
            UErrorCode one = U_ZERO_ERROR;
            if (ucsdet_getConfidence(matches[i], &one) < kConfident) break;
            if (const char* name = ucsdet_getName(matches[i], &one); U_SUCCESS(one)) add(QByteArray(name));
        }
        ucsdet_close(detector);
    }
    add(QByteArrayLiteral("windows-1252"));
    // Korean in Johab, which no detector here names, reads as some text of two bytes a character
    // in the other East Asian pages (Chinese, in GB18030): it is weighed beside them.
    static const QList<QByteArray> doubleByte{"GB18030", "Big5", "Big5-HKSCS", "Shift_JIS", "EUC-JP"};
    if (std::any_of(list.begin(), list.end(),
                    [](const QByteArray& name) { return doubleByte.contains(name); }))
        add(QByteArrayLiteral("JOHAB"));
    // Each group of twins where the first of them came, in the group's order (the commoner first):
    // where the evidence cannot tell two of them apart, the file is likelier in the commoner.
    QList<QByteArray> ordered;
    for (const QByteArray& name : list) {
        const auto group = std::find_if(twins().begin(), twins().end(),
                                        [&](const QList<QByteArray>& g) { return g.contains(name); });
        if (group == twins().end()) {
            ordered.append(name);
            continue;
        }
        for (const QByteArray& twin : *group)
            if (!ordered.contains(twin)) ordered.append(twin);
    }
    // The desktop's own charset, where the text has it among its candidates, goes first: where
    // nothing in the text tells two readings apart (a table of names with an accent or two), a
    // file is likeliest to have been written there. It is no candidate of its own: on the charset
    // table read under Japanese, Korean, Arabic, Greek, Russian or Polish desktops, the desktop's
    // page brought in only misreadings of other languages' text (Korean as Shift_JIS, Möhren
    // with an Arabic vowel sign), never a reading the detector and the language had missed.
    const QByteArray desktop = converterName(windowsCharset(QLocale::system()));
    const auto group = std::find_if(twins().begin(), twins().end(),
                                    [&](const QList<QByteArray>& g) { return g.contains(desktop); });
    const QList<QByteArray> preferred = group == twins().end() ? QList<QByteArray>{desktop} : *group;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&](const QByteArray& name) { return preferred.contains(name); });
    return ordered;
}

Verdict weigh(const QList<Reading>& given) {
    QList<QString> readings;
    for (const Reading& reading : given) readings.append(reading.text);
    Verdict verdict;
    QList<qsizetype> alive;
    QList<Evidence> evidence(readings.size());
    QList<bool> detected(readings.size(), false);
    QList<QByteArray> detectedCharset(readings.size());
    // Every page that reads the bytes as each reading does.
    QList<QList<QByteArray>> pages(readings.size());
    int least = INT_MAX;
    for (qsizetype i = 0; i < readings.size(); ++i) {
        if (readings[i].isNull()) continue;
        // A reading the same as an earlier one adds nothing but the detector's word for it.
        const auto same = std::find_if(alive.begin(), alive.end(),
                                       [&](qsizetype other) { return readings[other] == readings[i]; });
        if (same != alive.end()) {
            pages[*same].append(given[i].charset);
            if (given[i].detected) {
                detected[*same] = true;
                detectedCharset[*same] = given[i].charset;
            }
            continue;
        }
        evidence[i] = inspect(readings[i]);
        if (evidence[i].signInsideWord) continue;
        pages[i].append(given[i].charset);
        // Bytes it does not read count as characters no text holds would, by their share of all
        // the bytes outside ASCII, wherever they stand.
        evidence[i].against += int(std::ceil(2.0 * given[i].strays * double(evidence[i].beyondAscii)));
        detected[i] = given[i].detected;
        detectedCharset[i] = given[i].charset;
        alive.append(i);
        least = std::min(least, evidence[i].against);
    }
    if (alive.isEmpty()) return verdict;
    // Readings with hardly more against them than the best are weighed by their language: how
    // typical their letters are of the language the language detector finds in each. The
    // detector's reading is weighed in any case.
    QList<qsizetype> close;
    for (const qsizetype i : alive)
        if (detected[i] ||
            evidence[i].against <= least + std::max<qsizetype>(2, evidence[i].beyondAscii / 50))
            close.append(i);
    QList<LanguageFit> fits;
    QList<std::shared_ptr<const LetterModel>> models;
    qsizetype fittest = -1;  // of the readings whose language has a model
    for (qsizetype k = 0; k < close.size(); ++k) {
        fits.append(languageFit(readings[close[k]]));
        models.append(fits[k].code.isEmpty() || close.size() == 1
                          ? nullptr
                          : modelOf(fits[k].code, evidence[close[k]]));
        if (models[k] && (fittest < 0 || std::pair(fits[k].reliable, fits[k].fit) >
                                             std::pair(fits[fittest].reliable, fits[fittest].fit)))
            fittest = k;
    }
    // The word list a reading is weighed and looked up by: its language's own, or where that has
    // none, the likeliest reading's where that is of the same script. A list of another script
    // tells nothing of a reading's words: two Russian words, whose language no detector tells, are
    // not weighed as Greek, nor is "за" looked up in the Greek list, where its reading in the DOS
    // page, "τα", is listed and its own cannot be. A reading with no letter outside ASCII is
    // written in ASCII's Latin letters ("ˆs sete," is looked up in the Portuguese list).
    const auto scriptOf = [&](qsizetype i) {
        return evidence[i].script == QChar::Script_Common ? int(QChar::Script_Latin) : evidence[i].script;
    };
    const auto listOf = [&](qsizetype k) -> const LetterModel* {
        if (models[k]) return models[k].get();
        if (fittest >= 0 && scriptOf(close[k]) == scriptOf(close[fittest])) return models[fittest].get();
        return nullptr;
    };
    // The least against a reading in a commoner page that is written in the language of that
    // reading: the seldom pages give way only to such a reading that is as much text as theirs.
    int commonAgainst = INT_MAX;
    for (qsizetype k = 0; k < close.size(); ++k) {
        const qsizetype i = close[k];
        if (!seldomWritten(given[i].charset) &&
            !(fits[k].reliable && !charsetsOf(fits[k].code).contains(given[i].charset)))
            commonAgainst = std::min(commonAgainst, evidence[i].against);
    }
    // The characters outside ASCII of the reading with most of them: of one byte each, as many as
    // the bytes outside ASCII.
    qsizetype mostBeyond = 0;
    for (const qsizetype i : close) mostBeyond = std::max(mostBeyond, evidence[i].beyondAscii);
    const bool anyConvincing =
        std::any_of(close.begin(), close.end(), [&](qsizetype i) { return convincing(evidence[i]); });
    const bool anyTold = std::any_of(
        fits.begin(), fits.end(), [](const LanguageFit& fit) { return fit.reliable && !fit.code.isEmpty(); });
    double best = -std::numeric_limits<double>::infinity();
    QList<double> scores;
    for (qsizetype k = 0; k < close.size(); ++k) {
        const qsizetype i = close[k];
        // Each reading by its list (listOf), but not by another language's where the detector is
        // sure of its own (Georgian, which no list here has, is not weighed as Thai).
        const LetterModel* model = models[k] || !fits[k].reliable ? listOf(k) : nullptr;
        // Without any word list, a language the detector is sure of stands even, the reading it
        // finds the more typical of it ahead by a hair; letters in no language it knows count as
        // pairs the language hardly writes.
        // Those letters count by the bytes they read: two Chinese characters read from four bytes
        // are as unlike any language as four letters.
        const double bytesEach =
            std::max(1.0, double(mostBeyond) / double(std::max<qsizetype>(1, evidence[i].beyondAscii)));
        double score = model              ? letterPairs(readings[i], *model)
                       : fits[k].reliable ? 1e-6 * fits[k].fit
                                          : -6.0 * double(evidence[i].letters) * bytesEach;
        // The letters' evidence is worth little in a word or two, whose language no one can tell,
        // and more with every character outside ASCII; what is no text's counts at any length.
        const double characters = double(evidence[i].beyondAscii);
        score *= characters / (characters + kFewLetters);
        score -= 12.0 * evidence[i].against;
        // The detector's answer is evidence too: it stands where the text's own evidence is thin
        // and gives way to the text's as that grows with the characters outside ASCII.
        // Not where the text, read in that charset, is surely in a language no one writes in it (a
        // Dutch text with one apostrophe taken for Central European Mac text). There it still
        // breaks a tie that the text's evidence leaves (a Czech name among the English field names
        // of a vCard, whose ř and ø the English letters tell nothing of).
        // Nor where its reading is, by the text's evidence, no text while another reading is ("Zim•"
        // beside "Zimą"): a detector sees too few bytes in a word or two to outweigh that.
        const bool detectorStands =
            detected[i] && !(fits[k].reliable && !charsetsOf(fits[k].code).contains(detectedCharset[i])) &&
            (convincing(evidence[i]) || !anyConvincing);
        if (detectorStands)
            score += kDetected * kThin / (kThin + characters);
        else if (seldomWritten(given[i].charset) && evidence[i].against >= commonAgainst)
            score -= kSeldom * kThin / (kThin + characters);
        if (detected[i] && !detectorStands) score += kTieBreak;
        scores.append(score);
        if (score > best + 1e-9) {
            best = score;
            verdict.chosen = i;
            verdict.language = fits[k].code;
            verdict.reliable = fits[k].reliable;
        }
    }
    if (close.size() == 1) {
        const LanguageFit fit = languageFit(readings[verdict.chosen]);
        verdict.language = fit.code;
        verdict.reliable = fit.reliable;
    } else if (fittest >= 0) {
        // Where another reading comes close, the words the two differ in decide when the
        // dictionary lists more of one's than of the other's, each reading's words in its list
        // (listOf): where the chosen reading has none of its script, no words decide.
        const auto modelOfChosen = [&]() { return listOf(close.indexOf(verdict.chosen)); };
        const LetterModel* ourModel = modelOfChosen();
        for (qsizetype k = 0; k < close.size(); ++k) {
            const qsizetype i = close[k];
            // Words decide between readings the text's evidence holds equal, not for one it holds
            // more against.
            if (i == verdict.chosen || scores[k] < best - kNear ||
                evidence[i].against > evidence[verdict.chosen].against)
                continue;
            // Each in the words of its own language, where that has a list, or else in those of the
            // chosen reading's where that is of its script: words that no list of their script
            // holds tell nothing against another reading's.
            const LetterModel* theirModel = models[k]                                 ? models[k].get()
                                            : scriptOf(i) == scriptOf(verdict.chosen) ? ourModel
                                                                                      : nullptr;
            if (!ourModel || !theirModel) continue;
            // Readings of one character a byte: first the words they differ in, each up to where;
            // where that does not tell them apart, the words one has more of than the other.
            const QString& chosen = readings[verdict.chosen];
            qsizetype ourWords = 0, theirWords = 0;
            const LetterModel& model = *ourModel;
            const bool aligned = readings[i].size() == chosen.size();
            if (aligned) {
                const qsizetype balance = confirmed(chosen, model, readings[i], *theirModel);
                ourWords = std::max<qsizetype>(balance, 0);
                theirWords = std::max<qsizetype>(-balance, 0);
            } else {
                const QHash<QString, int> ours = wordsOf(chosen), theirs = wordsOf(readings[i]);
                ourWords = model.listed(moreOften(ours, theirs));
                theirWords = model.listed(moreOften(theirs, ours));
            }
            // On with the one the words prefer: a later reading may be preferred to it in turn
            // (Möhren over Mühren over Mšhren), and the first that beats the detector's is not the
            // one the words bear out best.
            if (theirWords > ourWords) {
                verdict.chosen = i;
                verdict.language = fits[k].code;
                verdict.reliable = fits[k].reliable;
                ourModel = modelOfChosen();
            }
        }
    }
    // Where no reading is in a language that can be told (a word or two), the word lists of the
    // languages written in each reading's page decide: a reading whose words outside ASCII one of
    // them lists is likelier text than one whose none lists, whatever the detector named.
    if (!anyTold && close.size() > 1) {
        // The chosen reading first: where its list has every word of it, no other does better.
        const qsizetype now = close.indexOf(verdict.chosen);
        QList<qsizetype> listed(close.size(), 0);
        const QStringList ours = wordsBeyondAscii(readings[verdict.chosen]);
        listed[now] = listedInItsLanguages(ours, pages[verdict.chosen], evidence[verdict.chosen]);
        if (ours.isEmpty() || listed[now] < ours.size())
            for (qsizetype k = 0; k < close.size(); ++k)
                if (k != now)
                    listed[k] = listedInItsLanguages(wordsBeyondAscii(readings[close[k]]), pages[close[k]],
                                                     evidence[close[k]]);
        const qsizetype most = *std::max_element(listed.begin(), listed.end());
        if (most > listed[now]) {
            qsizetype pick = -1;
            for (qsizetype k = 0; k < close.size(); ++k)
                // Not for a reading that makes fewer letters of the bytes: the list holds "ими" and
                // not every form of "зими", but "«ими" is no likelier for it.
                if (listed[k] == most && evidence[close[k]].against <= evidence[verdict.chosen].against &&
                    evidence[close[k]].letters >= evidence[verdict.chosen].letters &&
                    (pick < 0 || scores[k] > scores[pick] + 1e-9))
                    pick = k;
            if (pick >= 0) {
                verdict.chosen = close[pick];
                verdict.language = fits[pick].code;
                verdict.reliable = fits[pick].reliable;
            }
        }
    }
    verdict.convincing = convincing(evidence[verdict.chosen]);
    verdict.latin = evidence[verdict.chosen].mostlyLatin();
    return verdict;
}

namespace {

// What the model of running text weighs a reading by, beside weigh()'s evidence.

// What a page of a desktop (Windows, or Asia's) costs beside Windows-1252, in nats.
constexpr double kDesktop = 0.5;

// How much less likely a file is to be in a page than in Windows-1252, the commonest, in nats: the
// other Windows pages and those of Asia's desktops a little, the ISO and Unix pages more, those
// of the DOS and Mac eras and the few that few programs wrote most. What a reading in them must
// outweigh.
double pagePrior(const QByteArray& charset) {
    static const QList<QByteArray> desktops{"windows-1250", "windows-1251", "windows-1253", "windows-1254",
                                            "windows-1255", "windows-1256", "windows-1257", "windows-874",
                                            "windows-949",  "GB18030",      "Big5",         "Shift_JIS"};
    static const QList<QByteArray> unix{
        "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-5", "ISO-8859-7", "ISO-8859-8", "ISO-8859-6", "ISO-8859-9",
        "ISO-8859-13", "ISO-8859-15", "KOI8-R",     "KOI8-U",     "TIS-620",    "EUC-JP"};
    if (charset == "windows-1252") return 0;
    if (desktops.contains(charset)) return kDesktop;
    if (unix.contains(charset)) return 1;
    return 2;
}

// How much less likely a text is to be in a page that its language's writers did not use, in nats.
constexpr double kElsewhere = 6;

// What uchardet's naming a reading's page counts for in the model's weighing, in nats, where the
// text has no pair beyond ASCII to show: it halves by kModelThin such pairs, so that it weighs in a
// word or two and gives way to the text's own evidence as that grows.
constexpr double kModelDetected = 1, kModelThin = 4;

// How much more than its language's running text a reading's pairs beyond ASCII may cost for it to
// read as text, in nats: for each pair, and once more for the whole, which weighs less the longer
// the text. Measured on the tables' sentences, which the model never saw, against the best readings
// of random bytes (2 to 4,096 of them, alone, among ASCII letters or after ASCII words): no right
// reading costs more, and no random bytes cost less from 24 bytes on.
constexpr double kCostlierEach = 5.5, kCostlierOnce = 8;
// How many bytes beyond ASCII the model's saying "running text" holds from: fewer random bytes
// may cost no more than text does (see above).
constexpr qsizetype kFewestToTell = 24;

// How much likelier, in nats, another reading must be as running text than the one weigh() chose
// for the model to choose it: measured on the short, prose and shapes tables, where from this on no
// text weigh() read right is read otherwise (at 5, a UTF-16 file's appended Windows-1252 tail
// `Núñez` reads as `Núńez` in four of them) and four short texts more are read right than at 8.
constexpr double kModelMargin = 6;

// In how many of a text's lines at least its bytes beyond ASCII must stand for the language the
// detector tells of the whole to speak for them; sparser, it speaks for them only where it tells
// the same of their lines alone. The charset tables read alike from 3 to 100; a table of Italian
// towns with an accent in 9 of its 31 lines, each too short for the detector, needs 4 at least.
constexpr qsizetype kSparse = 40;

// Each page with its twins, in the order given.
QList<QByteArray> withTwins(const QList<QByteArray>& pages) {
    QList<QByteArray> list;
    for (const QByteArray& page : pages) {
        const auto group = std::find_if(twins().begin(), twins().end(),
                                        [&](const QList<QByteArray>& g) { return g.contains(page); });
        if (group == twins().end())
            list.append(page);
        else
            list.append(*group);
    }
    return list;
}

// The pages that the writers of a language (as the model names it) used: the twins of its
// desktop's page, and for Serbian and Bosnian, written in two scripts, those of the other script's.
QList<QByteArray> pagesOfLanguage(const QByteArray& language) {
    const QLocale locale(QString::fromLatin1(language).replace(u'-', u'_'));
    QList<QByteArray> pages{windowsCharset(locale)};
    if (locale.language() == QLocale::Serbian || locale.language() == QLocale::Bosnian)
        pages = {pages[0],
                 pages[0] == "windows-1251" ? QByteArray("windows-1250") : QByteArray("windows-1251")};
    // Estonian and Albanian were written on Unix in the Western pages (their locales' Latin-1 and
    // Latin-9, which holds Estonian's Š and Ž), beside their Windows page's twins.
    if (locale.language() == QLocale::Estonian || locale.language() == QLocale::Albanian)
        pages.append("windows-1252");
    return withTwins(pages);
}

// What reading a text in `charset` costs in each language of the model, in nats: the page's own
// prior, and more where the language's writers did not use it, unless the reading has no letters
// beyond ASCII and the page is a desktop's (signs alone say nothing of the language: a price in
// French is typed on a Russian desktop too, but an English trademark sign is no ellipsis of the
// Armenian page). Empty for no page.
std::vector<double> languageCosts(const QByteArray& charset, bool letters = true) {
    static const QList<QList<QByteArray>> written = [] {
        QList<QList<QByteArray>> list;
        for (const QByteArray& language : modelLanguages()) list.append(pagesOfLanguage(language));
        return list;
    }();
    std::vector<double> costs;
    if (charset.isEmpty()) return costs;
    const double prior = pagePrior(charset);
    for (const QList<QByteArray>& pages : written)
        costs.push_back(prior +
                        (pages.contains(charset) || (!letters && prior <= kDesktop) ? 0 : kElsewhere));
    return costs;
}

// Whether a reading has a letter among the characters that stand for bytes beyond ASCII (where it
// reads one byte a character, its bytes tell which those are).
bool lettersBeyond(QStringView text, QByteArrayView bytes) {
    const bool aligned = bytes.size() == text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool beyond =
            aligned ? (static_cast<unsigned char>(bytes[i]) & 0x80) != 0 : text[i].unicode() >= 0x80;
        if (beyond && text[i].isLetter()) return true;
    }
    return false;
}

bool singleByte(const QByteArray& charset) { return textcodec::singleByteCharset(charset) != nullptr; }

// The lines of a reading that hold a character standing for bytes beyond ASCII (told as
// lettersBeyond tells them), how many those are, and how many lines it has.
struct LinesBeyond {
    QString text;
    qsizetype holding = 0, lines = 0;
};

LinesBeyond linesBeyond(QStringView text, QByteArrayView bytes) {
    const bool aligned = bytes.size() == text.size();
    LinesBeyond found;
    bool beyond = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        beyond = beyond ||
                 (aligned ? (static_cast<unsigned char>(bytes[i]) & 0x80) != 0 : text[i].unicode() >= 0x80);
        if (text[i] != u'\n' && i + 1 < text.size()) continue;
        ++found.lines;
        if (beyond) {
            found.text += text.sliced(start, i + 1 - start);
            ++found.holding;
        }
        beyond = false;
        start = i + 1;
    }
    return found;
}

}  // namespace

Verdict reconsider(const Verdict& verdict, const QList<Reading>& given, QByteArrayView bytes) {
    // The ASCII around the characters beyond ASCII reads alike in every page of one byte a
    // character: the first such reading tells it.
    const auto context = std::find_if(given.begin(), given.end(), [](const Reading& r) {
        return !r.text.isNull() && singleByte(r.charset);
    });
    const TextFitter fitter(context == given.end() ? QStringView() : QStringView(context->text), bytes);
    // Readings alike are weighed once, in whichever of their pages each language was likeliest
    // written, and the detector's word for any of them counts for all.
    struct Alike {
        QList<qsizetype> members;
        std::vector<double> costs;
        bool detected = false;
        TextFit fit;
        double score = -std::numeric_limits<double>::infinity();
    };
    QList<Alike> groups;
    qsizetype held = -1;  // the group of weigh()'s choice
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (given[i].text.isNull()) continue;
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const Alike& group) {
            return given[group.members.front()].text == given[i].text;
        });
        const std::vector<double> costs = languageCosts(
            given[i].charset,
            lettersBeyond(given[i].text, singleByte(given[i].charset) ? bytes : QByteArrayView()));
        if (same == groups.end()) {
            if (i == verdict.chosen) held = groups.size();
            groups.append({{i}, costs, given[i].detected, {}});
            continue;
        }
        if (i == verdict.chosen) held = same - groups.begin();
        same->members.append(i);
        same->detected = same->detected || given[i].detected;
        for (size_t l = 0; l < costs.size() && l < same->costs.size(); ++l)
            same->costs[l] = std::min(same->costs[l], costs[l]);
    }
    const auto weighGroup = [&](Alike& group, double bound) {
        const Reading& first = given[group.members.front()];
        group.fit =
            fitter.fit(first.text, singleByte(first.charset) ? bytes : QByteArrayView(), group.costs, bound);
        group.score = -group.fit.cost;
        if (group.detected)
            group.score += kModelDetected * kModelThin / (kModelThin + double(group.fit.pairs));
    };
    // Whether a reading's pairs cost no more than running text's may: random bytes cost more.
    const auto runningText = [](const TextFit& fit) {
        return !fit.language.isEmpty() &&
               fit.beyond <= (fit.typical + kCostlierEach) * double(fit.pairs) + kCostlierOnce;
    };
    // Of a group of readings alike, the page the language that fits them best was likeliest written in.
    const auto readIn = [&](const Alike& group) {
        Verdict read;
        const qsizetype language = modelLanguages().indexOf(group.fit.language);
        double least = std::numeric_limits<double>::infinity();
        for (const qsizetype i : group.members) {
            const std::vector<double> costs = languageCosts(given[i].charset);
            const double cost =
                language >= 0 && size_t(language) < costs.size() ? costs[size_t(language)] : 0;
            if (cost < least - 1e-9) {
                least = cost;
                read.chosen = i;
            }
        }
        read.convincing = true;
        return read;
    };
    // Where weigh() found its choice no text by its evidence (a sign beside a digit) and the model
    // reads it as running text, likelier than any other reading, it is text. No other page is chosen
    // over one the model reads as text: the model tells a reading from noise, but not every misreading from
    // text (UTF-8 read as a legacy page, `cafΓ©` over and over, costs what running text may), and where the
    // two disagree, neither is sure.
    if (!verdict.convincing) {
        if (held < 0) return verdict;
        weighGroup(groups[held], std::numeric_limits<double>::infinity());
        // Where neither weigh() nor the model finds it text, a reading that the model finds running
        // text, far likelier than every other, is meant: a DOS frame, whose box-drawing characters
        // weigh() counts against a reading, with the words inside it.
        if (!runningText(groups[held].fit)) {
            qsizetype best = -1;
            for (qsizetype g = 0; g < groups.size(); ++g) {
                if (g == held) continue;
                weighGroup(groups[g], std::numeric_limits<double>::infinity());
                if (best < 0 || groups[g].score > groups[best].score) best = g;
            }
            // A few stray bytes after ASCII read as running text in some page or other: where
            // nothing else speaks for it, so few say nothing.
            const auto beyondAscii = std::count_if(bytes.begin(), bytes.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0x80) != 0;
            });
            if (best < 0 || !runningText(groups[best].fit) || beyondAscii < kFewestToTell) return verdict;
            for (qsizetype g = 0; g < groups.size(); ++g)
                if (g != best && groups[g].score + kModelMargin > groups[best].score) return verdict;
            return readIn(groups[best]);
        }
        for (qsizetype g = 0; g < groups.size(); ++g) {
            if (g == held) continue;
            weighGroup(groups[g], -groups[held].score + (groups[g].detected ? kModelDetected : 0) + 1e-6);
            if (groups[g].score > groups[held].score + 1e-9) return verdict;
        }
        Verdict read = verdict;
        read.convincing = true;
        return read;
    }
    // What weigh() chose stands unless another reading is far likelier running text: the margin
    // it must win by is what keeps every reading weigh()'s evidence bears out. A choice the model
    // reads as no running text has none to keep: any likelier reading that is wins.
    double best = -std::numeric_limits<double>::infinity();
    if (held >= 0) {
        weighGroup(groups[held], std::numeric_limits<double>::infinity());
        best = groups[held].score + (runningText(groups[held].fit) ? kModelMargin : 0);
    }
    const double threshold = best;
    const Alike* chosen = nullptr;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g == held) continue;
        Alike& group = groups[g];
        // What it may cost at most and still win, or come near what wins: more, and it is weighed
        // no further.
        weighGroup(group,
                   -std::max(threshold, best - kModelMargin) + (group.detected ? kModelDetected : 0) + 1e-6);
        if (group.score > best + 1e-9) {
            best = group.score;
            chosen = &group;
        }
    }
    if (!chosen || !runningText(chosen->fit)) return verdict;
    // Where the model finds another reading near as likely, the word lists of the languages written
    // in their pages decide: a reading each of whose words beyond ASCII a list holds (Київ) is
    // likelier than one whose words no list holds (疏库, two Hanzi read from the same four bytes).
    // A reading with no word beyond ASCII (€120) has nothing to look up, and keeps its place.
    if (std::any_of(groups.begin(), groups.end(), [&](const Alike& group) {
            return &group != chosen && group.score > threshold + 1e-9 &&
                   group.score + kModelMargin > chosen->score;
        })) {
        const auto listed = [&](const Alike& group) {
            const QString& text = given[group.members.front()].text;
            QList<QByteArray> pages;
            for (const qsizetype i : group.members) pages.append(given[i].charset);
            const QStringList words = wordsBeyondAscii(text);
            return std::pair(listedInItsLanguages(words, pages, inspect(text)), words.size());
        };
        if (const auto [ours, words] = listed(*chosen); words > 0 && ours == 0)
            for (qsizetype g = 0; g < groups.size(); ++g) {
                const Alike& group = groups[g];
                if (&group == chosen || g == held || group.score <= threshold + 1e-9 ||
                    group.score + kModelMargin <= chosen->score || !runningText(group.fit))
                    continue;
                if (const auto [theirs, all] = listed(group); all > 0 && theirs == all) {
                    chosen = &group;
                    break;
                }
            }
    }
    // Where the language detector is sure that both readings are in one language and that language
    // is written in the chosen reading's page and not in the other's, the words around the bytes
    // have spoken for the chosen one (Italian towns in a table are no Czech ones).
    const auto bytesOf = [&](qsizetype i) { return singleByte(given[i].charset) ? bytes : QByteArrayView(); };
    const qsizetype theirs = chosen->members.front();
    if (verdict.reliable && !verdict.language.isEmpty() &&
        lettersBeyond(given[theirs].text, bytesOf(theirs))) {
        const LanguageFit other = languageFit(given[theirs].text);
        const QList<QByteArray> pages = charsetsOf(verdict.language);
        // Only where the lines that hold those bytes are in that language too: the detector is
        // sure that a price list of ten thousand rows is English, and that says nothing of the
        // one cell with a Czech name, on a line too short to tell its language by.
        const auto sameInTheirLines = [&] {
            const LinesBeyond lines = linesBeyond(given[verdict.chosen].text, bytesOf(verdict.chosen));
            if (lines.holding * kSparse >= lines.lines) return true;
            const LanguageFit fit = languageFit(lines.text);
            return fit.reliable && fit.code == verdict.language;
        };
        if (other.reliable && other.code == verdict.language &&
            pages.contains(given[verdict.chosen].charset) &&
            std::none_of(chosen->members.begin(), chosen->members.end(),
                         [&](qsizetype i) { return pages.contains(given[i].charset); }) &&
            sameInTheirLines())
            return verdict;
    }
    return readIn(*chosen);
}

bool readsAsText(const QString& text) {
    const Evidence evidence = inspect(text);
    return !evidence.signInsideWord && convincing(evidence);
}

bool listsAWordOf(const QString& text, const QByteArray& charset) {
    return listedInItsLanguages(wordsBeyondAscii(text), {charset}, inspect(text)) > 0;
}

QList<QByteArray> charsetsOf(const QString& language) {
    QList<QByteArray> pages{windowsCharset(QLocale(language))};
    // Languages written in two scripts: Serbian and Bosnian in Cyrillic and in Latin letters.
    if (language == u"sr" || language == u"bs")
        pages = {pages[0],
                 pages[0] == "windows-1251" ? QByteArray("windows-1250") : QByteArray("windows-1251")};
    return withTwins(pages);
}

}  // namespace zintu::charsets
