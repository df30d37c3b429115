// Smart Redact measured on the project's own letters, notes and prose in nine languages, with
// personal data planted in them (redaction-set/README.md): per language and half, what is hidden,
// every mention of a person (the names written whole and the parts of them met again), the dates,
// and how many ordinary words are blacked out. The first half is what the detectors were tuned
// on; the second is only measured.
#include "ai/SensitiveData.h"
#include "ai/TextRedaction.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <map>

using namespace zintu::ai;

namespace {

struct Planted {
    QString kind;    // name, phone, email, iban, place, keep, or one that is not counted
    QString region;  // a phone number's
    bool shapeOnly = false;
    qsizetype at = 0, length = 0;
    QString text;
};

struct Document {
    QString language, half;
    QString text;
    QList<Planted> planted;
};

Document readDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("can't read %s", qPrintable(path));
    const QString marked = QString::fromUtf8(file.readAll());
    Document document;
    // "en.txt", "en-notes.txt": English.
    document.language = QFileInfo(path).completeBaseName().section(u'-', 0, 0);
    document.half = QFileInfo(path).dir().dirName();
    static const QRegularExpression mark(QStringLiteral(R"(\[\[([a-z]+)(?::([A-Z]{2})(\?)?)?:([^\]]+)\]\])"));
    qsizetype from = 0;
    for (const auto& m : mark.globalMatch(marked)) {
        document.text += QStringView(marked).mid(from, m.capturedStart() - from);
        Planted item{m.captured(1),        m.captured(2),       m.capturedLength(3) > 0,
                     document.text.size(), m.capturedLength(4), m.captured(4)};
        document.text += item.text;
        document.planted.append(item);
        from = m.capturedEnd();
    }
    document.text += QStringView(marked).mid(from);
    return document;
}

// Which characters of the text come out blacked out: the strings found, longest first, each where
// it stands as a whole word on what the longer ones left, as the redactor replaces them; a kept
// string takes its place as they do, but stays. Checked against the redactor's own output.
std::vector<bool> blackedOut(const QString& text, const QSet<QString>& found, const QSet<QString>& kept) {
    QList<std::pair<QString, bool>> strings;  // a string, and whether it is kept
    for (const QString& s : found) strings.append({s, false});
    for (const QString& s : kept)
        if (!found.contains(s)) strings.append({s, true});
    std::sort(strings.begin(), strings.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.first < b.first;
    });
    std::vector<bool> covered(size_t(text.size()), false), taken(size_t(text.size()), false);
    std::map<qsizetype, QString> replaced;
    for (const auto& [s, keep] : strings) {
        if (s.isEmpty()) continue;
        for (qsizetype at = text.indexOf(s); at >= 0; at = text.indexOf(s, at + 1)) {
            if (!standsAlone(text, at, s.size())) continue;
            if (std::any_of(taken.begin() + at, taken.begin() + at + s.size(), [](bool c) { return c; }))
                continue;
            std::fill(taken.begin() + at, taken.begin() + at + s.size(), true);
            if (!keep) {
                std::fill(covered.begin() + at, covered.begin() + at + s.size(), true);
                replaced[at] = s;
            }
            at += s.size() - 1;
        }
    }
    QString expected;
    qsizetype from = 0;
    for (const auto& [at, s] : replaced) {
        expected += QStringView(text).mid(from, at - from) + replacementRun(s);
        from = at + s.size();
    }
    expected += QStringView(text).mid(from);
    bool verified = false;
    if (expected != redactedText(text, found, &verified, kept) || !verified)
        qFatal("the coverage differs from the redactor's output");
    return covered;
}

// How many items of a kind were planted, and how many came out as they should: hidden, or for a
// reference kept.
struct Count {
    int planted = 0, right = 0;
};

