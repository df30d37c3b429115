// The XML and JSON readers of every family, given hostile documents: what platform/SafeXml and
// platform/JsonParse promise holds in each of them, whatever ran before in the process.

#include "TestTools.h"
#include "ToolRunner.h"
#include "framework/OperationError.h"
#include "operations/documents/TableEngine.h"
#include "operations/geo/GeoData.h"
#include "operations/pdf/PDFMetadataOperation.h"
#include "operations/utilities/JSONDiffOperation.h"
#include "operations/vector/VectorOperations.h"
#include "platform/JsonParse.h"
#include "platform/SafeXml.h"
#include "platform/XMLWalker.h"

#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <functional>

using namespace zintu;
using zintu::testing::runToolText;
using zintu::testing::writeFile;

namespace {

// Digits, so that a route's elevation would show it too.
const QByteArray kSecret = "40961";

// The message a reader of JSON gives for a text.
using JsonReader = std::function<QString(const std::string&)>;

// The message of what `read` throws, or "(read)".
QString failure(const std::function<void()>& read) {
    // Only an OperationError becomes text; an exception of another type leaves this function and
    // fails the test. The fallback "(read)" matches none of the expected messages, so a reader
    // that accepts a document it should refuse shows up as a mismatch.
    try {
        read();
    } catch (const OperationError& error) {
        return error.userMessage();
    }
    return QStringLiteral("(read)");
}

// What a reader made of a document; none when it refused the document.
using XmlReader = std::function<std::optional<QByteArray>(const QByteArray&)>;

// The name does three jobs: the tag of a test row, the argument a child process is started with,
// and the key by which that reader is moved to the front, so it has to be unique. The body carries
// no XML declaration or document type, because the test puts those in front of it.
struct ReaderCase {
    const char* name;
    // The document's body, with &x; where the reader would pass the entity's text on.
    QByteArray body;
    XmlReader read;
};

// libxml2 allocates the dump and leaves it to the caller, so the bytes are copied into the
// QByteArray before xmlFree releases them. If the dump gives nothing, the null pointer and zero
// size yield an empty array.
QByteArray treeText(xmlDoc* document) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemory(document, &bytes, &size);
    QByteArray out(reinterpret_cast<const char*>(bytes), size);
    xmlFree(bytes);
    return out;
}

// Each reader turns what it parsed back into bytes, so one search of the output shows whether an
// entity's text got through. The list is built anew on each call, and a reader added here gets its
// own row and joins the order of the others.
QList<ReaderCase> readers() {
    return {
        {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><text>&x;</text></svg>)",
         [](const QByteArray& doc) { return minifySVG(doc); }},
        {"gpx", R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><ele>&x;</ele></trkpt></trkseg></trk></gpx>)",
         [](const QByteArray& doc) -> std::optional<QByteArray> {
             // The view borrows the bytes of doc, which outlives the call. The parsed tracks are
             // written out as GPX again because the entity sits in an elevation: if it were
             // expanded, the number would come back in the written file.
             const auto tracks =
                 parseRouteXML(std::string_view(doc.constData(), size_t(doc.size())), RouteXMLKind::gpx);
             if (!tracks) return std::nullopt;
             return writeGPX(*tracks);
         }},
        {"xmp",
         R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
         R"(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:format>&x;</dc:format>)"
         R"(</rdf:Description></rdf:RDF></x:xmpmeta>)",
         [](const QByteArray& doc) -> std::optional<QByteArray> {
             // Only a title is set, so the dc:format in the body is the place where an expanded
             // entity would be carried into the updated packet.
             return updatedXmp(doc, QStringLiteral("Title"), {}, {}, {});
         }},
        {"office part", R"(<w:document xmlns:w="urn:w"><w:t w:val="&x;">&x;</w:t></w:document>)",
         [](const QByteArray& doc) -> std::optional<QByteArray> {
             // The body has the entity both in an attribute and in text, and libxml2 handles the
             // two separately. Both kinds of value go into one string, so an expansion in either
             // place is seen.
             XMLWalker walker;
             QString seen;
             walker.onStart = [&](const QString&, const QMap<QString, QString>& attributes) {
                 for (const QString& value : attributes) seen += value;
             };
             walker.onText = [&](const QString& text) { seen += text; };
             if (!walker.parse(doc)) return std::nullopt;
             return seen.toUtf8();
         }},
        {"office part as bytes", R"(<w:document xmlns:w="urn:w"><w:t w:val="&x;">&x;</w:t></w:document>)",
         [](const QByteArray& doc) -> std::optional<QByteArray> {
             // The same body goes through the byte callbacks, which are set separately from the
             // string ones. The views are appended, and so copied, while the callback runs.
             XMLWalker walker;
             QByteArray seen;
             walker.onElementBytes = [&](const XMLWalker::ElementBytes& element) {
                 for (const XMLWalker::AttributeBytes& a : element.attributes) seen += a.value;
             };
             walker.onTextBytes = [&](QByteArrayView text) { seen += text; };
             if (!walker.parse(doc)) return std::nullopt;
             return seen;
         }},
        {"text tools", "<a>&x;</a>",
         [](const QByteArray& doc) -> std::optional<QByteArray> {
             // The whole tree is serialised, so a document type the tree keeps is part of the
             // output too, with its declarations as they were written.
             const XmlDocument tree =
                 parseXmlSafely(std::string_view(doc.constData(), size_t(doc.size())), false);
             if (!tree) return std::nullopt;
             return treeText(tree.get());
         }},
    };
}

