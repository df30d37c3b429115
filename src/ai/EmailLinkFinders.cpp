#include "ai/SensitiveFinder.h"

#include "platform/ContentType.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <libpsl.h>

#include <algorithm>

namespace zintu::ai {

namespace {

// The letters of the address pattern [A-Z] matched without regard to case: the ASCII letters, and
// the long s and the Kelvin sign, whose case folds to s and k.
bool isPatternLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == 0x017F || u == 0x212A;
}
// [A-Z0-9._%+-]
bool isLocalPart(QChar c) {
    return isPatternLetter(c) || isAsciiDigit(c) || QStringView(u"._%+-").contains(c);
}
// [A-Z0-9.-]
bool isDomainPart(QChar c) { return isPatternLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'-'; }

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

// The top-level domains people write a host under without "www." or a scheme before it: the
// countries', and the first generic ones. A newer generic domain is an ordinary word as often
// ("open", "data", "read", "abc") and reads as a host only with a path after it: "os.open",
// "self.data", "collections.abc" are names in code.
bool writtenBare(const QString& suffix) {
    static const QSet<QString> generic{"com", "net", "org", "edu", "gov", "mil", "int", "info", "biz"};
    return suffix.size() == 2 || generic.contains(suffix);
}

// Whether a name of two labels reads as a file's ("spam.py", "README.md", "setup.sh"): its suffix
// names a kind of text file, and no country of the text's languages (`countries`) has it for its
// domain, as Poland has "pl" and Spain "es" ("sklep.pl").
bool fileName(const QString& name, const QSet<QString>& countries) {
    const QString suffix = name.section(u'.', -1).toLower();
    return !countries.contains(suffix) &&
           ContentType::forFileName(QStringLiteral("file.") + suffix).conformsTo(UniformType::Text);
}

// The country-code domains of the countries whose languages `languages` are first (Poland's for
// Polish, Spain's for Spanish), and of those of the languages whose texts this reads most, which
// mention one another's hosts ("sklep.pl" in an English letter).
QSet<QString> domainsOf(QStringList languages) {
    languages += {"en", "de", "fr", "es", "it", "nl", "pl", "pt", "tr"};
    QSet<QString> domains;
    for (const QString& language : std::as_const(languages)) {
        const QString code = QLocale::territoryToCode(QLocale(language).territory()).toLower();
        if (code.size() == 2) domains.insert(code == u"gb" ? QStringLiteral("uk") : code);
    }
    return domains;
}

QString withoutTrailingPunctuation(QString text) {
    while (!text.isEmpty() && QStringLiteral(".,;:!?)]}'\"").contains(text.back())) text.chop(1);
    return text;
}

const QRegularExpression& schemedLink() {
    static const QRegularExpression pattern(QStringLiteral(R"((?:https?|ftp)://[^\s<>"]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
const QRegularExpression& bareLink() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<![@\w.\-/])(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}(?::\d+)?(?:/[^\s<>"]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Where a link with its scheme can start: its scheme's length before a "://".
std::vector<qsizetype> schemedLinkStarts(const QString& text) {
    std::vector<qsizetype> starts;
    for (qsizetype at = text.indexOf(u"://"); at >= 0; at = text.indexOf(u"://", at + 1))
        for (const qsizetype scheme : {5, 4, 3})
            if (at >= scheme && (starts.empty() || starts.back() < at - scheme))
                starts.push_back(at - scheme);
    return starts;
}

// Where a link without one can start: at a letter or digit that no word character, @, point,
// hyphen or slash stands before, in a run of the characters of a host name ([a-z0-9.-]) that holds
// a point and two letters after the start.
std::vector<qsizetype> bareLinkStarts(const QString& text) {
    const auto inHost = [](QChar c) {
        return isPatternLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'-';
    };
    const auto before = [](QChar c) {
        return isAsciiCapital(c) || (c >= u'a' && c <= u'z') || isAsciiDigit(c) ||
               QStringView(u"_@.-/").contains(c);
    };
    std::vector<qsizetype> starts;
    const qsizetype n = text.size();
    for (qsizetype run = 0; run < n;) {
        if (!inHost(text[run])) {
            ++run;
            continue;
        }
        qsizetype end = run;
        while (end < n && inHost(text[end])) ++end;
        // The last point in the run with two letters after it.
        qsizetype point = -1;
        for (qsizetype at = end - 3; at > run && point < 0; --at)
            if (text[at] == u'.' && isPatternLetter(text[at + 1]) && isPatternLetter(text[at + 2]))
                point = at;
        for (qsizetype at = run; at < point; ++at)
            if ((isPatternLetter(text[at]) || isAsciiDigit(text[at])) && (at == 0 || !before(text[at - 1])))
                starts.push_back(at);
        run = end;
    }
    return starts;
}

void addLinks(const QString& text, Items& out, const QSet<QString>& countries) {
    QList<std::pair<qsizetype, qsizetype>> taken;
    const bool wellFormed = wellFormedUtf16(text);
    forEachMatchAt(schemedLink(), text, schemedLinkStarts(text), wellFormed,
                   [&](const QRegularExpressionMatch& match) {
                       const QString link = withoutTrailingPunctuation(match.captured());
                       if (link.size() >= 4) out.append({match.capturedStart(), {SensitiveKind::link, link}});
                       taken.append({match.capturedStart(), match.capturedEnd()});
                   });
    forEachMatchAt(
        bareLink(), text, bareLinkStarts(text), wellFormed, [&](const QRegularExpressionMatch& match) {
            const bool inside = std::any_of(taken.begin(), taken.end(), [&](const auto& span) {
                return match.capturedStart() >= span.first && match.capturedStart() < span.second;
            });
            const qsizetype end = match.capturedEnd();
            // The domain of an e-mail address is part of the address.
            if (inside || (end < text.size() && text[end] == u'@')) return;
            const QString link = withoutTrailingPunctuation(match.captured());
            QString host = link.section(u'/', 0, 0).section(u':', 0, 0);
            // A host written with its suffix in capitals is a name in code ("ASP.NET"), not an
            // address.
            const QString suffix = host.section(u'.', -1);
            if (suffix.size() >= 2 && suffix == suffix.toUpper()) return;
            if (link.size() < 4 || !isKnownHost(host)) return;
            // Without "www." before it, a dotted name is a host where it reads as one: under a
            // domain people write bare, not called or run on as code is ("f.read()",
            // "float.as_integer_ratio"), and of two labels only where it is no file's name
            // ("spam.py"). A path after it says it is a link.
            if (!host.startsWith(QStringLiteral("www."), Qt::CaseInsensitive) && !link.contains(u'/')) {
                const bool call = end < text.size() && QStringView(u"(_[").contains(text[end]);
                if (call || !writtenBare(suffix.toLower()) ||
                    (host.count(u'.') == 1 && fileName(host, countries)))
                    return;
            }
            out.append({match.capturedStart(), {SensitiveKind::link, link}});
        });
}

class EmailFinder : public SensitiveFinder {
public:
    void find(const QString& window, qsizetype, qsizetype, Items& out) override { addEmails(window, out); }
};

class LinkFinder : public SensitiveFinder {
public:
    void begin(const TextTraits& traits) override { m_countries = domainsOf(traits.languages); }
    void find(const QString& window, qsizetype, qsizetype, Items& out) override {
        addLinks(window, out, m_countries);
    }

private:
    QSet<QString> m_countries;
};

}  // namespace

std::vector<StartedPattern> linkPatterns() {
    return {{"schemed link", &schemedLink(), schemedLinkStarts}, {"bare link", &bareLink(), bareLinkStarts}};
}

std::unique_ptr<SensitiveFinder> makeEmailFinder() { return std::make_unique<EmailFinder>(); }
std::unique_ptr<SensitiveFinder> makeLinkFinder() { return std::make_unique<LinkFinder>(); }

}  // namespace zintu::ai
