// How often the one decoder reads text in a legacy charset exactly as it was written: ordinary prose
// in many languages, each in the charsets its writers use, cut into windows of 40, 80 and 320
// words. Prints the rate of each language and charset, and fails below 95 %, 99 % and 100 %.

#include "textcodec/TextDecoding.h"

#include "AnswerGate.h"
#include "CharsetSamples.h"
#include "TestTools.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdio>

using namespace zintu;
using namespace zintu::testing;

namespace {

struct Language {
    QString code, name;
    QStringList charsets;
    QString text;
};

QList<Language> languages() {
    QFile file(QStringLiteral(":/prose.txt"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("the sample prose is missing");
    QList<Language> all;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'#')) continue;
        if (line.startsWith(QStringLiteral("== "))) {
            const qsizetype colon = line.indexOf(u':');
            const QString head = line.mid(3, colon - 3);
            Language language;
            language.code = head.section(u' ', 0, 0);
            language.name = head.section(u' ', 1);
            language.charsets = line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts);
            all.append(language);
        } else if (!all.isEmpty() && !line.isEmpty()) {
            all.last().text += (all.last().text.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        }
    }
    return all;
}

// A text's words with what follows each; where words are not spaced (Chinese, Japanese, Thai) a
// word is two characters.
QStringList wordsOf(const QString& text) {
    return testing::wordsOf(text, (text.count(u' ') + text.count(u'\n')) * 12 < text.size());
}

constexpr int kSizes[] = {40, 80, 320};
constexpr double kFloor[] = {0.95, 0.99, 1.0};
// Windows of each size per language and charset, their starts spread over the text (a window that
// passes the end goes on from the start).
constexpr int kWindows[] = {24, 12, 4};

}  // namespace

class CharsetTableTest : public QObject {
    Q_OBJECT

