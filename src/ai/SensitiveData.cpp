#include "ai/SensitiveData.h"

#include "ai/PhonePlans.h"

#include "framework/OperationContext.h"
#include "framework/Parallel.h"
#include "textcodec/SpellingDictionaries.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLanguage.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QtEndian>

#include <libpsl.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <hunspell/hunspell.hxx>

#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

namespace zintu::ai {

namespace {

// An item and where it starts in the text it was found in.
struct Found {
    qsizetype at;
    SensitiveItem item;
};
using Items = QList<Found>;
struct Memos;

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The letters of the address pattern [A-Z] matched without regard to case: the ASCII letters, and
// the long s and the Kelvin sign, whose case folds to s and k.
bool isPatternLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == 0x017F || u == 0x212A;
}
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
// [A-Z0-9._%+-]
bool isLocalPart(QChar c) { return isPatternLetter(c) || isDigit(c) || QStringView(u"._%+-").contains(c); }
// [A-Z0-9.-]
bool isDomainPart(QChar c) { return isPatternLetter(c) || isDigit(c) || c == u'.' || c == u'-'; }

// Every match of [A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,} (case-insensitive), leftmost first, as a
// regular-expression search finds them, but in one pass: each character is looked at a bounded
// number of times, so a long run without an address costs no more than its length.
void addEmails(const QString& text, Items& out, Memos&) {
    qsizetype from = 0;  // where the search goes on: the end of the last match
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', std::max(at + 1, from))) {
        qsizetype start = at;
        while (start > from && isLocalPart(text[start - 1])) --start;
        if (start == at) continue;
        qsizetype domainEnd = at + 1;
        while (domainEnd < text.size() && isDomainPart(text[domainEnd])) ++domainEnd;
        // The last dot with at least one character of the domain before it and two letters after
        // it; the letters after it run on as far as they go.
        qsizetype end = -1;
        for (qsizetype dot = domainEnd - 3; dot >= at + 2 && end < 0; --dot) {
            if (text[dot] != u'.' || !isPatternLetter(text[dot + 1]) || !isPatternLetter(text[dot + 2]))
                continue;
            end = dot + 3;
            while (end < domainEnd && isPatternLetter(text[end])) ++end;
        }
        if (end < 0) continue;
        // Placed by its @: a local part longer than a window's context still has its window.
        out.append({at, {SensitiveKind::email, text.mid(start, end - start)}});
        from = end;
    }
}

