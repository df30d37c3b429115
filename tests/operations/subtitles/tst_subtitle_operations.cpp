/*
 * Runs the subtitle operations for converting, shifting, merging and re-encoding on small files
 * made on the spot, and checks the bytes, names, messages and summaries that come out. A typical
 * case writes its input into a folder of its own, runs the operation, takes the single output path
 * from the result and reads that file back. Expected values are either spelled out as literals or
 * produced by ffmpeg, iconv and uchardet, which therefore have to be installed. Cases share the
 * temporary root and a folder counter but no files, so their order does not matter. Refusals are
 * tested by catching OperationError and comparing its user message, often followed by a listing
 * that shows nothing was left behind.
 */
#include "operations/subtitles/SubtitleConvertOperation.h"
#include "operations/subtitles/SubtitleEncodingFixOperation.h"
#include "operations/subtitles/SubtitleMergeOperation.h"
#include "operations/subtitles/SubtitleShiftOperation.h"
#include "subtitles/Subtitles.h"
#include "textcodec/TextDecoding.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <tuple>

using namespace zintu;
using namespace zintu::testing;

namespace {

// A file that can't be opened gives a marker instead of an empty array, so a missing output never
// compares equal to an expected empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// Puts cues into one string of milliseconds and text, so a failed QCOMPARE prints something
// readable: a cue from 1250 to 3500 saying Hi becomes "1250-3500:Hi". Cue numbers and file layout
// play no part in it.
QString describe(const Cues& cues) {
    QStringList out;
    for (const Cue& cue : cues)
        out.append(QString::number(cue.start) + u'-' + QString::number(cue.end) + u':' + cue.text);
    return out.join(QStringLiteral(" | "));
}

// Twenty numbered cues, one line of `text` each, as UTF-8 SRT.
QByteArray twentyCues(const QString& text) {
    QString out;
    // Cue i starts at 2i seconds and lasts 1.5, so cues never overlap: i = 3 is numbered 4 and
    // runs from 6000 to 7500 ms. The index after the text makes every cue different, so a lost or
    // swapped cue shows up in a comparison.
    for (int i = 0; i < 20; ++i) {
        out += QString::number(i + 1) + u'\n' + formatTimestamp(i * 2000, u',') + QStringLiteral(" --> ") +
               formatTimestamp(i * 2000 + 1500, u',') + u'\n' + text + u' ' + QString::number(i) +
               QStringLiteral("\n\n");
    }
    return out.toUtf8();
}

// A line of Greek in ISO-8859-7, a charset that leaves the byte 0xD2 unassigned.
QByteArray greekLine() {
    // The text goes through iconv as UTF-8 and comes back with one byte per character. It ends in
    // a line feed, so repeating the result gives whole lines.
    return pipeThrough(u"iconv"_qs, {u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, u"ISO-8859-7"_qs},
                       u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία, καλημέρα κόσμε.\n"_qs.toUtf8());
}

// The bytes of a string literal, NULs inside it included.
template <qsizetype N>
QByteArray literal(const char (&bytes)[N]) {
    // N counts the terminating NUL, hence N - 1. Building the array from a plain pointer would
    // stop at the first NUL inside: "A\0B" has N = 4 and must give 3 bytes, not 1.
    return QByteArray(bytes, N - 1);
}

// With any number of outputs but one, the returned text names the count. As a file name it fails
// the comparison visibly, and as a path it leads readAll to its "<missing>" marker.
QString only(const OperationResult& result) {
    return result.outputs.size() == 1 ? result.outputs.first().path()
                                      : QStringLiteral("<%1 outputs>").arg(result.outputs.size());
}

}  // namespace

// Qt Test calls the private slots below. A slot with a partner ending in _data runs once per row
// of the table that partner fills, and each such run asks for a new folder.
class SubtitleOperationsTest : public QObject {
    Q_OBJECT

private:
    // Removes the folder and everything the cases wrote when the test object is destroyed.
    QTemporaryDir m_root;
    int m_case = 0;

    // A fresh folder per case, so output names never meet those of another case.
    QString folder() {
        // The counter goes up before it is used, so the first folder is "1" and no number comes
        // twice.
        const QString path = m_root.filePath(QString::number(++m_case));
        QDir().mkpath(path);
        return path;
    }

    // Returns the full path, so a case can create a file and hand it to an operation in one
    // expression.
    static QString write(const QString& dir, const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir).filePath(name);
        writeFile(path, bytes);
        return path;
    }

private Q_SLOTS:
    // The input has CR LF line ends, a cue of two lines and times past the minute and the hour, so
    // that each of these passes through both converters.
    void convertMatchesTheStandardTool() {
        const QString dir = folder();
        const QString srt = write(dir, u"x.srt"_qs,
                                  "1\r\n00:00:01,250 --> 00:00:03,500\r\nFirst line\r\nsecond line\r\n\r\n"
                                  "2\r\n00:01:02,003 --> 00:01:04,750\r\nAnother cue\r\n\r\n"
                                  "3\r\n01:00:00,000 --> 01:00:01,000\r\nLast\r\n");
        SubtitleConvertConfig config;  // WebVTT
        const QString output = only(runOperation<SubtitleConvertOperation>({srt}, &config));
        QCOMPARE(QFileInfo(output).fileName(), u"x (converted).vtt"_qs);
        const QString reference = QDir(dir).filePath(u"ref.vtt"_qs);
        // ffmpeg picks WebVTT from the extension of the reference file; -nostdin keeps it from
        // reading the test's own input.
        mustRun(u"ffmpeg"_qs, {u"-nostdin"_qs, u"-v"_qs, u"error"_qs, u"-i"_qs, srt, reference});
        // Both files go through the same parser, so differences in layout between the two writers
        // don't count, just times and text.
        const Cues ours = parseSRTVTT(QString::fromUtf8(readAll(output)));
        // Checked first, because two empty lists would also compare equal below.
        QCOMPARE(ours.size(), 3);
        QCOMPARE(describe(ours), describe(parseSRTVTT(QString::fromUtf8(readAll(reference)))));
    }

