/*
 * Runs four text tools, for XML formatting, XPath, JSONPath and XML-JSON conversion, through
 * runToolText and compares the text they return, where a leading "!" marks a refusal. A table of
 * fixed inputs pins exact output, and separate tests feed hostile entities and extreme nesting.
 * The remaining tests use outside programs as referees: xmllint for node counts and canonical
 * form, jq for JSONPath results, strace for opened files. Those programs must be installed for the
 * tests that call them to pass. Generated documents come from fixed seeds, so a failure repeats on
 * the next run.
 */
#include "TestTools.h"
#include "ToolRunner.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace zintu;
using namespace zintu::texttools;
using namespace zintu::testing;

namespace {

// Has no attributes, so rows that query @id use kFormatSample instead.
const char kBookSample[] =
    "<catalog><book><title>Zintu</title></book><book><title>Drovella</title></book></catalog>";
const char kFormatSample[] =
    R"(<catalog><book id="1"><title>Zintu</title></book><book id="2"><title>Drovella</title></book></catalog>)";
// Title stands before price, so the rows that print a whole book also show that member order is
// kept.
const char kStore[] = R"({"store":{"book":[{"title":"A","price":5},{"title":"B","price":9}]}})";
// Expected at the head of XML output, pretty or minified. The newline belongs to it, so even
// minified output starts its root element on the second line.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// The path in this document is the one externalEntityIsNeverOpened searches the trace for, so
// change both together.
const char kExternalEntity[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x SYSTEM "
    "\"file:///etc/hostname\">]>\n<a>&x;</a>";

// Builds a document of about a kilobyte whose entities grow tenfold per level. lol0 is three
// characters and lol10 stands for 10^10 copies of it, some 30 billion characters, so a parser has
// to stop early instead of expanding it.
std::string billionLaughs() {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        doc += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) doc += "&lol" + std::to_string(i - 1) + ";";
        doc += "\">\n";
    }
    return doc + "]>\n<lolz>&lol10;</lolz>";
}

// Reads the count from the header, so "2 matches" gives 2 and "1 match" gives 1. Text without that
// header, such as a "!" message, gives -1, which lets a caller tell a refusal from an empty
// result.
int matchCount(const QString& output) {
    if (output == QStringLiteral("No matches.")) return 0;
    // Anchored at the start so that digits inside a matched value cannot pass for the count.
    static const QRegularExpression head(QStringLiteral("^(\\d+) match(es)?\\n\\n"));
    const QRegularExpressionMatch m = head.match(output);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Takes all that follows the first blank line, one match per line, so "2 matches\n\nA\nB" becomes
// A and B. It relies on values without line breaks, which holds for what randomJson produces. A
// message with no blank line yields one empty string, not an empty list, so it does not pass for
// "no matches".
QStringList matchLines(const QString& output) {
    if (output == QStringLiteral("No matches.")) return {};
    return output.section(QStringLiteral("\n\n"), 1).split(u'\n');
}

using Json = nlohmann::ordered_json;

// Draws a random value, recursing for arrays and objects. Below depth 4 only the three scalar
// kinds are drawn, which bounds the recursion. Above that, kinds 4 and 5 both fall to the object
// case, making objects twice as likely as arrays.
Json randomJson(QRandomGenerator& random, int depth) {
    static const char* kKeys[] = {"id", "a", "b", "c", "name"};
    const int kind = depth > 4 ? int(random.bounded(3)) : int(random.bounded(6));
    switch (kind) {
        case 0:
            // Whole numbers from -1000 to 999 keep differences in how programs spell fractions out
            // of the comparison with jq.
            return Json(random.bounded(-1000, 1000));
        case 1:
            // The slash is there in each string because a tool that escaped it as \/ would no
            // longer agree with dump().
            return Json("s" + std::to_string(random.bounded(100)) + "/x");
        case 2:
            // Half of these are null, a quarter true and a quarter false.
            return random.bounded(2) ? Json(nullptr) : Json(bool(random.bounded(2)));
        case 3: {
            Json array = Json::array();
            for (int i = int(random.bounded(4)); i > 0; --i) array.push_back(randomJson(random, depth + 1));
            return array;
        }
        default: {
            Json object = Json::object();
            // Up to four assignments are made, but a key drawn twice overwrites the earlier value,
            // so the object may end up with fewer members.
            for (int i = int(random.bounded(5)); i > 0; --i)
                object[kKeys[random.bounded(5)]] = randomJson(random, depth + 1);
            return object;
        }
    }
}

}  // namespace

