/*
 * Runs the AI tools on small documents and checks what they leave behind: copies, tags, status
 * lines and error messages. A test builds its inputs in a temporary folder, runs an operation in
 * process or through the zintu binary, then compares the folder with what it expects. Where a
 * model is needed, a fake server's handler chooses replies, often by looking at the prompt, and is
 * put in place with useServer before the operation runs. Settings are the shared state, so the
 * endpoint and model keys are cleared before each test and data row.
 */
#include "operations/ai/AIDocumentQAOperation.h"
#include "operations/ai/AITranslateOperation.h"
#include "operations/ai/AutoTagOperation.h"
#include "operations/ai/SmartRedactOperation.h"
#include "operations/ai/SmartRenameOperation.h"
#include "operations/ai/SummarizeOperation.h"
#include "platform/LanguageModelService.h"
#include "platform/Settings.h"

#include "FakeModelServer.h"
#include "LinesPdf.h"
#include "OperationRuns.h"
#include "TestTools.h"

#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using Reply = FakeModelServer::Reply;

namespace {

// A resource that cannot be opened comes back as an empty array, so a missing golden file shows up
// as a failed comparison with the real output.
QByteArray resource(const QString& name) {
    QFile file(":/golden/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tags of a file as getfattr reads them.
QByteArray tagsOf(const QString& path) {
    // With --only-values the attribute is printed bare, without its name or a line end, so callers
    // can compare the bytes as they are.
    return mustRun("getfattr", {"--only-values", "-n", "user.xdg.tags", path});
}

// A structured answer holding `object`.
Reply structured(const QJsonObject& object) {
    // The object travels as the text of an ordinary chat message, which the operation has to parse
    // again. An operation that expects plain text gets Reply::chat directly instead.
    return Reply::chat(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The user's prompt of a chat request.
QString promptOf(const FakeModelServer::Request& request) {
    // The user's prompt is taken from the last message because the system message comes first, as
    // summarizeBySections checks.
    return request.json()["messages"].toArray().last().toObject()["content"].toString();
}

// Prompts keep the order of the server's request list. Other methods are skipped, so an index here
// counts chat requests and need not match an index into server.requests().
QStringList chatPrompts(const FakeModelServer& server) {
    QStringList prompts;
    for (const auto& request : server.requests())
        if (request.method == "POST") prompts.append(promptOf(request));
    return prompts;
}

}  // namespace

// The configuration folder lives as long as the test object and is shared by all tests, while
// documents go into a new folder in each test. Files therefore cannot leak between tests, but
// settings can unless init() clears them.
class AiOperationsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    // This has to happen before the first setting is read or written, or the tests would work on
    // the user's own configuration. An environment variable also reaches child processes that
    // inherit it.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path())); }
    // Qt Test calls this before each test function and each data row. A test that does not call
    // useServer thus starts with no model, whatever ran before it.
    void init() {
        for (const char* key : {languagemodel::kEndpointKey, languagemodel::kModelKey}) settings::remove(key);
    }

    // With no model set up, rename copies nothing and says why; summarize and tag fall back on the
    // document's own sentences and words.
    void withoutModel() {
        QTemporaryDir dir;
        QStringList inputs;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            writeFile(dir.filePath(name), "Some words to rename by.");
            inputs.append(dir.filePath(name));
        }
        const OperationError error = failureOf<AISmartRenameOperation>(inputs);
        QCOMPARE(error.userMessage(),
                 QString("Zintu can't run this on these files. No on-device language model is "
                         "set up on this computer. The rest of Zintu works normally."));
        // The three inputs are still the whole content of the folder, so the refused batch left no
        // copy.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);

        const QString report = dir.filePath("report.txt");
        // The input and the expected summary and tags are golden resources. They belong together:
        // changing the report's text means renewing the other two.
        writeFile(report, resource("report.txt"));
        QString status;
        const OperationResult summary = runOperation<AISummarizeOperation>({report}, nullptr, {}, &status);
        QCOMPARE(summary.outputs.size(), 1);
        QCOMPARE(summary.outputs[0].url.toLocalFile(), dir.filePath("report (summary).txt"));
        QCOMPARE(readBytes(dir.filePath("report (summary).txt")), resource("report (summary).txt"));
        QCOMPARE(status, QString("Summarized report (summary).txt"));

        runOperation<AIAutoTagOperation>({report});
        // The golden side is trimmed because a text file may end in a line end, which the
        // attribute value does not have.
        QCOMPARE(tagsOf(dir.filePath("report (tagged).txt")), resource("report.tags").trimmed());
        // Tags live in an extended attribute, so the tagged copy must equal the original byte for
        // byte.
        QCOMPARE(readBytes(dir.filePath("report (tagged).txt")), readBytes(report));
    }

    void sanitizedNames_data() {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("name");
        // The colon, slash and question mark turn into blanks. "Q3: Sales" then has two blanks in
        // a row, which become one, and the blank left at the end goes.
        QTest::newRow("forbidden") << "Q3: Sales/Costs?"
                                   << "Q3 Sales Costs";
        // Three blanks become two, not one: pairs are replaced in a single pass, so the first two
        // give one blank and the third stays.
        QTest::newRow("three spaces") << "a   b"
                                      << "a  b";
        // The line feed, the zero-width space and the tab each become a blank instead of
        // vanishing, which keeps the words apart.
        QTest::newRow("controls") << "a\nb\u200bc\td"
                                  << "a b c d";
        // A name with nothing but forbidden characters and blanks becomes "Untitled". It does not
        // take the document's own name, as names made of dots do below.
        QTest::newRow("nothing left") << " /:*?  "
                                      << "Untitled";
        QTest::newRow("dots kept") << "report.v2.pdf"
                                   << "report.v2.pdf";
        // The first 80 characters are the 79 x and the blank after them. The expected name lacks
        // that blank, so trimming has to follow the cut as well.
        QTest::newRow("cut at 80") << QString(79, u'x') + " yyyy" << QString(79, u'x');
        // Eighty whole é must remain of ninety, however many code units one é takes up.
        QTest::newRow("80 characters, not units") << QString("é").repeated(90) << QString("é").repeated(80);
        // Never a hidden name: dots at the start go, and dots alone give the document's own name.
        QTest::newRow("leading dot") << ".bashrc"
                                     << "bashrc";
        // Dots and blanks alternate here, so stripping one kind and then the other once would not
        // reach the M.
        QTest::newRow("dots and blanks") << " . .. Minutes"
                                         << "Minutes";
        QTest::newRow("one dot") << "."
                                 << "report";
        QTest::newRow("two dots") << ".."
                                  << "report";
    }
    void sanitizedNames() {
        QFETCH(QString, proposed);
        QFETCH(QString, name);
        // The second argument is the fallback, standing for the document's own name. The rows of
        // dots alone return it.
        QCOMPARE(sanitizeFilename(proposed, "report"), name);
    }

    // The copies of a batch whose proposed names are dots stay visible, next to their documents;
    // so does one whose name is a single character too long for a file (a letter under 2,000
    // combining marks), cut between its code points rather than to nothing before ".txt".
    void renameNeverHides() {
        // This is one character to a reader but 2,001 code units, and 4,001 bytes in UTF-8, as
        // each combining mark takes two bytes.
        const QString marked = u'a' + QString(2000, QChar(0x301));
        FakeModelServer server;
        // Replies depend on the text inside the prompt and not on a request count, so the test
        // holds in whatever order the files are asked about. The gamma document falls through to
        // ".bashrc".
        useServer(server, [&](const FakeModelServer::Request& request) {
            const QString prompt = promptOf(request);
            return structured({{"name", prompt.contains("alpha")   ? "."
                                        : prompt.contains("beta")  ? ".."
                                        : prompt.contains("delta") ? marked
                                                                   : ".bashrc"}});
        });
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "Text number alpha.");
        writeFile(dir.filePath("b.txt"), "Text number beta.");
        writeFile(dir.filePath("c.txt"), "Text number gamma.");
        writeFile(dir.filePath("d.txt"), "Text number delta.");
        const OperationResult result = runOperation<AISmartRenameOperation>(
            {dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt"), dir.filePath("d.txt")});
        QCOMPARE(result.outputs.size(), 4);
        // The letter takes 1 byte, 125 marks take 250 and ".txt" takes 4, which makes 255. One
        // more mark would go over the limit.
        const QString cut = marked.left(126) + ".txt";  // 255 bytes
        // Hidden files are listed too. Without that filter a copy named with a leading dot would
        // just be missing from the list, and the failure would not show its name.
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // Sorting again by code unit gives a fixed order: after the "a", a blank comes before a
        // dot, and a dot before U+0301.
        names.sort();
        // The names "." and ".." fall back to "a" and "b". Those are taken by the originals, so
        // the copies get " (1)".
        QCOMPARE(names, (QStringList{"a (1).txt", "a.txt", cut, "b (1).txt", "b.txt", "bashrc.txt", "c.txt",
                                     "d.txt"}));
        QCOMPARE(readBytes(dir.filePath("b (1).txt")), QByteArray("Text number beta."));
        QCOMPARE(readBytes(dir.filePath(cut)), QByteArray("Text number delta."));
    }

    // A model the server does not list is named as missing, not as loading.
    void modelNotOnServer() {
        FakeModelServer server;
        useServer(server, [](const FakeModelServer::Request&) { return structured({{"name", "x"}}); });
        // This must follow useServer, so that the unknown name is the one in force when the
        // operation looks for its model.
        settings::setValue(languagemodel::kModelKey, "no-such-model");
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "Some words to rename by.");
        QCOMPARE(failureOf<AISmartRenameOperation>({dir.filePath("a.txt")}).userMessage(),
                 "Zintu can't run this on these files. The server at " + server.endpoint() +
                     " has no model named no-such-model.");
    }

    // Copies land under the model's names; two files given one name both get a copy.
    void renameByModel() {
        FakeModelServer server;
        useServer(server, [](const FakeModelServer::Request& request) {
            return structured(
                {{"name", promptOf(request).contains("quarter") ? "Q3: Sales/Costs?" : "Invoice"}});
        });
        QTemporaryDir dir;
        writeFile(dir.filePath("scan.txt"), "Sales and costs of the third quarter.");
        writeFile(dir.filePath("one.txt"), "Invoice number 1 for the plumbing.");
        writeFile(dir.filePath("two.txt"), "Invoice number 2 for the plumbing.");
        // The hashes are taken before the run, and the loop after it shows that renaming makes
        // copies and leaves the originals as they were.
        QMap<QString, QByteArray> before;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            before[name] = sha256(dir.filePath(name));
        const OperationResult result = runOperation<AISmartRenameOperation>(
            {dir.filePath("scan.txt"), dir.filePath("one.txt"), dir.filePath("two.txt")});
        QCOMPARE(result.outputs.size(), 3);
        QCOMPARE(result.failures.size(), 0);
        QCOMPARE(readBytes(dir.filePath("Q3 Sales Costs.txt")),
                 QByteArray("Sales and costs of the third quarter."));
        // Which invoice gets the plain name and which gets " (1)" is left open. Both contents are
        // joined and searched, so either order passes.
        const QByteArray invoices =
            readBytes(dir.filePath("Invoice.txt")) + readBytes(dir.filePath("Invoice (1).txt"));
        QVERIFY(invoices.contains("number 1") && invoices.contains("number 2"));
        for (auto it = before.begin(); it != before.end(); ++it)
            QCOMPARE(sha256(dir.filePath(it.key())), it.value());
        // The prompt, as the model reads it.
        QVERIFY(chatPrompts(server).contains(
            "Propose a filename for this document based on its content:\n\nSales and costs of the third "
            "quarter.\n\n"
            "Respond with only a JSON object that follows this JSON schema:\n"
            R"({"additionalProperties":false,"properties":{"name":{"description":"a concise, descriptive filename )"
            R"(WITHOUT extension, 3 to 8 words, spaces between words, no special characters","type":"string"}},)"
            R"("required":["name"],"type":"object"})"));
    }

    // A name too long for the file system is shortened to fit, extension kept.
    void renameToLongName() {
        FakeModelServer server;
        useServer(server, [](const FakeModelServer::Request&) {
            return structured({{"name", QString("ü").repeated(80)}});
        });
        QTemporaryDir dir;
        writeFile(dir.filePath("a.markdown"), "Some text to name.");
        runOperation<AISmartRenameOperation>({dir.filePath("a.markdown")});
        // The pattern leaves out a.markdown, the source, and so lists the copies alone.
        const QStringList made = QDir(dir.path()).entryList({"*ü*"}, QDir::Files);
        QCOMPARE(made.size(), 1);
        QVERIFY(made[0].endsWith(".markdown"));
        // The limit applies to bytes, so the UTF-8 form is measured and not the number of
        // characters.
        QVERIFY(made[0].toUtf8().size() <= 255);
        // A second run counts on, within the same bound.
        runOperation<AISmartRenameOperation>({dir.filePath("a.markdown")});
        // Two files show that the second run took a new name and did not overwrite the first copy.
        const QStringList both = QDir(dir.path()).entryList({"*ü*"}, QDir::Files);
        QCOMPARE(both.size(), 2);
        for (const QString& name : both) QVERIFY(name.toUtf8().size() <= 255);
    }

    // Three sections are asked one after another, then combined: four requests, never two at once.
    void summarizeBySections() {
        FakeModelServer server;
        // The replies are numbered S1, S2 and so on as they are given, so a later prompt or file
        // tells which request its text came from.
        int answered = 0;
        useServer(server, [&answered](const FakeModelServer::Request&) {
            return Reply::chat(QStringLiteral("S%1").arg(++answered));
        });
        QTemporaryDir dir;
        const QString path = dir.filePath("long.md");
        // Each paragraph is one repeated letter, so a prompt shows exactly which part it carries.
        // The second prompt must hold all 5,000 b and nothing of its neighbours.
        writeFile(
            path,
            (QString(5000, u'a') + "\n\n" + QString(5000, u'b') + "\n\n" + QString(5000, u'c')).toUtf8());
        QString status;
        runOperation<AISummarizeOperation>({path}, nullptr, {}, &status);
        const QStringList prompts = chatPrompts(server);
        QCOMPARE(prompts.size(), 4);
        QCOMPARE(prompts[1], "Summarize the key points of this section:\n\n" + QString(5000, u'b'));
        // The fourth prompt carries the answers to the first three in document order, not the
        // document's own text.
        QCOMPARE(prompts[3],
                 QString("Combine these section summaries into one cohesive 5–8 sentence summary:\n\n"
                         "S1\n\nS2\n\nS3"));
        QCOMPARE(server.mostOpenAtOnce(), 1);
        // The file holds the answer to the combining request alone, with none of the section
        // summaries.
        QCOMPARE(readBytes(dir.filePath("long (summary).txt")), QByteArray("S4"));
        QCOMPARE(server.requests()[1].json()["messages"].toArray()[0].toObject()["content"].toString(),
                 QString("You write clear, faithful, concise summaries. Never invent facts."));
    }

    // The fixed sentence of a failed request, then its cause ("%1" is the server's endpoint).
    void summarizeFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("server error")
            << 500
            << "The on-device model couldn't complete this request. The server at %1 "
               "answered with HTTP status 500.";
        QTest::newRow("context") << 400
                                 << "This document is too long for one pass — try a shorter selection.";
    }
    void summarizeFailures() {
        QFETCH(int, status);
        QFETCH(QString, message);
        FakeModelServer server;
        useServer(server, [status](const FakeModelServer::Request&) {
            // Both rows send this same body. With status 500 the message names the status, while
            // with 400 the words about the context window lead to the advice on length.
            return Reply::json(R"({"error":{"message":"exceeds the context window"}})", status);
        });
        QTemporaryDir dir;
        writeFile(dir.filePath("notes.txt"), QByteArray(100, 'x'));
        // The endpoint is known only once the server runs, so it is filled in here. The check for
        // "%1" avoids calling arg() on a message without a placeholder, which makes Qt print a
        // warning.
        QCOMPARE(failureOf<AISummarizeOperation>({dir.filePath("notes.txt")}).userMessage(),
                 message.contains("%1") ? message.arg(server.endpoint()) : message);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"notes.txt"});
    }

    // Without a model, a text of fragments too short to be a summary's sentences says so instead
    // of leaving an empty summary.
    void summaryOfFragments() {
        QTemporaryDir dir;
        writeFile(dir.filePath("short.txt"), "Short one here. Tiny two there. Wee three and four.");
        QCOMPARE(failureOf<AISummarizeOperation>({dir.filePath("short.txt")}).userMessage(),
                 QString("Zintu can't run this on these files. No sentence in short.txt is long enough to "
                         "summarize."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"short.txt"});
    }

    // Sentences run on over line ends, in a PDF as in a hard-wrapped text file: the summary reads
    // them whole, each once.
    void summaryOfBrokenLines_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("PDF") << "minutes.pdf";
        QTest::newRow("text file") << "minutes.txt";
    }
    void summaryOfBrokenLines() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        // Two sentences are broken by line ends, after "council" and after "this". Reading line by
        // line would give fragments such as "agreed. The new plan was approved".
        const QStringList lines{"Every resident of the town can now ride the buses for free, and the council",
                                "agreed. The new plan was approved by a large majority of the members this",
                                "week. It starts in the spring."};
        const QString path = dir.filePath(name);
        if (name.endsWith(".pdf"))
            writeLinesPdf(path, lines, 10, 14);
        else
            writeFile(path, (lines.join(u'\n') + u'\n').toUtf8());
        runOperation<AISummarizeOperation>({path});
        // One expected text serves both rows: the line breaks must come out as single blanks,
        // whether the lines were drawn in a PDF or written as text.
        QCOMPARE(
            readText(dir.filePath("minutes (summary).txt")),
            QString("Every resident of the town can now ride the buses for free, and the council agreed. "
                    "The new plan was approved by a large majority of the members this week. It starts in "
                    "the spring."));
    }

    // A document that could not be read says so, with why; one that holds no text, whatever its
    // kind, is too short.
    void summaryOfUnreadable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end. The content starts like a ZIP package, despite its name, and breaks off early.
        QTest::newRow("damaged package named .doc")
            << "minutes.doc" << QByteArray("PK\x03\x04\x14\0\0\0\x08\0 cut off here", 23)
            << "Zintu can't run this on these files. Couldn't read minutes.doc.";
        QTest::newRow("empty RTF") << "empty.rtf" << QByteArray("{\\rtf1\\ansi }")
                                   << "Zintu can't run this on these files. Not enough text to summarize in "
                                      "empty.rtf.";
        // An empty DOCX, as python-docx writes one, says what an empty RTF says.
        QTest::newRow("empty DOCX") << "empty.docx"
                                    << mustRun(
                                           "/usr/bin/python3",
                                           {"-c",
                                            "import docx, io, sys\nb = io.BytesIO()\n"
                                            "docx.Document().save(b)\nsys.stdout.buffer.write(b.getvalue())"})
                                    << "Zintu can't run this on these files. Not enough text to summarize in "
                                       "empty.docx.";
    }
    void summaryOfUnreadable() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Only the .doc row depends on soffice, so the others still run on a computer without it.
        if (name.endsWith(".doc") && QStandardPaths::findExecutable("soffice").isEmpty())
            QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        QTemporaryDir dir;
        writeFile(dir.filePath(name), bytes);
        QCOMPARE(failureOf<AISummarizeOperation>({dir.filePath(name)}).userMessage(), message);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    }

    // An RTFD package is one document to every AI tool: offered for it in the window, and run on it
    // headless, where each writes what it writes for a file.
    void rtfdPackage_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("output");
        QTest::newRow("summarize") << "ai.summarize"
                                   << "Letter (summary).txt";
        QTest::newRow("auto-tag") << "ai.auto-tag"
                                  << "Letter (tagged).rtfd";
        QTest::newRow("smart rename") << "ai.smart-rename"
                                      << "Garden Lease.rtfd";
        QTest::newRow("smart redact") << "ai.smart-redact"
                                      << "Letter (redacted).txt";
    }
    void rtfdPackage() {
        QFETCH(QString, operation);
        QFETCH(QString, output);
        FakeModelServer server;
        // One handler serves all four operations and tells them apart by how their prompts begin.
        // Rewording a prompt's opening would send it to the last reply, the plain summary.
        useServer(server, [](const FakeModelServer::Request& request) {
            const QString prompt = promptOf(request);
            if (prompt.startsWith("Propose a filename")) return structured({{"name", "Garden Lease"}});
            if (prompt.startsWith("Give topic tags"))
                return structured({{"tags", QJsonArray{"lease", "garden"}}});
            if (prompt.startsWith("Extract the personal"))
                return structured({{"items", QJsonArray{"Anna Berg"}}});
            return Reply::chat("The garden flat is let to Anna Berg from March.");
        });
        QTemporaryDir dir;
        const QString package = dir.filePath("Letter.rtfd");
        writeFile(package + "/TXT.rtf",
                  "{\\rtf1\\ansi Dear Anna Berg,\\par the garden flat is yours from March. Write to "
                  "anna@example.com when the keys should come.}");
        writeFile(package + "/garden.png", "not looked at");
        // This folder bears a document's extension but is no package, so canRun must refuse it:
        // the extension alone does not make a folder a document.
        writeFile(dir.filePath("notes.txt") + "/inside.txt", "a folder, not a document");

        const InputFile rtfd = *InputFile::make(QUrl::fromLocalFile(package));
        const InputFile folder = *InputFile::make(QUrl::fromLocalFile(dir.filePath("notes.txt")));
        // Question answering and translation are checked here for being offered, though no data
        // row runs them.
        for (const OperationType* type :
             {&OperationType::of<AISummarizeOperation>(), &OperationType::of<AIAutoTagOperation>(),
              &OperationType::of<AISmartRenameOperation>(), &OperationType::of<AISmartRedactOperation>(),
              &OperationType::of<AIDocumentQAOperation>(), &OperationType::of<AITranslateOperation>()}) {
            QVERIFY2(type->canRun({rtfd}), qPrintable(type->id()));
            QVERIFY2(!type->canRun({folder}), qPrintable(type->id()));
        }

        // The input is named relative to the working folder, while the printed path is expected to
        // be absolute.
        const ToolRun run = runTool(zintuBinary(), {"run", operation, "Letter.rtfd"}, dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), dir.filePath(output));
        const QString made = dir.filePath(output);
        if (output.endsWith(".rtfd")) {
            QCOMPARE(readBytes(made + "/TXT.rtf"), readBytes(package + "/TXT.rtf"));
            // The model answers "lease" before "garden", but the tags are stored sorted.
            if (operation == "ai.auto-tag") QCOMPARE(tagsOf(made), QByteArray("garden,lease"));
        } else if (operation == "ai.summarize") {
            QCOMPARE(readText(made), QString("The garden flat is let to Anna Berg from March."));
        } else {
            const QString redacted = readText(made);
            // The model's answer lists just the name. The mail address must go as well, so it has
            // to be found without the model's help.
            QVERIFY2(redacted.contains("the garden flat is yours from March") &&
                         !redacted.contains("Anna Berg") && !redacted.contains("anna@example.com"),
                     qPrintable(redacted));
        }
    }

    void tagsByModel() {
        FakeModelServer server;
        useServer(server, [](const FakeModelServer::Request&) {
            // Blanks are trimmed, empty tags dropped and exact repeats merged. Case still counts,
            // so five proposals leave "Finance" and "finance".
            return structured({{"tags", QJsonArray{" Finance ", "finance", "Finance", "", "\t"}}});
        });
        QTemporaryDir dir;
        writeFile(dir.filePath("report.txt"), "Revenue, costs and the finance plan.");
        QString status;
        runOperation<AIAutoTagOperation>({dir.filePath("report.txt")}, nullptr, {}, &status);
        QCOMPARE(tagsOf(dir.filePath("report (tagged).txt")), QByteArray("Finance,finance"));
        QCOMPARE(status, QString("Tagged report (tagged).txt: Finance, finance"));
        // Of eleven tags eight remain, with h, i and j left out. "B" comes before "a" because the
        // order is by code unit, where capitals precede small letters.
        QCOMPARE(normalizedTags({"b", "B", "a", "c", "d", "e", "f", "g", "h", "i", "j"}),
                 (QStringList{"B", "a", "b", "c", "d", "e", "f", "g"}));
    }

    // Tags that cannot be written fail the file, and no untagged copy is left.
    void tagWriteFails() {
        FakeModelServer server;
        QJsonArray huge;
        // Eight different letters keep the tags from being merged as repeats. Together they come
        // to about 16,000 bytes, far more than the single block, often 4,096 bytes, that ext4
        // usually gives a file's attributes.
        for (int i = 0; i < 8; ++i) huge.append(QString(2000, QChar(u'a' + i)));
        useServer(server, [huge](const FakeModelServer::Request&) { return structured({{"tags", huge}}); });
        QTemporaryDir dir;
        writeFile(dir.filePath("report.txt"), "Revenue, costs and the finance plan.");
        const OperationError error = failureOf<AIAutoTagOperation>({dir.filePath("report.txt")});
        // Only the beginning is compared, since the cause after the colon comes from the system
        // and can vary.
        QVERIFY2(error.userMessage().startsWith("Couldn't write the tags of report (tagged).txt: "),
                 qPrintable(error.userMessage()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.txt"});
    }

    // The headless run of a PDF prints the summary it wrote.
    void headlessSummary() {
        QTemporaryDir dir;
        {
            // The inner block matters: at its end the painter is destroyed first and then the
            // writer, which completes the PDF before the tool opens it.
            QPdfWriter writer(dir.filePath("report.pdf"));
            QPainter painter(&writer);
            painter.drawText(
                QRectF(0, 0, 4000, 4000), Qt::TextWordWrap,
                "The budget grew by twelve percent this quarter. The forecast stays flat next year.");
        }
        // No server is set up here, so the summary comes from the document's own sentences, as in
        // withoutModel.
        const ToolRun run = runTool(zintuBinary(), {"run", "ai.summarize", "report.pdf"}, dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), dir.filePath("report (summary).txt"));
        QVERIFY(readBytes(dir.filePath("report (summary).txt")).contains("budget grew"));
    }
};

// This supplies main() with an application object, which drawing text into the PDF needs. The moc
// file is included after it because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(AiOperationsTest)
#include "tst_ai_operations.moc"
