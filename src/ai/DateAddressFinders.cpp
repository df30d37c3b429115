#include "ai/NameLists.h"
#include "ai/SensitiveFinder.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace zintu::ai {

namespace {

// The ASCII characters, in lower case, that a character of a month's name matches where case is
// ignored: its own cases, and the ASCII letters that Unicode's case folding pairs with a letter
// of another script (the Kelvin sign's K, the long s, Turkish dotted and dotless i).
QString asciiCases(QChar c) {
    QString found;
    const auto add = [&](QChar each) {
        if (each.unicode() >= 0x80) return;
        each = each.toLower();
        if (!found.contains(each)) found += each;
    };
    for (const QChar each : {c, c.toLower(), c.toUpper(), c.toTitleCase(), c.toCaseFolded()}) add(each);
    switch (c.unicode()) {
        case 0x212A:
            add(u'k');
            break;
        case 0x017F:
            add(u's');
            break;
        case 0x0130:
        case 0x0131:
            add(u'i');
            break;
        default:
            break;
    }
    return found;
}

// How the languages of a text write a date with its month named ("3 June", "June 3rd, 2025",
// "14. Mai", "3 de junio de 2025", "3 czerwca", "3 июня"), with the year or without it: the
// names of the months as the locale data gives them, whole and abbreviated, in the forms that
// stand in a date and alone.
struct MonthPatterns {
    QHash<QString, int> months;  // a month's name in lower case, and its number
    QStringList capitals;        // Turkish and Azeri months in capitals, matched besides
    QRegularExpression dayFirst, monthFirst;
    bool turkish = false;  // whether Turkish or Azeri months are among them
    // The ASCII characters a month's name may start with as the patterns compare it, ignoring
    // case; any other character may start one too. A day before a month's name has a blank before
    // the name, which a log of figures and words rarely has before any of these.
    std::array<bool, 128> asciiFirst{};
    // And the last three characters of a name that may stand before the day, as three ASCII
    // characters in lower case would match them (seven bits each): a name written before a day
    // ends before a blank and a digit ("June 3", "Sep. 3"), where a log's words mostly end
    // otherwise ("Order 59294", "qty 71").
    std::vector<bool> asciiEndings = std::vector<bool>(size_t(1) << 21);

    // The most characters of a name that may stand before the day.
    qsizetype longestBeforeDay = 0;

    bool mayStartMonth(QChar c) const { return c.unicode() >= 0x80 || asciiFirst[c.unicode()]; }
    // What \d may match where it takes Unicode's digits: an ASCII digit, and any character past
    // ASCII that is a digit, or may be one to a later table than Qt's.
    static bool mayBeDigit(QChar c) {
        if (c.unicode() < 0x80) return isAsciiDigit(c);
        return c.isDigit() || c.isSurrogate() || c.category() == QChar::Other_NotAssigned;
    }
    static bool isAsciiLetterOrDigit(QChar c) {
        return isAsciiDigit(c) || isAsciiCapital(c) || (c >= u'a' && c <= u'z');
    }

    // Where a date with the month's name before the day can start: at the start of a word whose
    // last three characters may end such a name (else the character before them), before a blank
    // and a digit.
    std::vector<qsizetype> monthFirstStarts(const QString& text) const {
        std::vector<qsizetype> starts;
        forEachPlaceOf(text, u' ', 3, [&](qsizetype blank) {
            if (blank + 1 >= text.size() ||
                !(isAsciiDigit(text[blank + 1]) || text[blank + 1].unicode() >= 0x80))
                return;
            for (const qsizetype end : {blank, text[blank - 1] == u'.' ? blank - 1 : qsizetype(-1)}) {
                if (end < 3) continue;
                std::uint32_t key = 0;
                bool ascii = true;
                for (qsizetype at = end - 3; at < end && ascii; ++at) {
                    char16_t c = text[at].unicode();
                    ascii = c < 0x80;
                    if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
                    key = key << 7 | (c & 0x7F);
                }
                if (ascii && !asciiEndings[key]) continue;
                for (qsizetype at = std::max<qsizetype>(0, end - longestBeforeDay); at < end; ++at)
                    if (mayStartMonth(text[at]) && !(at > 0 && isAsciiLetterOrDigit(text[at - 1])))
                        starts.push_back(at);
            }
        });
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        return starts;
    }

