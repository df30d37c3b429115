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

// What a reader made of a document; none when it refused the document.
using XmlReader = std::function<std::optional<QByteArray>(const QByteArray&)>;

struct ReaderCase {
    const char* name;
    // The document's body, with &x; where the reader would pass the entity's text on.
    QByteArray body;
    XmlReader read;
};

QByteArray treeText(xmlDoc* document) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemory(document, &bytes, &size);
    QByteArray out(reinterpret_cast<const char*>(bytes), size);
    xmlFree(bytes);
    return out;
}

QList<ReaderCase> readers() {
    return {
        {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><text>&x;</text></svg>)",
         [](const QByteArray& doc) { return minifySVG(doc); }},
        {"gpx", R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><ele>&x;</ele></trkpt></trkseg></trk></gpx>)",
         [](const QByteArray& doc) -> std::optional<QByteArray> {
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
             return updatedXmp(doc, QStringLiteral("Title"), {}, {}, {});
         }},
        {"office part", R"(<w:document xmlns:w="urn:w"><w:t w:val="&x;">&x;</w:t></w:document>)",
         [](const QByteArray& doc) -> std::optional<QByteArray> {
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
    QByteArray laughs = "<!DOCTYPE r [<!ENTITY a \"haha\">";
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += QByteArray("<!ENTITY ") + c + " \"" +
                  QByteArray(QByteArray("&") + char(c - 1) + ";").repeated(10) + "\">";
    laughs += "<!ENTITY x \"&k;\">]>";
    const QByteArray url = QUrl::fromLocalFile(canary).toEncoded();
    const QByteArray dtdUrl = QUrl::fromLocalFile(canaryDtd).toEncoded();
    return {
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]>"},
        {"external parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]>"},
        {"billion laughs", laughs},
    };
}

// The process-wide loader as another library of the process could leave it: it reads what it is
// asked for, and notes the asking.
QStringList* loaderRequests = nullptr;
xmlExternalEntityLoader defaultLoader = nullptr;

xmlParserInputPtr readingLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
    if (loaderRequests) loaderRequests->append(QString::fromUtf8(url ? url : "(none)"));
    return defaultLoader(url, id, context);
}

}  // namespace

class SafeParsingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The byte views say what the string events say, whatever the pieces the document comes in;
    // an attribute without a namespace has a null URI, an empty value is not null.
    void walkerByteViews() {
        const QByteArray doc =
            "<r xmlns=\"urn:a\" xmlns:p=\"urn:p\"><c r=\"A1\" p:t=\"x&amp;&#x6771;\" e=\"\">"
            "<v>1 &lt; 2 \xE6\x9D\xB1\xF0\x9F\x98\x80</v><![CDATA[<raw>]]></c><p:q/></r>";
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), doc.size()}) {
            QString strings, views;
            XMLWalker walker;
            walker.onElement = [&](const XMLWalker::Element& element) {
                strings += u'<' + element.uri + u'|' + element.local;
                for (const XMLWalker::Attribute& a : element.attributes)
                    strings += u' ' + (a.uri.isNull() ? QStringLiteral("-") : a.uri) + u'|' + a.local + u'=' +
                               a.value;
                strings += QStringLiteral(" r=") + element.attribute({}, u"r") + u'>';
            };
            walker.onElementEnd = [&](const QString& uri, const QString& local) {
                strings += QStringLiteral("</") + uri + u'|' + local + u'>';
            };
            walker.onText = [&](const QString& text) { strings += text; };
            walker.onElementBytes = [&](const XMLWalker::ElementBytes& element) {
                views += u'<' + QString::fromUtf8(element.uri) + u'|' + QString::fromUtf8(element.local);
                for (const XMLWalker::AttributeBytes& a : element.attributes) {
                    QVERIFY(!a.value.isNull());
                    views += u' ' + (a.uri.isNull() ? QStringLiteral("-") : QString::fromUtf8(a.uri)) + u'|' +
                             QString::fromUtf8(a.local) + u'=' + QString::fromUtf8(a.value);
                }
                views += QStringLiteral(" r=") + QString::fromUtf8(element.attribute({}, "r")) + u'>';
                QVERIFY(element.attribute({}, "missing").isNull());
                QVERIFY(element.attribute("urn:other", "t").isNull());
            };
            walker.onElementEndBytes = [&](QByteArrayView uri, QByteArrayView local) {
                views +=
                    QStringLiteral("</") + QString::fromUtf8(uri) + u'|' + QString::fromUtf8(local) + u'>';
            };
            walker.onTextBytes = [&](QByteArrayView text) { views += QString::fromUtf8(text); };
            for (qsizetype at = 0; at < doc.size(); at += piece)
                QVERIFY(walker.feed(QByteArrayView(doc).sliced(at, std::min(piece, doc.size() - at))));
            QVERIFY(walker.finish());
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
        if (!qEnvironmentVariableIsSet("ZINTU_XML_ORDER_CHILD")) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ZINTU_XML_ORDER_CHILD"), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("hostileXmlInEveryOrder:") + first});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForFinished(testing::kEventually * 4));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
            return;
        }

        QTemporaryDir dir;
        const QString canary = dir.filePath(QStringLiteral("canary.txt"));
        const QString canaryDtd = dir.filePath(QStringLiteral("canary.dtd"));
        writeFile(canary, kSecret);
        writeFile(canaryDtd, "<!ENTITY x \"" + kSecret + "\">");
        QStringList requests;
        loaderRequests = &requests;
        defaultLoader = xmlGetExternalEntityLoader();

        QList<ReaderCase> order = readers();
        std::stable_partition(order.begin(), order.end(),
                              [&](const ReaderCase& reader) { return first == QLatin1String(reader.name); });
        for (const ReaderCase& reader : order) {
            for (const auto& [kind, prolog] : hostilePrologs(canary, canaryDtd)) {
                const QByteArray document = "<?xml version=\"1.0\"?>\n" + prolog + '\n' + reader.body;
                QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
                const QByteArray wide = utf16.encode(QString::fromUtf8(document).replace(
                    QStringLiteral("<?xml version=\"1.0\"?>"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")));
                for (const auto& [encoding, bytes] :
                     {std::pair("UTF-8", document), std::pair("UTF-16", wide)}) {
                    const QString what =
                        QStringLiteral("%1, %2, %3")
                            .arg(QLatin1String(reader.name), QLatin1String(kind), QLatin1String(encoding));
                    xmlSetExternalEntityLoader(readingLoader);
                    const std::optional<QByteArray> out = reader.read(bytes);
                    QVERIFY2(requests.isEmpty(), qPrintable(what + u": asked for " + requests.join(u' ')));
                    QVERIFY2(xmlGetExternalEntityLoader() == readingLoader,
                             qPrintable(what + u": the process-wide entity loader was replaced"));
                    if (!out) continue;  // refused
                    QVERIFY2(!out->contains(kSecret), qPrintable(what + u": " + QString::fromUtf8(*out)));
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
        const std::optional<QByteArray> minified = minifySVG(svg);
        QVERIFY(minified);
        QVERIFY2(minified->contains("svg11.dtd") && minified->contains("<!ENTITY w \"4\">"),
                 minified->constData());
        const XmlDocument tree = parseXmlSafely("<!DOCTYPE a [<!ENTITY e \"<b>x</b>\">]><a>&e;</a>", false);
        QVERIFY(tree);
        QVERIFY(treeText(tree.get()).contains("<a><b>x</b></a>"));
    }

    // Every kind of reader that parsed JSON by hand, given a document nested a hundred thousand deep.
    void deepJsonAtEveryReader_data() {
        QTest::addColumn<JsonReader>("read");
        QTest::addColumn<QString>("expected");
        const auto failure = [](const std::function<void()>& read) {
            try {
                read();
            } catch (const OperationError& error) {
                return error.userMessage();
            }
            return QStringLiteral("(read)");
        };
        const QString refused = QStringLiteral("Zintu can't run this on these files. ");
        QTest::newRow("json diff") << JsonReader([=](const std::string& deep) {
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
        const auto tool = [](const char* id, const char* settings) {
            return JsonReader([=](const std::string& deep) { return runToolText(id, settings, deep); });
        };
        QTest::newRow("json path") << tool("dev.jsonpath", "path=$..*") << "!Invalid JSON.";
        QTest::newRow("json to xml") << tool("dev.xml-json", "mode=JSON \u2192 XML") << "!Invalid JSON.";
        QTest::newRow("json format") << tool("dev.json", "") << "!Invalid JSON.";
        QTest::newRow("json to query") << tool("dev.querystring", "mode=JSON\u2192Query")
                                       << R"(!Provide a JSON object, e.g. {"a":"1","b":["x","y"]}.)";
    }

    void deepJsonAtEveryReader() {
        QFETCH(JsonReader, read);
        QFETCH(QString, expected);
        constexpr int kDepth = 100000;
        QCOMPARE(read(std::string(kDepth, '[') + std::string(kDepth, ']')), expected);
    }

    void parseJsonSaysWhichRefusal() {
        const auto refusal = [](std::string_view text) -> std::optional<bool> {
            try {
                parseJson(text, 3);
            } catch (const JsonRefused& refused) {
                return refused.tooDeep();
            }
            return std::nullopt;
        };
        QCOMPARE(refusal("[[[1]]]"), std::nullopt);
        QCOMPARE(refusal("[[[[1]]]]"), true);
        QCOMPARE(refusal("[\"[[[[[\", {\"a\": \"{{{{\"}]"), std::nullopt);  // brackets in strings
        QCOMPARE(refusal("[[[\"\\\"[[[[\"]]]"), std::nullopt);              // an escaped quote
        QCOMPARE(refusal("[1,"), false);
        QCOMPARE(parseJson<nlohmann::ordered_json>("{\"b\":1,\"a\":2}").begin().key(), "b");
    }
};

QTEST_GUILESS_MAIN(SafeParsingTest)
#include "tst_safe_parsing.moc"