    // A digest of every window's reading, as proseWindows made them.
    QByteArray m_answers;
    AnswerGate m_gate{QStringLiteral("prose")};

private Q_SLOTS:
    // Every window decoded alike whatever the reader does with bytes that nothing reads: the one
    // decoder gives one answer for one file.
    void proseWindows() {
        QCryptographicHash answers(QCryptographicHash::Sha256);
        const QList<Language> all = languages();
        QVERIFY(all.size() >= 30);
        std::printf("%-26s %-14s %8s %8s %8s\n", "language", "charset", "40", "80", "320");
        QStringList below;
        int rows = 0;
        double total[3] = {}, exact[3] = {};
        for (const Language& language : all) {
            // The language's text as each of its charsets writes it, in words.
            QList<QStringList> texts;
            for (const QString& charset : language.charsets) {
                const QString text = fitted(language.text, charset);
                QVERIFY2(encoded(text, charset), qPrintable(language.name + u" in " + charset));
                texts.append(wordsOf(text));
            }
            const auto window = [&](qsizetype c, int s, int w) {
                const QStringList& words = texts[c];
                const qsizetype start = qsizetype(w) * words.size() / kWindows[s];
                QString text;
                for (int i = 0; i < kSizes[s]; ++i) text += words[(start + i) % words.size()];
                text = text.trimmed();
                return std::pair(text, *encoded(text, language.charsets[c]));
            };
            for (qsizetype c = 0; c < language.charsets.size(); ++c) {
                const QString& charset = language.charsets[c];
                double rates[3];
                QStringList misread;
                for (int s = 0; s < 3; ++s) {
                    int good = 0;
                    for (int w = 0; w < kWindows[s]; ++w) {
                        const auto [text, bytes] = window(c, s, w);
                        const std::optional<QString> read = decodeText(bytes, TextFallback::windows1252);
                        answers.addData(read.value_or(u"∅"_qs).toUtf8());
                        const std::optional<QString> strict = decodeText(bytes, TextFallback::refuse);
                        // Where another charset of the language reads the same bytes with the
                        // other mark below (Romanian's ş in one, ș in the other), no reader can
                        // tell which was meant: either text is the bytes read right.
                        bool right = read == text;
                        for (qsizetype other = 0; other < language.charsets.size() && !right; ++other)
                            right = read && *read == decoded(bytes, language.charsets[other].toLatin1()) &&
                                    otherLettersOnly(*read, text);
                        m_gate.record(AnswerGate::idOf({language.code, charset, QString::number(kSizes[s]),
                                                        QString::number(w)}),
                                      right && strict == read, bytes, text, read, strict);
                        if (right && strict == read) {
                            ++good;
                        } else if (misread.size() < 2) {
                            // The first word read otherwise, to tell what went wrong.
                            static const QRegularExpression space(u"\\s+"_qs);
                            const QStringList want = text.split(space),
                                              got = read.value_or(u""_qs).split(space);
                            for (qsizetype i = 0; i < want.size(); ++i) {
                                if (i < got.size() && got[i] == want[i]) continue;
                                misread.append(want[i].left(12) + u"→" +
                                               (i < got.size() ? got[i].left(12) : u"∅"_qs) +
                                               (strict ? u""_qs : u" (refused)"_qs));
                                break;
                            }
                        }
                    }
                    rates[s] = double(good) / kWindows[s];
                    total[s] += kWindows[s];
                    exact[s] += good;
                    if (rates[s] < kFloor[s])
                        below.append(language.name + u" in " + charset + u" at " +
                                     QString::number(kSizes[s]) + u" words");
                }
                ++rows;
                std::printf("%-26s %-14s %7.0f%% %7.0f%% %7.0f%%  %s\n", qPrintable(language.name),
                            qPrintable(charset), rates[0] * 100, rates[1] * 100, rates[2] * 100,
                            qPrintable(misread.join(u"  ")));
            }
        }
        m_answers = answers.result().toHex();
        std::printf("answers %s\n", m_answers.constData());
        std::printf("%d rows; all windows: %.1f%% %.1f%% %.1f%%\n", rows, exact[0] * 100 / total[0],
                    exact[1] * 100 / total[1], exact[2] * 100 / total[2]);
        std::fflush(stdout);
        QVERIFY2(below.isEmpty(), qPrintable(u"read otherwise too often: "_qs + below.join(u", ")));
    }

    // No window read right before is read otherwise now.
    void answersKept() {
        QVERIFY(!m_gate.empty());
        const QStringList worse = m_gate.regressions();
        QVERIFY2(worse.isEmpty(), qPrintable(u"read otherwise now: "_qs + worse.join(u", ")));
    }

