#include "PdfFixtures.h"
#include "TestTools.h"
#include "app/CommandLine.h"
#include "app/Registration.h"
#include "app/ZintuRouter.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"

#include <QImage>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

using namespace zintu;
using namespace zintu::testing;

namespace {

ToolRun runZintu(const QStringList& arguments, const QString& workingDirectory = {}) {
    return runTool(zintuBinary(), arguments, workingDirectory);
}

QStringList lines(const QByteArray& text) { return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts); }

// The environment of a run of `operation` whose output's disk fills.
QProcessEnvironment fullDiskEnvironment(const QString& operation) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef ZINTU_SANITIZE
    // Qt's PDF engine keeps its font subsets when its last write fails: that library's failure
    // path, which the leak check can't tell from ours.
    if (operation == QLatin1String("text.to-pdf"))
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":detect_leaks=0"));
#else
    Q_UNUSED(operation);
#endif
    return environment;
}

// Accepts only PDFs; stands in for any operation that refuses some inputs.
class PdfOnlyOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.pdf-only",
                                                       .title = "PDF Only",
                                                       .icon = "doc",
                                                       .category = OperationCategory::pdf,
                                                       .accepts = {.kinds = {{.types = {UniformType::PDF}}}}};
    OperationResult run(const InputList&, OperationContext&) override { return {}; }
};

class Editor final : public TextWorkbenchOperation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.editor",
                                                       .title = "Base64",
                                                       .icon = "textformat",
                                                       .category = OperationCategory::dev,
                                                       .keywords = {},
                                                       .accepts = {.minimum = 0}};
};

}  // namespace

class AppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        OperationRegistry::shared().add<PdfOnlyOperation>();
        OperationRegistry::shared().add<Editor>();
    }

    void registrationFollowsTheFixedOrder() {
        const auto& places = operationPlaces();
        QCOMPARE(places.size(), 182);
        QSet<QString> ids;
        QList<const OperationType*> built;
        for (const OperationPlace& place : places) {
            QVERIFY2(!ids.contains(place.id), qPrintable(place.id + " has two places"));
            ids.insert(place.id);
            QVERIFY2(QRegularExpression(QStringLiteral("^[a-z]+\\.[a-z0-9]+(-[a-z0-9]+)*$"))
                         .match(place.id)
                         .hasMatch(),
                     qPrintable(place.id));
            QVERIFY(!place.title.isEmpty());
            if (place.type) built.append(place.type);
        }
        // The registry holds the built places in their order, then the probe, then this test's two.
        const auto& registered = OperationRegistry::shared().operations();
        QCOMPARE(registered.mid(0, built.size()), built);
        QCOMPARE(registered.size(), built.size() + 3);
        QCOMPARE(registered[built.size()]->id(), QStringLiteral("dmg.probe"));
        QVERIFY(!ids.contains(QStringLiteral("dmg.probe")));
    }

    void headlessRefusals_data() {
        QTest::addColumn<QString>("opID");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown") << "no.such" << QStringList{"a.txt"}
                                 << QStringLiteral(
                                        "Zintu doesn't have an operation called \u201Cno.such.\u201D");
        QTest::newRow("case-sensitive")
            << "STUB.IDENTITY" << QStringList{"a.txt"}
            << QStringLiteral("Zintu doesn't have an operation called \u201CSTUB.IDENTITY.\u201D");
        QTest::newRow("needs editor")
            << "test.editor" << QStringList{}
            << QStringLiteral("Base64 needs the editor \u2014 open it in the app instead.");
        QTest::newRow("nothing readable") << "stub.identity" << QStringList{"missing.txt"}
                                          << QStringLiteral("None of those files could be read.");
        QTest::newRow("no files") << "stub.identity" << QStringList{}
                                  << QStringLiteral("None of those files could be read.");
        QTest::newRow("not accepted")
            << "test.pdf-only" << QStringList{"a.txt"}
            << QStringLiteral("PDF Only can't run on these files. a.txt isn't a PDF.");
    }
    void headlessRefusals() {
        QFETCH(QString, opID);
        QFETCH(QStringList, files);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "a");
        QList<QUrl> urls;
        for (const QString& f : files) urls.append(QUrl::fromLocalFile(dir.filePath(f)));
        try {
            ZintuRouter::runHeadless(opID, urls);
            QFAIL("not refused");
        } catch (const OperationError& e) {
            QCOMPARE(e.kind(), OperationError::Kind::unsupportedInput);
            QCOMPARE(e.reason(), reason);
        }
    }

    // Every family names its outputs by one rule: the input's name less its last extension (a
    // hidden file's leading dot is part of its name), cut so the whole name fits 255 bytes.
    void outputNamesAcrossFamilies_data() {
        QTest::addColumn<QString>("opID");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        const QString longStem(250, u'a');
        QTest::newRow("copy, no extension") << "stub.identity"
                                            << "README"
                                            << "README (copy)";
        QTest::newRow("copy, dot-file") << "stub.identity"
                                        << ".hidden"
                                        << ".hidden (copy)";
        QTest::newRow("copy, double extension") << "stub.identity"
                                                << "a.tar.gz"
                                                << "a.tar (copy).gz";
        QTest::newRow("copy, long stem")
            << "stub.identity" << longStem + ".txt" << QString(244, u'a') + " (copy).txt";
        QTest::newRow("pdf, no extension") << "pdf.repair"
                                           << "scan"
                                           << "scan (repaired).pdf";
        QTest::newRow("pdf, dot-file") << "pdf.repair"
                                       << ".hidden.pdf"
                                       << ".hidden (repaired).pdf";
        QTest::newRow("pdf, double extension") << "pdf.repair"
                                               << "report.v2.pdf"
                                               << "report.v2 (repaired).pdf";
        QTest::newRow("pdf, long stem")
            << "pdf.repair" << longStem + ".pdf" << QString(240, u'a') + " (repaired).pdf";
        QTest::newRow("image, no extension") << "image.rotate-flip"
                                             << "photo"
                                             << "photo (rotated).png";
        QTest::newRow("image, dot-file") << "image.rotate-flip"
                                         << ".hidden.png"
                                         << ".hidden (rotated).png";
        QTest::newRow("image, double extension") << "image.rotate-flip"
                                                 << "photo.final.png"
                                                 << "photo.final (rotated).png";
        QTest::newRow("zip, dot-file") << "archive.zip-inspect"
                                       << ".zip"
                                       << ".zip (contents).txt";
        QTest::newRow("zip, double extension") << "archive.zip-inspect"
                                               << "a.tar.zip"
                                               << "a.tar (contents).txt";
    }

    void outputNamesAcrossFamilies() {
        QFETCH(QString, opID);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QTemporaryDir dir;
        const QString path = dir.filePath(input);
        if (opID.startsWith("pdf.")) {
            writeFile(path,
                      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 "
                      "R]/Count 1>>"
                      "endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>endobj\n"
                      "trailer<</Root 1 0 R>>\n%%EOF\n");
        } else if (opID.startsWith("image.")) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(path, "PNG"));
        } else if (opID.startsWith("archive.")) {
            writeFile(dir.filePath("t.txt"), "t");
            mustRun("zip", {"-q", "-X", "x.zip", "t.txt"}, dir.path());
            QVERIFY(QFile::rename(dir.filePath("x.zip"), path));
        } else {
            writeFile(path, "data");
        }
        const ToolRun run = runZintu({"run", opID, input}, dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(lines(run.out), QStringList{dir.filePath(output)});
        QVERIFY(QFileInfo::exists(dir.filePath(output)));
    }

    // What a file's run noted follows the paths on stderr, as the window's summary shows it: the
    // charset assumed for bytes no charset reads as text, the run still a success.
    void commandLinePrintsNotes() {
        QTemporaryDir dir;
        writeFile(dir.filePath("odd.txt"), "caf\xE9 x\x81\x8Dy");
        writeFile(dir.filePath("plain.txt"), "plain");
        const ToolRun run = runZintu({"run", "text.encoding", "odd.txt", "plain.txt"}, dir.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(lines(run.out),
                 QStringList({dir.filePath("odd (encoded).txt"), dir.filePath("plain (encoded).txt")}));
        QCOMPARE(lines(run.err),
                 QStringList{"odd.txt: no character set reads it as text, so it was read as Windows-1252."});
    }

    // A name from outside is shown with its control characters escaped: an escape sequence in
    // an archive entry must not retitle or redraw the terminal that prints the refusal.
    void commandLineEscapesControlCharacters() {
        QTemporaryDir dir;
        mustRun("python3",
                {"-c",
                 "import zipfile\n"
                 "z = zipfile.ZipFile('evil.zip', 'w')\n"
                 "z.writestr('../\\x1b]0;PWNED\\x07x.txt', 'x')\n"
                 "z.close()\n"},
                dir.path());
        const ToolRun run = runZintu({"run", "archive.zip-extract", "evil.zip"}, dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains('\x1b') && !run.err.contains('\x07'), run.err.constData());
        QVERIFY2(run.err.contains("../\\x1b]0;PWNED\\x07x.txt"), run.err.constData());
    }

    // Paths on standard output are read by scripts one a line. Each is printed in the one escaped
    // form the README states, which keeps it on its line and its escape sequences away from the
    // terminal, and which printf '%b' reads back to the name's bytes; names on stderr alike.
    void printedPathsAreEscaped() {
        struct Case {
            QByteArray folder;  // as the file system holds it
            QString printed;    // as stdout shows it
        };
        const QList<Case> cases = {
            {"esc \x1b]0;PWNED\x07", "esc \\x1b]0;PWNED\\x07"},
            {"two\nlines", "two\\x0alines"},
            {"carriage\rreturn", "carriage\\x0dreturn"},
            {"tab\there", "tab\\x09here"},
            {"override \xe2\x80\xae"
             "txt.exe",
             "override \\u202etxt.exe"},
            {"next line \xc2\x85", "next line \\u0085"},
            {"\xef\xbb\xbf"
             "marked",
             "\\ufeffmarked"},
            {"inv\xe2\x80\x8boice", "inv\\u200boice"},
            {"non\xe2\x80\x8cjoiner joiner\xe2\x80\x8d word\xe2\x81\xa0joiner",
             "non\\u200cjoiner joiner\\u200d word\\u2060joiner"},
            // A non-joiner inside a Persian word and the joiners of an emoji family act there.
            {"\xda\xa9\xd8\xaa\xd8\xa7\xd8\xa8\xe2\x80\x8c\xd9\x87\xd8\xa7 "
             "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
             QStringLiteral("\u06a9\u062a\u0627\u0628\u200c\u0647\u0627 \U0001F468\u200d\U0001F469")},
            {"latin-1 caf\xe9", "latin-1 caf\\xe9"},
            {"back\\slash \\x41", "back\\\\slash \\\\x41"},
            {"caf\xc3\xa9 \xe2\x9c\x93", QStringLiteral("caf\u00e9 \u2713")},
        };
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // QTemporaryDir cannot reach the name that is not UTF-8 to remove it.
        const auto cleanup = qScopeGuard([&] { mustRun("rm", {"-rf", dir.path()}); });
        QStringList expected;
        for (const Case& c : cases) {
            const QByteArray folder = root + '/' + c.folder;
            QVERIFY(::mkdir(folder.constData(), 0755) == 0);
            FILE* file = ::fopen(QByteArray(folder + "/a.txt").constData(), "w");
            QVERIFY(file);
            std::fputs("a", file);
            std::fclose(file);
            expected.append(dir.path() + u'/' + c.printed + QStringLiteral("/a (copy).txt"));
        }
        QVERIFY(::mkfifo(QByteArray(root + "/fifo\nforged").constData(), 0600) == 0);

        const ToolRun run =
            runTool("bash", {"-c", "exec \"$0\" run stub.identity */a.txt fifo*", zintuBinary()}, dir.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.endsWith('\n'));
        QStringList printed = QString::fromUtf8(run.out).split(u'\n');
        printed.removeLast();
        printed.sort();
        expected.sort();
        QCOMPARE(printed, expected);
        QCOMPARE(lines(run.err), QStringList{"fifo\\x0aforged: Not a file or a folder."});

        for (const Case& c : cases) {
            const QString line = dir.path() + u'/' + c.printed + QStringLiteral("/a (copy).txt");
            const QByteArray readBack =
                runTool("env", {"LC_ALL=C.UTF-8", "bash", "-c", "printf %b \"$1\"", "-", line}).out;
            QCOMPARE(readBack, root + '/' + c.folder + "/a (copy).txt");
            QVERIFY2(::access(readBack.constData(), F_OK) == 0, qPrintable(line));
        }
    }

    // A merge that went on without an input it could not use names it with its own reason: the
    // refusal sentence is for a run that did not happen.
    void mergeNamesWhatItLeftOut_data() {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.4\nthis is not a document\n")
                                   << "Couldn't read d.pdf.";
        QTest::newRow("no pages") << QByteArray() << "d.pdf has no pages.";
        QTest::newRow("content that does not decode")
            << QByteArray("page")
            << QStringLiteral(
                   "The content of page 1 of d.pdf can't be decoded "
                   "\u2014 run Repair PDF on it first.");
    }
    void mergeNamesWhatItLeftOut() {
        QFETCH(QByteArray, damaged);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        writeRawPdf(dir.filePath("a.pdf"),
                    {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     textContent("Kept"), kHelvetica});
        const QString d = dir.filePath("d.pdf");
        if (damaged.isEmpty())
            mustRun("qpdf", {"--empty", d});
        else if (damaged == "page")
            writeRawPdf(d, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                            streamObject("not deflated at all", "/Filter /FlateDecode")});
        else
            writeFile(d, damaged);
        const ToolRun run = runZintu({"run", "pdf.merge", "a.pdf", "d.pdf"}, dir.path());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(lines(run.out), QStringList{dir.filePath("a (merged).pdf")});
        QCOMPARE(lines(run.err),
                 (QStringList{"d.pdf: " + reason,
                              "Merged 1 PDF (1 page) into a (merged).pdf. 1 couldn't be merged: d.pdf."}));
    }

    // A home where nothing can be written (its path runs through a file, which stops root as well
    // as anyone) is needed for no result: the working data goes to a private folder of the
    // system's temporary folder, and what the run makes lands beside its inputs as always.
    void unwritableHomeIsNoFailure() {
        QTemporaryDir dir;
        writeFile(dir.filePath("home"), "a file, not a folder");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            environment.remove(name);
        environment.insert("HOME", dir.filePath("home/user"));
        environment.insert("TMPDIR", dir.path());
        const QString work = dir.filePath("work");
        QVERIFY(QDir().mkdir(work));
        const auto cleanup = qScopeGuard([&] { mustRun("rm", {"-rf", dir.path()}); });

        // A PDF whose trailer is lost: the repair stages a rebuilt copy.
        writeRawPdf(work + "/whole.pdf",
                    {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
        QFile whole(work + "/whole.pdf");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray pdf = whole.readAll();
        writeFile(work + "/cut.pdf", pdf.left(pdf.indexOf("xref")));
        ToolRun run = runTool(zintuBinary(), {"run", "pdf.repair", "cut.pdf"}, work, 120000, {}, environment);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(lines(run.out), QStringList{work + "/cut (repaired).pdf"});

        // A name that is not UTF-8 is taken in through a private alias.
        FILE* latin1 = ::fopen(QByteArray(QFile::encodeName(work) + "/caf\xe9.txt").constData(), "w");
        QVERIFY(latin1);
        std::fclose(latin1);
        run = runTool("bash",
                      {"-c", "exec \"$0\" run stub.identity \"$(printf 'caf\\351.txt')\"", zintuBinary()},
                      work, 120000, {}, environment);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(lines(run.out), QStringList{work + QStringLiteral("/caf\\xe9 (copy).txt")});

        // Standard input is written to a private folder of its own; with no home to keep them in,
        // what is made from it stays beside it.
        run = runTool(zintuBinary(), {"compress-pdf", "--stdin=in.pdf"}, work, 120000, pdf, environment);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString intents = dir.filePath("zintu-" + QString::number(::getuid()) + "/Zintu Intents/");
        QVERIFY2(lines(run.out).value(0).startsWith(intents), run.out.constData());
    }

    // What is made from standard input goes where the day-old sweep never reaches: a Documents
    // folder set inside the private folder is passed over for the home; with HOME unset, the
    // account's home is the home, and the path printed is the file written.
    void standardInputResultsStayOutOfTheSweep() {
        QTemporaryDir dir;
        const auto cleanup = qScopeGuard([&] { mustRun("rm", {"-rf", dir.path()}); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString runtime = dir.filePath("runtime");
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("XDG_STATE_HOME", dir.filePath("state"));
        environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        environment.insert("HOME", dir.filePath("home"));
        QVERIFY(QDir().mkpath(dir.filePath("home")));
        writeFile(dir.filePath("config/user-dirs.dirs"),
                  QFile::encodeName("XDG_DOCUMENTS_DIR=\"" + runtime + "/zintu/Documents\"\n"));
        writeRawPdf(dir.filePath("in.pdf"),
                    {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
        QFile in(dir.filePath("in.pdf"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray pdf = in.readAll();
        ToolRun run =
            runTool(zintuBinary(), {"compress-pdf", "--stdin=in.pdf"}, dir.path(), 120000, pdf, environment);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(lines(run.out), QStringList{dir.filePath("home/in (compressed).pdf")});

        // No HOME at all, and no Documents folder set.
        environment.remove("HOME");
        QVERIFY(QFile::remove(dir.filePath("config/user-dirs.dirs")));
        const passwd* account = ::getpwuid(::getuid());
        QVERIFY(account && account->pw_dir);
        const QString home = QFile::decodeName(account->pw_dir);
        if (::access(account->pw_dir, W_OK) != 0) QSKIP("the account's home can't be written to here");
        const QString documents = home + "/Documents";
        const bool hadDocuments = QFileInfo(documents).isDir();
        const QString name = "zintu-test-" + QString::number(QRandomGenerator::global()->generate64(), 36);
        run = runTool(zintuBinary(), {"compress-pdf", "--stdin=" + name + ".pdf"}, dir.path(), 120000, pdf,
                      environment);
        const QString made = documents + "/" + name + " (compressed).pdf";
        const auto tidy = qScopeGuard([&] {
            QFile::remove(made);
            if (!hadDocuments) QDir().rmdir(documents);
        });
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(lines(run.out), QStringList{made});
        QVERIFY(QFileInfo(made).isFile());
    }

    // A document package inside a named folder is one document: what is made from it lies beside
    // it in the folder, and nothing is taken from or written into the package.
    void packageInsideAFolderIsOneDocument() {
        QTemporaryDir dir;
        const QString docs = dir.filePath("docs");
        writeFile(docs + "/Letter.rtfd/TXT.rtf", "{\\rtf1\\ansi Dear reader}");
        writeFile(docs + "/Letter.rtfd/picture.png", "not looked at");
        writeFile(docs + "/note.rtf", "{\\rtf1\\ansi A note}");
        const ToolRun run = runZintu({"run", "office.document-convert", "docs"}, dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(lines(run.out),
                 (QStringList{docs + "/Letter (converted).pdf", docs + "/note (converted).pdf"}));
        QCOMPARE(QDir(docs + "/Letter.rtfd").entryList(QDir::Files), (QStringList{"picture.png", "TXT.rtf"}));
        QVERIFY(mustRun("pdftotext", {docs + "/Letter (converted).pdf", "-"}).contains("Dear reader"));
    }

    void commandLineList() {
        const ToolRun run = runZintu({"list"});
        QCOMPARE(run.exitCode, 0);
        const QStringList rows = lines(run.out);
        QVERIFY(rows.size() >= 2);
        QVERIFY(rows.first().startsWith(OperationRegistry::shared().operations().first()->id() + u' '));
        QVERIFY(rows.last().startsWith("dmg.probe "));
        QVERIFY(rows.last().endsWith("Build Probe"));
    }

    // A headless run maps what its operation needs and nothing else: the list and the program's own
    // operation no family and no heavy engine, a PDF operation its own family only, one that only
    // reads and writes documents none of what draws, decodes or reads pages, and subtitle text none
    // of what plays, decodes or speaks. Only a family that draws gets Qt Gui and its platform, and
    // none gets the views' controls.
    void familiesLoadOnDemand_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("mapped");
        QTest::addColumn<QStringList>("notMapped");
        const QStringList engines{"libQt6WebEngine", "libavcodec",      "libavformat", "libopencv",
                                  "libtesseract",    "libpocketsphinx", "libpoppler",  "libvips"};
        QStringList everyFamily;
        for (const QString& name : QDir(zintuFamilyFolder()).entryList({"*.so"}, QDir::Files))
            everyFamily.append("families/" + name);
        QVERIFY(everyFamily.contains("families/pdf.so") && everyFamily.contains("families/video.so"));
        const QStringList views{"libzintu_ui", "libQt6Quick"};
        const QStringList platform{"platforms/libqoffscreen", "libQt6Gui"};
        QTest::newRow("list") << QStringList{"list"} << QStringList{}
                              << everyFamily + engines + views + platform;
        QTest::newRow("identity") << QStringList{"run", "stub.identity", "a.txt"} << QStringList{}
                                  << everyFamily + engines + views + platform;
        // What only the operations that draw, decode or read pages need.
        const QStringList pixels{"families/pdfimaging.so", "libpoppler", "libvips", "libopencv",
                                 "libtesseract"};
        QTest::newRow("merge") << QStringList{"run", "pdf.merge", "a.pdf", "b.pdf"}
                               << QStringList{"families/pdf.so", "libzintu_pdf.so", "libqpdf"}
                               << QStringList{"families/video.so", "libzintu_video.so", "libavcodec",
                                              "libQt6WebEngine", "libpocketsphinx"} +
                                      pixels;
        QTest::newRow("to-images") << QStringList{"run", "pdf.to-images", "a.pdf"}
                                   << QStringList{"families/pdfimaging.so", "libpoppler"} + platform
                                   << QStringList{"families/video.so"} + views;
        // The language-model client and the detectors of personal data come with the AI tools alone.
        const QStringList aiLibraries{"libcurl.so", "libphonenumber", "libhunspell", "libpsl"};
        QTest::newRow("summarize") << QStringList{"run", "ai.summarize", "a.txt"}
                                   << QStringList{"families/ai.so", "libcurl.so", "libzintu_aiengine"}
                                   << QStringList{"families/video.so", "families/pdf.so"};
        // Subtitle text is read and written without the media engine, speech or sound.
        QTest::newRow("subtitle encoding") << QStringList{"run", "subtitle.encoding", "a.srt"}
                                           << QStringList{"families/subtitles.so", "libzintu_subtitlesengine"}
                                           << QStringList{"families/speech.so", "families/video.so",
                                                          "libzintu_media",     "libzintu_transcription",
                                                          "libQt6Multimedia",   "libespeak",
                                                          "libavutil",          "libswresample"} +
                                                  engines + views + platform;
        QTest::newRow("merge without AI")
            << QStringList{"run", "pdf.merge", "a.pdf", "b.pdf"} << QStringList{} << aiLibraries;
        QTest::newRow("list without AI") << QStringList{"list"} << QStringList{} << aiLibraries;
    }

    void familiesLoadOnDemand() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, mapped);
        QFETCH(QStringList, notMapped);
        QTemporaryDir dir;
        // Long enough to be summarized.
        writeFile(dir.filePath("a.txt"), "Hello, this line is long enough to be summarized on its own.\n");
        writeFile(dir.filePath("a.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
        for (const char* name : {"a.pdf", "b.pdf"})
            writeRawPdf(dir.filePath(name),
                        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
        // The dynamic linker names every object it maps, into files of its own.
        const ToolRun run = runTool(
            "env",
            QStringList{"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + dir.filePath("ld"), zintuBinary()} + arguments,
            dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QSet<QString> objects;
        for (const QString& name : QDir(dir.path()).entryList({"ld.*"}, QDir::Files)) {
            QFile log(dir.filePath(name));
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QString mappings = QString::fromUtf8(log.readAll());
            // The sanitizer's symbolizer, which its leak check may start at exit, is not the program.
            if (mappings.contains(QStringLiteral("needed by /usr/bin/llvm-symbolizer"))) continue;
            static const QRegularExpression file(QStringLiteral("file=(\\S+) "));
            for (const auto& match : file.globalMatch(mappings)) objects.insert(match.captured(1));
        }
        QVERIFY(objects.size() > 10);
        const auto isMapped = [&objects](const QString& part) {
            return std::any_of(objects.begin(), objects.end(),
                               [&part](const QString& o) { return o.contains(part); });
        };
        for (const QString& part : mapped) QVERIFY2(isMapped(part), qPrintable(part + " isn't mapped"));
        for (const QString& part : notMapped) QVERIFY2(!isMapped(part), qPrintable(part + " is mapped"));
    }

    void commandLineRun() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "hello\n");
        const QByteArray before = sha256(dir.filePath("a.txt"));

        ToolRun run = runZintu({"run", "stub.identity", "a.txt"}, dir.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(lines(run.out), QStringList{dir.filePath("a (copy).txt")});
        QVERIFY(run.err.isEmpty());
        run = runZintu({"run", "stub.identity", "a.txt"}, dir.path());
        QCOMPARE(lines(run.out), QStringList{dir.filePath("a (copy) (1).txt")});
        QCOMPARE(sha256(dir.filePath("a.txt")), before);
        QCOMPARE(sha256(dir.filePath("a (copy) (1).txt")), before);

        run = runZintu({"run", "no.such", "a.txt"}, dir.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                 QStringLiteral("Zintu doesn't have an operation called \u201Cno.such.\u201D"));

        run = runZintu({"run", "dmg.probe"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QString::fromUtf8(run.out).startsWith(
            QStringLiteral("Build probe ok \u2014 Zintu build \u2014 subprocess OK at ")));
    }

    // Without a command, the arguments are files for the window, whether they are there or not
    // (the window names what it could not take in); a help request or an unknown option gets the
    // usage instead.
    void startArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("window");
        QTest::newRow("nothing") << QStringList{} << true;
        QTest::newRow("a file") << QStringList{"a.pdf"} << true;
        QTest::newRow("a file and a typo") << QStringList{"a.pdf", "typo.pdf"} << true;
        QTest::newRow("only a typo") << QStringList{"typo.pdf"} << true;
        QTest::newRow("a file named like an option") << QStringList{"-dash.pdf"} << true;
        QTest::newRow("run") << QStringList{"run", "stub.identity", "a.pdf"} << false;
        QTest::newRow("list") << QStringList{"list"} << false;
        QTest::newRow("help") << QStringList{"help"} << false;
        QTest::newRow("--help") << QStringList{"--help"} << false;
        QTest::newRow("-h") << QStringList{"-h"} << false;
        QTest::newRow("unknown option") << QStringList{"a.pdf", "--frobnicate"} << false;
    }
    void startArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, window);
        QTemporaryDir dir;
        writeFile(dir.filePath("a.pdf"), "%PDF-1.4\n");
        writeFile(dir.filePath("-dash.pdf"), "%PDF-1.4\n");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        QCOMPARE(opensWindow(arguments), window);
    }

    void usageOnlyForHelpAndOptions() {
        ToolRun run = runZintu({"--frobnicate"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(QString::fromUtf8(run.err), zintu::commandLineUsage());
        run = runZintu({"--help"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QString::fromUtf8(run.out), zintu::commandLineUsage());
    }

    void commandLineReportsPartialFailure() {
        // A copy next to /proc/version cannot be written; the other file still goes through.
        QTemporaryDir dir;
        writeFile(dir.filePath("ok.txt"), "ok");
        const ToolRun run = runZintu({"run", "stub.identity", dir.filePath("ok.txt"), "/proc/version"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(lines(run.out), QStringList{dir.filePath("ok (copy).txt")});
        const QStringList errors = lines(run.err);
        QVERIFY(errors.contains(QStringLiteral("version: Couldn't write version (copy).")));
        QVERIFY(errors.contains(QStringLiteral("Created 1 of 2. 1 couldn't be processed: version.")));
        QVERIFY(!QFile::exists("/proc/version (copy)"));
    }

    void commandLineNamesEveryFailure() {
        // Nothing can be written next to these: each file's own reason, then the count.
        const ToolRun run = runZintu({"run", "stub.identity", "/proc/version", "/proc/cpuinfo"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QStringList errors = lines(run.err);
        QCOMPARE(errors.size(), 3);
        QCOMPARE(errors.takeLast(),
                 QStringLiteral("Created 0 of 2. 2 couldn't be processed: ") +
                     (errors[0].startsWith(u"version") ? QStringLiteral("version, cpuinfo.")
                                                       : QStringLiteral("cpuinfo, version.")));
        errors.sort();
        QCOMPARE(errors, (QStringList{"cpuinfo: Couldn't write cpuinfo (copy).",
                                      "version: Couldn't write version (copy)."}));
    }

    void twoProcessesNeverReplaceEachOther() {
        // Each process reserves names only for itself; the no-replace commit keeps them apart.
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "same stem\n");
        QStringList arguments{"run", "stub.identity"};
        for (int i = 0; i < 25; ++i) arguments.append(dir.filePath("a.txt"));
        QProcess first, second;
        first.start(zintuBinary(), arguments);
        second.start(zintuBinary(), arguments);
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        const QStringList outputs =
            lines(first.readAllStandardOutput()) + lines(second.readAllStandardOutput());
        QCOMPARE(QSet<QString>(outputs.begin(), outputs.end()).size(), 50);
        const QStringList onDisk = QDir(dir.path()).entryList({"a (copy)*.txt"}, QDir::Files);
        QCOMPARE(onDisk.size(), 50);
        for (const QString& name : onDisk)
            QCOMPARE(sha256(dir.filePath(name)), sha256(dir.filePath("a.txt")));
        QCOMPARE(QDir(dir.path()).entryList({".zintu-*"}, QDir::Hidden | QDir::Files).size(), 0);
    }

    void interruptLeavesNoPartialOutput() {
        // A large copy stopped by Ctrl+C: the run is cancelled, nothing stays under any name.
        QTemporaryDir dir;
        {
            QFile big(dir.filePath("big.bin"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 20, 'z');
            for (int i = 0; i < 64; ++i) big.write(block);
        }
        QStringList arguments{"run", "stub.identity"};
        for (int i = 0; i < 40; ++i) arguments.append(dir.filePath("big.bin"));
        QProcess process;
        process.start(zintuBinary(), arguments);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(dir.path()).entryList({"big (copy)*"}, QDir::Files).isEmpty() ||
                                     process.state() == QProcess::NotRunning,
                                 kEventually);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        if (process.exitCode() == 0) QSKIP("the copies finished before the interrupt arrived");
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed(), QStringLiteral("Cancelled."));
        QVERIFY(process.readAllStandardOutput().isEmpty());
        // A cancelled run leaves nothing: no temporaries, and not the copies it had finished either,
        // so nothing is on disk that the run did not report.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"big.bin"});
    }

    // Every item named on the command line and not used is a reported failure: a line on stderr
    // and exit status 2, or 1 when nothing at all could be used.
    void namedInputsAreNeverDroppedInSilence_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("missing and a pipe among good ones")
            << QStringList{"good.txt", "missing.txt", "pipe"} << 2 << QStringList{"good (copy).txt"}
            << QStringList{"missing.txt: No such file.", "pipe: Not a file or a folder."};
        QTest::newRow("nothing usable")
            << QStringList{"missing.txt", "pipe"} << 1 << QStringList{}
            << QStringList{"missing.txt: No such file.", "pipe: Not a file or a folder.",
                           "None of those files could be read."};
        QTest::newRow("all good") << QStringList{"good.txt"} << 0 << QStringList{"good (copy).txt"}
                                  << QStringList{};
    }
    void namedInputsAreNeverDroppedInSilence() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outputs);
        QFETCH(QStringList, errors);
        QTemporaryDir dir;
        writeFile(dir.filePath("good.txt"), "good");
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600) == 0);
        const ToolRun run = runZintu(QStringList{"run", "stub.identity"} + arguments, dir.path());
        QCOMPARE(run.exitCode, exitCode);
        QStringList expected;
        for (const QString& name : outputs) expected.append(dir.filePath(name));
        QCOMPARE(lines(run.out), expected);
        QCOMPARE(lines(run.err), errors);
    }

    // Linux names are bytes; one that is not UTF-8 is still an input, and its output lands beside it.
    void namesThatAreNotUtf8AreTakenIn() {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9";  // Latin-1, as old tools wrote
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QByteArray input = folder + "/r\xe9sum\xe9.txt";
        const QByteArray output = folder + "/r\xe9sum\xe9 (copy).txt";
        // QTemporaryDir cannot see these names to remove them.
        const auto cleanup = qScopeGuard([&] {
            ::unlink(input.constData());
            ::unlink(output.constData());
            ::rmdir(folder.constData());
        });
        {
            QFile file;
            QVERIFY(file.open(::fopen(input.constData(), "w"), QIODevice::WriteOnly,
                              QFileDevice::AutoCloseHandle));
            file.write("contents");
        }
        const ToolRun run = runTool(
            "bash",
            {"-c", "exec \"$0\" run stub.identity \"$(printf '%s/caf\\351/r\\351sum\\351.txt' \"$1\")\"",
             zintuBinary(), dir.path()});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        // The copy keeps the bytes of the name it is made from; those that are not UTF-8 are
        // printed escaped, as the folder's are (printedPathsAreEscaped).
        QCOMPARE(run.out.trimmed(), QFile::encodeName(dir.path()) + "/caf\\xe9/r\\xe9sum\\xe9 (copy).txt");
        QByteArray copied(64, '\0');
        FILE* copy = ::fopen(output.constData(), "r");
        QVERIFY(copy);
        copied.truncate(qsizetype(std::fread(copied.data(), 1, size_t(copied.size()), copy)));
        std::fclose(copy);
        QCOMPARE(copied, QByteArray("contents"));
    }

    // A name that is not UTF-8 (crêpe.txt in Latin-1, as old archives, shares and cameras write
    // them) is a file like any other, under a UTF-8 locale and a plain C one: the archives hold it
    // by its bytes (a ZIP without calling them UTF-8), its checksum list verifies with sha256sum,
    // and a copy, a renamed copy or a compressed one keeps the bytes of its name.
    void namesThatAreNotUtf8KeepTheirBytes_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("UTF-8 locale") << "C.UTF-8";
        QTest::newRow("C locale") << "C";
    }
    void namesThatAreNotUtf8KeepTheirBytes() {
        QFETCH(QString, locale);
        QTemporaryDir scratch;
        const QByteArray folder = QFile::encodeName(scratch.path()) + "/dir";
        const auto cleanup = qScopeGuard([&] { mustRun("rm", {"-rf", scratch.path()}); });
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        for (const char* name : {"/cr\xeape.txt", "/plain.txt"}) {
            FILE* file = ::fopen(QByteArray(folder + name).constData(), "w");
            QVERIFY(file);
            std::fputs("crepe\n", file);
            std::fclose(file);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LANG", locale);
        environment.insert("LC_ALL", locale);
        // The one input named by a pattern, so that the shell hands over its bytes.
        const auto run = [&](const QString& operation, const QString& input) {
            return runTool("bash", {"-c", "exec \"$0\" run " + operation + ' ' + input, zintuBinary()},
                           scratch.path(), 120000, {}, environment);
        };
        const auto expectMade = [&](const ToolRun& ran, const QByteArray& name) {
            QVERIFY2(ran.exitCode == 0 && ran.err.isEmpty(), ran.err.constData());
            QCOMPARE(ran.out, QFile::encodeName(scratch.path()) + '/' + name + '\n');
        };

        expectMade(run("archive.zip-create", "dir"), "dir (archive).zip");
        const QString zip = scratch.filePath("dir (archive).zip");
        mustRun("unzip", {"-tq", zip});
        QCOMPARE(mustRun("unzip", {"-Z1", zip}), QByteArray("dir/cr\xeape.txt\ndir/plain.txt\n"));
        // Bit 11 of each central record's flags says whether its name is UTF-8.
        const QByteArray archive = readBytes(zip);
        QStringList flags;
        for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0;
             at = archive.indexOf("PK\x01\x02", at + 4)) {
            const bool utf8 = (quint8(archive[at + 9]) & 0x08) != 0;
            const int length = quint8(archive[at + 28]) | quint8(archive[at + 29]) << 8;
            flags << QString::fromLatin1(archive.mid(at + 46, length).toPercentEncoding("/.")) +
                         (utf8 ? " utf-8" : " bytes");
        }
        QCOMPARE(flags, (QStringList{"dir/cr%EApe.txt bytes", "dir/plain.txt utf-8"}));
        // And our own extraction gives the name's bytes back, as unzip does.
        const ToolRun unpacked = run("archive.zip-extract", "dir*.zip");
        QVERIFY2(unpacked.exitCode == 0, unpacked.err.constData());
        const QByteArray back = unpacked.out.trimmed() + "/dir/cr\xeape.txt";
        struct stat st;
        QVERIFY2(::stat(back.constData(), &st) == 0 && S_ISREG(st.st_mode), back.constData());
        mustRun("rm", {"-rf", QFile::decodeName(unpacked.out.trimmed())});

        expectMade(run("archive.tar-create", "dir"), "dir (archive).tar.gz");
        QCOMPARE(
            mustRun("tar", {"--quoting-style=literal", "-tzf", scratch.filePath("dir (archive).tar.gz")}),
            QByteArray("dir/cr\xeape.txt\ndir/plain.txt\n"));

        expectMade(run("text.hash-files", "dir/cr*pe.txt"), "dir/cr\\xeape (checksums).txt");
        const ToolRun check = runTool("bash", {"-c", "sha256sum --strict -c cr*\\(checksums\\).txt"},
                                      QFile::decodeName(folder), 30000, {}, environment);
        QCOMPARE(check.out, QByteArray("cr\xeape.txt: OK\n"));

        expectMade(run("utility.sort-group", "dir/cr*pe.txt"), "dir/Sorted");
        expectMade(run("file.batch-rename", "dir/cr*pe.txt"), "dir/cr\\xeape (1).txt");
        expectMade(run("archive.gzip", "dir/cr*pe.txt"), "dir/cr\\xeape (gz).txt.gz");
        QCOMPARE(runTool("bash", {"-c", "gzip -t cr*.gz"}, QFile::decodeName(folder)).exitCode, 0);
        for (const char* made :
             {"/Sorted/Documents/cr\xeape.txt", "/cr\xeape (1).txt", "/cr\xeape (gz).txt.gz"}) {
            struct stat st;
            QVERIFY2(::stat(QByteArray(folder + made).constData(), &st) == 0 && S_ISREG(st.st_mode), made);
        }
    }

    // A copy keeps its source's permissions less the umask, never a set-id bit, and a private
    // source gives a private copy.
    void copiesNeverWidenPermissions_data() {
        QTest::addColumn<QString>("umask");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("private file") << "022" << 0600 << "600";
        QTest::newRow("executable") << "022" << 0755 << "755";
        QTest::newRow("set-uid executable") << "022" << 04755 << "755";
        QTest::newRow("strict umask") << "077" << 0644 << "600";
    }
    void copiesNeverWidenPermissions() {
        QFETCH(QString, umask);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString input = dir.filePath("in.txt");
        writeFile(input, "x");
        QVERIFY(::chmod(QFile::encodeName(input).constData(), mode_t(mode)) == 0);
        const ToolRun run = runTool(
            "bash", {"-c", "umask $1; exec \"$0\" run stub.identity \"$2\"", zintuBinary(), umask, input});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QString::fromUtf8(mustRun("stat", {"-c", "%a", lines(run.out).value(0)})).trimmed(),
                 expected);
    }

    // A write that runs out of room fails the file and names why; nothing is left under the
    // output's name or as a temporary. The file-size limit stands in for a full disk: like a full
    // disk, it takes the part of a write that fits and refuses the rest, so the cause is known only
    // to a writer that asks for the rest.
    void fullDiskFailsTheFile_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("input");  // the inputs' names, a space between two
        QTest::addColumn<QString>("message");
        QTest::newRow("copy") << "stub.identity"
                              << "big.bin"
                              << "Couldn't write big (copy).bin \u2014 the file is too large.";
        QTest::newRow("zip") << "archive.zip-create"
                             << "big.bin"
                             << "Couldn't write big (archive).zip \u2014 the file is too large.";
        QTest::newRow("image") << "image.convert"
                               << "noise.png"
                               << "Couldn't write noise (converted).jpg";
        // Laid out and written a few pages at a time, straight into the output's temporary.
        QTest::newRow("text to PDF") << "text.to-pdf"
                                     << "long.txt"
                                     << "Couldn't write long (pdf).pdf \u2014 the file is too large.";
        // Whole outputs written at once, one family each.
        QTest::newRow("markdown") << "text.markdown"
                                  << "long.md"
                                  << "Couldn't write long (rendered).html \u2014 the file is too large.";
        QTest::newRow("subtitles") << "subtitle.convert"
                                   << "long.srt"
                                   << "Couldn't write long (converted).vtt \u2014 the file is too large.";
        QTest::newRow("svg") << "vector.svg-minify"
                             << "big.svg"
                             << "Couldn't write big (minified).svg \u2014 the file is too large.";
        // Written as the points are read.
        QTest::newRow("route") << "geo.convert"
                               << "route.geojson"
                               << "Couldn't write route (geo).geojson \u2014 the file is too large.";
        // Two identical documents: only their working data, written before the report is begun,
        // outgrows the limit, and the failure names the report it was for.
        QTest::newRow("json diff, working data")
            << "text.json-diff"
            << "old.json new.json"
            << "Couldn't write old-vs-new (json-diff).txt \u2014 the file is too large.";
        // A file inside an output folder.
        QTest::newRow("email") << "contacts.eml-extract"
                               << "mail.eml"
                               << "Couldn't write noise.bin \u2014 the file is too large.";
        // Piped out of a PDF by qpdf.
        QTest::newRow("pdf image") << "pdf.extract-images"
                                   << "photo.pdf"
                                   << "Couldn't write photo (image, 1).jpg \u2014 the file is too large.";
    }
    void fullDiskFailsTheFile() {
        QFETCH(QString, operation);
        QFETCH(QString, input);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(input);
        // Random bytes: no compressor can fit them under the limit.
        const QByteArray random = noise(1 << 20);
        const auto repeated = [](int count, const auto& line) {
            QByteArray text;
            for (int i = 0; i < count; ++i) text += line(QByteArray::number(i));
            return text;
        };
        if (input == QLatin1String("big.bin")) {
            writeFile(path, random);
        } else if (input == QLatin1String("noise.png")) {
            mustRun("vips", {"gaussnoise", path, "600", "600"});
        } else if (input == QLatin1String("long.txt")) {
            writeFile(path, repeated(4000, [](const QByteArray& n) -> QByteArray {
                          return n + " all work and no play\n";
                      }));
        } else if (input == QLatin1String("long.md")) {
            writeFile(path, repeated(4000, [](const QByteArray& n) -> QByteArray {
                          return "Paragraph " + n + " has *some* words.\n\n";
                      }));
        } else if (input == QLatin1String("long.srt")) {
            writeFile(path, repeated(3000, [](const QByteArray& n) -> QByteArray {
                          return n + "\n00:00:01,000 --> 00:00:02,000\nLine " + n + " of the subtitles\n\n";
                      }));
        } else if (input == QLatin1String("route.geojson")) {
            writeFile(path,
                      R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[)" +
                          repeated(10000,
                                   [](const QByteArray& n) -> QByteArray {
                                       return "[" + QByteArray::number(n.toInt() % 180) + ".5,45.25],";
                                   }) +
                          "[0,0]]}}");
        } else if (input == QLatin1String("old.json new.json")) {
            const QByteArray records =
                "[" +
                repeated(4000,
                         [](const QByteArray& n) -> QByteArray {
                             return R"({"id":)" + n + R"(,"name":"record )" + n + R"("},)";
                         }) +
                "{}]";
            writeFile(dir.filePath("old.json"), records);
            writeFile(dir.filePath("new.json"), records);
        } else if (input == QLatin1String("big.svg")) {
            writeFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">\n" +
                                repeated(4000,
                                         [](const QByteArray& n) -> QByteArray {
                                             return "  <rect x=\"" + n +
                                                    "\" y=\"1\" width=\"2\" height=\"3\"/>\n";
                                         }) +
                                "</svg>\n");
        } else if (input == QLatin1String("mail.eml")) {
            writeFile(path,
                      "From: a@example.com\r\nTo: b@example.com\r\nSubject: Noise\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                      "Content-Type: text/plain\r\n\r\nAttached.\r\n--b\r\n"
                      "Content-Type: application/octet-stream\r\n"
                      "Content-Disposition: attachment; filename=\"noise.bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" +
                          random.first(1 << 17).toBase64() + "\r\n--b--\r\n");
        } else if (input == QLatin1String("photo.pdf")) {
            // Stored JPEG bytes are written as they are; nothing reads them as a picture first.
            writeRawPdf(path,
                        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                         "/Resources << /XObject << /Im 4 0 R >> >> >>",
                         streamObject(random.first(1 << 17),
                                      "/Type /XObject /Subtype /Image /Width 100 "
                                      "/Height 100 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /DCTDecode")});
        }
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QProcessEnvironment environment = fullDiskEnvironment(operation);
        const ToolRun run = runTool(
            "prlimit", QStringList{"--fsize=65536", zintuBinary(), "run", operation} + input.split(u' '),
            dir.path(), 120000, {}, environment);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(QString::fromUtf8(run.err).startsWith(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // A disk that fills with the output's last bytes fails the file as one that fills early does:
    // the run is made once with room to learn the output's size, then with room for all of it but
    // its last byte. Before, a PDF laid out in pages went out unchecked after its last page break:
    // one without text took its name cut short, one with text was failed for having none.
    void theLastByteMissingFailsTheFile_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("output");
        QByteArray blank, words, people = "Name,Email,Phone\n";
        for (int i = 0; i < 3000; ++i) {
            blank += " \n";
            words += QByteArray::number(i) + " all work and no play\n";
            people += "Person " + QByteArray::number(i) + ",p" + QByteArray::number(i) +
                      "@example.com,+1 555 " + QByteArray::number(1000 + i) + '\n';
        }
        QTest::newRow("text to PDF, blank pages") << "text.to-pdf"
                                                  << "blank.txt" << blank << "blank (pdf).pdf";
        QTest::newRow("text to PDF") << "text.to-pdf"
                                     << "words.txt" << words << "words (pdf).pdf";
        // Streamed a record at a time.
        QTest::newRow("CSV to vCard") << "contacts.vcard-csv"
                                      << "people.csv" << people << "people (contacts).vcf";
        QTest::newRow("CSV to JSON") << "text.csv-convert"
                                     << "people.csv" << people << "people (converted).json";
        // Encoded by the image library into the temporary by its name.
        QTest::newRow("image library, by name") << "image.convert"
                                                << "noise.png" << QByteArray() << "noise (converted).jpg";
        // The same, then its metadata written into it by exiv2, which let a PNG one byte short pass.
        QTest::newRow("exiv2 metadata, by name") << "image.rotate-flip"
                                                 << "noise.png" << QByteArray() << "noise (rotated).png";
        // Made by Ghostscript in a folder of its own, then copied.
        QTest::newRow("helper, then copied") << "vector.eps"
                                             << "line.eps"
                                             << QByteArray(
                                                    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 200\n"
                                                    "0 0 moveto 200 200 lineto stroke\n"
                                                    "/Times-Roman findfont 20 scalefont setfont\n"
                                                    "20 100 moveto (Hello there) show showpage\n")
                                             << "line (converted).pdf";
        // Muxed through the output's own file.
        QTest::newRow("audio muxer") << "audio.reverse"
                                     << "tone.wav" << QByteArray() << "tone (reversed).wav";
    }
    void theLastByteMissingFailsTheFile() {
        QFETCH(QString, operation);
        QFETCH(QString, input);
        QFETCH(QByteArray, content);
        QFETCH(QString, output);
        QTemporaryDir roomy, full;
        // The same input in both: random noise made once.
        const QString first = roomy.filePath(input);
        if (input == QLatin1String("noise.png"))
            mustRun("vips", {"gaussnoise", first, "300", "300"});
        else if (input == QLatin1String("tone.wav"))
            mustRun("ffmpeg",
                    {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", first});
        else
            writeFile(first, content);
        QVERIFY(QFile::copy(first, full.filePath(input)));
        const ToolRun made = runTool(zintuBinary(), {"run", operation, input}, roomy.path(), 120000);
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const qint64 size = QFileInfo(roomy.filePath(output)).size();
        QVERIFY(size > 0);

        const QProcessEnvironment environment = fullDiskEnvironment(operation);
        // Ghostscript writes a file's ID in hex or as a string, so its output can come out a few
        // bytes shorter than the first run's: a run that fits is learnt from, and the next is
        // given one byte less than it took. A file cut off by the limit would be exactly as long
        // as the limit, so one that fits must be shorter.
        ToolRun run;
        qint64 limit = size - 1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            run = runTool("prlimit",
                          {"--fsize=" + QString::number(limit), zintuBinary(), "run", operation, input},
                          full.path(), 120000, {}, environment);
            if (run.exitCode != 0) break;
            const qint64 fitted = QFileInfo(full.filePath(output)).size();
            QVERIFY2(fitted > 0 && fitted < limit, qPrintable(QString::number(fitted)));
            QVERIFY(QFile::remove(full.filePath(output)));
            limit = fitted - 1;
        }
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                 "Couldn't write " + output + QString::fromUtf8(" \u2014 the file is too large."));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(QDir(full.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{input});
    }
};

QTEST_GUILESS_MAIN(AppTest)
#include "tst_app.moc"
