#include "ai/SensitiveFinder.h"

#include <algorithm>

namespace zintu::ai {

namespace {

// The signs that part an amount's thousands: a comma, a point, an apostrophe (Switzerland), a
// blank, and the no-break and thin spaces typesetting puts there.
bool thousandsSign(QChar c) {
    const char16_t u = c.unicode();
    return u == u',' || u == u'.' || u == u'\'' || u == u' ' || u == 0x00A0 || u == 0x202F || u == 0x2009;
}

bool decimalSign(QChar c) { return c == u'.' || c == u','; }

// How many ASCII digits stand from `at` on.
qsizetype digitsFrom(QStringView text, qsizetype at) {
    qsizetype end = at;
    while (end < text.size() && isAsciiDigit(text[end])) ++end;
    return end - at;
}

}  // namespace

qsizetype amountEnd(QStringView text, qsizetype at) {
    if (at >= text.size() || !isAsciiDigit(text[at])) return -1;
    // The start of a figure, not a later part of one: not after a digit, a plus sign, or a point
    // or an apostrophe after a digit ("34.56" of "06.12.34.56"); after a comma only where the
    // comma parts the fields of a list or a table ("259523,9710.69"), not the thousands of an
    // amount ("234.56" of "1,234.56").
    if (at > 0 && (isAsciiDigit(text[at - 1]) || text[at - 1] == u'+')) return -1;
    const qsizetype lead = digitsFrom(text, at);
    if (at > 0) {
        const QChar before = text[at - 1];
        if (at > 1 && isAsciiDigit(text[at - 2])) {
            if (before == u'.' || before == u'\'') return -1;
            qsizetype digitsBefore = 0;
            while (digitsBefore < std::min<qsizetype>(4, at - 1) && isAsciiDigit(text[at - 2 - digitsBefore]))
                ++digitsBefore;
            if (before == u',' && lead == 3 && digitsBefore <= 3) return -1;
        }
    }
    // The whole part: the leading digits, then as many groups of three as follow them, parted by
    // one sign throughout; or the leading digits alone.
    qsizetype whole = at + lead;
    QChar grouping;
    if (lead <= 3) {
        qsizetype end = whole;
        while (end + 4 <= text.size() && thousandsSign(text[end]) &&
               (grouping.isNull() || text[end] == grouping) && digitsFrom(text, end + 1) == 3) {
            grouping = text[end];
            end += 4;
        }
        whole = end;
    }
    // The decimals: a sign other than the one parting the thousands, one or two digits, and no
    // further digits or groups after them.
    if (whole + 1 >= text.size() || !decimalSign(text[whole]) || text[whole] == grouping) return -1;
    const qsizetype decimals = digitsFrom(text, whole + 1);
    const qsizetype end = whole + 1 + decimals;
    if (decimals < 1 || decimals > 2) return -1;
    if (end + 1 < text.size() && (decimalSign(text[end]) || text[end] == u'\'') &&
        isAsciiDigit(text[end + 1]))
        return -1;
    return end;
}

}  // namespace zintu::ai