    // The same answers under another seed of Qt's hashes: no choice follows the order of a hash.
    void sameAnswersUnderAnotherHashSeed() {
        QVERIFY(!m_answers.isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString seed = environment.value(u"QT_HASH_SEED"_qs) == u"1" ? u"2"_qs : u"1"_qs;
        environment.insert(u"QT_HASH_SEED"_qs, seed);
        const ToolRun run = runTool(QCoreApplication::applicationFilePath(), {u"proseWindows"_qs}, {}, 300000,
                                    {}, environment);
        QVERIFY2(run.exitCode == 0, run.out.right(2000).constData());
        const qsizetype at = run.out.indexOf("answers ");
        QVERIFY(at >= 0);
        QCOMPARE(run.out.mid(at + 8, m_answers.size()), m_answers);
    }

    // Short texts, one accent in a line of ASCII, tables of names, and texts that were read in
    // the wrong charset before: each read as written, by readers that refuse bytes nothing reads
    // and by readers that must read something alike.
    void shortTexts_data() {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, const char* charset, const QString& text) {
            QTest::newRow(name) << QString::fromLatin1(charset) << text;
        };
        row("one word", "ISO-8859-1", u"café"_qs);
        row("one word with a sharp s", "windows-1252", u"Größe"_qs);
        row("one accent in a line", "windows-1252",
            u"The meeting is at the café near the station on Friday."_qs);
        row("one Polish word in a line", "windows-1250", u"We met in Łódź last year, by the river."_qs);
        QString towns = u"comune;provincia;abitanti\n"_qs;
        for (int i = 0; i < 30; ++i)
            towns += (i % 10 == 3   ? u"Forlì"_qs
                      : i % 10 == 7 ? u"Cantù"_qs
                      : i % 10 == 5 ? u"Agliè"_qs
                                    : u"Torino"_qs) +
                     u";TO;"_qs + QString::number(1000 + 7 * i) + u"\n"_qs;
        row("Italian towns in a table", "windows-1252", towns);
        QString people = u"name,city\n"_qs;
        for (int i = 0; i < 40; ++i) people += u"Smith,London\nJones,Paris\n"_qs;
        row("one Estonian name in a table", "ISO-8859-1", people + u"Õunapuu,Tallinn\n"_qs);
        // The English field names tell nothing of ř and ø: the detector's answer decides.
        row("a Czech name among a vCard's fields", "windows-1250",
            u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jiří Novák\r\nEMAIL:j@example.com\r\nEND:VCARD\r\n"_qs);
        row("Korean", "CP949",
            u"지난주에는 도서관에서 새 책을 두 권 빌렸습니다. 날씨가 좋아서 강을 따라 걸었습니다."_qs);
        row("Korean in EUC-KR", "EUC-KR", u"오늘은 시장에 사과와 배가 많이 나왔습니다."_qs);
        row("Hungarian, one ő in a sentence", "ISO-8859-2",
            u"Szombat reggel a kisváros piacán sok ember vásárol, a gazdák friss kenyeret, sajtot és mézet árulnak, a templom előtt pedig virágot lehet venni."_qs);
        row("Hungarian in Windows-1250", "windows-1250", u"Előző héten a bátyám egy regényt olvasott."_qs);
        row("Icelandic", "windows-1252",
            u"Þeir sögðu að veðrið yrði gott og að þeir myndu fara út með börnin."_qs);
        row("Italian", "windows-1252",
            u"Il comune ha approvato il bilancio e la città è tranquilla; la libertà di stampa è un bene pubblico."_qs);
        row("Catalan", "windows-1252",
            u"El servei públic és gratuït per a tothom, però no els dissabtes."_qs);
        row("Czech with š ž ť", "windows-1250",
            u"Na náměstí stál malý stánek se zeleninou a vedle něj prodávali šťávu."_qs);
        row("Czech pangram", "windows-1250", u"Příliš žluťoučký kůň úpěl ďábelské ódy."_qs);
        row("Ukrainian in KOI8-U", "KOI8-U", u"Всі діти пішли до школи, а їхні батьки поїхали на роботу."_qs);
        row("ISO-2022-JP", "ISO-2022-JP", u"日本語の文章です。今日はいい天気ですね。"_qs);
        row("ISO-2022-KR", "ISO-2022-KR", u"한국어 문장입니다. 오늘은 날씨가 좋습니다."_qs);
        row("Turkish with curly quotes", "windows-1254",
            u"“Yarın geliyorum,” dedi Ayşe, “çünkü işim bitti.”"_qs);
        row("Greek with an apostrophe", "ISO-8859-7",
            u"Σ’ αγαπώ, είπε η γιαγιά, και γέλασαν όλοι μαζί στην αυλή."_qs);
        row("euro in ISO-8859-15", "ISO-8859-15",
            u"Le billet coûte 12 € et le café 2 €, service compris."_qs);
        row("euro in ISO-8859-16", "ISO-8859-16", u"Biletul costă 20 € și cafeaua 3 €, spune mătușa."_qs);
        // A word or two whose page the detector names wrong: the word lists of the languages
        // written in each page tell, where no language can be told from so few words.
        row("a Serbian word with đ", "windows-1250", u"Međunarodni"_qs);
        row("a German word in the Mac's page", "MACINTOSH", u"Würde"_qs);
        row("a French elision in the Mac's page, well-formed UTF-8 by chance", "MACINTOSH", u"jusqu’à"_qs);
        // An opening quote that ends a word ("finch‚"), and a symbol clinging to one ("Zim•") that
        // the detector's page reads, are no text's.
        row("Italian in IBM850", "IBM850", u"finché non si accendono le"_qs);
        row("Polish in IBM852", "IBM852", u"Zimą jezioro zamarza, a dzieci"_qs);
        // Where the words prefer one reading over the detector's, a third they prefer more wins
        // (Möhren over Mühren over Mšhren).
        row("German in the Mac's page", "MACINTOSH",
            u"die Menschen, die sie gebaut haben. Am Nachmittag trifft sich die ganze Familie zum "
            u"Mittagessen. Meine Mutter kocht Suppe mit Bohnen und Möhren, mein Vater schneidet das "
            u"Brot, und meine Tante bringt einen Kuchen mit, den sie am Abend zuvor"_qs);
        // The language is Macedonian in either reading, sure in the Kazakh page's only.
        row("Macedonian with ј", "windows-1251",
            u"од околните села доаѓаат со стари комбиња и ги поставуваат своите тезги под шарени "
            u"тенди. Има кошници со јаболка и круши, свеж леб што е уште топол, сирење од планината, "
            u"мед во стаклени тегли и букети цвеќе во сите бои."_qs);
        // A word or two whose language no detector tells, beside a reading in another script that
        // a word list holds ("за" read in the DOS page is the Greek "τα"): a list of another script
        // tells nothing of a word. A reading without a letter outside ASCII ("l’hivern" read as
        // "líhivern" in the Mac's page beside "l’hivern") is of the Latin script.
        row("a Cyrillic word beside its Greek reading in the DOS page", "windows-1251", u"за"_qs);
        row("Bulgarian in the Mac's page beside its Greek reading", "MAC-CYRILLIC", u"и ядохме"_qs);
        row("a French word beside its Greek reading in the DOS page", "windows-1252", u"à sept"_qs);
        row("a Catalan elision beside its Mac reading", "windows-1252", u"l’hivern el llac"_qs);
        row("Portuguese in the Mac's page beside an accent read alone", "MACINTOSH", u"às sete, mas"_qs);
        // UTF-8 that reads as no text stays UTF-8 where no page reads it as listed words.
        row("UTF-8 one half", "UTF-8", u"½kg"_qs);
        row("UTF-8 Greek letter in a Latin word", "UTF-8", u"Ωmega"_qs);
        row("UTF-8 emoji", "UTF-8", u"Hi😀"_qs);
        // Pages that ICU here lacks and the C library reads.
        row("Armenian in ARMSCII-8", "ARMSCII-8",
            u"Այսօր եղանակը շատ լավ է, և մենք գնում ենք զբոսնելու գետի ափով։"_qs);
        row("Georgian in Georgian-PS", "GEORGIAN-PS",
            u"დღეს კარგი ამინდია და ჩვენ სასეირნოდ მივდივართ მდინარის ნაპირზე."_qs);
        row("Kazakh in KZ-1048", "RK1048", u"Бүгін ауа райы өте жақсы, біз өзен жағасында серуендейміз."_qs);
        // Korean in Johab, alone and at the length where the decoder no longer holds the whole of
        // the text's evidence.
        const QString johab = u"지난주에는 도서관에서 새 책을 두 권 빌렸습니다.\n"_qs;
        row("Korean in Johab", "JOHAB", johab);
        row("a Korean name in Johab", "JOHAB", u"김민준"_qs);
        row("Korean in Johab, over a MiB", "JOHAB", johab.repeated(int((1 << 20) / johab.size() + 1)));
        // Signs, dashes between words and frames are running text too: each read as no text, or as
        // another page's letters (`Ç120`, `ΜοσκβαΚΠετερβουργ`, Thai for a frame), before.
        row("a price", "windows-1252", u"Total: €120"_qs);
        row("a price typed on a Russian desktop", "windows-1251", u"Preis 10–20 €"_qs);
        row("two towns joined by a dash", "windows-1251", u"Москва–Петербург"_qs);
        row("a Hebrew word joined by a maqaf", "windows-1255", u"בית־הספר"_qs);
        row("a DOS Cyrillic note with a rule", "IBM866",
            u"ПРОЧТИ.ТХТ\r\n════════════════════════════\r\nПрограмма для учёта товаров на складе.\r\n"_qs);
        row("a Russian name alone", "windows-1251", u"Дмитрий"_qs);
    }
    void shortTexts() {
        QFETCH(QString, charset);
        QFETCH(QString, text);
        const std::optional<QByteArray> bytes = encoded(text, charset);
        QVERIFY(bytes);
        QCOMPARE(decodeText(*bytes, TextFallback::windows1252), text);
        QCOMPARE(decodeText(*bytes, TextFallback::refuse), text);
        // The streamed reader of a file, as the converters use it, chooses alike.
        QTemporaryDir dir;
        writeFile(dir.filePath(u"t.txt"_qs), *bytes);
        QCOMPARE(readTextFileUtf8(dir.filePath(u"t.txt"_qs), TextFallback::refuse), text.toUtf8());
    }

    // Johab's 0x5C is the backslash, as Windows reads it, though the C library's converter, which
    // writes the bytes here, reads it as the won sign: a path keeps its backslashes.
    void johabBackslash() {
        const std::optional<QByteArray> bytes =
            encoded(u"C:₩문서₩편지.txt 도서관에서 새 책을 빌렸습니다."_qs, u"JOHAB"_qs);
        QVERIFY(bytes && bytes->count('\\') == 2);
        QCOMPARE(decodeText(*bytes, TextFallback::refuse),
                 u"C:\\문서\\편지.txt 도서관에서 새 책을 빌렸습니다."_qs);
    }

    // A charset that the text declares is read where the bytes bear it out: an XML declaration, an
    // HTML meta element; a declaration the bytes belie (UTF-8 declared Latin-1) is not.
    void declaredCharsets_data() {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("text");
        const auto xml = [](const char* name) -> QString {
            return u"<?xml version=\"1.0\" encoding=\""_qs + QString::fromLatin1(name) +
                   u"\"?>\n<feed><title>"_qs;
        };
        QTest::newRow("Turkish feed")
            << u"ISO-8859-9"_qs << xml("iso-8859-9")
            << u"Dizinin yeni bölümü için Türkçe altyazısı hazır; izleyiciler çok mutlu."_qs;
        QTest::newRow("Hungarian feed") << u"windows-1250"_qs << xml("windows-1250")
                                        << u"Ez a lehetőséget adja, hogy a vásárlók időben értesüljenek."_qs;
        QTest::newRow("Hungarian feed in single quotes")
            << u"windows-1250"_qs << u"<?xml version='1.0' encoding='WINDOWS-1250'?><rss>"_qs
            << u"Hírek: a tűzoltók gyorsan kiértek."_qs;
        QTest::newRow("HTML meta charset")
            << u"windows-1251"_qs << u"<html><head><meta charset=\"windows-1251\"><title>"_qs
            << u"Новости: поезд пришёл вовремя."_qs;
        QTest::newRow("HTML http-equiv")
            << u"KOI8-R"_qs
            << u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"_qs
            << u"Ёлка стоит во дворе."_qs;
        QTest::newRow("Latin-1 declared, UTF-8 written")
            << u"UTF-8"_qs << xml("ISO-8859-1") << u"Grüße aus München"_qs;
        QTest::newRow("Latin-1 declared, Windows-1252 written")
            << u"windows-1252"_qs << xml("iso-8859-1") << u"Il a dit « oui » — enfin… et payé 5 €."_qs;
    }
    void declaredCharsets() {
        QFETCH(QString, charset);
        QFETCH(QString, head);
        QFETCH(QString, text);
        const QString whole = head + text + u"\n"_qs;
        const std::optional<QByteArray> bytes = encoded(whole, charset);
        QVERIFY(bytes);
        QCOMPARE(decodeText(*bytes, TextFallback::refuse), whole);
    }

    // A few bytes that the text's page does not read as text count against it by their share, and
    // read as U+FFFD: a Lithuanian file in ISO-8859-4 with six š written as Windows-1252 bytes.
    // Cyrillic words typed with Latin look-alikes still read as Cyrillic.
    void fewStrayBytes() {
        QString lines;
        for (int i = 0; i < 14; ++i)
            lines += u"Vilniaus gatvėse rudenį šviečia žibintai, o vaikai grįžta į mokyklas.\n"_qs;
        QByteArray bytes = *encoded(lines, u"ISO-8859-4"_qs);
        QString expected = lines;
        for (int i = 0; i < 6; ++i) {
            const qsizetype at = bytes.indexOf('\xB9');  // š in ISO-8859-4
            bytes[at] = '\x9A';                          // š in Windows-1252
            expected[at] = QChar::ReplacementCharacter;
        }
        std::optional<TextEncoding> encoding = detectTextEncoding(bytes, UnknownCharset::refuse);
        QVERIFY(encoding);
        QCOMPARE(encoding->name, QByteArray("ISO-8859-4"));
        QCOMPARE(encoding->replaced, 6);
        QCOMPARE(decodeText(bytes, TextFallback::refuse), expected);
        QVERIFY(encodingNote(*encoding, u"lt.txt"_qs).contains(u"6 bytes"_qs));

        const QString serbian =
            u"Дoбap дaн, oвo je тeкст o нaшeм грaду и њeгoвим љупким улицaмa.\n"_qs.repeated(3);
        QCOMPARE(decodeText(*encoded(serbian, u"windows-1251"_qs), TextFallback::refuse), serbian);
    }

    // A file in a legacy charset that the operations which refuse unreadable bytes and those that
    // must read something read the same way: Korean, which one of them wrote as Windows-1252
    // while the other refused it.
    void everyOperationReadsAlike() {
        const QString text =
            u"1\r\n00:00:01,000 --> 00:00:02,000\r\n매주 토요일 아침이면 시장이 열립니다.\r\n\r\n"_qs;
        QTemporaryDir dir;
        writeFile(dir.filePath(u"korean.srt"_qs), *encoded(text, u"CP949"_qs));
        for (const auto& [operation, output] : {std::pair(u"subtitle.encoding"_qs, u"korean (utf8).srt"_qs),
                                                std::pair(u"text.encoding"_qs, u"korean (encoded).srt"_qs)}) {
            const ToolRun run =
                runTool(zintuBinary(), {u"run"_qs, operation, dir.filePath(u"korean.srt"_qs)});
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QCOMPARE(readText(dir.filePath(output)), text);
        }
    }

    // Files whose evidence is not in their head, run through the operations as a person runs them:
    // a MiB of ASCII rows, then rows in a legacy page (three scripts); UTF-16 with its mark and a
    // line of 8-bit text another program appended, of an odd length, which is read as the 8-bit
    // text it is. Every address is redacted, no NUL is written, and the rows read as they were
    // written.
    void operationsReadTheWholeFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QString head = u"id,name,email,city\n"_qs;
        int row = 0;
        while (head.size() < (1 << 20))
            head += QString(u"%1,John Smith,john%1@example.com,London\n"_qs).arg(row++);
        const std::tuple<const char*, const char*, QString, QString> late[] = {
            {"Cyrillic", "windows-1251", u"Иван Петров"_qs, u"Москва"_qs},
            {"Polish", "windows-1250", u"Łukasz Żółć"_qs, u"Łódź"_qs},
            {"Greek", "windows-1253", u"Ελένη Παπαδοπούλου"_qs, u"Αθήνα"_qs}};
        for (const auto& [script, charset, person, city] : late) {
            QString text = head;
            for (int i = 0; i < 20; ++i)
                text +=
                    QString(u"%1,%2,person%3@example.org,%4\n"_qs).arg(row + i).arg(person).arg(i).arg(city);
            QTest::addRow("late %s", script)
                << u"late.csv"_qs << *encoded(text, QString::fromLatin1(charset)) << text;
        }
        QString lines = u"id,email\n"_qs;
        for (int i = 0; i < 2000; ++i) lines += QString(u"%1,user%1@example.com\r\n"_qs).arg(i);
        const QByteArray tail = "9999,admin@example.net\n";
        for (const bool little : {true, false}) {
            QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (const QChar c : lines) {
                const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
                bytes.append(little ? low : high).append(little ? high : low);
            }
            bytes += tail;
            QVERIFY(bytes.size() % 2 == 1);
            QTest::addRow("UTF-16 %s with an 8-bit tail", little ? "LE" : "BE")
                << u"tail.csv"_qs << bytes << lines + QString::fromLatin1(tail);
        }
    }
    void operationsReadTheWholeFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        const QString stem = name.section(u'.', 0, 0);
        const auto run = [&](const QString& operation, const QString& output) {
            const ToolRun ran = runTool(zintuBinary(), {u"run"_qs, operation, path});
            if (ran.exitCode != 0) qWarning("%s: %s", qPrintable(operation), ran.err.constData());
            const QByteArray out = readBytes(dir.filePath(output));
            if (out.contains('\0')) qWarning("%s wrote a NUL", qPrintable(operation));
            return ran.exitCode == 0 && !out.contains('\0') ? out : QByteArray();
        };
        QCOMPARE(QString::fromUtf8(run(u"text.encoding"_qs, stem + u" (encoded).csv"_qs)), text);

