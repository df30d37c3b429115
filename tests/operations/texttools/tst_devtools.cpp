// The colour, identifier, web-inspector and network-reference tools of the text workbench.

#include "TestTools.h"
#include "ToolRunner.h"
#include "operations/texttools/ColorModel.h"
#include "operations/texttools/TextTools.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <cmath>
#include <ctime>
#include <set>

using namespace zintu;
using namespace zintu::texttools;
using namespace zintu::testing;

namespace {

// The output, or "!" and the message the workbench would show.
QString run(const QString& id, const QString& settings, const QString& input) {
    return runToolText(id.toLatin1().constData(), settings, input.toStdString());
}

QString runBytes(const char* id, const std::string& input, const QString& settings = {}) {
    const TextTool& tool = *findTextTool(id);
    try {
        return QString::fromStdString(tool.transform(input, toolOptions(tool, settings)));
    } catch (const ToolError& e) {
        return u'!' + QString::fromStdString(e.message());
    }
}

struct CountingDraw {
    std::uint64_t next = 0x0123456789ABCDEFULL;
    std::uint64_t operator()() { return next += 0x9E3779B97F4A7C15ULL; }
};

QString jwtDecoded(const QString& token, double now) {
    try {
        return QString::fromStdString(decodeJWT(token.toStdString(), now));
    } catch (const ToolError& e) {
        return u'!' + QString::fromStdString(e.message());
    }
}

QString b64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString token(const QByteArray& header, const QByteArray& payload) {
    return b64url(header) + u'.' + b64url(payload) + QStringLiteral(".c2ln");
}

const QString kColorParse = QStringLiteral(" \u2014 try #RRGGBB, rgb(\u2026), hsl(\u2026), or a color name.");

}  // namespace

class DevToolsTest : public QObject {
    Q_OBJECT