    // Where a date with the day first can start: at a digit that no ASCII letter or digit stands
    // before, whose blank after it (past the day's digits and a sign) stands before what may
    // start a month's name or "de".
    std::vector<qsizetype> dayFirstStarts(const QString& text) const {
        // (Found back from each such blank, as far as the blank before it or eight characters.)
        std::vector<qsizetype> starts;
        const qsizetype n = text.size();
        qsizetype blankBefore = -1;
        forEachPlaceOf(text, u' ', 0, [&](qsizetype blank) {
            if (blank + 1 < n &&
                (mayStartMonth(text[blank + 1]) || text[blank + 1] == u'd' || text[blank + 1] == u'D'))
                for (qsizetype at = std::max(blankBefore + 1, blank - 8); at < blank; ++at)
                    if (mayBeDigit(text[at]) && !(at > 0 && isAsciiLetterOrDigit(text[at - 1])))
                        starts.push_back(at);
            blankBefore = blank;
        });
        return starts;
    }

    // The number of the month a date names, as written; 0 for none.
    int monthOf(const QString& written) const {
        const int found = months.value(written.toLower());
        return found || !turkish ? found : months.value(lowerIn(written, QStringLiteral("tr")));
    }

    explicit MonthPatterns(const QStringList& languages) {
        // The names that stand before the day too ("June 3", "Sep 3"): every language's whole
        // names, but only English's abbreviations. Only English writes the month first, and
        // another language's abbreviation before a number is mostly a word ("Set 1" of a
        // Portuguese text, for "Stylistic Set 1").
        QSet<QString> beforeDay{QStringLiteral("sept")};
        QStringList capitalsBeforeDay;
        for (const QString& language : languages) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::DateFormatSymbols symbols(icu::Locale(language.toStdString().c_str()), status);
            if (U_FAILURE(status)) continue;
            for (const auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE})
                for (const auto width : {icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED}) {
                    int32_t count = 0;
                    const icu::UnicodeString* names = symbols.getMonths(count, context, width);
                    for (int32_t i = 0; i < count && i < 12; ++i) {
                        QString name = fromIcu(names[i]).toLower();
                        while (name.endsWith(u'.')) name.chop(1);
                        // Two letters name no month on their own; a number is no name.
                        if (name.size() < 3 || !name[0].isLetter()) continue;
                        months.insert(name, i + 1);
                        const bool first = width == icu::DateFormatSymbols::WIDE || language == u"en";
                        if (first) beforeDay.insert(name);
                        // Turkish and Azeri write a month in capitals with their own I and İ
                        // ("MAYIS", "HAZİRAN"), which case folding pairs with no ı and i: the
                        // capitals are matched as written, and lowered as Turkish lowers them.
                        if (language == u"tr" || language == u"az") {
                            QString upper = name;
                            upper.replace(QChar(u'i'), QChar(0x0130)).replace(QChar(0x0131), QChar(u'I'));
                            capitals.append(upper.toUpper());
                            if (first) capitalsBeforeDay.append(upper.toUpper());
                        }
                    }
                }
        }
        // English's short forms beside its locale data's ("Sept").
        months.insert(QStringLiteral("sept"), 9);
        capitals.removeDuplicates();
        for (const QStringList& names : {months.keys(), capitals})
            for (const QString& name : names)
                for (const QChar c : asciiCases(name.front())) {
                    asciiFirst[c.unicode()] = true;
                    asciiFirst[c.toUpper().unicode()] = true;
                }
        capitalsBeforeDay.removeDuplicates();
        for (const QStringList& names : {QStringList(beforeDay.begin(), beforeDay.end()), capitalsBeforeDay})
            for (const QString& name : names) {
                longestBeforeDay = std::max(longestBeforeDay, name.size());
                if (name.size() < 3) {
                    asciiEndings.assign(asciiEndings.size(), true);
                    break;
                }
                const QString last[] = {asciiCases(name[name.size() - 3]), asciiCases(name[name.size() - 2]),
                                        asciiCases(name[name.size() - 1])};
                for (const QChar a : last[0])
                    for (const QChar b : last[1])
                        for (const QChar c : last[2])
                            asciiEndings[size_t(a.unicode()) << 14 | size_t(b.unicode()) << 7 | c.unicode()] =
                                true;
            }
        const auto alternatives = [](QStringList names) -> QString {
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                return a.size() != b.size() ? a.size() > b.size() : a < b;
            });
            for (QString& name : names) name = QRegularExpression::escape(name);
            return u'(' + names.join(u'|') + u')';
        };
        // (The dot of an abbreviation only where more of the date follows: a sentence's full stop
        // after "3 June." is not the date's.)
        const QString month = alternatives(months.keys() + capitals);
        const QString monthBeforeDay =
            alternatives(QStringList(beforeDay.begin(), beforeDay.end()) + capitalsBeforeDay);
        const QString edge = QStringLiteral(R"((?<![\p{L}\p{M}\p{N}]))");
        const QString end = QStringLiteral(R"((?![\p{L}\p{M}\p{N}]))");
        const QString year = QStringLiteral(R"((?:\.?,? (?:de |del )?(\d{4}))?)");
        const auto options =
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
        if (!capitals.isEmpty()) turkish = true;
        dayFirst.setPatternOptions(options);
        monthFirst.setPatternOptions(options);
        dayFirst.setPattern(edge + QStringLiteral(R"((\d{1,2})(?:st|nd|rd|th|er|\.|º|ª)? (?:de )?)") + month +
                            end + year + end);
        monthFirst.setPattern(edge + monthBeforeDay + QStringLiteral(R"(\.? (\d{1,2})(?:st|nd|rd|th)?)") +
                              end + year + end);
    }

    static const MonthPatterns& of(const QStringList& languages) {
        static std::mutex mutex;
        static std::map<QStringList, std::unique_ptr<MonthPatterns>> all;
        const std::lock_guard lock(mutex);
        auto& one = all[languages];
        if (!one) one = std::make_unique<MonthPatterns>(languages);
        return *one;
    }
};