        const QJsonArray rows =
            QJsonDocument::fromJson(run(u"text.csv-convert"_qs, stem + u" (converted).json"_qs)).array();
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), lines.size() - 1);
        const QStringList last = lines.last().trimmed().split(u',');
        QCOMPARE(rows.last().toObject().value(u"email"_qs).toString(), last.value(2, last.value(1)));

        const QByteArray redacted = run(u"ai.smart-redact"_qs, stem + u" (redacted).txt"_qs);
        QVERIFY(!redacted.isEmpty());
        QVERIFY(QString::fromUtf8(redacted).toUtf8() == redacted);
        QVERIFY2(!redacted.contains("@example."), redacted.right(300).constData());
    }

    // A file that nothing reads as text is refused naming the byte that is not UTF-8: the one that
    // began a sequence, not the ASCII after it.
    void refusalNamesTheWrongByte() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"odd.txt"_qs);
        writeFile(path, QByteArray("Prix: caf\xE9 au lait\x81\x8D\x8F"));
        QCOMPARE(detectFileEncoding(path, nullptr, UnknownCharset::refuse), std::nullopt);
        QCOMPARE(unreadableTextReason(path),
                 u"the byte 0xE9 at offset 9 is not UTF-8, and no other character set reads the file"_qs);
        const std::optional<TextEncoding> assumed = detectFileEncoding(path);
        QVERIFY(assumed && assumed->assumed);
        QCOMPARE(assumed->name, QByteArray("windows-1252"));
    }

    // Binary bytes after a few words of ASCII, with no space or line among them: the sample must
    // hold those bytes, not only the words before them, which every charset reads as text.
    void bytesAfterWordsAreNoTextWithoutABreak() {
        QTemporaryDir dir;
        QByteArray bytes("Mail anna@example.com ");
        quint32 state = 7;
        for (int i = 0; i < 5000; ++i) {
            state = state * 1664525u + 1013904223u;
            bytes += char(0xA0 + (state >> 24) % 0x60);
        }
        const QString path = dir.filePath(u"mail.txt"_qs);
        writeFile(path, bytes);
        QCOMPARE(detectFileEncoding(path, nullptr, UnknownCharset::refuse), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(CharsetTableTest)
#include "tst_charset_table.moc"
