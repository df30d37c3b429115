/*
 * Runs the text tools time.units and time.cron through runToolText, which takes a settings string
 * and the input text, and checks the text that comes back. Tables of fixed answers pin the wording
 * and the error messages, where an answer that begins with "!" is an error. The numbers are then
 * compared with outside judges: GNU units, the Python package croniter, and a minute-by-minute
 * scan with the C library. The cron tests depend on the clock set through setToolClock, which
 * outlives the call that sets it, so they set it before running the tool and cleanup clears it
 * afterwards.
 */
#include "TestTools.h"
#include "ToolRunner.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <ctime>

using namespace zintu;
using namespace zintu::texttools;
using namespace zintu::testing;

namespace {

// A fixed moment: Sunday 2026-06-14 15:00:30 UTC.
constexpr double kNow = 1781449230;

// The fire-time lines of a cron answer, without the numbering.
QStringList fireLines(const QString& output) {
    // Lines that don't fit the pattern are dropped, so an error or a "No fire times" answer gives
    // an empty list. A caller that takes first() or last() relies on there being at least one fire
    // time.
    QStringList lines;
    // The number is right-aligned in two characters, so "   1. Mon" and "  10. Mon" both match,
    // while the heading "Next 10 fire times (UTC):" does not. Group 1 is the time with its weekday
    // and zone.
    static const QRegularExpression line(QStringLiteral("^  [ \\d]\\d\\. (.*)$"));
    for (const QString& l : output.split(u'\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch()) lines << m.captured(1);
    }
    return lines;
}

}  // namespace

// Qt Test runs the private slots as tests and feeds each units_data or cron_data row to the slot
// of the same name without the suffix.
class TimeToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // pinned time can't leak into the next test.
    void cleanup() { setToolClock(std::nullopt); }

    // ---- units