// The kinds counted, and which of an item's characters must come out blacked out (none, for a
// reference).
enum class Must { hideLetters, hideDigits, hidePrinted, keep };
const std::map<QString, Must>& countedKinds() {
    static const std::map<QString, Must> kinds{{"name", Must::hideLetters},    {"mention", Must::hideLetters},
                                               {"phone", Must::hideDigits},    {"email", Must::hidePrinted},
                                               {"iban", Must::hidePrinted},    {"place", Must::hideLetters},
                                               {"keep", Must::keep},           {"date", Must::hidePrinted},
                                               {"homonym", Must::hideLetters}, {"thing", Must::keep}};
    return kinds;
}

struct Tally {
    std::map<QString, Count> kinds;
    int words = 0, wordsBlacked = 0;
    QStringList misses;

    Tally& operator+=(const Tally& other) {
        for (const auto& [kind, count] : other.kinds) {
            kinds[kind].planted += count.planted;
            kinds[kind].right += count.right;
        }
        words += other.words, wordsBlacked += other.wordsBlacked;
        misses += other.misses;
        return *this;
    }
    Count operator[](const QString& kind) const {
        const auto found = kinds.find(kind);
        return found == kinds.end() ? Count{} : found->second;
    }
    double perTenThousand() const { return words ? 10'000.0 * wordsBlacked / words : 0; }
    Count people() const {
        return {(*this)["name"].planted + (*this)["mention"].planted,
                (*this)["name"].right + (*this)["mention"].right};
    }
};

Tally measure(const Document& document) {
    QSet<QString> kept;
    const QSet<QString> found = detectSensitiveData(document.text, true, nullptr, &kept);
    const std::vector<bool> covered = blackedOut(document.text, found, kept);
    const auto any = [](auto from, auto to) { return std::any_of(from, to, [](bool c) { return c; }); };
    const auto right = [&](const Planted& p, Must must) {
        if (must == Must::keep) return !any(covered.begin() + p.at, covered.begin() + p.at + p.length);
        bool counted = false;
        for (qsizetype i = p.at; i < p.at + p.length; ++i) {
            const QChar c = document.text[i];
            if (must == Must::hideLetters  ? !c.isLetter()
                : must == Must::hideDigits ? !c.isDigit()
                                           : c.isSpace())
                continue;
            counted = true;
            if (!covered[size_t(i)]) return false;
        }
        return counted;
    };
    Tally t;
    std::vector<bool> plantedAt(size_t(document.text.size()), false);
    for (const Planted& p : document.planted) {
        std::fill(plantedAt.begin() + p.at, plantedAt.begin() + p.at + p.length, true);
        const auto kind = countedKinds().find(p.kind);
        if (kind == countedKinds().end()) continue;
        Count& count = t.kinds[p.kind];
        ++count.planted;
        if (right(p, kind->second))
            ++count.right;
        else
            t.misses.append(document.half + '/' + document.language + ' ' + p.kind + ": " + p.text);
    }
    static const QRegularExpression word(QStringLiteral(R"(\p{L}[\p{L}\p{M}]*(?:['’]\p{L}+)*)"));
    for (const auto& m : word.globalMatch(document.text)) {
        if (plantedAt[size_t(m.capturedStart())]) continue;
        ++t.words;
        if (any(covered.begin() + m.capturedStart(), covered.begin() + m.capturedEnd())) {
            ++t.wordsBlacked;
            t.misses.append(document.half + '/' + document.language + " word: " + m.captured());
        }
    }
    return t;
}

}  // namespace

class AiRedactionSetTest : public QObject {
    Q_OBJECT