// The prologs of the hostile documents: an external entity, an external parameter entity
// declaring x, and ten levels of ten references each.
QList<std::pair<const char*, QByteArray>> hostilePrologs(const QString& canary, const QString& canaryDtd) {
    // Entity a is four characters, and each of b to k is ten references to the letter before it.
    // Expanding x, which stands for k, would give 10^10 copies of "haha", about 40 billion
    // characters, from a prolog of well under a kilobyte.
    QByteArray laughs = "<!DOCTYPE r [<!ENTITY a \"haha\">";
    // The loop relies on the letters having consecutive codes: for 'b' it declares ten times &a;,
    // for 'c' ten times &b;. The cast back to char is needed because c - 1 is an int.
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += QByteArray("<!ENTITY ") + c + " \"" +
                  QByteArray(QByteArray("&") + char(c - 1) + ";").repeated(10) + "\">";
    laughs += "<!ENTITY x \"&k;\">]>";
    // The paths are encoded as file URLs, so that a temporary folder with a space or a non-ASCII
    // letter in its path still gives a valid system identifier.
    const QByteArray url = QUrl::fromLocalFile(canary).toEncoded();
    const QByteArray dtdUrl = QUrl::fromLocalFile(canaryDtd).toEncoded();
    // In the first prolog x is itself the external file. In the second, x is declared only inside
    // the file that %p; pulls in, so &x; has a value only if that file was loaded.
    return {
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]>"},
        {"external parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]>"},
        {"billion laughs", laughs},
    };
}

// The process-wide loader as another library of the process could leave it: it reads what it is
// asked for, and notes the asking.
QStringList* loaderRequests = nullptr;
// This has to be set before readingLoader is installed, since readingLoader calls it without
// checking for null.
xmlExternalEntityLoader defaultLoader = nullptr;

// The request is handed on to the default loader, so a reader that asks really gets the file, and
// its text can reach the output as it would outside the test. A null URL is noted as "(none)" so
// that it stays visible in the joined failure message.
xmlParserInputPtr readingLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
    if (loaderRequests) loaderRequests->append(QString::fromUtf8(url ? url : "(none)"));
    return defaultLoader(url, id, context);
}

}  // namespace