    void units_data() {
        // Settings are written as key=value pairs with "|" between them. An expected text without
        // "!" need only be the beginning of the answer.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // With no settings the tool converts lengths from km. The arrow marks the unit converted
        // from. Values are rounded to six decimals and lose their trailing zeros: 100 / 1.852 is
        // 53.995680 and prints as 53.99568.
        QTest::newRow("sample")
            << ""
            << "100"
            << "100 km =\n  100000000        mm\n  10000000         cm\n  100000           m\n"
               "  100              km  \u2190\n  3937007.874016   in\n  328083.989501    ft\n"
               "  109361.329834    yd\n  62.137119        mi\n  53.99568         nmi";
        // The symbol is matched without regard to case but echoed in its own spelling, so KM comes
        // back as km.
        QTest::newRow("case of symbol") << "from=KM"
                                        << "1"
                                        << "1 km =";
        // A unit of another category is refused, and the message lists the symbols that the chosen
        // category takes.
        QTest::newRow("other category")
            << "category=Mass|from=km"
            << "1"
            << "!\"km\" isn't a Mass unit. Valid symbols: mg, g, kg, t, oz, lb, st.";
        // An empty "from=" is not the same as leaving the key out: the sample row falls back to
        // km, while this one is an error.
        QTest::newRow("empty from") << "category=Speed|from="
                                    << "1"
                                    << "!\"\" isn't a Speed unit. Valid symbols: m/s, km/h, mph, kn.";
        // Digit grouping is refused rather than read as 1000 or as 1.
        QTest::newRow("grouped") << ""
                                 << "1,000"
                                 << "!Enter a single number to convert (got \"1,000\").";
        QTest::newRow("with unit") << ""
                                   << "100 km"
                                   << "!Enter a single number to convert (got \"100 km\").";
        // The message quotes an empty string although the input was two blanks, so the input is
        // trimmed before it is quoted.
        QTest::newRow("empty") << ""
                               << "  "
                               << "!Enter a single number to convert (got \"\").";
        QTest::newRow("exponent") << ""
                                  << "1e3"
                                  << "1000 km =";
        QTest::newRow("plus") << ""
                              << "+5"
                              << "5 km =";
        // The input is no number either, yet the answer speaks of the category: settings are
        // judged before the input.
        QTest::newRow("bad category") << "category=Light"
                                      << "x"
                                      << "!Unknown category \"Light\".";
        // Temperatures need an offset as well as a factor. The two scales meet at this point: -40
        // * 9 / 5 + 32 = -40.
        QTest::newRow("fahrenheit") << "category=Temperature|from=C"
                                    << "-40"
                                    << "-40 C =\n  -40              C  \u2190\n  -40              F\n"
                                       "  233.15           K";
        // Zero is an ordinary input. -273.15 * 1.8 + 32 gives the -459.67 of the F line.
        QTest::newRow("absolute zero")
            << "category=Temperature|from=K"
            << "0"
            << "0 K =\n  -273.15          C\n  -459.67          F\n  0                K  \u2190";
        // KB counts in thousands and KiB in 1024s, so 1 KiB is 1.024 KB. Values under half a
        // millionth round to a plain 0, as the TB line shows.
        QTest::newRow("kibibyte")
            << "category=Data|from=kib"
            << "1"
            << "1 KiB =\n  1024             B\n  1.024            KB\n  0.001024         MB\n"
               "  0.000001         GB\n  0                TB\n  1                KiB  \u2190\n"
               "  0.000977         MiB\n  0.000001         GiB";
        // The mmHg line is not a round 760 because the unit here is 133.322387415 Pa and not 1/760
        // atm; changing that factor changes this row.
        QTest::newRow("atmosphere")
            << "category=Pressure|from=atm"
            << "1"
            << "1 atm =\n  101325           Pa\n  101.325          kPa\n  1.01325          bar\n"
               "  1013.25          hPa\n  14.695949        psi\n  1                atm  \u2190\n"
               "  759.999892       mmHg\n  29.921256        inHg";
        // The factor is 4.184 J to the calorie, the one GNU units calls thermcalorie in the
        // comparison below.
        QTest::newRow("calorie") << "category=Energy|from=cal"
                                 << "1000"
                                 << "1000 cal =\n  4184             J";
        // The number column is 17 characters wide. This value has 19 digits, so it overruns the
        // column but must still keep one blank before its unit, and it must be written out without
        // an exponent.
        QTest::newRow("long value") << "category=Length|from=km"
                                    << "1e12"
                                    << "1000000000000 km =\n  1000000000000000000 mm";
    }

    void units() {
        QFETCH(QString, settings);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString got = runToolText("time.units", settings, input.toStdString());
        // Errors are compared whole, since their wording is the result. Other answers are compared
        // by their beginning, which lets a row give just the heading line.
        QVERIFY2(got.startsWith(u'!') ? got == expected : got.startsWith(expected), qPrintable(got));
    }