// Byte offsets of a text's UTF-8 form as offsets of the text itself.
std::vector<qsizetype> utf16Offsets(const QString& text, const std::string& utf8) {
    std::vector<qsizetype> offsets(utf8.size() + 1, text.size());
    size_t byte = 0;
    for (qsizetype i = 0; i < text.size() && byte < utf8.size(); ++i) {
        offsets[byte] = i;
        const char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            byte += 4;
            ++i;
        } else {
            byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return offsets;
}

// More digits in a row than any phone number holds, its extension included.
constexpr qsizetype kLongestDigitRun = 24;
// What the matcher sees of the text either side of a stretch, for its own checks of what stands
// next to a number: the character before it (a letter), the three after it (a letter, the ":30"
// of a time).
constexpr qsizetype kBefore = 1;
constexpr qsizetype kAfter = 3;
// A stretch longer than this (a table of numbers with nothing else between them) is handed over a
// part at a time, each with kStretchContext characters either side, so that the matcher, which
// copies the rest of its text at every number it finds, does work in proportion to its length.
constexpr qsizetype kLongestStretch = 1024;
constexpr qsizetype kStretchContext = 512;

// What the phone-number matcher may take into a number: digits, the signs that may lead one, and
// the punctuation it allows between its groups (the letter x among them).
bool inPhoneNumber(char16_t c) {
    if (QChar::isDigit(c)) return true;
    switch (c) {
        case u'(':
        case u')':
        case u'[':
        case u']':
        case u'+':
        case u'-':
        case u'.':
        case u'/':
        case u'~':
        case u' ':
        case u'x':
        case u'#':
        case 0x00A0:
        case 0x00AD:
        case 0x200B:
        case 0x2060:
        case 0x2053:
        case 0x2212:
        case 0x223C:
        case 0x3000:
        case 0x30FC:
        case 0xFF08:
        case 0xFF09:
        case 0xFF0B:
        case 0xFF03:
        case 0xFF0D:
        case 0xFF0E:
        case 0xFF0F:
        case 0xFF3B:
        case 0xFF3D:
        case 0xFF5E:
        case 0xFF58:
            return true;
        default:
            return c >= 0x2010 && c <= 0x2015;
    }
}

bool leadsPhoneNumber(char16_t c) {
    return QChar::isDigit(c) || c == u'(' || c == u'[' || c == u'+' || c == 0xFF08 || c == 0xFF3B ||
           c == 0xFF0B;
}

// The length of what may stand between a number and its extension's digits from `at` on (" ext.
// ", ", extension ", ";ext=", ",,"), or 0 when there is no such thing there.
qsizetype extensionGap(QStringView text, qsizetype at) {
    static const QSet<QString> words{"x",         "xt",        "ext", "xtn",   "extn",
                                     "extension", "extensión", "int", "anexo", "доб"};
    const qsizetype n = text.size();
    qsizetype i = at;
    const auto skip = [&](QStringView set, qsizetype most) {
        for (qsizetype k = 0; k < most && i < n && set.contains(text[i]); ++k) ++i;
    };
    skip(u" \t,;\u00A0", 4);
    const qsizetype word = i;
    while (i < n && i - word < 10 && text[i].isLetter()) ++i;
    if (i > word) {
        if (!words.contains(text.mid(word, i - word).toString().toLower())) return 0;
        skip(u":.=\uFF0E", 2);
        skip(u" \t,-\u00A0", 4);
    } else if (!text.mid(at, i - at).contains(u',') && !text.mid(at, i - at).contains(u';')) {
        return 0;
    }
    return i < n && text[i].isDigit() ? i - at : 0;
}

// Where the run of ASCII digits that starts at `at` ends, when it is longer than any phone number
// (and so no part of one); -1 otherwise, and where no run starts at `at`.
qsizetype longRunEnd(QStringView text, qsizetype at) {
    if (!isDigit(text[at]) || (at > 0 && isDigit(text[at - 1]))) return -1;
    qsizetype end = at;
    while (end < text.size() && isDigit(text[end])) ++end;
    return end - at >= kLongestDigitRun ? end : -1;
}

// A stretch of text where the matcher could find a phone number.
struct PhoneStretch {
    qsizetype from, to;
    int digits;
    bool plus;        // a plus sign before its first digit
    bool digitsOnly;  // nothing but digits
};

// The stretches of `text` where the matcher could find a phone number: runs of what a number may
// hold (see inPhoneNumber, and an extension's words) that start as one may and hold at least
// `fewestDigits` digits, up to their last digit.
QList<PhoneStretch> phoneStretches(QStringView text, int fewestDigits) {
    QList<PhoneStretch> stretches;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (const qsizetype skip = longRunEnd(text, i); skip >= 0) {
            i = skip;
            continue;
        }
        if (!leadsPhoneNumber(text[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        qsizetype lastDigitEnd = start;
        int digits = 0;
        bool plus = false;
        while (i < n) {
            const char16_t c = text[i].unicode();
            if (QChar::isDigit(c)) {
                if (i > start && longRunEnd(text, i) >= 0) break;
                ++digits;
                lastDigitEnd = ++i;
            } else if (inPhoneNumber(c)) {
                plus = plus || (digits == 0 && (c == u'+' || c == 0xFF0B));
                ++i;
            } else if (const qsizetype gap = digits > 0 ? extensionGap(text, i) : 0; gap > 0) {
                i += gap;
            } else {
                break;
            }
        }
        if (digits >= fewestDigits)
            stretches.append({start, lastDigitEnd, digits, plus, digits == lastDigitEnd - start});
        // No stretch that starts before where this one broke off holds a digit past its own.
        if (i == start) ++i;
    }
    return stretches;
}

// How phone numbers are read in one of the text's own regions (the system locale's, the one its
// language is most spoken in): with no fewer digits than a valid number can have there, written in
// the region's own way (a national number, its trunk prefix only adding digits), with a plus sign
// (a country code and a national number), or dialled abroad without one (an international prefix
// of a digit at least besides). The shortest national numbers come from the library itself, a
// length being possible or not whatever the digits.
struct PhoneRules {
    std::string region;
    int fewestDigits;              // without a plus sign
    int fewestDigitsWithPlus;      // after one
    const PhonePlans::Home* home;  // the region's own reading of its plans; null where unread
};

// The fewest digits of a national number under each calling code, and of any number with its code.
struct ShortestNumbers {
    QHash<int, int> national;
    int international = 20;
};

const ShortestNumbers& shortestNumbers() {
    static const ShortestNumbers shortest = [] {
        using namespace i18n::phonenumbers;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        ShortestNumbers s;
        std::set<std::string> regions;
        util.GetSupportedRegions(&regions);
        for (const std::string& region : regions) {
            const int code = util.GetCountryCodeForRegion(region);
            for (int length = 1; length <= 17; ++length) {
                PhoneNumber number;
                number.set_country_code(code);
                number.set_national_number(std::stoull(std::string(size_t(length), '5')));
                if (util.IsPossibleNumberForTypeWithReason(number, PhoneNumberUtil::UNKNOWN) !=
                    PhoneNumberUtil::IS_POSSIBLE)
                    continue;
                s.national[code] = std::min(s.national.value(code, 17), length);
                s.international = std::min(s.international, int(std::to_string(code).size()) + length);
                break;
            }
        }
        return s;
    }();
    return shortest;
}

PhoneRules phoneRules(const std::string& region) {
    const ShortestNumbers& shortest = shortestNumbers();
    const int national = shortest.national.value(PhonePlans::callingCode(region), 17);
    return {region, std::min(national, 1 + shortest.international), shortest.international,
            PhonePlans::shared().home(region)};
}

// The region of the system's locale; the United States when it names none.
const std::string& localeRegion() {
    static const std::string region = [] {
        std::string code = QLocale::territoryToCode(QLocale::system().territory()).toStdString();
        return code.size() == 2 && PhonePlans::callingCode(code) != 0 ? code : std::string("US");
    }();
    return region;
}

// The region a language is most spoken in ("de" Germany, "pt" Brazil), as the locale data says;
// empty for none.
std::string likelyRegion(const QString& language) {
    if (language.isEmpty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
    if (U_FAILURE(status)) return {};
    locale.addLikelySubtags(status);
    const std::string region = U_SUCCESS(status) ? locale.getCountry() : "";
    return region.size() == 2 && PhonePlans::callingCode(region) != 0 ? region : std::string();
}

// A number the matcher found in a part of the text: where it starts there, and its text.
using PhoneFinds = QList<std::pair<qsizetype, QString>>;

// What the library said of the parts of one text it was handed, kept for the next time the same
// part comes: a log or a ledger repeats its numbers, and each look costs the library tens of
// microseconds. Bounded; shared by the threads that look at the text's windows. Keyed by what
// was asked too: the region and how strict the look was.
class PhoneMemo {
public:
    template <class Look>
    PhoneFinds matches(const QString& key, Look&& look) {
        return remembered(m_matches, key, std::forward<Look>(look));
    }
    template <class Look>
    bool possible(const QString& key, Look&& look) {
        return remembered(m_possible, key, std::forward<Look>(look));
    }

private:
    static constexpr qsizetype kKeep = 20'000;

    template <class Value, class Look>
    Value remembered(QHash<QString, Value>& known, const QString& key, Look&& look) {
        {
            const std::shared_lock lock(m_mutex);
            if (const auto found = known.constFind(key); found != known.constEnd()) return *found;
        }
        Value value = look();
        const std::unique_lock lock(m_mutex);
        if (known.size() >= kKeep) known.clear();
        known.insert(key, value);
        return value;
    }

    std::shared_mutex m_mutex;
    QHash<QString, PhoneFinds> m_matches;
    QHash<QString, bool> m_possible;
};

// What the word lists of a text's languages know of a capitalised word.
struct WordFacts {
    bool known = false;       // spelt right as written (a word's capitalised form counts)
    bool properNoun = false;  // listed with its capital only, or as a name ("Anna", "Berlin", "Jürgen")
    bool ordinary = false;    // a word of the language ("anna", "best", "in"; a German noun)
};

// Where the place names of Debian's geonames data are installed.
const QString kLocales = QStringLiteral("/usr/share/locale/");

// The name Debian's catalogues give a language that CLD2 names otherwise.
QString installedName(const QString& language) { return language == u"no" ? QStringLiteral("nb") : language; }

// The languages that write every noun with a capital, so that a word their list has with one is
// a word and not yet a name.
bool capitalisesNouns(const QString& language) { return language == u"de" || language == u"lb"; }

// The word list of one language, as Debian's Hunspell dictionaries hold it, read the first time a
// text in that language is met and kept for the rest of the process. Its dictionaries are the
// language's distinct installed files (one per spelling: Brazilian and European Portuguese), in
// whatever character set each declares.
class Lexicon {
public:
    // The list of a language as CLD2 names it ("en", "pt"); null when none is installed.
    static const Lexicon* of(const QString& language) {
        static std::mutex mutex;
        static std::map<QString, std::unique_ptr<Lexicon>> lists;
        // English first: a language that capitalises its nouns learns from it which of its own
        // capitalised entries are names.
        const Lexicon* english = language == u"en" ? nullptr : of(QStringLiteral("en"));
        const std::lock_guard lock(mutex);
        auto found = lists.find(language);
        if (found == lists.end()) {
            auto list = std::unique_ptr<Lexicon>(new Lexicon(language, english));
            if (list->m_dictionaries.empty()) list.reset();
            found = lists.emplace(language, std::move(list)).first;
        }
        return found->second.get();
    }

    WordFacts facts(const QString& word) const {
        {
            const std::shared_lock lock(m_mutex);
            if (const auto found = m_known.constFind(word); found != m_known.constEnd()) return *found;
        }
        WordFacts facts;
        const QString lower = word.toLower();
        for (const Dictionary& dictionary : m_dictionaries) {
            const std::optional<std::string> as = dictionary.encoded(word);
            const std::optional<std::string> lowerAs = dictionary.encoded(lower);
            const std::unique_lock lock(m_mutex);
            facts.known = facts.known || (as && dictionary.hunspell->spell(*as));
            facts.ordinary = facts.ordinary || (lowerAs && dictionary.hunspell->spell(*lowerAs));
        }
        facts.properNoun = m_properNouns.contains(word) || (facts.known && !facts.ordinary && !m_nouns);
        // A noun of a language that capitalises them is an ordinary word, unless it is listed as a name.
        if (m_nouns && facts.known && !m_properNouns.contains(word)) facts.ordinary = true;
        const std::unique_lock lock(m_mutex);
        // Words of one text repeat: what was looked up once is kept, up to a bound.
        if (m_known.size() >= kKeep) m_known.clear();
        m_known.insert(word, facts);
        return facts;
    }

    // Whether the language writes the letter (in either case) in any word of its list.
    bool writes(QChar letter) const {
        const char16_t lower = letter.toLower().unicode();
        return lower < m_alphabet.size() ? bool(m_alphabet[lower]) : m_letters.contains(QChar(lower));
    }

private:
    static constexpr qsizetype kKeep = 100'000;

    struct Dictionary {
        std::unique_ptr<Hunspell> hunspell;
        bool utf8 = true;
        QHash<QChar, char> bytes;  // a single-byte character set's byte for each character

        std::optional<std::string> encoded(const QString& word) const {
            if (utf8) return word.toStdString();
            std::string out;
            for (const QChar c : word) {
                const auto byte = bytes.constFind(c);
                if (byte == bytes.constEnd()) return std::nullopt;
                out += *byte;
            }
            return out;
        }
    };

    Lexicon(const QString& language, const Lexicon* english) : m_nouns(capitalisesNouns(language)) {
        // For a noun-capitalising language: how often the capitalised entries of each set of affix
        // flags are names in English, so that the sets that mark its names are told apart.
        QHash<QString, std::pair<int, int>> flagsSeen;   // entries, of which English names
        QList<std::pair<QString, QString>> capitalised;  // entry, flags
        // The language's dictionaries: the one of the country it is most spoken in, then one of its
        // other spellings (Brazilian and European Portuguese).
        for (const QString& base : spellingDictionaries(language).mid(0, 2)) {
            QFile dic(base + QStringLiteral(".dic"));
            if (!dic.open(QIODevice::ReadOnly)) continue;
            QByteArray bytes = dic.readAll();
            Dictionary dictionary;
            dictionary.hunspell =
                std::make_unique<Hunspell>(QFile::encodeName(base + QStringLiteral(".aff")).constData(),
                                           QFile::encodeName(dic.fileName()).constData());
            std::optional<QString> text;
            const QByteArray declared = spellingCharset(base);
            if (declared == "UTF-8" || (!bytes.isEmpty() && bytes.isValidUtf8())) {
                text = QString::fromUtf8(bytes);
            } else {
                // A single-byte character set: each character's byte, read by the one decoder.
                QByteArray all(256, Qt::Uninitialized);
                for (int b = 0; b < 256; ++b) all[b] = char(b);
                const std::optional<QString> table = decodeDeclaredText(all, declared, TextFallback::refuse);
                if (!table || table->size() != 256) continue;
                dictionary.utf8 = false;
                for (int b = 1; b < 256; ++b) dictionary.bytes.insert(table->at(b), char(b));
                text = decodeDeclaredText(bytes, declared, TextFallback::refuse);
                if (!text) continue;
            }
            bytes.clear();
            // The list's capitalised entries: proper nouns, and a few words that are also symbols
            // or abbreviations ("In", "As"); in German every noun besides.
            const QStringView all(*text);
            for (qsizetype at = all.indexOf(u'\n') + 1; at > 0 && at < all.size();) {
                qsizetype end = all.indexOf(u'\n', at);
                if (end < 0) end = all.size();
                const QStringView line = all.mid(at, end - at);
                at = end + 1;
                qsizetype cut = 0;
                while (cut < line.size() && line[cut] != u'/' && !line[cut].isSpace()) ++cut;
                const QStringView entry = line.first(cut);
                for (const QChar c : entry) {
                    const char16_t lower = c.toLower().unicode();
                    if (lower < m_alphabet.size())
                        m_alphabet[lower] = true;
                    else if (c.isLetter())
                        m_letters.insert(QChar(lower));
                }
                if (entry.isEmpty() || !entry[0].isUpper()) continue;
                if (!m_nouns) {
                    m_properNouns.insert(entry.toString());
                    continue;
                }
                QStringView flags =
                    cut < line.size() && line[cut] == u'/' ? line.mid(cut + 1) : QStringView();
                qsizetype flagsEnd = 0;
                while (flagsEnd < flags.size() && !flags[flagsEnd].isSpace()) ++flagsEnd;
                capitalised.append({entry.toString(), flags.first(flagsEnd).toString()});
            }
            m_dictionaries.push_back(std::move(dictionary));
        }
        if (!m_nouns || !english) return;
        int names = 0;
        for (const auto& [entry, flags] : capitalised) {
            const WordFacts facts = english->facts(entry);
            auto& [entries, englishNames] = flagsSeen[flags];
            ++entries;
            if (facts.properNoun && !facts.ordinary) ++englishNames, ++names;
        }
        // A set of flags whose entries are names in English four times as often as the list's
        // capitalised entries are on the whole marks the list's names.
        const double overall = capitalised.isEmpty() ? 1 : double(names) / double(capitalised.size());
        for (const auto& [entry, flags] : capitalised) {
            const auto& [entries, englishNames] = flagsSeen[flags];
            if (entries >= 50 && englishNames >= 4 * overall * entries) m_properNouns.insert(entry);
        }
    }

    bool m_nouns;
    std::vector<Dictionary> m_dictionaries;
    QSet<QString> m_properNouns;
    std::bitset<0x2000> m_alphabet;  // the letters below U+2000 (Latin, Greek, Cyrillic and more)
    QSet<QChar> m_letters;           // and the others
    mutable std::shared_mutex m_mutex;
    mutable QHash<QString, WordFacts> m_known;
};

// What the lists of a text's languages know of a word together: English's always, as the
// language that every text borrows its words of trade and code from and whose list holds the
// names of many peoples, then those of the languages the text is written in. A word any of them
// has as a word is ordinary; one that any has as a name only is a proper noun.
struct WordJudge {
    std::vector<const Lexicon*> lexicons;  // English's first, where it is installed
    const Lexicon* english = nullptr;
    // Whether the text's language writes its nouns with a capital, which then says nothing.
    bool nounsCapitalised = false;

    // A word the text's own lists know is what they say it is, a proper noun also where English
    // has it as a name only; any other word is what English says.
    WordFacts facts(const QString& word) const {
        if (!english) return ownFacts(word);
        const WordFacts inEnglish = english->facts(word);
        if (lexicons.size() < 2) return inEnglish;
        WordFacts own = ownFacts(word);
        if (!own.known) return inEnglish;
        own.properNoun = own.properNoun || (inEnglish.properNoun && !inEnglish.ordinary);
        return own;
    }
    // What the lists of the text's own languages alone know.
    WordFacts ownFacts(const QString& word) const {
        WordFacts all;
        for (size_t i = english ? 1 : 0; i < lexicons.size(); ++i) {
            const WordFacts facts = lexicons[i]->facts(word);
            all.known = all.known || facts.known;
            all.properNoun = all.properNoun || facts.properNoun;
            all.ordinary = all.ordinary || facts.ordinary;
        }
        return all;
    }
    // Whether a word is written in letters the text's languages write: one that is not ("Straße"
    // in English) is a word of another language.
    bool writtenInOwnLetters(QStringView word) const {
        return std::all_of(word.begin(), word.end(), [&](QChar c) {
            return !c.isLetter() || std::any_of(lexicons.begin(), lexicons.end(),
                                                [&](const Lexicon* lexicon) { return lexicon->writes(c); });
        });
    }
};

// The names of places in one language: the world's countries, the cities the time zones are named
// after, and the cities of Debian's geonames data, as that language writes them. Read the first
// time a text in the language is met.
class Gazetteer {
public:
    QSet<QString> countries, places;

    static const Gazetteer& of(const QString& language) {
        static std::mutex mutex;
        static std::map<QString, std::unique_ptr<Gazetteer>> all;
        const std::lock_guard lock(mutex);
        auto& one = all[language];
        if (!one) one = std::make_unique<Gazetteer>(language);
        return *one;
    }
    explicit Gazetteer(const QString& language) {
        const icu::Locale in(language.toStdString().c_str());
        for (const char* const* code = icu::Locale::getISOCountries(); *code; ++code) {
            icu::UnicodeString name;
            icu::Locale(nullptr, *code).getDisplayCountry(in, name);
            if (name.length() >= 2) countries.insert(fromIcu(name));
        }
        places = read(language);
    }

private:
    static QSet<QString> read(const QString& language) {
        QSet<QString> names;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
            UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
        for (const icu::UnicodeString* id = zones && U_SUCCESS(status) ? zones->snext(status) : nullptr;
             id && U_SUCCESS(status); id = zones->snext(status)) {
            const QString zone = fromIcu(*id);
            const qsizetype slash = zone.lastIndexOf(u'/');
            if (slash > 0) names.insert(zone.mid(slash + 1).replace(u'_', u' '));
        }
        // The translations of a gettext catalogue: a count, and two tables of lengths and offsets.
        QFile catalogue(kLocales + installedName(language) + QStringLiteral("/LC_MESSAGES/geonames.mo"));
        if (!catalogue.open(QIODevice::ReadOnly)) return names;
        const QByteArray mo = catalogue.readAll();
        const auto word = [&](qsizetype at) -> quint32 {
            if (at < 0 || at + 4 > mo.size()) return 0;
            return qFromLittleEndian<quint32>(mo.constData() + at);
        };
        if (word(0) != 0x950412de) return names;
        const quint32 count = word(8), translations = word(16);
        for (quint32 i = 0; i < count && translations + 8 * qsizetype(i) + 8 <= mo.size(); ++i) {
            const quint32 length = word(translations + 8 * qsizetype(i)),
                          offset = word(translations + 8 * qsizetype(i) + 4);
            if (length < 2 || qsizetype(offset) + length > mo.size()) continue;
            names.insert(QString::fromUtf8(mo.constData() + offset, qsizetype(length)));
        }
        return names;
    }
};

// What the detectors keep while they look at one text.
struct Memos {
    PhoneMemo phones;
    // The regions whose national numbers are read as they stand, bare runs of digits among them:
    // the locale's first, then the one the text's language is most spoken in. Set before the
    // first window is looked at.
    std::vector<PhoneRules> homeRegions;
    // The region the text's language is most spoken in; empty when it can't be told.
    std::string spokenRegion;
    // The word lists and place names of the text's languages, and whether a word after a given
    // name is taken for its surname (in a language told, other than English).
    WordJudge judge;
    std::vector<const Gazetteer*> places;
    const Gazetteer* ownPlaces = nullptr;  // those of the text's own language
    bool surnameAfterGivenName = false;
    // Words the text uses for things ("the Python interpreter"), which are no one's name alone
    // anywhere in it; the surnames of the people named, and the words before each surname-like
    // word that may be its given name ("Giulia" of "Giulia Rossi").
    std::mutex namesMutex;
    QSet<QString> things;
    QSet<QString> surnames;
    QHash<QString, QSet<QString>> pairs;
};
// The most surname-like words whose given names are kept for a text.
constexpr qsizetype kMostPairs = 100'000;

// How strictly a number is taken. In the text's own regions, any valid number (a bare run of
// digits too); in another country's national form, only one whose groups of digits stand as that
// country writes them, which tells it from a reference or an amount.
enum class PhoneStrictness { valid, grouped };

// The phone numbers of `text[from, to)` whose start lies in `[ownFrom, ownTo)`, as the matcher
// reading for `region` finds them in that part of the text with every long run of digits hidden,
// letter for digit; each with where it starts in `text`.
QList<std::pair<qsizetype, QString>> matchPhones(const QString& text, qsizetype from, qsizetype to,
                                                 qsizetype ownFrom, qsizetype ownTo,
                                                 const std::string& region, PhoneStrictness strictness,
                                                 PhoneMemo& memo) {
    using namespace i18n::phonenumbers;
    if (from > 0 && text[from].isLowSurrogate()) --from;
    if (to < text.size() && text[to].isLowSurrogate()) ++to;
    QString part = text.mid(from, to - from);
    // A run is measured in the whole text: one that the part's ends cut short is still too long.
    for (qsizetype at = from; at < to;) {
        qsizetype start = at, end = at;
        if (at == from)
            while (start > 0 && isDigit(text[start - 1])) --start;
        while (end < text.size() && isDigit(text[end])) ++end;
        if (end - start >= kLongestDigitRun)
            std::fill(part.begin() + (at - from), part.begin() + (std::min(end, to) - from), u'x');
        at = end > at ? end : at + 1;
    }
    const QString key =
        QString::fromStdString(region) + (strictness == PhoneStrictness::valid ? u'v' : u'g') + part;
    const PhoneFinds finds = memo.matches(key, [&] {
        PhoneFinds found;
        const std::string utf8 = part.toStdString();
        PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8, region,
                                   strictness == PhoneStrictness::valid ? PhoneNumberMatcher::VALID
                                                                        : PhoneNumberMatcher::STRICT_GROUPING,
                                   65535);
        PhoneNumberMatch match;
        std::vector<qsizetype> offsets;
        while (matcher.HasNext() && matcher.Next(&match)) {
            if (offsets.empty()) offsets = utf16Offsets(part, utf8);
            const QString raw = QString::fromStdString(match.raw_string());
            qsizetype lead = 0;
            while (lead < raw.size() && raw[lead].isSpace()) ++lead;
            const size_t byte = std::min<size_t>(size_t(std::max(match.start(), 0)), utf8.size());
            found.append({offsets[byte] + lead, raw.trimmed()});
        }
        return found;
    });
    QList<std::pair<qsizetype, QString>> own;
    for (const auto& [at, raw] : finds)
        if (raw.size() >= 4 && from + at >= ownFrom && from + at < ownTo) own.append({from + at, raw});
    return own;
}

// The runs of digits of `text`, as [start, end) pairs.
QList<std::pair<qsizetype, qsizetype>> digitGroups(QStringView text) {
    QList<std::pair<qsizetype, qsizetype>> groups;
    for (qsizetype i = 0; i < text.size();) {
        if (!QChar::isDigit(text[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && QChar::isDigit(text[i].unicode())) ++i;
        groups.append({start, i});
    }
    return groups;
}

// Written as an amount ("12 345 678", "1.234.567") or a date ("21.03.2024") is: read so when the
// number would be another country's, where the text's own regions do not write it that way.
bool looksLikeAmountOrDate(QStringView raw) {
    const auto groups = digitGroups(raw);
    if (groups.size() < 2) return false;
    const auto size = [&](qsizetype g) { return groups[g].second - groups[g].first; };
    const auto separator = [&](qsizetype g) {
        return raw.mid(groups[g].second, groups[g + 1].first - groups[g].second);
    };
    if (groups.size() == 3 && size(0) <= 2 && size(1) <= 2 && (size(2) == 2 || size(2) == 4) &&
        separator(0) == separator(1) && QStringList{".", "/", "-"}.contains(separator(0).toString())) {
        const int a = raw.mid(groups[0].first, size(0)).toInt(),
                  b = raw.mid(groups[1].first, size(1)).toInt();
        int year = raw.mid(groups[2].first, size(2)).toInt();
        if (size(2) == 2) year += 2000;
        if (QDate(year, a, b).isValid() || QDate(year, b, a).isValid()) return true;
    }
    if (raw[groups[0].first] == u'0' || size(0) > 3) return false;
    bool thousands = true, typographic = true;
    for (qsizetype g = 1; g < groups.size(); ++g) {
        thousands = thousands && size(g) == 3;
        const QStringView gap = separator(g - 1);
        typographic =
            typographic && gap.size() == 1 &&
            (gap[0] == u'.' || gap[0] == QChar(0x00A0) || gap[0] == QChar(0x202F) || gap[0] == QChar(0x2009));
    }
    return thousands && (size(0) < 3 || typographic);
}

// Whether a stretch reads as a reference or the rest of an amount rather than a phone number, in
// any region: one joined to a word ("INV-2024-00123", "AB-2024-000123"), one that starts with a
// year ("2024/0815", "2024-001234"), the cents of an amount ("$1,234.56") or one with its
// currency before it.
bool readsAsReference(const QString& text, qsizetype from, qsizetype to) {
    const QStringView whole = QStringView(text).mid(from, to - from);
    const auto joiner = [](QChar c) { return c == u'-' || c == u'/' || c == u'#' || c == u'_'; };
    if (from >= 2 && joiner(text[from - 1]) && text[from - 2].isLetterOrNumber()) return true;
    if (from >= 2 && (text[from - 1] == u',' || text[from - 1] == u'.') && isDigit(text[from - 2]))
        return true;
    if (from >= 1 && text[from - 1].category() == QChar::Symbol_Currency) return true;
    if (whole.size() > 4 && joiner(whole[4]) && (whole.startsWith(u"19") || whole.startsWith(u"20")) &&
        std::all_of(whole.begin(), whole.begin() + 4, [](QChar c) { return isDigit(c); }))
        return true;
    return false;
}

// Whether a stretch reads as something other than a phone number abroad: a reference, or an
// amount or a date as a whole ("1 234 567", "21.03.2024").
bool readsAsFigure(const QString& text, qsizetype from, qsizetype to) {
    return looksLikeAmountOrDate(QStringView(text).mid(from, to - from)) || readsAsReference(text, from, to);
}

// Whether a stretch stands apart: a blank (or the text's start) before it, a blank or a sentence's
// punctuation (or the text's end) after it, and no digit in what the matcher is shown after it.
bool standsAlone(const QString& text, const PhoneStretch& stretch) {
    if (stretch.from > 0 && !text[stretch.from - 1].isSpace()) return false;
    if (stretch.to < text.size() && !text[stretch.to].isSpace() &&
        !QStringView(u".,;!?)").contains(text[stretch.to]))
        return false;
    for (qsizetype at = stretch.to; at < std::min(text.size(), stretch.to + kAfter); ++at)
        if (text[at].isDigit() || text[at].isSurrogate()) return false;
    return true;
}

// Whether one of the few words before `at` on its line says that a phone number follows
// ("Tel.", "Telefon:", "téléphone", "móvil", "call us on").
bool phoneCued(const QString& text, qsizetype at) {
    static const QSet<QString> words{
        "tel",       "tél",       "tlf",      "tfn",       "tel.nr",    "telefon",   "telefoon",  "telephone",
        "téléphone", "teléfono",  "telefono", "telefone",  "telefonu",  "telefonem", "phone",     "ph",
        "mobile",    "mob",       "mobil",    "mobiel",    "móvil",     "movil",     "cell",      "cellphone",
        "cellulare", "cel",       "celular",  "telemóvel", "telemovel", "handy",     "gsm",       "komórka",
        "komórkowy", "komórkowe", "fax",      "call",      "ring",      "rufnummer", "durchwahl", "hotline",
        "portable",  "tfno",      "telf",     "fone",      "whatsapp"};
    qsizetype start = std::max<qsizetype>(0, at - 48);
    if (const qsizetype line = text.lastIndexOf(u'\n', at - 1); line >= start) start = line + 1;
    const QStringView before = QStringView(text).mid(start, at - start);
    QStringList seen;
    for (qsizetype i = before.size(); i > 0 && seen.size() < 4;) {
        // A cue is another number's where digits stand between.
        while (i > 0 && !before[i - 1].isLetter()) {
            if (before[i - 1].isDigit()) return false;
            --i;
        }
        qsizetype j = i;
        while (j > 0 && (before[j - 1].isLetter() || before[j - 1].isMark())) --j;
        if (j == i) break;
        seen.append(before.mid(j, i - j).toString().toLower());
        i = j;
    }
    return std::any_of(seen.begin(), seen.end(), [](const QString& word) { return words.contains(word); });
}

// Phone numbers by the matcher of libphonenumber, which is handed only the stretches of the text
// that could hold one, each with what it checks of the text around it: read for each of the text's
// own regions, and then, where the digits are written in groups that no number found covers yet,
// for every other country whose plan could hold them in its national form. A number of the text's
// own regions found in only a part of its stretch yields to one abroad that takes the stretch
// whole ("8 (912) 345-67-89"). Next to a word that says phone, a stretch is a number wherever it
// has the length of one in a region of the text's own, assigned or not ("Tel. (555) 012-3456").
// Stretches that start at `ownEnd` or later are not looked at: what starts there is another
// window's (one cut short by the end of this window's text among it).
void addPhones(const QString& text, Items& out, Memos& memos, qsizetype ownEnd) {
    using namespace i18n::phonenumbers;
    const int fewestWithPlus = shortestNumbers().international;
    // Digits shaped as a number of the region the text's language is most spoken in (the locale's
    // when the language can't be told) are its numbers or none: they are not looked for abroad.
    const std::string& shapedHome = memos.spokenRegion.empty() ? localeRegion() : memos.spokenRegion;
    for (const PhoneStretch& stretch : phoneStretches(text, fewestWithPlus)) {
        if (stretch.from >= ownEnd) break;
        const bool cued = phoneCued(text, stretch.from);
        QList<std::pair<qsizetype, qsizetype>> taken;
        QList<std::pair<qsizetype, QString>> finds;
        const auto overlaps = [&](qsizetype from, qsizetype to) {
            return std::any_of(taken.begin(), taken.end(),
                               [&](const auto& span) { return from < span.second && span.first < to; });
        };
        const auto take = [&](const QList<std::pair<qsizetype, QString>>& found, bool abroad) {
            for (const auto& [at, raw] : found) {
                if (overlaps(at, at + raw.size()) || (abroad && !cued && looksLikeAmountOrDate(raw)))
                    continue;
                taken.append({at, at + raw.size()});
                finds.append({at, raw});
            }
        };
        const QStringView view = QStringView(text).mid(stretch.from, stretch.to - stretch.from);
        const auto groups = digitGroups(view);
        const auto digitCount = [&](qsizetype g) { return groups[g].second - groups[g].first; };
        const auto digitsOf = [&](qsizetype first, qsizetype last) {
            QString digits;
            for (qsizetype g = first; g <= last; ++g) digits += view.mid(groups[g].first, digitCount(g));
            return digits;
        };
        std::vector<std::string> regions;
        // A number abroad of just the groups `first` to `last` (the digits around them are other
        // spans'); an opening bracket before the first belongs to it.
        const auto abroad = [&](qsizetype first, qsizetype last) {
            QList<std::pair<qsizetype, QString>> whole;
            const QString digits = digitsOf(first, last);
            const qsizetype from = stretch.from + groups[first].first,
                            to = stretch.from + groups[last].second;
            const qsizetype lead =
                from > stretch.from && QStringView(u"([\uFF08").contains(text[from - 1]) ? from - 1 : from;
            regions.clear();
            PhonePlans::shared().addRegionsFor(digits, regions);
            for (const std::string& region : regions) {
                if (std::any_of(
                        memos.homeRegions.begin(), memos.homeRegions.end(), [&](const PhoneRules& home) {
                            return PhonePlans::callingCode(home.region) == PhonePlans::callingCode(region);
                        }))
                    continue;
                const PhoneStrictness strictness = PhonePlans::shared().rewritesAfterTrunk(region, digits)
                                                       ? PhoneStrictness::valid
                                                       : PhoneStrictness::grouped;
                whole = matchPhones(text, std::max<qsizetype>(0, lead - kBefore),
                                    std::min(text.size(), to + kAfter), lead, to, region, strictness,
                                    memos.phones);
                whole.removeIf([&](const auto& find) {
                    return find.first > from || find.first + find.second.size() != to;
                });
                if (!whole.isEmpty()) break;
            }
            return whole;
        };
        const bool reference = !cued && readsAsReference(text, stretch.from, stretch.to);
        for (size_t h = 0; h < memos.homeRegions.size() && !reference; ++h) {
            const PhoneRules& rules = memos.homeRegions[h];
            // A number with its country code reads alike for every region.
            if (h > 0 && stretch.plus) break;
            if (stretch.digits < (stretch.plus ? rules.fewestDigitsWithPlus : rules.fewestDigits)) continue;
            // A number written as the region writes it, standing apart, is read from its plans as
            // the matcher would read it, at a fraction of the cost of its look.
            if (rules.home && standsAlone(text, stretch)) {
                const QString raw = text.mid(stretch.from, stretch.to - stretch.from);
                const PhonePlans::Reading reading = PhonePlans::shared().read(*rules.home, raw);
                if (reading == PhonePlans::Reading::number) {
                    if (raw.size() >= 4) take({{stretch.from, raw}}, false);
                    continue;
                }
                if (reading == PhonePlans::Reading::none) continue;
            }
            // A run of digits alone is one number or none (nothing parts it into others): none when
            // its length is no possible one, which the library tells at a fraction of a match's cost.
            if (stretch.digitsOnly) {
                const QString digits = text.mid(stretch.from, stretch.to - stretch.from);
                if (!memos.phones.possible(QString::fromStdString(rules.region) + digits, [&] {
                        return PhoneNumberUtil::GetInstance()->IsPossibleNumberForString(digits.toStdString(),
                                                                                         rules.region);
                    }))
                    continue;
            }
            for (qsizetype own = stretch.from; own < stretch.to; own += kLongestStretch) {
                const qsizetype ownEnd = std::min(stretch.to, own + kLongestStretch);
                const bool whole = stretch.to - stretch.from <= kLongestStretch;
                take(matchPhones(text, std::max<qsizetype>(0, own - (whole ? kBefore : kStretchContext)),
                                 std::min(text.size(), ownEnd + (whole ? kAfter : kStretchContext)), own,
                                 ownEnd, rules.region, PhoneStrictness::valid, memos.phones),
                     false);
            }
        }
        const bool figure = !cued && readsAsFigure(text, stretch.from, stretch.to);
        if (!finds.isEmpty() && !stretch.plus && !figure && groups.size() > 1 && groups.size() <= 8 &&
            finds.front().first > stretch.from + groups[0].first &&
            std::none_of(memos.homeRegions.begin(), memos.homeRegions.end(), [&](const PhoneRules& home) {
                return PhonePlans::shared().shapedFor(home.region, digitsOf(0, groups.size() - 1));
            })) {
            if (auto whole = abroad(0, groups.size() - 1); !whole.isEmpty()) {
                taken.clear();
                finds.clear();
                take(whole, true);
            }
        }
        if (!stretch.plus && !stretch.digitsOnly && !figure) {
            // Another country's national numbers: every run of two groups of digits or more, up to
            // as many digits as a national number and a trunk prefix hold, that no number found
            // covers; the longest first, so that a number is not taken for a shorter one at its start.
            for (qsizetype first = 0; first + 1 < groups.size(); ++first) {
                // A number starts the stretch, or follows another set apart by blanks around a sign
                // ("030 1234567 / 0171 1234567"): a group in the middle of a run of groups is no
                // number's start.
                if (first > 0) {
                    const QStringView gap =
                        view.mid(groups[first - 1].second, groups[first].first - groups[first - 1].second);
                    if (gap.size() < 3 || !gap.front().isSpace() || !gap.back().isSpace()) continue;
                    if (readsAsFigure(text, stretch.from + groups[first].first, stretch.to)) continue;
                }
                qsizetype longest = first, digitsThere = digitCount(first);
                while (longest + 1 < groups.size() && digitsThere + digitCount(longest + 1) <= 19)
                    digitsThere += digitCount(++longest);
                for (qsizetype last = longest; last > first; --last) {
                    const qsizetype from = stretch.from + groups[first].first,
                                    to = stretch.from + groups[last].second;
                    if (overlaps(from, to)) continue;
                    // Digits shaped as the text's own region writes its numbers are one of its numbers
                    // or none, which its reading above has told; so is any start of them.
                    // (Not digits that start with a 0: most of the world writes its national
                    // numbers after a trunk prefix 0, "03-612-4578".)
                    const QString digits = digitsOf(first, last);
                    if (!digits.startsWith(u'0') && PhonePlans::shared().shapedFor(shapedHome, digits)) break;
                    take(abroad(first, last), true);
                    if (overlaps(from, to)) break;
                }
            }
        }
        // Next to a word that says phone, digits in groups (or in brackets) of a length that a
        // number of the text's own regions may have are one, whether their plan assigns them or not.
        if (cued && finds.isEmpty() && !stretch.digitsOnly && groups.size() > 1) {
            qsizetype from = stretch.from;
            const QString raw = text.mid(from, stretch.to - from);
            const bool possible =
                std::any_of(memos.homeRegions.begin(), memos.homeRegions.end(), [&](const PhoneRules& home) {
                    return memos.phones.possible(
                        QStringLiteral("cue") + QString::fromStdString(home.region) + raw, [&] {
                            return PhoneNumberUtil::GetInstance()->IsPossibleNumberForString(
                                raw.toStdString(), home.region);
                        });
                });
            if (possible && raw.size() >= 4) finds.append({from, raw});
        }
        for (const auto& [at, raw] : finds) out.append({at, {SensitiveKind::phone, raw}});
    }
}

const psl_ctx_t* publicSuffixes() {
    // The system's list when it is installed, else the one built into the library.
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

// A host name whose last label is a listed public suffix (so "notes.txt" is no link).
bool isKnownHost(const QString& host) {
    const qsizetype dot = host.lastIndexOf(u'.');
    if (dot <= 0) return false;
    const QByteArray suffix = host.mid(dot + 1).toLower().toUtf8();
    return psl_is_public_suffix2(publicSuffixes(), suffix.constData(),
                                 PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

QString withoutTrailingPunctuation(QString text) {
    while (!text.isEmpty() && QStringLiteral(".,;:!?)]}'\"").contains(text.back())) text.chop(1);
    return text;
}

void addLinks(const QString& text, Items& out, Memos&) {
    static const QRegularExpression schemed(QStringLiteral(R"((?:https?|ftp)://[^\s<>"]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bare(
        QStringLiteral(
            R"((?<![@\w.\-/])(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}(?::\d+)?(?:/[^\s<>"]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    QList<std::pair<qsizetype, qsizetype>> taken;
    for (const auto& match : schemed.globalMatch(text)) {
        const QString link = withoutTrailingPunctuation(match.captured());
        if (link.size() >= 4) out.append({match.capturedStart(), {SensitiveKind::link, link}});
        taken.append({match.capturedStart(), match.capturedEnd()});
    }
    for (const auto& match : bare.globalMatch(text)) {
        const bool inside = std::any_of(taken.begin(), taken.end(), [&](const auto& span) {
            return match.capturedStart() >= span.first && match.capturedStart() < span.second;
        });
        const qsizetype end = match.capturedEnd();
        // The domain of an e-mail address is part of the address.
        if (inside || (end < text.size() && text[end] == u'@')) continue;
        const QString link = withoutTrailingPunctuation(match.captured());
        QString host = link.section(u'/', 0, 0).section(u':', 0, 0);
        // A host written with its suffix in capitals is a name in code ("ASP.NET"), not an address.
        const QString suffix = host.section(u'.', -1);
        if (suffix.size() >= 2 && suffix == suffix.toUpper()) continue;
        if (link.size() >= 4 && isKnownHost(host))
            out.append({match.capturedStart(), {SensitiveKind::link, link}});
    }
}

int monthNumber(const QString& name) {
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    return int(months.indexOf(name.left(3).toLower())) + 1;
}

void addDates(const QString& text, Items& out, Memos&) {
    static const QString month = QStringLiteral(
        "(January|February|March|April|May|June|July|August|September|October|November|December|"
        "Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)\\.?");
    static const QRegularExpression iso(QStringLiteral(R"(\b(\d{4})-(\d{2})-(\d{2})\b)"));
    static const QRegularExpression numeric(QStringLiteral(R"(\b(\d{1,2})([/.])(\d{1,2})\2(\d{4}|\d{2})\b)"));
    static const QRegularExpression monthFirst(QStringLiteral("\\b") + month +
                                               QStringLiteral(R"( (\d{1,2})(?:st|nd|rd|th)?,? (\d{4})\b)"));
    static const QRegularExpression dayFirst(QStringLiteral(R"(\b(\d{1,2})(?:st|nd|rd|th)? )") + month +
                                             QStringLiteral(R"(,? (\d{4})\b)"));
    for (const auto& m : iso.globalMatch(text))
        if (QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid())
            out.append({m.capturedStart(), {SensitiveKind::date, m.captured()}});
    for (const auto& m : numeric.globalMatch(text)) {
        int year = m.captured(4).toInt();
        if (m.captured(4).size() == 2) year += 2000;
        const int a = m.captured(1).toInt();
        const int b = m.captured(3).toInt();
        // Either order of day and month, as long as the calendar has the date.
        if (QDate(year, a, b).isValid() || QDate(year, b, a).isValid())
            out.append({m.capturedStart(), {SensitiveKind::date, m.captured()}});
    }
    for (const auto& m : monthFirst.globalMatch(text))
        if (QDate(m.captured(3).toInt(), monthNumber(m.captured(1)), m.captured(2).toInt()).isValid())
            out.append({m.capturedStart(), {SensitiveKind::date, m.captured()}});
    for (const auto& m : dayFirst.globalMatch(text))
        if (QDate(m.captured(3).toInt(), monthNumber(m.captured(2)), m.captured(1).toInt()).isValid())
            out.append({m.capturedStart(), {SensitiveKind::date, m.captured()}});
}

void addAddresses(const QString& text, Items& out, Memos&) {
    static const QRegularExpression street(QStringLiteral(
        R"(\b\d{1,5}[A-Za-z]? (?:[A-Z][A-Za-z'\-]+ ){1,4})"
        R"((?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Square|Sq|)"
        R"(Terrace|Parkway|Pkwy|Highway|Hwy|Close|Crescent)\b\.?)"
        R"((?:,? (?:Apt|Suite|Unit)\.? ?\w+)?(?:, (?:[A-Z][A-Za-z\-]+ ?){1,3})?)"
        R"((?:,? [A-Z]{2} \d{5}(?:-\d{4})?)?)"));
    // Street names written the continental way: the name, then the number ("Hauptstraße 5").
    static const QRegularExpression continental(QStringLiteral(
        R"(\b[A-ZÄÖÜ][\wäöüß\-]*(?:straße|strasse|weg|gasse|platz|allee|vej|gatan|laan|straat) \d{1,4}[a-z]?\b)"));
    static const QRegularExpression usZip(QStringLiteral(R"(\b[A-Z]{2} \d{5}(?:-\d{4})?\b)"));
    static const QRegularExpression ukPostcode(QStringLiteral(R"(\b[A-Z]{1,2}\d[A-Z\d]? \d[A-Z]{2}\b)"));
    for (const auto* pattern : {&street, &continental, &usZip, &ukPostcode})
        for (const auto& m : pattern->globalMatch(text))
            if (m.captured().size() >= 4)
                out.append({m.capturedStart(), {SensitiveKind::address, m.captured()}});
}

// Capitalised in the word list, yet no one's name.
const QSet<QString>& calendarWords() {
    static const QSet<QString> words{"Monday",    "Tuesday", "Wednesday", "Thursday", "Friday",
                                     "Saturday",  "Sunday",  "January",   "February", "March",
                                     "April",     "May",     "June",      "July",     "August",
                                     "September", "October", "November",  "December"};
    return words;
}

// Words that are never a name by themselves, though the word list has some of them with a
// capital too (the symbols "In", "As", "Be", "At"): they start sentences and fill headings.
const QSet<QString>& functionWords() {
    static const QSet<QString> words{
        "A",    "About", "After", "All",    "Also", "Am",    "An",    "And",    "Any",  "Are",   "As",
        "At",   "Be",    "Been",  "Before", "But",  "By",    "Can",   "Could",  "Did",  "Do",    "Does",
        "Each", "For",   "From",  "Had",    "Has",  "Have",  "He",    "Her",    "Here", "His",   "How",
        "I",    "If",    "In",    "Into",   "Is",   "It",    "Its",   "Me",     "More", "Most",  "Must",
        "My",   "No",    "Nor",   "Not",    "Of",   "Off",   "On",    "Once",   "Only", "Onto",  "Or",
        "Our",  "Out",   "Over",  "Per",    "Re",   "Shall", "She",   "Should", "So",   "Some",  "Such",
        "Than", "That",  "The",   "Their",  "Them", "Then",  "There", "These",  "They", "This",  "Those",
        "To",   "Under", "Up",    "Upon",   "Us",   "Very",  "Via",   "Was",    "We",   "Were",  "What",
        "When", "Where", "Which", "While",  "Who",  "Whom",  "Why",   "Will",   "With", "Would", "Yes",
        "You",  "Your"};
    return words;
}

// A word written as a name is: a capital, then at least one lower-case letter, and no capital at
// its end ("Anna", "McDonald", "O'Brien"; not "HTML", "CellB").
bool nameShaped(QStringView word) {
    bool lower = false;
    QChar last;
    for (const QChar c : word) {
        if (!c.isLetter()) continue;
        lower = lower || c.isLower();
        last = c;
    }
    return lower && !last.isUpper();
}

// Whether the text before `at` ends a sentence, a line or nothing at all: what follows may be
// capitalised only because it comes first. Blanks, quotes, brackets and bullets in between count
// for nothing.
bool startsSentence(const QString& text, qsizetype at) {
    while (at > 0) {
        const QChar c = text[at - 1];
        if (c == u'\n' || c == u'\r' || c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026) ||
            c == QChar(0x2028) || c == QChar(0x2029) || c == u'\f' || c == u'\v')
            return true;
        const QChar::Category category = c.category();
        const bool filler =
            c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space ||
            category == QChar::Punctuation_InitialQuote || category == QChar::Punctuation_FinalQuote ||
            category == QChar::Punctuation_Open || category == QChar::Punctuation_Close ||
            category == QChar::Punctuation_Dash || c == u'"' || c == u'\'' || c == u'*' || c == QChar(0x2022);
        if (!filler) return false;
        --at;
    }
    return true;
}

// How sure a capitalised word makes it that a name stands there.
enum class Evidence { none, weak, strong };

// A word written in parts that each start with a capital ("TypeError", "JavaScript"), every part
// an ordinary word: a thing's name in code or a product's, no person's ("McDonald", "MacArthur"
// have a part no list has in lower case).
// So is a word written as code writes names: two capitals first ("CMake", "QObject"), more than
// one capital inside ("PdfConfigView"), or a first part that is an ordinary word of four letters
// or more ("TextTranscoder").
bool compoundOfWords(const QString& word, const WordJudge& judge) {
    if (word.size() >= 3 && word[1].isUpper()) return true;
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 1; i < word.size(); ++i)
        if (word[i].isUpper() && word[i - 1].isLower()) {
            parts.append(word.mid(start, i - start));
            start = i;
        }
    if (parts.isEmpty()) return false;
    parts.append(word.mid(start));
    if (parts.size() > 2) return true;
    if (parts[0].size() >= 4 && judge.facts(parts[0].toLower()).ordinary) return true;
    return std::all_of(parts.begin(), parts.end(), [&](const QString& part) {
        return part.size() >= 2 && judge.facts(part.toLower()).ordinary;
    });
}

// Languages by their English names ("English", "German"): listed with their capital, yet no one's
// name.
const QSet<QString>& languageNames() {
    static const QSet<QString> names = [] {
        QSet<QString> all;
        for (const char* const* code = icu::Locale::getISOLanguages(); *code; ++code) {
            icu::UnicodeString name;
            icu::Locale(*code).getDisplayLanguage(icu::Locale::getEnglish(), name);
            if (name.length() >= 2) all.insert(fromIcu(name));
        }
        return all;
    }();
    return names;
}

const QSet<QString>& nameCues() {
    static const QSet<QString> cues{"Mr",    "Mrs",   "Ms",     "Miss",    "Dr",       "Prof",   "Sir",
                                    "Madam", "Herr",  "Herrn",  "Frau",    "Monsieur", "Madame", "Mme",
                                    "Mlle",  "Señor", "Señora", "Sr",      "Sra",      "Signor", "Signora",
                                    "Sig",   "Dott",  "Pan",    "Pani",    "Panie",    "Panią",  "Dhr",
                                    "Mevr",  "Mw",    "Senhor", "Senhora", "Dona"};
    return cues;
}

// The word after a name's last letter and the blanks after it: the next word's letters, or
// nothing where no word follows on the line.
QStringView nextWord(const QString& text, qsizetype end) {
    qsizetype at = end;
    while (at < text.size() && text[at] == u' ') ++at;
    qsizetype stop = at;
    while (stop < text.size() && (text[stop].isLetter() || text[stop].isMark())) ++stop;
    return QStringView(text).mid(at, stop - at);
}

// Whether a word stands in a dotted name of code ("Node.js", "System.Text.Json"): a dot joins it
// to letters on either side.
bool inDottedName(const QString& text, qsizetype at, qsizetype end) {
    const bool before = at >= 2 && text[at - 1] == u'.' && text[at - 2].isLetterOrNumber();
    const bool after = end + 1 < text.size() && text[end] == u'.' && text[end + 1].isLetterOrNumber();
    return before || after;
}

Evidence wordEvidence(const QString& word, bool sentenceStart, const WordJudge& judge, QStringView next) {
    // What follows a company's name ("Acme Widgets Inc."), which the organisations take whole.
    static const QSet<QString> designators{"Inc", "Ltd", "Corp", "Co", "Plc"};
    if (!nameShaped(word) || nameCues().contains(word) || designators.contains(word) ||
        calendarWords().contains(word) || functionWords().contains(word) || languageNames().contains(word))
        return Evidence::none;
    QString stem = word;
    for (const QStringView suffix : {u"'s", u"\u2019s", u"'", u"\u2019"})
        if (stem.endsWith(suffix) && stem.size() > suffix.size() + 1) {
            stem.chop(suffix.size());
            break;
        }
    // A pronoun with its verb drawn in ("I'll", "We've") is no name.
    for (const QChar apostrophe : {QChar(u'\''), QChar(0x2019)})
        if (const qsizetype cut = stem.indexOf(apostrophe);
            cut > 0 && functionWords().contains(stem.left(cut)))
            return Evidence::none;
    stem = stem.normalized(QString::NormalizationForm_C);
    if (compoundOfWords(stem, judge)) return Evidence::none;
    const WordFacts facts = judge.facts(stem);
    if (!facts.known) {
        if (!sentenceStart) return Evidence::strong;
        // First in a sentence, a word of other letters than the text's ("Straße" in English), or
        // one that runs on into another unknown word ("Lorem ipsum"), is a stretch of another
        // language, whose capitals tell nothing.
        if (!judge.writtenInOwnLetters(stem)) return Evidence::none;
        if (next.size() >= 2 && next[0].isLower() && !judge.facts(next.toString()).known)
            return Evidence::none;
        return Evidence::strong;
    }
    if (facts.properNoun && !facts.ordinary) return Evidence::strong;
    // One that is an ordinary word too ("Bill", "Best", "Ann") is a name where a capital is not
    // owed to the start of a sentence; an ordinary word alone ("Dear", "Regards") is none.
    if (facts.properNoun) return sentenceStart || judge.nounsCapitalised ? Evidence::weak : Evidence::strong;
    return Evidence::none;
}

// How sure a word makes it that a name stands there; a name written in parts joined by hyphens
// ("Anna-Lena", "García-Núñez") by its surest part, unless every part is an ordinary word.
Evidence nameEvidence(const QString& word, bool sentenceStart, const WordJudge& judge, QStringView next) {
    const Evidence whole = wordEvidence(word, sentenceStart, judge, next);
    if (whole == Evidence::strong || !word.contains(u'-')) return whole;
    const QStringList parts = word.split(u'-');
    if (parts.size() > 3 || !std::all_of(parts.begin(), parts.end(), [](const QString& part) {
            return !part.isEmpty() && part[0].isUpper() && nameShaped(part);
        }))
        return whole;
    Evidence surest = whole;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const Evidence part = wordEvidence(parts[k], sentenceStart && k == 0, judge, next);
        if (part == Evidence::strong) return part;
        if (part == Evidence::weak) surest = Evidence::weak;
    }
    return surest;
}

// Given names that are ordinary words too, or function or calendar words, and so no evidence by
// themselves: part of a name right before one ("Will Smith", "April Jones").
const QSet<QString>& wordlikeGivenNames() {
    static const QSet<QString> names{"Will",  "May",   "June", "April", "August", "Rose",
                                     "Bill",  "Grace", "Hope", "Faith", "Joy",    "Mark",
                                     "Frank", "Pat",   "Sue",  "Jack",  "Dawn",   "Ray"};
    return names;
}

// The words that join a name's parts ("Ludwig van Beethoven", "Seán Ó Briain", "Fatima el
// Amrani"), no part of a name on their own.
const QSet<QString>& nameParticles() {
    static const QSet<QString> particles{
        "van", "von",   "der", "den", "de",  "da",  "di",  "del",   "della", "des", "du",     "la",
        "le",  "dos",   "das", "ter", "ten", "zu",  "bin", "ibn",   "al",    "y",   "\u00D3", "N\u00ED",
        "Nic", "Mac",   "Mc",  "Ua",  "Van", "Von", "De",  "Da",    "Di",    "Du",  "Le",     "La",
        "Del", "Della", "Ter", "Ten", "el",  "do",  "dei", "degli", "El",    "Al",  "Dos",    "Das"};
    return particles;
}

const QSet<QString>& determiners() {
    static const QSet<QString> words{
        "the",   "a",     "an",    "this", "that", "these", "those", "your", "our", "its", "their", "my",
        "every", "each",  "any",   "no",   "der",  "die",   "das",   "den",  "dem", "des", "ein",   "eine",
        "einen", "einem", "einer", "le",   "la",   "les",   "un",    "une",  "el",  "los", "las",   "il",
        "lo",    "gli",   "una",   "het",  "een",  "o",     "os",    "um",   "uma"};
    return words;
}

// Whether an article stands right before `at` ("die Lage", "the Python interpreter").
bool afterDeterminer(const QString& text, qsizetype at) {
    qsizetype end = at;
    while (end > 0 && text[end - 1] == u' ') --end;
    qsizetype start = end;
    while (start > 0 && text[start - 1].isLetter()) --start;
    return end < at && determiners().contains(text.mid(start, end - start).toLower());
}

// A word that may stand in a person's name but that the text itself uses for a thing: after an
// article ("the Python interpreter", "die Post") or before a version ("Python 3", "Kubernetes 1.29").
bool usedAsThing(const QString& text, qsizetype at, qsizetype length, const WordFacts& facts) {
    static const QRegularExpression version(QStringLiteral(R"(^ v?\d+(?:\.\d+)*\b)"));
    if (!facts.known || facts.ordinary) {
        if (text.mid(at + length, 16).contains(version)) return true;
    }
    if (!facts.known || !facts.ordinary) return false;
    return afterDeterminer(text, at);
}

// Where a match of a pattern that begins with a capital may start: not inside a word (a
// boundary in the pattern would not see one before a capital with an accent, "Álvaro").
const QString kWordStart = QStringLiteral(R"((?<![\p{L}\p{M}\p{N}_]))");

void addNames(const QString& text, Items& out, Memos& memos) {
    static const QRegularExpression run(
        kWordStart +
        QStringLiteral(
            R"(\p{Lu}[\p{L}\p{M}'’\-]*(?: (?:(?:van|von|der|den|de|da|di|del|della|des|du|la|le|dos|das|ter|ten|zu|bin|ibn|al|y|el|do|dei|degli) )*\p{Lu}[\p{L}\p{M}'’\-]*)*)"));
    static const QRegularExpression cued(
        kWordStart +
        QStringLiteral(
            R"((?:Mr|Mrs|Ms|Miss|Dr|Prof|Sir|Madam|Herr|Herrn|Frau|Monsieur|Madame|Mme|Mlle|Señor|Señora|Sr|Sra|Signor|Signora|Sig|Sig\.ra|Dott|Dott\.ssa|Pan|Pani|Panie|Panią|Dhr|Mevr|Mw|Senhor|Senhora|Dona)\.? (\p{Lu}[\p{L}\p{M}'’\-]*(?: (?:(?:van|von|der|den|de|da|di|del|della|des|du|la|le|dos|das|ter|ten|zu|el|do) )*\p{Lu}[\p{L}\p{M}'’\-]*)*))"));
    static const QRegularExpression organisation(
        kWordStart +
        QStringLiteral(
            R"((?:\p{Lu}[\p{L}\p{M}&'’\-]* )+(?:Inc|Ltd|LLC|GmbH|Corp|Co|AG|SA|plc|BV|AB|Foundation|University)\b\.?(?![\-/]\w))"));
    const WordJudge& judge = memos.judge;
    QList<Found> people;
    for (const auto& m : cued.globalMatch(text)) {
        QString name = m.captured(1);
        // A particle does not end a name.
        while (nameParticles().contains(name.section(u' ', -1)) && name.contains(u' '))
            name = name.section(u' ', 0, -2);
        people.append({m.capturedStart(1), {SensitiveKind::name, name}});
    }
    for (const auto& m : organisation.globalMatch(text)) {
        // "The Acme Widgets Inc.": the article is no part of the name.
        QString name = m.captured();
        qsizetype at = m.capturedStart();
        while (functionWords().contains(name.section(u' ', 0, 0)) && name.contains(u' ')) {
            const qsizetype space = name.indexOf(u' ');
            name.remove(0, space + 1);
            at += space + 1;
        }
        if (name.size() >= 2) out.append({at, {SensitiveKind::name, name}});
    }
    const std::vector<const Gazetteer*>& places = memos.places;
    const auto isCountry = [&](const QString& candidate) {
        return std::any_of(places.begin(), places.end(),
                           [&](const Gazetteer* g) { return g->countries.contains(candidate); });
    };
    const auto isPlace = [&](const QString& candidate) {
        return isCountry(candidate) || std::any_of(places.begin(), places.end(), [&](const Gazetteer* g) {
                   return g->places.contains(candidate);
               });
    };
    // Two words side by side that may be a given name and a surname, kept for the surnames found
    // anywhere in the text.
    QList<std::pair<QString, QString>> pairs;
    for (const auto& m : run.globalMatch(text)) {
        const QStringList parts = m.captured().split(u' ');
        const bool sentenceStart = startsSentence(text, m.capturedStart());
        // A line that holds nothing but these words (a letter's signature, "María Teresa Gómez").
        const bool aloneOnLine = [&] {
            if (m.capturedStart() > 0 && text[m.capturedStart() - 1] != u'\n') return false;
            qsizetype end = m.capturedEnd();
            while (end < text.size() && (text[end] == u' ' || text[end] == u'\t')) ++end;
            return end == text.size() || text[end] == u'\n' || text[end] == u'\r';
        }();
        // Where each part starts in the text.
        QList<qsizetype> starts;
        for (qsizetype at = m.capturedStart(); const QString& part : parts) {
            starts.append(at);
            at += part.size() + 1;
        }
        QList<Evidence> evidence;
        for (qsizetype k = 0; k < parts.size(); ++k) {
            const qsizetype end = starts[k] + parts[k].size();
            evidence.append(
                nameParticles().contains(parts[k]) || inDottedName(text, starts[k], end)
                    ? Evidence::none
                    : nameEvidence(parts[k], sentenceStart && k == 0, judge, nextWord(text, end)));
        }
        // A word with the evidence of a name, or one that is no word of the text's languages.
        const auto namelike = [&](qsizetype k) {
            return evidence[k] != Evidence::none ||
                   (nameShaped(parts[k]) && !judge.facts(parts[k]).ordinary &&
                    !functionWords().contains(parts[k]) && !calendarWords().contains(parts[k]) &&
                    !nameCues().contains(parts[k]));
        };
        // A name is a stretch of the run's words that may be names, one of them surely: "Anna Berg"
        // at a sentence's start, where "Anna" alone might only be capitalised for being first. A
        // particle between two of its words, and a given name that is a word too right before one
        // of them, belong to it; so does the word after a given name ("Giulia Rossi", "Inês
        // Marques") wherever the text's own languages have no word for it, and in a language that
        // writes its nouns with a capital, whatever they have it for ("Anna Schneider").
        const auto joins = [&](qsizetype k, qsizetype first) {
            // A word of the text's language that may be capitalised only for starting the
            // sentence ("Beste Annelies") starts no name; it joins the name after it only where
            // that is a surname found elsewhere in the text (below).
            if (evidence[k] == Evidence::weak && k == 0 && sentenceStart && !aloneOnLine &&
                judge.facts(parts[k]).ordinary && !wordlikeGivenNames().contains(parts[k]))
                return false;
            if (evidence[k] != Evidence::none) return true;
            const bool nextIsName = k + 1 < parts.size() && evidence[k + 1] != Evidence::none;
            if (nameParticles().contains(parts[k])) {
                if (k == first) return false;
                qsizetype next = k + 1;
                while (next < parts.size() && nameParticles().contains(parts[next])) ++next;
                // The surname after a particle is a name's where the lists have no word for it or
                // a particle is written with a capital ("de La Tour"), not after a preposition and an
                // article ("von der Partnerstadt").
                if (next >= parts.size() || !nameShaped(parts[next])) return false;
                bool capital = false;
                for (qsizetype p = k; p < next; ++p) capital = capital || parts[p][0].isUpper();
                return evidence[next] != Evidence::none || capital || !judge.nounsCapitalised ||
                       !judge.facts(parts[next]).ordinary;
            }
            // (A word is looked at only when the one before it joined.)
            if (k > first && nameParticles().contains(parts[k - 1]) && nameShaped(parts[k])) return true;
            if (wordlikeGivenNames().contains(parts[k]) && nextIsName) return true;
            if (k > first && nameShaped(parts[k]) && !calendarWords().contains(parts[k]) &&
                !functionWords().contains(parts[k]) && !nameCues().contains(parts[k]) &&
                memos.surnameAfterGivenName) {
                // After a given name, or after a word that joined a name as its middle part
                // ("Maria Grazia Fontana"), in a language told other than English.
                if (evidence[k - 1] != Evidence::strong) return k - 1 > first;
                const WordFacts before =
                    judge.lexicons.size() > 1 ? judge.ownFacts(parts[k - 1]) : judge.facts(parts[k - 1]);
                return before.properNoun && !before.ordinary;
            }
            return false;
        };
        // The parts of the run that a person's name takes, which no place is looked for in.
        std::vector<bool> inName(size_t(parts.size()), false);
        for (qsizetype i = 0; i < parts.size();) {
            qsizetype end = i;
            bool sure = false;
            for (; end < parts.size() && joins(end, i); ++end)
                sure = sure || evidence[end] == Evidence::strong;
            // A particle does not end a name.
            while (end > i && nameParticles().contains(parts[end - 1])) --end;
            if (sure) {
                const QString name = parts.mid(i, end - i).join(u' ');
                const qsizetype length = name.size();
                const bool alone = end - i == 1;
                if (alone && usedAsThing(text, starts[i], length, judge.facts(name)) && !isPlace(name)) {
                    const std::unique_lock lock(memos.namesMutex);
                    memos.things.insert(name);
                } else if (length >= 2) {
                    people.append({starts[i], {SensitiveKind::name, name}});
                    if (!alone) std::fill(inName.begin() + i, inName.begin() + end, true);
                }
            }
            i = std::max(end, i + 1);
        }
        for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
            // A given name may be a word of the language too ("Bram"), except first in a sentence
            // and in a language that writes its nouns with a capital ("Firma Weber").
            const bool wordAsName = memos.surnameAfterGivenName && !judge.nounsCapitalised &&
                                    !(k == 0 && sentenceStart) && nameShaped(parts[k]) &&
                                    !functionWords().contains(parts[k]) &&
                                    !calendarWords().contains(parts[k]) && !nameCues().contains(parts[k]) &&
                                    !determiners().contains(parts[k].toLower());
            if (nameParticles().contains(parts[k]) || !(namelike(k) || wordAsName)) continue;
            qsizetype next = k + 1;
            while (next + 1 < parts.size() && nameParticles().contains(parts[next])) ++next;
            if (nameShaped(parts[next]) && !nameParticles().contains(parts[next]))
                pairs.append({parts.mid(k, next - k + 1).join(u' '), parts[next]});
        }
        // Places are looked up whole ("New York"), in the names of the text's languages and
        // English. A one-word place that is also an ordinary word ("Nice", "Lage") only where it is
        // not capitalised for starting a sentence and follows no article, and, unless it is a
        // country, where the text's own language names a place so ("Lage" in German, not "Ende").
        for (qsizetype i = 0; i < parts.size(); ++i)
            for (qsizetype n = std::min<qsizetype>(3, parts.size() - i); n >= 1; --n) {
                const QString candidate = parts.mid(i, n).join(u' ').normalized(QString::NormalizationForm_C);
                if (std::any_of(inName.begin() + i, inName.begin() + i + n, [](bool b) { return b; }) ||
                    !isPlace(candidate))
                    continue;
                if (n == 1 && (functionWords().contains(candidate) || nameCues().contains(candidate) ||
                               calendarWords().contains(candidate)))
                    continue;
                if (n == 1 && judge.facts(candidate).ordinary) {
                    const bool country = isCountry(candidate);
                    if ((i == 0 && sentenceStart) ||
                        (!country && (afterDeterminer(text, starts[i]) ||
                                      !(memos.ownPlaces && memos.ownPlaces->places.contains(candidate)))))
                        continue;
                }
                out.append({starts[i], {SensitiveKind::name, parts.mid(i, n).join(u' ')}});
            }
    }
    out.append(people);
    const std::unique_lock lock(memos.namesMutex);
    for (const Found& person : people) {
        // A surname found once is a surname wherever it stands, alone or after its given name.
        const QString surname = person.item.text.section(u' ', -1);
        if (surname != person.item.text && nameShaped(surname) && !nameParticles().contains(surname))
            memos.surnames.insert(surname);
        memos.surnames.insert(person.item.text);
    }
    for (auto& [pair, surname] : pairs) {
        if (memos.pairs.size() >= kMostPairs) break;
        memos.pairs[surname].insert(std::move(pair));
    }
}

void addAccounts(const QString& text, Items& out, Memos&) {
    static const QRegularExpression iban(QStringLiteral(R"(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]){11,30}\b)"));
    static const QRegularExpression card(QStringLiteral(R"(\b\d(?:[ \-]?\d){12,18}\b)"));
    for (const auto& m : iban.globalMatch(text)) {
        // A match may run into the next word: the longest prefix that checks out counts.
        QString candidate = m.captured();
        while (candidate.size() >= 15 && !isValidIban(candidate)) {
            const qsizetype space = candidate.lastIndexOf(u' ');
            candidate = space > 0 ? candidate.left(space) : QString();
        }
        if (candidate.size() >= 15) out.append({m.capturedStart(), {SensitiveKind::account, candidate}});
    }
    for (const auto& m : card.globalMatch(text))
        if (passesLuhn(m.captured())) out.append({m.capturedStart(), {SensitiveKind::account, m.captured()}});
}

// The detectors in the order their items are listed.
using Detector = void (*)(const QString&, Items&, Memos&);
// (The phone numbers are looked for with the window's own end; see SensitiveDataScanner::State.)
void addAllPhones(const QString& text, Items& out, Memos& memos) { addPhones(text, out, memos, text.size()); }
constexpr Detector kDetectors[] = {addEmails,    addAllPhones, addLinks, addDates,
                                   addAddresses, addAccounts,  addNames};
constexpr int kPhoneDetector = 1;
constexpr int kNameDetector = 6;
// How many threads look for phone numbers in one text at once. The phone-number library takes a
// lock of its own for each of the dozens of patterns a look uses, so threads side by side mostly
// wait on one another: a second thread still takes a third off the time, at a quarter more CPU
// time, while eight cost three times the CPU time of one and gain little on two.
constexpr int kPhoneThreads = 2;

// A long text is looked at in windows: each owns the items that start in its own stretch and sees
// kContext characters of the text on either side of it, so that an item across the stretch's end
// is found whole there, and one that began before it is left to the window before. Bounded
// windows keep every detector's cost in proportion to the text, whatever its cost on one piece.
constexpr qsizetype kOwnStretch = 4096;
constexpr qsizetype kContext = 512;

// Where a stretch from `from` ends: after the last line break, else the last blank, in the last
// quarter of its room, so that no link or address is cut; at the full length when there is none.
qsizetype stretchEnd(const QString& text, qsizetype from) {
    const qsizetype nominal = from + kOwnStretch;
    const qsizetype lowest = nominal - kOwnStretch / 4;
    for (const bool lineBreaks : {true, false}) {
        for (qsizetype at = nominal - 1; at >= lowest; --at) {
            const QChar c = text[at];
            if (lineBreaks ? c == u'\n' : (c == u' ' || c == u'\t')) return at + 1;
        }
    }
    return text[nominal - 1].isHighSurrogate() ? nominal - 1 : nominal;
}

}  // namespace

bool isValidIban(const QString& text) {
    QString compact = text;
    compact.remove(u' ');
    if (compact.size() < 15 || compact.size() > 34) return false;
    const QString moved = compact.mid(4) + compact.left(4);
    int remainder = 0;
    for (const QChar c : moved) {
        int value;
        if (c >= u'0' && c <= u'9')
            value = c.unicode() - u'0';
        else if (c >= u'A' && c <= u'Z')
            value = c.unicode() - u'A' + 10;
        else
            return false;
        remainder = (value >= 10 ? remainder * 100 : remainder * 10) + value;
        remainder %= 97;
    }
    return remainder == 1;
}

bool passesLuhn(const QString& text) {
    QList<int> digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c.digitValue());
        else if (c != u' ' && c != u'-')
            return false;
    }
    if (digits.size() < 13 || digits.size() > 19) return false;
    int sum = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        int d = digits[digits.size() - 1 - i];
        if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return sum % 10 == 0;
}

struct SensitiveDataScanner::State {
    bool includeNames;
    const OperationContext* context;
    QString buffer;         // the text not yet looked at, and the context before it
    qsizetype ownFrom = 0;  // in `buffer`: where the next window's own stretch starts
    qint64 dropped = 0;     // characters dropped from the front of `buffer` so far
    Memos memos;
    struct Listed {
        int detector;
        qint64 at;
        SensitiveItem item;
    };
    // Each item once, by its detector and text, with where it was first found and its kind: a
    // text that repeats its numbers costs no more.
    struct First {
        qint64 at;
        SensitiveKind kind;
    };
    QHash<std::pair<int, QString>, First> found;

    void scan(bool final) {
        struct Window {
            qsizetype from, to;
            QList<Listed> phones, others;
        };
        std::vector<Window> windows;
        qsizetype from = ownFrom;
        while (from < buffer.size()) {
            const qsizetype left = buffer.size() - from;
            if (!final && left < kOwnStretch + kContext) break;
            const qsizetype to = left <= kOwnStretch ? buffer.size() : stretchEnd(buffer, from);
            windows.push_back({from, to, {}, {}});
            from = to;
        }
        if (windows.empty()) return;
        if (memos.homeRegions.empty()) {
            // The text's languages, told from its start (all of it when it is short).
            bool reliable = false;
            const QStringList languages = textLanguages(buffer, &reliable);
            const QString language = reliable && !languages.isEmpty() ? languages.front() : QString();
            memos.homeRegions.push_back(phoneRules(localeRegion()));
            memos.spokenRegion = likelyRegion(language);
            const std::string& spoken = memos.spokenRegion;
            if (!spoken.empty() && PhonePlans::callingCode(spoken) != PhonePlans::callingCode(localeRegion()))
                memos.homeRegions.push_back(phoneRules(spoken));
            // English always; the others as far as they can be told. Each is read once, when a
            // text in it is first met.
            QStringList met{QStringLiteral("en")};
            if (reliable)
                for (const QString& each : languages)
                    if (!met.contains(each)) met.append(each);
            if (includeNames)
                for (const QString& each : met) {
                    if (const Lexicon* lexicon = Lexicon::of(each)) {
                        memos.judge.lexicons.push_back(lexicon);
                        if (each == u"en") memos.judge.english = lexicon;
                    }
                    memos.places.push_back(&Gazetteer::of(each));
                }
            if (includeNames) memos.ownPlaces = &Gazetteer::of(language.isEmpty() ? met.front() : language);
            memos.surnameAfterGivenName = !language.isEmpty() && language != u"en";
            memos.judge.nounsCapitalised = capitalisesNouns(language);
        }
        const auto look = [&](Window& window, bool phones) {
            if (context) context->throwIfCancelled();
            const qsizetype start = std::max<qsizetype>(0, window.from - kContext);
            const QString text = buffer.mid(start, std::min(buffer.size(), window.to + kContext) - start);
            for (int d = 0; d < int(std::size(kDetectors)); ++d) {
                if ((d == kPhoneDetector) != phones || (d == kNameDetector && !includeNames)) continue;
                Items items;
                if (d == kPhoneDetector)
                    addPhones(text, items, memos, window.to - start);
                else
                    kDetectors[d](text, items, memos);
                for (const Found& item : items) {
                    const qsizetype at = start + item.at;
                    if (at >= window.from && at < window.to)
                        (phones ? window.phones : window.others).append({d, dropped + at, item.item});
                }
            }
        };
        // Every window on every thread, but the phone numbers on at most kPhoneThreads at once: a
        // window whose turn at them would have to wait leaves them for later, and they are looked
        // for once the rest is done, on that many threads.
        std::atomic<int> lookingForPhones{0};
        std::vector<char> phonesLeft(windows.size(), 0);
        parallel::forEach(qsizetype(windows.size()), [&](qsizetype i) {
            look(windows[size_t(i)], false);
            if (lookingForPhones.fetch_add(1) < kPhoneThreads)
                look(windows[size_t(i)], true);
            else
                phonesLeft[size_t(i)] = 1;
            --lookingForPhones;
        });
        std::vector<qsizetype> left;
        for (size_t i = 0; i < windows.size(); ++i)
            if (phonesLeft[i]) left.push_back(qsizetype(i));
        parallel::forEach(
            qsizetype(left.size()), [&](qsizetype i) { look(windows[size_t(left[size_t(i)])], true); },
            kPhoneThreads - 1);
        for (const Window& window : windows)
            for (const QList<Listed>* list : {&window.phones, &window.others})
                for (const Listed& listed : *list) {
                    const std::pair<int, QString> key{listed.detector, listed.item.text};
                    // Kept in a copy of this thread's own: the window's threads hold nothing for long.
                    if (!found.contains(key))
                        found.insert({key.first, QString(key.second.constData(), key.second.size())},
                                     First{listed.at, listed.item.kind});
                }
        // What the next window needs: its context and its own stretch on.
        const qsizetype keep = std::max<qsizetype>(0, from - kContext);
        buffer.remove(0, keep);
        dropped += keep;
        ownFrom = from - keep;
    }
};

SensitiveDataScanner::SensitiveDataScanner(bool includeNames, const OperationContext* context)
    : m(std::make_unique<State>()) {
    m->includeNames = includeNames;
    m->context = context;
}

SensitiveDataScanner::~SensitiveDataScanner() = default;

void SensitiveDataScanner::add(QStringView piece) {
    m->buffer += piece;
    // Enough for a few windows at once, which are looked at side by side.
    if (m->buffer.size() - m->ownFrom >= 16 * (kOwnStretch + kContext)) m->scan(false);
}

QList<SensitiveItem> SensitiveDataScanner::finish() {
    m->scan(true);
    // The surnames of the people named, wherever they stand, and with the given names found
    // before them anywhere.
    const qint64 end = m->dropped + m->buffer.size();
    const auto addName = [&](const QString& name) {
        if (!m->found.contains({kNameDetector, name}))
            m->found.insert({kNameDetector, name}, State::First{end, SensitiveKind::name});
    };
    for (const QString& surname : std::as_const(m->memos.surnames)) {
        if (!surname.contains(u' ')) addName(surname);
        for (const QString& whole : m->memos.pairs.value(surname)) addName(whole);
    }
    std::vector<State::Listed> listed;
    listed.reserve(size_t(m->found.size()));
    for (auto it = m->found.cbegin(); it != m->found.cend(); ++it)
        if (it.key().first != kNameDetector || !m->memos.things.contains(it.key().second))
            listed.push_back({it.key().first, it.value().at, {it.value().kind, it.key().second}});
    m->found.clear();
    std::sort(listed.begin(), listed.end(), [](const State::Listed& a, const State::Listed& b) {
        return a.detector != b.detector ? a.detector < b.detector : a.at < b.at;
    });
    QList<SensitiveItem> items;
    items.reserve(qsizetype(listed.size()));
    for (State::Listed& each : listed) items.append(std::move(each.item));
    return items;
}

QList<SensitiveItem> detectSensitiveItems(const QString& text, bool includeNames,
                                          const OperationContext* context) {
    SensitiveDataScanner scanner(includeNames, context);
    scanner.add(text);
    return scanner.finish();
}

QSet<QString> detectSensitiveData(const QString& text, bool includeNames, const OperationContext* context) {
    QSet<QString> strings;
    for (const SensitiveItem& item : detectSensitiveItems(text, includeNames, context))
        strings.insert(item.text);
    return strings;
}

bool containsNoneOf(const QString& text, const QSet<QString>& strings) {
    for (const QString& s : strings)
        if (!s.isEmpty() && text.contains(s)) return false;
    return true;
}

}  // namespace zintu::ai
