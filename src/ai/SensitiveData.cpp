#include "ai/SensitiveData.h"

#include "framework/OperationContext.h"
#include "framework/Parallel.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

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
#include <memory>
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

// How phone numbers are read: in the region of the system's locale (the United States when it
// names none), and with no fewer digits than a valid number can have there: written in the
// region's own way (a national number, its trunk prefix only adding digits), with a plus sign (a
// country code and a national number), or dialled abroad without one (an international prefix of
// a digit at least besides). The shortest national numbers come from the library itself, a length
// being possible or not whatever the digits.
struct PhoneRules {
    std::string region;
    int fewestDigits;          // without a plus sign
    int fewestDigitsWithPlus;  // after one
};

const PhoneRules& phoneRules() {
    static const PhoneRules rules = [] {
        using namespace i18n::phonenumbers;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        PhoneRules r;
        r.region = QLocale::territoryToCode(QLocale::system().territory()).toStdString();
        if (r.region.size() != 2 || util.GetCountryCodeForRegion(r.region) == 0) r.region = "US";
        const int home = util.GetCountryCodeForRegion(r.region);
        std::set<std::string> regions;
        util.GetSupportedRegions(&regions);
        int national = 17, international = 20;
        for (const std::string& region : regions) {
            const int code = util.GetCountryCodeForRegion(region);
            for (int length = 1; length <= 17; ++length) {
                PhoneNumber number;
                number.set_country_code(code);
                number.set_national_number(std::stoull(std::string(size_t(length), '5')));
                if (util.IsPossibleNumberForTypeWithReason(number, PhoneNumberUtil::UNKNOWN) !=
                    PhoneNumberUtil::IS_POSSIBLE)
                    continue;
                if (code == home) national = std::min(national, length);
                international = std::min(international, int(std::to_string(code).size()) + length);
                break;
            }
        }
        r.fewestDigitsWithPlus = international;
        r.fewestDigits = std::min(national, 1 + international);
        return r;
    }();
    return rules;
}

// A number the matcher found in a part of the text: where it starts there, and its text.
using PhoneFinds = QList<std::pair<qsizetype, QString>>;

