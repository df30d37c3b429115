/*
 * Runs the date tools by id through runToolText and compares their text with literals and with the
 * output of outside programs. A failing tool comes back as "!" and its message, so one string
 * comparison covers both outcomes. The tools take the present moment and the local zone from a
 * clock that the whole process shares: each test sets it before its first run, and cleanup()
 * removes it afterwards. The two comparison tests draw their inputs from fixed seeds, so every run
 * checks the same values; they need GNU date and a Python with dateutil.
 */
#include "TestTools.h"
#include "ToolRunner.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace zintu;
using namespace zintu::texttools;
using namespace zintu::testing;

namespace {

// A fixed moment: Sunday 2026-06-14 15:00:30 UTC.
constexpr double kNow = 1781449230;
// New York is four hours behind UTC at kNow, so a tool that used the local zone where UTC is meant
// would give different lines in the second pass.
const char* const kZones[] = {"UTC", "America/New_York"};

// A missing line gives an empty string, so the comparison fails instead of reading past the list.
QString lineOf(const QString& output, int index) { return output.split(u'\n').value(index); }

}  // namespace

class DateToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and table row, also after a failed one, so a
    // set clock cannot leak into the next.
    void cleanup() { setToolClock(std::nullopt); }

    // Every row holds in both zones (the local line of the timestamp tool aside).
    void transforms_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");  // "!" and the message, or lines the output begins with
        const auto row = [](const char* name, const char* tool, const char* settings, const QString& input,
                            const QString& expected) {
            QTest::newRow(name) << QString::fromLatin1(tool) << QString::fromUtf8(settings) << input
                                << expected;
        };
        // The four lines that depend on neither clock nor zone; labels are padded to 22
        // characters. Rows that spell the same instant in another way share this text.
        const QString sampleHead = QStringLiteral(
            "Epoch (seconds):      1700000000\nEpoch (milliseconds): 1700000000000\n"
            "ISO 8601 (UTC):       2023-11-14T22:13:20Z\nRFC 2822:             Tue, 14 Nov 2023 22:13:20 "
            "+0000");
        row("sample", "time.timestamp", "", " \n1700000000\n ", sampleHead);
        row("milliseconds", "time.timestamp", "", "1700000000000", sampleHead);
        // The last number read as seconds, the final second of the year 9999. The next row is one
        // higher and is read as milliseconds instead: 253402300800 ms is 253402300.8 s, a moment
        // in 1978.
        row("last second as seconds", "time.timestamp", "", "253402300799",
            "Epoch (seconds):      253402300799\nEpoch (milliseconds): 253402300799000\n"
            "ISO 8601 (UTC):       9999-12-31T23:59:59Z");
        row("threshold as milliseconds", "time.timestamp", "", "253402300800",
            "Epoch (seconds):      253402300\nEpoch (milliseconds): 253402300800\n"
            "ISO 8601 (UTC):       1978-01-11T21:31:40Z");
        row("minus one", "time.timestamp", "", "-1",
            "Epoch (seconds):      -1\nEpoch (milliseconds): -1000\nISO 8601 (UTC):       "
            "1969-12-31T23:59:59Z");
        // Half a second before 1970 is -500 ms. The seconds are cut toward zero and show 0, while
        // the ISO line goes down to the second in which the moment lies, 23:59:59.
        row("fraction before 1970", "time.timestamp", "", "1969-12-31T23:59:59.500Z",
            "Epoch (seconds):      0\nEpoch (milliseconds): -500\nISO 8601 (UTC):       "
            "1969-12-31T23:59:59Z");
        // 23:13:20 at one hour ahead of UTC is 22:13:20 UTC, the sample instant.
        row("offset", "time.timestamp", "", "2023-11-14T23:13:20+01:00", sampleHead);
        row("rfc 2822", "time.timestamp", "", "Tue, 14 Nov 2023 22:13:20 +0000", sampleHead);
        row("rfc 2822 without weekday", "time.timestamp", "", "14 Nov 2023 17:13:20 -0500", sampleHead);
        row("plus sign", "time.timestamp", "", "+1700000000",
            "!Could not read \"+1700000000\" as a Unix epoch, ISO 8601, or RFC 2822 date.");
        // Arabic-Indic digits count as digits in Unicode but are not accepted as an epoch.
        row("other digits", "time.timestamp", "", "\u0661\u0662",
            "!Could not read \"\u0661\u0662\" as a Unix epoch, ISO 8601, or RFC 2822 date.");
        // Without a zone this text names no single instant, so the timestamp tool refuses it,
        // while the timezone tool below reads it in its From zone.
        row("wall clock", "time.timestamp", "", "2026-06-14 15:00",
            "!Could not read \"2026-06-14 15:00\" as a Unix epoch, ISO 8601, or RFC 2822 date.");
        // Both ends of the 64-bit range must give the ordinary message and not a wrapped date.
        row("too large", "time.timestamp", "", "9223372036854775807",
            "!Could not read \"9223372036854775807\" as a Unix epoch, ISO 8601, or RFC 2822 date.");
        row("smallest", "time.timestamp", "", "-9223372036854775808",
            "!Could not read \"-9223372036854775808\" as a Unix epoch, ISO 8601, or RFC 2822 date.");
        row("blank", "time.timestamp", "", " \n", "!Enter a Unix epoch or a date string.");
        // One instant in four zones, with names padded to 20 characters. Tokyo is nine hours
        // ahead, so its date is already the next day.
        const QString zoneTable = QStringLiteral(
            "\n\nAll zones (same instant):\n  UTC                  2026-06-14 15:00\n"
            "  America/New_York     2026-06-14 11:00\n  Europe/London        2026-06-14 16:00\n"
            "  Asia/Tokyo           2026-06-15 00:00");
        row("zone sample", "time.timezone", "", "2026-06-14 15:00",
            "UTC: Sun, Jun 14, 2026 at 3:00:00 PM UTC\n\u2192 America/New_York: Sun, Jun 14, 2026 at "
            "11:00:00 AM EDT" +
                zoneTable);
        // The zone is looked up without its blanks and regardless of case, but the output repeats
        // it as it was typed.
        row("zone spelling", "time.timezone", "from= zulu ", "2026-06-14 15:00",
            " zulu : Sun, Jun 14, 2026 at 3:00:00 PM UTC");
        // The Z in the input outranks the From zone: 15:00 UTC is shown as midnight in Tokyo. Read
        // as Tokyo time it would have stayed 3 PM.
        row("zone own designator", "time.timezone", "from=Asia/Tokyo", "2026-06-14T15:00:00Z",
            "Asia/Tokyo: Mon, Jun 15, 2026 at 12:00:00 AM GMT+9");
        // A date alone means midnight in the From zone, and slashes are accepted as separators.
        row("zone date alone", "time.timezone", "from=Europe/London", "2026/06/14",
            "Europe/London: Sun, Jun 14, 2026 at 12:00:00 AM GMT+1");
        row("zone empty to", "time.timezone", "to=", "2026-06-14 15:00",
            "!Unknown To timezone \"\". Use an IANA id like \"Asia/Tokyo\" or \"UTC\".");
        // The From zone is checked first, so neither the unknown To zone nor the unreadable input
        // is reported.
        row("zone both unknown", "time.timezone", "from=Mars/Base|to=Moon", "x",
            "!Unknown From timezone \"Mars/Base\". Use an IANA id like \"Europe/London\" or \"UTC\".");
        row("zone unreadable", "time.timezone", "", " 14.06.2026 ",
            "!Could not read \"14.06.2026\" as a datetime. Try \"yyyy-MM-dd HH:mm\" or ISO 8601.");
        // The whole text has to be read; a valid beginning is not enough.
        row("zone partial read", "time.timezone", "", "2026-06-14 15:00 extra",
            "!Could not read \"2026-06-14 15:00 extra\" as a datetime. Try \"yyyy-MM-dd HH:mm\" or ISO "
            "8601.");
        row("math sample", "time.datemath", "", "2026-06-14",
            "Base plus 30 days:\nISO:     2026-07-14\nDate:    Tuesday, Jul 14, 2026\nWeekday: Tuesday");
        // With no date given, counting starts at the clock's day, which is 14 June in both zones
        // at kNow.
        row("math empty counts from now", "time.datemath", "amount=1", "",
            "Base plus 1 days:\nISO:     2026-06-15");
        row("math subtract zero", "time.datemath", "op=Subtract|amount=0", "2026-06-14",
            "Base minus 0 days:\nISO:     2026-06-14");
        // 29 February does not exist in 2023, so the day is clamped to the month's last; the next
        // row does the same for 31 January plus one month.
        row("math leap year", "time.datemath", "op=Subtract|amount=1|unit=years", "2024-02-29",
            "Base minus 1 years:\nISO:     2023-02-28");
        row("math month end", "time.datemath", "amount=1|unit=months", "2026-01-31",
            "Base plus 1 months:\nISO:     2026-02-28");
        row("math weeks", "time.datemath", "amount=2|unit=weeks", "2026-12-25",
            "Base plus 2 weeks:\nISO:     2027-01-08");
        row("math unreadable", "time.datemath", "", "  soon\t",
            "!Could not read \"soon\" as a date. Try \"yyyy-MM-dd\" or ISO 8601.");
        // Three ways out of range: 3000000000 does not fit in a signed 32-bit number, 2000000000
        // fits but leads to an impossible year, and the largest 64-bit number overflows once weeks
        // are turned into days.
        row("math overflow", "time.datemath", "amount=3000000000", "2026-06-14",
            "!That date calculation overflowed the calendar range.");
        row("math overflow years", "time.datemath", "amount=2000000000|unit=years", "2026-06-14",
            "!That date calculation overflowed the calendar range.");
        row("math overflow weeks", "time.datemath", "amount=9223372036854775807|unit=weeks", "2026-06-14",
            "!That date calculation overflowed the calendar range.");
        row("diff same", "time.datemath", "", "2026-06-14\n2026-06-14",
            "Difference between the two dates:\n  Days:    0\n  Weeks:   0.00\n  Months:  0\n  Years:   0\n"
            "  Human:   the same day");
        // 365 days lead to 14 June 2027 and 67 more to 20 August, 432 in all; 432 / 7 is 61.71.
        // Months and years count whole ones, and the last line splits the same span into calendar
        // parts.
        const QString diff = QStringLiteral(
            "Difference between the two dates:\n  Days:    432\n  Weeks:   61.71\n  Months:  14\n  Years:   "
            "1\n"
            "  Human:   1 year, 2 months, 6 days");
        row("diff", "time.datemath", "", "2026-06-14\n2027-08-20", diff);
        // The order of the dates does not matter, blank lines and the CR are skipped, and a third
        // line is ignored.
        row("diff reversed and a third line", "time.datemath", "", "\n 2027-08-20 \r\n2026-06-14\nnonsense",
            diff);
        // Parts that are zero are left out of the last line, and a single day is written without
        // the plural s.
        row("diff one day", "time.datemath", "", "2026-06-14\n2026-06-15 00:00",
            "Difference between the two dates:\n"
            "  Days:    1\n  Weeks:   0.14\n"
            "  Months:  0\n  Years:   0\n"
            "  Human:   1 day");
        row("diff first unreadable", "time.datemath", "", "x\n2026-06-14",
            "!Could not read the first date \"x\".");
        row("diff second unreadable", "time.datemath", "", "2026-06-14\ny",
            "!Could not read the second date \"y\".");
    }

    void transforms() {
        QFETCH(QString, tool);
        QFETCH(QString, settings);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        for (const char* zone : kZones) {
            setToolClock(ToolClock{kNow, zone});
            const QString got = runToolText(tool.toLatin1().constData(), settings, input.toStdString());
            // A message must match in full. Output has to match just at its start, because later
            // lines change with the zone or are of no interest to the row.
            QVERIFY2(got.startsWith(u'!') ? got == expected : got.startsWith(expected),
                     qPrintable(QString::fromLatin1(zone) + ": " + got));
        }
    }

    void timestampLocalAndRelativeLines() {
        setToolClock(ToolClock{kNow, "America/New_York"});
        const QString out = runToolText("time.timestamp", {}, "1700000000");
        QCOMPARE(lineOf(out, 4),
                 QStringLiteral("Local (America/New_York): Tue, Nov 14, 2023 at 5:13:20 PM EST"));
        QCOMPARE(lineOf(out, 5),
                 QStringLiteral("UTC:                  Tue, Nov 14, 2023 at 10:13:20 PM UTC"));
        // The wording of the relative time is left open: the test asks for the label, 22
        // characters wide, and for something after it.
        QVERIFY(lineOf(out, 6).startsWith(QStringLiteral("Relative:             ")));
        QVERIFY(lineOf(out, 6).size() > 22);
        // Six breaks make seven lines, with no line break at the end.
        QCOMPARE(out.count(u'\n'), 6);
    }

    // ISO and RFC 2822 lines against GNU date for epochs across [-2^31, 2^33].
    void timestampMatchesDate() {
        setToolClock(ToolClock{kNow, "UTC"});
        QRandomGenerator random(2026);
        QStringList epochs;
        // The upper bound of bounded() is exclusive, so the added 1 lets 2^33 itself be drawn. The
        // whole range lies below the point where numbers are read as milliseconds.
        for (int i = 0; i < 1000; ++i)
            epochs << QString::number(random.bounded(-2147483648LL, 8589934592LL + 1));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Keeps the weekday and month names in English, as the tool writes them.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // One process converts all epochs, reading them from standard input; the @ before each
        // number marks it as an epoch. The final line break is trimmed, as it would add an empty
        // entry to the split list.
        const QList<QByteArray> theirs =
            pipeThrough(QStringLiteral("date"),
                        {QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("-"),
                         QStringLiteral("+%FT%TZ|%a, %d %b %Y %T %z")},
                        "@" + epochs.join(QStringLiteral("\n@")).toLatin1() + '\n', env)
                .trimmed()
                .split('\n');
        // Checked before the loop, which indexes both lists with the same number.
        QCOMPARE(theirs.size(), epochs.size());
        for (qsizetype i = 0; i < epochs.size(); ++i) {
            const QString out = runToolText("time.timestamp", {}, epochs[i].toStdString());
            QCOMPARE(lineOf(out, 2).mid(22) + u'|' + lineOf(out, 3).mid(22), QString::fromLatin1(theirs[i]));
        }
        // The zone table against date in each zone.
        const QString table = runToolText("time.timezone", {}, "2026-06-14 15:00");
        for (const char* zone : {"UTC", "America/New_York", "Europe/London", "Asia/Tokyo"}) {
            // TZ selects the zone that date prints in; the input names UTC itself, so the instant
            // stays the same.
            env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
            const QByteArray when = pipeThrough(QStringLiteral("date"),
                                                {QStringLiteral("-d"), QStringLiteral("2026-06-14 15:00 UTC"),
                                                 QStringLiteral("+%F %H:%M")},
                                                {}, env)
                                        .trimmed();
            // Padding the name to 20 characters rebuilds the table row, which ties the time to its
            // own zone.
            QVERIFY2(table.contains(QString::fromLatin1(zone).leftJustified(20) + u' ' +
                                    QString::fromLatin1(when)),
                     zone);
        }
    }

    // Day additions against GNU date; month and year additions against dateutil, which also
    // clamps to the month's end.
    void dateMathMatchesDateAndDateutil() {
        setToolClock(ToolClock{kNow, "UTC"});
        QRandomGenerator random(14);
        QStringList days, calendar;
        QByteArray dayInput, calendarInput;
        for (int i = 0; i < 500; ++i) {
            const QDate base = QDate(1950, 1, 1).addDays(random.bounded(60000));
            // The upper bound is exclusive, so at most 3650 days are added.
            const int n = random.bounded(0, 3651);
            days << base.toString(Qt::ISODate) + u'|' + QString::number(n);
            dayInput += base.toString(Qt::ISODate).toLatin1() + " + " + QByteArray::number(n) + " days\n";
            // Picks one of the last three days of the month, where clamping matters: for January
            // it is 1 February minus one to three days, so 31, 30 or 29 January.
            const QDate monthEnd =
                QDate(base.year(), base.month(), 1).addMonths(1).addDays(-1 - random.bounded(3));
            // Odd rows add months and even ones years. The same line later feeds both the Python
            // script and the tool.
            calendar << monthEnd.toString(Qt::ISODate) + u'|' + QString::number(random.bounded(0, 120)) +
                            (i % 2 ? QStringLiteral("|months") : QStringLiteral("|years"));
            calendarInput += calendar.last().toLatin1() + '\n';
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // UTC has no daylight saving, so adding days in date cannot be disturbed by a clock
        // change.
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        const QList<QByteArray> byDate =
            pipeThrough(QStringLiteral("date"),
                        {QStringLiteral("-f"), QStringLiteral("-"), QStringLiteral("+%F")}, dayInput, env)
                .trimmed()
                .split('\n');
        QCOMPARE(byDate.size(), days.size());
        for (qsizetype i = 0; i < days.size(); ++i) {
            // The stored line is "date|count": the second part becomes the amount and the first
            // the input. The unit is left at its default, days.
            const QString out = runToolText("time.datemath", "amount=" + days[i].section(u'|', 1),
                                            days[i].section(u'|', 0, 0).toStdString());
            QCOMPARE(lineOf(out, 1), "ISO:     " + QString::fromLatin1(byDate[i]));
        }
        // The unit words serve as argument names of relativedelta, and the plural matters:
        // months=2 adds two months, whereas month=2 would set the month to February.
        const QByteArray script =
            "import sys, datetime\nfrom dateutil.relativedelta import relativedelta\n"
            "for line in sys.stdin:\n"
            "    d, n, unit = line.strip().split('|')\n"
            "    base = datetime.date.fromisoformat(d)\n"
            "    print(base + relativedelta(**{unit: int(n)}))\n";
        const QList<QByteArray> byDateutil =
            pipeThrough(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"), QString::fromLatin1(script)}, calendarInput)
                .trimmed()
                .split('\n');
        QCOMPARE(byDateutil.size(), calendar.size());
        for (qsizetype i = 0; i < calendar.size(); ++i) {
            const QStringList parts = calendar[i].split(u'|');
            const QString out = runToolText("time.datemath", "amount=" + parts[1] + "|unit=" + parts[2],
                                            parts[0].toStdString());
            QCOMPARE(lineOf(out, 1), "ISO:     " + QString::fromLatin1(byDateutil[i]));
        }
    }
};

// The tools produce text and need no display, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(DateToolsTest)
#include "tst_datetools.moc"