// The class has no members, so what one test can leave to the next is process-wide: the entity
// loader, the two pointers above, and whatever libxml2 was set to. A slot ending in _data fills
// the rows for the slot of the same name without that ending.
class SafeParsingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The byte views say what the string events say, whatever the pieces the document comes in;
    // an attribute without a namespace has a null URI, an empty value is not null.
    void walkerByteViews() {
        // The document has a default and a prefixed namespace, a named and a numeric reference, an
        // empty attribute, a CDATA section, an element without content, and characters of three
        // and four bytes in UTF-8.
        const QByteArray doc =
            "<r xmlns=\"urn:a\" xmlns:p=\"urn:p\"><c r=\"A1\" p:t=\"x&amp;&#x6771;\" e=\"\">"
            "<v>1 &lt; 2 \xE6\x9D\xB1\xF0\x9F\x98\x80</v><![CDATA[<raw>]]></c><p:q/></r>";
        // Pieces of one byte cut inside each tag, reference and multi-byte character; pieces of
        // seven cut at shifting places; the last size feeds the document whole.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), doc.size()}) {
            QString strings, views;
            XMLWalker walker;
            // The string and the byte callbacks are set on the same walker, so both transcripts
            // come from one parse and can differ only in how the events are reported.
            walker.onElement = [&](const XMLWalker::Element& element) {
                strings += u'<' + element.uri + u'|' + element.local;
                // A null URI is written as "-", so that it can't be confused with one that is
                // empty but not null, which would leave nothing before the bar.
                for (const XMLWalker::Attribute& a : element.attributes)
                    strings += u' ' + (a.uri.isNull() ? QStringLiteral("-") : a.uri) + u'|' + a.local + u'=' +
                               a.value;
                // Besides the listing, r is looked up by name without a namespace, so the lookup
                // is compared as well. An element without an r adds an empty value here.
                strings += QStringLiteral(" r=") + element.attribute({}, u"r") + u'>';
            };
            walker.onElementEnd = [&](const QString& uri, const QString& local) {
                strings += QStringLiteral("</") + uri + u'|' + local + u'>';
            };
            walker.onText = [&](const QString& text) { strings += text; };
            walker.onElementBytes = [&](const XMLWalker::ElementBytes& element) {
                views += u'<' + QString::fromUtf8(element.uri) + u'|' + QString::fromUtf8(element.local);
                for (const XMLWalker::AttributeBytes& a : element.attributes) {
                    // Inside a lambda QVERIFY returns from the lambda alone: the failure is
                    // recorded, but the parse goes on.
                    QVERIFY(!a.value.isNull());
                    views += u' ' + (a.uri.isNull() ? QStringLiteral("-") : QString::fromUtf8(a.uri)) + u'|' +
                             QString::fromUtf8(a.local) + u'=' + QString::fromUtf8(a.value);
                }
                views += QStringLiteral(" r=") + QString::fromUtf8(element.attribute({}, "r")) + u'>';
                // A null result means the attribute is absent, which keeps it apart from one
                // present with an empty value, such as e. The second check uses a local name that
                // does exist, but in urn:p, so matching on the local name alone would fail it.
                QVERIFY(element.attribute({}, "missing").isNull());
                QVERIFY(element.attribute("urn:other", "t").isNull());
            };
            walker.onElementEndBytes = [&](QByteArrayView uri, QByteArrayView local) {
                views +=
                    QStringLiteral("</") + QString::fromUtf8(uri) + u'|' + QString::fromUtf8(local) + u'>';
            };
            // Each view is decoded on its own. A text event that ended inside a character would
            // give replacement characters here and make the transcripts differ, even when the
            // document is fed byte by byte.
            walker.onTextBytes = [&](QByteArrayView text) { views += QString::fromUtf8(text); };
            // The last piece is cut to what is left, because sliced() must not reach past the end
            // of the array.
            for (qsizetype at = 0; at < doc.size(); at += piece)
                QVERIFY(walker.feed(QByteArrayView(doc).sliced(at, std::min(piece, doc.size() - at))));
            QVERIFY(walker.finish());
            // Equal transcripts could still be wrong in the same way, so two fixed fragments are
            // checked as well. For the element c, the lookup of r gives the closing " r=A1" after
            // the listed attributes.
            QCOMPARE(views, strings);
            QVERIFY2(views.contains(QString::fromUtf8("<urn:a|c -|r=A1 urn:p|t=x&東 -|e= r=A1>")),
                     qPrintable(views));
            QVERIFY2(views.contains(QString::fromUtf8(">1 < 2 東😀</urn:a|v><raw></urn:a|c>")),
                     qPrintable(views));
        }
    }

    // Each row runs one reader first in a fresh process, then every other: every pair of readers
    // runs in both orders.
    void hostileXmlInEveryOrder_data() {
        QTest::addColumn<QString>("first");
        for (const ReaderCase& reader : readers())
            QTest::newRow(reader.name) << QString::fromLatin1(reader.name);
    }

    void hostileXmlInEveryOrder() {
        QFETCH(QString, first);
        // Without the variable this is the parent, which runs this same executable again for the
        // current row and judges it by its exit. The child finds the variable set and goes on to
        // the real test instead of starting another process.
        if (!qEnvironmentVariableIsSet("ZINTU_XML_ORDER_CHILD")) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ZINTU_XML_ORDER_CHILD"), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // Function and row are passed as one argument without a shell, so a tag with spaces
            // such as "office part" arrives whole. For the row "gpx" the child runs
            // hostileXmlInEveryOrder:gpx and nothing else.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("hostileXmlInEveryOrder:") + first});
            QVERIFY(child.waitForStarted());
            // One child reads 36 documents: six readers, three prologs and two encodings.
            QVERIFY(child.waitForFinished(testing::kEventually * 4));
            // The exit code means something only after a normal exit, so the status is tested
            // first. The merged output of the child becomes the message, which is how its own
            // failure reaches the log of the parent.
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
            return;
        }

        QTemporaryDir dir;
        const QString canary = dir.filePath(QStringLiteral("canary.txt"));
        const QString canaryDtd = dir.filePath(QStringLiteral("canary.dtd"));
        writeFile(canary, kSecret);
        writeFile(canaryDtd, "<!ENTITY x \"" + kSecret + "\">");
        // The global pointer refers to this local list, so it has to be cleared before the list
        // goes out of scope.
        QStringList requests;
        loaderRequests = &requests;
        // The loader is saved before the loop installs readingLoader; saved any later, it would be
        // readingLoader itself, which would then call itself without end.
        defaultLoader = xmlGetExternalEntityLoader();

        QList<ReaderCase> order = readers();
        // The chosen reader moves to the front and the others keep their order: for "xmp" the run
        // is xmp, svg, gpx, office part, office part as bytes, text tools.
        std::stable_partition(order.begin(), order.end(),
                              [&](const ReaderCase& reader) { return first == QLatin1String(reader.name); });
        for (const ReaderCase& reader : order) {
            for (const auto& [kind, prolog] : hostilePrologs(canary, canaryDtd)) {
                // An XML declaration counts only at the very start, so it comes before the prolog.
                // The document type names r whatever the root element is, which matters to
                // validation but not to well-formedness.
                const QByteArray document = "<?xml version=\"1.0\"?>\n" + prolog + '\n' + reader.body;
                // The encoder keeps state and writes the byte order mark only at the start of its
                // output, so each document gets a new one. The declaration is changed as well, so
                // that it names the encoding the bytes really have.
                QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
                const QByteArray wide = utf16.encode(QString::fromUtf8(document).replace(
                    QStringLiteral("<?xml version=\"1.0\"?>"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")));
                for (const auto& [encoding, bytes] :
                     {std::pair("UTF-8", document), std::pair("UTF-16", wide)}) {
                    const QString what =
                        QStringLiteral("%1, %2, %3")
                            .arg(QLatin1String(reader.name), QLatin1String(kind), QLatin1String(encoding));
                    // Installed before each read, so that each reader starts from the same loader
                    // whatever ran before it.
                    xmlSetExternalEntityLoader(readingLoader);
                    const std::optional<QByteArray> out = reader.read(bytes);
                    // Asking is already a failure, even if the text never reaches the output. The
                    // list is never emptied, because the first request ends the test.
                    QVERIFY2(requests.isEmpty(), qPrintable(what + u": asked for " + requests.join(u' ')));
                    QVERIFY2(xmlGetExternalEntityLoader() == readingLoader,
                             qPrintable(what + u": the process-wide entity loader was replaced"));
                    // Refusing and reading without the entity's text both pass. The loader checks
                    // come before this line so that they hold for a refused document too.
                    if (!out) continue;  // refused
                    QVERIFY2(!out->contains(kSecret), qPrintable(what + u": " + QString::fromUtf8(*out)));
                    // One "haha" is allowed, since a reader that keeps the document type writes
                    // the declaration of a back out. Two in a row can only come from expanding b
                    // or a later entity.
                    QVERIFY2(!out->contains("hahahaha"), qPrintable(what + u": the entities grew"));
                }
            }
        }
        xmlSetExternalEntityLoader(defaultLoader);
        loaderRequests = nullptr;
    }

    // The readers that keep a document type where there is one still read the harmless ones.
    void documentTypesThatStay() {
        const QByteArray svg =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
            "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [<!ENTITY w \"4\">]>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"&w;\" height=\"4\"><g/></svg>";
        // The document names an external DTD and declares an internal entity; both must survive
        // minifying. Whether the width is written as a reference or as 4 is left open.
        const std::optional<QByteArray> minified = minifySVG(svg);
        QVERIFY(minified);
        QVERIFY2(minified->contains("svg11.dtd") && minified->contains("<!ENTITY w \"4\">"),
                 minified->constData());
        // The entity's text is markup, so it has to become a b element in the tree, not escaped
        // text.
        const XmlDocument tree = parseXmlSafely("<!DOCTYPE a [<!ENTITY e \"<b>x</b>\">]><a>&e;</a>", false);
        QVERIFY(tree);
        QVERIFY(treeText(tree.get()).contains("<a><b>x</b></a>"));
    }

    // Every kind of reader that parsed JSON by hand, given a document nested a hundred thousand deep.
    void deepJsonAtEveryReader_data() {
        QTest::addColumn<JsonReader>("read");
        QTest::addColumn<QString>("expected");
        const QString refused = QStringLiteral("Zintu can't run this on these files. ");
        QTest::newRow("json diff") << JsonReader([=](const std::string& deep) {
            // Readers that throw are wrapped in failure(), while the tools further down return
            // their refusal as text with a leading "!". Both end up as one string to compare.
            return failure(
                [&] { diffJSONTexts(QByteArray::fromStdString(deep), "{}", "deep.json", "b.json"); });
        }) << refused + "deep.json is nested more than 512 levels deep, too deep to compare.";
        QTest::newRow("geojson") << JsonReader([=](const std::string& deep) {
            return failure([&] { parseGeoJSON(deep, QStringLiteral("deep.geojson")); });
        }) << refused + "deep.geojson is nested too deeply to read.";
        QTest::newRow("json table") << JsonReader([=](const std::string& deep) {
            return failure(
                [&] { readJSONTable(QByteArray::fromStdString(deep), QStringLiteral("deep.json")); });
        }) << refused + "deep.json is nested more than 512 levels deep.";
        // The lambda keeps the two pointers, not copies of the text, so id and settings have to be
        // string literals or otherwise outlive the rows.
        const auto tool = [](const char* id, const char* settings) {
            return JsonReader([=](const std::string& deep) { return runToolText(id, settings, deep); });
        };
        QTest::newRow("json path") << tool("dev.jsonpath", "path=$..*") << "!Invalid JSON.";
        QTest::newRow("json to xml") << tool("dev.xml-json", "mode=JSON \u2192 XML") << "!Invalid JSON.";
        QTest::newRow("json format") << tool("dev.json", "") << "!Invalid JSON.";
        // This tool gives its general advice on input instead of the "Invalid JSON." of the tools
        // above.
        QTest::newRow("json to query") << tool("dev.querystring", "mode=JSON\u2192Query")
                                       << R"(!Provide a JSON object, e.g. {"a":"1","b":["x","y"]}.)";
    }

    void deepJsonAtEveryReader() {
        QFETCH(JsonReader, read);
        QFETCH(QString, expected);
        constexpr int kDepth = 100000;
        // The brackets balance, so the text is well-formed and depth is the only ground for
        // refusing it. A parser that recursed once for each level could run out of stack here.
        QCOMPARE(read(std::string(kDepth, '[') + std::string(kDepth, ']')), expected);
    }

    void parseJsonSaysWhichRefusal() {
        // Nested three levels at most, strings of four characters at most.
        const auto refusal = [](std::string_view text) -> QString {
            try {
                parseJson(text, 3, 4);
            } catch (const JsonRefused& refused) {
                return refused.tooDeep() ? QStringLiteral("deep") : refused.tooLong() ? "long" : "invalid";
            }
            return QStringLiteral("read");
        };
        // Three levels are exactly at the limit and pass; the fourth is what gets refused.
        QCOMPARE(refusal("[[[1]]]"), "read");
        QCOMPARE(refusal("[[[[1]]]]"), "deep");
        QCOMPARE(refusal("[\"[[[[\", {\"a\": \"{{{{\"}]"), "read");  // brackets in strings
        // The string is an escaped quote and three brackets, four characters inside three levels.
        // If the escaped quote ended the string, the brackets after it would count as levels four
        // to six.
        QCOMPARE(refusal("[[[\"\\\"[[[\"]]]"), "read");              // an escaped quote
        QCOMPARE(refusal("[1,"), "invalid");
        // Characters are counted as UTF-16 holds them: an escape is the one it stands for, a
        // character outside the BMP two, keys as values.
        QCOMPARE(refusal("[\"abcd\", \"abcde\"]"), "long");
        QCOMPARE(refusal("{\"abcde\": 1}"), "long");
        // Twelve characters of source stand for four: é, a newline, a quote and a backslash. The
        // next line adds an x, the fifth.
        QCOMPARE(refusal("[\"\\u00e9\\n\\\"\\\\\"]"), "read");
        QCOMPARE(refusal("[\"\\u00e9\\n\\\"\\\\x\"]"), "long");
        // The surrogate pair counts as two, é and € as one each, which makes four although the
        // last two take five bytes.
        QCOMPARE(refusal("[\"\\ud83d\\ude00\xC3\xA9\xE2\x82\xAC\"]"), "read");
        QCOMPARE(refusal("[\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"]"), "read");
        // Two characters of two units each fill the limit and the a goes over it. The literal is
        // split because a is a hex digit and would otherwise be read as part of the \x80 escape.
        QCOMPARE(refusal("[\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                         "a\"]"),
                 "long");
        // A plain nlohmann::json sorts its keys and would begin with "a"; the type asked for is
        // what keeps "b" first.
        QCOMPARE(parseJson<nlohmann::ordered_json>("{\"b\":1,\"a\":2}").begin().key(), "b");
    }

    // The one parser takes what RFC 8259 calls JSON and nothing else (no second document, no lone
    // surrogate, no text that is not UTF-8), and a number of any size or precision.
    void parserIsStrictAndTakesEveryNumber_data() {
        QTest::addColumn<QByteArray>("text");
        // Numbers beyond the range of a double, such as 1e400, are valid here, and so is a byte
        // order mark before the text.
        for (const char* valid : {"0", "-0", "1e400", "-1E-400", "1e99999999999999999999999999",
                                  "[1.5e+3, 0.0]", " {\"a\" : [ ] } ", "\"\\ud83d\\ude00\\u00e9/\\/\"",
                                  "\xEF\xBB\xBF[1]", "[\"\xC3\xA9\xF0\x9F\x98\x80\"]"})
            QTest::addRow("valid %s", valid) << QByteArray(valid);
        // The three byte sequences near the end are malformed UTF-8 in different ways: a lead byte
        // without its continuation, a surrogate encoded as three bytes, and an overlong form of
        // the slash.
        for (const char* invalid : {"",
                                    "01",
                                    "1.",
                                    ".5",
                                    "+1",
                                    "1e",
                                    "-",
                                    "[1,]",
                                    "{\"a\":1",
                                    "[1",
                                    "{\"a\" 1}",
                                    "{1:2}",
                                    "[1] [2]",
                                    "nul",
                                    "NaN",
                                    "\"\\ud800\"",
                                    "\"\\udc00\"",
                                    "\"\\x\"",
                                    "\"a\tb\"",
                                    "[\"\xC3\x28\"]",
                                    "[\"\xED\xA0\x80\"]",
                                    "[\"\xC0\xAF\"]",
                                    "'a'"})
            QTest::addRow("invalid %s", invalid) << QByteArray(invalid);
    }
    void parserIsStrictAndTakesEveryNumber() {
        QFETCH(QByteArray, text);
        bool read = true;
        try {
            parseJson(std::string_view(text.constData(), size_t(text.size())));
        } catch (const JsonRefused&) {
            read = false;
        }
        // The expected result is the first word of the row's tag. "invalid" contains "valid" but
        // does not start with it, so the prefix tells the two apart.
        QCOMPARE(read, QByteArray(QTest::currentDataTag()).startsWith("valid"));
    }

    void jsonNumbersEqualByValue() {
        for (const auto& [a, b] : {std::pair{"1", "1.0"},
                                   {"1e2", "100"},
                                   {"-0", "0.0"},
                                   {"0.10", "1e-1"},
                                   {"123456789012345678901234567890", "1.2345678901234567890123456789e29"}})
            QVERIFY2(jsonNumbersEqual(a, b), a);
        // As doubles, the first, third and fourth pairs would come out equal: 2^53 + 1 rounds to
        // 2^53, both powers overflow to infinity, and both decimals round to the same value. The
        // comparison therefore has to work on the digits.
        for (const auto& [a, b] : {std::pair{"9007199254740993", "9007199254740992"},
                                   {"1", "-1"},
                                   {"1e400", "1e401"},
                                   {"0.1", "0.10000000000000001"}})
            QVERIFY2(!jsonNumbersEqual(a, b), a);
    }

    // An ordered object past the size where its keys are indexed answers as one searched from the
    // front: first places kept, a repeated key's last value, keys found and erased, a copy alike.
    void orderedJsonKeepsOrderWhenWide() {
        std::string text = "{";
        // Forty keys in order, each followed by a comma, so that the repeats of k3 and k30 can be
        // joined on. The repeats add no entries, which is why the size below is 40 and not 42.
        for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += "\"k3\":\"again\",\"k30\":\"again\"}";
        OrderedJson wide = parseJson<OrderedJson>(text);
        const nlohmann::ordered_json plain = parseJson<nlohmann::ordered_json>(text);
        QCOMPARE(wide.dump(), plain.dump());
        QCOMPARE(wide.size(), size_t(40));
        QCOMPARE(wide["k30"], "again");
        QCOMPARE(wide.count("k39"), size_t(1));
        QCOMPARE(wide.count("k40"), size_t(0));
        QVERIFY(wide.find("nope") == wide.end());
        // Erasing k0 and setting it again moves it from first to last place, so the copy begins
        // with k1 and ends with k0. With k20 gone as well, 39 keys are left.
        QCOMPARE(wide.erase("k0"), size_t(1));
        wide["k0"] = 0;
        wide.erase(wide.find("k20"));
        const OrderedJson copy = wide;
        // The two erasures moved k21 from position 21 to 19. An index that still held the old
        // positions would find the wrong entry here.
        QCOMPARE(copy.at("k21"), 21);
        QCOMPARE(copy.begin().key(), "k1");
        QCOMPARE((--copy.end()).key(), "k0");
        QVERIFY(!copy.contains("k20"));
        QCOMPARE(copy.size(), size_t(39));
    }

    // Every kind of reader of JSON, given a string longer than any reader of text holds: refused
    // before a parser holds it.
    void longJsonStringAtEveryReader_data() {
        QTest::addColumn<JsonReader>("read");
        QTest::addColumn<QString>("expected");
        const QString tooLong = QStringLiteral(
            "Zintu can't run this on these files. long.json has a string longer than 8,388,608 characters, "
            "more than can be read.");
        QTest::newRow("json diff") << JsonReader([=](const std::string& text) {
            return failure(
                [&] { diffJSONTexts(QByteArray::fromStdString(text), "{}", "long.json", "b.json"); });
        }) << tooLong;
        QTest::newRow("geojson") << JsonReader([=](const std::string& text) {
            return failure([&] { parseGeoJSON(text, QStringLiteral("long.json")); });
        }) << tooLong;
        QTest::newRow("json table") << JsonReader([=](const std::string& text) {
            return failure(
                [&] { readJSONTable(QByteArray::fromStdString(text), QStringLiteral("long.json")); });
        }) << tooLong;
        QTest::newRow("json format") << JsonReader([](const std::string& text) {
            return runToolText("dev.json", "", text);
        }) << "!Invalid JSON.";
    }

    void longJsonStringAtEveryReader() {
        QFETCH(JsonReader, read);
        QFETCH(QString, expected);
        // One character over the bound in otherwise valid JSON, so length is the only ground for
        // refusal. For the GeoJSON reader it has to be noticed before the content is found not to
        // be GeoJSON.
        QCOMPARE(read("[{\"a\": \"" + std::string(kTextLengthBound + 1, 'x') + "\"}]"), expected);
    }

    // An object of 300,000 keys at every reader that takes one: each takes them in time linear in
    // their number. The object names one key again at its end. Its own entry
    // (tst_safe_parsing_wide), whose short timeout a reader quadratic in the keys runs past.
    void wideObjectAtEveryReader_data() {
        QTest::addColumn<std::function<QByteArray()>>("read");
        QTest::addColumn<QByteArray>("expected");
        constexpr int kKeys = 300000;
        QByteArray object = "{", changed = "{", csv, values, minified = "{", diff;
        for (QByteArray* text : {&object, &changed, &csv, &values, &minified}) text->reserve(16 * kKeys);
        QList<QByteArray> keys;
        for (int i = 0; i < kKeys; ++i) {
            const QByteArray number = QByteArray::number(i);
            // The object gives k7 the value 7 in its place and "again" at its end. The expected
            // texts hold "again" at the first place, as a repeated key keeps its position and
            // takes its last value.
            const QByteArray value = i == 7 ? QByteArray("\"again\"") : number;
            keys.append('k' + number);
            object.append("\"k").append(number).append("\":").append(number).append(',');
            changed.append("\"k").append(number).append("\":");
            // Each tenth key gets its value plus one, so 30,000 keys differ. k7 is not among them
            // and is repeated alike in both objects, so it must not show in the diff.
            changed.append(i % 10 == 0 ? QByteArray::number(i + 1) : number).append(',');
            csv.append(i ? ",k" : "k").append(number);
            values.append(i ? "," : "").append(i == 7 ? QByteArray("again") : number);
            minified.append(i ? ",\"k" : "\"k").append(number).append("\":").append(value);
        }
        object += "\"k7\":\"again\"}";
        changed += "\"k7\":\"again\"}";
        minified += '}';
        csv += '\n' + values + '\n';
        // The diff is expected in the byte order of the keys, not in numeric order: k10, k100 and
        // k1000 come before k20.
        std::sort(keys.begin(), keys.end());
        for (const QByteArray& key : keys) {
            const int i = key.mid(1).toInt();
            if (i % 10 == 0)
                diff += "changed  " + key + ": " + QByteArray::number(i) + " \xE2\x86\x92 " +
                        QByteArray::number(i + 1) + '\n';
        }
        // The rows capture by value, so the texts have to be complete before this point. The array
        // brackets make the object a single record: its keys become the header line and its values
        // the one line below.
        QTest::newRow("json table") << std::function<QByteArray()>([=] {
            QByteArray out;
            writeTable(readJSONTable('[' + object + ']', QStringLiteral("wide.json")),
                       *makeDelimitedTableWriter([&](QByteArrayView bytes) { out.append(bytes); }, u','));
            return out;
        }) << csv;
        QTest::newRow("json diff") << std::function<QByteArray()>([=] {
            QByteArray out;
            for (const QString& line : diffJSONTexts(object, changed, "old.json", "new.json"))
                out += line.toUtf8() + '\n';
            return out;
        }) << diff;
        QTest::newRow("json format") << std::function<QByteArray()>([=] {
            return runToolText("dev.json", "mode=Minify", object.toStdString()).toUtf8();
        }) << minified;
    }

    void wideObjectAtEveryReader() {
        // An unset variable reads as 0, so the rows are skipped in an ordinary run. The data
        // function has run by then, so its texts are built either way.
        if (qEnvironmentVariableIntValue("ZINTU_WIDE_JSON_TEST") != 1)
            QSKIP("runs as the tst_safe_parsing_wide entry");
        QFETCH(std::function<QByteArray()>, read);
        QFETCH(QByteArray, expected);
        QCOMPARE(read(), expected);
    }
};

// This main creates a QCoreApplication without a GUI, which the path of the executable for the
// child process depends on.
QTEST_GUILESS_MAIN(SafeParsingTest)
#include "tst_safe_parsing.moc"