// Whether the calendar has the day in the month, in the year where one is written, else in a
// leap year (a birthday on 29 February is one).
bool isDay(int day, int month, const QString& year) {
    return QDate(year.isEmpty() ? 2024 : year.toInt(), month, day).isValid();
}

// \w and \b as the patterns without Unicode's properties take them.
bool isAsciiWord(QChar c) {
    return isAsciiDigit(c) || isAsciiCapital(c) || (c >= u'a' && c <= u'z') || c == u'_';
}
bool wordStartsAt(const QString& text, qsizetype at) { return at == 0 || !isAsciiWord(text[at - 1]); }

const QRegularExpression& isoDate() {
    static const QRegularExpression pattern(QStringLiteral(R"(\b(\d{4})-(\d{2})-(\d{2})\b)"));
    return pattern;
}
const QRegularExpression& numericDate() {
    static const QRegularExpression pattern(QStringLiteral(R"(\b(\d{1,2})([/.])(\d{1,2})\2(\d{4}|\d{2})\b)"));
    return pattern;
}
// (The starts below are found from the rarer characters a match holds, a hyphen, a slash or
// point, a blank before a digit, each looked for by the string's own search.)

// Four digits and a hyphen, at a word's start.
std::vector<qsizetype> isoDateStarts(const QString& text) {
    std::vector<qsizetype> starts;
    for (qsizetype hyphen = text.indexOf(u'-', 4); hyphen >= 0; hyphen = text.indexOf(u'-', hyphen + 1)) {
        const qsizetype at = hyphen - 4;
        if (isAsciiDigit(text[at]) && isAsciiDigit(text[at + 1]) && isAsciiDigit(text[at + 2]) &&
            isAsciiDigit(text[at + 3]) && wordStartsAt(text, at))
            starts.push_back(at);
    }
    return starts;
}
// One or two digits and a slash or point, at a word's start.
std::vector<qsizetype> numericDateStarts(const QString& text) {
    std::vector<qsizetype> starts;
    qsizetype slash = text.indexOf(u'/', 1), point = text.indexOf(u'.', 1);
    while (slash >= 0 || point >= 0) {
        const qsizetype sign = slash < 0 ? point : point < 0 ? slash : std::min(slash, point);
        for (const qsizetype at : {sign - 2, sign - 1})
            if (at >= 0 && isAsciiDigit(text[at]) && (at == sign - 1 || isAsciiDigit(text[at + 1])) &&
                wordStartsAt(text, at) && (starts.empty() || starts.back() < at))
                starts.push_back(at);
        if (sign == slash) slash = text.indexOf(u'/', sign + 1);
        if (sign == point) point = text.indexOf(u'.', sign + 1);
    }
    return starts;
}

