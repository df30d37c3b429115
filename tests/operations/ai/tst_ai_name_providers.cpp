// The given names and surnames read from the fake-data libraries' person providers, against the
// regular expressions that told their assignments and their names' shape: on every installed
// provider and on sources made to trip a hand-written reading (escapes, quotes, comments, empty
// literals, other line ends, characters beyond the first plane).

#include "ai/NameLists.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace zintu::ai;

namespace {

struct Provider {
    QString folder, file;
    NameListAssignment given, surnames;
    // The same assignments as regular expressions, as they were first told.
    QString givenPattern, surnamePattern;
};

const QList<Provider>& providers() {
    static const QStringList modifiers{"protected ", "public ", "private "};
    static const QList<Provider> all{
        {"/usr/lib/python3/dist-packages/faker/providers/person/",
         "__init__.py",
         {{}, "first_names", {}},
         {{}, "last_names", {}},
         "first_names",
         "last_names"},
        {"/usr/share/php/Faker/Provider/",
         "Person.php",
         {modifiers, "static $firstName", "Chinese"},
         {modifiers, "static $lastName", "Chinese"},
         R"((?:protected |public |private )?static \$firstName(?!\w*Chinese))",
         R"((?:protected |public |private )?static \$lastName(?!\w*Chinese))"},
    };
    return all;
}

// The reading the hand-written one replaces, as it stood.
QStringList namesByExpression(const QString& source, const QString& assignment) {
    QStringList names;
    const QRegularExpression assigned(
        QStringLiteral("^[ \t]+") + assignment + QStringLiteral(R"(\w*[ \t]*=)"),
        QRegularExpression::MultilineOption);
    for (const auto& m : assigned.globalMatch(source)) {
        int depth = 0;
        bool opened = false;
        for (qsizetype i = m.capturedEnd(); i < source.size(); ++i) {
            const QChar c = source[i];
            if (c == u'(' || c == u'[' || c == u'{') {
                ++depth;
                opened = true;
            } else if (c == u')' || c == u']' || c == u'}') {
                if (--depth <= 0) break;
            } else if (c == u'\n' && depth == 0) {
                break;
            } else if (c == u'#' || (c == u'/' && i + 1 < source.size() && source[i + 1] == u'/')) {
                while (i < source.size() && source[i] != u'\n') ++i;
                --i;
            } else if (c == u'\'' || c == u'"') {
                qsizetype j = i + 1;
                for (; j < source.size() && source[j] != c && source[j] != u'\n'; ++j)
                    if (source[j] == u'\\' && j + 1 < source.size()) ++j;
                QString literal;
                for (qsizetype k = i + 1; k < j; ++k) {
                    if (source[k] == u'\\' && k + 1 < source.size()) ++k;
                    literal += source[k];
                }
                i = j;
                if (opened && !literal.isEmpty()) names.append(literal.trimmed());
            }
        }
    }
    return names;
}

bool shapedByExpression(const QString& name) {
    static const QRegularExpression shape(QStringLiteral(R"(^\p{L}[\p{L}\p{M} '’.-]*$)"));
    return name.contains(shape);
}

QStringList listedNames(const QString& source, const NameListAssignment& list) {
    QStringList names;
    forEachListedName(source, list, [&](QStringView name) { names.append(name.toString()); });
    return names;
}

// Every installed provider's source with its folder's locale.
QList<std::pair<QString, QString>> installedSources(const Provider& provider) {
    QList<std::pair<QString, QString>> sources;
    const QDir folder(provider.folder);
    for (const QString& locale : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(folder.filePath(locale + u'/' + provider.file));
        if (file.open(QIODevice::ReadOnly)) sources.append({locale, QString::fromUtf8(file.readAll())});
    }
    return sources;
}

}  // namespace

class AiNameProvidersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listedAsByExpression_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("source");
        const auto row = [](const char* name, int provider, const QString& source) {
            QTest::newRow(name) << provider << source;
        };
        row("python tuple, comments, escapes", 0,
            "class Provider:\n    first_names = ('Anna', \"Bob\", 'O\\'Brien',  # 'Not'\n"
            "        'Zoë', '', '  Eve ', \"a'b\", 'x\"y')\n    first_names_female = OrderedDict(\n"
            "        (('Ida', 0.1), ('Åsa', 0.2),)\n    )\n");
        row("python not at a line's start or not assigned", 0,
            "first_names = ('Unindented',)\n    first_names == ('Compared',)\n"
            "    first_namesX = ('Suffixed',)\n    first-names = ('Dashed',)\n    xfirst_names = ('P',)\n"
            "    first_names = first_names_male + first_names_female\n    first_names: ('Colon',)\n");
        row("python line ends", 0,
            "a\r\n    first_names = ('Crlf',\r\n 'Two')\r\nb\r    first_names = ('AfterCr',)\n"
            "\t \tfirst_names\t =\t['Tabs']\n    first_names = \\\n    ('Continued',)\n");
        row("python literal across lines and unfinished", 0,
            "    first_names = ('An\\\nna', 'Open\n    first_names = ('After',)\n    first_names = ('End\\");
        row("python nested and repeated", 0,
            "    first_names = {'a': ('b', 'c'), 'd': 1,\n    first_names_male = ('e',)}\n"
            "    first_names = 'Bare'\n    first_names = ()\n    first_names = [')', '(', 'f']\n");
        row("python other scripts", 0,
            QString::fromUtf8(
                "    first_names = ('Ｊｏｈｎ', 'İsmail', 'Łukasz', '李', 'Ψ', '\xF0\x9D\x90\x80nna')\n"));
        row("python empty and blank", 0, "");
        row("python blank lines only", 0, "\n\n   \n\t");
        row("php modifiers", 1,
            "<?php\nclass Person {\n    protected static $firstNameMale = array(\n        'Jan', 'Piet', // "
            "'Kees'\n"
            "        # 'Hash'\n    );\n    public static $lastName = ['Smit'];\n    private static "
            "$firstName = [\"Ana\"];\n"
            "    static $firstNameFemale = ['Bare'];\n    public  static $lastName = ['TwoSpaces'];\n"
            "    publicstatic $lastName = ['Joined'];\n    protected static  $firstName = ['Gap'];\n"
            "    protected static $lastNames = ['Plural'];\n    protected $lastName = ['NotStatic'];\n}\n");
        row("php excluded lists", 1,
            "    protected static $firstNameChinese = ['Git'];\n    protected static $firstNameMaleChineseX "
            "= ['Show'];\n"
            "    protected static $firstNameChines = ['Kept'];\n    protected static $firstNameXChinese = "
            "['Gone'];\n"
            "    protected static $lastNameChinese_ = ['Lim'];\n    protected static $lastName_chinese = "
            "['Lower'];\n");
        row("php format strings and weights", 1,
            "    protected static $lastName = [\n        '{{firstName}} {{lastName}}', 'D\\'Angelo', "
            "\"Mc\\\"Coy\",\n"
            "        'Ng' => 0.5, 'Le' => 3, // trailing\n        '',\n    ];\n");
    }

    // What the hand-written reading finds in a provider's source is what the regular expression
    // and the literal scan behind it found, name for name and in order.
    void listedAsByExpression() {
        QFETCH(int, provider);
        QFETCH(QString, source);
        const Provider& p = providers()[provider];
        QCOMPARE(listedNames(source, p.given), namesByExpression(source, p.givenPattern));
        QCOMPARE(listedNames(source, p.surnames), namesByExpression(source, p.surnamePattern));
    }

    // And so on every installed provider, with the shape of every string they list; the lists'
    // names folded as the given names fold them are those the set holds, and no more.
    void installedAsByExpression() {
        QSet<QString> given, surnames;
        qsizetype names = 0;
        for (const Provider& p : providers()) {
            for (const auto& [locale, source] : installedSources(p)) {
                const QString language = locale.section(u'_', 0, 0);
                for (const bool isGiven : {true, false}) {
                    const QStringList listed = listedNames(source, isGiven ? p.given : p.surnames);
                    QCOMPARE(listed, namesByExpression(source, isGiven ? p.givenPattern : p.surnamePattern));
                    for (const QString& name : listed) {
                        QCOMPARE(shapedAsName(name), shapedByExpression(name));
                        if (name.size() < 2 || name.size() > 40 || !shapedByExpression(name)) continue;
                        QSet<QString>& set = isGiven ? given : surnames;
                        set.insert(lowerIn(name, QString()));
                        if (language == u"tr" || language == u"az") set.insert(lowerIn(name, language));
                        ++names;
                    }
                }
            }
        }
        QVERIFY(names > 10'000);
        QCOMPARE(GivenNames::shared().size(), given.size());
        QCOMPARE(GivenNames::surnames().size(), surnames.size());
        for (const QString& name : std::as_const(given))
            QVERIFY2(GivenNames::shared().holds(name, {}), qPrintable(name));
        for (const QString& name : std::as_const(surnames))
            QVERIFY2(GivenNames::surnames().holds(name, {}), qPrintable(name));
    }

    // Asked in any case, a listed name is found as lowerIn folds the word for the text's language.
    void holdsAsFolded() {
        const GivenNames& given = GivenNames::shared();
        for (const char* language : {"en", "de", "tr", "az"}) {
            for (const QString& word :
                 {QStringLiteral("Anna"), QStringLiteral("ANNA"), QStringLiteral("Işıl"),
                  QStringLiteral("IŞIL"), QStringLiteral("İsmail"), QStringLiteral("Jürgen"),
                  QStringLiteral("JÜRGEN"), QStringLiteral("Łukasz"), QStringLiteral("Zoë"),
                  QStringLiteral("Xqzvwj"), QString()}) {
                const QString folded = lowerIn(word, QString::fromLatin1(language));
                QCOMPARE(given.holds(word, QString::fromLatin1(language)), given.holds(folded, QString()));
            }
        }
        QVERIFY(given.holds(QStringLiteral("ANNA"), QStringLiteral("en")));
        QVERIFY(!given.holds(QStringLiteral("Xqzvwj"), QStringLiteral("en")));
    }

    // Lowered as Qt lowers: every character of the first plane among capitals, in every language
    // and in those that lower dotted and dotless I their own way; and beyond it.
    void lowersAsQtOverTheFirstPlane() {
        const auto turkish = [](const QString& word) {
            return QString(word).replace(QChar(0x0130), u'i').replace(u'I', QChar(0x0131)).toLower();
        };
        QStringList words{QString::fromUcs4(U"\U00010400\U00010428A"), QString::fromUcs4(U"A\U0001D400")};
        for (char32_t c = 0; c < 0x10000; ++c)
            if (!QChar::isSurrogate(c))
                words << QChar(c) + QStringLiteral("Ab") + QChar(c) << QChar(c) + QStringLiteral("I");
        for (const QString& word : std::as_const(words)) {
            QCOMPARE(lowerIn(word, QStringLiteral("en")), word.toLower());
            QCOMPARE(lowerIn(word, QStringLiteral("tr")), turkish(word));
        }
    }

    // A language's places: the cities the time zones are named after, with blanks for their
    // underscores, and the names its catalogue translates, ASCII and not.
    void placesOfOneLanguage() {
        const QSet<QStringView>& places = Gazetteer::of(QStringLiteral("de")).places;
        for (const char* place : {"Berlin", "Buenos Aires", "München", "Mönchengladbach"})
            QVERIFY2(places.contains(QString::fromUtf8(place)), place);
        for (const char* notOne : {"Europe/Berlin", "Buenos_Aires", ""})
            QVERIFY2(!places.contains(QString::fromUtf8(notOne)), notOne);
    }

    // A name's shape as the expression told it, character by character: each of the first three
    // planes' code points first, and after a letter.
    void shapeAsByExpression() {
        QStringList strings{"",     "A",       "Ab",     "A b",      " A",      "A’",   "'A",
                            "A.-'", "A\u0301", "\u0301", "\u0301A",  "A\tB",    "A\nb", "ǅemal",
                            "Ａｂ", "李",      "A1",     "A\u200Db", "Ab\u00A0"};
        strings << QString(QChar(0xD800)) << QStringLiteral("A") + QChar(0xDC00)
                << QStringLiteral("A") + QChar(0xD800)
                << QStringLiteral("A") + QChar(0xD800) + QStringLiteral("b");
        for (const QString& s : std::as_const(strings)) QCOMPARE(shapedAsName(s), shapedByExpression(s));
        for (char32_t c = 0; c < 0x30000; ++c) {
            if (c >= 0xD800 && c < 0xE000) continue;
            const QString one = QString::fromUcs4(&c, 1);
            // (The expression's "$" also let a last line feed through, which no trimmed name has.)
            if (c == u'\n') continue;
            for (const QString& s : {one, QString(QStringLiteral("A") + one)})
                QVERIFY2(shapedAsName(s) == shapedByExpression(s), qPrintable(QString::number(uint(c), 16)));
        }
    }
};

QTEST_MAIN(AiNameProvidersTest)
#include "tst_ai_name_providers.moc"