// Qt Test calls the private slots in declaration order, initTestCase first, and finds the rows for
// transforms through the matching name transforms_data.
class QueryToolsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // A failure here stops the whole run, so later tests can write into m_dir without checking it
    // again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Pins the registered properties of the tools, then proves that each built-in sample works
    // with empty settings.
    void records() {
        const TextTool* xml = findTextTool("dev.xml");
        const TextTool* xpath = findTextTool("dev.xpath");
        const TextTool* jsonpath = findTextTool("dev.jsonpath");
        const TextTool* xmljson = findTextTool("dev.xml-json");
        // QVERIFY leaves the function on failure, so the dereferences below, including those in
        // the loop over the same four ids, never meet a null pointer.
        QVERIFY(xml && xpath && jsonpath && xmljson);
        QCOMPARE(xml->outputExtension, std::string("xml"));
        QCOMPARE(seedExtensions(*xml), std::set<std::string>{"xml"});
        QCOMPARE(seedExtensions(*xpath), std::set<std::string>{"xml"});
        QCOMPARE(seedExtensions(*jsonpath), std::set<std::string>{"json"});
        QVERIFY(seedExtensions(*xmljson).empty());
        QCOMPARE(xmljson->operation.keywords,
                 (QStringList{"xml to json", "json to xml", "xml json", "convert xml"}));
        // Every sample runs with its defaults.
        for (const char* id : {"dev.xml", "dev.xml-json", "dev.xpath", "dev.jsonpath"}) {
            const TextTool* t = findTextTool(id);
            QVERIFY2(!runToolText(id, {}, t->sampleInput).startsWith(u'!'), id);
        }
    }

    // Settings are key=value text, and a key left out keeps the tool's default: dev.xpath with
    // empty settings selects the titles.
    void transforms_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Settings are decoded as UTF-8 because the mode names contain an arrow, while the tool
        // ids are plain ASCII.
        const auto row = [](const char* name, const char* tool, const char* settings, const QString& input,
                            const QString& expected) {
            QTest::newRow(name) << QString::fromLatin1(tool) << QString::fromUtf8(settings) << input
                                << expected;
        };
        const QString books = QString::fromUtf8(kBookSample);
        const QString store = QString::fromUtf8(kStore);
        // XPath
        row("xpath sample", "dev.xpath", "", books,
            "2 matches\n\n[0] <title>Zintu</title>\n[1] <title>Drovella</title>");
        // XPath positions start at 1, so book[1] is Zintu. JSONPath indexes below start at 0,
        // where book[1] is the second book.
        row("xpath one", "dev.xpath", "path=//book[1]/title/text()", books, "1 match\n\n[0] Zintu");
        row("xpath none", "dev.xpath", "path=//nothing", books, "No matches.");
        row("xpath attributes", "dev.xpath", "path=//book/@id", kFormatSample,
            "2 matches\n\n[0] id=\"1\"\n[1] id=\"2\"");
        row("xpath empty element", "dev.xpath", "path=//b", "<a><b></b></a>", "1 match\n\n[0] <b/>");
        // Blanks around the path are dropped. The next row has nothing but blanks, which leaves an
        // empty path and its own message.
        row("xpath padded path", "dev.xpath", "path= \t//b\t ", "<a><b/></a>", "1 match\n\n[0] <b/>");
        row("xpath blank path", "dev.xpath", "path= \t ", books, "!Enter an XPath expression.");
        // Two nodes come from one declaration, since the xml prefix is in scope on every element.
        row("xpath namespace nodes", "dev.xpath", "path=//namespace::*", "<a xmlns:p=\"urn:x\"/>",
            "2 matches\n\n[0] xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"\n[1] xmlns:p=\"urn:x\"");
        // count() yields a number, not a node set, so the tool refuses it although the expression
        // is well formed.
        row("xpath not nodes", "dev.xpath", "path=count(//book)", books,
            "!That isn\u2019t a valid XPath expression \u2014 the expression does not select nodes");
        row("xpath bad xml", "dev.xpath", "", "<a><b>", "!Invalid XML.");
        row("xpath blank xml", "dev.xpath", "", "  \n", "!Invalid XML.");
        // JSONPath
        row("jsonpath sample", "dev.jsonpath", "", store, "2 matches\n\nA\nB");
        row("jsonpath root", "dev.jsonpath", "path=$", "[1,true,null]", "1 match\n\n[1,true,null]");
        // None of these survive a trip through ordinary number types: thirty digits overflow 64
        // bits, 1e400 exceeds a double, and 1.50 would lose its zero.
        row("jsonpath keeps digits", "dev.jsonpath", "path=$..id",
            "[{\"id\":123456789012345678901234567890},{\"id\":1e400},{\"id\":[1.50]}]",
            "3 matches\n\n123456789012345678901234567890\n1e400\n[1.50]");
        // A matched string prints without quotes. A matched 3.0 prints as 3, whereas the 1.50
        // inside a matched array in the row above keeps its spelling.
        row("jsonpath scalars", "dev.jsonpath", "path=$[*]", "[1,true,null,2.5,\"a/b\",3.0]",
            "6 matches\n\n1\ntrue\nnull\n2.5\na/b\n3");
        // The message quotes what is left of the path at the point of failure. Here nothing is
        // left, so the quotes are empty, while $store below leaves "store".
        row("jsonpath dot end", "dev.jsonpath", "path=$.", store,
            "!Unexpected character in path near \u201c\u201d.");
        row("jsonpath two dots end", "dev.jsonpath", "path=$..", store,
            "!Unexpected character in path near \u201c\u201d.");
        row("jsonpath three dots", "dev.jsonpath", "path=$...", store, "!Empty step in path.");
        row("jsonpath no dot", "dev.jsonpath", "path=$store", store,
            "!Unexpected character in path near \u201cstore\u201d.");
        row("jsonpath no dollar", "dev.jsonpath", "path=store", store, "!JSONPath must start with $.");
        // A negative index selects nothing; it does not count from the end.
        row("jsonpath negative", "dev.jsonpath", "path=$.store.book[-1]", store, "No matches.");
        row("jsonpath spaced index", "dev.jsonpath", "path=$.store.book[ 1 ].title", store, "1 match\n\nB");
        row("jsonpath bad index", "dev.jsonpath", "path=$.store.book[x]", store,
            "!Invalid array index \u201c[x]\u201d.");
        row("jsonpath empty index", "dev.jsonpath", "path=$.store.book[]", store,
            "!Invalid array index \u201c[]\u201d.");
        // A missing closing bracket counts as closed at the end of the path, so "[" reports the
        // same as "[]", and "[0" further down works like "[0]".
        row("jsonpath open bracket", "dev.jsonpath", "path=$.store.book[", store,
            "!Invalid array index \u201c[]\u201d.");
        row("jsonpath quoted", "dev.jsonpath", "path=$['store'][\"book\"][0]", store,
            "1 match\n\n{\"title\":\"A\",\"price\":5}");
        row("jsonpath unclosed", "dev.jsonpath", "path=$.store.book[0", store,
            "1 match\n\n{\"title\":\"A\",\"price\":5}");
        row("jsonpath escaped quote", "dev.jsonpath", "path=$['a\\'b']", "{\"a'b\":1}", "1 match\n\n1");
        // Under the two dots an index applies to arrays below the root, not to the root itself. So
        // [1,2] gives 1, [3,[4]] gives 3 and [4] gives 4, while the root's own first element is
        // not listed.
        row("jsonpath recursive index", "dev.jsonpath", "path=$..[0]", "[[1,2],[3,[4]]]",
            "3 matches\n\n1\n3\n4");
        // Each value is followed by its own descendants before the next sibling, the same order as
        // jq's recursive walk.
        row("jsonpath all below", "dev.jsonpath", "path=$..*", "{\"a\":[1,{\"b\":2}]}",
            "4 matches\n\n[1,{\"b\":2}]\n1\n{\"b\":2}\n2");
        // An object's own member is reported before those nested in it, even when the nested one
        // comes first in the text.
        row("jsonpath own member first", "dev.jsonpath", "path=$..id", "{\"x\":{\"id\":2},\"id\":1}",
            "2 matches\n\n1\n2");
        row("jsonpath wildcard array", "dev.jsonpath", "path=$.*", "[1,2]", "2 matches\n\n1\n2");
        row("jsonpath wildcard string", "dev.jsonpath", "path=$.*", "\"s\"", "No matches.");
        row("jsonpath lone number", "dev.jsonpath", "path=$", "42", "1 match\n\n42");
        row("jsonpath padded", "dev.jsonpath", "path=  $..title\t", store, "2 matches\n\nA\nB");
        row("jsonpath bad json", "dev.jsonpath", "", "{", "!Invalid JSON.");
        row("jsonpath empty path", "dev.jsonpath", "path=", store, "!Enter a JSONPath expression.");
        // XML format
        row("validate sample", "dev.xml", "mode=Validate", kFormatSample,
            "\u2713 Well-formed XML \u2014 catalog root, 2 top-level children.");
        // Text counts as a child, so a root holding just "x" reports one.
        row("validate one", "dev.xml", "mode=Validate", "<a>x</a>",
            "\u2713 Well-formed XML \u2014 a root, 1 top-level children.");
        row("pretty sample", "dev.xml", "", kFormatSample,
            kDecl +
                "<catalog>\n  <book id=\"1\">\n    <title>Zintu</title>\n  </book>\n  <book id=\"2\">\n"
                "    <title>Drovella</title>\n  </book>\n</catalog>");
        // Blank text between elements goes, but the spaces around x belong to a value and stay.
        row("minify pretty", "dev.xml", "mode=Minify", "<a>\n  <b> x </b>\n  <c/>\n</a>\n",
            kDecl + "<a><b> x </b><c/></a>");
        // The tag must equal the string tested in transforms(). Under another name the row would
        // be compared with the empty expected text and fail.
        row("format unclosed", "dev.xml", "", "<a><b>", "");  // checked by prefix below
        // Blank input gives empty output here, unlike dev.xpath, which calls it invalid XML.
        row("format blank", "dev.xml", "", " \n ", "");
        // XML <-> JSON
        row("to json sample", "dev.xml-json", "", "<note id=\"1\"><to>Oskel</to><body>Ship it</body></note>",
            "{\n  \"note\" : {\n    \"@id\" : \"1\",\n    \"to\" : \"Oskel\",\n    \"body\" : \"Ship it\"\n  "
            "}\n}");
        // Siblings with the same name collect into an array; a name that occurs once stays a plain
        // value, as in the sample above.
        row("to json repeated", "dev.xml-json", "", "<a><b>1</b><b>2</b></a>",
            "{\n  \"a\" : {\n    \"b\" : [\n      \"1\",\n      \"2\"\n    ]\n  }\n}");
        row("to json empty", "dev.xml-json", "", "<a/>", "{\n  \"a\" : \"\"\n}");
        row("to json attribute", "dev.xml-json", "", "<a x=\"1\"/>",
            "{\n  \"a\" : {\n    \"@x\" : \"1\"\n  }\n}");
        // Text beside child elements or attributes needs a member of its own, #text, placed after
        // the children.
        row("to json mixed", "dev.xml-json", "", "<a>hi<b/></a>",
            "{\n  \"a\" : {\n    \"b\" : \"\",\n    \"#text\" : \"hi\"\n  }\n}");
        row("to json cdata", "dev.xml-json", "", "<a><![CDATA[<x>]]></a>", "{\n  \"a\" : \"<x>\"\n}");
        row("to json unclosed", "dev.xml-json", "", "<a><b>", "!Invalid XML.");
        row("to json blank", "dev.xml-json", "", "\n", "");
        // XML allows a single root, so two top-level members are wrapped in a root element. An
        // object with one member uses that member as the root, as in the next rows but one.
        row("to xml scalars", "dev.xml-json", "mode=JSON \u2192 XML", "{\"x\":1,\"y\":true}",
            kDecl + "<root>\n  <x>1</x>\n  <y>true</y>\n</root>");
        row("to xml empty", "dev.xml-json", "mode=JSON \u2192 XML", "{}", kDecl + "<root/>");
        row("to xml attribute array", "dev.xml-json", "mode=JSON \u2192 XML",
            "{\"a\":{\"@x\":\"1\",\"b\":[1,2]}}", kDecl + "<a x=\"1\">\n  <b>1</b>\n  <b>2</b>\n</a>");
        // No indentation is added around mixed content, because the added blanks would become part
        // of the text.
        row("to xml text and child", "dev.xml-json", "mode=JSON \u2192 XML",
            "{\"a\":{\"#text\":\"hi\",\"b\":\"x\"}}", kDecl + "<a>hi<b>x</b></a>");
        row("to xml null", "dev.xml-json", "mode=JSON \u2192 XML", "{\"a\":null}", kDecl + "<a>null</a>");
        row("to xml escapes", "dev.xml-json", "mode=JSON \u2192 XML", "{\"a\":\"<&>\"}",
            kDecl + "<a>&lt;&amp;&gt;</a>");
        row("to xml lone value", "dev.xml-json", "mode=JSON \u2192 XML", "5", "!Invalid JSON.");
        row("to xml keeps digits", "dev.xml-json", "mode=JSON \u2192 XML",
            "{\"a\":{\"@id\":123456789012345678901234567890,\"b\":[1e400,1.50]}}",
            kDecl + "<a id=\"123456789012345678901234567890\">\n  <b>1e400</b>\n  <b>1.50</b>\n</a>");
        row("to xml bad", "dev.xml-json", "mode=JSON \u2192 XML", "{", "!Invalid JSON.");
    }

    void transforms() {
        QFETCH(QString, tool);
        QFETCH(QString, settings);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString got = runToolText(tool.toLatin1().constData(), settings, input.toStdString());
        // The reason after the prefix is the parser's wording, so it is not compared. The prefix
        // is 24 characters long, and a size over 30 demands at least seven more.
        if (QByteArray(QTest::currentDataTag()) == "format unclosed")
            QVERIFY2(got.startsWith(QStringLiteral("!That isn\u2019t valid XML \u2014 ")) && got.size() > 30,
                     qPrintable(got));
        else
            QCOMPARE(got, expected);
    }

    // Entities declared in the document expand within the parser's limits; external ones are
    // never read, and a document that asks for one is refused.
    void hostileEntities() {
        // The entity holds markup, so its expansion has to yield an element that //b can select,
        // not just text.
        const std::string internal = "<!DOCTYPE a [<!ENTITY e \"<b>x</b>\">]><a>&e;</a>";
        QCOMPARE(runToolText("dev.xpath", "path=//b", internal), QStringLiteral("1 match\n\n[0] <b>x</b>"));
        // Both documents must fail in each tool and mode. dev.xpath and dev.xml-json give a fixed
        // message, while dev.xml adds a reason after its prefix.
        for (const std::string& doc : {std::string(kExternalEntity), billionLaughs()}) {
            QCOMPARE(runToolText("dev.xpath", {}, doc), QStringLiteral("!Invalid XML."));
            QCOMPARE(runToolText("dev.xml-json", {}, doc), QStringLiteral("!Invalid XML."));
            for (const char* mode : {"mode=Pretty", "mode=Minify", "mode=Validate"}) {
                const QString got = runToolText("dev.xml", mode, doc);
                QVERIFY2(got.startsWith(QStringLiteral("!That isn\u2019t valid XML \u2014 ")),
                         qPrintable(got));
            }
        }
    }

    // Under a tracer, the tools given the external-entity document open no file it names.
    void externalEntityIsNeverOpened() {
        // The test starts its own program again under strace with this variable set. The child
        // takes this branch and returns; without the return it would start a further tracer in
        // turn.
        if (qEnvironmentVariableIsSet("ZINTU_ENTITY_CHILD")) {
            runToolText("dev.xpath", {}, kExternalEntity);
            runToolText("dev.xml-json", {}, kExternalEntity);
            runToolText("dev.xml", {}, kExternalEntity);
            return;
        }
        const QString log = m_dir.filePath(QStringLiteral("trace.log"));
        QProcess child;
        QProcessEnvironment env = withoutLeakCheck(QProcessEnvironment::systemEnvironment());
        // Set in the copy handed to the child, so the parent's own environment stays as it was.
        env.insert(QStringLiteral("ZINTU_ENTITY_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // The -f option follows threads and subprocesses too, and -o keeps the trace apart from
        // the child's error output. The last argument limits the child to this one test function.
        child.start(
            QStringLiteral("strace"),
            {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=openat"), QStringLiteral("-o"),
             log, QCoreApplication::applicationFilePath(), QStringLiteral("externalEntityIsNeverOpened")});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(120000));
        // strace passes on the exit code of the program it traced, and Qt Test returns its number
        // of failures, so zero means the child ran without one.
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QFile trace(log);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QByteArray traced = trace.readAll();
        QVERIFY(traced.contains("openat("));  // the tracer saw the child's own opens
        QVERIFY(!traced.contains("/etc/hostname"));
    }

    // A million levels would exhaust the stack of an unbounded recursive parser or walk. The tools
    // have to answer with a message instead of crashing.
    void deepNestingGivesMessages() {
        constexpr int kDepth = 1000000;
        const std::string json = std::string(kDepth, '[') + std::string(kDepth, ']');
        QCOMPARE(runToolText("dev.jsonpath", "path=$..*", json), QStringLiteral("!Invalid JSON."));
        // Wrapped in an object because a bare array may not be convertible anyway, which would
        // hide whether depth was the cause.
        QCOMPARE(runToolText("dev.xml-json", "mode=JSON \u2192 XML", "{\"a\":" + json + "}"),
                 QStringLiteral("!Invalid JSON."));
        std::string xml;
        for (int i = 0; i < kDepth; ++i) xml += "<a>";
        for (int i = 0; i < kDepth; ++i) xml += "</a>";
        QCOMPARE(runToolText("dev.xpath", "path=//a", xml), QStringLiteral("!Invalid XML."));
        QCOMPARE(runToolText("dev.xml-json", {}, xml), QStringLiteral("!Invalid XML."));
        QVERIFY(runToolText("dev.xml", "mode=Validate", xml)
                    .startsWith(QStringLiteral("!That isn\u2019t valid XML")));
        // Nesting the walks can take stays well formed.
        const std::string deep500 = std::string(500, '[') + "7" + std::string(500, ']');
        // Of 500 nested arrays the outermost does not contribute, as in the recursive index row,
        // which leaves 499. The 13 characters compared are exactly the header with its blank line.
        QCOMPARE(runToolText("dev.jsonpath", "path=$..[0]", deep500).left(13),
                 QStringLiteral("499 matches\n\n"));
    }

    // Node counts against xmllint's own XPath engine on a generated catalog of about 2 MB.
    void xpathCountsMatchXmllint() {
        QRandomGenerator random(21);
        QByteArray doc = "<?xml version=\"1.0\"?>\n<catalog xmlns:x=\"urn:x\">";
        int items = 0;
        while (doc.size() < 2 * 1024 * 1024) {
            // Ids run upward from 0 without gaps, so @id < 100 selects exactly the first hundred
            // items.
            const int id = items++;
            doc += "<item id=\"" + QByteArray::number(id) + "\" kind=\"k" +
                   QByteArray::number(random.bounded(5)) + "\"><title>T" +
                   QByteArray::number(random.bounded(1000)) + "</title>";
            if (random.bounded(3) == 0) doc += "<x:note>n &amp; m</x:note>";
            // Some items have tags and others do not, which gives both [tags] and [not(tags)]
            // something to select.
            if (random.bounded(4) == 0) doc += "<!-- c --><tags><tag>a</tag><tag>b</tag></tags>";
            doc += "<price>" + QByteArray::number(random.bounded(100)) + "</price></item>";
        }
        doc += "</catalog>";
        const QString file = m_dir.filePath(QStringLiteral("catalog.xml"));
        writeFile(file, doc);
        // The prefixed note elements are reached through name() and local-name(), so neither side
        // needs a binding for the prefix x.
        const QStringList expressions = {"//item",
                                         "//item/title",
                                         "//title/text()",
                                         "//@id",
                                         "//item[@kind='k2']",
                                         "//item[price > 50]",
                                         "//item[position() mod 7 = 0]",
                                         "//*[name()='x:note']",
                                         "//tags/tag[2]",
                                         "//comment()",
                                         "/catalog/item[last()]",
                                         "//item[tags]/@kind",
                                         "//item[not(tags)]/price",
                                         "//*[local-name()='note']",
                                         "//node()",
                                         "//item[title='T5']",
                                         "/catalog/*",
                                         "//tag[. = 'a']/..",
                                         "//item[@id < 100]//text()",
                                         "//namespace::*"};
        // One xmllint shell answers every expression, one "Object is a number : N" line each.
        QByteArray commands;
        // Wrapping in count() makes the shell print one number instead of a long node listing.
        for (const QString& expression : expressions)
            commands += "xpath count(" + expression.toUtf8() + ")\n";
        const QByteArray shell =
            pipeThrough(QStringLiteral("xmllint"), {QStringLiteral("--shell"), file}, commands);
        static const QRegularExpression number(QStringLiteral("Object is a number : (\\d+)"));
        QList<int> theirs;
        for (auto it = number.globalMatch(QString::fromUtf8(shell)); it.hasNext();)
            theirs << it.next().captured(1).toInt();
        // Protects the indexing below, and catches an expression xmllint rejected, which would
        // otherwise shift all later answers by one.
        QCOMPARE(theirs.size(), expressions.size());
        for (qsizetype i = 0; i < expressions.size(); ++i) {
            const QString ours = runToolText("dev.xpath", "path=" + expressions[i], doc.toStdString());
            // A refusal gives -1 and stops here with the tool's message, which says more than two
            // unequal numbers.
            QVERIFY2(matchCount(ours) >= 0, qPrintable(expressions[i] + ": " + ours.left(200)));
            QCOMPARE(matchCount(ours), theirs[i]);
        }
    }

    // Re-indenting and compacting keep the canonical form of the document.
    void formattingKeepsTheCanonicalForm() {
        const QString in = m_dir.filePath(QStringLiteral("in.xml"));
        const QString out = m_dir.filePath(QStringLiteral("out.xml"));
        // Mixes what formatting could damage: quote styles, text around an inline element, a
        // comment, a processing instruction, an empty pair, a character reference and CDATA. It
        // has no blanks between elements, which the last comparison depends on.
        const QByteArray doc =
            "<?xml version=\"1.0\"?><r a=\"1\" xmlns:p=\"urn:p\"><p:b c='x &amp; y'>t<i>z</i>u</p:b>"
            "<!--c--><?pi data?><e></e><f>&#233;&lt;</f><g><![CDATA[a<b]]></g></r>";
        writeFile(in, doc);
        // Canonical XML evens out spelling, such as quotes, empty pairs and CDATA, but keeps white
        // space, so stray blanks still show up as a difference.
        const QByteArray expected = mustRun(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), in});
        const QString pretty = runToolText("dev.xml", "mode=Pretty", doc.toStdString());
        // Confirms that indentation was really added; otherwise minifying the pretty text below
        // would prove nothing.
        QVERIFY(pretty.contains(QStringLiteral("\n  <p:b")));
        for (const QString& layout : {runToolText("dev.xml", "mode=Minify", doc.toStdString()),
                                      runToolText("dev.xml", "mode=Minify", pretty.toStdString())}) {
            writeFile(out, layout.toUtf8());
            QCOMPARE(mustRun(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), out}), expected);
        }
        writeFile(out, pretty.toUtf8());
        // Dropping blank nodes removes the indentation before comparing. Blanks added inside
        // t<i>z</i>u would join real text, survive this and fail the comparison.
        QCOMPARE(
            mustRun(QStringLiteral("xmllint"), {QStringLiteral("--noblanks"), QStringLiteral("--c14n"), out}),
            expected);
    }

    // Matches and their values against jq's own recursive walk on generated documents.
    void jsonPathMatchesJq() {
        QRandomGenerator random(7);
        // Each filter gathers its results in one array, giving one line per document. has() keeps
        // members whose value is null, the type tests stop .[] from failing on scalars, and .[1:]
        // drops the document itself, which jq's walk emits first but $..* does not.
        const QList<QPair<QString, QString>> paths = {
            {"$..id", "[.. | objects | select(has(\"id\")) | .id]"},
            {"$.a[*].b",
             "[if type == \"object\" then (.a // empty) else empty end | if type == \"array\" or type == "
             "\"object\" then .[] else empty end | objects | select(has(\"b\")) | .b]"},
            {"$..*", "[..] | .[1:]"}};
        std::vector<std::string> docs;
        QByteArray stream;
        for (int n = 0; n < 50; ++n) {
            // The top level always has a and id, so the paths have something to start from.
            Json doc = Json::object();
            doc["a"] = randomJson(random, 1);
            doc["id"] = randomJson(random, 2);
            doc["c"] = randomJson(random, 1);
            docs.push_back(doc.dump());
            // dump() without an indent writes a single line, so the newline separates the
            // documents.
            stream += QByteArray::fromStdString(docs.back()) + '\n';
        }
        for (const auto& [path, filter] : paths) {
            // One jq run answers all documents, one line each.
            const QList<QByteArray> answers =
                pipeThrough(QStringLiteral("jq"), {QStringLiteral("-c"), filter}, stream)
                    .trimmed()
                    .split('\n');
            // The trim above removed the final newline, which would otherwise split off an extra
            // empty answer.
            QCOMPARE(answers.size(), qsizetype(docs.size()));
            for (std::size_t n = 0; n < docs.size(); ++n) {
                QStringList expected;
                // Strings are taken bare and other values as compact JSON, the way the tool prints
                // them. The ordered type keeps members as jq wrote them, where plain json would
                // sort them.
                for (const Json& v : Json::parse(answers[qsizetype(n)].toStdString()))
                    expected << QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
                // Compares whole lists, so the order of matches has to agree with jq as well as
                // the values.
                QCOMPARE(matchLines(runToolText("dev.jsonpath", "path=" + path, docs[n])), expected);
            }
        }
    }
};

// Creates a core application, which applicationFilePath() needs and which runs without a display.
// The include after it is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(QueryToolsTest)
#include "tst_querytools.moc"
