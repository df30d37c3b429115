// Smart Redact measured on the project's own letters, notes and prose in nine languages, with
// personal data planted in them (redaction-set/README.md): per language and half, what is hidden,
// every mention of a person (the names written whole and the parts of them met again), the dates,
// and how many ordinary words are blacked out. The first half is what the detectors were tuned
// on; the second is only measured. Beside it, running text that names nobody (the message
// catalogues Debian ships, over 100,000 words a language), short texts in the shapes of lists,
// forms and tables, and the set's letters joined into one file that changes language. And the
// gate (redaction-gate/README.md): over 2,000 generated documents held to the answers main gave
// on them, and a sample of translated technical documentation.
#include "ai/SensitiveData.h"
#include "ai/TextRedaction.h"

#include "RedactionGate.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <map>

using namespace zintu::ai;
using zintu::testing::GateDocument;
using zintu::testing::gateDocuments;

namespace {

struct Planted {
    QString kind;    // name, phone, email, iban, place, keep, or one that is not counted
    QString shape;   // where the gate's documents say: greeting, sign-off, list, column...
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

// A marked text as it is read: the marks taken out, each item where it stands.
Document parseMarked(const QString& marked) {
    Document document;
    static const QRegularExpression mark(
        QStringLiteral(R"(\[\[([a-z]+)(?:/([a-z-]+))?(?::([A-Z]{2})(\?)?)?:([^\]]+)\]\])"));
    qsizetype from = 0;
    for (const auto& m : mark.globalMatch(marked)) {
        document.text += QStringView(marked).mid(from, m.capturedStart() - from);
        Planted item{m.captured(1),        m.captured(2),       m.captured(3), m.capturedLength(4) > 0,
                     document.text.size(), m.capturedLength(5), m.captured(5)};
        document.text += item.text;
        document.planted.append(item);
        from = m.capturedEnd();
    }
    document.text += QStringView(marked).mid(from);
    return document;
}

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("can't read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

Document readDocument(const QString& path) {
    Document document = parseMarked(readResource(path));
    // "en.txt", "en-notes.txt": English.
    document.language = QFileInfo(path).completeBaseName().section(u'-', 0, 0);
    document.half = QFileInfo(path).dir().dirName();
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
// reference or a place kept.
struct Count {
    int planted = 0, right = 0;
};

// The kinds counted, and which of an item's characters must come out blacked out (none, for a
// reference or a place).
enum class Must { hideLetters, hideDigits, hidePrinted, keep };
const std::map<QString, Must>& countedKinds() {
    static const std::map<QString, Must> kinds{{"name", Must::hideLetters},    {"mention", Must::hideLetters},
                                               {"phone", Must::hideDigits},    {"email", Must::hidePrinted},
                                               {"iban", Must::hidePrinted},    {"place", Must::keep},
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

// What came out of one document: whether each planted item of a counted kind came out as it
// should, in the order they stand, and which of the ordinary words (every word outside an item,
// counted in order) came out blacked out.
struct Outcome {
    std::vector<bool> right;
    QList<int> blacked;
    QStringList blackedWords;
    int words = 0;
};

Outcome judge(const Document& document) {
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
    Outcome outcome;
    std::vector<bool> plantedAt(size_t(document.text.size()), false);
    for (const Planted& p : document.planted) {
        std::fill(plantedAt.begin() + p.at, plantedAt.begin() + p.at + p.length, true);
        const auto kind = countedKinds().find(p.kind);
        if (kind != countedKinds().end()) outcome.right.push_back(right(p, kind->second));
    }
    static const QRegularExpression word(QStringLiteral(R"(\p{L}[\p{L}\p{M}]*(?:['’]\p{L}+)*)"));
    for (const auto& m : word.globalMatch(document.text)) {
        if (plantedAt[size_t(m.capturedStart())]) continue;
        if (any(covered.begin() + m.capturedStart(), covered.begin() + m.capturedEnd())) {
            outcome.blacked.append(outcome.words);
            outcome.blackedWords.append(m.captured());
        }
        ++outcome.words;
    }
    return outcome;
}

Tally measure(const Document& document) {
    const Outcome outcome = judge(document);
    Tally t;
    size_t i = 0;
    for (const Planted& p : document.planted) {
        if (!countedKinds().contains(p.kind)) continue;
        Count& count = t.kinds[p.kind];
        ++count.planted;
        if (outcome.right[i++])
            ++count.right;
        else
            t.misses.append(document.half + '/' + document.language + ' ' + p.kind + ": " + p.text);
    }
    t.words = outcome.words;
    t.wordsBlacked = int(outcome.blacked.size());
    for (const QString& word : outcome.blackedWords)
        t.misses.append(document.half + '/' + document.language + " word: " + word);
    return t;
}

// ---- running text that names nobody

// The message catalogues read, in this order, for each language: what a Debian system's own tools
// say to the people who use them, as translated for each language (GPL and LGPL, with their
// packages; scripts/setup-deps installs those that are not on every system). English is the
// catalogues' own text, as the German ones hold it. No catalogue of names (languages, countries,
// places) is among them.
const QStringList& corpusDomains() {
    static const QStringList domains{"coreutils",     "dpkg",       "bash",
                                     "tar",           "git",        "libc",
                                     "glib20",        "gtk30",      "gtk30-properties",
                                     "gnupg2",        "dpkg-dev",   "gettext-tools",
                                     "apt",           "shadow",     "make",
                                     "sane-backends", "libexif-12", "gdk-pixbuf",
                                     "sed",           "grep",       "findutils",
                                     "diffutils"};
    return domains;
}
// How many words of running text each language is measured on, at least: the catalogues are read
// up to it and no further.
constexpr qsizetype kCorpusWords = 100'000;

const QRegularExpression& wordPattern() {
    static const QRegularExpression word(QStringLiteral(R"(\p{L}[\p{L}\p{M}]*(?:['’]\p{L}+)*)"));
    return word;
}

// The messages of a gettext catalogue: each original with its translation, in the catalogue's
// order, without the context an original may carry. A plural's forms are parted by a zero byte.
QList<std::pair<QByteArray, QByteArray>> catalogueMessages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray mo = file.readAll();
    const auto word = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 4 > mo.size()) return 0;
        return quint32(uchar(mo[at])) | quint32(uchar(mo[at + 1])) << 8 | quint32(uchar(mo[at + 2])) << 16 |
               quint32(uchar(mo[at + 3])) << 24;
    };
    if (word(0) != 0x950412de) return {};
    const quint32 count = word(8), originals = word(12), translations = word(16);
    QList<std::pair<QByteArray, QByteArray>> messages;
    const auto string = [&](quint32 table, quint32 i) {
        const quint32 length = word(table + 8 * qsizetype(i)), offset = word(table + 8 * qsizetype(i) + 4);
        return qsizetype(offset) + length <= mo.size() ? mo.mid(offset, length) : QByteArray();
    };
    for (quint32 i = 0; i < count; ++i) {
        // An original may carry its context before a byte 4 ("Color name\4Dark Orange"), which
        // no one reads.
        const QByteArray original = string(originals, i);
        messages.append({original.mid(original.indexOf('\x04') + 1), string(translations, i)});
    }
    return messages;
}

// Whether a message says who wrote, packaged or translated a program, or where to reach them:
// the names and addresses this text is meant to be without. Told by the original, in English.
bool creditsSomeone(const QByteArray& original) {
    static const QRegularExpression credits(
        QStringLiteral(
            R"(written by|packaged by|copyright|\(c\)|©|translator|author|maintain|report (?:bugs|)"
            R"(translation)|home ?page|e-?mail|@|://|www\.)"),
        QRegularExpression::CaseInsensitiveOption);
    return original.isEmpty() || QString::fromUtf8(original).contains(credits);
}

// The messages of a domain that are people's names (the authors a program lists, "David M.
// Ihnat", "F. Pinard"): two to four capitalised words or initials, none in capitals, which the
// German translators left as they are but for their accents ("Padraig Brady": "Pádraig Brady"),
// as they translate every label ("Dark Orange": "Dunkles Orange"). Other languages' translators
// may write them out or over ("François Pinard", "Kayvan Ağaiepur").
QSet<QByteArray> peopleNamed(const QString& domain) {
    static const QRegularExpression name(QStringLiteral(
        R"(^(?:(?:\p{Lu}\.|\p{Lu}[\p{Ll}'’-]*(?:\p{Lu}\p{Ll}+)?) ){1,3}\p{Lu}[\p{Ll}'’-]*(?:\p{Lu}\p{Ll}+)?$)"));
    const auto plain = [](const QByteArray& message) {
        QString text = QString::fromUtf8(message).normalized(QString::NormalizationForm_D);
        text.removeIf([](QChar c) { return c.isMark(); });
        return text;
    };
    QSet<QByteArray> names;
    for (const auto& [original, translation] :
         catalogueMessages(QStringLiteral("/usr/share/locale/de/LC_MESSAGES/%1.mo").arg(domain)))
        if (QString::fromUtf8(original).contains(name) && plain(original) == plain(translation))
            names.insert(original);
    return names;
}

// A message as a person reads it: its format codes, keyboard accelerators, markup, options and
// paths taken out.
QString readable(const QByteArray& message) {
    static const QList<std::pair<QRegularExpression, QString>> cuts{
        // printf's and Python's codes, shell and brace variables
        {QRegularExpression(
             QStringLiteral(R"(%(?:\d+\$)?[-+ 0#']*(?:\d+|\*)?(?:\.(?:\d+|\*))?)"
                            R"((?:hh|h|ll|l|L|q|j|z|Z|t|I64|<PRI\w+>)?[diouxXeEfFgGaAcspnm%])")),
         QStringLiteral(" ")},
        {QRegularExpression(QStringLiteral(R"(%\([A-Za-z_]+\)[sd]|\$\{?\w+\}?|\{\w*\})")),
         QStringLiteral(" ")},
        // markup and its entities
        {QRegularExpression(QStringLiteral(R"(</?[A-Za-z][^<>]*>|&[a-z]+;)")), QStringLiteral(" ")},
        // accelerators: an underscore, ampersand or tilde before a letter
        {QRegularExpression(QStringLiteral(R"([_&~](?=\p{L}))")), QString()},
        // options and paths
        {QRegularExpression(QStringLiteral(R"((?<!\S)--?[A-Za-z][\w-]*=?|(?<![\w.])/[\w./-]+)")),
         QStringLiteral(" ")},
    };
    QString text = QString::fromUtf8(message);
    for (const auto& [pattern, by] : cuts) text.replace(pattern, by);
    return text;
}

// The running text of one language, up to kCorpusWords words, and how many words it holds.
std::pair<QString, qsizetype> negativeCorpus(const QString& language) {
    QString text;
    qsizetype words = 0;
    QSet<QByteArray> seen;
    for (const QString& domain : corpusDomains()) {
        const QString catalogue = QStringLiteral("/usr/share/locale/%1/LC_MESSAGES/%2.mo")
                                      .arg(language == u"en" ? QStringLiteral("de") : language, domain);
        const QSet<QByteArray> people = peopleNamed(domain);
        for (const auto& [original, translation] : catalogueMessages(catalogue)) {
            if (words >= kCorpusWords) return {text, words};
            if (creditsSomeone(original) || people.contains(original)) continue;
            for (const QByteArray& form : (language == u"en" ? original : translation).split('\0')) {
                if (form.isEmpty() || seen.contains(form)) continue;
                seen.insert(form);
                const QString message = readable(form).trimmed();
                if (message.isEmpty()) continue;
                text += message + u'\n';
                for (auto it = wordPattern().globalMatch(message); it.hasNext(); it.next()) ++words;
            }
        }
    }
    return {text, words};
}

struct CorpusTally {
    qsizetype words = 0, blacked = 0;
    QHash<QString, int> byWord;
    // What was taken, by the kind the finders gave it, each with the line it first stands in.
    QStringList taken;
    double perTenThousand() const { return words ? 10'000.0 * double(blacked) / double(words) : 0; }
};

CorpusTally measureCorpus(const QString& text) {
    static const char* const kinds[] = {"e-mail",  "phone", "link",    "date",
                                        "address", "name",  "account", "kept"};
    QSet<QString> found, kept;
    CorpusTally t;
    for (const SensitiveItem& item : detectSensitiveItems(text, true)) {
        if (item.kind == SensitiveKind::kept) {
            kept.insert(item.text);
        } else if (!found.contains(item.text)) {
            found.insert(item.text);
            const qsizetype at = std::max<qsizetype>(0, text.indexOf(item.text));
            const qsizetype from = text.lastIndexOf(u'\n', at) + 1, to = text.indexOf(u'\n', at);
            t.taken.append(QStringLiteral("%1 \"%2\" in: %3")
                               .arg(QLatin1String(kinds[int(item.kind)]), item.text,
                                    text.mid(from, (to < 0 ? text.size() : to) - from).left(160)));
        }
    }
    t.taken.sort();
    const std::vector<bool> covered = blackedOut(text, found, kept);
    for (const auto& m : wordPattern().globalMatch(text)) {
        ++t.words;
        if (std::any_of(covered.begin() + m.capturedStart(), covered.begin() + m.capturedEnd(),
                        [](bool c) { return c; })) {
            ++t.blacked;
            ++t.byWord[m.captured()];
        }
    }
    return t;
}

// ---- the gate: what main answered on the generated documents (redaction-gate/README.md)

// Where a document's answers are kept: they hold for this very text.
QString documentHash(const QString& marked) {
    return QString::fromLatin1(
        QCryptographicHash::hash(marked.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

// A document's answers, one line: its id, its hash, a "+" for each counted item that came out as
// it should and a "-" for each that did not, and the ordinals of its ordinary words blacked out.
struct Answer {
    QString hash;
    QString items;
    QSet<int> blacked;
};

QString answerLine(const QString& id, const QString& hash, const Outcome& outcome) {
    QString items;
    for (const bool right : outcome.right) items += right ? u'+' : u'-';
    QStringList blacked;
    for (const int word : outcome.blacked) blacked.append(QString::number(word));
    return QStringLiteral("%1 %2 %3 %4")
        .arg(id, hash, items.isEmpty() ? QStringLiteral(".") : items,
             blacked.isEmpty() ? QStringLiteral(".") : blacked.join(u','));
}

QHash<QString, Answer> readAnswers(const QString& text) {
    QHash<QString, Answer> answers;
    for (const QString& line : text.split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList fields = line.split(u' ');
        if (fields.size() != 4) qFatal("a bad line in the answers: %s", qPrintable(line));
        Answer answer{fields[1], fields[2] == u"." ? QString() : fields[2], {}};
        if (fields[3] != u".")
            for (const QString& word : fields[3].split(u',')) answer.blacked.insert(word.toInt());
        answers.insert(fields[0], answer);
    }
    return answers;
}

// The shapes the gate holds to the bar, in the order they are printed: those people stand in, and
// a date on a line right after a line in another language.
const QStringList& gateShapes() {
    static const QStringList shapes{"greeting", "sign-off", "full", "later",     "possessive",
                                    "list",     "column",   "form", "signature", "passage"};
    return shapes;
}
// A figure that must reach the bar: shapes of people found in at least 99 of 100, ordinary words
// blacked out in at most 5 of 10,000 of a text that names nobody.
constexpr int kShareBar = 99, kWordsBar = 5;

// What is below the bar on main today, as redaction-gate/below-bar.txt lists it: "shape LANGUAGE
// SHAPE RIGHT/PLANTED" or "corpus NAME LANGUAGE BLACKED/WORDS". A figure below the bar fails
// unless it is listed there and no worse than listed; one listed that meets the bar fails until
// its line is taken off, so that the list only shrinks. A change to the finders that lifts a
// shape or a corpus over the bar deletes its line in the same commit; once every line is gone
// (the file keeps its header), every shape and corpus is held to the bar itself.
struct Listed {
    qint64 a = 0, b = 0;
};
const QHash<QString, Listed>& belowBar() {
    static const QHash<QString, Listed> listed = [] {
        QHash<QString, Listed> all;
        static const QRegularExpression line(
            QStringLiteral(R"(^((?:shape|corpus) \S+ \S+) (\d+)/(\d+)\s*(?:#.*)?$)"));
        for (const QString& text :
             readResource(QStringLiteral(":/redaction-gate/below-bar.txt")).split(u'\n')) {
            if (text.trimmed().isEmpty() || text.startsWith(u'#')) continue;
            const auto m = line.match(text);
            if (!m.hasMatch()) qFatal("a bad line in below-bar.txt: %s", qPrintable(text));
            all.insert(m.captured(1), {m.captured(2).toLongLong(), m.captured(3).toLongLong()});
        }
        return all;
    }();
    return listed;
}

// Whether a figure meets the bar. `key` as the list writes it; for a shape `a` of `b` found, for a
// corpus `a` words of `b` blacked out.
bool meetsBar(const QString& key, qint64 a, qint64 b) {
    return key.startsWith(QStringLiteral("shape ")) ? 100 * a >= kShareBar * b : 10'000 * a <= kWordsBar * b;
}

// What is wrong with one figure against the bar and the list; empty where nothing is.
QString againstBar(const QString& key, qint64 a, qint64 b) {
    const bool shape = key.startsWith(QStringLiteral("shape "));
    const auto meets = [&](qint64 x, qint64 y) { return meetsBar(key, x, y); };
    const auto figure = [&](qint64 x, qint64 y) {
        return shape ? QStringLiteral("%1 of %2").arg(x).arg(y)
                     : QStringLiteral("%1 of %2 words, %3 per 10,000")
                           .arg(x)
                           .arg(y)
                           .arg(y ? 10'000.0 * double(x) / double(y) : 0.0, 0, 'f', 1);
    };
    const auto listed = belowBar().constFind(key);
    if (meets(a, b))
        return listed == belowBar().constEnd()
                   ? QString()
                   : key + QStringLiteral(" meets the bar now (%1): take it off below-bar.txt")
                               .arg(figure(a, b));
    if (listed == belowBar().constEnd()) return key + QStringLiteral(" is below the bar: ") + figure(a, b);
    // Worse: a smaller share found, or a larger share blacked out.
    const bool worse = shape ? a * listed->b < listed->a * b : a * listed->b > listed->a * b;
    return worse ? key + QStringLiteral(" is worse than below-bar.txt has it: %1, listed %2")
                             .arg(figure(a, b), figure(listed->a, listed->b))
                 : QString();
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
            "references kept | places kept | name parts used as words, hidden | name parts used as things, "
            "kept | "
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
        QCOMPARE(share("place"), 1.0);
        QCOMPARE(share("thing"), 1.0);
        QVERIFY2(share("date") >= 0.99, qPrintable(QString::number(share("date"))));
        for (const auto& [language, t] : byLanguage)
            QVERIFY2(t.perTenThousand() <= 30,
                     qPrintable(language + ": " + QString::number(t.perTenThousand())));
        // Nothing that came out right before turns wrong: every planted item but the few listed
        // here, which were left before and say why in the set's README, and the places, which
        // name no one and which no rule for people looks for.
        static const QSet<QString> leftBefore{"tuning/pl place: Czech"};
        QStringList turnedWrong;
        for (const QString& miss : std::as_const(total.misses))
            if (!miss.contains(QStringLiteral(" word: ")) && !miss.contains(QStringLiteral(" place: ")) &&
                !leftBefore.contains(miss))
                turnedWrong.append(miss);
        QVERIFY2(turnedWrong.isEmpty(), qPrintable(turnedWrong.join(u'\n')));
    }

    // The gate: the generated documents (over 2,000, every language of the set) against the
    // answers main gave when they were last renewed. Nothing found then may be lost, no word kept
    // then may be blacked out, every shape of people must be found in 99 of 100 and the text
    // that names nobody must lose at most 5 words in 10,000, but for what below-bar.txt lists.
    // Printed: per language and shape, what the answers had and what comes out now.
    void gate() {
        const QList<GateDocument> documents = gateDocuments();
        QVERIFY(documents.size() >= 2000);
        const QHash<QString, Answer> answers =
            readAnswers(readResource(QStringLiteral(":/redaction-gate/answers.txt")));
        const QString renewTo = qEnvironmentVariable("ZINTU_REDACTION_ANSWERS_OUT");
        const QRegularExpression show(qEnvironmentVariable("ZINTU_REDACTION_GATE_SHOW"));
        const QString writeTo = qEnvironmentVariable("ZINTU_REDACTION_GATE_WRITE");
        if (!writeTo.isEmpty()) QVERIFY(QDir().mkpath(writeTo));
        QElapsedTimer timer;
        timer.start();

        struct Cell {
            int before = 0, now = 0, planted = 0;
        };
        std::map<std::pair<QString, QString>, Cell> cells;  // by language and shape (or kind)
        std::map<QString, std::pair<Cell, Cell>> nobody;    // by language: words blacked before, now
        QStringList lines, lost, newlyBlacked, unanswered, gained, fixed;
        for (const GateDocument& generated : documents) {
            Document document = parseMarked(generated.marked);
            document.language = generated.language;
            const Outcome outcome = judge(document);
            const QString hash = documentHash(generated.marked);
            lines.append(answerLine(generated.id, hash, outcome));
            // ZINTU_REDACTION_GATE_SHOW: a pattern of the ids of documents to print, with what came
            // out wrong in them; ZINTU_REDACTION_GATE_WRITE: a folder to write every document to,
            // marked, one file each.
            if (show.isValid() && !show.pattern().isEmpty() && show.match(generated.id).hasMatch()) {
                QStringList wrong;
                size_t k = 0;
                for (const Planted& p : document.planted)
                    if (countedKinds().contains(p.kind) && !outcome.right[k++])
                        wrong.append(p.kind + u'/' + p.shape + u':' + p.text);
                qInfo().noquote() << "-----" << generated.id
                                  << "\n" + generated.marked + "wrong: " + wrong.join(QStringLiteral(", ")) +
                                         "\nwords blacked out: " + outcome.blackedWords.join(u' ');
            }
            if (!writeTo.isEmpty()) {
                QFile out(writeTo + u'/' + QString(generated.id).replace(u'/', u'-') +
                          QStringLiteral(".txt"));
                QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QVERIFY(out.write(generated.marked.toUtf8()) >= 0 && out.flush());
            }
            const auto answer = answers.constFind(generated.id);
            const bool answered = answer != answers.constEnd() && answer->hash == hash;
            if (!answered) unanswered.append(generated.id);
            size_t i = 0;
            for (const Planted& p : document.planted) {
                if (!countedKinds().contains(p.kind)) continue;
                const bool before = answered && answer->items.at(qsizetype(i)) == u'+',
                           now = outcome.right[i];
                ++i;
                Cell& cell = cells[{generated.language, p.shape.isEmpty() ? p.kind : p.shape}];
                ++cell.planted, cell.before += before, cell.now += now;
                if (before && !now)
                    lost.append(generated.id + u' ' + p.kind + u'/' + p.shape + QStringLiteral(": ") +
                                p.text);
                if (answered && !before && now) gained.append(generated.id + QStringLiteral(": ") + p.text);
            }
            for (qsizetype w = 0; w < outcome.blacked.size(); ++w)
                if (answered && !answer->blacked.contains(outcome.blacked[w]))
                    newlyBlacked.append(generated.id + QStringLiteral(": ") + outcome.blackedWords[w]);
            if (generated.id.contains(QStringLiteral("/fixed/"))) {
                // The rows written out whole, each item as it came out before and now.
                QStringList items;
                size_t k = 0;
                for (const Planted& p : document.planted)
                    if (countedKinds().contains(p.kind)) {
                        items.append(
                            QStringLiteral("%1 %2 → %3")
                                .arg(p.text,
                                     answered ? QString(answer->items.at(qsizetype(k))) : QStringLiteral("?"),
                                     outcome.right[k] ? QStringLiteral("+") : QStringLiteral("-")));
                        ++k;
                    }
                fixed.append(QStringLiteral("%1: %2; words blacked out %3 → %4 (%5)")
                                 .arg(generated.id, items.join(QStringLiteral(", ")))
                                 .arg(answered ? answer->blacked.size() : 0)
                                 .arg(outcome.blacked.size())
                                 .arg(outcome.blackedWords.join(u' ')));
            }
            if (generated.id.contains(QStringLiteral("/documentation/")) ||
                generated.id.contains(QStringLiteral("/prose/"))) {
                auto& [before, now] = nobody[generated.language];
                before.planted += outcome.words, now.planted += outcome.words;
                before.now += answered ? int(answer->blacked.size()) : 0;
                now.now += int(outcome.blacked.size());
            }
        }

        // The table: a cell is what the answers had, what comes out now, of how many.
        QStringList columns = gateShapes();
        columns << "date"
                << "place"
                << "keep";
        QString table = QStringLiteral("\n| language | ") + columns.join(QStringLiteral(" | ")) +
                        QStringLiteral(" | text that names nobody: words blacked out (per 10,000) |\n|") +
                        QStringLiteral("---|").repeated(columns.size() + 2) + u'\n';
        std::map<QString, Cell> totals;
        QSet<QString> languages;
        for (const auto& [key, cell] : cells) languages.insert(key.first);
        QStringList sorted(languages.begin(), languages.end());
        sorted.sort();
        // What does not meet the bar, as the list holds it, and what is below it now in the list's
        // own lines, which a renewal prints.
        QStringList belowTheBar, belowNow;
        for (const QString& language : std::as_const(sorted)) {
            table += QStringLiteral("| ") + language + QStringLiteral(" |");
            for (const QString& column : std::as_const(columns)) {
                const auto found = cells.find({language, column});
                if (found == cells.end()) {
                    table += QStringLiteral(" — |");
                    continue;
                }
                const Cell& c = found->second;
                Cell& total = totals[column];
                total.before += c.before, total.now += c.now, total.planted += c.planted;
                table += QStringLiteral(" %1 → %2/%3 |").arg(c.before).arg(c.now).arg(c.planted);
                if (gateShapes().contains(column)) {
                    const QString key = QStringLiteral("shape %1 %2").arg(language, column);
                    belowTheBar.append(againstBar(key, c.now, c.planted));
                    if (!meetsBar(key, c.now, c.planted))
                        belowNow.append(QStringLiteral("%1 %2/%3").arg(key).arg(c.now).arg(c.planted));
                }
            }
            const auto& [before, now] = nobody[language];
            table += QStringLiteral(" %1 → %2 of %3 (%4 → %5) |\n")
                         .arg(before.now)
                         .arg(now.now)
                         .arg(now.planted)
                         .arg(10'000.0 * before.now / std::max(1, now.planted), 0, 'f', 1)
                         .arg(10'000.0 * now.now / std::max(1, now.planted), 0, 'f', 1);
            const QString key = QStringLiteral("corpus generated %1").arg(language);
            belowTheBar.append(againstBar(key, now.now, now.planted));
            if (!meetsBar(key, now.now, now.planted))
                belowNow.append(QStringLiteral("%1 %2/%3").arg(key).arg(now.now).arg(now.planted));
        }
        table += QStringLiteral("| all |");
        for (const QString& column : std::as_const(columns))
            table += QStringLiteral(" %1 → %2/%3 |")
                         .arg(totals[column].before)
                         .arg(totals[column].now)
                         .arg(totals[column].planted);
        table += QStringLiteral(" |\n");
        qInfo().noquote() << documents.size() << "documents judged in" << timer.elapsed()
                          << "ms; answered before / now / planted:" << table;
        qInfo().noquote()
            << "The rows written out whole, each item hidden or kept (+) or not (-), before → now:\n  " +
                   fixed.join(QStringLiteral("\n  "));
        if (!gained.isEmpty())
            qInfo().noquote() << "Found now, not before (renew the answers to keep them):\n  " +
                                     gained.join(QStringLiteral("\n  "));
        belowTheBar.removeAll(QString());

        if (!renewTo.isEmpty()) {
            QFile out(renewTo);
            const QByteArray header =
                "# Smart Redact's answers on the gate's documents (README.md): a document's id, the hash of "
                "its\n"
                "# marked text, + or - for each planted item as it came out, the ordinals of its ordinary "
                "words\n"
                "# blacked out. Written by renew-answers.sh; recorded with " +
                qgetenv("ZINTU_REDACTION_ANSWERS_FROM") + ".\n";
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(out.write(header + lines.join(u'\n').toUtf8() + '\n') > 0);
            QVERIFY(out.flush());
            qInfo().noquote() << "answers written to" << renewTo
                              << "\nBelow the bar now, as below-bar.txt writes it:\n" + belowNow.join(u'\n');
            return;
        }
        QVERIFY2(
            unanswered.isEmpty(),
            qPrintable(QStringLiteral("%1 documents have no answers (the generator changed; renew them with "
                                      "renew-answers.sh and say why in the commit): %2")
                           .arg(unanswered.size())
                           .arg(unanswered.mid(0, 10).join(QStringLiteral(", ")))));
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("found before, lost now:\n") + lost.join(u'\n')));
        QVERIFY2(newlyBlacked.isEmpty(),
                 qPrintable(QStringLiteral("kept before, blacked out now:\n") + newlyBlacked.join(u'\n')));
        QVERIFY2(belowTheBar.isEmpty(), qPrintable(belowTheBar.join(u'\n')));
    }

    // Translated technical documentation, which names almost no one: the sample kept in
    // redaction-gate/documentation (an office suite's help and the Python tutorial, about 8,000
    // words a language, a file for each source: LANGUAGE-SOURCE.txt), the people it names marked.
    // Each file is a text of its own, as each source is; a language's files are counted together.
    // Every other word blacked out is one too many: at most 5 per 10,000 in every language, but for
    // what below-bar.txt lists. With ZINTU_REDACTION_DOCUMENTATION naming a folder of such files
    // (as bench/redaction-documentation.sh writes them whole), each file is measured alone and only
    // printed.
    void technicalDocumentation_data() {
        QTest::addColumn<QStringList>("paths");
        const QString folder = qEnvironmentVariable("ZINTU_REDACTION_DOCUMENTATION",
                                                    QStringLiteral(":/redaction-gate/documentation"));
        const bool sample = folder.startsWith(u':');
        QDirIterator files(folder, {QStringLiteral("*.txt")}, QDir::Files);
        std::map<QString, QStringList> rows;
        while (files.hasNext()) {
            const QString path = files.next();
            const QString name = QFileInfo(path).completeBaseName();
            rows[sample ? name.section(u'-', 0, 0) : name].append(path);
        }
        QVERIFY(!rows.empty());
        for (auto& [name, paths] : rows) {
            paths.sort();
            QTest::newRow(qPrintable(name)) << paths;
        }
    }
    void technicalDocumentation() {
        QFETCH(QStringList, paths);
        const bool sample = paths.first().startsWith(u':');
        const QString name = QString::fromUtf8(QTest::currentDataTag());
        const QString language = name.section(u'-', 0, 0);
        QString table = QStringLiteral(
            "\n| documentation | words | blacked out | per 10,000 | people hidden | most often blacked out |"
            "\n|---|---|---|---|---|---|");
        int words = 0, blacked = 0;
        const auto row = [&table](const QString& text, int words, int blacked, int hidden, int named,
                                  const QStringList& blackedWords) {
            QHash<QString, int> byWord;
            for (const QString& word : blackedWords) ++byWord[word];
            QList<std::pair<QString, int>> most(byWord.keyValueBegin(), byWord.keyValueEnd());
            std::sort(most.begin(), most.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
            QStringList shown;
            for (qsizetype i = 0; i < most.size() && i < 15; ++i)
                shown.append(QStringLiteral("%1 %2").arg(most[i].first).arg(most[i].second));
            table += QStringLiteral("\n| %1 | %2 | %3 | %4 | %5/%6 | %7 |")
                         .arg(text)
                         .arg(words)
                         .arg(blacked)
                         .arg(10'000.0 * double(blacked) / std::max(1, words), 0, 'f', 1)
                         .arg(hidden)
                         .arg(named)
                         .arg(shown.join(QStringLiteral(", ")));
        };
        int hidden = 0, named = 0;
        QStringList blackedWords;
        for (const QString& path : std::as_const(paths)) {
            Document document = parseMarked(readResource(path));
            document.language = language;
            const Outcome outcome = judge(document);
            const int right = int(std::count(outcome.right.begin(), outcome.right.end(), true));
            if (paths.size() > 1)
                row(QFileInfo(path).completeBaseName(), outcome.words, int(outcome.blacked.size()), right,
                    int(outcome.right.size()), outcome.blackedWords);
            words += outcome.words, blacked += int(outcome.blacked.size());
            hidden += right, named += int(outcome.right.size());
            blackedWords += outcome.blackedWords;
        }
        row(name, words, blacked, hidden, named, blackedWords);
        qInfo().noquote() << table;
        if (!sample) return;
        QVERIFY(words >= 5'000);
        const QString wrong = againstBar(QStringLiteral("corpus documentation ") + language, blacked, words);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Short texts of the shapes people keep: what each must lose, and what it must keep as it is.
    void shapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("leftWhy");  // why the row still fails, where it does
        const auto row = [](const char* name, const char* text, QStringList hidden, QStringList kept,
                            const char* leftWhy = "") {
            QTest::newRow(name) << QString::fromUtf8(text) << hidden << kept << QString::fromUtf8(leftWhy);
        };
        // Words that are given names somewhere, and pronouns, articles and nouns here.
        row("German service letter",
            "Sehr geehrte Kundin, sehr geehrter Kunde,\n\nwenn Sie Fragen haben, rufen Sie uns an. Wenn Sie "
            "Fragen zur Rechnung haben, helfen wir Ihnen gern.\n\nMit freundlichen Grüßen\nIhr "
            "Kundenservice\n",
            {}, {"Sie Fragen", "Sie uns", "Mit freundlichen Grüßen", "Kundenservice"});
        row("French terms of sale",
            "Les Conditions Générales de Vente s'appliquent à toute commande passée sur le site.", {},
            {"Les Conditions Générales de Vente"});
        row("Spanish legal phrases",
            "Los derechos se ejercen según la Constitución. El Estado garantiza el Derecho a la información.",
            {}, {"la Constitución", "El Estado", "el Derecho"});
        row("English requests",
            "Tell us what you think of the new menu.\nAsk the front desk for a late checkout.\n", {},
            {"Tell us", "Ask the front desk"});
        row("a heading", "Teilnehmerliste\n\nDie Liste wird vor der Sitzung verschickt.\n", {},
            {"Teilnehmerliste", "Die Liste", "der Sitzung"});
        // Lists, forms and tables.
        row("participant list", "Teilnehmerliste\n\nVOGEL, Anna\nSCHMIDT, Peter\nSMITH, Jane\n",
            {"VOGEL", "Anna", "SCHMIDT", "Peter", "SMITH", "Jane"}, {"Teilnehmerliste"});
        row("signed with an initial", "Approved as drafted.\nSigned: A. VOGEL\n", {"VOGEL"},
            {"Approved as drafted."});
        row("given name and surname in capitals", "The form was filed by Peter SCHMIDT on Monday.",
            {"Peter", "SCHMIDT"}, {"The form was filed by"});
        row("a surname in capitals beyond ASCII", "The form was filed by Maria ÅBERG on Monday.",
            {"Maria", "ÅBERG"}, {"The form was filed by"});
        row("a name in capitals", "ANNA VOGEL\nHead of Purchasing\n", {"ANNA", "VOGEL"},
            {"Head of Purchasing"});
        row("a CSV column of names", "Name;Stadt;Betrag\nAnna Vogel;Köln;12,50\nPeter Brandt;Bonn;8,00\n",
            {"Anna Vogel", "Peter Brandt"}, {"Name;Stadt;Betrag"});
        row("a CSV of surnames and given names", "nom,prénom,ville\nMartin,Claire,Lyon\nBernard,Luc,Nantes\n",
            {"Martin", "Claire", "Bernard", "Luc"}, {"nom,prénom,ville"});
        row("a table of participants",
            "| Teilnehmer | Raum |\n|---|---|\n| Jonas Weber | A1 |\n| Mia Wolf | B2 |\n",
            {"Jonas Weber", "Mia Wolf"}, {"Teilnehmer", "Raum"});
        // Possessives, sign-offs and a name met again.
        row("English possessive", "Tom's laptop is broken again.", {"Tom"}, {"laptop is broken again"});
        row("English possessive, first word", "John's car was parked outside.", {"John"},
            {"car was parked outside"});
        row("German possessive", "Annas Auto steht noch vor der Werkstatt.", {"Annas"}, {"Auto steht noch"});
        row("Italian sign-off", "Ti mando il preventivo domani.\n\nSaluti,\nChiara\n", {"Chiara"},
            {"Ti mando il preventivo domani."});
        row("a given name that is a word, met again",
            "Will Baker called about the parcel this morning. Will said it is late.", {"Will Baker", "Will"},
            {"called about the parcel"});
        // Full names whose parts are words too.
        row("Italian", "Speranza Russo ha firmato il contratto ieri.", {"Speranza Russo"},
            {"ha firmato il contratto"});
        row("Turkish", "Barış Demir bugün toplantıya katıldı.", {"Barış Demir"},
            {"bugün toplantıya katıldı"});
        row("Turkish, letters of its own", "Şükrü Kılıç raporu dün gönderdi.", {"Şükrü Kılıç"},
            {"raporu dün gönderdi"});
        row("Danish", "Birk Smed kommer i morgen med papirerne.", {"Birk Smed"}, {"kommer i morgen"});
        row("Italian, with a given name of the lists", "Chiara Russo ha firmato il contratto ieri.",
            {"Chiara Russo"}, {"ha firmato il contratto"});
        row("surname after an article that does not go with it", "Die Vogel hat gestern angerufen.",
            {"Vogel"}, {"hat gestern angerufen"});
        // A title before a long run of capitalised words takes a name, not the run.
        QByteArray made = "Dear Mr Quarrow";
        for (int i = 0; i < 200; ++i)
            made += QByteArray(" Zib") + char('a' + i % 26) + char('a' + i / 26) + "ax";
        made += "\nThe rest is ordinary prose.";
        row("a title and 200 capitalised words", made.constData(), {"Quarrow"},
            {"The rest is ordinary prose."});
        // A text that changes language.
        row("an English mail quoting a German one",
            "The committee reviewed the budget and approved the plan for next year.\n\n"
            "> Die Sitzung am 20. März 2025 fällt leider aus.\n",
            {"20. März 2025"}, {"Die Sitzung am", "fällt leider aus"});
        row("an English mail quoting a German paragraph",
            "The committee reviewed the budget and approved the plan for next year.\n\n"
            "> Die Sitzung am 20. März 2025 fällt leider aus. Wir bitten Sie, die Unterlagen bis zur "
            "nächsten "
            "Woche zu prüfen und uns Ihre Anmerkungen zu schicken.\n",
            {"20. März 2025"}, {"Die Sitzung am", "fällt leider aus", "die Unterlagen"});
        // A program's name met three times in a Portuguese passage and once in the English one
        // after it is met four times in the text, in whichever language it is read.
        row("a program's name in passages of two languages",
            "O programa lê os ficheiros de entrada em modo Tcl e escreve um catálogo novo para cada "
            "língua. Se o catálogo Tcl não suporta contextos, as mensagens com contexto são ignoradas e o "
            "programa avisa o utilizador. O formato Tcl também não suporta plurais.\n\n"
            "The program writes one catalogue for every language it is given. Messages that carry a "
            "context are left out with a warning, since Tcl has no place for them, and plural forms are "
            "written as their first form only.\n",
            {}, {"modo Tcl", "formato Tcl", "since Tcl has"});
    }
    void shapes() {
        QFETCH(QString, text);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, kept);
        QFETCH(QString, leftWhy);
        QSet<QString> found, keptItems;
        QStringList wrong;
        for (const SensitiveItem& item : detectSensitiveItems(text, true)) {
            (item.kind == SensitiveKind::kept ? keptItems : found).insert(item.text);
            // A name is a few words, however many capitalised words follow a title.
            if (item.kind == SensitiveKind::name && item.text.count(u' ') >= 6)
                wrong.append("one name: " + item.text);
        }
        const std::vector<bool> covered = blackedOut(text, found, keptItems);
        // Every occurrence of each string, as a whole word.
        const auto each = [&](const QString& s, bool hide) {
            bool seen = false;
            for (qsizetype at = text.indexOf(s); at >= 0; at = text.indexOf(s, at + 1)) {
                if (!standsAlone(text, at, s.size())) continue;
                seen = true;
                for (qsizetype i = at; i < at + s.size(); ++i)
                    if (text[i].isLetterOrNumber() && covered[size_t(i)] != hide) {
                        wrong.append((hide ? "left: " : "taken: ") + s);
                        break;
                    }
            }
            QVERIFY2(seen, qPrintable(s));
        };
        for (const QString& s : hidden) each(s, true);
        for (const QString& s : kept) each(s, false);
        if (!leftWhy.isEmpty()) QEXPECT_FAIL("", qPrintable(leftWhy), Abort);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", ")) + u'\n' +
                                             redactedText(text, found, nullptr, keptItems)));
    }

    // The letters of each half joined into one file, which changes language from letter to
    // letter: each is redacted as it is alone, its people, dates and phone numbers found in its
    // own language.
    void lettersJoined() {
        for (const QString& half : {QStringLiteral("tuning"), QStringLiteral("measured")}) {
            Document joined;
            joined.half = half;
            Tally alone;
            for (const Document& document : m_documents) {
                if (document.half != half) continue;
                alone += measure(document);
                if (!joined.text.isEmpty()) joined.text += QStringLiteral("\n\n");
                for (Planted p : document.planted) {
                    p.at += joined.text.size();
                    joined.planted.append(p);
                }
                joined.text += document.text;
            }
            const Tally together = measure(joined);
            QStringList lost;
            for (const QString& miss : together.misses) {
                const QString item = miss.section(u' ', 1);
                // The words blacked out are printed, and counted against the running text below.
                if (item.startsWith(QStringLiteral("word: "))) continue;
                // A person's name in one letter is that person in every letter of the file: the
                // word another letter uses for a thing ("der Koch") or a town ("Lima") goes with it
                // there.
                if (item == u"thing: Koch" || item == u"place: Lima") continue;
                if (!std::any_of(alone.misses.begin(), alone.misses.end(),
                                 [&](const QString& m) { return m.section(u' ', 1) == item; }))
                    lost.append(item);
            }
            qInfo().noquote() << half << "joined:" << together.people().right << "of"
                              << together.people().planted << "mentions," << together["date"].right << "of"
                              << together["date"].planted << "dates," << together["phone"].right << "of"
                              << together["phone"].planted << "phones," << together.wordsBlacked
                              << "words blacked out; each alone:" << alone.people().right
                              << alone["date"].right << alone["phone"].right << alone.wordsBlacked;
            QVERIFY2(lost.isEmpty(), qPrintable(half + ": " + lost.join(QStringLiteral(", "))));
        }
    }

    // Running text that names nobody, in every language of the set: each word that comes out
    // blacked out is one too many. Beside it, what the set gives in the same language. At most 5
    // per 10,000 in every language. A language a row: the corpus entries run them in parallel
    // (ZINTU_REDACTION_CORPUS=1), the set's own entry leaves them out.
    void textThatNamesNobody_data() {
        QTest::addColumn<QString>("language");
        QSet<QString> languages;
        for (const Document& document : std::as_const(m_documents)) languages.insert(document.language);
        QStringList sorted(languages.begin(), languages.end());
        sorted.sort();
        for (const QString& language : std::as_const(sorted)) QTest::newRow(qPrintable(language)) << language;
    }
    void textThatNamesNobody() {
        if (qEnvironmentVariableIntValue("ZINTU_REDACTION_CORPUS") != 1)
            QSKIP("runs as the tst_ai_redaction_set_corpus entries");
        QFETCH(QString, language);
        Tally t;
        for (const Document& document : std::as_const(m_documents))
            if (document.language == language) t += measure(document);
        QElapsedTimer timer;
        timer.start();
        const auto [text, words] = negativeCorpus(language);
        // A catalogue that is not installed fails here, not as a pass on less text.
        QVERIFY2(words >= kCorpusWords, qPrintable(QStringLiteral("%1: %2 words").arg(language).arg(words)));
        const CorpusTally corpus = measureCorpus(text);
        QList<std::pair<QString, int>> most(corpus.byWord.keyValueBegin(), corpus.byWord.keyValueEnd());
        std::sort(most.begin(), most.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        QStringList shown;
        for (qsizetype i = 0; i < most.size() && i < 12; ++i)
            shown.append(QStringLiteral("%1 %2").arg(most[i].first).arg(most[i].second));
        const Count people = t.people();
        qInfo().noquote()
            << QStringLiteral(
                   "\n| language | names whole | mentions hidden | planted set: words blacked out per "
                   "10,000 | running text: words | running text: blacked out per 10,000 | most often "
                   "blacked out |\n|---|---|---|---|---|---|---|\n| %1 | %2/%3 | %4/%5 | %6 | %7 | "
                   "%8 (%9) | %10 |\n")
                   .arg(language)
                   .arg(t["name"].right)
                   .arg(t["name"].planted)
                   .arg(people.right)
                   .arg(people.planted)
                   .arg(t.perTenThousand(), 0, 'f', 1)
                   .arg(corpus.words)
                   .arg(corpus.perTenThousand(), 0, 'f', 2)
                   .arg(corpus.blacked)
                   .arg(shown.join(QStringLiteral(", ")));
        // What the finders took, by kind, for where the rate comes from.
        qInfo().noquote() << QStringLiteral("took:\n  ") + corpus.taken.join(QStringLiteral("\n  "));
        qInfo() << "running text measured in" << timer.elapsed() << "ms";
        const QString wrong =
            againstBar(QStringLiteral("corpus catalogues ") + language, corpus.blacked, corpus.words);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_MAIN(AiRedactionSetTest)
#include "tst_ai_redaction_set.moc"
