/*
 * Checks subtitle parsing, writing, time shifting and file acceptance, mostly by comparing whole
 * results with literal text. Parsed cues pass through describe(), which flattens a cue list into
 * one string, so a table row can state times and text together. The table tests pair a function
 * ending in _data, which fills rows, with the slot of the same base name, which Qt Test runs once
 * per row; column names and types must agree between the two. The other slots build their own
 * input, and two of them join the halves by reading back what the writers produced.
 */
#include "operations/subtitles/SubtitleShiftOperation.h"
#include "subtitles/Subtitles.h"

#include "TestTools.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace zintu;
using namespace zintu::testing;

namespace {

// "start-end:text" per cue, times in milliseconds, cues joined with " | ".
QString describe(const Cues& cues) {
    QStringList out;
    for (const Cue& cue : cues)
        out.append(QString::number(cue.start) + u'-' + QString::number(cue.end) + u':' + cue.text);
    // An empty list joins to an empty string, so rows that must yield no cues expect QString().
    return out.join(QStringLiteral(" | "));
}

Cue cue(int64_t start, int64_t end, const QString& text) { return Cue{start, end, text}; }

}  // namespace

// Qt Test finds the private slots through the meta object and runs them in the order they are
// declared.
class SubtitlesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The format column is a file extension, not an enum value; parsers() turns it into one with
    // subtitleFormatFromExtension.
    void parsers_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // The first cue has two lines of text, so the break inside it must survive while the blank
        // line after it ends the cue.
        const QString srt = QStringLiteral(
            "1\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n\n"
            "2\n00:00:03,000 --> 00:00:04,000\nBye\n");
        const QString srtCues = QStringLiteral("1000-2500:Hello\nworld | 3000-4000:Bye");
        QTest::newRow("srt LF") << "srt" << srt << srtCues;
        // Made from the LF sample so that both share one expectation: no carriage return may be
        // left in a cue's text.
        QString crlf = srt;
        crlf.replace(u"\n"_qs, u"\r\n"_qs);
        QTest::newRow("srt CR LF") << "srt" << crlf << srtCues;
        // A lone CR is no line break to the SRT parser: the whole script is then one line and
        // gives no cue.
        QString crOnly = srt;
        crOnly.replace(u'\n', u'\r');
        QTest::newRow("srt CR only") << "srt" << crOnly << QString();
        // A byte order mark before the first counter must not cost the first cue.
        QTest::newRow("srt with mark") << "srt" << QString(QChar(0xFEFF) + srt) << srtCues;
        // A time line starts a new cue even without a blank line before it, and the counter line
        // may be absent.
        QTest::newRow("no blank line between cues")
            << "srt"
            << "00:00:01,000 --> 00:00:02,000\nOne\n00:00:03,000 --> 00:00:04,000\nTwo\n"
            << "1000-2000:One | 3000-4000:Two";
        QTest::newRow("two arrows") << "srt"
                                    << "00:00:01,000 --> 00:00:02,000 --> 00:00:03,000\nText\n"
                                    << QString();
        // A line of blanks ends a cue just as an empty one does. The first cue is left without
        // text and dropped, "Stray" belongs to no cue, and the second cue has no text either.
        QTest::newRow("blank text lines")
            << "srt"
            << "1\n00:00:01,000 --> 00:00:02,000\n  \t\nStray\n\n2\n00:00:03,000 --> 00:00:04,000\n\n"
            << QString();
        // An unreadable time costs its own cue and no more: A is lost, B is still read.
        QTest::newRow("unparsable time")
            << "srt"
            << "00:00:x1,000 --> 00:00:02,000\nA\n\n00:00:03,000 --> 00:00:04,000\nB\n"
            << "3000-4000:B";
        QTest::newRow("leading blank in a time piece") << "srt"
                                                       << "00: 00:01,000 --> 00:00:02,000\nA\n"
                                                       << QString();
        // Hours may be left out, so 00:01.000 is one second, and whatever follows the end time on
        // its line is ignored.
        QTest::newRow("vtt settings and short times")
            << "vtt"
            << "WEBVTT\n\n00:01.000 --> 00:02.000 align:start position:10%\nA\n\n"
            << "1000-2000:A";
        // Header, NOTE and STYLE blocks and the identifier "intro" yield no cue. Markup inside the
        // text is kept as written, and 0:00:01.50 is 1500 ms although it has two decimals.
        QTest::newRow("vtt header NOTE STYLE identifiers")
            << "vtt"
            << "WEBVTT - title\n\nNOTE a note\nspanning lines\n\nSTYLE\n::cue { color: red }\n\n"
               "intro\n00:00:00.500 --> 00:00:01.250\n<i>Hi</i>\n\n"
               "0:00:01.50 --> 0:00:02.00\nThere\n"
            << "500-1250:<i>Hi</i> | 1500-2000:There";
        // Pieces are plain numbers weighted by 60, and any piece may have a fraction: 0.5:0 is
        // half a minute, 30000 ms, and 1:0.25 is 60.25 s, 60250 ms. Hours may exceed two digits:
        // 100 h is 360000000 ms.
        QTest::newRow("fractions and long hours")
            << "srt"
            << "100:00:00,000 --> 100:00:01,5\nLong\n\n0.5:0 --> 1:0.25\nFrac\n"
            << "360000000-360001500:Long | 30000-60250:Frac";
        // A time has two or three pieces; one or four are refused.
        QTest::newRow("one or four pieces") << "srt"
                                            << "5 --> 6\nA\n\n1:2:3:4 --> 1:2:3:5\nB\n"
                                            << QString();

        // Ten fields with Text last, so the text starts after the ninth comma.
        const QString header = QStringLiteral(
            "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
            "Format: Layer, Start, End, Style, Name, MarginL, MarginR, "
            "MarginV, Effect, Text\n");
        // Commas after the ninth belong to the text and are not split on.
        QTest::newRow("ass commas") << "ass"
                                    << header +
                                           "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Well, yes, no\n"
                                    << "1000-2500:Well, yes, no";
        // An override block is removed and \N becomes a line break, but \n stays as the two
        // characters it is written with.
        QTest::newRow("ass hard break and override block")
            << "ass"
            << header + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8\\b1}Top\\Nline\\nsoft\n"
            << "1000-2000:Top\nline\\nsoft";
        // The closed block {b} goes; a brace that is never closed stays together with what follows
        // it.
        QTest::newRow("ass unclosed brace stays")
            << "ass" << header + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a{b}c{d\n"
            << "1000-2000:ac{d";
        // None of these five lines is a cue: the first and last have nine fields instead of ten,
        // the second is indented, the third is a Comment and the fourth is spelled in lower case.
        // The last one also ends without a line break.
        QTest::newRow("ass nine fields, indented, comment")
            << "ass"
            << header +
                   "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,Nine\n"
                   " Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Indented\n"
                   "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Comment\n"
                   "dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Lower\n"
                   "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,"
            << QString();
        // The first event has an unreadable start and the second has nothing left once its block
        // and blanks are gone, so both are dropped. The third shows that the content of the first
        // field does not matter.
        QTest::newRow("ass CR LF, bad time, empty text")
            << "ass"
            << QString(header +
                       "Dialogue: 0,0:00:0x.00,0:00:02.00,Default,,0,0,0,,Bad\r\n"
                       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}  \r\n"
                       "Dialogue: Marked=0,0:00:03.00,0:00:04.00,*Default,,0,0,0,,SSA\r\n")
            << "3000-4000:SSA";
        // Fields found by the names of the events Format line; the styles' Format line names none.
        QTest::newRow("ass short Format line")
            << "ass"
            << u"[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n[Events]\n"
               u"Format: Layer, Start, End, Style, Text\n"
               u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,Well, yes\n"
               u"Dialogue: 0,0:00:03.00,0:00:04.00\n"_qs
            << "1000-2000:Well, yes";
        // The Format line names End first, so 0:00:02.00 is the end and 0:00:01.00 the start.
        QTest::newRow("ass Format line in another order")
            << "ass" << u"[Events]\nFormat: End, Start, Text\nDialogue: 0:00:02.00,0:00:01.00,A, b\n"_qs
            << "1000-2000:A, b";
        // A shape's commands are no words; \pos and \pbo switch no drawing on.
        QTest::newRow("ass drawings")
            << "ass"
            << header +
                   "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100{\\p0}Seen\n"
                   "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\an7\\p2}m 0 0 b 1 1 2 2 3 3\n"
                   "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,{\\pos(1,2)\\pbo3}Kept{\\p1}m 0 "
                   "0{\\p0} too\n"
            << "1000-2000:Seen | 5000-6000:Kept too";
        // U+2028, U+0085 and the vertical tab end a line too, so three events are found and none
        // of these characters stays in a text. With no Format line the usual ten-field order
        // holds.
        QTest::newRow("ass unicode line breaks")
            << "ass"
            << QString::fromUtf16(
                   u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A\u2028"
                   u"Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,B\u0085"
                   u"Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,C\x0b")
            << "1000-2000:A | 3000-4000:B | 5000-6000:C";
    }

    void parsers() {
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<SubtitleFormat> kind = subtitleFormatFromExtension(format);
        // Must hold before *kind below: reading an empty optional is undefined.
        QVERIFY(kind);
        QCOMPARE(describe(parseSubtitles(text, *kind)), expected);
    }

    // Only the times of events change: styles, override blocks, drawings, comments' text, fonts,
    // line endings and the very spelling of a time left alone stay as they are.
    void shiftASSKeepsTheScript() {
        // The script holds lookalikes that must not move: an event-like note under [Script Info],
        // a Dialogue with an unreadable start, and font data. The third event has blanks around
        // its start and an end spelled 0:0:6.5.
        const QString script = QStringLiteral(
            "[Script Info]\r\n; Comment: 0,0:00:01.00,0:00:02.00,,,0,0,0,,not an event\r\nScriptType: "
            "v4.00+\r\n\r\n"
            "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize\r\nStyle: Top,Arial,20\r\nStyle: "
            "Sign,Serif,30\r\n\r\n"
            "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
            "Dialogue: 0,0:00:01.00,0:00:02.50,Top,,0,0,0,,{\\pos(10,20)\\k20}Ka{\\k30}ra\\Noke, yes\r\n"
            "Comment: 0,0:00:03.00,0:00:04.00,Sign,,0,0,0,,{\\p1}m 0 0 l 9 9{\\p0}\r\n"
            "Dialogue: 1, 0:00:05.00 ,0:0:6.5,Sign,,0,0,0,Fade,{\\fad(100,100)}x\r\n"
            "Dialogue: 0,0:00:bad,0:00:09.00,Top,,0,0,0,,unreadable times stay\r\n\r\n"
            "[Fonts]\r\nfontname: a.ttf\r\nM4%5-,6<\r\n");
        qsizetype dialogues = 0;
        QString later = script;
        // Each pair of times occurs once, since the note under [Script Info] ends at 0:00:02.00
        // and so matches no pattern. A time that moves is spelled anew, 0:0:6.5 becoming
        // 0:00:08.00, while the blanks around it stay.
        later.replace(u"0:00:01.00,0:00:02.50"_qs, u"0:00:02.50,0:00:04.00"_qs)
            .replace(u"0:00:03.00,0:00:04.00"_qs, u"0:00:04.50,0:00:05.50"_qs)
            .replace(u" 0:00:05.00 ,0:0:6.5"_qs, u" 0:00:06.50 ,0:00:08.00"_qs);
        QCOMPARE(shiftASS(script, 1500, &dialogues), later);
        // The script has three Dialogue lines, but the one with the unreadable start is not
        // counted, nor is the Comment, although the Comment's times do move.
        QCOMPARE(dialogues, 2);
        // A shift of zero returns the text unchanged, down to the spelling 0:0:6.5.
        QCOMPARE(shiftASS(script, 0), script);
        // Below zero a time is written as zero; one that stays at zero keeps its spelling.
        QCOMPARE(shiftASS(u"Dialogue: 0,0:00:00.0,0:00:01.25,S,,0,0,0,,x\n"_qs, -1010),
                 u"Dialogue: 0,0:00:00.0,0:00:00.24,S,,0,0,0,,x\n"_qs);
        // An event pushed wholly below zero stays in the script with both times at zero.
        QCOMPARE(shiftASS(u"Dialogue: 0,0:00:02.00,0:00:03.00,S,,0,0,0,,x"_qs, -30000),
                 u"Dialogue: 0,0:00:00.00,0:00:00.00,S,,0,0,0,,x"_qs);
        // A short Format line, End named before Start.
        QCOMPARE(
            shiftASS(u"[Events]\nFormat: End, Start, Text\nDialogue: 0:00:02.00,0:00:01.00,a, b\n"_qs, 250),
            u"[Events]\nFormat: End, Start, Text\nDialogue: 0:00:02.25,0:00:01.25,a, b\n"_qs);
        // Hours beyond one digit and centiseconds cut, not rounded in double (1.65 s stays .65).
        QCOMPARE(shiftASS(u"Dialogue: 0,0:00:01.50,99:59:59.99,S,,0,0,0,,x"_qs, 150),
                 u"Dialogue: 0,0:00:01.65,100:00:00.14,S,,0,0,0,,x"_qs);
        // The counter still holds 2 from the first script; without the reset the check below would
        // not start from zero.
        dialogues = 0;
        shiftASS(u"[Events]\nComment: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,x\n"_qs, 100, &dialogues);
        QCOMPARE(dialogues, 0);
    }

    // Hostile scripts read in one pass: many styles, a huge line, many braces, a cut file.
    void hostileScripts() {
        const QString event = u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"_qs;
        QString styles = u"[V4+ Styles]\nFormat: Name, Fontname\n"_qs;
        for (int i = 0; i < 10000; ++i) styles += u"Style: S%1,Arial\n"_qs.arg(i);
        const QString many = styles + u"[Events]\n"_qs + event + u"Hi\n"_qs;
        QCOMPARE(describe(parseASS(many)), u"1000-2000:Hi"_qs);
        // The size can be compared because 0:00:01.00 and 0:00:02.00 have the same width.
        QCOMPARE(shiftASS(many, 1000).size(), many.size());

        // No brace is closed, so all 262144 of them stay behind the 1048576 letters. A search for
        // the closing brace that began afresh at each one would take time growing with the square
        // of their number.
        const QString huge = event + QString(1 << 20, u'a') + u"{"_qs.repeated(1 << 18) + u"\n"_qs;
        // value(0) gives an empty cue when nothing was parsed, so the check fails instead of
        // reading past the list.
        QCOMPARE(parseASS(huge).value(0).text.size(), (1 << 20) + (1 << 18));
        QCOMPARE(shiftASS(huge, 1000).size(), huge.size());
        // Start, End and Text come after 262144 other names, while an event has four fields, so no
        // event reaches them. Walking the full field list for each of the 16384 events would take
        // 2^32 steps.
        const QString commas = u"Format: "_qs + u"X,"_qs.repeated(1 << 18) + u"Start,End,Text\n"_qs +
                               u"Dialogue: ,,,\n"_qs.repeated(1 << 14);
        QCOMPARE(parseASS(commas).size(), 0);

        // Cuts ",Hi" and the line break, which leaves the event with nine fields and so without a
        // cue. The check after the next one drops just the line break, and the cue is still read.
        const QString cut = many.left(many.size() - 4);
        QCOMPARE(describe(parseASS(cut)), QString());
        QCOMPARE(describe(parseASS(many.chopped(1))), u"1000-2000:Hi"_qs);
    }

    // No row may expect a real time of -1 ms, as the test could not tell it from a refused text.
    void timestamps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");  // -1: none
        QTest::newRow("srt") << "00:00:01,500" << qint64(1500);
        QTest::newRow("vtt") << "00:00:01.500" << qint64(1500);
        QTest::newRow("minutes") << "00:01.500" << qint64(1500);
        QTest::newRow("ass") << "0:00:01.50" << qint64(1500);
        // Blanks around the time are skipped, and reading stops at the first blank after it.
        QTest::newRow("padded, settings") << " \t00:00:01.001 line:0" << qint64(1001);
        // Reads as 1:2, one minute and two seconds.
        QTest::newRow("empty pieces dropped") << "1::2" << qint64(62000);
        QTest::newRow("negative") << "0:-1.5" << qint64(-1500);
        // The minus belongs to the zero hours alone, so the second still counts as positive.
        QTest::newRow("sign of the first piece only") << "-00:00:01.000" << qint64(1000);
        QTest::newRow("plus sign") << "+1:+2" << qint64(62000);
        QTest::newRow("one piece") << "12" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("trailing junk") << "00:00:01.5s" << qint64(-1);
        // Blanks are skipped before the whole time but not before a later piece.
        QTest::newRow("leading blank piece") << "00:\t1:00" << qint64(-1);
        // Times beyond the 64-bit range stop at its ends, because converting such a double to an
        // integer is undefined in C++.
        QTest::newRow("huge saturates") << "1e300:0" << std::numeric_limits<qint64>::max();
        QTest::newRow("huge literal saturates") << "1e400:0" << std::numeric_limits<qint64>::max();
        QTest::newRow("minus infinity") << "-inf:0" << std::numeric_limits<qint64>::min();
        QTest::newRow("not a number") << "nan:0" << qint64(0);
        // Too small for a double, the minutes become zero and the one second remains.
        QTest::newRow("underflow") << "1e-400:1" << qint64(1000);
    }

    void timestamps() {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const std::optional<int64_t> parsed = parseTimestamp(text);
        // The cast gives both sides the same type, which QCOMPARE needs: int64_t and qint64 can be
        // different types of equal width.
        QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), expected);
    }

    void writers_data() {
        QTest::addColumn<QString>("format");  // srt, vtt, ass, text
        QTest::addColumn<Cues>("cues");
        QTest::addColumn<QString>("expected");

        QTest::newRow("srt basic") << "srt" << Cues{cue(1500, 4000, u"Hello"_qs)}
                                   << "1\n00:00:01,500 --> 00:00:04,000\nHello\n\n";
        // Blanks around the text are trimmed, and milliseconds such as 001 and 999 must come out
        // exact.
        QTest::newRow("srt whole milliseconds")
            << "srt" << Cues{cue(1001, 4999, u" A\n"_qs)} << "1\n00:00:01,001 --> 00:00:04,999\nA\n\n";
        // The counter follows the cues written, not their place in the list, so the third cue gets
        // number 2.
        QTest::newRow("srt numbering skips blank cues")
            << "srt" << Cues{cue(0, 1000, u"One"_qs), cue(1000, 2000, u" "_qs), cue(2000, 3000, u"Three"_qs)}
            << "1\n00:00:00,000 --> 00:00:01,000\nOne\n\n2\n00:00:02,000 --> 00:00:03,000\nThree\n\n";
        // A negative start is written as zero, and the hours grow past two digits when needed:
        // 360000000 / 3600000 is 100.
        QTest::newRow("srt negative and long hours")
            << "srt" << Cues{cue(-5000, 360000000, u"x"_qs)} << "1\n00:00:00,000 --> 100:00:00,000\nx\n\n";
        QTest::newRow("srt empty") << "srt" << Cues{} << "";
        QTest::newRow("vtt") << "vtt" << Cues{cue(-1, 61500, u"a\nb"_qs), cue(0, 1, u"\n"_qs)}
                             << "WEBVTT\n\n00:00:00.000 --> 00:01:01.500\na\nb\n\n";
        // The WEBVTT header is written even without cues, whereas SRT gives an empty text.
        QTest::newRow("vtt empty") << "vtt" << Cues{} << "WEBVTT\n\n";
        // 3723.99 s is 3723.98999… in double: the centiseconds truncate to 98.
        QTest::newRow("ass") << "ass" << Cues{cue(1500, 3723990, u"Two\nlines"_qs), cue(-10, 0, u""_qs)}
                             << "Dialogue: 0,0:00:01.50,1:02:03.99,Default,,0,0,0,,Two\\Nlines\n"
                                "Dialogue: 0,0:00:00.00,0:00:00.00,Default,,0,0,0,,\n";
        // Each text is trimmed, blank ones are skipped, and a line break stands between texts but
        // not after the last.
        QTest::newRow("transcript") << "text"
                                    << Cues{cue(0, 1, u" Hello \n"_qs), cue(1, 2, u"\t"_qs),
                                            cue(2, 3, u"there"_qs)}
                                    << "Hello\nthere";
        QTest::newRow("transcript empty") << "text" << Cues{cue(0, 1, u" "_qs)} << "";
        // The smallest start is clamped to zero; the largest end must be split into hours without
        // overflow on the way.
        const int64_t big = std::numeric_limits<int64_t>::max(), small = std::numeric_limits<int64_t>::min();
        QTest::newRow("extreme times do not fail") << "srt" << Cues{cue(small, big, u"x"_qs)}
                                                   << "1\n00:00:00,000 --> 2562047788015:12:55,807\nx\n\n";
    }

    void writers() {
        QFETCH(QString, format);
        QFETCH(Cues, cues);
        QFETCH(QString, expected);
        QString text;
        if (format == u"text") {
            text = renderTranscriptFormat(cues, TranscriptFormat::text);
        } else {
            text = renderSubtitles(cues, *subtitleFormatFromExtension(format));
        }
        // The rows list just the events, so the fixed header is compared with the output for no
        // cues and then cut off. The 512 must match the size that assHeader() checks.
        if (format == u"ass") {
            QCOMPARE(text.left(512), renderASS({}));
            text = text.mid(512);
        }
        QCOMPARE(text, expected);
    }

    void assHeader() {
        const QString header = renderASS({});
        QCOMPARE(header.size(), 512);
        QVERIFY(header.startsWith(u"[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n"));
        QVERIFY(header.contains(
            u"\nStyle: "
            u"Default,Arial,48,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,1,2,"
            u"40,40,40,1\n\n[Events]\n"));
        // The header ends with a line break, so the first Dialogue can be appended directly.
        QVERIFY(header.endsWith(
            u"Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"));
    }

    // What a writer produces, its parser reads back as the same cues.
    void roundTrip() {
        // Times are multiples of 10 ms because ASS stores centiseconds; others would not come back
        // equal. The texts hold what a format could damage: a comma, a line break and letters
        // outside ASCII.
        const Cues cues{cue(0, 1500, u"First, with a comma"_qs), cue(61000, 3723000, u"Two\nlines"_qs),
                        cue(3723000, 3723500, u"Ünïcode 字幕"_qs)};
        for (SubtitleFormat format : {SubtitleFormat::srt, SubtitleFormat::vtt, SubtitleFormat::ass})
            QCOMPARE(describe(parseSubtitles(renderSubtitles(cues, format), format)), describe(cues));
    }

    void formatsAndAcceptance() {
        // Extensions are matched without regard to case, and ssa shares the ASS format; labels,
        // checked below, must match in case.
        QCOMPARE(subtitleFormatFromExtension(u"SSA"), SubtitleFormat::ass);
        QCOMPARE(subtitleFormatFromExtension(u"Vtt"), SubtitleFormat::vtt);
        QVERIFY(!subtitleFormatFromExtension(u"txt"));
        QCOMPARE(subtitleFormatFromLabel(u"ASS"), SubtitleFormat::ass);
        QVERIFY(!subtitleFormatFromLabel(u"ass"));
        QCOMPARE(transcriptFormatFromLabel(u"Text"), TranscriptFormat::text);
        // No file is created: acceptance is tested on a path alone, plus the directory flag set by
        // hand further down.
        auto input = [](const QString& name) {
            InputFile file;
            file.url = QUrl::fromLocalFile(u"/tmp/"_qs + name);
            return file;
        };
        const Accepts& subtitles = SubtitleShiftOperation::descriptor.accepts;
        QVERIFY(subtitles.admits(
            {input(u"a.SRT"_qs), input(u"b.ssa"_qs), input(u"c.vtt"_qs), input(u"d.Ass"_qs)}));
        // One file of another type refuses the whole selection, and so does an empty selection.
        QVERIFY(!subtitles.admits({input(u"a.srt"_qs), input(u"b.txt"_qs)}));
        QVERIFY(!subtitles.admits({}));
        // The name alone would be accepted, so the directory flag has to decide.
        InputFile folder = input(u"e.srt"_qs);
        folder.isDirectory = true;
        QVERIFY(!isSubtitleFile(folder));
        QVERIFY(!subtitles.admits({folder}));
    }

    // Every written time reads back as the milliseconds it was made from (ASS: the centiseconds
    // they start), far from zero too, where a double loses the last digit.
    void timesWrittenReadBackWhole() {
        // Faults are collected rather than checked one by one, and the loop stops at about five,
        // so that a systematic error gives a short message.
        QStringList faults;
        // Each base covers 20 seconds: from zero, across the first full hour, and from 50 years of
        // 365 days. The cast comes first because 86400000 * 365 does not fit in 32 bits.
        for (const int64_t base : {int64_t(0), int64_t(3599000), int64_t(86400000) * 365 * 50}) {
            for (int64_t ms = base; ms < base + 20000 && faults.size() < 5; ++ms) {
                for (const QChar separator : {u',', u'.'}) {
                    const QString written = formatTimestamp(ms, separator);
                    // An empty optional is unequal to any number, so a time that cannot be read
                    // back is a fault too.
                    if (parseTimestamp(written) != ms) faults.append(QString::number(ms) + u' ' + written);
                }
                const QString ass = formatASSTimestamp(ms);
                // ASS drops the last digit: 1019 ms is written as 1.01 s and must read back as
                // 1010.
                if (parseTimestamp(ass) != ms / 10 * 10) faults.append(QString::number(ms) + u' ' + ass);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u", ")));
        QCOMPARE(formatTimestamp(1001, u','), u"00:00:01,001"_qs);
        QCOMPARE(formatTimestamp(-5, u'.'), u"00:00:00.000"_qs);
        QCOMPARE(formatASSTimestamp(1019), u"0:00:01.01"_qs);
        QCOMPARE(renderSRT({{1001, 2999, u"Hi"_qs}}), u"1\n00:00:01,001 --> 00:00:02,999\nHi\n\n"_qs);
    }

    void milliseconds() {
        // 1.001 has no exact double, so the product has to be rounded; cutting it could lose a
        // millisecond.
        QCOMPARE(millisecondsFromSeconds(1.001), 1001);
        QCOMPARE(millisecondsFromSeconds(-0.0005), -1);  // rounds half away from zero
        QCOMPARE(millisecondsFromSeconds(std::nan("")), 0);
        QCOMPARE(millisecondsFromSeconds(1e300), std::numeric_limits<int64_t>::max());
        // Sums stop at the ends of the range, since signed overflow is undefined in C++.
        QCOMPARE(addMilliseconds(std::numeric_limits<int64_t>::max(), 1),
                 std::numeric_limits<int64_t>::max());
        QCOMPARE(addMilliseconds(std::numeric_limits<int64_t>::min(), -1),
                 std::numeric_limits<int64_t>::min());
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(SubtitlesTest)
#include "tst_subtitles.moc"