void addDates(const QString& text, Items& out, const MonthPatterns& named) {
    // (Asked once for the four patterns.)
    const bool wellFormed = wellFormedUtf16(text);
    forEachMatchAt(isoDate(), text, isoDateStarts(text), wellFormed, [&](const QRegularExpressionMatch& m) {
        if (QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid())
            out.append({m.capturedStart(), {SensitiveKind::date, m.captured()}});
    });
    forEachMatchAt(numericDate(), text, numericDateStarts(text), wellFormed,
                   [&](const QRegularExpressionMatch& m) {
                       int year = m.captured(4).toInt();
                       if (m.captured(4).size() == 2) year += 2000;
                       const int a = m.captured(1).toInt();
                       const int b = m.captured(3).toInt();
                       // Either order of day and month, as long as the calendar has the date.
                       if (QDate(year, a, b).isValid() || QDate(year, b, a).isValid())
                           out.append({m.capturedStart(), {SensitiveKind::date, m.captured()}});
                   });
    // A date of three characters or fewer is none the detectors count.
    const auto add = [&](const QRegularExpressionMatch& m) {
        if (m.capturedLength() >= 4) out.append({m.capturedStart(), {SensitiveKind::date, m.captured()}});
    };
    forEachMatchAt(named.monthFirst, text, named.monthFirstStarts(text), wellFormed,
                   [&](const QRegularExpressionMatch& m) {
                       if (isDay(m.captured(2).toInt(), named.monthOf(m.captured(1)), m.captured(3))) add(m);
                   });
    forEachMatchAt(named.dayFirst, text, named.dayFirstStarts(text), wellFormed,
                   [&](const QRegularExpressionMatch& m) {
                       if (isDay(m.captured(1).toInt(), named.monthOf(m.captured(2)), m.captured(3))) add(m);
                   });
}

const QRegularExpression& street() {
    static const QRegularExpression pattern(QStringLiteral(
        R"(\b\d{1,5}[A-Za-z]? (?:[A-Z][A-Za-z'\-]+ ){1,4})"
        R"((?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Square|Sq|)"
        R"(Terrace|Parkway|Pkwy|Highway|Hwy|Close|Crescent)\b\.?)"
        R"((?:,? (?:Apt|Suite|Unit)\.? ?\w+)?(?:, (?:[A-Z][A-Za-z\-]+ ?){1,3})?)"
        R"((?:,? [A-Z]{2} \d{5}(?:-\d{4})?)?)"));
    return pattern;
}
// Street names written the continental way: the name, then the number ("Hauptstraße 5"); the
// postcode and town after them, on the line or the next, are the address's too ("Hauptstraße 5,
// 10115 Berlin"), where the town alone is no one's.
const QRegularExpression& continentalStreet() {
    static const QRegularExpression pattern(QStringLiteral(
        R"(\b[A-ZÄÖÜ][\wäöüß\-]*(?:straße|strasse|weg|gasse|platz|allee|vej|gatan|laan|straat) \d{1,4}[a-z]?\b)"));
    return pattern;
}
const QRegularExpression& usZip() {
    static const QRegularExpression pattern(QStringLiteral(R"(\b[A-Z]{2} \d{5}(?:-\d{4})?\b)"));
    return pattern;
}
const QRegularExpression& ukPostcode() {
    static const QRegularExpression pattern(QStringLiteral(R"(\b[A-Z]{1,2}\d[A-Z\d]? \d[A-Z]{2}\b)"));
    return pattern;
}

// Where each of the four address patterns may start, found in one reading of the text: each
// reading of its own cost as much as all of them together.
struct AddressStarts {
    std::vector<qsizetype> street, continentalStreet, usZip, ukPostcode;
};
AddressStarts addressStarts(const QString& text) {
    const auto inName = [](QChar c) { return isAsciiWord(c) || QStringView(u"äöüß-").contains(c); };
    const auto umlaut = [](QChar c) { return c == u'Ä' || c == u'Ö' || c == u'Ü'; };
    AddressStarts starts;
    const qsizetype n = text.size();
    for (qsizetype at = 0; at < n; ++at) {
        const QChar c = text[at];
        if (isAsciiDigit(c)) {
            // A street's: at a word's start, up to five digits, a letter or none, a blank and a
            // capital.
            if (!wordStartsAt(text, at)) continue;
            qsizetype end = at;
            while (end < n && isAsciiDigit(text[end])) ++end;
            if (end - at > 5) continue;
            if (end < n && (isAsciiCapital(text[end]) || (text[end] >= u'a' && text[end] <= u'z'))) ++end;
            if (end + 1 < n && text[end] == u' ' && isAsciiCapital(text[end + 1]))
                starts.street.push_back(at);
        } else if (isAsciiCapital(c)) {
            // A British postcode's: one or two capitals at a word's start and a digit.
            if (at + 1 < n && wordStartsAt(text, at) &&
                (isAsciiDigit(text[at + 1]) ||
                 (at + 2 < n && isAsciiCapital(text[at + 1]) && isAsciiDigit(text[at + 2]))))
                starts.ukPostcode.push_back(at);
        } else if (c == u' ' && at >= 1 && at + 1 < n && isAsciiDigit(text[at + 1])) {
            // A blank before a digit. A continental street's: a capital (one of A to Z at a word's
            // start, or an umlaut's) whose word runs to the blank, found back from it over the
            // characters the name's word holds.
            const qsizetype blank = at;
            qsizetype word = blank;
            while (word > 0 && inName(text[word - 1])) --word;
            if (word > 0 && umlaut(text[word - 1])) starts.continentalStreet.push_back(word - 1);
            for (qsizetype first = word; first + 1 < blank; ++first)
                if (isAsciiCapital(text[first]) && wordStartsAt(text, first))
                    starts.continentalStreet.push_back(first);
            // A ZIP code's: two capitals at a word's start before it.
            if (const qsizetype first = blank - 2; blank >= 2 && isAsciiCapital(text[first]) &&
                                                   isAsciiCapital(text[first + 1]) &&
                                                   wordStartsAt(text, first))
                starts.usZip.push_back(first);
        }
    }
    return starts;
}
std::vector<qsizetype> streetStarts(const QString& text) { return addressStarts(text).street; }
std::vector<qsizetype> continentalStreetStarts(const QString& text) {
    return addressStarts(text).continentalStreet;
}
std::vector<qsizetype> usZipStarts(const QString& text) { return addressStarts(text).usZip; }
std::vector<qsizetype> ukPostcodeStarts(const QString& text) { return addressStarts(text).ukPostcode; }

