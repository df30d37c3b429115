#include "ai/AccountFinder.h"
#include "ai/SensitiveFinder.h"

#include <QRegularExpression>

namespace zintu::ai {

namespace {

// Whether thirteen ASCII digits stand in a row, each after the one before or after a single
// blank or hyphen: as many as the shortest card's number has. A log's lines hold numbers, but
// rarely one this long.
bool holdsCardDigits(QStringView text) {
    constexpr int kFewestCardDigits = 13;
    int digits = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (isAsciiDigit(text[at])) {
            if (++digits >= kFewestCardDigits) return true;
        } else if (!(digits > 0 && (text[at] == u' ' || text[at] == u'-') && at + 1 < text.size() &&
                     isAsciiDigit(text[at + 1]))) {
            digits = 0;
        }
    }
    return false;
}

const QRegularExpression& ibanPattern() {
    static const QRegularExpression iban(QStringLiteral(R"(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]){11,30}\b)"));
    return iban;
}
const QRegularExpression& cardPattern() {
    static const QRegularExpression card(QStringLiteral(R"(\b\d(?:[ \-]?\d){12,18}\b)"));
    return card;
}

// A character of a word to both patterns' \b, whether they read the character tables or not.
bool asciiWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}
// Where a digit may start: an ASCII one, or another script's or a surrogate, which the pattern's
// own run tells (its \d takes them where it is told to read the character tables).
bool mayStartDigit(char16_t c) {
    return c < 0x80 ? c >= u'0' && c <= u'9' : QChar::isSurrogate(c) || QChar::isDigit(c);
}

// Where an IBAN can start: two ASCII capitals after no ASCII character of a word, and digits.
std::vector<qsizetype> ibanStarts(const QString& text) {
    std::vector<qsizetype> starts;
    const char16_t* s = QStringView(text).utf16();
    const auto capital = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
    for (qsizetype at = 0; at + 4 <= text.size(); ++at)
        if (capital(s[at]) && capital(s[at + 1]) && mayStartDigit(s[at + 2]) &&
            !(at > 0 && asciiWordChar(s[at - 1])))
            starts.push_back(at);
    return starts;
}

// Where a card's number can start: a digit after no ASCII character of a word (nor another digit)
// that thirteen digits follow, each after the one before or after a single blank or hyphen. Past
// a character that is not ASCII the pattern's own run tells, as that may be another script's digit.
std::vector<qsizetype> cardStarts(const QString& text) {
    constexpr int kFewestCardDigits = 13;
    std::vector<qsizetype> starts;
    const char16_t* s = QStringView(text).utf16();
    const qsizetype n = text.size();
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const auto holdsCard = [&](qsizetype at) {
        int digits = 0;
        for (qsizetype i = at; i < n; ++i) {
            const char16_t c = s[i];
            if (c >= 0x80) return true;
            if (digit(c)) {
                if (++digits >= kFewestCardDigits) return true;
            } else if (!((c == u' ' || c == u'-') && digits > 0 && i + 1 < n &&
                         (digit(s[i + 1]) || s[i + 1] >= 0x80))) {
                return false;
            }
        }
        return false;
    };
    for (qsizetype at = 0; at < n; ++at)
        if (mayStartDigit(s[at]) && !(at > 0 && asciiWordChar(s[at - 1])) && holdsCard(at))
            starts.push_back(at);
    return starts;
}

// (Each pattern is run only where it can start: a window of prose holds few such places, and a
// search tries every character of it.)
void addAccounts(const QString& text, Items& out) {
    const bool wellFormed = wellFormedUtf16(text);
    // (An IBAN starts with two capitals and two digits.)
    if (holdsRun(text, capitalChar, capitalChar, digitChar, digitChar)) {
        forEachMatchAt(ibanPattern(), text, ibanStarts(text), wellFormed,
                       [&](const QRegularExpressionMatch& m) {
                           // A match may run into the next word: the longest prefix that checks out counts.
                           QString candidate = m.captured();
                           while (candidate.size() >= 15 && !isValidIban(candidate)) {
                               const qsizetype space = candidate.lastIndexOf(u' ');
                               candidate = space > 0 ? candidate.left(space) : QString();
                           }
                           if (candidate.size() >= 15)
                               out.append({m.capturedStart(), {SensitiveKind::account, candidate}});
                       });
    }
    // The whole part of an amount is no card's number, however its digits add up.
    if (holdsCardDigits(text)) {
        forEachMatchAt(cardPattern(), text, cardStarts(text), wellFormed,
                       [&](const QRegularExpressionMatch& m) {
                           if (passesLuhn(m.captured()) && amountEnd(text, m.capturedStart()) < 0)
                               out.append({m.capturedStart(), {SensitiveKind::account, m.captured()}});
                       });
    }
}

class AccountFinder : public SensitiveFinder {
public:
    void find(const QString& window, qsizetype, qsizetype, Items& out) override { addAccounts(window, out); }
};

}  // namespace

std::unique_ptr<SensitiveFinder> makeAccountFinder() { return std::make_unique<AccountFinder>(); }

std::vector<StartedPattern> accountPatterns() {
    return {{"IBAN", &ibanPattern(), ibanStarts}, {"card", &cardPattern(), cardStarts}};
}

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

}  // namespace zintu::ai