    void addRow(const char* id, const char* settings, const QString& input, const QString& expected) {
        static int n = 0;
        QTest::addRow("%d %s %s", ++n, id, settings)
            << QString::fromLatin1(id) << QString::fromUtf8(settings) << input << expected;
    }

private Q_SLOTS:
    void records() {
        const std::vector<std::pair<const char*, const char*>> expected = {
            {"dev.nanoid", "Nano ID Generator"},
            {"dev.ulid", "ULID Generator"},
            {"dev.lorem", "Lorem Ipsum"},
            {"dev.jwt", "JWT Decoder"},
            {"dev.regex", "Regex Tester"},
            {"dev.querystring", "Query String \u2194 JSON"},
            {"dev.url-parse", "URL Parser"},
            {"dev.ipcalc", "IP / CIDR Calculator"},
            {"dev.http-status", "HTTP Status Codes"},
            {"dev.user-agent", "User Agent Parser"},
            {"color.convert", "Color Converter"},
            {"color.contrast", "WCAG Contrast"},
            {"color.gradient", "Gradient CSS"},
        };
        // One unbroken run in the registration list, right after Base32.
        QStringList listed;
        for (const QByteArray& row : mustRun(zintuBinary(), {"list"}).split('\n'))
            listed.append(QString::fromUtf8(row.left(row.indexOf(' '))));
        const qsizetype base32 = listed.indexOf(QStringLiteral("dev.base32"));
        QVERIFY(base32 >= 0);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(listed.value(base32 + 1 + qsizetype(i)), QString::fromLatin1(expected[i].first));
            const TextTool* t = findTextTool(expected[i].first);
            QVERIFY2(t, expected[i].first);
            QCOMPARE(t->operation.title, QString::fromUtf8(expected[i].second));
            QCOMPARE(t->operation.category, t->operation.id.startsWith(QStringLiteral("color."))
                                                ? OperationCategory::color
                                                : OperationCategory::dev);
            QCOMPARE(t->isGenerator, i < 3);
            QVERIFY(seedExtensions(*t).empty());
        }
        QCOMPARE(
            findTextTool("color.convert")->operation.keywords,
            (QStringList{"hex to rgb", "rgb to hex", "hsl", "oklch", "cmyk", "color convert", "color code"}));
        QCOMPARE(findTextTool("dev.jwt")->sampleInput.size(), std::size_t(177));
        // Every sample input runs without an error.
        for (const auto& [id, name] : expected)
            QVERIFY2(!run(id, "", QString::fromStdString(findTextTool(id)->sampleInput)).startsWith(u'!'),
                     id);
    }

    // ---- colour parsing and formats

    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rgba");  // bytes r,g,b and alpha·1000 rounded; empty for no colour
        const std::vector<std::pair<const char*, const char*>> rows = {
            {"  #3B82F6  ", "59,130,246,1000"},
            {"#3b82f6", "59,130,246,1000"},
            {"3B82F6", "59,130,246,1000"},
            {"#abc", "170,187,204,1000"},
            {"abc", "170,187,204,1000"},
            {"c0ffee", "192,255,238,1000"},
            {"#0008", "0,0,0,533"},
            {"#11223344", "17,34,51,267"},
            {"#12345", ""},
            {"#", ""},
            {"#ggg", ""},
            {"Grey", "128,128,128,1000"},
            {"GREY", "128,128,128,1000"},
            {"gray", "128,128,128,1000"},
            {"transparent", "0,0,0,0"},
            {"rebeccapurple", "102,51,153,1000"},
            {"rgb(255 0 0 / 50%)", "255,0,0,500"},
            {"rgba(255,0,0)", "255,0,0,1000"},
            {"rgb(300,-20,128)", "255,0,128,1000"},
            {"rgb(255,0)", ""},
            {"rgb (1,2,3)", ""},
            {"rgb(1,2,3,abc)", "1,2,3,1000"},
            {"rgb(100%, 50%, 0%)", "255,128,0,1000"},
            {"RGB(1,2,3,0.25,9)", "1,2,3,250"},
            {"rgb(1,2,x)", ""},
            {"rgb(1,2,3", ""},
            {"cmyk(1,2,3)", ""},
            {"hsl(120deg, 100%, 50%)", "0,255,0,1000"},
            {"hsl(120, 1, 0.5)", "0,255,0,1000"},
            {"hsl(-120, 100%, 50%)", "0,0,255,1000"},
            {"hsl(120, 100, 50)", "255,255,255,1000"},
            {"hsl(50%, 50%, 50%)", ""},
            {"hsl(nan, 50%, 50%)", ""},
            {"hsl(inf, 50%, 50%)", ""},
            {"hsl(-infinity, 50%, 50%)", ""},
            {"hsl(0, nan, 50%)", "128,128,128,1000"},
            {"hsla(0 100% 50% / 0.5)", "255,0,0,500"},
            {"", ""},
            {"   ", ""},
            {"red\n", ""},
            {"\u00A0red\t", "255,0,0,1000"},
        };
        for (const auto& [text, rgba] : rows)
            QTest::addRow("%s", text) << QString::fromUtf8(text) << QString::fromLatin1(rgba);
    }
    void parsing() {
        QFETCH(QString, text);
        QFETCH(QString, rgba);
        const std::optional<RGBAColor> c = parseColor(text.toStdString());
        if (rgba.isEmpty()) {
            QVERIFY(!c);
            return;
        }
        QVERIFY(c);
        const QString got = QStringLiteral("%1,%2,%3,%4")
                                .arg(std::lround(c->red * 255))
                                .arg(std::lround(c->green * 255))
                                .arg(std::lround(c->blue * 255))
                                .arg(std::lround(c->alpha * 1000));
        QCOMPARE(got, rgba);
    }

    void formats() {
        const auto oklch = [](const char* text) {
            const RGBAColor c = *parseColor(text);
            const OKLCHColor o = rgbToOKLCH(c.red, c.green, c.blue);
            return QString::fromStdString(formatNumber(o.lightness * 100, 1) + " " +
                                          formatNumber(o.chroma, 3) + " " + formatNumber(o.hue, 1));
        };
        QCOMPARE(oklch("#3B82F6"), QStringLiteral("62.3 0.188 259.8"));
        QCOMPARE(oklch("rebeccapurple"), QStringLiteral("44 0.16 303.4"));
        QCOMPARE(oklch("#808080"), QStringLiteral("60 0 0"));
        QVERIFY(std::fabs(relativeLuminance(0x77 / 255.0, 0x77 / 255.0, 0x77 / 255.0) - 0.1845) < 0.0005);
        QCOMPARE(relativeLuminance(1, 1, 1), 1.0);
        const std::vector<std::tuple<double, int, const char*>> numbers = {
            {217.2, 0, "217"}, {44.0, 1, "44"}, {0.16, 3, "0.16"}, {0.5, 2, "0.5"},   {0, 3, "0"},
            {0.5, 0, "0"},     {2.5, 0, "2"},   {1.5, 0, "2"},     {-0.0001, 1, "0"}, {100, 0, "100"}};
        for (const auto& [value, decimals, text] : numbers)
            QCOMPARE(QString::fromStdString(formatNumber(value, decimals)), QString::fromLatin1(text));
        QCOMPARE(QString::fromStdString(hexString(0.3, 0.3, 0.3, 1)), QStringLiteral("#4D4D4D"));
        QCOMPARE(QString::fromStdString(hexString(1, 0, 0.5, 0.5)), QStringLiteral("#FF008080"));
        // Every parsed colour, however odd its text, stays in range and prints.
        QRandomGenerator random(7);
        for (int i = 0; i < 2000; ++i) {
            static const char* kPieces[] = {"rgb(", "hsl(", "hsla(", "#",   "1e308", "-1e308", "nan",
                                            "inf",  "%",    "deg",   ",",   " ",     "/",      ")",
                                            "0.5",  "360",  "-7",    "abc", "f"};
            std::string text;
            for (int k = random.bounded(8); k >= 0; --k)
                text += kPieces[random.bounded(int(std::size(kPieces)))];
            if (const auto c = parseColor(text)) {
                for (const double v : {c->red, c->green, c->blue, c->alpha})
                    QVERIFY2(v >= 0 && v <= 1, text.c_str());
                QCOMPARE(hexString(c->red, c->green, c->blue, c->alpha).size() >= 7, true);
            }
        }
    }

    // ---- every tool's table of cases

    void transforms_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // colours
        addRow(
            "color.convert", "", "#3B82F6\nrebeccapurple\nrgb(255,128,0)",
            "#3B82F6\n  HEX   #3B82F6\n  RGB   rgb(59, 130, 246)\n  HSL   hsl(217, 91%, 60%)\n"
            "  HSB   hsb(217, 76%, 96%)\n  CMYK  cmyk(76%, 47%, 0%, 4%)\n  OKLCH oklch(62.3% 0.188 259.8)\n\n"
            "rebeccapurple\n  HEX   #663399\n  RGB   rgb(102, 51, 153)\n  HSL   hsl(270, 50%, 40%)\n"
            "  HSB   hsb(270, 67%, 60%)\n  CMYK  cmyk(33%, 67%, 0%, 40%)\n  OKLCH oklch(44% 0.16 303.4)\n\n"
            "rgb(255,128,0)\n  HEX   #FF8000\n  RGB   rgb(255, 128, 0)\n  HSL   hsl(30, 100%, 50%)\n"
            "  HSB   hsb(30, 100%, 100%)\n  CMYK  cmyk(0%, 50%, 100%, 0%)\n  OKLCH oklch(73.2% 0.186 53)");
        addRow("color.convert", "", "#0008",
               "#0008\n  HEX   #00000088\n  RGB   rgb(0, 0, 0 / 0.53)\n  HSL   hsl(0, 0%, 0% / 0.53)\n"
               "  HSB   hsb(0, 0%, 0%)\n  CMYK  cmyk(0%, 0%, 0%, 100%)\n  OKLCH oklch(0% 0 0)");
        addRow(
            "color.convert", "", "\n  \n Red \r\n\t\n",
            "Red\n  HEX   #FF0000\n  RGB   rgb(255, 0, 0)\n  HSL   hsl(0, 100%, 50%)\n"
            "  HSB   hsb(0, 100%, 100%)\n  CMYK  cmyk(0%, 100%, 100%, 0%)\n  OKLCH oklch(62.8% 0.258 29.2)");
        addRow("color.convert", "", "rgb(30%, 30%, 30%)",
               "rgb(30%, 30%, 30%)\n  HEX   #4D4D4D\n  RGB   rgb(77, 77, 77)\n  HSL   hsl(0, 0%, 30%)\n"
               "  HSB   hsb(0, 0%, 30%)\n  CMYK  cmyk(0%, 0%, 0%, 70%)\n  OKLCH oklch(41.8% 0 0)");
        addRow("color.convert", "", "\n \n\t", "!Enter at least one color, one per line.");
        addRow("color.convert", "", "red\nhsl(nan, 50%, 50%)\nblue",
               "!Couldn\u2019t parse \u201Chsl(nan, 50%, 50%)\u201D" + kColorParse);
        addRow("color.convert", "", "hsl(inf, 50%, 50%)",
               "!Couldn\u2019t parse \u201Chsl(inf, 50%, 50%)\u201D" + kColorParse);
        const QString passFail =
            "\n\n  AA  normal (\u2265 4.5)   %1\n  AA  large  (\u2265 3.0)   %2\n"
            "  AAA normal (\u2265 7.0)   %3\n  AAA large  (\u2265 4.5)   %4";
        addRow("color.contrast", "", "#777777\n#ffffff",
               "Contrast  4.48:1\n  Foreground  #777777\n  Background  #FFFFFF" +
                   passFail.arg("FAIL", "PASS", "FAIL", "FAIL"));
        addRow("color.contrast", "", "#ffffff\n#777777\nignored",
               "Contrast  4.48:1\n  Foreground  #FFFFFF\n  Background  #777777" +
                   passFail.arg("FAIL", "PASS", "FAIL", "FAIL"));
        addRow("color.contrast", "", "black\nwhite",
               "Contrast  21:1\n  Foreground  #000000\n  Background  #FFFFFF" +
                   passFail.arg("PASS", "PASS", "PASS", "PASS"));
        addRow("color.contrast", "", "#0008\nwhite",
               "Contrast  21:1\n  Foreground  #00000088\n  Background  #FFFFFF" +
                   passFail.arg("PASS", "PASS", "PASS", "PASS"));
        addRow("color.contrast", "", "#777777",
               "!Enter two colors \u2014 foreground on line 1, background on line 2.");
        addRow("color.contrast", "", "nope\nalso", "!Couldn\u2019t parse foreground \u201Cnope\u201D.");
        addRow("color.contrast", "", "red\n rgb(1,2) ",
               "!Couldn\u2019t parse background \u201Crgb(1,2)\u201D.");
        addRow("color.gradient", "", "#FF512F\n#DD2476",
               "background: linear-gradient(90deg, #FF512F 0%, #DD2476 100%);");
        addRow("color.gradient", "type=radial", "#FF512F\n#DD2476",
               "background: radial-gradient(circle, #FF512F 0%, #DD2476 100%);");
        addRow("color.gradient", "angle=45", "red\n#0000ff80\nlime\nblack",
               "background: linear-gradient(45deg, #FF0000 0%, #0000FF 33%, #00FF00 67%, #000000 100%);");
        addRow("color.gradient", "type=conic", "red\nblue",
               "background: linear-gradient(90deg, #FF0000 0%, #0000FF 100%);");
        addRow("color.gradient", "", "red", "!Enter at least two colors, one per line.");
        addRow("color.gradient", "", "red\nreddish",
               "!Couldn\u2019t parse \u201Creddish\u201D" + kColorParse);

        // network references
        const auto subnet = [](const char* a, const char* m, const char* w, const char* n, const char* b,
                               const char* f, const char* l, const char* t, const char* u) {
            return QStringLiteral(
                       "Address:    %1\nNetmask:    %2\nWildcard:   %3\nNetwork:    %4\nBroadcast:  %5\n"
                       "First host: %6\nLast host:  %7\nTotal IPs:  %8\nUsable:     %9")
                .arg(a, m, w, n, b, f, l, t, u);
        };
        addRow("dev.ipcalc", "", " 192.168.1.10/24\n",
               subnet("192.168.1.10/24", "255.255.255.0", "0.0.0.255", "192.168.1.0", "192.168.1.255",
                      "192.168.1.1", "192.168.1.254", "256", "254"));
        addRow("dev.ipcalc", "", "10.1.2.3",
               subnet("10.1.2.3/32", "255.255.255.255", "0.0.0.0", "10.1.2.3", "10.1.2.3", "10.1.2.3",
                      "10.1.2.3", "1", "1"));
        addRow("dev.ipcalc", "", "10.1.2.3/31",
               subnet("10.1.2.3/31", "255.255.255.254", "0.0.0.1", "10.1.2.2", "10.1.2.3", "10.1.2.2",
                      "10.1.2.3", "2", "2"));
        addRow("dev.ipcalc", "", "10.1.2.3/0",
               subnet("10.1.2.3/0", "0.0.0.0", "255.255.255.255", "0.0.0.0", "255.255.255.255", "0.0.0.1",
                      "255.255.255.254", "4294967296", "4294967294"));
        addRow("dev.ipcalc", "", "010.001.000.001/+24",
               subnet("10.1.0.1/24", "255.255.255.0", "0.0.0.255", "10.1.0.0", "10.1.0.255", "10.1.0.1",
                      "10.1.0.254", "256", "254"));
        addRow("dev.ipcalc", "", "", "");
        addRow("dev.ipcalc", "", "10.0.0.1/33", "!Prefix length must be 0\u201332.");
        addRow("dev.ipcalc", "", "10.0.0.1/", "!Prefix length must be 0\u201332.");
        addRow("dev.ipcalc", "", "10.0.0/33", "!Prefix length must be 0\u201332.");
        addRow("dev.ipcalc", "", "10.0.0/8", "!An IPv4 address has four octets.");
        addRow("dev.ipcalc", "", "10.0.0.256", "!Each octet must be 0\u2013255.");
        addRow("dev.ipcalc", "", "10..0.1", "!Each octet must be 0\u2013255.");
        addRow("dev.ipcalc", "", "10.0.0.-1", "!Each octet must be 0\u2013255.");
        addRow("dev.ipcalc", "", "1/2/3", "!Use the form 192.168.1.10/24.");
        addRow("dev.http-status", "", "404",
               "404 Not Found\nThe requested resource doesn't exist.\nCategory: 4xx Client Error");
        addRow("dev.http-status", "", " +404\n",
               "404 Not Found\nThe requested resource doesn't exist.\nCategory: 4xx Client Error");
        addRow("dev.http-status", "", "418",
               "418 I'm a teapot\nRefuses to brew coffee (RFC 2324 joke code).\nCategory: 4xx Client Error");
        addRow("dev.http-status", "", "999", "!Unknown HTTP status code 999.");
        addRow("dev.http-status", "", "-1", "!Unknown HTTP status code -1.");
        addRow("dev.http-status", "", "99999999999999999999", run("dev.http-status", "", ""));
        const QString mac =
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/17.0 Safari/605.1.15";
        const auto ua = [](const char* b, const char* o, const char* d) {
            return QStringLiteral("Browser: %1\nOS:      %2\nDevice:  %3").arg(b, o, d);
        };
        addRow("dev.user-agent", "", mac, ua("Safari 17.0", "macOS 10.15.7", "Desktop"));
        addRow("dev.user-agent", "",
               "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 "
               "Safari/537.36 Edg/120.0.2210.91",
               ua("Edge 120.0.2210.91", "Windows 10/11", "Desktop"));
        addRow("dev.user-agent", "",
               "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/99.0 "
               "Safari/537.36 OPR/85.0",
               ua("Opera 85.0", "Windows 7", "Desktop"));
        addRow("dev.user-agent", "",
               "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.6099.43 "
               "Mobile Safari/537.36",
               ua("Chrome 120.0.6099.43", "Android 14", "Mobile"));
        addRow("dev.user-agent", "",
               "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
               "Gecko) "
               "Version/17.1 Mobile/15E148 Safari/604.1",
               ua("Safari 17.1", "iOS 17.1.2", "Mobile"));
        addRow("dev.user-agent", "", "Mozilla/5.0 (compatible; Googlebot/2.1)",
               ua("Unknown", "Unknown", "Bot / crawler"));
        addRow("dev.user-agent", "", "RoBoT thing", ua("Unknown", "Unknown", "Bot / crawler"));
        addRow("dev.user-agent", "", "Mozilla/5.0 (Linux; Android 13; SM-X200) Firefox/119.0",
               ua("Firefox 119.0", "Android 13", "Desktop"));
        addRow("dev.user-agent", "", "Mozilla/5.0 (Windows NT 5.1; Tablet PC 2.0)",
               ua("Unknown", "Windows 5.1", "Desktop"));
        addRow("dev.user-agent", "", "Mozilla/5.0 (X11; Linux x86_64; Android tablet)",
               ua("Unknown", "Linux", "Tablet"));
        addRow("dev.user-agent", "", "Opera/9.80 (iPad; OS 9_3)", ua("Opera 9.80", "iOS 9.3", "Tablet"));
        addRow("dev.user-agent", "", "Safari without version", ua("Unknown", "Unknown", "Desktop"));
        addRow("dev.user-agent", "", " \n", "");

        // web inspectors
        addRow("dev.regex", "", QString::fromStdString(findTextTool("dev.regex")->sampleInput),
               "2 matches:\nMatch 1 [0\u201310]: ada@ex.com\nMatch 2 [12\u201329]: grace@example.org");
        addRow("dev.regex", "pattern=(a)?b", "b", "1 match:\nMatch 1 [0\u20131]: b\n    group 1: (no match)");
        addRow("dev.regex", "pattern=(\\w)(\\d)?", "x1y",
               "2 matches:\nMatch 1 [0\u20132]: x1\n    group 1: x\n    group 2: 1\n"
               "Match 2 [2\u20133]: y\n    group 1: y\n    group 2: (no match)");
        addRow("dev.regex", "pattern=\u00E9.", "\U0001F600\u00E9\U0001F600",
               "1 match:\nMatch 1 [2\u20135]: \u00E9\U0001F600");
        addRow("dev.regex", "pattern=^b", "a\nb", "No matches.");
        addRow("dev.regex", "pattern=^b|m=true", "a\nb", "1 match:\nMatch 1 [2\u20133]: b");
        addRow("dev.regex", "pattern=a.b", "a\nb", "No matches.");
        addRow("dev.regex", "pattern=a.b|s=true", "a\nb", "1 match:\nMatch 1 [0\u20133]: a\nb");
        addRow("dev.regex", "pattern=ABC|i=true", "xabc", "1 match:\nMatch 1 [1\u20134]: abc");
        addRow("dev.regex", "pattern=[[a-z]--[aeiou]]+", "bcade",
               "2 matches:\nMatch 1 [0\u20132]: bc\nMatch 2 [3\u20134]: d");
        addRow("dev.regex", "pattern=x*", "ab",
               "3 matches:\nMatch 1 [0\u20130]: \nMatch 2 [1\u20131]: \nMatch 3 [2\u20132]: ");
        addRow("dev.regex", "pattern=", "abc", "!Enter a regex pattern.");
        addRow(
            "dev.regex", "pattern=(", "abc",
            "!That isn\u2019t a valid regular expression \u2014 a parenthesis is not matched at position 1");
        addRow("dev.regex", "pattern=(a+)+$", QString(40, u'a') + u'b',
               "!Matching stopped: this pattern takes too long on this text.");
        addRow("dev.querystring", "", "?q=hello+world&tag=a&tag=b&page=2",
               "{\n  \"page\" : \"2\",\n  \"q\" : \"hello world\",\n  \"tag\" : [\n    \"a\",\n    \"b\"\n  "
               "]\n}");
        addRow("dev.querystring", "", "a=1=2&&b", "{\n  \"a\" : \"1=2\",\n  \"b\" : \"\"\n}");
        addRow("dev.querystring", "", "k=%E9&x=%zz+1&n=caf%C3%A9&t=1&t=2&t=3",
               "{\n  \"k\" : \"%E9\",\n  \"n\" : \"caf\u00E9\",\n  \"t\" : [\n    \"1\",\n    \"2\",\n    "
               "\"3\"\n  ],\n"
               "  \"x\" : \"%zz+1\"\n}");
        addRow("dev.querystring", "", "?", "{}");
        addRow("dev.querystring", "", "  ", "");
        addRow("dev.querystring", "mode=JSON\u2192Query", R"({"b":[1,true,null],"a":"x y"})",
               "a=x%20y&b=1&b=true&b=");
        addRow("dev.querystring", "mode=JSON\u2192Query",
               R"({"k\u00e9y/":{"n":1},"e":[],"f":1.5,"g":[[1]],"h":[2.0,-0.0,1e300]})",
               "f=1.5&g=%5B1%5D&h=2&h=0&h=1e300&k%C3%A9y%2F=%7B%22n%22%3A1%7D");
        // A number keeps the digits it was written with, nested or not.
        addRow("dev.querystring", "mode=JSON\u2192Query",
               R"({"id":123456789012345678901234567890,"x":1e400,"l":[1.50,{"n":1e400}]})",
               "id=123456789012345678901234567890&l=1.50&l=%7B%22n%22%3A1e400%7D&x=1e400");
        addRow("dev.querystring", "mode=JSON\u2192Query", "{}", "");
        addRow("dev.querystring", "mode=JSON\u2192Query", "[1]",
               R"(!Provide a JSON object, e.g. {"a":"1","b":["x","y"]}.)");
        addRow("dev.querystring", "mode=JSON\u2192Query", "{",
               R"(!Provide a JSON object, e.g. {"a":"1","b":["x","y"]}.)");
        addRow("dev.url-parse", "", "https://user:secret@example.com:8443/p/a/th?x=1&y=two#frag",
               "Scheme: https\nUser: user\nPassword: secret\nHost: example.com\nPort: 8443\nPath: "
               "/p/a/th\nQuery:\n"
               "    x = 1\n    y = two\nFragment: frag");
        addRow("dev.url-parse", "", "http://Example.COM/a%20b?",
               "Scheme: http\nHost: Example.COM\nPath: /a b");
        addRow("dev.url-parse", "", "mailto:ada@example.com?subject=Hi%21&cc",
               "Scheme: mailto\nPath: ada@example.com\nQuery:\n    subject = Hi!\n    cc = ");
        addRow("dev.url-parse", "", "http://[::1]:80/", "Scheme: http\nHost: ::1\nPort: 80\nPath: /");
        addRow("dev.url-parse", "", "relative/path#top", "Path: relative/path\nFragment: top");
        addRow("dev.url-parse", "", "?", "!No URL components found.");
        addRow("dev.url-parse", "", "http://exa mple.com", "!Couldn't parse that as a URL.");
        addRow("dev.url-parse", "", "http://h:99999999999999999999999/", "!Couldn't parse that as a URL.");
        addRow("dev.url-parse", "", "", "");
    }
    void transforms() {
        QFETCH(QString, tool);
        QFETCH(QString, options);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(run(tool, options, input), expected);
    }

    void httpReference() {
        const QString all = run("dev.http-status", "", "");
        QCOMPARE(run("dev.http-status", "", "not found"), all);
        const QStringList lines = all.split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("1xx Informational"));
        QCOMPARE(lines.at(1),
                 QStringLiteral("  100  Continue \u2014 Client should continue with the request body."));
        QCOMPARE(lines.size(), 59 + 5 + 4);
        for (const char* header :
             {"2xx Success", "3xx Redirection", "4xx Client Error", "5xx Server Error"}) {
            const qsizetype at = lines.indexOf(QString::fromLatin1(header));
            QVERIFY2(at > 0 && lines.at(at - 1).isEmpty(), header);
        }
        QCOMPARE(lines.last(),
                 QStringLiteral(
                     "  511  Network Authentication Required \u2014 Authenticate to gain network access."));
    }

    // ---- generators

    void nanoIDs() {
        CountingDraw draw;
        ToolOptions options = ToolOptions::defaults(findTextTool("dev.nanoid")->controls);
        const QStringList ids = QString::fromStdString(generateNanoIDs(options, std::ref(draw))).split(u'\n');
        QCOMPARE(ids.size(), 5);
        static const QString kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
        std::set<QChar> seen;
        for (const QString& id : ids) {
            QCOMPARE(id.size(), 21);
            for (const QChar c : id) {
                QVERIFY(kAlphabet.contains(c));
                seen.insert(c);
            }
        }
        QVERIFY(seen.size() > 40);  // the draws spread over the alphabet
        options.values = {{"size", "4"}, {"count", "1"}};
        QCOMPARE(generateNanoIDs(options, std::ref(draw)).size(), std::size_t(4));
        options.values = {{"size", "100000"}, {"count", "-3"}};
        QCOMPARE(generateNanoIDs(options, std::ref(draw)).size(), std::size_t(64));
        // The system source: two runs differ, the input is ignored.
        QVERIFY(run("dev.nanoid", "", "x") != run("dev.nanoid", "", "x"));
    }

    void ulids() {
        static double clockValue = 0;
        const auto clock = [] { return clockValue; };
        CountingDraw draw;
        ToolOptions options = ToolOptions::defaults(findTextTool("dev.ulid")->controls);
        static const QString kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
        const auto timeOf = [](const QString& ulid) {
            std::uint64_t v = 0;
            for (int i = 0; i < 10; ++i)
                v = v * 32 + static_cast<std::uint64_t>(kCrockford.indexOf(ulid.at(i)));
            return v;
        };
        for (const double now : {0.0, 1.0, 1765600000.123, 281474976710.655, 281474976710.656, -5.0}) {
            clockValue = now;
            const QStringList ids =
                QString::fromStdString(generateULIDs(options, std::ref(draw), clock)).split(u'\n');
            QCOMPARE(ids.size(), 5);
            for (const QString& id : ids) {
                QCOMPARE(id.size(), 26);
                for (const QChar c : id) QVERIFY(kCrockford.contains(c));
                QVERIFY(id.at(0) >= u'0' && id.at(0) <= u'7');
                QCOMPARE(id.left(10), ids.first().left(10));  // one millisecond, one time part
                QCOMPARE(timeOf(id), (now < 0 ? 0 : static_cast<std::uint64_t>(now * 1000)) &
                                         ((std::uint64_t{1} << 48) - 1));
            }
            QVERIFY(ids.at(0).mid(10) != ids.at(1).mid(10));
        }
        QCOMPARE(QString::fromStdString(encodeULIDTime(~std::uint64_t{0}, 14)),
                 QStringLiteral("0FZZZZZZZZZZZZ"));
        // The wall clock: the time part is now, within the run.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString id = run("dev.ulid", "count=1", "");
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(static_cast<qint64>(timeOf(id)) >= before && static_cast<qint64>(timeOf(id)) <= after);
    }

    void lorem() {
        static const std::set<QString> kWords = [] {
            std::set<QString> words;
            for (const QString& w : QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit "
                                                   "sed do eiusmod tempor incididunt ut "
                                                   "labore et dolore magna aliqua enim ad minim veniam quis "
                                                   "nostrud exercitation ullamco laboris "
                                                   "nisi aliquip ex ea commodo consequat duis aute irure in "
                                                   "reprehenderit voluptate velit esse "
                                                   "cillum eu fugiat nulla pariatur excepteur sint occaecat "
                                                   "cupidatat non proident sunt culpa qui "
                                                   "officia deserunt mollit anim id est laborum")
                                        .split(u' '))
                words.insert(w);
            return words;
        }();
        QCOMPARE(kWords.size(), std::size_t(63));
        // Checks one sentence: capitalised, 8–15 words of the list, a full stop.
        const auto checkSentence = [&](QString s) {
            QVERIFY2(s.endsWith(u'.'), qPrintable(s));
            s.chop(1);
            const QStringList words = s.split(u' ');
            QVERIFY2(words.size() >= 8 && words.size() <= 15, qPrintable(s));
            QVERIFY(words.first().at(0).isUpper());
            for (const QString& w : words) QVERIFY2(kWords.count(w.toLower()), qPrintable(w));
        };
        CountingDraw draw;
        const TextTool& tool = *findTextTool("dev.lorem");
        const QString one =
            QString::fromStdString(generateLorem(toolOptions(tool, "unit=Words|count=1"), std::ref(draw)));
        QVERIFY(kWords.count(one.toLower()) && one.at(0).isUpper() && !one.endsWith(u'.'));
        const QString two = QString::fromStdString(
            generateLorem(toolOptions(tool, "unit=Sentences|count=2"), std::ref(draw)));
        const QStringList sentences = two.split(QStringLiteral(". "));
        QCOMPARE(sentences.size(), 2);
        checkSentence(sentences.at(0) + u'.');
        checkSentence(sentences.at(1));
        for (int round = 0; round < 20; ++round) {
            const QStringList paragraphs =
                QString::fromStdString(generateLorem(toolOptions(tool, ""), std::ref(draw)))
                    .split(QStringLiteral("\n\n"));
            QCOMPARE(paragraphs.size(), 3);
            for (const QString& p : paragraphs) {
                QVERIFY(!p.contains(u'\n'));
                const QStringList ss = p.split(QStringLiteral(". "));
                QVERIFY(ss.size() >= 3 && ss.size() <= 5);
                for (int i = 0; i < ss.size(); ++i)
                    checkSentence(i + 1 < ss.size() ? ss.at(i) + u'.' : ss.at(i));
            }
        }
    }

    // ---- token decoder

    void jwtCases_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("New York") << QByteArray("America/New_York");
    }
    // Claim times read the same whatever the local zone.
    void jwtCases() {
        QFETCH(QByteArray, zone);
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", saved);
            tzset();
        });
        const double now = 1700000000;
        QCOMPARE(jwtDecoded("a.b", now),
                 QStringLiteral("!A JWT has three dot-separated parts (header.payload.signature)."));
        QCOMPARE(jwtDecoded("a.b.c.d", now),
                 QStringLiteral("!A JWT has three dot-separated parts (header.payload.signature)."));
        QCOMPARE(jwtDecoded("  \n", now),
                 QStringLiteral("!A JWT has three dot-separated parts (header.payload.signature)."));
        QCOMPARE(jwtDecoded("abcde.e30.x", now), QStringLiteral("!The header isn't valid base64url."));
        QCOMPARE(jwtDecoded("e30..x", now), QStringLiteral("!The payload isn't valid JSON."));
        QCOMPARE(jwtDecoded("e30.e3 0.x", now), QStringLiteral("!The payload isn't valid base64url."));
        QCOMPARE(jwtDecoded(token("{", "{}"), now), QStringLiteral("!The header isn't valid JSON."));
        QCOMPARE(jwtDecoded(token("42", "{}"), now), QStringLiteral("!Couldn't render the decoded JSON."));
        QCOMPARE(jwtDecoded(token("{}", "\"s\""), now), QStringLiteral("!Couldn't render the decoded JSON."));
        QCOMPARE(jwtDecoded(token("{\"a\":\"\\ud800\"}", "{}"), now),
                 QStringLiteral("!The header isn't valid JSON."));
        QCOMPARE(jwtDecoded(token(QByteArray(100000, '[') + QByteArray(100000, ']'), "{}"), now),
                 QStringLiteral("!The header isn't valid JSON."));
        QCOMPARE(jwtDecoded(token("null", "[1,{\"exp\":1}]"), now),
                 QStringLiteral("HEADER:\nnull\n\nPAYLOAD:\n[\n  1,\n  {\n    \"exp\" : 1\n  }\n]\n\n"
                                "SIGNATURE: c2ln (base64url, not verified)"));
        const auto claims = [&](const QByteArray& payload) {
            const QString out = jwtDecoded(token("{\"alg\":\"none\"}", payload), now);
            const qsizetype at = out.indexOf(QStringLiteral("\n\nCLAIMS:\n"));
            return at < 0 ? QString() : out.mid(at + 10);
        };
        QCOMPARE(claims(R"({"exp":"soon","iat":1700000000})"),
                 QStringLiteral("Issued at (iat): 2023-11-14T22:13:20Z (now)"));
        QCOMPARE(claims(R"({"exp":1700129600})"),
                 QStringLiteral("Expires (exp): 2023-11-16T10:13:20Z (2 days from now)"));
        QCOMPARE(claims(R"({"exp":1699994600})"),
                 QStringLiteral("Expires (exp): 2023-11-14T20:43:20Z (2 hours ago)"));
        QCOMPARE(claims(R"({"exp":1699999940.4})"),
                 QStringLiteral("Expires (exp): 2023-11-14T22:12:20Z (60 seconds ago)"));
        QCOMPARE(claims(R"({"exp":1700000000.5})"),
                 QStringLiteral("Expires (exp): 2023-11-14T22:13:20Z (now)"));
        QCOMPARE(claims(R"({"exp":1700000090})"),
                 QStringLiteral("Expires (exp): 2023-11-14T22:14:50Z (2 minutes from now)"));
        QCOMPARE(claims(R"({"exp":1700000001})"),
                 QStringLiteral("Expires (exp): 2023-11-14T22:13:21Z (1 second from now)"));
        QCOMPARE(claims(R"({"nbf":0,"exp":true,"iat":-1.5})"),
                 QStringLiteral("Issued at (iat): 1969-12-31T23:59:58Z (19676 days ago)\n"
                                "Not before (nbf): 1970-01-01T00:00:00Z (19676 days ago)\n"
                                "Expires (exp): 1970-01-01T00:00:01Z (19676 days ago)"));
        QCOMPARE(claims(R"({"exp":1e300})"),
                 QStringLiteral("Expires (exp): out of range (") + QString::fromStdString([] {
                     char t[400];
                     std::snprintf(t, sizeof t, "%.0f", std::round((1e300 - 1700000000) / 86400));
                     return std::string(t);
                 }()) +
                     " days from now)");
        QCOMPARE(claims(R"({"sub":"x"})"), QString());
    }

    // Tokens made by an independent JWT library; the parts checked through basenc and jq, the
    // claim dates through date(1).
    void jwtAgainstReferenceTools() {
        const QByteArray script = R"(
import jwt, random, json, sys
random.seed(11)
for i in range(12):
    payload = {"sub": "user%d" % i, "name": "N\u00e4me \u2603 %d" % i, "iat": random.randint(-2**31, 2**33),
               "exp": random.randint(0, 2**33), "nested": {"b": [1, 2.5, None, True], "a": "/x/"}, "Zeta": i}
    if i % 3 == 0: payload["nbf"] = random.randint(0, 2**32)
    print(jwt.encode(payload, "secret-%d" % i, algorithm=random.choice(["HS256", "HS384", "HS512"]), headers={"kid": "k%d" % i}))
)";
        const QStringList tokens =
            QString::fromUtf8(mustRun("/usr/bin/python3", {"-c", QString::fromUtf8(script)}))
                .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(tokens.size(), 12);
        const double now = 1765600000;
        // The padded parts through basenc and jq, the claim dates through date: one process each.
        QStringList padded, epochs;
        QByteArray ours;
        QStringList expectedClaims;
        for (const QString& t : tokens) {
            const QString out = jwtDecoded(t, now);
            QVERIFY2(!out.startsWith(u'!'), qPrintable(out));
            const QStringList parts = t.split(u'.');
            for (int k = 0; k < 2; ++k) {
                QString part = parts.at(k);
                while (part.size() % 4) part += u'=';
                padded << part;
                const qsizetype from = out.indexOf(k == 0 ? "HEADER:\n" : "PAYLOAD:\n") + (k == 0 ? 8 : 9);
                ours += out.mid(from, out.indexOf(QStringLiteral("\n\n"), from) - from).toUtf8() + '\n';
            }
            QVERIFY(out.contains("SIGNATURE: " + parts.at(2) + " (base64url, not verified)"));
            const QJsonObject payload =
                QJsonDocument::fromJson(
                    QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding))
                    .object();
            for (const char* key : {"iat", "nbf", "exp"}) {
                if (!payload.contains(QLatin1String(key))) continue;
                epochs << QString::number(payload.value(QLatin1String(key)).toInteger());
                const qsizetype at = out.indexOf(QStringLiteral("(%1): ").arg(QLatin1String(key)));
                QVERIFY(at > 0);
                expectedClaims << out.mid(at + 7, 20);
            }
        }
        const QByteArray reference = mustRun(
            "sh",
            QStringList{
                "-c", "for p in \"$@\"; do printf %s \"$p\" | basenc --base64url -d; echo; done | jq -S -c .",
                "sh"} +
                padded);
        QCOMPARE(pipeThrough("jq", {"-S", "-c", "."}, ours), reference);
        QByteArray dateInput;
        for (const QString& e : epochs) dateInput += "@" + e.toLatin1() + "\n";
        const QByteArray dates = pipeThrough("date", {"-u", "-f", "-", "+%FT%TZ"}, dateInput);
        QCOMPARE(QString::fromLatin1(dates).split(u'\n', Qt::SkipEmptyParts), expectedClaims);
    }

    // ---- regex against grep's own engine, on ASCII subjects where the two read alike

    void regexAgainstGrep() {
        QTemporaryDir dir;
        QRandomGenerator random(5);
        QByteArray subject;
        static const char kPool[] = "abcxyzABC0123456789 .,@-_:;/()[]ab ab";
        for (int i = 0; i < 4000; ++i) subject.push_back(kPool[random.bounded(int(sizeof kPool - 1))]);
        writeFile(dir.filePath("s.txt"), subject);
        const QStringList patterns = {
            "a",      "ab+",      "[a-c]{2,}", "\\d+",         "\\w+@\\w+",  "[A-Z][a-z]*", "\\b\\w",
            "x|y|z",  "(ab|cd)+", "\\s\\S",    "[^a-z ]+",     "\\d{3}",     "a.b",         "(?i)abc",
            "\\.\\w", "c(?=y)",   "(?<=a)b",   "[[:digit:]]x", "\\(\\w*\\)", "b*c",
        };
        for (const QString& p : patterns) {
            const QByteArray grep =
                mustRun("grep", {"-obP", "--", p.startsWith("[[:") ? "[0-9]x" : p, dir.filePath("s.txt")});
            QStringList expected;
            for (const QByteArray& line : grep.split('\n')) {
                if (line.isEmpty()) continue;
                const qsizetype colon = line.indexOf(':');
                const int start = line.left(colon).toInt();
                const QByteArray text = line.mid(colon + 1);
                expected << QStringLiteral("[%1\u2013%2]: %3")
                                .arg(start)
                                .arg(start + text.size())
                                .arg(QString::fromLatin1(text));
            }
            QStringList got;
            ToolOptions options;
            options.values["pattern"] =
                (p.startsWith("[[:") ? QStringLiteral("[[:digit:]]x") : p).toStdString();
            const QString out =
                QString::fromStdString(findTextTool("dev.regex")->transform(subject.toStdString(), options));
            for (const QString& line : out.split(u'\n'))
                if (line.startsWith(QStringLiteral("Match "))) got << line.mid(line.indexOf(u'['));
            QVERIFY2(got == expected, qPrintable(p));
            QVERIFY2(!expected.isEmpty(), qPrintable(p));
        }
    }

    // ---- subnets against ipcalc(1)

    void ipAgainstIpcalc() {
        QRandomGenerator random(3);
        QStringList inputs;
        for (int i = 0; i < 6; ++i)
            inputs << QStringLiteral("%1.%2.%3.%4/%5")
                          .arg(random.bounded(256))
                          .arg(random.bounded(256))
                          .arg(random.bounded(256))
                          .arg(random.bounded(256))
                          .arg(1 + random.bounded(30));
        const QByteArray reference = mustRun(
            "sh", QStringList{"-c", "for a in \"$@\"; do ipcalc -n -b \"$a\"; echo @@; done", "sh"} + inputs);
        const QList<QByteArray> blocks = reference.split('@');
        for (int i = 0; i < inputs.size(); ++i) {
            const QByteArray block = blocks.at(i * 2);
            const auto field = [&](const char* label) {
                const qsizetype at = block.indexOf(label);
                return QString::fromLatin1(block.mid(at + qstrlen(label)).split('\n').first())
                    .simplified()
                    .split(u' ')
                    .first();
            };
            const QStringList ours = run("dev.ipcalc", "", inputs.at(i)).split(u'\n');
            const auto value = [&](int line) { return ours.at(line).mid(12); };
            QCOMPARE(value(1), field("Netmask:"));
            QCOMPARE(value(2), field("Wildcard:"));
            QCOMPARE(value(3) + u'/' + inputs.at(i).section(u'/', 1), field("Network:"));
            QCOMPARE(value(4), field("Broadcast:"));
            QCOMPARE(value(5), field("HostMin:"));
            QCOMPARE(value(6), field("HostMax:"));
            QCOMPARE(value(8), field("Hosts/Net:"));
        }
    }

    // ---- hostile input

    void hostile() {
        // JSON nested a million deep, in every tool that reads JSON.
        const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
        QCOMPARE(runBytes("dev.querystring", deep, "mode=JSON\u2192Query"),
                 QStringLiteral(R"(!Provide a JSON object, e.g. {"a":"1","b":["x","y"]}.)"));
        const QString deepToken = token(QByteArray::fromStdString(deep), "{}");
        QCOMPARE(jwtDecoded(deepToken, 0), QStringLiteral("!The header isn't valid JSON."));
        // Bytes that are not UTF-8 never reach the output as such.
        const QString q = runBytes("dev.querystring", "a=%FF%FE&b=\xC3\xA9");
        QVERIFY2(q.contains(QStringLiteral("\"%FF%FE\"")) && q.contains(u'\u00E9'), qPrintable(q));
        QVERIFY(!runBytes("dev.regex", "\xFF\xFE abc", "pattern=\\w+").startsWith(u'!'));
        QVERIFY(!runBytes("dev.user-agent", std::string(200000, 'a') + "Chrome/1.2").startsWith(u'!'));
        QCOMPARE(runBytes("dev.url-parse", std::string("http://a\0b/", 11)),
                 QStringLiteral("!Couldn't parse that as a URL."));
    }
};

QTEST_GUILESS_MAIN(DevToolsTest)
#include "tst_devtools.moc"