void addAddresses(const QString& text, Items& out) {
    static const QRegularExpression town(QStringLiteral(
        R"((?:, ?|\r?\n)((?:[A-Z]{1,2}-)?\d{4,5} \p{Lu}[\p{L}\p{M}\-]+(?: \p{Lu}[\p{L}\p{M}\-]+)?)(?![\p{L}\p{M}]))"));
    const auto add = [&](const QRegularExpressionMatch& m) {
        if (m.captured().size() >= 4) out.append({m.capturedStart(), {SensitiveKind::address, m.captured()}});
    };
    // (Asked once for the four patterns.)
    const bool wellFormed = wellFormedUtf16(text);
    const AddressStarts starts = addressStarts(text);
    forEachMatchAt(street(), text, starts.street, wellFormed, add);
    forEachMatchAt(
        continentalStreet(), text, starts.continentalStreet, wellFormed,
        [&](const QRegularExpressionMatch& m) {
            add(m);
            if (const auto after = town.match(text, m.capturedEnd(), QRegularExpression::NormalMatch,
                                              QRegularExpression::AnchorAtOffsetMatchOption);
                after.hasMatch())
                out.append({after.capturedStart(1), {SensitiveKind::address, after.captured(1)}});
        });
    forEachMatchAt(usZip(), text, starts.usZip, wellFormed, add);
    forEachMatchAt(ukPostcode(), text, starts.ukPostcode, wellFormed, add);
}

class DateFinder : public SensitiveFinder {
public:
    // English's months always, then those of the text's languages.
    void begin(const TextTraits& traits) override {
        QStringList languages{QStringLiteral("en")};
        for (const QString& each : traits.languages)
            if (!languages.contains(each)) languages.append(each);
        m_months = &MonthPatterns::of(languages);
    }
    void find(const QString& window, qsizetype, qsizetype, Items& out) override {
        if (!m_months) begin({});
        addDates(window, out, *m_months);
    }

private:
    const MonthPatterns* m_months = nullptr;
};

class AddressFinder : public SensitiveFinder {
public:
    void find(const QString& window, qsizetype, qsizetype, Items& out) override { addAddresses(window, out); }
};

}  // namespace

std::vector<StartedPattern> dateAndAddressPatterns(const QStringList& languages) {
    const MonthPatterns& named = MonthPatterns::of(languages);
    return {{"ISO date", &isoDate(), isoDateStarts},
            {"numeric date", &numericDate(), numericDateStarts},
            {"month before day", &named.monthFirst,
             [&named](const QString& text) { return named.monthFirstStarts(text); }},
            {"day before month", &named.dayFirst,
             [&named](const QString& text) { return named.dayFirstStarts(text); }},
            {"street", &street(), streetStarts},
            {"continental street", &continentalStreet(), continentalStreetStarts},
            {"US ZIP code", &usZip(), usZipStarts},
            {"UK postcode", &ukPostcode(), ukPostcodeStarts}};
}

std::unique_ptr<SensitiveFinder> makeDateFinder() { return std::make_unique<DateFinder>(); }
std::unique_ptr<SensitiveFinder> makeAddressFinder() { return std::make_unique<AddressFinder>(); }

}  // namespace zintu::ai
