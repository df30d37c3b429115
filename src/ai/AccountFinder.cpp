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

void addAccounts(const QString& text, Items& out) {
    static const QRegularExpression iban(QStringLiteral(R"(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]){11,30}\b)"));
    static const QRegularExpression card(QStringLiteral(R"(\b\d(?:[ \-]?\d){12,18}\b)"));
    // (An IBAN starts with two capitals and two digits.)
    if (holdsRun(text, capitalChar, capitalChar, digitChar, digitChar)) {
        for (const auto& m : iban.globalMatch(text)) {
            // A match may run into the next word: the longest prefix that checks out counts.
            QString candidate = m.captured();
            while (candidate.size() >= 15 && !isValidIban(candidate)) {
                const qsizetype space = candidate.lastIndexOf(u' ');
                candidate = space > 0 ? candidate.left(space) : QString();
            }
            if (candidate.size() >= 15) out.append({m.capturedStart(), {SensitiveKind::account, candidate}});
        }
    }
    // The whole part of an amount is no card's number, however its digits add up.
    if (holdsCardDigits(text)) {
        for (const auto& m : card.globalMatch(text))
            if (passesLuhn(m.captured()) && amountEnd(text, m.capturedStart()) < 0)
                out.append({m.capturedStart(), {SensitiveKind::account, m.captured()}});
    }
}

class AccountFinder : public SensitiveFinder {
public:
    void find(const QString& window, qsizetype, qsizetype, Items& out) override { addAccounts(window, out); }
};

}  // namespace

std::unique_ptr<SensitiveFinder> makeAccountFinder() { return std::make_unique<AccountFinder>(); }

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
