/*
 * Runs the text tools on known and random input and compares the results with tables, published
 * test vectors and the output of independent command-line programs. A tool is found by its id, and
 * a settings text such as "mode=Decode|url=true" is turned into the options its transform reads.
 * The random tests seed their generator with a fixed number, so a failure comes back with the same
 * inputs on the next run. Where one process can serve many inputs they are collected first, and
 * results are matched up by position, so the order of files and lines must be kept. The comparison
 * tests need sh, coreutils, openssl, xxd, bc, qprint, idn2 and jq to be installed.
 */
#include "TestTools.h"
#include "ToolRunner.h"
#include "operations/texttools/TextTools.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <map>

using namespace zintu;
using namespace zintu::texttools;
using namespace zintu::testing;

namespace {

// The output, or "!" and the message the workbench would show.
QString run(const QString& id, const QString& settings, const QString& input) {
    // The Latin-1 copy of the id is a temporary that lives until the end of this full expression,
    // so the pointer stays valid for the whole call. The input reaches the tool as UTF-8.
    return runToolText(id.toLatin1().constData(), settings, input.toStdString());
}

// Hands the input to the transform byte for byte and returns the result unchanged, without a
// detour through QString as in run.
std::string runBytes(const char* id, const QString& settings, const std::string& input) {
    // The lookup result is dereferenced at once, so the id must name an existing tool.
    const TextTool& tool = *findTextTool(id);
    return tool.transform(input, toolOptions(tool, settings));
}

// One line per argument: `command` run by a shell loop over the arguments ("$f"), so a thousand
// inputs cost one process of ours.
QList<QByteArray> eachLine(const QString& command, const QStringList& arguments) {
    // The "sh" after the script becomes $0, so the first argument lands in $1 and "$@" covers them
    // all. The echo ends each result with a newline; the command itself must print none, or the
    // lines would no longer match the arguments by index.
    const QByteArray out =
        mustRun("sh", QStringList{"-c", "for f in \"$@\"; do " + command + "; echo; done", "sh"} + arguments);
    QList<QByteArray> lines = out.split('\n');
    // The last echo leaves a newline at the very end, so splitting gives one empty element too
    // many: three arguments give four elements, of which three are kept.
    lines.removeLast();
    return lines;
}

// Random UTF-8 text mixing ASCII, controls, Latin, CJK and astral characters.
std::string randomText(QRandomGenerator& random, int maxLength = 120) {
    // These are characters that the encoders treat specially: separators, quotes, escape signs,
    // line ends, controls, and letters of two, three and four UTF-8 bytes. There is no NUL and no
    // lone surrogate, so the text is valid UTF-8 and can be compared after decoding.
    static const char32_t kPool[] = {U'a', U'Z',  U'0',  U' ',  U'\t',     U'\n',   U'\r',   U'=', U'%', U'&',
                                     U'<', U'"',  U'\'', U'\\', U'/',      U'+',    U'~',    U'é', U'ß', U'ü',
                                     U'Ж', U'中', U'☕',  U'😀',  U'\u00A0', U'\x01', U'\x7F', U'.', U'-'};
    std::u32string s;
    // The bound is exclusive, hence the + 1. Length 0 can come up too, so empty input is part of
    // the random tests.
    const int length = random.bounded(maxLength + 1);
    for (int i = 0; i < length; ++i) {
        // The pool has 29 entries, so pick runs from 0 to 68: 29 of the 69 values choose a special
        // character and the other 40 fall through to printable ASCII, 0x20 to 0x7E.
        const int pick = random.bounded(static_cast<int>(std::size(kPool)) + 40);
        s.push_back(pick < static_cast<int>(std::size(kPool))
                        ? kPool[pick]
                        : static_cast<char32_t>(0x20 + random.bounded(95)));
    }
    std::string out;
    // Converting one code point at a time lets QString make the surrogate pair for an astral
    // character before it becomes UTF-8. The length limit counts code points, so 120 of them can
    // take up to 480 bytes.
    for (char32_t c : s) {
        QString q = QString::fromUcs4(&c, 1);
        out += q.toStdString();
    }
    return out;
}

// A counter that plays the random source: the generators' outputs become predictable.
struct CountingDraw {
    // The state is a plain member, so a copy would replay the same draws. The tests pass the
    // counter with std::ref to let it run on from one call to the next.
    std::uint64_t next = 0x0123456789ABCDEFULL;
    // Unsigned addition wraps around at 2^64, which is well defined. As the step is odd, no value
    // repeats before all 2^64 have been given.
    std::uint64_t operator()() { return next += 0x9E3779B97F4A7C15ULL; }
};

// The seed files a tool takes: JSON for the JSON tools, XML for the XML format and XPath tools.
std::set<std::string> seedKinds(const std::string& id) {
    // An empty set means that the tool opens on no file. records compares these sets with
    // seedExtensions, and acceptance compares them with what the tool admits.
    if (id == "dev.json" || id == "dev.jsonpath") return {"json"};
    if (id == "dev.xml" || id == "dev.xpath") return {"xml"};
    return {};
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared, with initTestCase before
// them. A slot whose name ends in _data fills the table for the slot of the same name, which then
// runs once per row.
class TextToolsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Adds one row to the transforms table. The values are streamed in the order in which
    // transforms_data declares its columns: tool, options, input, expected.
    void addRow(const char* id, const char* settings, const QString& input, const QString& expected) {
        // Many rows share a tool and its settings, so a running number keeps the row names apart
        // and shows which row failed.
        static int n = 0;
        // The settings are read as UTF-8 because some choices contain characters such as the arrow
        // in "Hex→Text"; the ids are plain ASCII.
        QTest::addRow("%d %s %s", ++n, id, settings)
            << QString::fromLatin1(id) << QString::fromUtf8(settings) << input << expected;
    }

private Q_SLOTS:
    // If the directory could not be made, this fails and Qt Test runs none of the tests, among
    // them acceptance, which writes its files there.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // ---- the model

    void optionReads_data() {
        QTest::addColumn<QString>("stored");  // "<missing>" for no value
        // optionReads passes 5 as the fallback, so a 5 in this column means that the stored text
        // was refused as a number. No row stores a real 5, which would look the same.
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<bool>("boolean");
        // The whole text must be an optional single sign followed by ASCII digits: blanks,
        // separators, a fraction, a hex prefix or the Arabic digit in the last row give the
        // fallback. One step past either end of the 64-bit range gives the fallback too, not a
        // wrapped or clamped value.
        for (const auto& [text, value] :
             std::vector<std::pair<const char*, qint64>>{{"<missing>", 5},
                                                         {"", 5},
                                                         {"-", 5},
                                                         {"+", 5},
                                                         {" 12", 5},
                                                         {"12 ", 5},
                                                         {"1,000", 5},
                                                         {"1.5", 5},
                                                         {"0x10", 5},
                                                         {"--1", 5},
                                                         {"+-1", 5},
                                                         {"12", 12},
                                                         {"+12", 12},
                                                         {"-12", -12},
                                                         {"007", 7},
                                                         {"-0", 0},
                                                         {"9223372036854775807", INT64_MAX},
                                                         {"9223372036854775808", 5},
                                                         {"-9223372036854775808", INT64_MIN},
                                                         {"-9223372036854775809", 5},
                                                         {"\xd9\xa1", 5}})
            QTest::addRow("%s", text) << QString::fromUtf8(text) << value << false;
        // Only the exact lower-case "true" counts as true; "True", "1" and "yes" read as false. As
        // integers these texts give the fallback, except "1".
        for (const char* text : {"true", "True", "TRUE", "1", "yes"})
            QTest::addRow("bool %s", text)
                << QString::fromLatin1(text) << qint64(QByteArray(text) == "1" ? 1 : 5)
                << (QByteArray(text) == "true");
    }
    void optionReads() {
        QFETCH(QString, stored);
        QFETCH(qint64, integer);
        QFETCH(bool, boolean);
        ToolOptions options;
        // A missing key and an empty value are different cases. string() returns the fallback only
        // when the key is absent and gives back a stored empty text as it is, while integer()
        // falls back for both.
        if (stored != QLatin1String("<missing>")) options.values["k"] = stored.toStdString();
        QCOMPARE(options.integer("k", 5), integer);
        QCOMPARE(options.boolean("k"), boolean);
        QCOMPARE(QString::fromStdString(options.string("k", "fallback")),
                 stored == QLatin1String("<missing>") ? QStringLiteral("fallback") : stored);
    }

    void defaultsOfControls() {
        // The last two controls share the key "c" on purpose: the toggle comes later, so its
        // "true" replaces the choice's "y". The stepper's default of -3 is stored as the text
        // "-3".
        const ToolOptions d = ToolOptions::defaults(
            {ToolControl::toggle("t", "T", false), ToolControl::stepper("s", "S", -10, 10, -3),
             ToolControl::field("f", "F", "", "placeholder"), ToolControl::choice("c", "C", {"x", "y"}, "y"),
             ToolControl::toggle("c", "again", true)});
        QCOMPARE(d.values,
                 (std::map<std::string, std::string>{{"t", "false"}, {"s", "-3"}, {"f", ""}, {"c", "true"}}));
        QVERIFY(ToolOptions::defaults({}).values.empty());
        ToolOptions outside;
        outside.values["count"] = "9999";
        QCOMPARE(outside.integer("count", 5), qint64(9999));  // the read does not clamp to a stepper's range
    }

    // Every record: unique ids, keywords = aliases, defaults that the controls can show, the
    // files each opens on, and a transform.
    void records() {
        const auto& tools = allTextTools();
        // The exact number of tools. It has to be changed whenever a tool is added or removed, so
        // that a record dropped by accident shows up here.
        QCOMPARE(tools.size(), std::size_t(43));
        std::set<std::string> ids, names;
        for (const TextTool* t : tools) {
            const std::string id = t->operation.id.toStdString();
            QVERIFY2(ids.insert(id).second, id.c_str());
            QVERIFY2(names.insert(t->operation.title.toStdString()).second, qPrintable(t->operation.title));
            QVERIFY(t->transform);
            // The category follows from the id's prefix. Whatever is neither time nor color falls
            // through to dev, and the check below then insists on "dev.", so an id with a new
            // prefix fails here and does not pass as a dev tool.
            const OperationCategory category = id.starts_with("time.")    ? OperationCategory::time
                                               : id.starts_with("color.") ? OperationCategory::color
                                                                          : OperationCategory::dev;
            QVERIFY(category != OperationCategory::dev || id.starts_with("dev."));
            QCOMPARE(t->operation.category, category);
            QVERIFY(!t->operation.keywords.isEmpty() && !t->blurb.empty() && !t->shortName.empty());
            QVERIFY(t->controls.size() <= 5);
            // Keys need to be unique only within one tool. Two controls with the same key would
            // share one stored value, the later default replacing the earlier, as
            // defaultsOfControls shows.
            std::set<std::string> keys;
            for (const ToolControl& c : t->controls) {
                QVERIFY2(keys.insert(c.key).second, (id + " " + c.key).c_str());
                // The default of a choice must be one of its options, letter for letter.
                if (c.kind == ToolControl::Kind::choice)
                    QVERIFY2(std::find(c.options.begin(), c.options.end(), c.value) != c.options.end(),
                             c.key.c_str());
                // A stepper's default is kept as text, so it must parse as an integer and also lie
                // between low and high, both ends included.
                if (c.kind == ToolControl::Kind::stepper) {
                    std::int64_t v = 0;
                    QVERIFY(parseInteger(c.value, v) && v >= c.low && v <= c.high);
                }
            }
            const bool json = id == "dev.json";
            QCOMPARE(seedExtensions(*t), seedKinds(id));
            // Tools that produce a known format name its extension and the rest save as txt.
            // dev.querystring counts as JSON by what it puts out, although it opens on no JSON
            // file.
            QCOMPARE(t->outputExtension, std::string(json || id == "dev.querystring" ? "json"
                                                     : id == "dev.xml"               ? "xml"
                                                     : id == "dev.csv-escape"        ? "csv"
                                                     : id == "color.gradient"        ? "css"
                                                                                     : "txt"));
            // Generators make their output without input. The next check ties the two together: a
            // generator has no sample input, and a tool that is not a generator must have one.
            QCOMPARE(t->isGenerator, id == "dev.uuid" || id == "dev.password" || id == "dev.nanoid" ||
                                         id == "dev.ulid" || id == "dev.lorem");
            QCOMPARE(t->sampleInput.empty(), t->isGenerator);
        }
        // The list is compared as a whole, so the order of the keywords counts too.
        QCOMPARE(
            findTextTool("dev.json")->operation.keywords,
            (QStringList{"json", "format json", "minify json", "validate json", "prettify", "beautify"}));
        // The key field is found by position, so it has to stay the second control of dev.hmac.
        QCOMPARE(findTextTool("dev.hmac")->controls[1].settingKey, std::string("textTools/hmacDefaultKey"));
    }

    void acceptance() {
        // Writes the named files and wraps them as the inputs a user would drop. Each file holds
        // the same "{}", even a.xml, so a difference in the results can only come from the names
        // and the number of files.
        const auto inputs = [&](QStringList names) {
            InputList list;
            for (const QString& n : names) {
                writeFile(m_dir.filePath(n), "{}");
                list.append(*InputFile::make(QUrl::fromLocalFile(m_dir.filePath(n))));
            }
            return list;
        };
        for (const TextTool* t : allTextTools()) {
            const Accepts& accepts = t->operation.accepts;
            const std::string id = t->operation.id.toStdString();
            // Without any file a tool is on offer whatever it opens on.
            QVERIFY(accepts.admits({}));
            // The upper-case name checks that the extension is matched without regard to case.
            QCOMPARE(accepts.admits(inputs({"DATA.JSON"})), seedKinds(id).count("json") == 1);
            QCOMPARE(accepts.admits(inputs({"a.xml"})), seedKinds(id).count("xml") == 1);
            QCOMPARE(accepts.admits(inputs({"noextension"})), false);
            // One file at a time: two are refused even by the tools that take JSON.
            QCOMPARE(accepts.admits(inputs({"x.json", "y.json"})), false);
        }
    }

    // ---- one table per family: the edge cases of each, and the faults mended

    void transforms_data() {
        // The columns must be declared before the first row is added, with the types that addRow
        // streams.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");  // "!" and the message for an error

        // URLs, markup and data
        addRow("dev.url-encode", "", "/a b?q=h\u00E9&x=1", "/a%20b?q=h%C3%A9&x=1");
        // In component mode the characters that structure a URL are escaped as well, so / ? = and
        // & become %2F %3F %3D and %26. The row before leaves them alone.
        addRow("dev.url-encode", "component=true", "/a b?q=h\u00E9&x=1", "%2Fa%20b%3Fq%3Dh%C3%A9%26x%3D1");
        // Component mode escapes even the marks - . _ and ~, leaving only letters and digits as
        // they are.
        addRow("dev.url-encode", "component=true", "a-b.c_d~e", "a%2Db%2Ec%5Fd%7Ee");
        addRow("dev.url-encode", "", "100%", "100%25");
        addRow("dev.url-encode", "mode=Decode", "a%20b%C3%A9", "a b\u00E9");
        addRow("dev.url-encode", "mode=Decode", "100%",
               "!Not valid percent-encoding \u2014 check for a stray \u201C%\u201D or a bad escape.");
        // %E9 is a well-formed escape, but the byte E9 alone is not valid UTF-8, so it ends in the
        // same message as a stray percent sign.
        addRow("dev.url-encode", "mode=Decode", "%E9",
               "!Not valid percent-encoding \u2014 check for a stray \u201C%\u201D or a bad escape.");
        // A plus stays a plus and is not read as a blank, as form decoding would do.
        addRow("dev.url-encode", "mode=Decode", "a+b", "a+b");
        const QString sample = "<a href=\"x\">Tom & Jerry</a>";
        const QString escaped = "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&lt;/a&gt;";
        addRow("dev.html-escape", "", sample, escaped);
        addRow("dev.html-escape", "mode=Unescape", escaped, sample);
        addRow("dev.html-escape", "mode=Unescape", "&amp;lt;", "&lt;");
        addRow("dev.html-escape", "mode=Unescape", "&#38;lt;", "&lt;");  // each reference decoded once
        // Entity names are case-sensitive, and a name the tool does not know is left in the text
        // unchanged.
        addRow("dev.html-escape", "mode=Unescape", "&LT; &copy;", "&LT; &copy;");
        addRow("dev.html-escape", "mode=Unescape", "&#65;&#x42;&#X43;", "ABC");
        // Numeric references that cannot be decoded stay as written: one without a semicolon, one
        // without digits, a surrogate, 1114112 (0x110000, one past the last code point) and a
        // number too large to be one.
        addRow("dev.html-escape", "mode=Unescape", "&#65 &#; &#xD800; &#1114112; &#99999999999;",
               "&#65 &#; &#xD800; &#1114112; &#99999999999;");
        addRow("dev.html-escape", "mode=Unescape", "&#160;&nbsp;", "\u00A0\u00A0");
        addRow("dev.html-escape", "", "'", "&#39;");
        addRow("dev.xml-escape", "", "<node attr=\"a&b\">x</node>",
               "&lt;node attr=&quot;a&amp;b&quot;&gt;x&lt;/node&gt;");
        addRow("dev.xml-escape", "", "'", "&apos;");
        // XML has no &nbsp;, so that stays, while the numeric &#160; and &apos; are decoded.
        // &amp;amp; loses one level only.
        addRow("dev.xml-escape", "mode=Unescape", "&#160;&nbsp;&apos;&amp;amp;", "\u00A0&nbsp;'&amp;");
        addRow("dev.sql-escape", "", "O'Reilly", "O''Reilly");
        addRow("dev.sql-escape", "wrap=true", "O'Reilly", "'O''Reilly'");
        // Each input line is a field of its own: the first is quoted because of its comma and
        // quotes, which are doubled, and Line2 needs no quotes. The newline separates the two and
        // is not itself quoted.
        addRow("dev.csv-escape", "", "Hello, \"World\"\nLine2", "\"Hello, \"\"World\"\"\"\nLine2");
        // The text after the final newline counts as an empty third field, which is quoted like
        // the others when quoting is forced.
        addRow("dev.csv-escape", "always=true", "Hello\nLine2\n", "\"Hello\"\n\"Line2\"\n\"\"");
        // Lines are split at \n only, so the CR remains part of the first field and makes it need
        // quotes. The empty line stays empty.
        addRow("dev.csv-escape", "", "a\r\n\nb", "\"a\r\"\n\nb");

        // string literals
        addRow("dev.js-escape", "", "Line1\nTab\there \"quoted\"", "Line1\\nTab\\there \\\"quoted\\\"");
        addRow("dev.js-escape", "mode=Unescape", "Line1\\nTab\\there \\\"quoted\\\"",
               "Line1\nTab\there \"quoted\"");
        addRow("dev.js-escape", "", "\x1B\u2028\u00E9'/", "\\u001B\\u2028\u00E9'/");
        addRow("dev.js-escape", "mode=Unescape", "\\u00e9\\uD83D\\uDE00", "\u00E9\U0001F600");
        addRow("dev.js-escape", "mode=Unescape", "\\uD83D|\\uDE00|\\uD83Dx", "\uFFFD|\uFFFD|\uFFFDx");
        addRow("dev.js-escape", "mode=Unescape", "\\u12",
               "!Malformed \\u escape \u2014 expected four hex digits.");
        // \x is not an escape in this tool, so the backslash is dropped and x41 stays. A lone
        // backslash at the end of the text is kept.
        addRow("dev.js-escape", "mode=Unescape", "\\x41\\", "x41\\");
        addRow("dev.backslash", "", "tab\there\nnewline\x7F\x1B", "tab\\there\\nnewline\\x7F\\x1B");
        // \xE9 stands for the code point U+00E9, not for a raw byte, and both cases of hex digits
        // are read. An unknown escape such as \q, and also \0, gives the character after the
        // backslash; a final backslash stays.
        addRow("dev.backslash", "mode=Unescape", "\\x41\\x4a\\xE9\\q\\0\\", "AJ\u00E9q0\\");
        addRow("dev.backslash", "mode=Unescape", "\\x4",
               "!Malformed \\x escape \u2014 expected two hex digits.");
        addRow("dev.backslash", "mode=Unescape", "\\xZZ",
               "!Malformed \\x escape \u2014 expected two hex digits.");
        const QString cafe = "caf\u00E9 \u2192 \u2615 \u2192 \U0001D7D9";
        // An astral character is written as its UTF-16 pair. For U+1D7D9: 0x1D7D9 - 0x10000 =
        // 0xD7D9, whose upper ten bits 0x35 give D835 and whose lower ten bits 0x3D9 give DFD9.
        addRow("dev.unicode-escape", "", cafe, "caf\\u00E9 \\u2192 \\u2615 \\u2192 \\uD835\\uDFD9");
        addRow("dev.unicode-escape", "style=\\u{...} (Swift)", cafe,
               "caf\\u{E9} \\u{2192} \\u{2615} \\u{2192} \\u{1D7D9}");
        // The U+ form is padded to at least four digits, so é is U+00E9 while U+1D7D9 takes five.
        addRow("dev.unicode-escape", "style=U+XXXX", cafe, "cafU+00E9 U+2192 U+2615 U+2192 U+1D7D9");
        addRow("dev.unicode-escape", "mode=Unescape", "caf\\u00E9 \\u2192 \\u2615 \\u2192 \\uD835\\uDFD9",
               cafe);
        addRow("dev.unicode-escape", "mode=Unescape", "caf\\u{E9} \\u{2192} \\u{2615} \\u{2192} \\u{1D7D9}",
               cafe);
        addRow("dev.unicode-escape", "mode=Unescape", "cafU+00E9 U+2192 U+2615 U+2192 U+1D7D9", cafe);
        // The ways a braced escape can fail: no digits, no closing brace, a surrogate, a number
        // past 10FFFF and a letter that is not hex. They share one message.
        for (const char* bad : {"\\u{}", "\\u{12", "\\u{D800}", "\\u{110000}", "\\u{g}"})
            addRow("dev.unicode-escape", "mode=Unescape", QString::fromLatin1(bad),
                   "!Malformed \\u{\u2026} escape \u2014 expected hex digits in braces.");
        addRow("dev.unicode-escape", "mode=Unescape", "\\u{41}U+41!", "AA!");
        // Unlike the backslash forms, a U+ without a usable number is no error and stays in the
        // text, as do a lower-case u+ and escapes this tool does not know.
        addRow("dev.unicode-escape", "mode=Unescape", "u+0041 U+ U+D800 \\n", "u+0041 U+ U+D800 \\n");
        // The d is a hex digit too, so it belongs to the number: U+00E9d is read as 0xE9D.
        addRow("dev.unicode-escape", "mode=Unescape", "U+00E9d", "\u0E9D");
        addRow("dev.unicode-escape", "mode=Unescape", "a\\u",
               "!Malformed \\u escape \u2014 expected four hex digits.");

        // number base and hex bytes
        addRow("dev.base-convert", "", "255\n0xFF\n1010",
               "DEC: 255 | HEX: 0xFF | OCT: 0o377 | BIN: 0b11111111\n"
               "DEC: 255 | HEX: 0xFF | OCT: 0o377 | BIN: 0b11111111\n"
               "DEC: 1010 | HEX: 0x3F2 | OCT: 0o1762 | BIN: 0b1111110010");
        addRow("dev.base-convert", "from=Binary", "1010", "DEC: 10 | HEX: 0xA | OCT: 0o12 | BIN: 0b1010");
        // Blanks and underscores between digits are skipped, and so is the ideographic space at
        // the end.
        addRow("dev.base-convert", "", " 1_000 000\u3000",
               "DEC: 1000000 | HEX: 0xF4240 | OCT: 0o3641100 | BIN: 0b11110100001001000000");
        addRow("dev.base-convert", "", "0xff_ff",
               "DEC: 65535 | HEX: 0xFFFF | OCT: 0o177777 | BIN: 0b1111111111111111");
        // 2^64 - 1 is the largest value that fits, in binary 64 ones. The row after it is one
        // larger and must be refused, not wrapped to 0.
        addRow(
            "dev.base-convert", "", "18446744073709551615",
            "DEC: 18446744073709551615 | HEX: 0xFFFFFFFFFFFFFFFF | OCT: 0o1777777777777777777777 | BIN: 0b" +
                QString(64, u'1'));
        addRow("dev.base-convert", "", "18446744073709551616",
               "!Could not parse \"18446744073709551616\" as a decimal number, or it exceeds the unsigned "
               "64-bit limit (max 18446744073709551615).");
        // 0b102 consists of hex digits only, yet it is refused: the 0b prefix decides the base
        // before the setting does, and 2 is not a binary digit. The message still names the base
        // that was chosen.
        addRow("dev.base-convert", "from=Hexadecimal", "0b102",
               "!Could not parse \"0b102\" as a hexadecimal number, or it exceeds the unsigned 64-bit limit "
               "(max 18446744073709551615).");
        // A prefix without digits is not read as zero.
        addRow("dev.base-convert", "", "0X",
               "!Could not parse \"0X\" as a decimal number, or it exceeds the unsigned 64-bit limit (max "
               "18446744073709551615).");
        addRow("dev.base-convert", "", "\n  \n\t\n", "");
        // A sign is allowed as long as the value fits an unsigned number, so -0 gives 0.
        addRow("dev.base-convert", "", "-0\n+7",
               "DEC: 0 | HEX: 0x0 | OCT: 0o0 | BIN: 0b0\nDEC: 7 | HEX: 0x7 | OCT: 0o7 | BIN: 0b111");
        addRow("dev.hex-bytes", "", "Hi", "4869");
        addRow("dev.hex-bytes", "sep=space", "Hi", "48 69");
        addRow("dev.hex-bytes", "", "\u00E9", "c3a9");
        // The same two bytes in different spellings: with 0x or 0X before each byte, and with
        // blanks, tabs or line ends between them or nothing at all.
        for (const char* hex : {"0x48 0x69", "48 69", "4869", "48\n69", "48\r\n69", "0X48\t69"})
            addRow("dev.hex-bytes", "mode=Hex\u2192Text", QString::fromLatin1(hex), "Hi");
        // The full-width forms of the digits 4, 8, 6 and 9 are read like the ASCII ones.
        addRow("dev.hex-bytes", "mode=Hex\u2192Text", "\uFF14\uFF18\uFF16\uFF19", "Hi");
        addRow("dev.hex-bytes", "mode=Hex\u2192Text", "486",
               "!Hex input must have an even number of digits.");
        addRow("dev.hex-bytes", "mode=Hex\u2192Text", "48zz",
               "!Invalid hex character \u2014 only 0-9 and a-f are allowed.");
        // ff is correct hex, but the byte 0xFF never occurs in UTF-8, so the error comes from the
        // text check after decoding.
        addRow("dev.hex-bytes", "mode=Hex\u2192Text", "ff", "!Decoded bytes are not valid UTF-8 text.");

        // hash and HMAC
        addRow("dev.hash", "", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        // A published digest per algorithm for "abc" fixes the results without any outside
        // program; the empty text in the row before is valid input as well.
        addRow("dev.hash", "", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        addRow("dev.hash", "algo=SHA-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d");
        addRow("dev.hash", "algo=MD5", "abc", "900150983cd24fb0d6963f7d28e17f72");
        addRow("dev.hash", "algo=SHA-384", "abc",
               "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c82"
               "5a7");
        addRow("dev.hash", "algo=SHA-512", "abc",
               "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
               "bbd454d4423643ce80e2a9ac94fa54ca49f");
        // An unknown algorithm falls back to SHA-256. The digest covers the final newline, so the
        // input is not trimmed.
        addRow("dev.hash", "algo=whatever", "hello\n",
               "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
        // Only a truly empty key is refused; hmacVectors uses a single blank as a key.
        addRow("dev.hmac", "key=", "message", "!Enter a secret key to compute the HMAC.");
        addRow("dev.hmac", "key=Jefe", "what do ya want for nothing?",
               "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        addRow("dev.hmac", "key=Jefe|algo=SHA-512", "what do ya want for nothing?",
               "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e"
               "6fdcaeab1a34d4a6b4b636e070a38bce737");
        addRow("dev.hmac", "key=Jefe|algo=SHA-1", "what do ya want for nothing?",
               "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");

        // Punycode, quoted-printable, Base32
        addRow("dev.punycode", "", "m\u00FCnchen.k\u00F6ln", "xn--mnchen-3ya.xn--kln-sna");
        // The choice's full text and the short "Decode" used in the rows below both select
        // decoding.
        addRow("dev.punycode", "mode=Decode (xn-- \u2192)", "xn--mnchen-3ya.xn--kln-sna",
               "m\u00FCnchen.k\u00F6ln");
        // Each label between dots is encoded on its own, and one of plain ASCII such as "de" gets
        // no xn-- prefix.
        addRow("dev.punycode", "", "m\u00FCnchen.de", "xn--mnchen-3ya.de");
        // Upper case is not folded: Ü is a different code point from ü, so the part after the last
        // hyphen differs from that of the lower-case name.
        addRow("dev.punycode", "", "M\u00DCNCHEN", "xn--MNCHEN-psa");
        addRow("dev.punycode", "mode=Decode", "XN--mnchen-3ya", "m\u00FCnchen");
        addRow("dev.punycode", "", "abc.def", "abc.def");
        addRow("dev.punycode", "mode=Decode", "abc.def", "abc.def");
        addRow("dev.punycode", "", "  m\u00FCnchen \n", "xn--mnchen-3ya");
        // Empty labels are kept, here between two dots and below after a trailing dot, so the
        // number of dots does not change.
        addRow("dev.punycode", "", "a..b", "a..b");
        addRow("dev.punycode", "", "m\u00FCnchen.", "xn--mnchen-3ya.");
        addRow("dev.punycode", "mode=Decode", "xn--", "");
        // With its last digit cut off, the number after the hyphen never comes to an end, which is
        // an error and not a shorter result.
        addRow("dev.punycode", "mode=Decode", "xn--mnchen-3y",
               "!Invalid digit in Punycode label \"mnchen-3y\".");
        // What stands before the last hyphen must be plain ASCII, because decoding copies it as it
        // is.
        addRow("dev.punycode", "mode=Decode", "xn--m\u00FCn-x",
               "!Invalid basic code point in Punycode label \"m\u00FCn-x\".");
        addRow("dev.punycode", "mode=Decode", "xn--abc-", "abc");
        // The Punycode digits mean the same in either case, so 3YA still places ü; the copied
        // letters keep their capitals.
        addRow("dev.punycode", "mode=Decode", "xn--MNCHEN-3YA", "M\u00FCNCHEN");
        addRow("dev.punycode", "mode=Decode", "xn--99999999999999999999",
               "!Punycode overflow while decoding \"99999999999999999999\".");
        addRow("dev.punycode", "mode=Decode", "xn--zz9999a",
               "!Punycode produced an invalid code point in \"zz9999a\".");
        addRow("dev.quoted-printable", "", "H\u00E9llo = w\u00F6rld", "H=C3=A9llo =3D w=C3=B6rld");
        addRow("dev.quoted-printable", "mode=Decode", "H=C3=A9llo =3D w=C3=B6rld", "H\u00E9llo = w\u00F6rld");
        // Line ends are encoded as bytes and not written as line breaks, so the exact ending
        // survives decoding.
        addRow("dev.quoted-printable", "", "a=b\r\n", "a=3Db=0D=0A");
        // A line holds at most 76 characters including the = of the soft break, so 75 letters come
        // first and the other 25 follow.
        addRow("dev.quoted-printable", "", QString(100, u'a'),
               QString(75, u'a') + "=\r\n" + QString(25, u'a'));
        addRow("dev.quoted-printable", "", "a ", "a=20");  // a blank never ends the text
        addRow("dev.quoted-printable", "", "a\t", "a=09");
        // A blank right before a break has to be written as =20. After 74 letters these three
        // characters would reach 77, so they move to the next line.
        addRow("dev.quoted-printable", "", QString(74, u'a') + " b", QString(74, u'a') + "=\r\n=20b");
        // Decoding takes lower-case hex digits and soft breaks ending in CRLF or in a bare LF.
        addRow("dev.quoted-printable", "mode=Decode", "=c3=a9|ab=\r\ncd|ab=\ncd", "\u00E9|abcd|abcd");
        // An = must be followed by two hex digits or a line end. Refused are one at the end of the
        // text, one with a single digit, one with a wrong digit and one before a CR without LF.
        for (const char* bad : {"a=", "a=4", "=G1", "=\rx"})
            addRow("dev.quoted-printable", "mode=Decode", QString::fromLatin1(bad),
                   "!Malformed =HH escape in Quoted-Printable input.");
        addRow("dev.quoted-printable", "mode=Decode", "=FF", "!Decoded bytes are not valid UTF-8 text.");
        // Base32 digits carry five bits each: one byte needs two digits, and six = signs fill the
        // group of eight. "foobar" has 48 bits, so ten digits and six signs.
        addRow("dev.base32", "", "f", "MY======");
        addRow("dev.base32", "", "foobar", "MZXW6YTBOI======");
        addRow("dev.base32", "", "Hi", "JBUQ====");
        addRow("dev.base32", "", "", "");
        // Decoding ignores case, does without the padding, and skips blanks and line breaks, even
        // inside the padding.
        for (const char* b32 :
             {"mzxw6ytboi", "MZXW6YTBOI======", "MZXW 6YTB OI======", "MZXW\r\n6YTB\r\nOI=\n==="})
            addRow("dev.base32", "mode=Decode", QString::fromLatin1(b32), "foobar");
        addRow("dev.base32", "mode=Decode", "MZXW6YTBO1",
               "!Invalid Base32 character \"1\" \u2014 only A-Z and 2-7 are allowed.");
        // The digits 7 and 4 stand for 31 and 28, in bits 11111 11100. The first eight bits are
        // 0xFF, which is not UTF-8 text.
        addRow("dev.base32", "mode=Decode", "74======", "!Decoded bytes are not valid UTF-8 text.");

        // generators' neighbours: Base64, case, JSON, slug
        addRow("dev.base64", "", "abc", "YWJj");
        addRow("dev.base64", "", "ab", "YWI=");
        addRow("dev.base64", "url=true", "ab", "YWI");
        // Three bytes 3F split into the six-bit values 15, 51, 60 and 63. The last is / in the
        // standard alphabet and _ in the URL form of the next row.
        addRow("dev.base64", "", "???", "Pz8/");
        addRow("dev.base64", "url=true", "???", "Pz8_");
        // Standard Base64 must carry its padding. Only the URL form, which is written without it,
        // may be decoded without it.
        addRow("dev.base64", "mode=Decode", "YWI", "!Not valid Base64.");
        addRow("dev.base64", "mode=Decode|url=true", "YWI", "ab");
        addRow("dev.base64", "mode=Decode", "\n\n YWJj\n\n", "abc");
        // Blanks around the text are trimmed, as the row above shows, but one inside it is an
        // error. So is anything after the padding, as the next row shows.
        addRow("dev.base64", "mode=Decode", "YW Jj", "!Not valid Base64.");
        addRow("dev.base64", "mode=Decode", "YQ==YQ==", "!Not valid Base64.");
        addRow("dev.base64", "mode=Decode", "/w==", "!Decoded bytes aren\u2019t valid UTF-8 text.");
        // A new word starts where a capital follows a small letter: brownFox splits, while
        // HTTPServer has no such place between P and S and stays one word. Each line is converted
        // on its own.
        addRow("dev.case", "", "the quick brownFox\nHTTPServerError",
               "the_quick_brown_fox\nhttpserver_error");
        addRow("dev.case", "style=camelCase", "the quick brownFox\nHTTPServerError",
               "theQuickBrownFox\nhttpserverError");
        addRow("dev.case", "style=PascalCase", "api2Beta", "Api2Beta");
        // A capital after a digit starts a word too, so api2Beta gives api2 and beta. A line
        // without any letters or digits turns into an empty line, which keeps the line count the
        // same.
        addRow("dev.case", "style=kebab-case", "api2Beta\n\n!!!\ncaf\u00E9 au lait",
               "api2-beta\n\n\ncaf\u00E9-au-lait");
        // Between a letter and a following digit there is no break: abc123 remains one word.
        addRow("dev.case", "style=CONSTANT_CASE", "abc123 def", "ABC123_DEF");
        addRow("dev.case", "style=Title Case", "hello WORLD", "Hello World");
        addRow("dev.case", "style=UPPER", "a b", "A B");
        // A style the tool does not know leaves the text as it was.
        addRow("dev.case", "style=odd", "a B", "a B");
        // Letters of every script are kept and cased by their full mappings; emoji only separate.
        addRow("dev.case", "", "caf\u00E9 au lait", "caf\u00E9_au_lait");
        // The accent is a combining mark after the e. It belongs to the word and must not split
        // it.
        addRow("dev.case", "", "cafe\u0301 au lait", "cafe\u0301_au_lait");
        addRow("dev.case", "style=camelCase", "na\u00EFve Stra\u00DFe", "na\u00EFveStra\u00DFe");
        addRow("dev.case", "style=PascalCase", "\u03BA\u03B1\u03BB\u03AE \u03BC\u03AD\u03C1\u03B1",
               "\u039A\u03B1\u03BB\u03AE\u039C\u03AD\u03C1\u03B1");
        addRow("dev.case", "style=kebab-case", "\u041F\u0440\u0438\u0432\u0435\u0442\u041C\u0438\u0440",
               "\u043F\u0440\u0438\u0432\u0435\u0442-\u043C\u0438\u0440");
        // Upper-casing can make the text longer, since ß becomes SS.
        addRow("dev.case", "style=CONSTANT_CASE", "na\u00EFve Stra\u00DFe", "NA\u00CFVE_STRASSE");
        // The first letter takes its title-case form, which can differ from upper case: ß gives
        // Ss, and the digraph U+01C6 gives U+01C5.
        addRow("dev.case", "style=Title Case", "\u00C9LAN \u00DFa \u01C6ungla", "\u00C9lan Ssa \u01C5ungla");
        // A capital sigma at the end of a word becomes the final form ς, so the mapping has to
        // look at the neighbouring letters.
        addRow("dev.case", "style=lower", "\u039F\u0394\u039F\u03A3 \u00C0 \u0141\u00D3D\u0179",
               "\u03BF\u03B4\u03BF\u03C2 \u00E0 \u0142\u00F3d\u017A");
        addRow("dev.case", "style=UPPER", "stra\u00DFe \u0111", "STRASSE \u0110");
        addRow("dev.case", "", "\u6771\u4EAC \u30BF\u30EF\u30FC2024", "\u6771\u4EAC_\u30BF\u30EF\u30FC2024");
        addRow("dev.case", "style=camelCase", "\u0444\u0430\u0439\u043B2\u0412\u0435\u0440\u0441\u0438\u044F",
               "\u0444\u0430\u0439\u043B2\u0412\u0435\u0440\u0441\u0438\u044F");
        addRow("dev.case", "style=kebab-case", "hello\U0001F642world\u2014\u0661\u0662",
               "hello-world-\u0661\u0662");
        addRow("dev.json", "", "  \n", "");
        // The top level must be an array or an object. A bare number is refused with a message of
        // its own.
        addRow("dev.json", "", "5", "!Couldn\u2019t serialise JSON.");
        addRow("dev.json", "", "{]", "!Invalid JSON.");
        // Sorting reaches nested objects but leaves the order of array elements alone, as that
        // order is part of the data.
        addRow("dev.json", "sort=true", R"({"b":1,"a":[3,2,1],"nested":{"y":true,"x":null}})",
               "{\n  \"a\" : [\n    3,\n    2,\n    1\n  ],\n  \"b\" : 1,\n  \"nested\" : {\n    \"x\" : "
               "null,\n    \"y\" : true\n  }\n}");
        addRow("dev.json", "mode=Minify", "{ \"u\" : \"a/b\u00E9\\n\", \"e\": {}, \"l\": [] }",
               "{\"u\":\"a/b\u00E9\\n\",\"e\":{},\"l\":[]}");
        // Keys are sorted with digit runs compared as numbers and without regard to case: a9 comes
        // before a10, and B after the keys with a.
        addRow("dev.json", "mode=Minify|sort=true", R"({"B":1,"a10":2,"a9":3,"a":4})",
               R"({"a":4,"a9":3,"a10":2,"B":1})");
        // Numbers are written as they were read: digits past a double's, an exponent past its
        // range, the notation chosen.
        addRow("dev.json", "mode=Minify",
               R"([123456789012345678901234567890, 9007199254740993, 1e400, -1E-400, 1.50, -0, 2.0, 0.1])",
               R"([123456789012345678901234567890,9007199254740993,1e400,-1E-400,1.50,-0,2.0,0.1])");
        // The depth limit is 512: one level more is refused here although the brackets match, and
        // the next row shows 512 levels passing.
        addRow("dev.json", "", QString(513, u'[') + QString(513, u']'), "!Invalid JSON.");
        addRow("dev.json", "mode=Minify", QString(512, u'[') + QString(512, u']'),
               QString(512, u'[') + QString(512, u']'));
        addRow("dev.slug", "", "Hello, World! \u2014 Zintu\u2019s 1st Release",
               "hello-world-zintu-s-1st-release");
        addRow("dev.slug", "sep=_", "Hello, World! \u2014 Zintu\u2019s 1st Release",
               "hello_world_zintu_s_1st_release");
        // Accents are dropped to leave ASCII letters. Each line gives its own slug, and one with
        // only punctuation gives an empty line.
        addRow("dev.slug", "", "Cr\u00E8me Br\u00FBl\u00E9e\n?!\nA", "creme-brulee\n\na");
    }
    void transforms() {
        QFETCH(QString, tool);
        QFETCH(QString, options);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(run(tool, options, input), expected);
    }

    // ---- against independent tools

    void hashesMatchCoreutils() {
        QRandomGenerator random(20);
        QTemporaryDir dir;
        QStringList files;
        std::vector<std::string> inputs;
        // Input i is kept in memory and written to file i. The programs print one line per file in
        // argument order, so lines[i] belongs to inputs[i].
        for (int i = 0; i < 1000; ++i) {
            inputs.push_back(randomText(random));
            files.append(dir.filePath(QString::number(i)));
            writeFile(files.last(), QByteArray::fromStdString(inputs.back()));
        }
        const std::pair<const char*, const char*> kinds[] = {{"SHA-256", "sha256sum"},
                                                             {"SHA-1", "sha1sum"},
                                                             {"SHA-384", "sha384sum"},
                                                             {"SHA-512", "sha512sum"},
                                                             {"MD5", "md5sum"}};
        // One process per algorithm hashes all 1000 files, five processes in all.
        for (const auto& [algo, program] : kinds) {
            const QList<QByteArray> lines = mustRun(QString::fromLatin1(program), files).split('\n');
            for (int i = 0; i < 1000; ++i) {
                // A line reads digest, blank, file name; what stands before the first blank is the
                // digest.
                const QByteArray theirs = lines[i].left(lines[i].indexOf(' '));
                QCOMPARE(QByteArray::fromStdString(
                             runBytes("dev.hash", QStringLiteral("algo=") + algo, inputs[std::size_t(i)])),
                         theirs);
            }
        }
    }

    void hmacMatchesOpenssl() {
        QRandomGenerator random(21);
        QTemporaryDir dir;
        for (const char* algo : {"SHA-256", "SHA-512", "SHA-1"}) {
            // Turns the tool's name for the algorithm into openssl's option, for example SHA-256
            // into sha256.
            const QString digest = QString::fromLatin1(algo).remove(u'-').toLower();
            // openssl takes one key per call, so a batch is one key with 84 files: 3 algorithms
            // times 4 batches times 84 files make 1008 comparisons.
            for (int batch = 0; batch < 4; ++batch) {
                // Printable ASCII: the key travels on openssl's command line in the locale's bytes.
                std::string key;
                for (int k = 1 + random.bounded(80); k > 0; --k)
                    key.push_back(static_cast<char>(0x21 + random.bounded(91)));  // below '|'
                QStringList files;
                std::vector<std::string> inputs;
                for (int i = 0; i < 84; ++i) {
                    inputs.push_back(randomText(random));
                    // The names recur for each algorithm, so its files overwrite the earlier ones.
                    // Each batch is hashed before that happens.
                    files.append(dir.filePath(QStringLiteral("%1-%2").arg(batch).arg(i)));
                    writeFile(files.last(), QByteArray::fromStdString(inputs.back()));
                }
                // With -r openssl prints the digest first, as coreutils does, so the same cut at
                // the first blank works.
                const QList<QByteArray> lines =
                    mustRun(
                        "openssl",
                        QStringList{"dgst", "-" + digest, "-hmac", QString::fromStdString(key), "-r"} + files)
                        .split('\n');
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    const QByteArray theirs = lines[int(i)].left(lines[int(i)].indexOf(' '));
                    QCOMPARE(QByteArray::fromStdString(runBytes(
                                 "dev.hmac",
                                 QStringLiteral("algo=%1|key=%2").arg(algo, QString::fromStdString(key)),
                                 inputs[i])),
                             theirs);
                }
            }
        }
    }

    // RFC 4231 (SHA-256, SHA-512) and RFC 2202 (SHA-1) vectors through the byte-level HMAC.
    void hmacVectors() {
        const auto hex = [](const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex(); };
        // The lengths matter: 131 bytes exceed the block of both SHA-256 (64) and SHA-512 (128),
        // and 80 bytes exceed that of SHA-1 (64). Such keys have to be hashed before use.
        const std::string k20(20, '\x0b'), kAA20(20, '\xaa'), kAA131(131, '\xaa'), kAA80(80, '\xaa');
        const std::string d50(50, '\xdd'), cd50(50, '\xcd');
        std::string k25;
        // The key is the byte sequence 0x01 to 0x19.
        for (int i = 1; i <= 25; ++i) k25.push_back(static_cast<char>(i));
        const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
        const std::string bigData =
            "This is a test using a larger than block-size key and a larger than block-size data. The key "
            "needs to be hashed before being used by the HMAC algorithm.";
        struct Vector {
            std::string key, data;
            const char* sha256;
            const char* sha512;
        };
        const Vector rfc4231[] = {
            {k20, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
             "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e"
             "4be9d914eeb61f1702e696c203a126854"},
            {"Jefe", "what do ya want for nothing?",
             "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
             "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6f"
             "dcaeab1a34d4a6b4b636e070a38bce737"},
            {kAA20, d50, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
             "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c80"
             "7b946a337bee8942674278859e13292fb"},
            {k25, cd50, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
             "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc578806"
             "3a5f19741120c4f2de2adebeb10a298dd"},
            {kAA131, big, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
             "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5"
             "295e64f73f63f0aec8b915a985d786598"},
            {kAA131, bigData, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
             "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de1"
             "5134676fb6de0446065c97440fa8c6a58"},
        };
        // These keys and data include bytes that are not UTF-8, such as 0xAA and 0xDD, so they go
        // to hmacBytes directly and not through the tool's settings text.
        for (const Vector& v : rfc4231) {
            QCOMPARE(hex(hmacBytes(HashAlgorithm::sha256, v.key, v.data)), QByteArray(v.sha256));
            QCOMPARE(hex(hmacBytes(HashAlgorithm::sha512, v.key, v.data)), QByteArray(v.sha512));
        }
        // RFC 4231 case 5 keeps only the first 128 bits of its MAC.
        QCOMPARE(
            hex(hmacBytes(HashAlgorithm::sha256, std::string(20, '\x0c'), "Test With Truncation")).left(32),
            QByteArray("a3b6167473100ee06e0c796c2955552b"));
        // Vector is reused for its key and data only. The two SHA-2 fields are left empty, and the
        // SHA-1 result stands beside it in the pair.
        const std::pair<Vector, const char*> rfc2202[] = {
            {{k20, "Hi There", "", ""}, "b617318655057264e28bc0b6fb378c8ef146be00"},
            {{"Jefe", "what do ya want for nothing?", "", ""}, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
            {{kAA20, d50, "", ""}, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
            {{k25, cd50, "", ""}, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
            {{std::string(20, '\x0c'), "Test With Truncation", "", ""},
             "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
            {{kAA80, "Test Using Larger Than Block-Size Key - Hash Key First", "", ""},
             "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
            {{kAA80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data", "", ""},
             "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        };
        for (const auto& [v, sha1] : rfc2202)
            QCOMPARE(hex(hmacBytes(HashAlgorithm::sha1, v.key, v.data)), QByteArray(sha1));
        // The vectors whose key and data are UTF-8 text, through the tool itself.
        QCOMPARE(run("dev.hmac", "algo=SHA-1|key=" + QString(20, u'\x0b'), "Hi There"),
                 QStringLiteral("b617318655057264e28bc0b6fb378c8ef146be00"));
        // 0x0B is one byte in UTF-8 as well, so twenty such characters in the settings give the
        // same key bytes as k20.
        QCOMPARE(run("dev.hmac", "algo=SHA-256|key=" + QString(20, u'\x0b'), "Hi There"),
                 QString::fromLatin1(rfc4231[0].sha256));
        QCOMPARE(run("dev.hmac", "algo=SHA-1|key=" + QString(20, u'\x0c'), "Test With Truncation"),
                 QStringLiteral("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"));
        // A key of one blank must be neither trimmed nor taken for an empty one, and an empty
        // message still has a MAC.
        QCOMPARE(
            run("dev.hmac", "algo=SHA-1|key= ", ""),
            QString::fromLatin1(QByteArray::fromStdString(hmacBytes(HashAlgorithm::sha1, " ", "")).toHex()));
    }

    void hexAndNumbersMatchXxdPrintfBc() {
        QRandomGenerator random(22);
        QByteArray all, ourHex;
        for (int i = 0; i < 1000; ++i) {
            const std::string text = randomText(random);
            all += QByteArray::fromStdString(text);
            ourHex += QByteArray::fromStdString(runBytes("dev.hex-bytes", "", text));
            // Encodes with blanks between the bytes and decodes again, which tests the separator
            // and the way back in one step.
            QCOMPARE(
                runBytes("dev.hex-bytes", "mode=Hex\u2192Text", runBytes("dev.hex-bytes", "sep=space", text)),
                text);
        }
        // Hex of the concatenation is the concatenation of the hexes.
        QCOMPARE(ourHex, pipeThrough("xxd", {"-p"}, all).replace('\n', ""));
        // The other direction: xxd must be able to read the tool's hex back into the same bytes.
        QCOMPARE(pipeThrough("xxd", {"-r", "-p"}, ourHex), all);
        QByteArray bcInput = "obase=2\n";
        QStringList decimals;
        for (int i = 0; i < 200; ++i) {
            // Shifting by 0 to 63 bits spreads the values over all sizes; without it nearly all of
            // them would be close to 64 bits long.
            decimals.append(QString::number(random.generate64() >> random.bounded(64)));
            bcInput += decimals.last().toLatin1() + '\n';
        }
        QProcessEnvironment bcEnvironment = QProcessEnvironment::systemEnvironment();
        // A line length of 0 turns off bc's wrapping of long numbers, so each result stays on one
        // line and binary[i] belongs to decimals[i].
        bcEnvironment.insert("BC_LINE_LENGTH", "0");
        const QList<QByteArray> binary = pipeThrough("bc", {"-q"}, bcInput, bcEnvironment).split('\n');
        // printf gives the digits without prefixes; the expected line below adds 0x, 0o and 0b
        // itself.
        const QList<QByteArray> printed = eachLine("printf '%u %X %o' \"$f\" \"$f\" \"$f\"", decimals);
        for (int i = 0; i < decimals.size(); ++i) {
            const QList<QByteArray> parts = printed[i].split(' ');
            const QString expected = QStringLiteral("DEC: %1 | HEX: 0x%2 | OCT: 0o%3 | BIN: 0b%4")
                                         .arg(QString::fromLatin1(parts[0]), QString::fromLatin1(parts[1]),
                                              QString::fromLatin1(parts[2]), QString::fromLatin1(binary[i]));
            QCOMPARE(run("dev.base-convert", "", decimals[i]), expected);
            // The same number read from lower-case hex must give the same line. %X prints no
            // leading zero, so the digits cannot be mistaken for a 0b prefix.
            QCOMPARE(run("dev.base-convert", "from=Hexadecimal", QString::fromLatin1(parts[1]).toLower()),
                     expected);
        }
    }

    void encodingsMatchCoreutilsAndQprint() {
        QRandomGenerator random(23);
        QTemporaryDir dir;
        QStringList files, ourQP;
        std::vector<std::string> inputs;
        for (int i = 0; i < 1000; ++i) {
            inputs.push_back(randomText(random));
            const std::string qp = runBytes("dev.quoted-printable", "", inputs.back());
            // Every tenth input goes to the standard tools too: a process each is what costs.
            if (i % 10 == 0) {
                files.append(dir.filePath(QString::number(i)));
                writeFile(files.last(), QByteArray::fromStdString(inputs.back()));
                ourQP.append(dir.filePath(QString::number(i) + ".qp"));
                writeFile(ourQP.last(), QByteArray::fromStdString(qp));
            }
            // Splitting at \n leaves the CR of a soft break on the line, so the checks below allow
            // for it.
            for (const QByteArray& line : QByteArray::fromStdString(qp).split('\n')) {
                QVERIFY(line.size() <= 77);  // 76 and the CR
                // Blanks at the end of a line can be lost in transport, so no encoded line may end
                // in one, whether or not a CR follows.
                QVERIFY(!line.endsWith(" ") && !line.endsWith("\t") && !line.endsWith(" \r") &&
                        !line.endsWith("\t\r"));
            }
            // Every input makes the round trip through all four encodings within the tool; only
            // the sampled ones are compared with the outside programs below.
            const std::string b64 = runBytes("dev.base64", "", inputs.back());
            QCOMPARE(runBytes("dev.base64", "mode=Decode", b64), inputs.back());
            QCOMPARE(runBytes("dev.base64", "mode=Decode|url=true",
                              runBytes("dev.base64", "url=true", inputs.back())),
                     inputs.back());
            QCOMPARE(runBytes("dev.base32", "mode=Decode", runBytes("dev.base32", "", inputs.back())),
                     inputs.back());
            QCOMPARE(runBytes("dev.quoted-printable", "mode=Decode", qp), inputs.back());
        }
        const QList<QByteArray> base64 = eachLine("base64 -w0 \"$f\"", files);
        const QList<QByteArray> url = eachLine("basenc --base64url -w0 \"$f\"", files);
        const QList<QByteArray> base32 = eachLine("basenc --base32 -w0 \"$f\"", files);
        // In binary mode qprint encodes line ends as bytes too; its lines are joined back here.
        const QList<QByteArray> qprinted = eachLine("qprint -b -e \"$f\" | base64 -w0", files);
        // Here the tool's own output is decoded by qprint, which shows that another decoder
        // understands it.
        const QList<QByteArray> unqprinted = eachLine("qprint -d \"$f\" | base64 -w0", ourQP);
        for (std::size_t i = 0; i < inputs.size(); i += 10) {
            const int k = int(i / 10);
            QCOMPARE(QByteArray::fromStdString(runBytes("dev.base64", "", inputs[i])), base64[k]);
            // basenc pads its URL form with = and the tool does not, so the padding is taken off
            // before comparing.
            QByteArray unpadded = url[k];
            while (unpadded.endsWith('=')) unpadded.chop(1);
            QCOMPARE(QByteArray::fromStdString(runBytes("dev.base64", "url=true", inputs[i])), unpadded);
            QCOMPARE(QByteArray::fromStdString(runBytes("dev.base32", "", inputs[i])), base32[k]);
            // Encoders may break lines and choose escapes differently, so the two encoded texts
            // are not compared. The tool must instead decode qprint's output to the same input.
            QCOMPARE(runBytes("dev.quoted-printable", "mode=Decode",
                              QByteArray::fromBase64(qprinted[k]).toStdString()),
                     inputs[i]);
            QCOMPARE(QByteArray::fromBase64(unqprinted[k]).toStdString(), inputs[i]);
        }
        // The Base64 of a file's bytes is what base64 -w0 says of the file.
        QByteArray file;
        // Joining 3000 short texts gives an input far longer than the single samples, so mistakes
        // between groups of three bytes have more room to show.
        for (int i = 0; i < 3000; ++i) file += QByteArray::fromStdString(randomText(random, 40));
        QCOMPARE(QByteArray::fromStdString(runBytes("dev.base64", "", file.toStdString())),
                 pipeThrough("base64", {"-w0"}, file));
    }

    void punycodeMatchesTheRfcAndIdn2() {
        // RFC 3492 section 7.1, samples (A) to (L): the code points and the exact encodings.
        const std::pair<std::u32string, const char*> samples[] = {
            {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
             U"\u064A\u061F",
             "egbpdaj6bu4bxfgehfvwxn"},
            {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
            {U"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
            {U"\u0050\u0072\u006F\u010D\u0070\u0072\u006F\u0073\u0074\u011B\u006E\u0065\u006D\u006C\u0075"
             U"\u0076\u00ED\u010D\u0065\u0073\u006B\u0079",
             "Proprostnemluvesky-uyb24dma41a"},
            {U"\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1\u05E8"
             U"\u05D9\u05DD\u05E2\u05D1\u05E8\u05D9\u05EA",
             "4dbcagdahymbxekheh6e0a7fei0b"},
            {U"\u092F\u0939\u0932\u094B\u0917\u0939\u093F\u0928\u094D\u0926\u0940\u0915\u094D\u092F\u094B"
             U"\u0902\u0928\u0939\u0940\u0902\u092C\u094B\u0932\u0938\u0915\u0924\u0947\u0939\u0948\u0902",
             "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
            {U"\u306A\u305C\u307F\u3093\u306A\u65E5\u672C\u8A9E\u3092\u8A71\u3057\u3066\u304F\u308C\u306A"
             U"\u3044\u306E\u304B",
             "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
            {U"\uC138\uACC4\uC758\uBAA8\uB4E0\uC0AC\uB78C\uB4E4\uC774\uD55C\uAD6D\uC5B4\uB97C\uC774\uD574"
             U"\uD55C\uB2E4\uBA74\uC5BC\uB9C8\uB098\uC88B\uC744\uAE4C",
             "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
            {U"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433\u043E"
             U"\u0432\u043E\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
             "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
            {U"\u0050\u006F\u0072\u0071\u0075\u00E9\u006E\u006F\u0070\u0075\u0065\u0064\u0065\u006E\u0073"
             U"\u0069\u006D\u0070\u006C\u0065\u006D\u0065\u006E\u0074\u0065\u0068\u0061\u0062\u006C\u0061"
             U"\u0072\u0065\u006E\u0045\u0073\u0070\u0061\u00F1\u006F\u006C",
             "PorqunopuedensimplementehablarenEspaol-fmd56a"},
            {U"\u0054\u1EA1\u0069\u0073\u0061\u006F\u0068\u1ECD\u006B\u0068\u00F4\u006E\u0067\u0074\u0068"
             U"\u1EC3\u0063\u0068\u1EC9\u006E\u00F3\u0069\u0074\u0069\u1EBF\u006E\u0067\u0056\u0069\u1EC7"
             U"\u0074",
             "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
            {U"\u0033\u5E74\u0042\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        };
        // encodePunycode and decodePunycode work on a bare label, without the xn-- prefix that the
        // tool adds and removes.
        for (const auto& [label, encoded] : samples) {
            std::string utf8;
            for (char32_t c : label) utf8 += QString::fromUcs4(&c, 1).toStdString();
            QCOMPARE(QByteArray::fromStdString(encodePunycode(utf8)), QByteArray(encoded));
            QCOMPARE(QByteArray::fromStdString(decodePunycode(encoded)), QByteArray::fromStdString(utf8));
        }
        // A label of plain ASCII is encoded as itself plus a hyphen, since the hyphen ends the
        // copied part, and an empty label stays empty. The tool avoids that form by leaving such
        // labels as they are.
        for (const auto& [label, code] :
             std::vector<std::pair<const char*, const char*>>{{"m\u00FCnchen", "mnchen-3ya"},
                                                              {"b\u00FCcher", "bcher-kva"},
                                                              {"\u00FC", "tda"},
                                                              {"abc", "abc-"},
                                                              {"", ""}}) {
            QCOMPARE(QByteArray::fromStdString(encodePunycode(label)), QByteArray(code));
            QCOMPARE(QByteArray::fromStdString(decodePunycode(code)), QByteArray(label));
        }
        // Lower-case labels of letters every registry allows: idn2 gives the same A-labels.
        static const char32_t kLetters[] =
            U"abcdefghijklmnopqrstuvwxyz0123456789\u00E4\u00F6\u00FC\u00E9\u00E8\u00E7\u00F1\u00E5\u00F8"
            U"\u00E6";
        static const char32_t kCyrillic[] =
            U"\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u043A\u043B\u043C\u043D\u043E\u043F"
            U"\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u044B\u044D\u044E\u044F";
        QRandomGenerator random(24);
        QByteArray lines;
        std::vector<std::string> ours;
        for (int i = 0; i < 1000; ++i) {
            const bool cyrillic = i % 2;
            const char32_t* pool = cyrillic ? kCyrillic : kLetters;
            // The arrays end with a terminating zero, which the - 1 keeps from being drawn.
            const int size = cyrillic ? int(std::size(kCyrillic)) - 1 : int(std::size(kLetters)) - 1;
            std::u32string label;
            const int length = 1 + random.bounded(20);
            for (int k = 0; k < length; ++k) label.push_back(pool[random.bounded(size)]);
            // Puts an accented letter at a random place, so that the label really has to be
            // encoded. A Cyrillic label needs no such step.
            if (!cyrillic) label[std::size_t(random.bounded(length))] = kLetters[36 + random.bounded(10)];
            std::string utf8;
            for (char32_t c : label) utf8 += QString::fromUcs4(&c, 1).toStdString();
            lines += QByteArray::fromStdString(utf8) + '\n';
            ours.push_back(runBytes("dev.punycode", "", utf8));
            QCOMPARE(runBytes("dev.punycode", "mode=Decode", ours.back()), utf8);
        }
        // idn2 reads one name per line and answers in the same order, so line i belongs to
        // ours[i].
        const QList<QByteArray> theirs = pipeThrough("idn2", {"--quiet"}, lines).split('\n');
        for (std::size_t i = 0; i < ours.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(ours[i]), theirs[int(i)]);
    }

    void jsonMatchesJq() {
        QRandomGenerator random(25);
        // The lambda calls itself for nested values, so it needs a std::function that it can
        // capture by reference.
        std::function<QByteArray(int)> value = [&](int depth) -> QByteArray {
            // Below depth 4 all seven kinds can come up; from there on only the five plain ones
            // do. That ends the recursion with at most four containers inside one another.
            const int pick = random.bounded(depth > 3 ? 5 : 7);
            switch (pick) {
                case 0:
                    return "null";
                case 1:
                    return random.bounded(2) ? "true" : "false";
                case 2:
                    // The shift varies the number of digits. Numbers beyond what jq keeps exactly
                    // do no harm, because both sides of the comparison pass through jq.
                    return QByteArray::number(qint64(random.generate64() >> random.bounded(64)) *
                                              (random.bounded(2) ? 1 : -1));
                case 3:
                    return QByteArray::number((random.bounded(2000.0) - 1000.0), 'g', 12);
                case 4: {
                    QByteArray s = "\"";
                    const char* pieces[] = {"a",       "\\\"",     "\\\\",           "/", "\\/", "\\n",
                                            "\\u00e9", "\xc3\xa9", "\\ud83d\\ude00", " ", "Z",   "\\u0001"};
                    for (int k = random.bounded(8); k > 0; --k)
                        s += pieces[random.bounded(int(std::size(pieces)))];
                    return s + "\"";
                }
                case 5: {
                    QByteArray s = "[";
                    // k counts down, so k > 1 means that another element follows and a comma is
                    // needed. Starting at 0 gives an empty array.
                    for (int k = random.bounded(5); k > 0; --k) s += value(depth + 1) + (k > 1 ? "," : "");
                    return s + "]";
                }
                default: {
                    QByteArray s = "{";
                    // There are only 60 different keys, so one object can hold the same key twice.
                    // The tool's output must then lead jq to the same value as the original does.
                    for (int k = random.bounded(5); k > 0; --k)
                        s += "\"k" + QByteArray::number(random.bounded(30)) +
                             (random.bounded(2) ? "A" : "b") + "\" : " + value(depth + 1) +
                             (k > 1 ? "," : "");
                    return s + "}";
                }
            }
        };
        QByteArray originals, pretty, minified;
        QList<QByteArray> docs;
        for (int i = 0; i < 200; ++i) {
            QByteArray doc;
            // Draws again until the document is an array or an object, because the tool refuses a
            // bare value at the top.
            do doc = value(0);
            while (!doc.startsWith('[') && !doc.startsWith('{'));
            docs.append(doc);
            originals += doc + '\n';
            // Odd documents are also sorted. That must not change their content, and the key order
            // is evened out by jq afterwards.
            pretty +=
                QByteArray::fromStdString(runBytes("dev.json", i % 2 ? "sort=true" : "", doc.toStdString())) +
                '\n';
            minified +=
                QByteArray::fromStdString(runBytes("dev.json", "mode=Minify", doc.toStdString())) + '\n';
        }
        // -S sorts the keys and -c removes the layout, so equal lines mean equal content however
        // the tool has formatted it.
        const QByteArray expected = pipeThrough("jq", {"-S", "-c", "."}, originals);
        QCOMPARE(pipeThrough("jq", {"-S", "-c", "."}, pretty), expected);
        QCOMPARE(pipeThrough("jq", {"-S", "-c", "."}, minified), expected);
        for (int i = 0; i < 20; ++i) {
            // The closing bracket is the last character of a document, so the first half is never
            // complete JSON. A cut inside a multi-byte character does not change that.
            const QByteArray cut = docs[i].left(docs[i].size() / 2);
            int code = 0;
            // Passing a place for the exit code lets the test look at the failure it expects from
            // jq.
            pipeThrough("jq", {"."}, cut, QProcessEnvironment::systemEnvironment(), &code);
            QVERIFY(code != 0);
            QCOMPARE(run("dev.json", "", QString::fromUtf8(cut)), QStringLiteral("!Invalid JSON."));
        }
    }

    // Nesting a million deep is refused before any reader or writer walks it.
    void deepJsonIsRefused() {
        // The brackets match, so the depth is the only ground for refusing the text.
        const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
        QCOMPARE(run("dev.json", "", QString::fromStdString(deep)), QStringLiteral("!Invalid JSON."));
        // The same check with nested objects, so that the limit does not hold for arrays alone.
        const std::string deepObjects = [] {
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "{\"a\":";
            return s + "1" + std::string(100000, '}');
        }();
        QCOMPARE(run("dev.json", "", QString::fromStdString(deepObjects)), QStringLiteral("!Invalid JSON."));
    }

    // ---- generators, with their clock and random source given

    void uuids() {
        CountingDraw draw;
        const TextTool& uuid = *findTextTool("dev.uuid");
        // The third group must start with the version digit 4 and the fourth with 8, 9, a or b,
        // the values of a nibble whose top bits are 10.
        const QRegularExpression v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        // By default there are five UUIDs of version 4. These carry no time, so the clock is
        // simply given as 0.
        const QStringList lines =
            QString::fromStdString(generateUUIDs(ToolOptions::defaults(uuid.controls), std::ref(draw), 0))
                .split(u'\n');
        QCOMPARE(lines.size(), 5);
        for (const QString& line : lines) QVERIFY2(v4.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), 5);
        // v7: the first 48 bits are the clock's milliseconds.
        ToolOptions options = toolOptions(uuid, "version=v7|count=3");
        // The clock is in seconds with a fraction. Times 1000 this is 1765620000123.4, and the cut
        // to a whole number gives the 1765620000123 expected in the first 48 bits.
        const double now = 1765620000.1234;
        const QStringList v7 =
            QString::fromStdString(generateUUIDs(options, std::ref(draw), now)).split(u'\n');
        const QRegularExpression shape(
            "^([0-9a-f]{8})-([0-9a-f]{4})-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        for (const QString& line : v7) {
            const auto m = shape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            // The first group has 8 hex digits and the second has 4; joined, these 12 digits are
            // the 48 bits of the time.
            QCOMPARE(QString(m.captured(1) + m.captured(2)).toULongLong(nullptr, 16), quint64(now * 1000));
        }
        options = toolOptions(uuid, "uppercase=true|braces=true|count=2");
        for (const QString& line :
             QString::fromStdString(generateUUIDs(options, std::ref(draw), 0)).split(u'\n'))
            QVERIFY2(QRegularExpression(
                         "^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$")
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
        // A count of zero or less gives an empty text, not an error and not a single empty line.
        QCOMPARE(generateUUIDs(toolOptions(uuid, "count=0"), std::ref(draw), 0), std::string());
        QCOMPARE(generateUUIDs(toolOptions(uuid, "count=-4"), std::ref(draw), 0), std::string());
        // The real transform, with the system's clock and generator.
        QVERIFY(
            v4.match(QString::fromStdString(uuid.transform("", toolOptions(uuid, "count=1")))).hasMatch());
    }

    void passwords() {
        CountingDraw draw;
        const TextTool& password = *findTextTool("dev.password");
        const std::string all = generatePasswords(ToolOptions::defaults(password.controls), std::ref(draw));
        // The output is the list of passwords, a blank line and a note on their strength, so
        // splitting at the blank line must give exactly two parts.
        const QStringList parts = QString::fromStdString(all).split(QStringLiteral("\n\n"));
        QCOMPARE(parts.size(), 2);
        // The number is the length times log2 of the alphabet size: 20 * log2(78) = 125.7, rounded
        // to 126.
        QCOMPARE(parts[1], QStringLiteral("# ~126 bits of entropy each (78-char alphabet)"));
        const QStringList passwords = parts[0].split(u'\n');
        QCOMPARE(passwords.size(), 5);
        for (const QString& p : passwords) {
            QCOMPARE(p.size(), 20);
            // Characters that are easily confused are left out of the alphabet by default.
            for (const QChar c : {u'l', u'I', u'O', u'0', u'1'}) QVERIFY(!p.contains(c));
        }
        const QString lower = QString::fromStdString(generatePasswords(
            toolOptions(password, "upper=false|digits=false|symbols=false"), std::ref(draw)));
        // Without l there are 25 small letters, and 20 * log2(25) = 92.9 is shown as 93.
        QVERIFY(lower.endsWith(QStringLiteral("\n\n# ~93 bits of entropy each (25-char alphabet)")));
        QVERIFY(QRegularExpression("^([a-km-z]{20}\n){4}[a-km-z]{20}\n\n").match(lower).hasMatch());
        // With a count of 0 the note is still written after an empty list. Four characters give 4
        // * log2(78) = 25.1 bits.
        QCOMPARE(generatePasswords(toolOptions(password, "count=0|length=4"), std::ref(draw)),
                 std::string("\n\n# ~25 bits of entropy each (78-char alphabet)"));
        QVERIFY(!password.transform("", ToolOptions::defaults(password.controls)).empty());
    }

    // The draw is uniform: chi-square over 10^6 draws of randomBelow(78) from the system source,
    // and a source that would favour low results is redrawn.
    void randomBelowIsUniform() {
        std::vector<int> counts(78);
        const int draws = 1000000;
        // The result is used as an index without a check, so this also relies on randomBelow
        // staying under its bound of 78.
        for (int i = 0; i < draws; ++i) ++counts[randomBelow(78)];
        // An even spread puts about 12820.5 draws in each bucket. The loop below sums the squared
        // distances from that, each divided by it.
        const double expected = double(draws) / 78;
        double chi = 0;
        for (int c : counts) chi += (c - expected) * (c - expected) / expected;
        // 77 degrees of freedom: the 0.9999 quantile is about 135; a fair source fails 1 in 10^4.
        QVERIFY2(chi < 135, qPrintable(QString::number(chi)));
        // (2^64 − 3) mod 3 = 1: a draw of 0 lands in the biased stretch and is drawn again.
        std::vector<std::uint64_t> script{0, UINT64_MAX};
        std::size_t at = 0;
        // The second draw gives 2 because 3 * (2^64 - 1) = 2 * 2^64 + (2^64 - 3), whose upper 64
        // bits are 2; a plain remainder would be 0. The script holds just two values, so the
        // function must not draw a third time.
        QCOMPARE(randomBelow(3, [&] { return script[at++]; }), std::uint64_t(2));
        // Shows that the first value really was thrown away and exactly one more was taken.
        QCOMPARE(at, std::size_t(2));
    }
};

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same unit.
QTEST_GUILESS_MAIN(TextToolsTest)
#include "tst_texttools.moc"