    // Covers a file with nothing to convert, two inputs competing for one output name, and an SSA
    // script turned into ASS and SRT.
    void convertCases() {
        const QString dir = folder();
        // Every cue blank: nothing to convert, and the run (of that one file) fails.
        const QString blank = write(dir, u"blank.srt"_qs, "1\n00:00:01,000 --> 00:00:02,000\n \n\n");
        SubtitleConvertConfig vtt;
        // QFAIL records the failure and returns from the slot, so the catch block is reached only
        // when the operation throws.
        try {
            runOperation<SubtitleConvertOperation>({blank}, &vtt);
            QFAIL("converted a file without cues");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(),
                     u"Zintu can't run this on these files. No cues found in blank.srt."_qs);
        }

        // Two inputs with one stem: the second to reserve its name gets the number.
        const QString a1 = write(dir, u"a.srt"_qs, "1\n00:00:01,000 --> 00:00:02,000\nA\n");
        const QString a2 = write(dir, u"a.vtt"_qs, "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n");
        const OperationResult both = runOperation<SubtitleConvertOperation>({a1, a2}, &vtt);
        QStringList names;
        for (const OutputFile& out : both.outputs) names.append(QFileInfo(out.path()).fileName());
        // Sorted because the order of the outputs is not part of what is checked. The numbered
        // name comes first, since a space sorts before a full stop.
        names.sort();
        QCOMPARE(names, (QStringList{u"a (converted) (1).vtt"_qs, u"a (converted).vtt"_qs}));

