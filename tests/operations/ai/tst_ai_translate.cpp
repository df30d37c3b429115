#include "ai/TextStatistics.h"
#include "ai/Translation.h"
#include "operations/ai/AITranslateOperation.h"
#include "platform/LanguageModelService.h"
#include "platform/Settings.h"
#include "platform/TempFolders.h"
#include "ui/Banners.h"
#include "ui/FilePicker.h"

#include "EditorReports.h"
#include "FakeModelServer.h"
#include "TestTools.h"

#include <QDir>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace zintu;
using namespace zintu::testing;
using Reply = FakeModelServer::Reply;

namespace {

// Calls `visit` with the id of each process and its /proc stat fields after the name (state, ppid,
// pgrp …; the name may hold blanks and brackets).
void forEachProcess(const std::function<void(qint64 pid, const QList<QByteArray>& fields)>& visit) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        const QByteArray stat = readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2) visit(pid, fields);
    }
}

// The live process ids whose process group is `group` (an ended one waiting to be reaped is none).
QList<qint64> processesOfGroup(qint64 group) {
    QList<qint64> found;
    forEachProcess([&](qint64 pid, const QList<QByteArray>& fields) {
        if (fields[0] != "Z" && fields[2].toLongLong() == group) found.append(pid);
    });
    return found;
}

// The child of this process that runs apertium, 0 while there is none.
qint64 apertiumChild() {
    qint64 found = 0;
    forEachProcess([&](qint64 pid, const QList<QByteArray>& fields) {
        if (fields[1].toLongLong() == ::getpid() &&
            readBytes(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("apertium"))
            found = pid;
    });
    return found;
}

QStringList bannerTexts(const BannerCenter& banners) {
    QStringList texts;
    for (const Banner& banner : banners.banners()) texts.append(banner.message);
    return texts;
}

// What a save reported through the editor's callbacks.
struct Reports {
    QStringList completed;
    QStringList failures;
};

}  // namespace

class AiTranslateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    QTemporaryDir m_home;
    QTemporaryDir m_out;
    BannerCenter m_banners;
    std::shared_ptr<testing::Reports> m_reports;

    // An open sheet on `inputs` (typed text when empty) whose languages have been read, saving
    // into the output folder `folder` ("": none chosen).
    std::unique_ptr<TranslateEditor> openSheet(const QStringList& inputs = {},
                                               std::optional<QString> folder = {}) {
        QList<QUrl> urls;
        for (const QString& path : inputs) urls.append(QUrl::fromLocalFile(path));
        const QString outputFolder = folder.value_or(m_out.path());
        auto editor = std::make_unique<TranslateEditor>(makeInputFiles(urls), outputFolder, m_banners,
                                                        QStringLiteral("en"));
        editor->setCallbacks(reportingCallbacks(makeInputFiles(urls), outputFolder, m_reports));
        editor->start();
        if (!QTest::qWaitFor([&] { return !editor->loading(); }, kEventually)) return nullptr;
        return editor;
    }

    static bool translateAndWait(TranslateEditor& editor) {
        QSignalSpy ended(&editor, &TranslateEditor::translationEnded);
        editor.translate();
        return ended.wait(kEventually * 2) || ended.count() > 0;
    }

