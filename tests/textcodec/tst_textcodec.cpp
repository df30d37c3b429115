#include "textcodec/CharacterReferences.h"
#include "textcodec/DelimitedText.h"

#include <QtTest>

using namespace zintu;

namespace {

using Irregular = DelimitedParser::Irregular;

// The records of `text` handed over `piece` UTF-16 units at a time, fields joined with "|" and
// records with "/"; "malformed" when the reader refuses the text.
QString records(const QString& text, QChar delimiter, Irregular irregular, qsizetype piece) {
    QStringList rows;
    DelimitedParser parser(
        delimiter, [&](QStringList& fields) { rows.append(fields.join(u'|')); }, irregular);
    bool ok = true;
    for (qsizetype at = 0; at < text.size() && ok; at += piece)
        ok = parser.feed(QStringView(text).mid(at, piece));
    if (!ok || !parser.finish()) return QStringLiteral("malformed");
    return rows.join(u'/');
}

QList<QStringList> readBack(const QByteArray& written, QChar delimiter) {
    QList<QStringList> read;
    DelimitedParser parser(delimiter, [&](QStringList& fields) { read.append(fields); });
    const QString text = QString::fromUtf8(written);
    if (!parser.feed(text) || !parser.finish()) return {{QStringLiteral("malformed")}};
    return read;
}

}  // namespace

class TextCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void delimitedRecords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("refused");  // what a reader that refuses irregular text gives
        QTest::addColumn<QString>("kept");     // and one that keeps it
        const auto both = [](const char* name, const QString& text, const QString& rows,
                             const QString& delimiter = QStringLiteral(",")) {
            QTest::newRow(name) << text << delimiter << rows << rows;
        };
        both("CR LF, LF and a lone CR end records", "a,b\r\nc,d\ne,f\rg\r", "a|b/c|d/e|f/g");
        both("a quote inside an unquoted field is text", "door,7\" tall,x\nb,\"q\"\n", "door|7\" tall|x/b|q");
        both("quoted delimiter, doubled quote, line breaks", "\"x, \"\"y\"\"\nz\r\",w", "x, \"y\"\nz\r|w");
        both("blank lines go, empty fields stay", "\n\n,,\n\"\"\n\r\n", "||/");
        both("a delimiter with a mark after it", "a,\u0301b,c", "a|\u0301b|c");
        both("a quote with a mark after it opens quoting", "\"\u0308x,y\"", "\u0308x,y");
        both("tab separated", "a\tb,c\n", "a|b,c", "\t");
        QTest::newRow("text after a closing quote") << "\"a\"b\"c,d\n"
                                                    << ","
                                                    << "malformed"
                                                    << "ab\"c|d";
        QTest::newRow("a quote left open") << "a,\"b\nc"
                                           << ","
                                           << "malformed"
                                           << "a|b\nc";
    }
    void delimitedRecords() {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QFETCH(QString, refused);
        QFETCH(QString, kept);
        // Whole, and one UTF-16 unit at a time: a piece may end anywhere.
        for (const qsizetype piece : {text.size() + 1, qsizetype(1)}) {
            QCOMPARE(records(text, delimiter.front(), Irregular::refuse, piece), refused);
            QCOMPARE(records(text, delimiter.front(), Irregular::keep, piece), kept);
        }
    }

    // Whatever the writer is given, the reader gives back.
    void writtenRecordsReadBack() {
        const QStringList fields = {"",           "plain",       "a,b",          "q\"uote",  "\"",
                                    "\"\"",       "line\nbreak", "cr\rhere",     "crlf\r\n", " spaced ",
                                    "\u0301mark", "\"\u0301",    "\uFEFFmarked", ",",        "\t"};
        for (const char delimiter : {',', '\t'}) {
            QList<QStringList> records;
            for (const QString& field : fields) records.append({field});
            records.append(fields);
            records.append({QString(), QString()});
            DelimitedWriter writer(delimiter, delimiter == ',' ? "\r\n" : "\n");
            QByteArray written;
            for (const QStringList& record : records) {
                for (const QString& field : record) writer.appendField(written, field);
                writer.endRecord(written);
            }
            QCOMPARE(readBack(written, QChar(delimiter)), records);
        }
        QByteArray quoted;
        appendDelimitedField(quoted, "plain", ',', true);
        QCOMPARE(quoted, QByteArray("\"plain\""));
    }

    void characterReferences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ReferenceNames>("names");
        QTest::addColumn<UnusableReference>("unusable");
        QTest::addColumn<QString>("expected");
        const QString named = "&lt;&gt;&amp;&quot;&apos; &nbsp;&copy;&mdash;";
        QTest::newRow("xml names") << named << ReferenceNames::xml << UnusableReference::kept
                                   << "<>&\"' &nbsp;&copy;&mdash;";
        QTest::newRow("markup names")
            << named << ReferenceNames::markup << UnusableReference::kept << "<>&\"' \u00A0&copy;&mdash;";
        QTest::newRow("html names") << named << ReferenceNames::html << UnusableReference::replaced
                                    << "<>&\"' \u00A0©—";
        QTest::newRow("marks") << "&lrm;a&rlm;" << ReferenceNames::html << UnusableReference::replaced
                               << "\u200Ea\u200F";
        QTest::newRow("numeric") << "&#233;&#xE9;&#X1F600;&#0065;" << ReferenceNames::xml
                                 << UnusableReference::kept << "éé\U0001F600A";
        QTest::newRow("each read once") << "&amp;lt; &#38;lt; &amp;#38;" << ReferenceNames::html
                                        << UnusableReference::replaced << "&lt; &lt; &#38;";
        const QString unusable = "&#0;&#xD800;&#x110000;&#99999999999;";
        QTest::newRow("no character, replaced")
            << unusable << ReferenceNames::html << UnusableReference::replaced << "\uFFFD\uFFFD\uFFFD\uFFFD";
        QTest::newRow("no character, kept")
            << unusable << ReferenceNames::markup << UnusableReference::kept << unusable;
        const QString notReferences = "AT&T &unknown; &amp &#; &#x; &#12a; & ; &LT; &ampx; &middotx; x& &#12";
        QTest::newRow("not references")
            << notReferences << ReferenceNames::html << UnusableReference::replaced << notReferences;
    }
    void characterReferences() {
        QFETCH(QString, text);
        QFETCH(ReferenceNames, names);
        QFETCH(UnusableReference, unusable);
        QFETCH(QString, expected);
        QCOMPARE(decodeCharacterReferences(text, names, unusable), expected);
        QCOMPARE(QString::fromStdString(decodeCharacterReferences(text.toStdString(), names, unusable)),
                 expected);
    }

    // A reference is short: a text of many "&" or of one long run of digits is read in one pass.
    void characterReferencesLinear() {
        const QString ampersands = QString(1 << 20, u'&') + u"amp;";
        QCOMPARE(decodeCharacterReferences(ampersands, ReferenceNames::html).size(), 1 << 20);
        const QString digits = u"&#" + QString(1 << 20, u'7') + u"&#";
        QCOMPARE(decodeCharacterReferences(digits, ReferenceNames::html), digits);
    }
};

QTEST_GUILESS_MAIN(TextCodecTest)
#include "tst_textcodec.moc"
