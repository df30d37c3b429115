#include "ai/SensitiveData.h"

#include "framework/OperationContext.h"
#include "framework/Parallel.h"

#include <QDate>
#include <QFile>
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

#include <memory>
#include <mutex>

namespace zintu::ai {

namespace {

// An item and where it starts in the text it was found in.
struct Found {
    qsizetype at;
    SensitiveItem item;
};
using Items = QList<Found>;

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
void addEmails(const QString& text, Items& out) {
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
constexpr size_t kLongestDigitRun = 24;

void addPhones(const QString& text, Items& out) {
    using namespace i18n::phonenumbers;
    std::string region = QLocale::territoryToCode(QLocale::system().territory()).toStdString();
    if (region.size() != 2) region = "US";
    std::string utf8 = text.toStdString();
    const std::vector<qsizetype> offsets = utf16Offsets(text, utf8);
    // A run of more digits than any number has is no phone number, nor is any part of it, yet the
    // matcher spends long on it: it is hidden from the matcher, letter for digit.
    for (size_t at = 0; at < utf8.size();) {
        size_t end = at;
        while (end < utf8.size() && utf8[end] >= '0' && utf8[end] <= '9') ++end;
        if (end - at >= kLongestDigitRun)
            std::fill(utf8.begin() + qsizetype(at), utf8.begin() + qsizetype(end), 'x');
        at = end > at ? end : at + 1;
    }
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8, region, PhoneNumberMatcher::VALID,
                               65535);
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
        const QString found = QString::fromStdString(match.raw_string());
        const QString raw = found.trimmed();
        qsizetype lead = 0;
        while (lead < found.size() && found[lead].isSpace()) ++lead;
        const size_t byte = std::min<size_t>(size_t(std::max(match.start(), 0)), utf8.size());
        if (raw.size() >= 4) out.append({offsets[byte] + lead, {SensitiveKind::phone, raw}});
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

void addLinks(const QString& text, Items& out) {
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

void addDates(const QString& text, Items& out) {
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

void addAddresses(const QString& text, Items& out) {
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

// US English words, for telling names from words that start a sentence.
class WordList {
public:
    static WordList& shared() {
        static WordList list;
        return list;
    }
    // An ordinary word: one the list knows in lower case and not as a proper noun ("anna" is a
    // coin, "Anna" a name). Without a word list every capitalised word counts as a name.
    bool isWord(const QString& word) {
        if (!m_hunspell || m_properNouns.contains(word)) return false;
        std::lock_guard lock(m_mutex);
        return m_hunspell->spell(word.toLower().toStdString());
    }

private:
    WordList() {
        const QString aff = QStringLiteral("/usr/share/hunspell/en_US.aff");
        const QString dic = QStringLiteral("/usr/share/hunspell/en_US.dic");
        if (!QFile::exists(aff) || !QFile::exists(dic)) return;
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                QFile::encodeName(dic).constData());
        // The list's capitalised entries are its proper nouns.
        QFile entries(dic);
        if (!entries.open(QIODevice::ReadOnly)) return;
        while (!entries.atEnd()) {
            const QString entry = QString::fromUtf8(entries.readLine()).section(u'/', 0, 0).trimmed();
            if (!entry.isEmpty() && entry[0].isUpper()) m_properNouns.insert(entry);
        }
    }
    std::mutex m_mutex;
    std::unique_ptr<Hunspell> m_hunspell;
    QSet<QString> m_properNouns;
};

// Countries by their English names, and the cities the time zones are named after.
const QSet<QString>& placeNames() {
    static const QSet<QString> places = [] {
        QSet<QString> names;
        for (const char* const* code = icu::Locale::getISOCountries(); *code; ++code) {
            icu::UnicodeString name;
            icu::Locale(nullptr, *code).getDisplayCountry(icu::Locale::getEnglish(), name);
            if (name.length() >= 2) names.insert(fromIcu(name));
        }
        std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createEnumeration());
        UErrorCode status = U_ZERO_ERROR;
        for (const icu::UnicodeString* id = zones ? zones->snext(status) : nullptr; id && U_SUCCESS(status);
             id = zones->snext(status)) {
            const QString zone = fromIcu(*id);
            const qsizetype slash = zone.lastIndexOf(u'/');
            if (slash > 0 && !zone.startsWith(QLatin1String("Etc/")))
                names.insert(zone.mid(slash + 1).replace(u'_', u' '));
        }
        return names;
    }();
    return places;
}

void addNames(const QString& text, Items& out) {
    static const QRegularExpression run(QStringLiteral(R"(\b\p{Lu}[\p{L}'\-]*(?: \p{Lu}[\p{L}'\-]*)*)"));
    static const QRegularExpression cued(QStringLiteral(
        R"(\b(?:Mr|Mrs|Ms|Miss|Dr|Prof|Sir|Madam)\.? (\p{Lu}[\p{L}'\-]*(?: \p{Lu}[\p{L}'\-]*)*))"));
    static const QRegularExpression organisation(QStringLiteral(
        R"(\b(?:\p{Lu}[\p{L}&'\-]* )+(?:Inc|Ltd|LLC|GmbH|Corp|Co|AG|SA|plc|BV|AB|Foundation|University)\b\.?)"));
    static const QSet<QString> cues{"Mr", "Mrs", "Ms", "Miss", "Dr", "Prof", "Sir", "Madam"};
    // Capitalised in the word list, yet no one's name.
    static const QSet<QString> calendarWords{"Monday",    "Tuesday", "Wednesday", "Thursday", "Friday",
                                             "Saturday",  "Sunday",  "January",   "February", "March",
                                             "April",     "May",     "June",      "July",     "August",
                                             "September", "October", "November",  "December", "I"};
    for (const auto& m : cued.globalMatch(text))
        out.append({m.capturedStart(1), {SensitiveKind::name, m.captured(1)}});
    for (const auto& m : organisation.globalMatch(text))
        if (m.captured().size() >= 2) out.append({m.capturedStart(), {SensitiveKind::name, m.captured()}});
    WordList& words = WordList::shared();
    const QSet<QString>& places = placeNames();
    for (const auto& m : run.globalMatch(text)) {
        const QStringList parts = m.captured().split(u' ');
        // Where each part starts in the text.
        QList<qsizetype> starts;
        for (qsizetype at = m.capturedStart(); const QString& part : parts) {
            starts.append(at);
            at += part.size() + 1;
        }
        // The run from its first word that is no ordinary word on: what precedes it may start a
        // sentence ("Dear Anna"), what follows is a surname even when it is also a word ("Berg").
        qsizetype first = 0;
        while (first < parts.size() && (cues.contains(parts[first]) || calendarWords.contains(parts[first]) ||
                                        words.isWord(parts[first])))
            ++first;
        if (first < parts.size()) {
            const QString name = parts.mid(first).join(u' ');
            if (name.size() >= 2) out.append({starts[first], {SensitiveKind::name, name}});
        }
        // Places may be ordinary words too ("Chad", "Nice"), so they are looked up whole.
        for (qsizetype i = 0; i < parts.size(); ++i)
            for (qsizetype n = std::min<qsizetype>(3, parts.size() - i); n >= 1; --n) {
                const QString candidate = parts.mid(i, n).join(u' ');
                if (places.contains(candidate)) out.append({starts[i], {SensitiveKind::name, candidate}});
            }
    }
}

void addAccounts(const QString& text, Items& out) {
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
using Detector = void (*)(const QString&, Items&);
constexpr Detector kDetectors[] = {addEmails,    addPhones,   addLinks, addDates,
                                   addAddresses, addAccounts, addNames};
constexpr int kNameDetector = 6;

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
    struct Listed {
        int detector;
        qint64 at;
        SensitiveItem item;
    };
    QList<Listed> found;

    void scan(bool final) {
        struct Window {
            qsizetype from, to;
            QList<Listed> found;
        };
        std::vector<Window> windows;
        qsizetype from = ownFrom;
        while (from < buffer.size()) {
            const qsizetype left = buffer.size() - from;
            if (!final && left < kOwnStretch + kContext) break;
            const qsizetype to = left <= kOwnStretch ? buffer.size() : stretchEnd(buffer, from);
            windows.push_back({from, to, {}});
            from = to;
        }
        if (windows.empty()) return;
        parallel::forEach(qsizetype(windows.size()), [&](qsizetype i) {
            if (context) context->throwIfCancelled();
            Window& window = windows[size_t(i)];
            const qsizetype start = std::max<qsizetype>(0, window.from - kContext);
            const QString text = buffer.mid(start, std::min(buffer.size(), window.to + kContext) - start);
            for (int d = 0; d < int(std::size(kDetectors)); ++d) {
                if (d == kNameDetector && !includeNames) continue;
                Items items;
                kDetectors[d](text, items);
                for (const Found& item : items) {
                    const qsizetype at = start + item.at;
                    if (at >= window.from && at < window.to)
                        window.found.append({d, dropped + at, item.item});
                }
            }
        });
        for (const Window& window : windows) found.append(window.found);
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
    std::stable_sort(m->found.begin(), m->found.end(), [](const State::Listed& a, const State::Listed& b) {
        return a.detector != b.detector ? a.detector < b.detector : a.at < b.at;
    });
    QList<SensitiveItem> items;
    items.reserve(m->found.size());
    for (const State::Listed& listed : std::as_const(m->found)) items.append(listed.item);
    m->found.clear();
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