    QList<Document> m_documents;

private Q_SLOTS:
    void initTestCase() {
        QDirIterator files(QStringLiteral(":/redaction-set"), {QStringLiteral("*.txt")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) m_documents.append(readDocument(files.next()));
        std::sort(m_documents.begin(), m_documents.end(), [](const Document& a, const Document& b) {
            return std::pair(a.half != u"tuning", a.language) < std::pair(b.half != u"tuning", b.language);
        });
        QCOMPARE(m_documents.size(), 34);
    }

    // The set itself: every planted number is one its region's plan holds (or, marked so, one in its
    // shape that the plan leaves unassigned), in more than 25 regions.
    void plantedNumbersAreReal() {
        using namespace i18n::phonenumbers;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        QSet<QString> regions;
        for (const Document& document : m_documents)
            for (const Planted& p : document.planted) {
                if (p.kind != u"phone") continue;
                regions.insert(p.region);
                PhoneNumber number;
                QCOMPARE(util.Parse(p.text.toStdString(), p.region.toStdString(), &number),
                         PhoneNumberUtil::NO_PARSING_ERROR);
                QVERIFY2(util.IsValidNumber(number) != p.shapeOnly, qPrintable(p.region + ' ' + p.text));
            }
        QVERIFY2(regions.size() > 25, qPrintable(QString::number(regions.size())));
    }

    void measured() {
        std::map<std::pair<QString, QString>, Tally> byHalf;
        std::map<QString, Tally> byLanguage;
        Tally total;
        for (const Document& document : m_documents) {
            const Tally t = measure(document);
            byHalf[{document.half, document.language}] += t;
            byLanguage[document.language] += t;
            total += t;
        }
        QString table = QStringLiteral(
            "\n| half | language | names whole | names left | mentions hidden | dates | phones | e-mails | "
            "IBANs | "
            "references kept | places | name parts used as words, hidden | name parts used as things, kept | "
            "ordinary words blacked out per 10,000 "
            "|\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        const auto row = [&](const QString& half, const QString& language, const Tally& t) {
            const auto cell = [&](const char* kind) {
                return QStringLiteral(" %1/%2 |").arg(t[kind].right).arg(t[kind].planted);
            };
            // Every mention of a person: the names written whole, and the parts of them met again.
            const Count people = t.people();
            table += QStringLiteral("| %1 | %2 |").arg(half, language) + cell("name") +
                     QStringLiteral(" %1 |").arg(t["name"].planted - t["name"].right) +
                     QStringLiteral(" %1/%2 |").arg(people.right).arg(people.planted) + cell("date") +
                     cell("phone") + cell("email") + cell("iban") + cell("keep") + cell("place") +
                     cell("homonym") + cell("thing") +
                     QStringLiteral(" %1 (%2 of %3) |\n")
                         .arg(t.perTenThousand(), 0, 'f', 0)
                         .arg(t.wordsBlacked)
                         .arg(t.words);
        };
        for (const auto& [key, t] : byHalf) row(key.first, key.second, t);
        row(QStringLiteral("both"), QStringLiteral("all"), total);
        qInfo().noquote() << table;
        qInfo().noquote() << "Left or taken:\n  " + total.misses.join(QStringLiteral("\n  "));

        const auto share = [&](const char* kind) {
            return total[kind].planted ? double(total[kind].right) / total[kind].planted : 1.0;
        };
        QCOMPARE(share("email"), 1.0);
        QCOMPARE(share("iban"), 1.0);
        QVERIFY2(share("phone") >= 0.99, qPrintable(QString::number(share("phone"))));
        QVERIFY2(share("name") >= 0.98, qPrintable(QString::number(share("name"))));
        const Count people = total.people();
        QVERIFY2(people.right >= 0.99 * people.planted,
                 qPrintable(QStringLiteral("%1 of %2 mentions").arg(people.right).arg(people.planted)));
        QCOMPARE(share("keep"), 1.0);
        QCOMPARE(share("thing"), 1.0);
        QVERIFY2(share("date") >= 0.99, qPrintable(QString::number(share("date"))));
        for (const auto& [language, t] : byLanguage)
            QVERIFY2(t.perTenThousand() <= 30,
                     qPrintable(language + ": " + QString::number(t.perTenThousand())));
    }
};

QTEST_MAIN(AiRedactionSetTest)
#include "tst_ai_redaction_set.moc"