        // SSA in, ASS out: its own styles go, the fixed header comes; to SRT, override blocks go.
        const QString ssa =
            write(dir, u"Movie.SSA"_qs,
                  "[Script Info]\nScriptType: v4.00\n\n[V4 Styles]\nStyle: Mine,Comic Sans\n\n"
                  "[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,Mine,,0,0,0,,{\\i1}Hi{\\i0}, "
                  "there\\Nfriend\n");
        SubtitleConvertConfig ass;
        ass.setFormatName(u"ASS"_qs);
        const QString assOut = only(runOperation<SubtitleConvertOperation>({ssa}, &ass));
        QCOMPARE(QFileInfo(assOut).fileName(), u"Movie (converted).ass"_qs);
        // The expected header is what renderASS gives for no cues, so this comparison follows the
        // header if it changes. The comma in "Hi, there" belongs to the text, which is the last
        // field of a Dialogue line; splitting at every comma would cut it.
        QCOMPARE(
            QString::fromUtf8(readAll(assOut)),
            renderASS({}) + u"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there\\Nfriend\n"_qs);
        SubtitleConvertConfig srt;
        srt.setFormatName(u"SRT"_qs);
        // In SRT the \N of the script has to become a real line break, and the numbering starts at
        // 1.
        QCOMPARE(readAll(only(runOperation<SubtitleConvertOperation>({ssa}, &srt))),
                 QByteArray("1\n00:00:01,000 --> 00:00:02,000\nHi, there\nfriend\n\n"));
    }

    // Bytes that are no subtitle text fail every operation that reads cues, and nothing is written;
    // shifting refuses an empty file and a script without a Dialogue line as converting does.
    void notSubtitleText_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // The bytes are left uninitialized here because the loop below fills every one of them.
        QByteArray binary(4096, Qt::Uninitialized);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. The upper
        // bound of bounded() is exclusive, which makes the values 0 to 255.
        QRandomGenerator random(35);
        for (char& byte : binary) byte = char(random.bounded(256));
        const QByteArray words = "Nothing here is timed.\n";
        // Gives one row per operation name; notSubtitleText() chooses the operation by comparing
        // this string, and anything but "convert" or "shift" ends up as a merge.
        for (const QString& operation : {u"convert"_qs, u"shift"_qs, u"merge"_qs})
            QTest::addRow("%s binary", qPrintable(operation)) << operation << u"binary.srt"_qs << binary;
        QTest::addRow("convert words") << u"convert"_qs << u"words.srt"_qs << words;
        QTest::addRow("shift words") << u"shift"_qs << u"words.srt"_qs << words;
        QTest::addRow("convert no bytes") << u"convert"_qs << u"empty.srt"_qs << QByteArray();
        QTest::addRow("shift no bytes") << u"shift"_qs << u"empty.srt"_qs << QByteArray();
        QTest::addRow("shift script of no bytes") << u"shift"_qs << u"empty.ass"_qs << QByteArray();
        // The script has a timed Comment line, which does not count as a cue: a file with nothing
        // else in it is refused.
        QTest::addRow("shift script without a Dialogue line")
            << u"shift"_qs << u"comments.ass"_qs
            << QByteArray(
                   "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                   "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\n");
    }

    void notSubtitleText() {
        // QFETCH finds a column by the variable's name, so names and types here have to match
        // those added in notSubtitleText_data().
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString dir = folder();
        const QString path = write(dir, name, bytes);
        try {
            if (operation == u"convert") {
                SubtitleConvertConfig config;
                runOperation<SubtitleConvertOperation>({path}, &config);
            } else if (operation == u"shift") {
                SubtitleShiftConfig config;
                // One second, so that the refusal is seen with a real shift and not with the
                // default of none.
                config.setOffset(1);
                runOperation<SubtitleShiftOperation>({path}, &config);
            } else {
                SubtitleMergeConfig config;
                runOperation<SubtitleMergeOperation>({path}, &config);
            }
            QFAIL("made a subtitle file from no subtitle text");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(),
                     u"Zintu can't run this on these files. No cues found in "_qs + name + u'.');
        }
        // Exactly the input may remain. Hidden files are listed too, so a temporary file with a
        // leading dot would also fail this.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // A NUL reads as U+FFFD, as WebVTT reads it: the cue it stands in stays, and so do the others.
    void nulReadsAsReplacement_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // The three rows hold the same two cues, "A", NUL, "B" from 1 to 2 s and "C" from 3 to 4
        // s, so one expected text serves all formats.
        QTest::newRow("vtt")
            << u"nul.vtt"_qs
            << literal("WEBVTT\n\n00:01.000 --> 00:02.000\nA\0B\n\n00:03.000 --> 00:04.000\nC\n");
        QTest::newRow("srt") << u"nul.srt"_qs
                             << literal(
                                    "1\n00:00:01,000 --> 00:00:02,000\nA\0B\n\n"
                                    "2\n00:00:03,000 --> 00:00:04,000\nC\n");
        QTest::newRow("ass") << u"nul.ass"_qs
                             << literal(
                                    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A\0B\n"
                                    "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,C\n");
    }

    void nulReadsAsReplacement() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        // Makes sure the NUL survived into the test data; if the literal had been cut at it, the
        // case would be testing something else.
        QCOMPARE(bytes.count('\0'), 1);
        const QString path = write(folder(), name, bytes);
        SubtitleConvertConfig srt;
        srt.setFormatName(u"SRT"_qs);
        QCOMPARE(QString::fromUtf8(readAll(only(runOperation<SubtitleConvertOperation>({path}, &srt)))),
                 u"1\n00:00:01,000 --> 00:00:02,000\nA\uFFFDB\n\n2\n00:00:03,000 --> 00:00:04,000\nC\n\n"_qs);
    }

    // A whole SRT in UTF-16 with its mark, cut one byte into its last character: the mark decides,
    // and the byte left over reads as U+FFFD.
    void utf16CutShortKeepsItsCues() {
        // FF FE is the byte-order mark of little-endian UTF-16, which is why the loop appends the
        // low byte of each character before the high one.
        QByteArray utf16("\xFF\xFE");
        for (const QChar c : u"1\n00:00:01,000 --> 00:00:02,000\nHi\n"_qs)
            utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        // The last character is the line feed, stored as 0A 00. Without its second byte, the 0A
        // stands alone and can't be read as a line end, so the replacement character lands right
        // behind "Hi".
        utf16.chop(1);
        const QString path = write(folder(), u"odd.srt"_qs, utf16);
        SubtitleConvertConfig srt;
        srt.setFormatName(u"SRT"_qs);
        QCOMPARE(QString::fromUtf8(readAll(only(runOperation<SubtitleConvertOperation>({path}, &srt)))),
                 u"1\n00:00:01,000 --> 00:00:02,000\nHi\uFFFD\n\n"_qs);
    }

    // Shifting a script moves the times of its events and keeps every other byte: its byte-order
    // mark, CR LF line ends, styles, positions, karaoke, drawings, comments and embedded fonts.
    void shiftScriptKeepsEveryOtherByte() {
        const QString dir = folder();
        // The Format line of the events names five fields, fewer than usual, so start and end are
        // followed directly by style and text. The literal is split between \xBC and "ber" because
        // b and e are hex digits and would otherwise be taken into the escape.
        const QByteArray script =
            "\xEF\xBB\xBF[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 640\r\n\r\n"
            "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour\r\n"
            "Style: Top,Arial,20,&H00FFFFFF\r\nStyle: Sign,DejaVu Serif,36,&H0000FFFF\r\n\r\n"
            "[Events]\r\nFormat: Layer, Start, End, Style, Text\r\n"
            "Dialogue: 0,0:00:01.00,0:00:02.50,Top,{\\pos(320,40)\\k20}Ka{\\k30}ra\\Noke, \xC3\xBC"
            "ber\r\n"
            "Comment: 0,0:00:00.20,0:00:04.00,Sign,timing note\r\n"
            "Dialogue: 2,0:00:03.00,0:00:05.00,Sign,{\\p1\\c&H0000FF&}m 0 0 l 100 0 100 100 0 "
            "100{\\p0}\r\n\r\n"
            "[Fonts]\r\nfontname: sign_0.ttf\r\n!!!!\"(,=A<L*2M=&1%8ZE\r\n";
        const QString input = write(dir, u"Karaoke.ass"_qs, script);
        // Each call runs the operation again on the same untouched input, so shifts never add up
        // from one call to the next.
        const auto shiftedFile = [&](double seconds) {
            SubtitleShiftConfig config;
            config.setOffset(seconds);
            return only(runOperation<SubtitleShiftOperation>({input}, &config));
        };
        const auto shifted = [&](double seconds) { return readAll(shiftedFile(seconds)); };
        QByteArray later = script;
        // Start and end are replaced together as a pair. Replacing single times would go wrong:
        // 0:00:04.00 is both the new end of the first line and the old end of the Comment line, so
        // a later step would move it a second time.
        later.replace("0:00:01.00,0:00:02.50", "0:00:02.50,0:00:04.00")
            .replace("0:00:00.20,0:00:04.00", "0:00:01.70,0:00:05.50")
            .replace("0:00:03.00,0:00:05.00", "0:00:04.50,0:00:06.50");
        const QString laterPath = shiftedFile(1.5);
        QCOMPARE(readAll(laterPath), later);
        // A standard reader finds the same events in the shifted script, each 1.5 s later.
        const auto readByFFmpeg = [](const QString& path) {
            // The "-" makes ffmpeg write its SRT to standard output, which mustRun returns.
            return parseSRTVTT(QString::fromUtf8(mustRun(
                u"ffmpeg"_qs, {u"-v"_qs, u"error"_qs, u"-i"_qs, path, u"-f"_qs, u"srt"_qs, u"-"_qs})));
        };
        Cues expected = readByFFmpeg(input);
        // Two of the three events, because the Comment line is not shown as a subtitle. The check
        // also keeps the next comparison from passing on two empty lists.
        QCOMPARE(expected.size(), 2);
        for (Cue& cue : expected) cue.start += 1500, cue.end += 1500;
        QCOMPARE(describe(readByFFmpeg(laterPath)), describe(expected));
        // A shift of zero has to give back the script byte for byte.
        QCOMPARE(shifted(0), script);
        QByteArray earlier = script;
        // Start and end are each held at zero by themselves. At -3.5 s the Comment line from 0.20
        // to 4.00 becomes 0.00 to 0.50, while the first line, from 1.00 to 2.50, shrinks to zero
        // length but stays in the file.
        earlier.replace("0:00:01.00,0:00:02.50", "0:00:00.00,0:00:00.00")
            .replace("0:00:00.20,0:00:04.00", "0:00:00.00,0:00:00.50")
            .replace("0:00:03.00,0:00:05.00", "0:00:00.00,0:00:01.50");
        QCOMPARE(shifted(-3.5), earlier);
    }

    // The conversion is given no charset, so it has to recognise CP1251 from the bytes. The
    // original UTF-8 text, read by the same parser, is the measure.
    void convertKeepsALegacyCharset() {
        const QString dir = folder();
        const QByteArray original = twentyCues(u"Привет, как дела? Это проверка субтитров."_qs);
        const QString utf8 = write(dir, u"ru-utf8.srt"_qs, original);
        const QString cp1251 = write(
            dir, u"ru.srt"_qs, mustRun(u"iconv"_qs, {u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, u"CP1251"_qs, utf8}));
        SubtitleConvertConfig vtt;
        const QString output = only(runOperation<SubtitleConvertOperation>({cp1251}, &vtt));
        QCOMPARE(describe(parseSRTVTT(QString::fromUtf8(readAll(output)))),
                 describe(parseSRTVTT(QString::fromUtf8(original))));
    }

    // Covers offsets in both directions, the file formats, the status text and the limits of the
    // configuration.
    void shiftCases() {
        const QString dir = folder();
        const QString srt =
            write(dir, u"a.srt"_qs,
                  "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:10,000 --> 00:00:20,000\nTen\n");
        SubtitleShiftConfig later;
        later.setOffset(0.1);
        // The case passes a context of its own so that it can read the status once the run is
        // over.
        OperationContext context(1, {});
        const QString shifted = only(runOperation<SubtitleShiftOperation>({srt}, &later, context));
        QCOMPARE(QFileInfo(shifted).fileName(), u"a (shifted).srt"_qs);
        // 0.1 has no exact binary form, yet the times must move by exactly 100 ms: 1000 becomes
        // 1100. The output ends in a blank line the input lacked, because an SRT is written anew
        // from its cues and not patched in place as a script is.
        QCOMPARE(
            readAll(shifted),
            QByteArray("1\n00:00:01,100 --> 00:00:02,100\nOne\n\n2\n00:00:10,100 --> 00:00:20,100\nTen\n\n"));
        QCOMPARE(context.status(), u"Shifted a.srt by +0.1s"_qs);

        // Earlier than the film's start: clamped to zero and kept.
        SubtitleShiftConfig earlier;
        earlier.setOffset(-30);
        // At -30 s even the latest time, 20 s, falls before zero, so both cues end up as 0 to 0
        // with their text and numbers kept.
        QCOMPARE(
            readAll(only(runOperation<SubtitleShiftOperation>({srt}, &earlier))),
            QByteArray("1\n00:00:00,000 --> 00:00:00,000\nOne\n\n2\n00:00:00,000 --> 00:00:00,000\nTen\n\n"));

        // An SSA file keeps its format under the extension "ass"; no shift still reports +0.0s.
        const QString ssa =
            write(dir, u"Movie.SSA"_qs, "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n");
        // A fresh configuration has an offset of zero; it is used again for the files below.
        SubtitleShiftConfig none;
        OperationContext zero(1, {});
        const QString assOut = only(runOperation<SubtitleShiftOperation>({ssa}, &none, zero));
        QCOMPARE(QFileInfo(assOut).fileName(), u"Movie (shifted).ass"_qs);
        QVERIFY(readAll(assOut).endsWith("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n"));
        QCOMPARE(zero.status(), u"Shifted Movie.SSA by +0.0s"_qs);

        // No cues is no error here: an empty document of the file's own format.
        const QString blank = write(dir, u"blank.vtt"_qs, "WEBVTT\n\n00:01.000 --> 00:02.000\n\n");
        // This file has a timing line without text, which leaves just the header. It differs from
        // a file with no timing at all, which notSubtitleText() expects to be refused, and
        // converting is stricter: it refuses a file of blank cues.
        QCOMPARE(readAll(only(runOperation<SubtitleShiftOperation>({blank}, &none))),
                 QByteArray("WEBVTT\n\n"));

        // Every millisecond is kept, whatever the shift and the format.
        for (const auto& [name, text, zeroShift, oneLater] :
             {std::tuple{u"ms.srt"_qs, QByteArray("1\n00:00:01,001 --> 00:00:02,999\nA\n"),
                         QByteArray("00:00:01,001 --> 00:00:02,999"),
                         QByteArray("00:00:01,002 --> 00:00:03,000")},
              std::tuple{u"ms.vtt"_qs, QByteArray("WEBVTT\n\n00:00:01.001 --> 00:00:02.999\nA\n"),
                         QByteArray("00:00:01.001 --> 00:00:02.999"),
                         QByteArray("00:00:01.002 --> 00:00:03.000")},
              std::tuple{u"ms.ass"_qs, QByteArray("Dialogue: 0,0:00:01.01,0:00:02.99,Default,,0,0,0,,A\n"),
                         QByteArray("0:00:01.01,0:00:02.99"), QByteArray("0:00:01.01,0:00:02.99")}}) {
            const QString file = write(dir, name, text);
            SubtitleShiftConfig byOne;
            // One millisecond takes 1001 to 1002 and 2999 to 3000, the latter carrying into the
            // seconds. ASS times have two decimals, so 1010 + 1 = 1011 ms is still written as
            // 0:00:01.01 and the expected text for that format doesn't change.
            byOne.setOffset(0.001);
            // Looks for the timing alone, as the formats differ in what surrounds it. The file
            // name is the failure message and tells which format broke.
            QVERIFY2(readAll(only(runOperation<SubtitleShiftOperation>({file}, &none))).contains(zeroShift),
                     qPrintable(name));
            QVERIFY2(readAll(only(runOperation<SubtitleShiftOperation>({file}, &byOne))).contains(oneLater),
                     qPrintable(name));
        }

        QCOMPARE(SubtitleShiftConfig::formatOffset(-2.5), u"-2.5s"_qs);
        SubtitleShiftConfig clamped;
        clamped.setOffset(99);
        // The setter limits the value, so an offset of 99 is stored as 30 and no error is raised.
        QCOMPARE(clamped.offset(), 30.0);
    }

    // Covers order, naming, the summary and the failures of a merge, using one SRT and one WebVTT
    // file as input.
    void merge() {
        const QString dir = folder();
        const QString a = write(
            dir, u"a.srt"_qs,
            "1\n00:00:10,000 --> 00:00:12,000\nTen from a\n\n2\n00:00:20,000 --> 00:00:22,000\nTwenty\n");
        // These cues are out of time order, and the one at 10 s ends at 11 s, before the one of
        // the first file that also starts at 10 s. It still comes second in the expected output,
        // so end times don't decide between equal starts.
        const QString b =
            write(dir, u"b.vtt"_qs,
                  "WEBVTT\n\n00:15.000 --> 00:16.000\nFifteen\n\n00:10.000 --> 00:11.000\nTen from b\n");
        SubtitleMergeConfig srt;
        const OperationResult result = runOperation<SubtitleMergeOperation>({a, b}, &srt);
        QCOMPARE(QFileInfo(only(result)).fileName(), u"a (merged).srt"_qs);
        // The summary is optional; when it is absent the empty string fails the comparison without
        // touching a missing value.
        QCOMPARE(result.summary.value_or(QString()), u"Merged 2 subtitle files into 4 cues."_qs);
        // Time order; equal starts keep input order.
        QCOMPARE(
            readAll(only(result)),
            QByteArray(
                "1\n00:00:10,000 --> 00:00:12,000\nTen from a\n\n2\n00:00:10,000 --> 00:00:11,000\nTen from "
                "b\n\n"
                "3\n00:00:15,000 --> 00:00:16,000\nFifteen\n\n4\n00:00:20,000 --> 00:00:22,000\nTwenty\n\n"));

        // The first input names the output even without cues; a file without cues is counted.
        const QString empty = write(dir, u"empty.ass"_qs, "[Script Info]\n");
        SubtitleMergeConfig vtt;
        vtt.setFormatName(u"VTT"_qs);
        const OperationResult named = runOperation<SubtitleMergeOperation>({empty, b}, &vtt);
        QCOMPARE(QFileInfo(only(named)).fileName(), u"empty (merged).vtt"_qs);
        // Two files are counted although one gave no cues; both cues come from b.vtt.
        QCOMPARE(named.summary.value_or(QString()), u"Merged 2 subtitle files into 2 cues."_qs);

        try {
            runOperation<SubtitleMergeOperation>({empty}, &srt);
            QFAIL("merged nothing into a file");
        } catch (const OperationError& error) {
            // The message names no file here. The binary file in notSubtitleText() does get named,
            // since there the input itself is at fault and not the empty total.
            QCOMPARE(error.userMessage(), u"Zintu can't run this on these files. No cues found."_qs);
        }

        // An input that cannot be read fails the run instead of quietly adding nothing.
        const QString gone = write(dir, u"gone.srt"_qs, "1\n00:00:01,000 --> 00:00:02,000\nX\n");
        // The list is built while the file still exists, so that its loss is met during the run
        // and not while inputs are gathered.
        const InputList inputs = inputsFor({a, gone});
        QVERIFY(QFile::remove(gone));
        // Taken after the removal, so the listing at the end differs only if the failed run left
        // something behind.
        const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        try {
            runOnInputs<SubtitleMergeOperation>(inputs, &srt, OperationContext(2, {}));
            QFAIL("merged over an unreadable input");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), u"Couldn't read gone.srt \u2014 it was removed."_qs);
        }
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), before);

        // Another configuration class is refused.
        SubtitleConvertConfig wrong;
        // The configuration is passed as a pointer, so a wrong class is not caught by the compiler
        // here; it is refused when the operation runs.
        try {
            runOperation<SubtitleMergeOperation>({a}, &wrong);
            QFAIL("ran with a foreign configuration");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), u"Zintu can't run this on these files. Bad config."_qs);
        }
    }

    // Each row names a charset and a text it can represent, since iconv would fail on a character
    // it can't write.
    void repairMatchesIconv_data() {
        QTest::addColumn<QString>("charset");  // as iconv names it
        QTest::addColumn<QString>("text");
        QTest::newRow("cp1251 Russian")
            << "CP1251" << u"Привет, как дела? Съешь же ещё этих мягких булок."_qs;
        QTest::newRow("cp1252 French") << "CP1252" << u"L’été coûte 5 € à Noël, n’est-ce pas ? Déjà vu."_qs;
        QTest::newRow("ISO-8859-1 German") << "ISO-8859-1" << u"Größe, Straße, Äpfel und Öl für Übermut."_qs;
        QTest::newRow("Shift_JIS") << "SHIFT_JIS"
                                   << u"こんにちは、世界。今日はいい天気ですね。字幕の試験です。"_qs;
        // Asked for plain "UTF-16", iconv puts a byte-order mark in front, and that mark settles
        // the charset.
        QTest::newRow("UTF-16 with mark") << "UTF-16" << u"Привет, 世界! Ça va?"_qs;
    }

    void repairMatchesIconv() {
        QFETCH(QString, charset);
        QFETCH(QString, text);
        const QString dir = folder();
        const QByteArray original = twentyCues(text);
        const QString utf8 = write(dir, u"original.txt"_qs, original);
        const QString legacy = write(dir, u"Movie.SRT"_qs,
                                     mustRun(u"iconv"_qs, {u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, charset, utf8}));
        // Confirms that the row really has something to repair; if the bytes were already the
        // UTF-8 original, the checks below would prove little.
        QVERIFY(readAll(legacy) != original);
        OperationContext context(1, {});
        // This operation takes no configuration, hence the null pointer.
        const QString output = only(runOperation<SubtitleEncodingFixOperation>({legacy}, nullptr, context));
        // The extension keeps its capitals, unlike a conversion, which writes the extension of its
        // target format.
        QCOMPARE(QFileInfo(output).fileName(), u"Movie (utf8).SRT"_qs);
        QCOMPARE(context.status(), u"Re-encoded Movie.SRT as UTF-8"_qs);
        const QString detected = QString::fromUtf8(mustRun(u"uchardet"_qs, {legacy})).trimmed();
        // An independent reading: uchardet names the charset and iconv decodes with it. The
        // comparison with the original after it shows that this common reading is also the right
        // one.
        QCOMPARE(readAll(output), mustRun(u"iconv"_qs, {u"-f"_qs, detected, u"-t"_qs, u"UTF-8"_qs, legacy}));
        QCOMPARE(readAll(output), original);
    }

    // The detector reads on past a long stretch of plain ASCII (English credits, say) to the text
    // that names the charset.
    void repairAfterLongAsciiHead() {
        const QString dir = folder();
        const QByteArray original =
            twentyCues(u"Opening credits, in plain English letters only"_qs).repeated(200) +
            twentyCues(u"Привет, как дела? Съешь же ещё этих мягких булок."_qs);
        // D0 is the first byte of the first Cyrillic letter in UTF-8. The part before it is plain
        // ASCII, which takes the same bytes in CP1251, so the offset holds for the converted file
        // too: 4000 cues of at least 82 bytes, over 320000 bytes in all.
        QVERIFY(original.indexOf("\xD0") > 128 * 1024);
        const QString utf8 = write(dir, u"original.txt"_qs, original);
        const QString legacy =
            write(dir, u"Credits.srt"_qs,
                  mustRun(u"iconv"_qs, {u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, u"CP1251"_qs, utf8}));
        QCOMPARE(readAll(only(runOperation<SubtitleEncodingFixOperation>({legacy}))), original);
    }

    // Read in pieces, a multi-byte charset's character split between two pieces comes out whole.
    void multiByteTextInPieces() {
        const QString dir = folder();
        // "ab" puts the end of the first piece (1 MiB) inside a two-byte character.
        const QString text = u"ab"_qs + u"字幕の試験です。こんにちは、世界。\n"_qs.repeated(40000);
        const QString utf8 = write(dir, u"long.txt"_qs, text.toUtf8());
        const QString sjis =
            write(dir, u"long.sjis"_qs,
                  mustRun(u"iconv"_qs, {u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, u"SHIFT_JIS"_qs, utf8}));
        // In Shift_JIS a line is 17 characters of two bytes and a line feed, 35 bytes. Behind
        // "ab", the first 1048576 bytes hold 29959 lines and 9 bytes more, an odd number, so the
        // cut falls inside the fifth character. Changing the text or the prefix means working this
        // out again.
        QVERIFY(QFileInfo(sjis).size() > (qint64(1) << 20) + 1000);
        const std::optional<TextEncoding> encoding =
            detectFileEncoding(sjis, nullptr, UnknownCharset::refuse);
        QVERIFY(encoding);
        // Pins the kind, so that the pieces below really take the path for charsets with
        // characters of several bytes.
        QCOMPARE(encoding->kind, TextEncoding::Kind::multiByte);
        QString decoded;
        int pieces = 0;
        // Each piece is a view, so its text is appended to a string that outlives the callback.
        forEachTextPiece(sjis, *encoding, [&](QStringView piece) {
            decoded += piece;
            ++pieces;
        });
        // With a single piece nothing would have been split, and the comparison below would say
        // nothing about the seam.
        QVERIFY(pieces > 1);
        QCOMPARE(decoded, text);
    }

    // Files longer than the head the charset is chosen from, with a character cut by the end of
    // that head where the charset has characters of several bytes, come out as iconv reads them.
    void longRepairMatchesIconv_data() {
        QTest::addColumn<QString>("charset");  // as iconv names it
        QTest::addColumn<QString>("line");
        // False where every character is one byte and no cut can fall inside one; the search for a
        // fitting shift is then skipped.
        QTest::addColumn<bool>("cut");
        QTest::newRow("cp1251") << "CP1251"
                                << u"Съешь же ещё этих мягких французских булок, да выпей чаю.\n"_qs << false;
        QTest::newRow("Shift_JIS") << "SHIFT_JIS" << u"字幕の試験です。こんにちは、世界。\n"_qs << true;
        QTest::newRow("GB18030") << "GB18030" << u"中文字幕测试，你好世界！今天天气很好。\n"_qs << true;
        // The head has an even number of bytes, so it can't split a two-byte unit of UTF-16. Only
        // a surrogate pair can be cut, which is why this line has emoji in it.
        QTest::newRow("UTF-16 pairs") << "UTF-16" << u"😀 Привет 😁 世界\n"_qs << true;
        QTest::newRow("UTF-8") << "UTF-8" << u"Ünïcödé 😀 текст 世界\n"_qs << true;
    }

    void longRepairMatchesIconv() {
        QFETCH(QString, charset);
        QFETCH(QString, line);
        QFETCH(bool, cut);
        // 1 MiB. The search below proves a cut character for a head of this size alone, so the
        // value has to follow the size the detection reads.
        constexpr qsizetype kHead = qsizetype(1) << 20;
        const QString dir = folder();
        // Leading letters shift the text until the head ends inside a character.
        for (int shift = 0; shift < 16; ++shift) {
            // The count is reckoned in UTF-16 units, and each of them takes at least one byte in
            // these charsets, so the file comes to about 1.5 MiB or more and reaches well past the
            // head.
            const QByteArray original =
                (QString(shift, u'a') + line.repeated(int(kHead * 3 / 2 / line.size()))).toUtf8();
            const QString utf8 = write(dir, u"original.txt"_qs, original);
            const QByteArray legacy = mustRun(u"iconv"_qs, {u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, charset, utf8});
            QVERIFY(legacy.size() > kHead);
            const QString head = write(dir, u"head.txt"_qs, legacy.first(kHead));
            // iconv reads the head alone. Success means it ends between two characters, so the
            // next shift is tried; a failure means the last character is incomplete, which is the
            // case wanted.
            if (cut && runTool(u"iconv"_qs, {u"-f"_qs, charset, u"-t"_qs, u"UTF-8"_qs, head}).exitCode == 0)
                continue;
            const QString input = write(dir, u"Long %1.srt"_qs.arg(shift), legacy);
            QCOMPARE(readAll(only(runOperation<SubtitleEncodingFixOperation>({input}))), original);
            // One fitting shift is enough, so the remaining ones are not run.
            return;
        }
        // Reached when all sixteen shifts left the head ending between characters; the row would
        // then have tested nothing.
        QFAIL("no shift puts the end of the head inside a character");
    }

    // Where the bytes after the head belie the charset the head suggests, the whole file decides,
    // as it always has: a file no charset reads whole is refused, and nothing is left of it.
    void headBeliedByTheRest_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        // E9 opens a three-byte sequence in UTF-8, but a line feed follows, so the file is not
        // valid UTF-8. In the next row E2 82 lacks its third byte at the end of the file.
        QTest::newRow("UTF-8, then a Latin-1 byte") << QByteArray("caf\xC3\xA9 ") << QByteArray("caf\xE9\n");
        QTest::newRow("UTF-8, then a sequence cut short at the end")
            << QByteArray("caf\xC3\xA9 ") << QByteArray("end \xE2\x82");
    }

    void headBeliedByTheRest() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        const QString dir = folder();
        // 3 << 19 is 1.5 MiB, or 262144 copies of the six-byte head, so the tail that spoils the
        // file lies beyond the first MiB.
        QByteArray bytes = head.repeated(int((qsizetype(3) << 19) / head.size()));
        bytes += tail;
        const QString input = write(dir, u"mixed.srt"_qs, bytes);
        try {
            runOperation<SubtitleEncodingFixOperation>({input});
            QFAIL("decoded a file no charset reads whole");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(),
                     u"Zintu can't run this on these files. Couldn't decode mixed.srt."_qs);
        }
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{u"mixed.srt"_qs});
    }

    // One byte the Greek pages leave unassigned, after a megabyte and a half of Greek cues, does not
    // make the file unreadable: that byte alone comes out as U+FFFD, and the run says so.
    void strayByteReplacedAndSaid() {
        const QString dir = folder();
        // The division rounds down, so the text is whole lines and less than one line short of 1.5
        // MiB.
        const QByteArray head = greekLine().repeated(int((qsizetype(3) << 19) / greekLine().size()));
        const QString input = write(dir, u"mixed.srt"_qs, head + "x\xD2\n");
        const OperationResult result = runOperation<SubtitleEncodingFixOperation>({input});
        // The same text without the last line. iconv converts just this part, and the expected
        // form of the stray line is added by hand, with EF BF BD as the UTF-8 form of U+FFFD.
        const QString body = write(dir, u"body.txt"_qs, head);
        QVERIFY(readBytes(QDir(dir).filePath(u"mixed (utf8).srt"_qs)) ==
                mustRun(u"iconv"_qs, {u"-f"_qs, u"ISO-8859-7"_qs, u"-t"_qs, u"UTF-8"_qs, body}) +
                    "x\xEF\xBF\xBD\n");
        // The summary names the charset the detection chose, Windows-1253, though iconv wrote the
        // text as ISO-8859-7. The comparison above shows that both read these letters alike. Only
        // the end is compared, leaving the start of the summary open.
        QVERIFY2(
            result.summary &&
                result.summary->endsWith(
                    u" mixed.srt: read as Windows-1253, in which 1 byte is no text; each was replaced by "
                    u"the character \u2018\uFFFD\u2019."_qs),
            qPrintable(result.summary.value_or(QString())));
    }

    // The repair holds a piece of the file at a time, not the file and two copies of its text.
    void longRepairMemoryStaysFlat() {
        const QString dir = folder();
        const QByteArray line = twentyCues(u"Съешь же ещё этих мягких булок"_qs);
        const QString utf8 = write(dir, u"cues.txt"_qs, line);
        const QByteArray legacy = mustRun(u"iconv"_qs, {u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, u"CP1251"_qs, utf8});
        const QString small = write(dir, u"small.srt"_qs, legacy);
        const QString large =
            write(dir, u"large.srt"_qs, legacy.repeated(int((qsizetype(48) << 20) / legacy.size())));
        // The program runs as a process of its own, so its peak memory isn't mixed with that of
        // the test. The run on twenty cues measures what the program needs in any case.
        const MeasuredRun baseline = runMeasured(zintuBinary(), {u"run"_qs, u"subtitle.encoding"_qs, small});
        const MeasuredRun run =
            runMeasured(zintuBinary(), {u"run"_qs, u"subtitle.encoding"_qs, large}, 600000);
        QCOMPARE(baseline.exitCode, 0);
        QCOMPARE(run.exitCode, 0);
        // A peak of zero would make the difference below meaningless.
        QVERIFY(baseline.peakKiB > 0 && run.peakKiB > 0);
        // The 48 MiB file, read whole and decoded, took some 200 MiB more than the small one.
        QVERIFY2(run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(24 * 1024),
                 qPrintable(u"%1 KiB against %2 KiB"_qs.arg(run.peakKiB).arg(baseline.peakKiB)));
        // Shows that the whole file was converted, as a run that stopped early would also use
        // little memory. The expected size is the UTF-8 length of the twenty cues times the same
        // number of copies as above.
        QCOMPARE(QFileInfo(QDir(dir).filePath(u"large (utf8).srt"_qs)).size(),
                 qint64(line.size()) * ((qsizetype(48) << 20) / legacy.size()));
    }

    // Covers bytes that fit no charset, files that need no repair, and files over the size limit.
    void repairRefusals() {
        const QString dir = folder();
        QRandomGenerator random(19);
        QByteArray noise(4096, Qt::Uninitialized);
        for (char& c : noise) c = char(random.bounded(256));
        const QString x = write(dir, u"x.srt"_qs, noise);
        try {
            runOperation<SubtitleEncodingFixOperation>({x});
            QFAIL("decoded random bytes");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), u"Zintu can't run this on these files. Couldn't decode x.srt."_qs);
        }

        // Empty and valid UTF-8 files come out as they went in.
        const QString empty = write(dir, u"empty.vtt"_qs, {});
        // readAll gives "<missing>" for an absent file, so this also shows that an empty output
        // was really written.
        QCOMPARE(readAll(only(runOperation<SubtitleEncodingFixOperation>({empty}))), QByteArray());
        const QByteArray valid = twentyCues(u"naïve café"_qs);
        const QString good = write(dir, u"good.srt"_qs, valid);
        QCOMPARE(readAll(only(runOperation<SubtitleEncodingFixOperation>({good}))), valid);

        // Beyond the cap the file is refused before it is read (a sparse file: nothing to write).
        const QString big = QDir(dir).filePath(u"big.srt"_qs);
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The limit is 64 MiB and the file is one byte longer. The enclosing block closes it
            // before the operations open it.
            QVERIFY(file.resize((qint64(64) << 20) + 1));
        }
        // The unary plus turns each captureless lambda into a function pointer. Two lambdas have
        // different types, and the braced list needs one type for its elements.
        for (auto run : {+[](const QString& p) { runOperation<SubtitleEncodingFixOperation>({p}); },
                         +[](const QString& p) {
                             SubtitleConvertConfig config;
                             runOperation<SubtitleConvertOperation>({p}, &config);
                         }}) {
            try {
                // Both operations are expected to refuse with the same message.
                run(big);
                QFAIL("read a file beyond the cap");
            } catch (const OperationError& error) {
                QCOMPARE(error.userMessage(),
                         u"Zintu can't run this on these files. big.srt is too large."_qs);
            }
        }
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SubtitleOperationsTest)
#include "tst_subtitle_operations.moc"