    // One value per category, in every unit, against GNU units to six significant digits.
    void unitsMatchGnuUnits() {
        // Each entry holds a category, the tool's symbol to convert from, a value, and the GNU
        // names of the category's units. The names must stand in the order in which the tool
        // prints its lines, because the two are paired by position.
        const QList<std::tuple<QString, QString, QString, QStringList>> categories = {
            {"Length", "km", "3.7", {"mm", "cm", "m", "km", "inch", "ft", "yard", "mile", "nauticalmile"}},
            {"Mass", "lb", "12.5", {"mg", "g", "kg", "tonne", "oz", "lb", "stone"}},
            {"Volume",
             "gal",
             "2.5",
             {"ml", "l", "m^3", "tsp", "tbsp", "floz", "uscup", "pint", "quart", "gallon"}},
            {"Speed", "km/h", "88", {"m/s", "km/hr", "mph", "knot"}},
            {"Area", "ac", "3", {"mm^2", "cm^2", "m^2", "km^2", "hectare", "acre", "ft^2", "mi^2"}},
            {"Duration", "h", "1.75", {"s", "min", "hr", "ms"}},
            {"Energy", "kWh", "0.3", {"J", "kJ", "thermcalorie", "kilothermcalorie", "kWh"}},
            {"Pressure", "psi", "30", {"Pa", "kPa", "bar", "hPa", "psi", "atm", "mmHg", "inHg"}},
            {"Temperature", "F", "98.6", {"tempC", "tempF", "tempK"}},
        };
        for (const auto& [category, from, value, gnuNames] : categories) {
            const QStringList lines =
                runToolText("time.units", "category=" + category + "|from=" + from, value.toStdString())
                    .split(u'\n');
            // One heading and one line per unit, with no newline at the end. Checking this first
            // keeps the indexing below within both lists.
            QCOMPARE(lines.size(), gnuNames.size() + 1);
            // The arrow tells which GNU name stands for the source symbol, so "ac" needs no
            // translation table: its arrow is on lines[6], and gnuNames[5] is "acre". Without an
            // arrow marked would stay 0, the first unit, which none of these rows converts from,
            // so the values would then disagree.
            qsizetype marked = 0;
            for (qsizetype i = 1; i < lines.size(); ++i)
                if (lines[i].endsWith(QStringLiteral("\u2190"))) marked = i - 1;
            const QString fromGnu = gnuNames[marked];
            for (qsizetype i = 0; i < gnuNames.size(); ++i) {
                // GNU units treats temperature scales as functions, written tempF(98.6), because a
                // product such as "98.6 tempF" can't carry the offset. The other units are plain
                // products such as "3.7 km".
                const bool temperature = category == QStringLiteral("Temperature");
                const QString have =
                    temperature ? QString(fromGnu + "(" + value + ")") : QString(value + " " + fromGnu);
                const double theirs =
                    mustRun(QStringLiteral("units"), {QStringLiteral("-t"), have, gnuNames[i]})
                        .trimmed()
                        .toDouble();
                // Collapsing the blanks leaves the number as the first word; the unit and a
                // possible arrow follow it and are ignored.
                const double ours = lines[i + 1].simplified().section(u' ', 0, 0).toDouble();
                // The relative part asks for about six significant digits. The floor of 1e-6 is
                // there for small values, which the tool rounds to six decimals: 3 acres are about
                // 0.0046875 square miles, printed with an error near 5e-7, far more than the
                // relative part would allow.
                const double tolerance = std::max(std::fabs(theirs) * 5e-6, 1e-6);
                QVERIFY2(std::fabs(ours - theirs) <= tolerance,
                         qPrintable(category + " " + gnuNames[i] + ": " + lines[i + 1] + " vs " +
                                    QString::number(theirs, 'g', 12)));
            }
        }
    }

    // ---- cron

