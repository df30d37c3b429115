#include "ai/SensitiveData.h"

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

using Items = QList<SensitiveItem>;

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

void addEmails(const QString& text, Items& out) {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::UnicodeString pattern(u"[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}");
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    icu::RegexMatcher matcher(pattern, input, UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status)) return;
    while (matcher.find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher.start(status);
        const int32_t end = matcher.end(status);
        out.append({SensitiveKind::email, text.mid(start, end - start)});
    }
}

void addPhones(const QString& text, Items& out) {
    using namespace i18n::phonenumbers;
    std::string region = QLocale::territoryToCode(QLocale::system().territory()).toStdString();
    if (region.size() != 2) region = "US";
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), text.toStdString(), region,
                               PhoneNumberMatcher::VALID, 65535);
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
        const QString raw = QString::fromStdString(match.raw_string()).trimmed();
        if (raw.size() >= 4) out.append({SensitiveKind::phone, raw});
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
        if (link.size() >= 4) out.append({SensitiveKind::link, link});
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
        if (link.size() >= 4 && isKnownHost(host)) out.append({SensitiveKind::link, link});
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
            out.append({SensitiveKind::date, m.captured()});
    for (const auto& m : numeric.globalMatch(text)) {
        int year = m.captured(4).toInt();
        if (m.captured(4).size() == 2) year += 2000;
        const int a = m.captured(1).toInt();
        const int b = m.captured(3).toInt();
        // Either order of day and month, as long as the calendar has the date.
        if (QDate(year, a, b).isValid() || QDate(year, b, a).isValid())
            out.append({SensitiveKind::date, m.captured()});
    }
    for (const auto& m : monthFirst.globalMatch(text))
        if (QDate(m.captured(3).toInt(), monthNumber(m.captured(1)), m.captured(2).toInt()).isValid())
            out.append({SensitiveKind::date, m.captured()});
    for (const auto& m : dayFirst.globalMatch(text))
        if (QDate(m.captured(3).toInt(), monthNumber(m.captured(2)), m.captured(1).toInt()).isValid())
            out.append({SensitiveKind::date, m.captured()});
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
            if (m.captured().size() >= 4) out.append({SensitiveKind::address, m.captured()});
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
    for (const auto& m : cued.globalMatch(text)) out.append({SensitiveKind::name, m.captured(1)});
    for (const auto& m : organisation.globalMatch(text))
        if (m.captured().size() >= 2) out.append({SensitiveKind::name, m.captured()});
    WordList& words = WordList::shared();
    const QSet<QString>& places = placeNames();
    for (const auto& m : run.globalMatch(text)) {
        const QStringList parts = m.captured().split(u' ');
        // The run from its first word that is no ordinary word on: what precedes it may start a
        // sentence ("Dear Anna"), what follows is a surname even when it is also a word ("Berg").
        qsizetype first = 0;
        while (first < parts.size() && (cues.contains(parts[first]) || calendarWords.contains(parts[first]) ||
                                        words.isWord(parts[first])))
            ++first;
        if (first < parts.size()) {
            const QString name = parts.mid(first).join(u' ');
            if (name.size() >= 2) out.append({SensitiveKind::name, name});
        }
        // Places may be ordinary words too ("Chad", "Nice"), so they are looked up whole.
        for (qsizetype i = 0; i < parts.size(); ++i)
            for (qsizetype n = std::min<qsizetype>(3, parts.size() - i); n >= 1; --n) {
                const QString candidate = parts.mid(i, n).join(u' ');
                if (places.contains(candidate)) out.append({SensitiveKind::name, candidate});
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
        if (candidate.size() >= 15) out.append({SensitiveKind::account, candidate});
    }
    for (const auto& m : card.globalMatch(text))
        if (passesLuhn(m.captured())) out.append({SensitiveKind::account, m.captured()});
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

QList<SensitiveItem> detectSensitiveItems(const QString& text, bool includeNames) {
    Items items;
    addEmails(text, items);
    addPhones(text, items);
    addLinks(text, items);
    addDates(text, items);
    addAddresses(text, items);
    addAccounts(text, items);
    if (includeNames) addNames(text, items);
    return items;
}

QSet<QString> detectSensitiveData(const QString& text, bool includeNames) {
    QSet<QString> strings;
    for (const SensitiveItem& item : detectSensitiveItems(text, includeNames)) strings.insert(item.text);
    return strings;
}

bool containsNoneOf(const QString& text, const QSet<QString>& strings) {
    for (const QString& s : strings)
        if (!s.isEmpty() && text.contains(s)) return false;
    return true;
}

}  // namespace zintu::ai
