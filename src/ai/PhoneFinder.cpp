#include "ai/PhonePlans.h"
#include "ai/SensitiveFinder.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <shared_mutex>
#include <string>

namespace zintu::ai {

namespace {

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
        // (Every word of them starts with one of these letters, which most words after a number
        // do not: "qty", "ref".)
        if (!QStringView(u"xeiaд").contains(text[word].toLower()) ||
            !words.contains(text.mid(word, i - word).toString().toLower()))
            return 0;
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
    if (!isAsciiDigit(text[at]) || (at > 0 && isAsciiDigit(text[at - 1]))) return -1;
    qsizetype end = at;
    while (end < text.size() && isAsciiDigit(text[end])) ++end;
    return end - at >= kLongestDigitRun ? end : -1;
}

// Where the size that starts at `at` ends ("2304x1728", "800×600": two runs of at most five
// digits joined by an x, and no group of digits before it that would make the x an extension's,
// "555 1234x56"); -1 where none starts there. No phone number is written so.
qsizetype sizeEnd(QStringView text, qsizetype at) {
    const qsizetype n = text.size();
    if (!isAsciiDigit(text[at]) || (at > 0 && isAsciiDigit(text[at - 1]))) return -1;
    qsizetype end = at;
    while (end < n && isAsciiDigit(text[end])) ++end;
    if (end - at > 5 || end + 1 >= n || (text[end] != u'x' && text[end] != QChar(0x00D7)) ||
        !isAsciiDigit(text[end + 1]))
        return -1;
    if (at >= 2 && inPhoneNumber(text[at - 1].unicode()) && (text[at - 2].isDigit() || text[at - 2] == u')'))
        return -1;
    qsizetype other = end + 1;
    while (other < n && isAsciiDigit(text[other])) ++other;
    return other - (end + 1) <= 5 ? other : -1;
}

// Whether the digits from `from` to `to` are joined by a colon to digits before or after them: a
// part of a time of day ("25 2005" of "23:05:25 2005", "2005 15" of "2005 15:05:42"), which
// no phone number is.
bool joinsTime(QStringView text, qsizetype from, qsizetype to) {
    return (from >= 2 && text[from - 1] == u':' && isAsciiDigit(text[from - 2])) ||
           (to + 1 < text.size() && text[to] == u':' && isAsciiDigit(text[to + 1]));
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
// `fewestDigits` digits, up to their last digit. A decimal amount is none, nor part of one, nor
// is a size.
QList<PhoneStretch> phoneStretches(QStringView text, int fewestDigits) {
    QList<PhoneStretch> stretches;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // (Each of them starts with an ASCII digit, and none after one.)
        if (const qsizetype skip = isAsciiDigit(text[i]) && !(i > 0 && isAsciiDigit(text[i - 1]))
                                       ? std::max({longRunEnd(text, i), amountEnd(text, i), sizeEnd(text, i)})
                                       : -1;
            skip >= 0) {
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
                if (i > start && !isAsciiDigit(text[i - 1]) &&
                    (longRunEnd(text, i) >= 0 || amountEnd(text, i) >= 0 || sizeEnd(text, i) >= 0))
                    break;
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
    // A number abroad of digits and what stands around them, placed from the start of the key's
    // text.
    template <class Look>
    PhoneFinds abroad(const QString& key, Look&& look) {
        return remembered(m_abroad, key, std::forward<Look>(look));
    }

    // The region's reading of its own plans, once the matcher has been asked about its numbers
    // often enough in this text to pay for the reading (a few milliseconds, some dozen looks), or
    // at once where it was read before (a region some text is in, a German letter's number in an
    // English one); null before, and where the plans could not be read.
    const PhonePlans::Home* plansOf(const std::string& region) {
        const int code = PhonePlans::callingCode(region);
        if (code <= 0 || code >= int(m_asked.size())) return nullptr;
        if (++m_asked[size_t(code)] < kAsksBeforePlans) return PhonePlans::shared().homeIfRead(region);
        return PhonePlans::shared().home(region);
    }

private:
    static constexpr qsizetype kKeep = 20'000;
    static constexpr int kAsksBeforePlans = 64;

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
    QHash<QString, PhoneFinds> m_abroad;
    std::array<std::atomic<int>, 1000> m_asked{};  // by calling code
};

// What the phone finder keeps while it looks at one text.
struct PhoneMemos {
    PhoneMemo phones;
    // The regions whose national numbers are read as they stand, bare runs of digits among them:
    // the locale's first, then the one the text's language is most spoken in. Set before the
    // first window is looked at.
    std::vector<PhoneRules> homeRegions;
    // The region the text's language is most spoken in; empty when it can't be told.
    std::string spokenRegion;
};

// How strictly a number is taken. In the text's own regions, any valid number (a bare run of
// digits too); in another country's national form, only one whose groups of digits stand as that
// country writes them, which tells it from a reference or an amount; and where the digits are
// shaped as a number of the text's own region too, only one grouped exactly as that country
// formats it, which tells it from a table's figures ("222 125 7393", not "753439 9621").
enum class PhoneStrictness { valid, grouped, exact };

// The phone numbers of `text[from, to)` whose start lies in `[ownFrom, ownTo)`, as the matcher
// reading for `region` finds them in that part of the text with every long run of digits hidden,
// letter for digit; each with where it starts in `text`. With `ownIsWhole`, only a number that is
// all of `[ownFrom, ownTo)` is wanted, and none is looked for where the region's plans read none
// there.
QList<std::pair<qsizetype, QString>> matchPhones(const QString& text, qsizetype from, qsizetype to,
                                                 qsizetype ownFrom, qsizetype ownTo,
                                                 const std::string& region, PhoneStrictness strictness,
                                                 PhoneMemo& memo, bool ownIsWhole = false) {
    using namespace i18n::phonenumbers;
    if (from > 0 && text[from].isLowSurrogate()) --from;
    if (to < text.size() && text[to].isLowSurrogate()) ++to;
    QString part = text.mid(from, to - from);
    // A run is measured in the whole text: one that the part's ends cut short is still too long.
    for (qsizetype at = from; at < to;) {
        qsizetype start = at, end = at;
        if (at == from)
            while (start > 0 && isAsciiDigit(text[start - 1])) --start;
        while (end < text.size() && isAsciiDigit(text[end])) ++end;
        if (end - start >= kLongestDigitRun)
            std::fill(part.begin() + (at - from), part.begin() + (std::min(end, to) - from), u'x');
        at = end > at ? end : at + 1;
    }
    QString key = QString::fromStdString(region) +
                  QChar(strictness == PhoneStrictness::valid     ? u'v'
                        : strictness == PhoneStrictness::grouped ? u'g'
                                                                 : u'e') +
                  part;
    if (ownIsWhole) key += QStringLiteral("|%1|%2").arg(ownFrom - from).arg(ownTo - from);
    const PhoneFinds finds = memo.matches(key, [&] {
        PhoneFinds found;
        // What the region's plans read as no number at all, the matcher finds none in either.
        if (const PhonePlans::Home* plans = ownIsWhole ? memo.plansOf(region) : nullptr;
            plans && PhonePlans::shared().read(*plans, QStringView(text).mid(ownFrom, ownTo - ownFrom)) ==
                         PhonePlans::Reading::none)
            return found;
        const std::string utf8 = part.toStdString();
        PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8, region,
                                   strictness == PhoneStrictness::valid ? PhoneNumberMatcher::VALID
                                   : strictness == PhoneStrictness::grouped
                                       ? PhoneNumberMatcher::STRICT_GROUPING
                                       : PhoneNumberMatcher::EXACT_GROUPING,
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
    if (from >= 2 && (text[from - 1] == u',' || text[from - 1] == u'.') && isAsciiDigit(text[from - 2]))
        return true;
    if (from >= 1 && text[from - 1].category() == QChar::Symbol_Currency) return true;
    if (whole.size() > 4 && joiner(whole[4]) && (whole.startsWith(u"19") || whole.startsWith(u"20")) &&
        std::all_of(whole.begin(), whole.begin() + 4, [](QChar c) { return isAsciiDigit(c); }))
        return true;
    // A number and its year after a slash ("60412/25", "03585/25", "1234/2024"). An area code
    // before a slash starts with its trunk prefix ("030/1234567", "04651/2024"), but no
    // subscriber's number after it has two digits.
    const qsizetype slash = whole.indexOf(u'/');
    if (slash < 3 || slash > 8) return false;
    const QStringView number = whole.first(slash), year = whole.mid(slash + 1);
    const auto digits = [](QStringView part) {
        return std::all_of(part.begin(), part.end(), [](QChar c) { return isAsciiDigit(c); });
    };
    return digits(number) && digits(year) &&
           (year.size() == 2 ||
            (year.size() == 4 && whole[0] != u'0' && (year.startsWith(u"19") || year.startsWith(u"20"))));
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
        "tel", "tél", "tlf", "tfn", "tel.nr", "telefon", "telefoon", "telephone", "téléphone", "teléfono",
        "telefono", "telefone", "telefonu", "telefonem", "phone", "ph", "mobile", "mob", "mobil", "mobiel",
        "móvil", "movil", "cell", "cellphone", "cellulare", "cel", "celular", "telemóvel", "telemovel",
        "handy", "gsm", "komórka", "komórkowy", "komórkowe", "fax", "call", "ring", "rufnummer", "durchwahl",
        "hotline", "portable", "tfno", "telf", "fone", "whatsapp",
        // the verbs that ask for a call
        "appelez", "appeler", "appelle", "anrufen", "rufen", "bellen", "bel", "chiamare", "chiamarci",
        "chiamateci", "chiamaci", "llame", "llamar", "llámenos", "llámanos", "ligue", "ligar", "zadzwoń",
        "zadzwonić", "zavolejte", "arayın", "arayınız", "ringa", "ringer", "позвоните", "звоните", "телефон",
        "тел"};
    qsizetype start = std::max<qsizetype>(0, at - 48);
    if (at <= 0) return false;
    if (const qsizetype line = text.lastIndexOf(u'\n', at - 1); line >= start) start = line + 1;
    const QStringView before = QStringView(text).mid(start, at - start);
    // (A word of ASCII letters, as most words before a number are, is lowered in place, with no
    // string made for it; no cue is longer than the buffer.)
    const auto cue = [](QStringView word) {
        std::array<char16_t, 16> lowered;
        if (word.size() > qsizetype(lowered.size()) ||
            !std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; }))
            return words.contains(word.toString().toLower());
        for (qsizetype k = 0; k < word.size(); ++k) {
            const char16_t c = word[k].unicode();
            lowered[size_t(k)] = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
        }
        return words.contains(
            QString::fromRawData(reinterpret_cast<const QChar*>(lowered.data()), word.size()));
    };
    qsizetype seen = 0;
    for (qsizetype i = before.size(); i > 0 && seen < 4;) {
        // A cue binds the number right after it, whatever stands earlier on the line ("Room 12,
        // tel. (555) 012-3457"); one with digits between is another number's.
        bool digits = false;
        while (i > 0 && !before[i - 1].isLetter()) {
            digits = digits || before[i - 1].isDigit();
            --i;
        }
        if (digits) break;
        qsizetype j = i;
        while (j > 0 && (before[j - 1].isLetter() || before[j - 1].isMark())) --j;
        if (j == i) break;
        if (cue(before.mid(j, i - j))) return true;
        ++seen;
        i = j;
    }
    return false;
}

// Phone numbers by the matcher of libphonenumber, which is handed only the stretches of the text
// that could hold one, each with what it checks of the text around it: read for each of the text's
// own regions, and then, where the digits are written in groups that no number found covers yet,
// for every other country whose plan could hold them in its national form. A number of the text's
// own regions found in only a part of its stretch yields to one abroad that takes the stretch
// whole ("8 (912) 345-67-89"). Next to a word that says phone, a stretch is a number wherever it
// has the length of one in a region of the text's own, assigned or not ("Tel. (555) 012-3456").
// Stretches that start at `ownEnd` or later are not looked at: what starts there is another
// window's (one cut short by the end of this window's text among it); nor those that end by
// `ownFrom`, whose numbers all start in the window before, which looks at them itself.
void addPhones(const QString& text, Items& out, PhoneMemos& memos, qsizetype ownFrom, qsizetype ownEnd) {
    using namespace i18n::phonenumbers;
    const int fewestWithPlus = shortestNumbers().international;
    // Digits shaped as a number of the region the text's language is most spoken in (the locale's
    // when the language can't be told) are its numbers or none: they are not looked for abroad.
    const std::string& shapedHome = memos.spokenRegion.empty() ? localeRegion() : memos.spokenRegion;
    for (const PhoneStretch& stretch : phoneStretches(text, fewestWithPlus)) {
        if (stretch.from >= ownEnd) break;
        if (stretch.to <= ownFrom) continue;
        const bool cued = phoneCued(text, stretch.from);
        QList<std::pair<qsizetype, qsizetype>> taken;
        QList<std::pair<qsizetype, QString>> finds;
        const auto overlaps = [&](qsizetype from, qsizetype to) {
            return std::any_of(taken.begin(), taken.end(),
                               [&](const auto& span) { return from < span.second && span.first < to; });
        };
        const auto take = [&](const QList<std::pair<qsizetype, QString>>& found, bool abroad) {
            for (const auto& [at, raw] : found) {
                if (overlaps(at, at + raw.size()) || (abroad && !cued && looksLikeAmountOrDate(raw)) ||
                    joinsTime(text, at, at + raw.size()))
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
        // A text repeats its numbers: what was found abroad for the same digits with the same
        // characters around them is found again.
        const auto abroad = [&](qsizetype first, qsizetype last,
                                PhoneStrictness grouping = PhoneStrictness::grouped) {
            const qsizetype from = stretch.from + groups[first].first,
                            to = stretch.from + groups[last].second;
            const qsizetype lead =
                from > stretch.from && QStringView(u"([\uFF08").contains(text[from - 1]) ? from - 1 : from;
            // The matcher takes no number that starts right after a Latin letter, bracket or plus
            // sign aside, and the letter is all it is shown before the digits: none in any country
            // starts where these do ("DE91 7141 8506" of an account number, "1234x56"), and a number
            // of digits further on is not the one wanted.
            static_assert(kBefore == 1);
            if (const char16_t before = from > 0 ? text[from - 1].unicode() : u' ';
                lead == from && ((before >= u'a' && before <= u'z') || (before >= u'A' && before <= u'Z')))
                return PhoneFinds{};
            const qsizetype partFrom = std::max<qsizetype>(0, lead - kBefore),
                            partTo = std::min(text.size(), to + kAfter);
            const QString key =
                QStringLiteral("%1|%2|%3|").arg(int(grouping)).arg(lead - partFrom).arg(from - lead) +
                QStringView(text).mid(partFrom, partTo - partFrom);
            PhoneFinds whole = memos.phones.abroad(key, [&] {
                PhoneFinds found;
                const QString digits = digitsOf(first, last);
                regions.clear();
                PhonePlans::shared().addRegionsFor(digits, regions);
                for (const std::string& region : regions) {
                    if (std::any_of(memos.homeRegions.begin(), memos.homeRegions.end(),
                                    [&](const PhoneRules& home) {
                                        return PhonePlans::callingCode(home.region) ==
                                               PhonePlans::callingCode(region);
                                    }))
                        continue;
                    const PhoneStrictness strictness = PhonePlans::shared().rewritesAfterTrunk(region, digits)
                                                           ? PhoneStrictness::valid
                                                           : grouping;
                    found =
                        matchPhones(text, partFrom, partTo, lead, to, region, strictness, memos.phones, true);
                    found.removeIf([&](const auto& find) {
                        return find.first > from || find.first + find.second.size() != to;
                    });
                    if (!found.isEmpty()) break;
                }
                for (auto& [at, raw] : found) at -= partFrom;
                return found;
            });
            for (auto& [at, raw] : whole) at += partFrom;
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
                    // Digits shaped as the text's own region writes its numbers are one of its numbers,
                    // which its reading above has told, or another country's grouped exactly as that
                    // country writes them ("222 125 7393", Mexican, in an English letter); no start
                    // of them is a number. Next to a word that says phone, or with their area code in
                    // brackets as North America writes it, they are the home's, taken below or not at
                    // all. (Not digits that start with a 0: most of the world writes its national
                    // numbers after a trunk prefix 0, "03-612-4578". Nor digits whose first group
                    // stands in brackets, as an area code, where the home plan is not North
                    // America's, the one plan without a trunk prefix that writes its area codes so:
                    // "(11) 2987-1234" in an Italian letter is Brazilian.)
                    const QString digits = digitsOf(first, last);
                    const qsizetype lead = stretch.from + groups[first].first;
                    const bool bracketed = lead > 0 && QStringView(u"([\uFF08").contains(text[lead - 1]);
                    if (!digits.startsWith(u'0') &&
                        !(bracketed && PhonePlans::callingCode(shapedHome) != 1) &&
                        PhonePlans::shared().shapedFor(shapedHome, digits)) {
                        if (!cued && !bracketed) take(abroad(first, last, PhoneStrictness::exact), true);
                        break;
                    }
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
            // A national number's length is told from the plans at once; one with its country code
            // is parsed by the library.
            const QString digits = digitsOf(0, groups.size() - 1);
            const bool possible =
                std::any_of(memos.homeRegions.begin(), memos.homeRegions.end(), [&](const PhoneRules& home) {
                    if (!stretch.plus) return PhonePlans::shared().possibleLength(home.region, digits);
                    return memos.phones.possible(
                        QStringLiteral("cue") + QString::fromStdString(home.region) + raw, [&] {
                            return PhoneNumberUtil::GetInstance()->IsPossibleNumberForString(
                                raw.toStdString(), home.region);
                        });
                });
            if (possible && raw.size() >= 4 && !joinsTime(text, from, from + raw.size()))
                finds.append({from, raw});
        }
        for (const auto& [at, raw] : finds) out.append({at, {SensitiveKind::phone, raw}});
    }
}

class PhoneFinder : public SensitiveFinder {
public:
    void begin(const TextTraits& traits) override {
        m_memos.homeRegions.push_back(phoneRules(localeRegion()));
        m_memos.spokenRegion = likelyRegion(traits.language);
        const std::string& spoken = m_memos.spokenRegion;
        if (!spoken.empty() && PhonePlans::callingCode(spoken) != PhonePlans::callingCode(localeRegion()))
            m_memos.homeRegions.push_back(phoneRules(spoken));
    }
    void find(const QString& window, qsizetype ownFrom, qsizetype ownEnd, Items& out) override {
        addPhones(window, out, m_memos, ownFrom, ownEnd);
    }

private:
    PhoneMemos m_memos;
};

}  // namespace

std::unique_ptr<SensitiveFinder> makePhoneFinder() { return std::make_unique<PhoneFinder>(); }

}  // namespace zintu::ai