private Q_SLOTS:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // Documents and the private folders of the test's own.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QFile::setPermissions(m_home.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
    }
    void init() {
        for (const char* key : {languagemodel::kEndpointKey, languagemodel::kModelKey}) settings::remove(key);
        m_reports = std::make_shared<testing::Reports>();
        for (const Banner& banner : QList<Banner>(m_banners.banners())) m_banners.dismiss(banner.id);
    }

    void opensOnNoneOrOneDocument_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("opens");
        QTest::newRow("typed text") << QStringList{} << true;
        QTest::newRow("one PDF") << QStringList{"a.pdf"} << true;
        QTest::newRow("one text file") << QStringList{"a.txt"} << true;
        QTest::newRow("another kind") << QStringList{"a.xyz"} << false;
        QTest::newRow("two documents") << QStringList{"a.pdf", "b.pdf"} << false;
    }
    void opensOnNoneOrOneDocument() {
        QFETCH(QStringList, names);
        QFETCH(bool, opens);
        QList<QUrl> urls;
        for (const QString& name : names) urls.append(QUrl::fromLocalFile(makeRealFile(m_out.path(), name)));
        QCOMPARE(OperationType::of<AITranslateOperation>().canRun(makeInputFiles(urls)), opens);
    }

    void defaultTarget_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("target");
        QTest::newRow("English") << "en"
                                 << "es";
        QTest::newRow("German") << "de"
                                << "en";
        QTest::newRow("no code") << ""
                                 << "en";
    }
    void defaultTarget() {
        QFETCH(QString, locale);
        QFETCH(QString, target);
        QCOMPARE(ai::defaultTargetFor(locale), target);
    }

    // The installed pairs are the ones the engine itself lists.
    void pairsAsTheEngineListsThem() {
        QStringList listed;
        for (const QByteArray& line : mustRun("apertium", {"-l"}).split('\n'))
            if (!line.trimmed().isEmpty()) listed.append(QString::fromUtf8(line.trimmed()));
        QVERIFY(listed.contains("eng-spa"));
        QStringList pairs = ai::apertiumPairs();
        pairs.sort();
        listed.sort();
        QCOMPARE(pairs, listed);
    }

    // Typed text goes through the installed pair exactly as apertium itself translates it, and
    // each save writes a new file under the next free name.
    void typedTextByApertium() {
        auto editor = openSheet();
        QVERIFY(editor);
        QCOMPARE(editor->target(), QStringLiteral("es"));
        QVERIFY(editor->languages().contains(QVariantMap{{"code", "es"}, {"name", "Spanish"}}));
        editor->setInput(QStringLiteral("Hello world."));
        QVERIFY(translateAndWait(*editor));
        const QByteArray expected = pipeThrough("apertium", {"-u", "eng-spa"}, "Hello world.");
        QVERIFY2(expected.contains("Hola"), expected.constData());
        QCOMPARE(editor->output().toUtf8(), expected);
        QVERIFY(!editor->stale());
        QVERIFY(bannerTexts(m_banners).isEmpty());

        // Edits after the translation mark it stale; the next translation clears the mark.
        editor->setInput(QStringLiteral("Hello world!"));
        QVERIFY(editor->stale());

        const QStringList names{"translation (translated, es).txt", "translation (translated, es) (1).txt"};
        for (qsizetype i = 0; i < names.size(); ++i) {
            QSignalSpy ended(editor.get(), &TranslateEditor::saveEnded);
            editor->save();
            QVERIFY(ended.wait(kEventually));
            QTRY_COMPARE(m_reports->completed.size(), i + 1);
            QCOMPARE(m_reports->completed.last(), m_out.filePath(names[i]));
            QCOMPARE(readBytes(m_out.filePath(names[i])), expected);
        }
        QVERIFY(m_reports->failures.isEmpty());
    }

    // Text already in the language asked for comes back as it is, and the sheet says why; an
    // edit after it says the source changed instead.
    void textInTheTargetLanguageIsSaidToBe() {
        auto editor = openSheet();
        QVERIFY(editor);
        const QString english = QStringLiteral(
            "The meeting moved to Thursday afternoon, and everyone should bring the quarterly "
            "report they prepared last week.");
        editor->setInput(english);
        editor->setTarget(QStringLiteral("en"));
        QVERIFY(translateAndWait(*editor));
        QCOMPARE(editor->output(), english);
        QCOMPARE(editor->note(), QStringLiteral("\u00B7 Already in English \u2014 nothing to translate"));
        QVERIFY(bannerTexts(m_banners).isEmpty());
        editor->setInput(english + QStringLiteral(" Thanks."));
        QCOMPARE(editor->note(), QStringLiteral("\u00B7 Source changed \u2014 translate again"));
        // A real translation has no note.
        editor->setTarget(QStringLiteral("es"));
        QVERIFY(translateAndWait(*editor));
        QVERIFY(editor->output() != english);
        QCOMPARE(editor->note(), QString());
    }

    // A document's text seeds the source, and its name (less its last remaining extension) the
    // output's.
    void documentSeedsTheSource() {
        const QString path = m_out.filePath("minutes.final.txt");
        writeFile(path, "Good morning.");
        auto editor = openSheet({path});
        QVERIFY(editor);
        QCOMPARE(editor->input(), QStringLiteral("Good morning."));
        QVERIFY(translateAndWait(*editor));
        QVERIFY(!editor->output().isEmpty());
        QSignalSpy ended(editor.get(), &TranslateEditor::saveEnded);
        editor->save();
        QVERIFY(ended.wait(kEventually));
        QTRY_COMPARE(m_reports->completed, QStringList{m_out.filePath("minutes (translated, es).txt")});
    }

    // Without an output folder a translation goes next to its document, and that of a document in
    // a folder the program empties by itself goes to Documents. Typed text asks where, offering a
    // name free where the last save went; the name the person picks is written as it stands, over
    // a file they agreed to replace.
    void savesWithoutAnOutputFolder() {
        QTemporaryDir documentFolder;
        const QString document = documentFolder.filePath("minutes.txt");
        writeFile(document, "Good morning.");
        auto editor = openSheet({document}, QString());
        QVERIFY(editor);
        QVERIFY(translateAndWait(*editor));
        QSignalSpy asked(editor.get(), &TranslateEditor::saveLocationWanted);
        QSignalSpy ended(editor.get(), &TranslateEditor::saveEnded);
        editor->save();
        QVERIFY(ended.wait(kEventually));
        QCOMPARE(asked.size(), 0);
        QTRY_COMPARE(m_reports->completed,
                     QStringList{documentFolder.filePath("minutes (translated, es).txt")});

        const QString pasted = temporaryFolder(QStringLiteral("Zintu Pasted")) + QStringLiteral("/notes.txt");
        writeFile(pasted, "Good evening.");
        auto kept = openSheet({pasted}, QString());
        QVERIFY(kept);
        QVERIFY(translateAndWait(*kept));
        QSignalSpy keptEnded(kept.get(), &TranslateEditor::saveEnded);
        kept->save();
        QVERIFY(keptEnded.wait(kEventually));
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QTRY_COMPARE(m_reports->completed.size(), 2);
        QCOMPARE(m_reports->completed.last(), documents + QStringLiteral("/notes (translated, es).txt"));
        QCOMPARE(QDir(temporaryFolder(QStringLiteral("Zintu Pasted"))).entryList(QDir::Files),
                 QStringList{"notes.txt"});

        auto asking = openSheet({}, QString());
        QVERIFY(asking);
        asking->setInput(QStringLiteral("Hello world."));
        QVERIFY(translateAndWait(*asking));
        QSignalSpy wanted(asking.get(), &TranslateEditor::saveLocationWanted);
        asking->save();
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(wanted[0][0].toUrl(), QUrl::fromLocalFile(FilePicker::defaultSaveFolder()));
        QCOMPARE(wanted[0][1].toString(), QStringLiteral("translation (translated, es).txt"));
        QVERIFY(!asking->saving());

        const QString chosen = m_out.filePath("chosen.txt");
        writeFile(chosen, "an older text");
        // Private before, private after: replacing never lets more people read it.
        QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QSignalSpy chosenEnded(editor.get(), &TranslateEditor::saveEnded);
        editor->saveTo(QUrl::fromLocalFile(chosen));
        QVERIFY(chosenEnded.wait(kEventually));
        QTRY_COMPARE(m_reports->completed.size(), 3);
        QCOMPARE(m_reports->completed.last(), chosen);
        QCOMPARE(readBytes(chosen), editor->output().toUtf8());
        QCOMPARE(QFile::permissions(chosen) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(m_reports->failures.isEmpty());
    }

    // Stop ends the engine at once: no process of its group is left, and nothing is shown.
    void stopLeavesNoEngine() {
        auto editor = openSheet();
        QVERIFY(editor);
        // Long enough that the engine is still at work when it is stopped.
        editor->setInput(QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(50000));
        QSignalSpy ended(editor.get(), &TranslateEditor::translationEnded);
        editor->translate();
        QVERIFY(editor->working());
        qint64 engine = 0;
        QVERIFY(QTest::qWaitFor([&] { return (engine = apertiumChild()) != 0; }, kEventually));
        QVERIFY(ended.isEmpty());
        editor->stop();
        QVERIFY(ended.wait(kEventually) || ended.count() == 1);
        QVERIFY(!editor->working());
        // Killed, not left to finish: the text takes the engine minutes.
        QTRY_COMPARE(processesOfGroup(engine), QList<qint64>{});
        QVERIFY(editor->output().isEmpty());
        QVERIFY(bannerTexts(m_banners).isEmpty());
    }

    // A target no installed pair reaches, without a model: the sheet says so and shows nothing.
    void missingPairShowsTheBanner() {
        auto editor = openSheet();
        QVERIFY(editor);
        editor->setInput(QStringLiteral("Hello world."));
        editor->setTarget(QStringLiteral("fi"));
        QVERIFY(translateAndWait(*editor));
        QVERIFY(editor->output().isEmpty());
        QCOMPARE(bannerTexts(m_banners),
                 QStringList{"Couldn't translate \u2014 the language data may not be installed. Try again."});
    }

    // With a model, targets no pair reaches are offered and translated chunk by chunk, one after
    // the other; one failed chunk leaves no translation at all.
    void modelTranslatesInChunks() {
        const QString paragraph =
            QStringLiteral("This sentence is about the weather today. ").repeated(30).trimmed();
        const QString text = QStringList{paragraph, paragraph, paragraph}.join(QStringLiteral("\n\n"));
        QCOMPARE(ai::chunkText(text, ai::kModelChunkLength).size(), 3);

        FakeModelServer server;
        std::atomic_int asked = 0;
        std::atomic_bool failSecond = false;
        useServer(server, [&](const FakeModelServer::Request&) {
            ++asked;
            return failSecond && asked == 2 ? Reply::json("{}", 500)
                                            : Reply::chat(QStringLiteral("Teil %1").arg(asked.load()));
        });
        auto editor = openSheet();
        QVERIFY(editor);
        QVERIFY(editor->languages().contains(QVariantMap{{"code", "de"}, {"name", "German"}}));
        editor->setInput(text);
        editor->setTarget(QStringLiteral("de"));
        QVERIFY(translateAndWait(*editor));
        QCOMPARE(editor->output(), QStringLiteral("Teil 1\n\nTeil 2\n\nTeil 3"));
        QCOMPARE(server.mostOpenAtOnce(), 1);
        QStringList prompts;
        for (const auto& request : server.requests())
            if (request.method == "POST")
                prompts.append(request.json()["messages"].toArray().last().toObject()["content"].toString());
        QCOMPARE(prompts.size(), 3);
        QCOMPARE(prompts[0], QStringLiteral("Translate this text into German:\n\n") + paragraph);

        asked = 0;
        failSecond = true;
        QVERIFY(translateAndWait(*editor));
        QVERIFY(editor->output().isEmpty());
        QCOMPARE(bannerTexts(m_banners), QStringList{TranslateEditor::failureText()});
    }

    // The sheet follows its controller: Save waits for a translation, the stale note for an edit.
    void sheetLoads() {
        auto editor = openSheet();
        QVERIFY(editor);
        QQmlEngine engine;
        QQmlComponent component(&engine, AITranslateOperation::descriptor.view);
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> view(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(editor.get())}}));
        QVERIFY2(view, qPrintable(component.errorString()));
        QObject* save = view->findChild<QObject*>("saveButton");
        QObject* translate = view->findChild<QObject*>("translateButton");
        QVERIFY(save && translate);
        QVERIFY(!save->property("enabled").toBool());
        QVERIFY(!translate->property("enabled").toBool());
        view->findChild<QObject*>("sourceText")->setProperty("text", "Hello world.");
        QCOMPARE(editor->input(), QStringLiteral("Hello world."));
        QVERIFY(translate->property("enabled").toBool());
        QVERIFY(translateAndWait(*editor));
        QVERIFY(save->property("enabled").toBool());
        QCOMPARE(view->findChild<QObject*>("translationText")->property("text").toString(), editor->output());
        QObject* note = view->findChild<QObject*>("staleNote");
        QVERIFY(!note->property("visible").toBool());
        editor->setInput(QStringLiteral("Hello there."));
        QVERIFY(note->property("visible").toBool());
    }
};

QTEST_MAIN(AiTranslateTest)
#include "tst_ai_translate.moc"
