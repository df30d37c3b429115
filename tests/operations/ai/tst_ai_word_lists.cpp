// The spelling dictionaries read in place answer as Hunspell does over the same installed lists:
// on every word of the redaction set and of each language's translated messages, in each of its
// case forms, and for the stems of the capitalised ones.

#include "ai/AffixDictionary.h"
#include "ai/NameLists.h"
#include "textcodec/SpellingDictionaries.h"
#include "textcodec/TextDecoding.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <hunspell/hunspell.hxx>

#include <bitset>
#include <memory>

using namespace zintu;
using namespace zintu::ai;

namespace {

// The words of the set's letters in one language, and of the messages its catalogues hold.
QStringList wordsOf(const QString& language, qsizetype bound) {
    static const QRegularExpression word(QStringLiteral(R"(\p{L}[\p{L}\p{M}]*(?:['’-]\p{L}+)*)"));
    QSet<QString> seen;
    QStringList words;
    const auto take = [&](const QString& text) {
        for (const auto& m : word.globalMatch(text)) {
            if (words.size() >= bound) return;
            const QString w = m.captured();
            if (!seen.contains(w)) {
                seen.insert(w);
                words.append(w);
            }
        }
    };
    QDirIterator set(QStringLiteral(":/redaction-set/") + language, {QStringLiteral("*.txt")});
    while (set.hasNext()) {
        QFile file(set.next());
        if (file.open(QIODevice::ReadOnly)) take(QString::fromUtf8(file.readAll()));
    }
    const QDir messages(
        QStringLiteral("/usr/share/locale/%1/LC_MESSAGES").arg(language == u"en" ? "de" : language));
    for (const QString& name : messages.entryList({QStringLiteral("*.mo")}, QDir::Files, QDir::Name)) {
        QFile file(messages.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The catalogue's strings, originals and translations alike: what matters is many words.
        for (const QByteArray& piece : file.readAll().split('\0')) take(QString::fromUtf8(piece));
        if (words.size() >= bound) break;
    }
    return words;
}

QString caseForm(const QString& word, int form) {
    switch (form) {
        case 1:
            return word.toLower();
        case 2:
            return word.left(1).toUpper() + word.mid(1).toLower();
        case 3:
            return word.toUpper();
        default:
            return word;
    }
}

}  // namespace

class AiWordListsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A small dictionary with the devices the reading follows: prefixes and suffixes crossed,
    // a suffix on a suffix, conditions, forbidden, kept-case and affix-only roots, words in capitals and
    // mixed case, abbreviations, break points; every case form of each word answered as Hunspell does.
    void smallDictionaryAsHunspell() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString base = folder.filePath(QStringLiteral("xx_XX"));
        const auto write = [](const QString& path, const QByteArray& text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        QVERIFY(write(base + ".aff",
                      "SET UTF-8\nFLAG long\nFORBIDDENWORD Fw\nKEEPCASE Kc\nNEEDAFFIX Na\n"
                      "PFX Un Y 1\nPFX Un 0 un .\n"
                      "PFX Re N 1\nPFX Re 0 re [^r]\n"
                      "SFX Pl Y 3\nSFX Pl y ies [^aeiou]y\nSFX Pl 0 s [aeiou]y\nSFX Pl 0 s [^y]\n"
                      "SFX Ed Y 2\nSFX Ed 0 ed [^e]\nSFX Ed 0 d e\n"
                      "SFX Ñe N 1\nSFX Ñe 0 ño .\n"
                      "SFX Dm Y 2\nSFX Dm o ito/Pl o\nSFX Dm a ita/PlXx a\n"));
        QVERIFY(write(base + ".dic",
                      "17\nbaby/Pl\nboy/PlUn\ndo/UnRe\nplay/EdUnRe\nbake/Ed\nread/Re\n"
                      "NASA/Pl\nMcDonald/Pl\nwalk/FwEd\niPod/KcPl\nbuild/NaEdUn\netc.\n"
                      "ca/Ñe\nyear/Pl\ngato/DmUn\nperro/Dm\ncasa/DmFw\n"
                      // Lines as lists write them: carriage returns, morphological fields, a
                      // tab, Capitals with them, and no line feed after the last.
                      "dog/Pl\r\ncat\r\nfish/Pl po:noun\nhen\tpo:noun\nOslo/Pl\r\nRIGA/Pl po:city\nwolf/Pl"));
        const std::unique_ptr<AffixDictionary> reading =
            AffixDictionary::open(base, QString(), QStringLiteral("xx"));
        QVERIFY(reading);
        Hunspell hunspell(QFile::encodeName(base + ".aff").constData(),
                          QFile::encodeName(base + ".dic").constData());
        const QStringList words{
            "babies", "babys", "boys", "unboys", "unboy", "redo", "rereread", "undo", "unplayed", "replayed",
            "replays", "baked", "bakeed", "NASAs", "Nasas", "Nasa", "McDonalds", "Mcdonalds", "walk",
            "walked", "iPod", "iPods", "Ipod", "build", "built", "builded", "unbuilded", "etc", "etc.", "ca",
            "caño", "year-baby", "year-bbb", "un-boys", "x", "years", "Unboys", "2024", "1,5", "-", "..",
            "boy.",
            // A suffix on a suffix, with a prefix crossed, on a forbidden root.
            "gatito", "gatitos", "gatos", "ungatitos", "ungatito", "perritos", "unperritos", "gatitoed",
            "casitas", "casita",
            // The lines' words, read past their ends' fields and returns.
            "dog", "dogs", "cat", "cats", "fish", "fishs", "hen", "Oslos", "Rigas", "RIGAs", "wolf", "wolfs"};
        QStringList wrong;
        for (const QString& word : words) {
            for (int form = 0; form < 4; ++form) {
                const QString w = caseForm(word, form);
                const AffixDictionary::Spelling spelt = reading->spell(w);
                QVERIFY2(spelt != AffixDictionary::Spelling::unsure, qPrintable(w));
                if ((spelt == AffixDictionary::Spelling::right) != hunspell.spell(w.toStdString()))
                    wrong.append(w);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
        // And a word of a root the rules cannot reach has no lines: nothing to stem.
        QCOMPARE(reading->linesForStems(QStringLiteral("zzz")), std::optional<QByteArray>(QByteArray()));
        QVERIFY(reading->linesForStems(QStringLiteral("Babies"))->contains("baby/Pl"));
        QVERIFY(reading->linesForStems(QStringLiteral("Ungatitos"))->contains("gato/DmUn"));
        // The rules a few lines can take: their roots' and those that follow a suffix of them,
        // which stem as the whole file does.
        const QByteArray lines = *reading->linesForStems(QStringLiteral("Ungatitos"));
        const QByteArray rules = reading->rulesFor(lines);
        for (const char* kept : {"PFX Un 0 un", "SFX Dm o ito/Pl", "SFX Pl 0 s [^y]", "NEEDAFFIX Na"})
            QVERIFY2(rules.contains(kept), kept);
        for (const char* left : {"PFX Re", "SFX Ed", "SFX Ñe"}) QVERIFY2(!rules.contains(left), left);
        QTemporaryFile fewDic, fewAff;
        QVERIFY(fewDic.open() && fewAff.open());
        QVERIFY(fewDic.write(lines) == lines.size() && fewAff.write(rules) == rules.size());
        fewDic.flush();
        fewAff.flush();
        Hunspell few(QFile::encodeName(fewAff.fileName()).constData(),
                     QFile::encodeName(fewDic.fileName()).constData());
        for (const std::string word : {"Ungatitos", "gatitos", "ungatito", "gatito"}) {
            std::vector<std::string> fewStems = few.stem(word), allStems = hunspell.stem(word);
            std::sort(fewStems.begin(), fewStems.end());
            std::sort(allStems.begin(), allStems.end());
            QVERIFY2(!allStems.empty() && fewStems == allStems, word.c_str());
        }
    }

    // Lowered as Qt lowers, with Turkish and Azeri's dotted and dotless i: every Latin-1 character
    // in a word, and words of other letters and of both.
    void lowersAsQt() {
        const auto turkish = [](const QString& word) {
            return QString(word).replace(QChar(0x0130), u'i').replace(u'I', QChar(0x0131)).toLower();
        };
        QStringList words{"",         "anna",       "ANNA",     "Jürgen",   "ÀÉÎÕÜÝÞ×÷",
                          "Ÿvonne",   "ÅSA-ŁUKASZ", "İstanbul", "ISTANBUL", "IŞIK",
                          "Işıl",     "ΩMEGA",      "ǅemal",    "Ａｂｃ",   QString::fromUcs4(U"\U0001D400x"),
                          "A\u0301BC"};
        for (char16_t c = 0; c < 0x100; ++c) words << QString(QChar(c)) + QStringLiteral("Ab") + QChar(c);
        for (const QString& word : words) {
            for (const char* language : {"en", "de", "tr", "az"}) {
                const bool dotted = language == QByteArray("tr") || language == QByteArray("az");
                QCOMPARE(lowerIn(word, QString::fromLatin1(language)),
                         dotted ? turkish(word) : word.toLower());
            }
        }
    }

    // The capitalised entries and the characters of a list, read without decoding the rest, are
    // those of every entry decoded: over lines with blanks of other scripts, slashes first, flags
    // of other letters, characters beyond the first plane, carriage returns and no last line feed,
    // in UTF-8, in a single-byte charset and in UTF-8 that is not valid; and over installed lists.
    void capitalisedEntriesAsAllEntries() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const auto write = [](const QString& path, const QByteArray& text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        const QByteArray lines = QStringLiteral(
                                     "Anna/S\nanna\nÉcole/ÀB po:noun\n/X\nBerlin\u00A0Wall/Z\nOslo\u2003x\n"
                                     "Ζeus/ΩΣ\u3000tail\nĄka\r\n\U0001D400bc/Q\nŁódź/\n\tTab\n Space\n"
                                     "ÜBER\u0085x\nTwo/A/B\tC\nlast/Ü")
                                     .toUtf8();
        const QList<std::pair<QString, QByteArray>> lists{
            {folder.filePath("utf8"), "12\n" + lines},
            {folder.filePath("invalid"), "12\n" + lines + "\nBad\xFF/A\nOk\n"},
            {folder.filePath("latin2"),
             "5\nAnna/S\n\xA3\xF3"
             "d\xBC/\xC1\n\xA1ka\xA0x\nzo\xA0\xA1/\xA1\nTwo/A/B\tC\nend"},
        };
        QStringList bases;
        for (const auto& [base, text] : lists) {
            QVERIFY(write(base + ".dic", text));
            bases << base;
        }
        for (const char* language : {"en", "de", "pl", "tr", "fr"})
            bases << spellingDictionaries(QString::fromLatin1(language)).mid(0, 1);
        for (const QString& base : bases) {
            const QByteArray charset =
                base.endsWith(u"latin2")
                    ? QByteArray("ISO-8859-2")
                    : (base.startsWith(folder.path()) ? QByteArray("UTF-8") : spellingCharset(base));
            std::bitset<0x10000> allUnits, units;
            QList<std::pair<QString, QString>> allCapitalised, capitalised;
            QVERIFY(forEachDictionaryEntry(base, charset, [&](QStringView entry, QStringView flags) {
                for (const QChar c : entry) allUnits[c.unicode()] = true;
                if (!entry.isEmpty() && entry[0].isUpper())
                    allCapitalised.append({entry.toString(), flags.toString()});
            }));
            QVERIFY(forEachCapitalisedEntry(base, charset, units, [&](QStringView entry, QStringView flags) {
                capitalised.append({entry.toString(), flags.toString()});
            }));
            QVERIFY2(allCapitalised.size() > 2, qPrintable(base));
            QCOMPARE(capitalised, allCapitalised);
            QVERIFY2(units == allUnits, qPrintable(base));
        }
    }

    // Every capitalised entry of a list is a proper noun where the language capitalises names
    // alone, however many the list holds; a word in no list is none.
    void capitalisedEntriesAreProperNouns() {
        for (const char* language : {"en", "pl", "tr"}) {
            const Lexicon* lexicon = Lexicon::of(QString::fromLatin1(language));
            QVERIFY2(lexicon, language);
            const QString base = spellingDictionaries(QString::fromLatin1(language)).value(0);
            QStringList entries;
            std::bitset<0x10000> units;
            QVERIFY(forEachCapitalisedEntry(
                base, spellingCharset(base), units,
                [&](QStringView entry, QStringView) { entries << entry.toString(); }));
            QVERIFY2(entries.size() > 1000, language);
            QStringList missed;
            for (qsizetype i = 0; i < entries.size(); i += 7)
                if (!lexicon->facts(entries[i]).properNoun) missed << entries[i];
            QVERIFY2(missed.isEmpty(), qPrintable(missed.mid(0, 20).join(u", ")));
            QVERIFY(!lexicon->facts(QStringLiteral("Qzxvvqz")).properNoun);
        }
    }

    // A list read back from its compiled form answers every form of the words as the list built
    // from its dictionaries does; a compiled form cut short, altered or made by other files is not
    // read, and is made again.
    void compiledListsAnswerAsBuilt() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("lists"));
        const std::unique_ptr<Lexicon> englishBuilt = Lexicon::open(QStringLiteral("en"), nullptr, folder);
        QVERIFY(englishBuilt && !englishBuilt->compiled());
        const auto same = [](const Lexicon& built, const Lexicon& read, const QStringList& words) {
            QStringList differ;
            for (qsizetype i = 0; i < words.size(); ++i) {
                for (int form = 0; form < 4; ++form) {
                    const QString w = caseForm(words[i], form);
                    const WordFacts a = built.facts(w), b = read.facts(w);
                    if (a.known != b.known || a.properNoun != b.properNoun || a.ordinary != b.ordinary)
                        differ << w;
                }
                for (const QChar c : words[i])
                    if (built.writes(c) != read.writes(c)) differ << QStringLiteral("letter %1").arg(c);
                if (i % 40 == 0 && built.stems(words[i]) != read.stems(words[i]))
                    differ << QStringLiteral("stems of %1").arg(words[i]);
            }
            return differ;
        };
        for (const char* code : {"en", "de", "pt", "tr"}) {
            const QString language = QString::fromLatin1(code);
            const Lexicon* english = language == u"en" ? nullptr : englishBuilt.get();
            const std::unique_ptr<Lexicon> built = language == u"en"
                                                       ? Lexicon::open(language, nullptr, QString())
                                                       : Lexicon::open(language, english, folder);
            const std::unique_ptr<Lexicon> read = Lexicon::open(language, english, folder);
            QVERIFY2(built && read, code);
            QVERIFY2(!built->compiled() && read->compiled(), code);
            const QStringList differ = same(*built, *read, wordsOf(language, 3000));
            QVERIFY2(differ.isEmpty(), qPrintable(differ.mid(0, 20).join(u", ")));
        }
        // English's compiled form spoilt in each way a file can be.
        const QString path = folder + QStringLiteral("/en.lists");
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray whole = original.readAll();
        original.close();
        QVERIFY(whole.size() > 100'000);
        const QStringList sample = wordsOf(QStringLiteral("en"), 400);
        struct Spoilt {
            const char* what;
            QByteArray bytes;
        };
        QByteArray flippedBody = whole, flippedStamp = whole, grown = whole;
        flippedBody[whole.size() * 2 / 3] = char(flippedBody[whole.size() * 2 / 3] ^ 0x10);
        flippedStamp[20] = char(flippedStamp[20] ^ 0x01);
        grown.append(QByteArray(8, '\0'));
        for (const Spoilt& spoilt :
             {Spoilt{"empty", QByteArray()}, Spoilt{"cut short", whole.left(whole.size() / 2)},
              Spoilt{"a byte of the body", flippedBody}, Spoilt{"a byte of the stamp", flippedStamp},
              Spoilt{"grown", grown}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(spoilt.bytes), spoilt.bytes.size());
            file.close();
            const std::unique_ptr<Lexicon> again = Lexicon::open(QStringLiteral("en"), nullptr, folder);
            QVERIFY2(again && !again->compiled(), spoilt.what);
            const QStringList differ = same(*englishBuilt, *again, sample);
            QVERIFY2(differ.isEmpty(), qPrintable(differ.mid(0, 20).join(u", ")));
            // Made again whole.
            const std::unique_ptr<Lexicon> next = Lexicon::open(QStringLiteral("en"), nullptr, folder);
            QVERIFY2(next && next->compiled(), spoilt.what);
        }
        // A folder that can't be made: the list is read from its dictionaries, and nothing is kept.
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const std::unique_ptr<Lexicon> unkept =
            Lexicon::open(QStringLiteral("en"), nullptr, blocker.fileName() + QStringLiteral("/lists"));
        QVERIFY(unkept && !unkept->compiled());
        QVERIFY(same(*englishBuilt, *unkept, sample).isEmpty());
    }

    void answersAsHunspell_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"en", "es", "fr", "it", "pl", "pt", "tr", "de", "nl"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void answersAsHunspell() {
        QFETCH(QString, language);
        const QStringList words = wordsOf(language, 2500);
        QVERIFY(words.size() > 1000);
        for (const QString& base : spellingDictionaries(language).mid(0, 2)) {
            const QByteArray charset = spellingCharset(base);
            QString characters;
            if (!charset.isEmpty() && charset != "UTF-8") {
                QByteArray all(256, Qt::Uninitialized);
                for (int b = 0; b < 256; ++b) all[b] = char(b);
                characters = decodeDeclaredText(all, charset, TextFallback::refuse).value_or(QString());
            }
            const std::unique_ptr<AffixDictionary> reading =
                AffixDictionary::open(base, characters, language);
            qInfo().noquote() << base << (reading ? "read in place" : "left to Hunspell");
            if (!reading) continue;
            Hunspell hunspell(QFile::encodeName(base + ".aff").constData(),
                              QFile::encodeName(base + ".dic").constData());
            const auto encoded = [&](const QString& w) -> std::optional<std::string> {
                if (characters.isEmpty()) return w.toStdString();
                std::string out;
                for (const QChar c : w) {
                    const qsizetype b = characters.indexOf(c, 1);
                    if (b < 0) return std::nullopt;
                    out += char(b);
                }
                return out;
            };
            QStringList wrong;
            qsizetype asked = 0, unsure = 0, stemsAsked = 0;
            for (qsizetype i = 0; i < words.size(); ++i) {
                for (int form = 0; form < 4; ++form) {
                    const QString w = caseForm(words[i], form);
                    const std::optional<std::string> as = encoded(w);
                    if (!as) continue;
                    ++asked;
                    const AffixDictionary::Spelling spelt = reading->spell(w);
                    if (spelt == AffixDictionary::Spelling::unsure) {
                        ++unsure;
                        continue;
                    }
                    if ((spelt == AffixDictionary::Spelling::right) != hunspell.spell(*as))
                        wrong.append(QStringLiteral("%1 (%2)").arg(
                            w, spelt == AffixDictionary::Spelling::right ? "right" : "wrong"));
                }
                // The stems, of a capitalised word now and then, over its lines and the rules
                // they can take.
                const QString capitalised = caseForm(words[i], 2);
                const std::optional<std::string> as = encoded(capitalised);
                if (i % 50 != 0 || !as) continue;
                const std::optional<QByteArray> lines = reading->linesForStems(capitalised);
                if (!lines) continue;
                ++stemsAsked;
                std::vector<std::string> few;
                if (!lines->isEmpty()) {
                    QTemporaryFile dic, aff;
                    QVERIFY(dic.open() && aff.open());
                    dic.write(*lines);
                    dic.flush();
                    const QByteArray rules = reading->rulesFor(*lines);
                    QVERIFY(rules.size() <= QFileInfo(base + ".aff").size());
                    aff.write(rules);
                    aff.flush();
                    few = Hunspell(QFile::encodeName(aff.fileName()).constData(),
                                   QFile::encodeName(dic.fileName()).constData())
                              .stem(*as);
                }
                std::vector<std::string> all = hunspell.stem(*as);
                std::sort(few.begin(), few.end());
                std::sort(all.begin(), all.end());
                if (few != all) wrong.append(QStringLiteral("stems of %1").arg(capitalised));
            }
            qInfo().noquote()
                << QStringLiteral("%1: %2 forms asked, %3 left to Hunspell, %4 stems, %5 answered otherwise")
                       .arg(base)
                       .arg(asked)
                       .arg(unsure)
                       .arg(stemsAsked)
                       .arg(wrong.size());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 30).join(QStringLiteral(", "))));
        }
    }
};

QTEST_MAIN(AiWordListsTest)
#include "tst_ai_word_lists.moc"