    void cron_data() {
        // Rows for valid expressions give the sentence that describes them and leave out the list
        // of times, which depends on the clock and the zone.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sample")
            << "*/15 9-17 * * 1-5"
            << "At every 15th of 9-17, on every value of the month, in every value, on 1-5.";
        // A single number in the month or weekday field is put into words, while a range such as
        // 1-5 in the row above is echoed as written.
        QTest::newRow("names") << "0 12 1 5 5"
                               << "At 0 of 12, on 1 of the month, in May, on Friday.";
        // The 11 takes "th" although it ends in 1, while 22 takes "nd". The row also shows that a
        // step wider than its field, 22 for a week of seven days, is accepted.
        QTest::newRow("ordinals")
            << "*/1 */2 */3 */11 */22"
            << "At every 1st of every 2nd, on every 3rd of the month, in every 11th, on every 22nd.";
        QTest::newRow("four fields")
            << "* * * *"
            << "!A cron expression needs exactly 5 fields: minute hour day-of-month month "
               "day-of-week. Got 4.";
        QTest::newRow("six fields") << "* * * * * *"
                                    << "!A cron expression needs exactly 5 fields: minute hour "
                                       "day-of-month month day-of-week. Got 6.";
        // Empty input counts as no fields, not as one empty field.
        QTest::newRow("empty") << ""
                               << "!A cron expression needs exactly 5 fields: minute hour day-of-month month "
                                  "day-of-week. Got 0.";
        // Sunday is 0 only; the 7 that some cron programs also accept is out of range here.
        QTest::newRow("weekday 7") << "0 0 * * 7"
                                   << "!Value out of range in the day-of-week field \u2014 allowed 0\u20136.";
        QTest::newRow("month 0") << "0 0 * 0 *"
                                 << "!Value out of range in the month field \u2014 allowed 1\u201312.";
        QTest::newRow("minute 60") << "60 0 * * *"
                                   << "!Value out of range in the minute field \u2014 allowed 0\u201359.";
        QTest::newRow("hour 24") << "0 24 * * *"
                                 << "!Value out of range in the hour field \u2014 allowed 0\u201323.";
        // Both numbers lie within 0 to 59, but a range that runs backwards gets the out-of-range
        // message too.
        QTest::newRow("reversed") << "10-5 0 * * *"
                                  << "!Value out of range in the minute field \u2014 allowed 0\u201359.";
        // A doubled minus is reported as out of range, unlike a range that lacks one of its ends,
        // as in the next two rows.
        QTest::newRow("double minus") << "1--5 0 * * *"
                                      << "!Value out of range in the minute field \u2014 allowed 0\u201359.";
        QTest::newRow("open end") << "5- 0 * * *"
                                  << "!Invalid range \"5-\" in the minute field.";
        QTest::newRow("open start") << "0 -5 * * *"
                                    << "!Invalid range \"-5\" in the hour field.";
        // Names appear in the description but are not accepted as input, neither for months nor
        // for weekdays.
        QTest::newRow("JAN") << "0 0 * JAN *"
                             << "!Invalid value \"JAN\" in the month field.";
        QTest::newRow("MON") << "0 0 * * MON"
                             << "!Invalid value \"MON\" in the day-of-week field.";
        QTest::newRow("step 0") << "*/0 0 * * *"
                                << "!Invalid step \"/0\" in the minute field.";
        QTest::newRow("step letters") << "*/x 0 * * *"
                                      << "!Invalid step \"/x\" in the minute field.";
        // The step shown in the message begins at the first slash, so the second slash belongs to
        // it.
        QTest::newRow("double slash") << "5//3 0 * * *"
                                      << "!Invalid step \"//3\" in the minute field.";
        QTest::newRow("slash alone") << "/ 0 * * *"
                                     << "!Invalid value \"/\" in the minute field.";
        // Empty items between commas are not errors in themselves; the complaint is that nothing
        // is left to match.
        QTest::newRow("commas") << "0 ,, * * *"
                                << "!The hour field matched no values.";
        // Minute and hour are both out of range. The fields are judged from left to right and only
        // the first error is told.
        QTest::newRow("first error wins")
            << "60 24 * * *"
            << "!Value out of range in the minute field \u2014 allowed 0\u201359.";
        // Each field is within its range, so this is a valid expression with a description,
        // followed by a note in place of the list.
        QTest::newRow("never")
            << "0 0 30 2 *"
            << "At 0 of 0, on 30 of the month, in February, on every value.\n\nNo fire times found "
               "within the next 4 years (the expression may never match \u2014 e.g. Feb 30).";
        // The step is the largest signed 64-bit number, so 5 plus one step no longer fits in that
        // type. An ordinary answer is required all the same.
        QTest::newRow("huge step")
            << "5/9223372036854775807 0 1 1 *"
            << "At 5/9223372036854775807 of 0, on 1 of the month, in January, on every value.";
    }

