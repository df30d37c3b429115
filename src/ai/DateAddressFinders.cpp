#include "ai/SensitiveFinder.h"

#include <QDate>
#include <QRegularExpression>

namespace zintu::ai {

namespace {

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

class DateFinder : public SensitiveFinder {
public:
    void find(const QString& window, qsizetype, Items& out) override { addDates(window, out); }
};

class AddressFinder : public SensitiveFinder {
public:
    void find(const QString& window, qsizetype, Items& out) override { addAddresses(window, out); }
};

}  // namespace

std::unique_ptr<SensitiveFinder> makeDateFinder() { return std::make_unique<DateFinder>(); }
std::unique_ptr<SensitiveFinder> makeAddressFinder() { return std::make_unique<AddressFinder>(); }

}  // namespace zintu::ai