// What the library said of the parts of one text it was handed, kept for the next time the same
// part comes: a log or a ledger repeats its numbers, and each look costs the library tens of
// microseconds. Bounded; shared by the threads that look at the text's windows.
class PhoneMemo {
public:
    template <class Look>
    PhoneFinds matches(const QString& part, Look&& look) {
        return remembered(m_matches, part, std::forward<Look>(look));
    }
    template <class Look>
    bool possible(const QString& digits, Look&& look) {
        return remembered(m_possible, digits, std::forward<Look>(look));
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

// What the detectors keep while they look at one text.
struct Memos {
    PhoneMemo phones;
};

// The phone numbers of `text[from, to)` whose start lies in `[ownFrom, ownTo)`, as the matcher
// finds them in that part of the text with every long run of digits hidden, letter for digit.
void matchPhones(const QString& text, qsizetype from, qsizetype to, qsizetype ownFrom, qsizetype ownTo,
                 PhoneMemo& memo, Items& out) {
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
    const PhoneFinds finds = memo.matches(part, [&] {
        PhoneFinds found;
        const std::string utf8 = part.toStdString();
        PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8, phoneRules().region,
                                   PhoneNumberMatcher::VALID, 65535);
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
    for (const auto& [at, raw] : finds)
        if (raw.size() >= 4 && from + at >= ownFrom && from + at < ownTo)
            out.append({from + at, {SensitiveKind::phone, raw}});
}

// Phone numbers by the matcher of libphonenumber, which is handed only the stretches of the text
// that could hold one, each with what it checks of the text around it.
void addPhones(const QString& text, Items& out, Memos& memos) {
    using namespace i18n::phonenumbers;
    const PhoneRules& rules = phoneRules();
    for (const PhoneStretch& stretch : phoneStretches(text, rules.fewestDigitsWithPlus)) {
        if (stretch.digits < (stretch.plus ? rules.fewestDigitsWithPlus : rules.fewestDigits)) continue;
        // A run of digits alone is one number or none (nothing parts it into others): none when its
        // length is no possible one, which the library tells at a fraction of a match's cost.
        if (stretch.digitsOnly) {
            const QString digits = text.mid(stretch.from, stretch.to - stretch.from);
            if (!memos.phones.possible(digits, [&] {
                    return PhoneNumberUtil::GetInstance()->IsPossibleNumberForString(digits.toStdString(),
                                                                                     rules.region);
                }))
                continue;
        }
        for (qsizetype own = stretch.from; own < stretch.to; own += kLongestStretch) {
            const qsizetype ownEnd = std::min(stretch.to, own + kLongestStretch);
            const bool whole = stretch.to - stretch.from <= kLongestStretch;
            matchPhones(text, std::max<qsizetype>(0, own - (whole ? kBefore : kStretchContext)),
                        std::min(text.size(), ownEnd + (whole ? kAfter : kStretchContext)), own, ownEnd,
                        memos.phones, out);
        }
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

// What the US English word list knows of a capitalised word.
struct WordFacts {
    bool known = false;       // spelt right as written (a word's capitalised form counts)
    bool properNoun = false;  // listed with its capital ("Anna", "Berlin", "Best", "In")
    bool ordinary = false;    // a word in lower case too ("anna", "best", "in")
};

// US English words, for telling names from the words that start a sentence or a heading.
class WordList {
public:
    static WordList& shared() {
        static WordList list;
        return list;
    }
    // Without a word list every capitalised word counts as unknown, so as a name.
    WordFacts facts(const QString& word) {
        {
            const std::shared_lock lock(m_mutex);
            if (const auto found = m_known.constFind(word); found != m_known.constEnd()) return *found;
        }
        WordFacts facts;
        const std::unique_lock lock(m_mutex);
        if (m_hunspell) {
            facts.known = m_hunspell->spell(word.toStdString());
            facts.properNoun = m_properNouns.contains(word);
            facts.ordinary = m_hunspell->spell(word.toLower().toStdString());
        }
        // Words of one text repeat: what was looked up once is kept, up to a bound.
        if (m_known.size() >= kKeep) m_known.clear();
        m_known.insert(word, facts);
        return facts;
    }

private:
    static constexpr qsizetype kKeep = 100'000;

    WordList() {
        const QString aff = QStringLiteral("/usr/share/hunspell/en_US.aff");
        const QString dic = QStringLiteral("/usr/share/hunspell/en_US.dic");
        if (!QFile::exists(aff) || !QFile::exists(dic)) return;
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                QFile::encodeName(dic).constData());
        // The list's capitalised entries: proper nouns, and a few words that are also symbols or
        // abbreviations ("In", "As").
        QFile entries(dic);
        if (!entries.open(QIODevice::ReadOnly)) return;
        while (!entries.atEnd()) {
            const QString entry = QString::fromUtf8(entries.readLine()).section(u'/', 0, 0).trimmed();
            if (!entry.isEmpty() && entry[0].isUpper()) m_properNouns.insert(entry);
        }
    }
    std::shared_mutex m_mutex;
    std::unique_ptr<Hunspell> m_hunspell;
    QSet<QString> m_properNouns;
    QHash<QString, WordFacts> m_known;
};

// Countries by their English names, and the cities the time zones are named after (only the
// zones of a place, not the aliases that name a region such as "US/Eastern").
const QSet<QString>& placeNames() {
    static const QSet<QString> places = [] {
        QSet<QString> names;
        for (const char* const* code = icu::Locale::getISOCountries(); *code; ++code) {
            icu::UnicodeString name;
            icu::Locale(nullptr, *code).getDisplayCountry(icu::Locale::getEnglish(), name);
            if (name.length() >= 2) names.insert(fromIcu(name));
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
            UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
        for (const icu::UnicodeString* id = zones && U_SUCCESS(status) ? zones->snext(status) : nullptr;
             id && U_SUCCESS(status); id = zones->snext(status)) {
            const QString zone = fromIcu(*id);
            const qsizetype slash = zone.lastIndexOf(u'/');
            if (slash > 0) names.insert(zone.mid(slash + 1).replace(u'_', u' '));
        }
        return names;
    }();
    return places;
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

Evidence nameEvidence(const QString& word, bool sentenceStart) {
    static const QSet<QString> cues{"Mr", "Mrs", "Ms", "Miss", "Dr", "Prof", "Sir", "Madam"};
    // What follows a company's name ("Acme Widgets Inc."), which the organisations take whole.
    static const QSet<QString> designators{"Inc", "Ltd", "Corp", "Co", "Plc"};
    // Capitalised in the word list, yet no one's name.
    static const QSet<QString> calendarWords{"Monday",    "Tuesday", "Wednesday", "Thursday", "Friday",
                                             "Saturday",  "Sunday",  "January",   "February", "March",
                                             "April",     "May",     "June",      "July",     "August",
                                             "September", "October", "November",  "December"};
    if (!nameShaped(word) || cues.contains(word) || designators.contains(word) ||
        calendarWords.contains(word) || functionWords().contains(word))
        return Evidence::none;
    QString stem = word;
    for (const QStringView suffix : {u"'s", u"\u2019s", u"'", u"\u2019"})
        if (stem.endsWith(suffix) && stem.size() > suffix.size() + 1) {
            stem.chop(suffix.size());
            break;
        }
    const WordFacts facts = WordList::shared().facts(stem.normalized(QString::NormalizationForm_C));
    // A word no list knows is a name; so is one listed only with its capital.
    if (!facts.known || (facts.properNoun && !facts.ordinary)) return Evidence::strong;
    // One that is an ordinary word too ("Bill", "Best", "Ann") is a name where a capital is not
    // owed to the start of a sentence; an ordinary word alone ("Dear", "Regards") is none.
    if (facts.properNoun) return sentenceStart ? Evidence::weak : Evidence::strong;
    return Evidence::none;
}

void addNames(const QString& text, Items& out, Memos&) {
    static const QRegularExpression run(
        QStringLiteral(R"(\b\p{Lu}[\p{L}\p{M}'’\-]*(?: \p{Lu}[\p{L}\p{M}'’\-]*)*)"));
    static const QRegularExpression cued(QStringLiteral(
        R"(\b(?:Mr|Mrs|Ms|Miss|Dr|Prof|Sir|Madam)\.? (\p{Lu}[\p{L}\p{M}'’\-]*(?: \p{Lu}[\p{L}\p{M}'’\-]*)*))"));
    static const QRegularExpression organisation(QStringLiteral(
        R"(\b(?:\p{Lu}[\p{L}\p{M}&'’\-]* )+(?:Inc|Ltd|LLC|GmbH|Corp|Co|AG|SA|plc|BV|AB|Foundation|University)\b\.?)"));
    for (const auto& m : cued.globalMatch(text))
        out.append({m.capturedStart(1), {SensitiveKind::name, m.captured(1)}});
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
    const QSet<QString>& places = placeNames();
    for (const auto& m : run.globalMatch(text)) {
        const QStringList parts = m.captured().split(u' ');
        const bool sentenceStart = startsSentence(text, m.capturedStart());
        // Where each part starts in the text.
        QList<qsizetype> starts;
        for (qsizetype at = m.capturedStart(); const QString& part : parts) {
            starts.append(at);
            at += part.size() + 1;
        }
        // A name is a stretch of the run's words that may be names, one of them surely: "Anna Berg"
        // at a sentence's start, where "Anna" alone might only be capitalised for being first.
        for (qsizetype i = 0; i < parts.size();) {
            qsizetype end = i;
            bool sure = false;
            for (; end < parts.size(); ++end) {
                const Evidence evidence = nameEvidence(parts[end], sentenceStart && end == 0);
                if (evidence == Evidence::none) break;
                sure = sure || evidence == Evidence::strong;
            }
            if (sure) {
                const QString name = parts.mid(i, end - i).join(u' ');
                if (name.size() >= 2) out.append({starts[i], {SensitiveKind::name, name}});
            }
            i = std::max(end, i + 1);
        }
        // Places are looked up whole ("New York"); a one-word place that is also an ordinary word
        // ("Nice", "Turkey") only where it is not capitalised for starting a sentence.
        for (qsizetype i = 0; i < parts.size(); ++i)
            for (qsizetype n = std::min<qsizetype>(3, parts.size() - i); n >= 1; --n) {
                const QString candidate = parts.mid(i, n).join(u' ');
                if (!places.contains(candidate.normalized(QString::NormalizationForm_C))) continue;
                if (n == 1 && ((i == 0 && sentenceStart && WordList::shared().facts(candidate).ordinary) ||
                               functionWords().contains(candidate)))
                    continue;
                out.append({starts[i], {SensitiveKind::name, candidate}});
            }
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
constexpr Detector kDetectors[] = {addEmails,    addPhones,   addLinks, addDates,
                                   addAddresses, addAccounts, addNames};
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
        const auto look = [&](Window& window, bool phones) {
            if (context) context->throwIfCancelled();
            const qsizetype start = std::max<qsizetype>(0, window.from - kContext);
            const QString text = buffer.mid(start, std::min(buffer.size(), window.to + kContext) - start);
            for (int d = 0; d < int(std::size(kDetectors)); ++d) {
                if ((d == kPhoneDetector) != phones || (d == kNameDetector && !includeNames)) continue;
                Items items;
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
    std::vector<State::Listed> listed;
    listed.reserve(size_t(m->found.size()));
    for (auto it = m->found.cbegin(); it != m->found.cend(); ++it)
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