    void cron() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The description and the errors must be the same in either zone; only the list of times
        // may differ, and these rows leave it out.
        for (const char* zone : {"UTC", "America/New_York"}) {
            setToolClock(ToolClock{kNow, zone});
            const QString got = runToolText("time.cron", {}, input.toStdString());
            QVERIFY2(got.startsWith(u'!') ? got == expected : got.startsWith(expected), qPrintable(got));
        }
    }

    void cronFireTimes() {
        setToolClock(ToolClock{kNow, "UTC"});
        const QString sample = runToolText("time.cron", {}, "*/15 9-17 * * 1-5");
        QVERIFY(sample.contains(QStringLiteral("\n\nNext 10 fire times (UTC):\n")));
        // The clock stands on a Sunday, so the first match is Monday at 09:00. Four matches an
        // hour put the tenth at 11:15.
        QCOMPARE(fireLines(sample).first(), QStringLiteral("Mon 2026-06-15 09:00 UTC"));
        QCOMPARE(fireLines(sample).last(), QStringLiteral("Mon 2026-06-15 11:15 UTC"));
        // Either day field matches when neither is "*"; "*/1" counts as restricted.
        const auto days = [](const char* expression) {
            // A line reads "Mon 2026-06-15 09:00 UTC": skipping four characters and taking ten
            // leaves the date.
            QStringList d;
            for (const QString& l : fireLines(runToolText("time.cron", {}, expression))) d << l.mid(4, 10);
            return d;
        };
        // Three Mondays come first, then Wednesday 1 July, which matches by its day of the month
        // alone.
        QCOMPARE(days("0 12 1 * 1").mid(0, 4),
                 (QStringList{"2026-06-15", "2026-06-22", "2026-06-29", "2026-07-01"}));
        QCOMPARE(days("0 12 * * 1").mid(0, 2), (QStringList{"2026-06-15", "2026-06-22"}));
        QCOMPARE(days("0 12 1 * *").mid(0, 2), (QStringList{"2026-07-01", "2026-08-01"}));
        QCOMPARE(days("0 12 */1 * 1").mid(0, 2), (QStringList{"2026-06-15", "2026-06-16"}));
        // The current minute is never listed, even when it matches.
        QCOMPARE(fireLines(runToolText("time.cron", {}, "0 15 * * *")).first(),
                 QStringLiteral("Mon 2026-06-15 15:00 UTC"));
        // Separators of any white space; one fire time in the singular.
        setToolClock(
            ToolClock{1924991940, "UTC"});  // 2030-12-31 23:59 UTC, one minute before the last 2031 new year
        // Four new years, 2031 to 2034, lie within four years of this clock; that of 2035 comes
        // one minute after the horizon.
        const QString once = runToolText("time.cron", {}, " 0\t0\n1  1 * ");
        QVERIFY2(once.contains(QStringLiteral("Next 4 fire times (UTC):")), qPrintable(once));
        // This puts the clock in June 2027. The leap day of 2028 is then within four years and
        // that of 2032 is not, which leaves exactly one.
        setToolClock(ToolClock{1924991940 - 3 * 365.25 * 86400 - 86400 * 200, "UTC"});
        QVERIFY(
            runToolText("time.cron", {}, "0 0 29 2 *").contains(QStringLiteral("Next 1 fire time (UTC):")));
    }

    // Next ten times against croniter for random numeric expressions from three nows, in UTC.
    void cronMatchesCroniter() {
        // The seed is fixed so that a failing expression turns up again on the next run.
        QRandomGenerator random(1208);
        // Builds one field of one or two items joined by commas. The upper bound of bounded() is
        // exclusive, hence the high + 1 throughout.
        const auto field = [&](int low, int high, bool dayField) -> QString {
            const auto number = [&] { return QString::number(random.bounded(low, high + 1)); };
            QStringList items;
            for (int n = int(random.bounded(1, 3)); n > 0; --n) {
                switch (random.bounded(dayField ? 4 : 5)) {
                    case 0:
                        items << number();
                        break;
                    case 1: {
                        // The end is drawn from a upwards, so the range never runs backwards,
                        // which the tool would refuse.
                        const int a = random.bounded(low, high + 1), b = random.bounded(a, high + 1);
                        items << QString::number(a) + u'-' + QString::number(b);
                        break;
                    }
                    case 2: {
                        const int a = random.bounded(low, high + 1), b = random.bounded(a, high + 1);
                        items << QString::number(a) + u'-' + QString::number(b) + u'/' +
                                     QString::number(random.bounded(1, 7));
                        break;
                    }
                    // A star ends the field at once and never becomes part of a list: as the first
                    // item it is the whole field, and after an item such as 5 the field is just
                    // "5".
                    case 3:
                        items << QStringLiteral("*");
                        return items.size() == 1 ? QStringLiteral("*") : items.first();
                    default:
                        items << QStringLiteral("*/") + QString::number(random.bounded(1, 13));
                        break;
                }
            }
            return items.join(u',');
        };
        // The third moment is the last second of 2024, so the very next minute is in another year.
        const QList<double> nows = {kNow, 1700000000, 1735689599};
        // croniter takes a day field that lists every day as "*"; this tool takes only "*" itself so (as
        // the day rule says), so no generated weekday field covers the whole week.
        QStringList expressions;
        // Days stop at 28 so that every month has them, and weekdays stop at 5, which keeps
        // Saturday out of the generated numbers.
        for (int i = 0; i < 500; ++i)
            expressions << field(0, 59, false) + u' ' + field(0, 23, false) + u' ' + field(1, 28, true) +
                               u' ' + field(1, 12, false) + u' ' + field(0, 5, true);
        // The script cuts each line at the first blank only, because the expression holds blanks
        // itself. It drops the seconds from the start, and get_next moves strictly past it, so the
        // current minute is left out as the tool leaves it out.
        QByteArray script =
            "import sys, datetime\nfrom croniter import croniter\n"
            "for line in sys.stdin:\n"
            "    now, expr = line.rstrip('\\n').split(' ', 1)\n"
            "    start = datetime.datetime.fromtimestamp(float(now), "
            "datetime.timezone.utc).replace(second=0)\n"
            "    it = croniter(expr, start)\n"
            "    print('|'.join(it.get_next(datetime.datetime).strftime('%a %Y-%m-%d %H:%M UTC') for _ in "
            "range(10)))\n";
        QByteArray input;
        for (const double now : nows)
            for (const QString& e : expressions)
                input += QByteArray::number(qint64(now)) + ' ' + e.toUtf8() + '\n';
        // One Python process answers all 1500 lines, one line of ten times for each, which spares
        // starting an interpreter per expression.
        const QList<QByteArray> answers =
            pipeThrough(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)},
                        input)
                .trimmed()
                .split('\n');
        QCOMPARE(answers.size(), nows.size() * expressions.size());
        // Answers are matched by position, so these two loops must nest in the same order as the
        // ones that wrote the input: moments outside, expressions inside.
        qsizetype k = 0;
        for (const double now : nows) {
            setToolClock(ToolClock{now, "UTC"});
            for (const QString& e : expressions) {
                const QStringList ours = fireLines(runToolText("time.cron", {}, e.toStdString()));
                QStringList all = QString::fromUtf8(answers[k++]).split(u'|');
                // Fewer than ten only when the next one lies beyond the four-year horizon.
                if (ours.size() < all.size()) {
                    // The entry at index ours.size() is the first time the tool did not list.
                    // Skipping the weekday and taking 16 characters leaves its date and time.
                    const QDateTime next = QDateTime::fromString(all[ours.size()].mid(4, 16),
                                                                 QStringLiteral("yyyy-MM-dd HH:mm"));
                    // The bound is 1460 days, one day less than four calendar years that include a
                    // leap day. A time missing from well within the horizon fails here.
                    QVERIFY2(next.toSecsSinceEpoch() >= qint64(now) + 4 * 365 * 86400, qPrintable(e));
                    all = all.mid(0, ours.size());
                }
                const QString theirs = all.join(u'|');
                QVERIFY2(ours.join(u'|') == theirs, qPrintable(e + " from " + QString::number(now, 'f', 0) +
                                                               ": " + ours.join(u'|') + " vs " + theirs));
            }
        }
    }

    // Around Berlin's changes of the clocks: a minute-by-minute scan of local readings kept here.
    void cronAcrossClockChanges() {
        // Each clock starts three days before the change, so the ten daily times run across it.
        // The third expression has nine different readings on 25 October 2026, which puts the
        // tenth in October 2027.
        for (const auto& [now, expression] : QList<std::pair<double, const char*>>{
                 {1774749600 - 86400 * 3, "30 2 * * *"},  // spring forward, 2026-03-29 (02:30 does not exist)
                 {1792890000 - 86400 * 3, "30 2 * * *"},  // fall back, 2026-10-25 (02:30 occurs twice)
                 {1792890000 - 86400 * 3, "*/20 1-3 25 10 *"}}) {
            setToolClock(ToolClock{now, "Europe/Berlin"});
            const QStringList ours = fireLines(runToolText("time.cron", {}, expression));
            // The brute force: every minute from the next one, local readings by the C library.
            qputenv("TZ", "Europe/Berlin");
            // localtime_r need not look at TZ by itself, so tzset has to follow the change of the
            // variable.
            tzset();
            QStringList expected;
            QSet<QString> seen;
            const QStringList f = QString::fromLatin1(expression).split(u' ');
            const auto inField = [](const QString& text, int v) {
                for (const QString& item : text.split(u',')) {
                    const QString range = item.section(u'/', 0, 0);
                    const int step = item.contains(u'/') ? item.section(u'/', 1).toInt() : 1;
                    int lo = 0, hi = 99;
                    if (range != QStringLiteral("*")) {
                        lo = range.section(u'-', 0, 0).toInt();
                        hi = range.contains(u'-') ? range.section(u'-', 1).toInt()
                                                  : (item.contains(u'/') ? 99 : lo);
                    }
                    if (v >= lo && v <= hi && (v - lo) % step == 0) return true;
                }
                return false;
            };
            // Starts at the next whole minute and moves in real time, so the skipped hour never
            // shows up and the repeated hour is seen twice.
            for (std::time_t t = std::time_t(now / 60) * 60 + 60; expected.size() < 10; t += 60) {
                std::tm local{};
                localtime_r(&t, &local);
                // The weekday field isn't looked at, since it is "*" in all three expressions.
                // tm_mon counts from 0, cron months from 1.
                if (!inField(f[0], local.tm_min) || !inField(f[1], local.tm_hour) ||
                    !inField(f[2], local.tm_mday) || !inField(f[3], local.tm_mon + 1))
                    continue;
                char key[64];
                std::strftime(key, sizeof key, "%a %Y-%m-%d %H:%M", &local);
                // On 25 October the reading 02:30 comes at 00:30 and again at 01:30 UTC. It is
                // kept once, and the tool is held to the same rule.
                if (seen.contains(QString::fromLatin1(key))) continue;
                seen.insert(QString::fromLatin1(key));
                expected << QString::fromLatin1(key);
            }
            // The zone is put back before the comparison, because a failing QCOMPARE returns at
            // once and would leave later tests in Berlin time.
            qunsetenv("TZ");
            tzset();
            QStringList oursWithoutZone;
            // Keeps weekday, date and time. The zone name is cut off because the scan's readings
            // carry none.
            for (const QString& l : ours) oursWithoutZone << l.section(u' ', 0, 2);
            QCOMPARE(oursWithoutZone, expected);
        }
    }

    // Four years hold about 2.1 million minutes, and an expression that can't match gives a search
    // no early end. The zone is one that changes its clocks, so the limit covers that work too.
    void cronNeverFiresQuickly() {
        setToolClock(ToolClock{kNow, "America/New_York"});
        QElapsedTimer timer;
        timer.start();
        const QString never = runToolText("time.cron", {}, "0 0 30 2 *");
        QVERIFY(never.endsWith(QStringLiteral("e.g. Feb 30).")));
        // A walk of every minute of four years would take seconds; this stays far below.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }
};

// The guiless main needs no display. The moc file is included below because a class with Q_OBJECT
// is declared in this source file itself.
QTEST_GUILESS_MAIN(TimeToolsTest)
#include "tst_timetools.moc"
