/*
 * Tests the contact, calendar and e-mail operations at two levels: the parsers and writers
 * directly, on short texts, and the whole operations on files in temporary folders. The describe
 * helpers flatten parsed results into one line, so a table row can state everything expected as a
 * string. Files the operations write are read back by other programs, such as Python's vobject and
 * icalendar, mlr and ripmime, so a mistake shared by our reader and writer still shows. Failures
 * are checked by their exact message and, in most cases, by the folder holding nothing new.
 */
#include "operations/contacts/CalendarOperation.h"
#include "operations/contacts/ContactText.h"
#include "operations/contacts/EmailOperation.h"
#include "operations/contacts/MimeMessage.h"
#include "operations/contacts/VCardOperations.h"
#include "textcodec/DelimitedText.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Nine fields make eight bars, empty ones included, so a contact with only a full name reads
// "B||||||||". The order is full name, first, last, e-mails, phones, organization, title, URL,
// note; several e-mails or phones are joined by a plus sign.
QString describe(const Contact& c) {
    return QStringList{c.fullName, c.first, c.last, c.emails.join(u'+'), c.phones.join(u'+'), c.organization,
                       c.title,    c.url,   c.note}
        .join(u'|');
}

QString describe(const QList<Contact>& contacts) {
    QStringList out;
    for (const Contact& c : contacts) out.append(describe(c));
    return out.join(QStringLiteral(" / "));
}

// Six fields, five bars: summary, start, end, location, description, UID. An event with only a
// summary reads "A|||||".
QString describe(const QList<CalendarEvent>& events) {
    QStringList out;
    for (const CalendarEvent& e : events)
        out.append(QStringList{e.summary, e.start, e.end, e.location, e.description, e.uid}.join(u'|'));
    return out.join(QStringLiteral(" / "));
}

// A message's fields, its text, then each attachment's name and bytes.
QString describe(const ParsedEmail& message) {
    // Only the subject and the body are shown of the message's own fields, and the body keeps its
    // place when empty: "cut |  | attachment-1=one". Latin-1 turns each byte into one character,
    // so no attachment byte is lost or merged in the comparison.
    QStringList out{message.subject, message.body};
    for (const ParsedEmail::Attachment& attachment : message.attachments)
        out.append(attachment.filename + u'=' + QString::fromLatin1(attachment.data));
    return out.join(QStringLiteral(" | "));
}

// Collects attachments in a list, the last entry being the open one. begin() must come before
// data() or restart(), which both work on that entry. restart() drops the bytes received so far
// but keeps the name, so the same attachment can be filled again from its start.
class AttachmentsInMemory final : public AttachmentSink {
public:
    QList<ParsedEmail::Attachment> list;
    void begin(const QString& filename) override { list.append({filename, {}}); }
    void data(QByteArrayView bytes) override { list.last().data.append(bytes); }
    void restart() override { list.last().data.clear(); }
    void end() override {}
};

// The message read as it is handed over `piece` bytes at a time.
ParsedEmail readInPieces(const QByteArray& bytes, qsizetype piece) {
    // The reader gets two things: a sink for the attachments and a function through which it can
    // ask again for bytes of the message it has been fed. Here both work from memory, and both
    // must outlive the reader, which is why they are declared first or passed in.
    AttachmentsInMemory sink;
    EmailReader reader(
        sink,
        [&](qint64 from, qint64 to, const std::function<void(QByteArrayView)>& hand) {
            // The range is half-open, from `from` up to but not including `to`, so its length is
            // to - from.
            hand(QByteArrayView(bytes).sliced(from, to - from));
        },
        QStringLiteral("m.eml"));
    // mid() shortens the last piece by itself: 10 bytes in pieces of 7 are fed as 7 and 3.
    for (qsizetype at = 0; at < bytes.size(); at += piece) reader.feed(bytes.mid(at, piece));
    ParsedEmail message = reader.finish();
    // The attachments went to the sink, so they are put into the message here for describe() to
    // show them as it does for parseEmail().
    message.attachments = sink.list;
    return message;
}

QString outputName(const OperationResult& result) {
    // value(0) gives an empty output when there is none, so a run without outputs fails the name
    // comparison instead of reading past the list.
    return QFileInfo(result.outputs.value(0).url.toLocalFile()).fileName();
}

// Debian's Python, which has the calendar and vCard readers the checks use.
QByteArray python(const QString& script, const QStringList& arguments) {
    // With -c the script's arguments begin at sys.argv[1].
    return mustRun(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
}

}  // namespace

class ContactsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readingVCards_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The group prefix "item1." and the parameters don't hide a property. N has the family
        // name first. Of two URLs the first is kept, and ORG gives its first component, trimmed.
        QTest::newRow("properties")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane Doe\r\nN:Doe;Jane;;;\r\n"
               "item1.EMAIL;TYPE=INTERNET:jane@example.com\r\nTEL;TYPE=CELL:+1 (555) 010-2\r\n"
               "URL:https://a.example\r\nURL:https://b.example\r\nORG: Acme ;Sales\r\n"
               "END:VCARD\r\n"
            << "Jane Doe|Jane|Doe|jane@example.com|+1 (555) 010-2|Acme||https://a.example|";
        // Without FN the full name is put together from N, first name before last; a missing part
        // leaves no stray space, so "N:;Jane" gives "Jane".
        QTest::newRow("names without FN")
            << "BEGIN:VCARD\nN:Doe;Jane\nEND:VCARD\nBEGIN:VCARD\nN:;Jane\nEND:VCARD\n"
            << "Jane Doe|Jane|Doe|||||| / Jane|Jane|||||||";
        // Unfolding removes the line break and one blank, so the second blank before "Lee" stays
        // as the space in the name. BEGIN and END are matched in any case.
        QTest::newRow("folding and escapes")
            << "begin:vcard\nFN:Ann\n  Lee\nNOTE:a\\nb\\, c\\; d\\\\\nend:vcard\n"
            << "Ann Lee||||||||a\nb, c; d\\";
        // END:VCARD with blanks after it doesn't close the card. FN:B therefore lands in the same
        // card and replaces A, and one contact comes out, not two.
        QTest::newRow("blanks after END") << "BEGIN:VCARD\nFN:A\nEND:VCARD  \nFN:B\nEND:VCARD\n"
                                          << "B||||||||";
        QTest::newRow("no card") << "FN:Nobody\n"
                                 << "";
        // A file cut off inside a card keeps what the card holds.
        QTest::newRow("cut off") << "BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B\nEMAIL:b@x"
                                 << "A|||||||| / B|||b@x|||||";
        // The unfinished card has a version and a property name without its colon, neither of
        // which says anything about a contact, so no empty contact is added for it.
        QTest::newRow("cut off before anything")
            << "BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN"
            << "A||||||||";
        // Each property is decoded with its own charset: =C3=BC is ü in UTF-8, =FC the same letter
        // in ISO-8859-1. QUOTED-PRINTABLE counts with or without "ENCODING=" before it. The "=" at
        // the end of a line joins "sec" and "ond", while an encoded =0D=0A stays in the note as a
        // line break.
        QTest::newRow("quoted-printable 2.1")
            << "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;Ren=C3="
               "A9e\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE:first line=0D=0Asec=\r\nond\r\n"
               "FN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Ren=E9e M=FCller\r\nEND:VCARD\r\n"
            << "Renée Müller|Renée|Müller||||||first line\r\nsecond";
        // The number is kept as written, its "tel:" included, and the last END needs no line break
        // after it.
        QTest::newRow("tel uri") << "BEGIN:VCARD\nVERSION:4.0\nFN:T\nTEL;VALUE=uri:tel:+1-555-0100\nEND:VCARD"
                                 << "T||||tel:+1-555-0100||||";
    }
    void readingVCards() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseVCards(text)), expected);
    }

    void readingCSV_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Headings are matched trimmed and in any case, through aliases such as Mobile for a
        // phone. A second plain e-mail column is passed over, so z@x is missing, but a numbered
        // heading like "Phone 3" adds another value: 1+3.
        QTest::newRow("aliases") << " NAME ,E-mail,\tMobile ,Company,email,Phone 3\nAnn,a@x,1,Acme,z@x,3\n"
                                 << "Ann|||a@x|1+3|Acme|||";
        // Doubled quotes become one, and a line break inside quotes belongs to the cell. Blanks
        // around the value are trimmed even though they were quoted.
        QTest::newRow("quoted cell") << "Name,Note\n\"Lee, \"\"Al\"\"\",\" two\nlines \"\r\n"
                                     << "Lee, \"Al\"||||||||two\nlines";
        // Lone CRs end rows here. A row needs a name, an e-mail or a phone to be a contact: "Co"
        // in the first column is enough, a company alone is not. Unlike a card without FN, a row
        // without a full name keeps it empty.
        QTest::newRow("CR endings and blank rows") << "First,Last,Company\r\rBo,Li,X\rCo,,\r,,OnlyCo\r\r"
                                                   << "|Bo|Li|||X||| / |Co|||||||";
        // At this level a table without rows is an empty list, not an error; the operation is what
        // turns it into a message.
        QTest::newRow("header only") << "Name,Email\r\n"
                                     << "";
    }
    void readingCSV() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(contactsFromCSV(text, QStringLiteral("t.csv"))), expected);
    }

    void csvFields() {
        // Read as the table conversions read CSV: a quote inside an unquoted field is kept, blank
        // lines are skipped.
        QCOMPARE(delimitedRecords(u"ab\"c,d\"\n", u',', QStringLiteral("t.csv")),
                 CSVTable({{QStringLiteral("ab\"c"), QStringLiteral("d\"")}}));
        QCOMPARE(delimitedRecords(u"a\n\nb\n", u',', QStringLiteral("t.csv")),
                 CSVTable({{QStringLiteral("a")}, {QStringLiteral("b")}}));
        // Only fields that need quotes get them: the comma and the quote force them, "plain" stays
        // bare. A quote inside is doubled, and rows end in CR LF.
        QCOMPARE(writeCSVTable({{QStringLiteral("a,b"), QStringLiteral("q\""), QStringLiteral("plain")}}),
                 QStringLiteral("\"a,b\",\"q\"\"\",plain\r\n"));
    }

    void writingVCards() {
        Contact named;
        named.first = QStringLiteral("Doe, Jr.");
        named.last = QStringLiteral("Smith;X");
        named.emails = {QStringLiteral("a@x"), QString(), QStringLiteral("b@x")};
        named.phones = {QStringLiteral("1")};
        // With no full name, FN is made from first and last. Commas and semicolons inside a value
        // are escaped, or "Smith;X" would split into two components of N. The empty e-mail between
        // the two gets no line. An empty contact still gets FN and N, which vCard 3.0 requires in
        // each card.
        QCOMPARE(writeVCards({named, Contact()}),
                 QStringLiteral(
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Doe\\, Jr. Smith\\;X\r\nN:Smith\\;X;Doe\\, Jr.;;;\r\n"
                     "EMAIL;TYPE=INTERNET:a@x\r\nEMAIL;TYPE=INTERNET:b@x\r\nTEL:1\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\r\nN:;;;;\r\nEND:VCARD\r\n"));
    }

    // Both directions through the operation; our files as other programs read them.
    void convertingContacts() {
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("people.csv"));
        // Latin-1, as older spreadsheet exports write it.
        writeFile(csv, QStringLiteral("Full Name,First,Last,Email,Email 2,Phone,Organization\r\n"
                                      "Zoë Ångström,Zoë,Ångström,zoe@x.org,z2@x.org,+46 8 123,Örebro AB\r\n"
                                      "\"Lee, Al\",Al,Lee,al@x.org,,555,\r\n")
                           .toLatin1());
        // One operation converts both ways, and the input decides which: the CSV gives a .vcf
        // here, and that .vcf gives a CSV further down.
        const OperationResult toVCard = runOperation<VCardCSVOperation>({csv});
        QCOMPARE(outputName(toVCard), QStringLiteral("people (contacts).vcf"));
        const QString vcf = toVCard.outputs.value(0).url.toLocalFile();
        // vobject reads the cards and prints one line for each, so the names, e-mails and phones
        // are checked by a parser that isn't ours.
        const QByteArray read = python(
            QStringLiteral(
                "import sys, vobject\n"
                "for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):\n"
                "    print(card.fn.value, card.n.value.given, card.n.value.family,"
                " ','.join(e.value for e in card.email_list), ','.join(t.value for t in card.tel_list),"
                " sep='|')\n"),
            {vcf});
        QCOMPARE(
            QString::fromUtf8(read),
            QStringLiteral(
                "Zoë Ångström|Zoë|Ångström|zoe@x.org,z2@x.org|+46 8 123\nLee, Al|Al|Lee|al@x.org|555\n"));

        const OperationResult back = runOperation<VCardCSVOperation>({vcf});
        const QString roundTrip = back.outputs.value(0).url.toLocalFile();
        // The suffix is added to the whole stem, even to one that already ends in it.
        QCOMPARE(outputName(back), QStringLiteral("people (contacts) (contacts).csv"));
        // The two tables are compared as contacts and not as bytes, because their encodings
        // differ: the first is Latin-1, the one written back is read as UTF-8.
        QCOMPARE(describe(contactsFromCSV(QString::fromUtf8(readBytes(roundTrip)), QStringLiteral("t.csv"))),
                 describe(contactsFromCSV(QString::fromLatin1(readBytes(csv)), QStringLiteral("t.csv"))));
        // mlr counts the records as a separate CSV reader, so a badly quoted "Lee, Al" would show.
        // simplified() folds its output over several lines into one.
        QCOMPARE(mustRun(QStringLiteral("mlr"), {QStringLiteral("--icsv"), QStringLiteral("--ojson"),
                                                 QStringLiteral("count"), roundTrip})
                     .simplified(),
                 QByteArray("[ { \"count\": 2 } ]"));
    }

    // A CSV that gives no contacts fails in one of three ways, each with its own words: no column
    // a contact is taken by, such columns but only blank rows, or no rows at all. The checks must
    // keep them apart, since each tells the user something else to mend.
    void conversionFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("vcf without cards")
            << "empty.vcf" << QByteArray("hello\n")
            << "Zintu can't run this on these files. No contacts found in empty.vcf.";
        // Rows without a column a contact is taken by say so, not that there are no rows.
        QTest::newRow("csv without contact columns")
            << "orgs.csv" << QByteArray("Company,Note\nAcme,x\n")
            << "Zintu can't run this on these files. No contact columns found in orgs.csv: no column is "
               "headed with a name, an e-mail or a phone.";
        // The second row's cell is a quoted blank. It is trimmed to nothing, so it counts as empty
        // just like the first row's.
        QTest::newRow("csv with contact columns, empty rows")
            << "blank.csv" << QByteArray("Name,Email\n,\n\" \",\n")
            << "Zintu can't run this on these files. No contacts found in blank.csv.";
        QTest::newRow("csv with only a header")
            << "header.csv" << QByteArray("Name,Email\r\n")
            << "Zintu can't run this on these files. No rows found in header.csv.";
        // Malformed rows are refused, never guessed into a contact that swallows the rest.
        QTest::newRow("csv with a quote left open")
            << "open.csv" << QByteArray("Name,Email\n\"Ann,a@x\nBo,b@x\n")
            << "Zintu can't run this on these files. Couldn't read open.csv as a table — check it is "
               "well-formed.";
        QTest::newRow("csv with text after a closing quote")
            << "after.csv" << QByteArray("Name,Email\n\"Ann\" Lee,a@x\n")
            << "Zintu can't run this on these files. Couldn't read after.csv as a table — check it is "
               "well-formed.";
        // A line folded over many, or a quoted-printable value going on over many, longer than any
        // reader of text holds: refused, naming the line it starts on.
        QByteArray folded, softBreaks;
        // The bound is 8,388,608 characters, which is 8192 times 1024. Each round adds 1024
        // characters to the value once the fold or soft break is taken out, so 8200 rounds give
        // 8,396,800, just past it. No single line in the file comes near the bound: only the
        // joined value does.
        for (int i = 0; i < 8200; ++i) {
            folded += ' ' + QByteArray(1024, 'y') + "\r\n";
            softBreaks += QByteArray(1024, 'y') + "=\r\n";
        }
        // NOTE is the third line of the file, and the message counts lines as they stand there,
        // before unfolding.
        QTest::newRow("vcf with a line folded past the bound")
            << "folded.vcf"
            << "BEGIN:VCARD\r\nFN:A\r\nNOTE:x\r\n" + folded + "END:VCARD\r\n"
            << "Zintu can't run this on these files. Line 3 of folded.vcf is longer than 8,388,608 "
               "characters, more than can be read.";
        QTest::newRow("vcf with a quoted-printable value past the bound")
            << "qp.vcf"
            << "BEGIN:VCARD\nFN:A\nNOTE;ENCODING=QUOTED-PRINTABLE:=\n" + softBreaks + "x\nEND:VCARD\n"
            << "Zintu can't run this on these files. qp.vcf has a property longer than 8,388,608 characters, "
               "more than can be read.";
    }
    void conversionFailures() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);
        QCOMPARE(failureOf<VCardCSVOperation>({dir.filePath(name)}).userMessage(), message);
        // The input is the only file left, so a failed conversion leaves no output behind, not
        // even a partial one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void headerValues_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("decoded");
        // Each encoded word carries its own charset and encoding, Q or B, so one header can mix
        // them. In Q an underscore stands for a space.
        QTest::newRow("two words") << "=?UTF-8?Q?Caf=C3=A9_au?= =?ISO-8859-1?B?bGFpdA==?="
                                   << "Café au lait";
        // An unknown charset doesn't lose the word: its bytes are decoded as Q and then read as
        // UTF-8, where C3 AF is ï.
        QTest::newRow("unknown charset") << "=?x-unheard?Q?na=C3=AFve?="
                                         << "naïve";
        // Without a proper end nothing is decoded, and the value comes back exactly as it was.
        QTest::newRow("unclosed") << "=?UTF-8?Q?open and =?bad"
                                  << "=?UTF-8?Q?open and =?bad";
        QTest::newRow("plain") << "Just text"
                               << "Just text";
        QTest::newRow("shift_jis") << "=?Shift_JIS?B?k/qWe4zq?="
                                   << "日本語";
    }
    void headerValues() {
        QFETCH(QString, raw);
        QFETCH(QString, decoded);
        QCOMPARE(decodeHeaderValue(raw), decoded);
    }

    void mimePieces() {
        // Field names are lower-cased, and the first of two Subjects wins. A folded line is joined
        // with one space, whatever blank it began with, and a line without a colon is skipped.
        // Encoded words are left alone here: decoding them is decodeHeaderValue's work.
        const QMap<QString, QString> fields = parseMIMEHeaders(
            QStringLiteral("Subject: first\r\n\tpart\r\nSUBJECT: second\r\nDate: =?UTF-8?Q?x?=\r\nno colon"));
        QCOMPARE(fields.value(QStringLiteral("subject")), QStringLiteral("first part"));
        QCOMPARE(fields.value(QStringLiteral("date")), QStringLiteral("=?UTF-8?Q?x?="));
        QCOMPARE(
            headerParameter(QStringLiteral("filename"), QStringLiteral("attachment; filename=\"a b.pdf\"")),
            std::optional<QString>(QStringLiteral("a b.pdf")));
        // A value without quotes ends at the first blank or semicolon, so "x y" gives x, while the
        // quoted "a b.pdf" above keeps its blank.
        QCOMPARE(headerParameter(QStringLiteral("name"), QStringLiteral("text/plain; name=x y; z")),
                 std::optional<QString>(QStringLiteral("x")));
        // =3D becomes "=", and an "=" before LF or CR LF vanishes with the break. What is no valid
        // escape, =zz or the cut-off =4, stays as text and loses nothing.
        QCOMPARE(decodeQuotedPrintableBytes("a=3D=\nb=\r\nc=zz=4"), QByteArray("a=bc=zz=4"));
        // The contents of <style> go along with the tag. A closing paragraph and <BR> break the
        // line, in either case, and a run of blank lines shrinks to one.
        QCOMPARE(
            htmlToText(QStringLiteral("<style>p{}</style><P>One</p>A<BR>B &amp; &lt;\n\n \n\n\n\n<b>C</b>")),
            QStringLiteral("One\nA\nB & <\n\nC"));
        // References read once each, numeric ones too; a no-break space is a space in text.
        QCOMPARE(htmlToText(QStringLiteral("It&#8217;s&nbsp;&amp;lt;b&gt; &euro;5")),
                 QStringLiteral("It\u2019s &lt;b> \u20AC5"));
    }

    // Messages as a mail library writes them; attachments as another unpacker finds them.
    void readingMessages() {
        // One message carries the awkward cases together: the body three multiparts down, texts in
        // several charsets, a name with a path in it, two attachments of one name, a non-ASCII
        // file name and a UTF-16 text sent as an attachment.
        QTemporaryDir dir;
        const QString eml = dir.filePath(QStringLiteral("trip.eml"));
        python(QStringLiteral(R"(
import sys
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.header import Header
outer = MIMEMultipart('mixed')
outer['From'] = str(Header('Zoë <z@x.org>', 'utf-8'))
outer['To'] = 'b@x.org'
outer['Subject'] = str(Header('Ünïcode subject', 'iso-8859-1'))
outer['Date'] = 'Tue, 1 Oct 2024 10:00:00 +0200'
alternative = MIMEMultipart('alternative')
alternative.attach(MIMEText('Grüße aus Köln, €5', 'plain', 'windows-1252'))
alternative.attach(MIMEText('<p>html</p>', 'html'))
level2 = MIMEMultipart('mixed'); level3 = MIMEMultipart('mixed')
level3.attach(alternative)
level3.attach(MIMEText('日本語のメモ', 'plain', 'shift_jis'))
level2.attach(level3)
outer.attach(level2)
for name, data in [('../notes.txt', b'\x00\x01notes'), ('photo.jpg', b'\xff\xd8one'), ('photo.jpg', b'\xff\xd8two'),
                   ('Résumé.pdf', b'%PDF-1.4 cv')]:
    part = MIMEApplication(data)
    part.add_header('Content-Disposition', 'attachment', filename=('utf-8', '', name) if name.startswith('R') else name)
    outer.attach(part)
text16 = MIMEText('wide text', 'plain', 'utf-16')
text16.add_header('Content-Disposition', 'attachment', filename='wide.txt')
outer.attach(text16)
open(sys.argv[1], 'wb').write(outer.as_bytes())
)"),
               {eml});
        const ParsedEmail message = parseEmail(readBytes(eml));
        QCOMPARE(message.from, QStringLiteral("Zoë <z@x.org>"));
        QCOMPARE(message.subject, QStringLiteral("Ünïcode subject"));
        QCOMPARE(message.date, QStringLiteral("Tue, 1 Oct 2024 10:00:00 +0200"));
        // The body is the first text part met, not the HTML beside it or the later plain part. The
        // euro sign shows that windows-1252 was honoured: Latin-1 has no such character.
        QCOMPARE(message.body, QStringLiteral("Grüße aus Köln, €5"));

        const OperationResult first = runOperation<EMLExtractOperation>({eml});
        QCOMPARE(outputName(first), QStringLiteral("trip (email)"));
        // A second run makes a folder of its own with a number, so the first run's files aren't
        // overwritten.
        QCOMPARE(outputName(runOperation<EMLExtractOperation>({eml})), QStringLiteral("trip (email) (1)"));
        const QDir folder(first.outputs.value(0).url.toLocalFile());
        // In "../notes.txt" the slash becomes an underscore and the leading dots are dropped, so
        // the file stays inside the folder. The second photo.jpg is numbered instead of replacing
        // the first.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList(
                     {"Résumé.pdf", "_notes.txt", "message.txt", "photo (1).jpg", "photo.jpg", "wide.txt"}));
        QCOMPARE(QString::fromUtf8(readBytes(folder.filePath(QStringLiteral("message.txt")))),
                 QStringLiteral("From: Zoë <z@x.org>\nTo: b@x.org\nSubject: Ünïcode subject\n"
                                "Date: Tue, 1 Oct 2024 10:00:00 +0200\n\nGrüße aus Köln, €5"));
        // The same bytes as another unpacker writes, whatever it names them.
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        mustRun(QStringLiteral("ripmime"),
                {QStringLiteral("-i"), eml, QStringLiteral("-d"), theirs, QStringLiteral("--no-nameless")});
        QStringList ours, expected;
        // message.txt is ours alone, written from the headers and the body, so it has no
        // counterpart in the other folder.
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
            if (name != u"message.txt") ours.append(QString::fromLatin1(sha256(folder.filePath(name))));
        for (const QString& name : QDir(theirs).entryList(QDir::Files))
            expected.append(QString::fromLatin1(sha256(QDir(theirs).filePath(name))));
        // std::includes needs both lists sorted the same way; unsorted, its answer would mean
        // nothing.
        ours.sort();
        expected.sort();
        // ripmime also writes the text parts out, so ours need only be contained in what it finds.
        // The count of five matters: an empty list is contained in anything and would pass.
        QVERIFY2(
            ours.size() == 5 && std::includes(expected.begin(), expected.end(), ours.begin(), ours.end()),
            qPrintable(ours.join(u' ') + QStringLiteral(" / ") + expected.join(u' ')));
    }

    // A message is read as it comes, in pieces of any size: cut anywhere, even inside a line
    // break or a delimiter, it reads as it does whole.
    void messagesInPieces_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("read");
        // Delimiters are matched by case, so "--B" is content and not the boundary b. The line
        // break before a real delimiter belongs to the delimiter, which is why the first part is
        // "one" without its CR LF. Parts without a file name are numbered attachment-1,
        // attachment-2.
        QTest::newRow("cut off before its closing delimiter, the last part kept")
            << QByteArray(
                   "Subject: cut\nContent-Type: multipart/mixed; boundary=b\n\npreamble\n--b\n"
                   "Content-Type: application/x\n\none\r\n--b\nContent-Disposition: attachment\n\n"
                   "two\n--B\nthree")
            << "cut |  | attachment-1=one | attachment-2=two\n--B\nthree";
        // Line breaks inside Base64 are skipped, and "aGk" gives "hi" without its padding. In the
        // last part an "=" stands in the middle, so the content is kept as it was sent, line break
        // included. The picture takes its name from the name parameter of Content-Type, having no
        // filename.
        QTest::newRow("base64 over lines, without padding, and not Base64 at all")
            << QByteArray(
                   "Subject: b64\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                   "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\naGVs\r\nbG8g\r\n"
                   "d29y\r\nbGQ=\r\n--b\r\nContent-Type: image/png; name=a.png\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\naGk\r\n--b\r\n"
                   "Content-Disposition: attachment; filename=raw.bin\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nAB=C\r\nxyz\r\n--b--\r\n")
            << "b64 | hello world | a.png=hi | raw.bin=AB=C\r\nxyz";
        // No delimiter follows this body, so its last line break is content and stays, unlike one
        // in front of a delimiter.
        QTest::newRow("quoted-printable with soft line breaks")
            << QByteArray("Subject: qp\nContent-Transfer-Encoding: quoted-printable\n\na=3D=\nb=\r\nc=zz=4\n")
            << "qp | a=bc=zz=4\n";
        // The inner multipart is never closed; the outer delimiter closes it. The HTML part comes
        // first and gives the body as plain text, and the plain part after it doesn't replace it.
        // The GIF follows the closing delimiter, so it is no part, although a delimiter stands
        // before it.
        QTest::newRow("an outer delimiter ends the inner part; nothing after the closing one")
            << QByteArray(
                   "Subject: nested\nContent-Type: multipart/mixed; boundary=outer-0123456789-abcdefghij\n\n"
                   "--outer-0123456789-abcdefghij\nContent-Type: multipart/alternative; boundary=in\n\n"
                   "--in\nContent-Type: text/html\n\n<p>Hi &amp; bye</p>\n--in\nContent-Type: text/plain\n\n"
                   "plain\n--outer-0123456789-abcdefghij\nContent-Type: image/png\n\nPNG\n"
                   "--outer-0123456789-abcdefghij--\nepilogue\n--outer-0123456789-abcdefghij\n"
                   "Content-Type: image/gif\n\nGIF\n")
            << "nested | Hi & bye | attachment-1=PNG";
        QTest::newRow("all header") << QByteArray("Subject: only a header") << "only a header | ";
        // A header ends at its second line feed in a row (or CR LF): a part that opens with a blank
        // line is all header, as is a message that does.
        QTest::newRow("a blank first line ends no header")
            << QByteArray(
                   "\nSubject: late\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nlost\n"
                   "--b\nContent-Type: text/plain\n\nfound\n--b--\n")
            << "late | found";
        // A CR in a header breaks its line: the boundary after it folds onto an empty line, and the
        // message is one part.
        QTest::newRow("a CR inside a header")
            << QByteArray(
                   "Subject: cr\r\nContent-Type: multipart/mixed;\r\r\n boundary=b\r\n\r\n--b\r\n\r\n"
                   "body\r\n--b--\r\n")
            << "cr | --b\r\n\r\nbody\r\n--b--\r\n";
        // A part cut off by the end of the message loses a line break (an LF, then a CR) for each
        // multipart the end cuts off, its blank lines' and a last CR's alike.
        QTest::newRow("cut off inside a nested part")
            << QByteArray(
                   "Subject: deep\nContent-Type: multipart/mixed; boundary=o\n\n--o\n"
                   "Content-Type: multipart/mixed; boundary=i\n\n--i\nContent-Type: image/png\n\n"
                   "PNG\r\n\r\r\n\n")
            << "deep |  | attachment-1=PNG\r\n\r";
    }
    void messagesInPieces() {
        QFETCH(QByteArray, message);
        QFETCH(QString, read);
        // The message read whole is held to the same expected line first, so a failure in the loop
        // below comes from the cutting alone.
        QCOMPARE(describe(parseEmail(message)), read);
        // Pieces of one byte cut through every CR LF and every delimiter; the larger ones move the
        // cuts to other places and let one piece hold several lines.
        for (const qsizetype piece : {1, 2, 3, 7, 64}) {
            QCOMPARE(describe(readInPieces(message, piece)), read);
        }
    }

    // An attachment is written as its part is read: the program's peak for a message of 32 MB is
    // near its peak for a small one, and the attachment is the same bytes as was sent.
    void largeAttachmentAsItIsRead() {
        QTemporaryDir dir;
        // 24 MiB of data becomes 32 MiB of Base64, four characters for three bytes, before line
        // breaks.
        QByteArray data(24 << 20, Qt::Uninitialized);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        // The array starts uninitialized, so it has to be filled to the end: its size divides by
        // four, and no byte is left over.
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        const QByteArray head =
            "From: a@x.org\r\nSubject: big\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
            "--B\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n--B\r\n"
            "Content-Disposition: attachment; filename=\"data.bin\"\r\nContent-Transfer-Encoding: "
            "base64\r\n\r\n";
        // The return type is spelled out because with Qt's string builder turned on the sum is an
        // expression that refers to `out`, which is gone once the lambda returns.
        const auto message = [&](const QByteArray& bytes) -> QByteArray {
            QByteArray out = head;
            const QByteArray encoded = bytes.toBase64();
            for (qsizetype at = 0; at < encoded.size(); at += 76) out += encoded.mid(at, 76) + "\r\n";
            return out + "--B--\r\n";
        };
        writeFile(dir.filePath("big.eml"), message(data));
        writeFile(dir.filePath("small.eml"), message("small"));
        // Peak memory is a high-water mark of a process, so each message gets a process of its
        // own; in a shared one the larger run would hide the smaller.
        const auto peakKiB = [&](const QString& name) {
            const MeasuredRun run = runMeasured(
                zintuBinary(), {"run", "contacts.eml-extract", dir.filePath(name)}, 10 * kEventually);
            // The test macros leave by a plain return, which a lambda with a value can't do, so a
            // failed run throws instead.
            if (run.exitCode != 0 || run.peakKiB <= 0) throw std::runtime_error(run.err.toStdString());
            return run.peakKiB;
        };
        const qint64 baseline = peakKiB("small.eml"), peak = peakKiB("big.eml");
        // The limit asked for is 16 MiB, less than the 24 MiB attachment, so that holding the
        // whole attachment in memory would show as growth. The small message takes out what the
        // program needs anyway.
        QVERIFY2(peak - baseline < memoryGrowthAllowance(16 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(peak).arg(baseline)));
        QCOMPARE(sha256(dir.filePath("big (email)/data.bin")),
                 QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    void hostileMessages() {
        QTemporaryDir dir;
        // Ten thousand nested multiparts: refused by name, nothing written, no crash.
        QByteArray deep = "Content-Type: multipart/mixed; boundary=b0\n\n";
        // Each round opens a part with the boundary before it and declares the next one: "--b0"
        // holds a multipart bounded by b1, and so on to b10000. None is ever closed.
        for (int i = 1; i <= 10000; ++i)
            deep += "--b" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
                    QByteArray::number(i) + "\n\n";
        const QString path = dir.filePath(QStringLiteral("deep.eml"));
        writeFile(path, deep);
        QCOMPARE(failureOf<EMLExtractOperation>({path}).userMessage(),
                 QStringLiteral(
                     "Zintu can't run this on these files. deep.eml nests its parts more than 64 levels "
                     "deep."));
        // A message's text is held to the text bound: past it, refused by name, nothing written.
        const QString longText = dir.filePath(QStringLiteral("long.eml"));
        // 25 << 20 is 26,214,400 characters, about three times the bound.
        writeFile(longText, "Subject: long\n\n" + QByteArray(25 << 20, 'w'));
        QCOMPARE(
            failureOf<EMLExtractOperation>({longText}).userMessage(),
            QStringLiteral("Zintu can't run this on these files. long.eml has a message text longer than "
                           "8,388,608 characters, more than can be read."));
        // The message is removed so that the count at the end of the test needn't include it.
        QFile::remove(longText);
        // Not a message at all: a folder with an empty header and the text as the body.
        const QString junk = dir.filePath(QStringLiteral("junk.eml"));
        writeFile(junk, "x");
        OperationContext context(1);
        const OperationResult result = runOperation<EMLExtractOperation>({junk}, nullptr, context);
        QCOMPARE(context.status(), QStringLiteral("Extracted message + 0 attachments"));
        // With no blank line the "x" is all header, and with no colon it is no field either. Hence
        // four empty fields, the blank line, and nothing after it.
        QCOMPARE(readBytes(
                     QDir(result.outputs.value(0).url.toLocalFile()).filePath(QStringLiteral("message.txt"))),
                 QByteArray("From: \nTo: \nSubject: \nDate: \n\n"));
        // The three are deep.eml, junk.eml and the folder made for junk.eml, so neither refused
        // message left anything behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                 3);
    }

    // Names from outside become names a file can have, and every attachment is kept: one too long
    // for a file is cut at a character, its extension kept; one holding a terminal's escape
    // sequence has it spelled out, so that listing the folder can't retitle the terminal; a hidden
    // one is made visible.
    void attachmentNamesFromOutside() {
        QTemporaryDir dir;
        // 396 letters and ".pdf" make 400 bytes, more than the 255 that common Linux file systems
        // allow for a name.
        const QByteArray longName = QByteArray(396, 'n') + ".pdf";
        QByteArray eml =
            "From: a@x.org\nTo: b@x.org\nSubject: Names\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"B\"\n\n"
            "--B\nContent-Type: text/plain\n\nBody\n";
        for (const auto& [name, data] : {std::pair<QByteArray, QByteArray>{longName, "long"},
                                         {"\x1b]0;owned\a.txt", "escape"},
                                         {".bashrc", "hidden"}})
            eml +=
                "--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"" +
                name + "\"\n\n" + data + "\n";
        eml += "--B--\n";
        const QString path = dir.filePath(QStringLiteral("names.eml"));
        writeFile(path, eml);

        // The program itself is run here, so the names pass through its command line, its output
        // and the file system, not only through the function that makes them.
        const ToolRun run = runTool(zintuBinary(), {"run", "contacts.eml-extract", path});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        const QString folder = QString::fromUtf8(run.out).trimmed();
        QCOMPARE(folder, dir.filePath(QStringLiteral("names (email)")));
        // 251 letters and the four of ".pdf" make exactly 255: the stem gives way, not the
        // extension.
        const QString cut = QString(251, u'n') + QStringLiteral(".pdf");
        // The doubled backslashes put a real backslash in the name: the escape byte becomes the
        // four characters \x1b and the bell \x07.
        const QString escaped = QStringLiteral("\\x1b]0;owned\\x07.txt");
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        // The order is that of the sorted list: a backslash comes before the small letters.
        QCOMPARE(names, QStringList({escaped, "bashrc", "message.txt", cut}));
        QCOMPARE(readBytes(QDir(folder).filePath(cut)), QByteArray("long"));
        QCOMPARE(readBytes(QDir(folder).filePath(escaped)), QByteArray("escape"));
        QCOMPARE(readBytes(QDir(folder).filePath(QStringLiteral("bashrc"))), QByteArray("hidden"));
    }

    void attachmentNames() {
        // The set carries the names taken so far from call to call. It starts with message.txt, so
        // an attachment of that name becomes "message (1).txt" and can't overwrite the message's
        // own text.
        QSet<QString> used{QStringLiteral("message.txt")};
        QStringList names;
        for (const char* name :
             {"message.txt", "Photo.JPG", "photo.jpg", "  ", "..", "a/b\0c", ".hidden", ".hidden"})
            names.append(uniqueAttachmentName(QString::fromUtf8(name, int(std::strlen(name))), used));
        // Names are compared without regard to case, so photo.jpg is numbered after Photo.JPG; on
        // a file system that ignores case the two would be one file. Blanks and dots alone leave
        // nothing usable and become "attachment", numbered like any other name when it comes
        // again.
        QCOMPARE(names, QStringList({"message (1).txt", "Photo.JPG", "photo (1).jpg", "attachment",
                                     "attachment (1)", "a_b", "hidden", "hidden (1)"}));
    }

    // A file cut off before its only record says anything holds nothing to convert: it fails with the
    // operation's own words instead of writing a table of empty cells.
    void cutBeforeAnything_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("calendar") << "t.ics" << QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:1@x\nDTSTAR")
                                  << "Zintu can't run this on these files. No events found in t.ics.";
        QTest::newRow("vcard") << "t.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN")
                               << "Zintu can't run this on these files. No contacts found in t.vcf.";
        // The same bytes as the row above under another name: the leading "d" sends them to the
        // dedupe operation, which has words of its own.
        QTest::newRow("dedupe") << "d.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN")
                                << "Zintu can't run this on these files. No vCards found in d.vcf.";
    }
    void cutBeforeAnything() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        // The row's file name picks the operation: .ics the calendar, a leading "d" dedupe,
        // anything else vCard to CSV. A new row must be named to match.
        const OperationError error = name.endsWith(u".ics")  ? failureOf<ICSConvertOperation>({path})
                                     : name.startsWith(u'd') ? failureOf<ContactDedupeOperation>({path})
                                                             : failureOf<VCardCSVOperation>({path});
        QCOMPARE(error.userMessage(), message);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    }

    void dedupeKeys() {
        // The key leaves out what people write differently: the case and spacing of the name, the
        // case and order of the e-mails, and all but the digits of a phone, so "+1 (555) 010-2"
        // equals 15550102. A note plays no part.
        const QString a = QStringLiteral(
            "BEGIN:VCARD\nFN:Jane Doe\nEMAIL:B@x\nitem1.EMAIL;TYPE=work:a@x\n"
            "TEL:+1 (555) 010-2\nEND:VCARD");
        const QString b = QStringLiteral(
            "BEGIN:VCARD\nFN:  jane DOE\nEMAIL:a@x\nEMAIL:b@x\nTEL:15550102\n"
            "NOTE:other\nEND:VCARD");
        // A folded FN has to be unfolded before it is compared, or the key would hold only "jane".
        const QString folded =
            QStringLiteral("BEGIN:VCARD\nFN:jane\n  doe\nEMAIL:a@x\nEMAIL:b@x\nTEL:15550102\nEND:VCARD");
        QCOMPARE(contactDedupeKey(a), contactDedupeKey(b));
        QCOMPARE(contactDedupeKey(folded), contactDedupeKey(b));
        // The same name isn't enough: with another e-mail the cards stay apart.
        QVERIFY(contactDedupeKey(QStringLiteral("BEGIN:VCARD\nFN:Jane Doe\nEMAIL:c@x\nEND:VCARD")) !=
                contactDedupeKey(a));
        // Cards with nothing to compare by are never duplicates of one another.
        QCOMPARE(contactDedupeKey(QStringLiteral("BEGIN:VCARD\nN:Doe;Jane\nEND:VCARD")), QString());
    }

    void deduping() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.vcf"));
        const QByteArray same = "BEGIN:VCARD\r\nFN:Ann\r\nEMAIL:ann@x\r\nEND:VCARD\r\n";
        // Ann comes three times, with a stray line and an END without its BEGIN in between,
        // neither of which may become a card or swallow one. Jane and John have only N, so their
        // keys are empty and both stay. The last card has no END and is kept. That makes four kept
        // and two removed.
        writeFile(path,
                  same + "stray text\r\n" + same + "END:VCARD\r\n" + same +
                      "BEGIN:VCARD\r\nN:Doe;Jane\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Doe;John\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nFN:Cut\r\nTEL:1\r\n");
        OperationContext context(1);
        const OperationResult result = runOperation<ContactDedupeOperation>({path}, nullptr, context);
        QCOMPARE(outputName(result), QStringLiteral("book (deduped).vcf"));
        // Cards come out in the order of their first appearance, text between cards is gone, and
        // line ends are plain LF although the input had CR LF.
        QCOMPARE(
            readBytes(result.outputs.value(0).url.toLocalFile()),
            QByteArray("BEGIN:VCARD\nFN:Ann\nEMAIL:ann@x\nEND:VCARD\nBEGIN:VCARD\nN:Doe;Jane\nEND:VCARD\n"
                       "BEGIN:VCARD\nN:Doe;John\nEND:VCARD\nBEGIN:VCARD\nFN:Cut\nTEL:1\n"));
        QCOMPARE(context.status(), QStringLiteral("Kept 4 contacts, removed 2 duplicates."));

        const QString latin = dir.filePath(QStringLiteral("latin.vcf"));
        writeFile(latin, "BEGIN:VCARD\nFN:Ren\xe9\nEND:VCARD\n");
        // Dedupe reads UTF-8 only: the refusal says where, and as what the card reads.
        QCOMPARE(
            failureOf<ContactDedupeOperation>({latin}).userMessage(),
            QStringLiteral("Zintu can't run this on these files. Couldn't read latin.vcf: the byte 0xE9 at "
                           "offset 18 is not UTF-8; the text looks like Windows-1252."));
        // One file, one answer: the Windows-1250 card Dedupe refuses so is the one vCard → CSV reads.
        const QString polish = dir.filePath(QStringLiteral("polish.vcf"));
        // iconv makes the Windows-1250 bytes, so the file doesn't rest on our own encoder.
        writeFile(polish,
                  pipeThrough("iconv", {"-f", "UTF-8", "-t", "WINDOWS-1250"},
                              QByteArray("BEGIN:VCARD\nFN:Łukasz Żółkiewski\nNOTE:Zażółć gęślą jaźń\\, "
                                         "łódź płynie\nEND:VCARD\n")));
        // The first letter after the 12 bytes of the BEGIN line and "FN:" is the one refused,
        // hence offset 15; Ł is 0xA3 in Windows-1250.
        QCOMPARE(
            failureOf<ContactDedupeOperation>({polish}).userMessage(),
            QStringLiteral("Zintu can't run this on these files. Couldn't read polish.vcf: the byte 0xA3 at "
                           "offset 15 is not UTF-8; the text looks like Windows-1250."));
        const OperationResult csv = runOperation<VCardCSVOperation>({polish});
        QVERIFY(QString::fromUtf8(readBytes(csv.outputs.value(0).url.toLocalFile()))
                    .contains(QString::fromUtf8("Łukasz Żółkiewski")));
    }

    void readingEvents_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The alarm's own summary and description must not replace the event's, and reading goes
        // on after the alarm, or the location would be lost. A time with a TZID comes out as its
        // local time without a zone; one in UTC keeps its Z.
        QTest::newRow("alarm after the description")
            << "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Stand-up\r\nDESCRIPTION:Daily\r\n"
               "DTSTART;TZID=Europe/Berlin:20240131T093000\r\nDTEND:20240131T100000Z\r\nBEGIN:VALARM\r\n"
               "DESCRIPTION:Reminder\r\nSUMMARY:Alarm\r\nEND:VALARM\r\nLOCATION:Room\\, 2\r\nEND:VEVENT\r\n"
               "END:VCALENDAR\r\n"
            << "Stand-up|2024-01-31T09:30:00|2024-01-31T10:00:00Z|Room, 2|Daily|1";
        // Dates without a time stay dates, and a VTODO is no event. The blank after the last bar
        // in these rows is trimmed off before the comparison.
        QTest::newRow("all day and folding")
            << "BEGIN:VEVENT\nSUMMARY:Long\n  day\nDTSTART;VALUE=DATE:20240131\nDTEND;VALUE=DATE:20240201\n"
               "END:VEVENT\nBEGIN:VTODO\nSUMMARY:x\nEND:VTODO\n"
            << "Long day|2024-01-31|2024-02-01||| ";
        // Fractions of a second are dropped. A value that is no date is passed on as written
        // instead of being lost.
        QTest::newRow("fractions and odd values")
            << "BEGIN:VEVENT\nDTSTART:20240131T093000.5Z\nDTEND:tomorrow\nEND:VEVENT\n"
            << "|2024-01-31T09:30:00Z|tomorrow||| ";
        QTest::newRow("cut off") << "BEGIN:VEVENT\nSUMMARY:A\nEND:VEVENT\nBEGIN:VEVENT\nSUMMARY:B"
                                 << "A||||| / B||||| ";
        // A UID alone doesn't make an event, so the unfinished one is left out; with a summary, as
        // in the row above, it is kept.
        QTest::newRow("cut off before anything") << "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:1@x\nDTSTAR"
                                                 << "";
        QTest::newRow("only a todo") << "BEGIN:VTODO\nSUMMARY:x\nEND:VTODO\n"
                                     << "";
    }
    void readingEvents() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseICSEvents(text)), expected.trimmed());
    }

    void dateLines_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all day") << "2024-01-31"
                                 << "DTSTART;VALUE=DATE:20240131";
        QTest::newRow("utc") << "2024-01-31T09:30:00Z"
                             << "DTSTART:20240131T093000Z";
        // A time with an offset is turned into UTC: 10:30 at +01:00 is 09:30Z.
        QTest::newRow("offset") << "2024-01-31T10:30:00+01:00"
                                << "DTSTART:20240131T093000Z";
        QTest::newRow("fraction") << " 2024-01-31T09:30:00.250Z"
                                  << "DTSTART:20240131T093000Z";
        // A time without a zone stays the local time it was, not UTC.
        QTest::newRow("floating") << "2024-01-31T09:30:00"
                                  << "DTSTART:20240131T093000";
        QTest::newRow("slashes") << "31/01/2024"
                                 << "";
        // The calendar's own compact form isn't taken as a date here: without dashes there is no
        // line.
        QTest::newRow("bare digits") << "20240131"
                                     << "";
        QTest::newRow("empty") << "  "
                               << "";
    }
    void dateLines() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // No date means no line at all; value_or turns that into the empty string the rows expect.
        QCOMPARE(icsDateLine(QStringLiteral("DTSTART"), value).value_or(QString()), expected);
    }

    void folding() {
        const QString ascii = QStringLiteral("SUMMARY:") + QString(200, u'a');
        const QStringList lines = foldICSLine(ascii).split(QStringLiteral("\r\n"));
        // 208 characters fold into lines of 75, 75 and 60: each line after the first spends one
        // character on its leading blank and carries 74 of the text.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].size(), 75);
        QCOMPARE(lines[1].size(), 75);
        QVERIFY(lines[1].startsWith(u' '));
        // The limit counts bytes, not characters: é takes two in UTF-8 and each Japanese character
        // three, so lines have to break before a character that wouldn't fit.
        const QString wide =
            QStringLiteral("SUMMARY:") + QString(100, QChar(0x00E9)) + QStringLiteral("日本語").repeated(20);
        QString joined;
        for (const QString& line : foldICSLine(wide).split(QStringLiteral("\r\n"))) {
            QVERIFY(line.toUtf8().size() <= 75);
            // Every line but the first loses its leading blank, as a reader would unfold it. A
            // character split by a fold would make the joined text differ.
            joined += joined.isEmpty() ? line : line.mid(1);
        }
        QCOMPARE(joined, wide);
    }

    // CSV → ICS → CSV keeps the events; the calendar is one other programs read.
    void convertingCalendars() {
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("plan.csv"));
        // Four repeats with umlauts make the summary long enough to be folded in the calendar, so
        // the way there and back also covers unfolding.
        const QString longSummary = QStringLiteral("Überprüfung der Jahresplanung ").repeated(4).trimmed();
        // The headings are aliases with stray blanks around them, and the quoted note holds a line
        // break. The last row has notes only, which is no event.
        writeFile(csv,
                  (QStringLiteral("Title, Begin ,Finish,Where,Notes\r\n\"") + longSummary +
                   QStringLiteral("\",2024-01-31T09:30:00,2024-01-31T10:30:00+01:00,\"Room, 2\",\"a\nb\"\r\n"
                                  "Holiday,2024-02-01,2024-02-02,,\r\n,,,,only notes\r\n"))
                      .toUtf8());
        const OperationResult toIcs = runOperation<ICSConvertOperation>({csv});
        QCOMPARE(outputName(toIcs), QStringLiteral("plan (calendar).ics"));
        const QString ics = toIcs.outputs.value(0).url.toLocalFile();
        const QByteArray calendar = readBytes(ics);
        QVERIFY(calendar.endsWith("END:VCALENDAR\r\n"));
        // Splitting at the LF leaves the CR on each line, so the bound is the 75 bytes of a folded
        // line and one more.
        for (const QByteArray& line : calendar.split('\n')) QVERIFY2(line.size() <= 76, line.constData());
        // Each event gets a UID ending in "@zintu", so the count also shows that the row with only
        // notes made none.
        QCOMPARE(calendar.count("@zintu\r\n"), 2);
        const QByteArray parsed =
            python(QStringLiteral(
                       "import sys, icalendar\n"
                       "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
                       "for e in cal.walk('VEVENT'):\n"
                       "    print(str(e['SUMMARY']), e['DTSTART'].dt.isoformat(), e['DTEND'].dt.isoformat(),"
                       " str(e.get('LOCATION', '')), repr(str(e.get('DESCRIPTION', ''))), sep='|')\n"),
                   {ics});
        // The start had no zone and is read back without one. The end, 10:30 at +01:00, is written
        // as 09:30 in UTC, which is why both show the same clock time.
        QCOMPARE(
            QString::fromUtf8(parsed),
            longSummary + QStringLiteral("|2024-01-31T09:30:00|2024-01-31T09:30:00+00:00|Room, 2|'a\\nb'\n"
                                         "Holiday|2024-02-01|2024-02-02||''\n"));
        const OperationResult back = runOperation<ICSConvertOperation>({ics});
        // The end comes back in its UTC form, and the line break in the note survives both
        // conversions. The UID field is empty after the table.
        QCOMPARE(describe(eventsFromCSV(QString::fromUtf8(readBytes(back.outputs.value(0).url.toLocalFile())),
                                        QStringLiteral("t.csv"))),
                 longSummary + QStringLiteral("|2024-01-31T09:30:00|2024-01-31T09:30:00Z|Room, 2|a\nb| / "
                                              "Holiday|2024-02-01|2024-02-02|||"));
    }
};

QTEST_GUILESS_MAIN(ContactsTest)
#include "tst_contacts.moc"
