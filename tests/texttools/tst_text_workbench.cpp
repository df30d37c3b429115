#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/OperationRegistry.h"
#include "operations/texttools/TextTools.h"
#include "platform/Settings.h"
#include "texttools/TextWorkbenchController.h"
#include "ui/Banners.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zintu;
using namespace zintu::texttools;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

// Waits until the workbench has no run pending: the output matches what is on screen.
bool settled(TextWorkbenchController& c) {
    QDeadlineTimer deadline(kEventually);
    while (c.busy() && !deadline.hasExpired()) QTest::qWait(10);
    return !c.busy();
}

std::unique_ptr<TextWorkbenchController> open(const TextTool& tool, const QString& seed = {},
                                              const QString& folder = {}) {
    auto c = std::make_unique<TextWorkbenchController>(tool, seed, folder, BannerCenter::shared());
    c->start();
    return c;
}

QString lastBanner() {
    const auto& banners = BannerCenter::shared().banners();
    return banners.isEmpty() ? QString() : banners.last().message;
}

QQuickItem* findItem(QQuickWindow* window, const QString& name) {
    if (auto* item = window->contentItem()->findChild<QQuickItem*>(name)) return item;
    return window->findChild<QQuickItem*>(name);
}

}  // namespace

class TextWorkbenchTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Saving without an output folder writes to the system's temporary folder: this one.
        QDir().mkpath(m_dir.filePath("tmp"));
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath("tmp")));
        m_shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(m_shots);
    }

    // Typing runs the tool again once the typing pauses; every other input change at once.
    void outputFollowsTheInput() {
        auto c = open(*findTextTool("dev.base64"));
        QVERIFY(c->wantsInputFocus());
        QVERIFY(settled(*c));
        QCOMPARE(c->output(), QString());
        QVERIFY(!c->canCopy() && !c->canSave());
        c->setInput("a");
        c->setInput("ab");
        QVERIFY(c->busy() && !c->canSave());  // the output on show is an earlier input's
        c->setInput("abc");
        QVERIFY(settled(*c));
        QCOMPARE(c->output(), QStringLiteral("YWJj"));
        QCOMPARE(c->stats(), QStringLiteral("4 chars \u00B7 1 lines"));
        QVERIFY(c->canSave());
        c->loadSample();
        QVERIFY(settled(*c));
        QCOMPARE(c->output(), QStringLiteral("SGVsbG8sIFppbnR1IQ=="));
        c->setOption("mode", "Decode");
        QVERIFY(settled(*c));
        QCOMPARE(c->errorMessage(), QStringLiteral("Not valid Base64."));
        QVERIFY(c->output().isEmpty() && c->stats().isEmpty() && !c->canCopy() && !c->canSave());
        c->clearInput();
        QVERIFY(settled(*c));
        QVERIFY(!c->hasError());
        QGuiApplication::clipboard()->setText("SGk=");
        c->paste();
        QVERIFY(settled(*c));
        QCOMPARE(c->input(), QStringLiteral("SGk="));
        QCOMPARE(c->output(), QStringLiteral("Hi"));
        c->copyOutput();
        QCOMPARE(lastBanner(), QStringLiteral("Copied to clipboard."));
        // Each opening starts from the defaults.
        auto again = open(*findTextTool("dev.base64"));
        QCOMPARE(again->option("mode"), QStringLiteral("Encode"));
    }

    void sizeText() {
        QCOMPARE(TextWorkbenchController::statsOf("a\r\nb"), QStringLiteral("3 chars \u00B7 1 lines"));
        QCOMPARE(TextWorkbenchController::statsOf("a\nb"), QStringLiteral("3 chars \u00B7 2 lines"));
        QCOMPARE(TextWorkbenchController::statsOf("e\u0301\U0001F600"),
                 QStringLiteral("2 chars \u00B7 1 lines"));
        QCOMPARE(TextWorkbenchController::statsOf(""), QString());
    }

    void generatorsRunAtOnceAndOnRegenerate() {
        auto c = open(*findTextTool("dev.uuid"), m_dir.filePath("ignored.json"));
        QVERIFY(!c->wantsInputFocus());
        QVERIFY(settled(*c));
        const QString first = c->output();
        QCOMPARE(first.split(u'\n').size(), 5);
        c->regenerate();
        QVERIFY(settled(*c));
        QVERIFY(c->output() != first);
    }

    void saving() {
        auto c = open(*findTextTool("dev.base64"));
        c->setInput("abc");
        QVERIFY(settled(*c));
        QSignalSpy completed(c.get(), &TextWorkbenchController::completed);
        c->saveOutput();
        c->saveOutput();
        QCOMPARE(completed.size(), 2);
        const QString tmp = m_dir.filePath("tmp");
        QCOMPARE(completed[0][0].value<QList<QUrl>>(),
                 QList<QUrl>{QUrl::fromLocalFile(tmp + "/base64 (base64).txt")});
        QCOMPARE(completed[1][0].value<QList<QUrl>>(),
                 QList<QUrl>{QUrl::fromLocalFile(tmp + "/base64 (base64) (1).txt")});
        QFile saved(tmp + "/base64 (base64).txt");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("YWJj"));

        // A folder that cannot be written keeps everything as it was.
        const QString blocked = m_dir.filePath("not-a-folder");
        writeFile(blocked, "x");
        auto d = open(*findTextTool("dev.json"), {}, blocked);
        d->setInput("[1]");
        QVERIFY(settled(*d));
        QSignalSpy none(d.get(), &TextWorkbenchController::completed);
        d->saveOutput();
        QCOMPARE(none.size(), 0);
        QCOMPARE(lastBanner(), QStringLiteral("Couldn\u2019t save the file."));
        QCOMPARE(d->input(), QStringLiteral("[1]"));
        QCOMPARE(d->output(), QStringLiteral("[\n  1\n]"));
        QVERIFY(d->canSave());
        const QString readOnly = m_dir.filePath("read-only");
        QDir().mkpath(readOnly);
        ::chmod(QFile::encodeName(readOnly).constData(), 0500);
        if (::geteuid() != 0) {  // the superuser writes anywhere
            auto e = open(*findTextTool("dev.json"), {}, readOnly);
            e->setInput("[1]");
            QVERIFY(settled(*e));
            BannerCenter::shared().post(Banner(BannerStyle::info, "marker"));
            e->saveOutput();
            QCOMPARE(lastBanner(), QStringLiteral("Couldn\u2019t save the file."));
            QCOMPARE(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        }
    }

    void seeds() {
        const QString json = m_dir.filePath("data.json");
        writeFile(json, R"({"b":1})");
        auto c = open(*findTextTool("dev.json"), json);
        QVERIFY(!c->wantsInputFocus());
        QSignalSpy seeded(c.get(), &TextWorkbenchController::seedFinished);
        QVERIFY(seeded.wait(kEventually));
        QVERIFY(settled(*c));
        QCOMPARE(c->input(), QStringLiteral(R"({"b":1})"));
        QCOMPARE(c->output(), QStringLiteral("{\n  \"b\" : 1\n}"));

        const QString bad = m_dir.filePath("bad.json");
        writeFile(bad, "{\"a\":\"\xff\"}");
        auto d = open(*findTextTool("dev.json"), bad);
        QSignalSpy badSeed(d.get(), &TextWorkbenchController::seedFinished);
        QVERIFY(badSeed.wait(kEventually));
        QVERIFY(settled(*d));
        QCOMPARE(d->input(), QString());

        // A sparse file of 3 GB is refused by its size; nothing of it is read.
        const QString big = m_dir.filePath("big.json");
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(3LL * 1024 * 1024 * 1024));
        file.close();
        auto e = open(*findTextTool("dev.json"), big);
        QSignalSpy bigSeed(e.get(), &TextWorkbenchController::seedFinished);
        QVERIFY(bigSeed.wait(kEventually));
        QCOMPARE(e->input(), QString());
        QCOMPARE(lastBanner(),
                 QStringLiteral("\u201Cbig.json\u201D is too large for the workbench (over 16 MB)."));
        QFile::remove(big);
    }

    void hmacKeyComesFromTheSetting() {
        auto c = open(*findTextTool("dev.hmac"));
        QCOMPARE(c->option("key"), QStringLiteral("wabbit"));
        settings::setValue("textTools/hmacDefaultKey", "own key");
        auto d = open(*findTextTool("dev.hmac"));
        QCOMPARE(d->option("key"), QStringLiteral("own key"));
        d->setOption("key", "");
        QVERIFY(settled(*d));
        QCOMPARE(d->errorMessage(), QStringLiteral("Enter a secret key to compute the HMAC."));
        settings::remove("textTools/hmacDefaultKey");
    }

    // In the window: opened from the palette's list, typed into, saved, and shot.
    void inTheWindow() {
        qInstallMessageHandler(recordQuickWarnings);
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        QQmlEngine engine;
        AppController controller(OperationRegistry::shared(), BannerCenter::shared());
        QQuickWindow* window = createMainWindow(engine, controller);
        QVERIFY(window);
        window->resize(680, 660);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto shoot = [&](const QString& name) {
            QCoreApplication::processEvents();
            const QImage image = window->grabWindow();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(m_shots + u'/' + name + QStringLiteral(".png")));
        };
        const auto openTool = [&](const char* id) -> TextWorkbenchController* {
            controller.requestRun(QString::fromLatin1(id));
            auto* c = qobject_cast<TextWorkbenchController*>(controller.editingEditor());
            if (!c) return nullptr;
            QDeadlineTimer deadline(kEventually);
            while (!findItem(window, "workbenchOutput") && !deadline.hasExpired()) QTest::qWait(10);
            return findItem(window, "workbenchOutput") && settled(*c) ? c : nullptr;
        };

        TextWorkbenchController* c = openTool("dev.base64");
        QVERIFY2(c, qPrintable(g_warnings.join(u'\n')));
        // The input has the focus: typing goes straight in, and the output follows.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "workbenchInput")->hasActiveFocus(), kEventually);
        for (const char ch : QByteArray("Hello")) QTest::keyClick(window, ch);
        QTRY_COMPARE_WITH_TIMEOUT(c->output(), QStringLiteral("SGVsbG8="), kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(findItem(window, "workbenchOutput")->property("text").toString(),
                                  QStringLiteral("SGVsbG8="), kEventually);
        shoot("tt-01-base64");
        c->saveOutput();
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isEditing(), kEventually);
        QVERIFY2(QRegularExpression("^Saved base64 \\(base64\\)( \\(\\d+\\))?\\.txt\\.$")
                     .match(lastBanner())
                     .hasMatch(),
                 qPrintable(lastBanner()));

        c = openTool("dev.password");
        QVERIFY(c);
        QVERIFY(c->output().endsWith(QStringLiteral("# ~126 bits of entropy each (78-char alphabet)")));
        shoot("tt-02-password");
        // Escape is Done.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isEditing(), kEventually);

        c = openTool("dev.hmac");
        QVERIFY(c);
        c->loadSample();
        QVERIFY(settled(*c));
        QCOMPARE(c->output().size(), 64);
        shoot("tt-03-hmac");
        controller.cancelEditing();

        c = openTool("dev.url-encode");
        QVERIFY(c);
        c->setOption("mode", "Decode");
        QTest::keyClick(window, '%');
        QTRY_VERIFY_WITH_TIMEOUT(c->hasError() && !c->busy(), kEventually);
        QCOMPARE(findItem(window, "workbenchOutput")->property("text").toString(), c->errorMessage());
        QVERIFY(!findItem(window, "saveButton")->isEnabled());
        shoot("tt-04-url-error");
        controller.cancelEditing();

        // A field and three toggles above the output.
        c = openTool("dev.regex");
        QVERIFY(c);
        c->loadSample();
        QVERIFY(settled(*c));
        QVERIFY2(c->output().startsWith(QStringLiteral("2 matches:\nMatch 1 [0\u201310]: ada@ex.com\n")),
                 qPrintable(c->output()));
        shoot("tt-05-regex");
        controller.cancelEditing();

        // Every tool opens in the sheet without a complaint from its view.
        for (const TextTool* tool : allTextTools()) {
            QVERIFY2(openTool(qPrintable(tool->operation.id)), qPrintable(tool->operation.id));
            controller.cancelEditing();
            QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "workbenchOutput") == nullptr, kEventually);
        }
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        qInstallMessageHandler(nullptr);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
    }

    // Without the window a text tool is refused, in the words of the link and automation runs.
    void headlessRunIsRefused() {
        const QString file = m_dir.filePath("a.txt");
        writeFile(file, "abc");
        const ToolRun r = runTool(zintuBinary(), {"run", "dev.base64", file});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Base64 needs the editor \xe2\x80\x94 open it in the app instead."),
                 r.err.constData());
        const QString list = QString::fromUtf8(mustRun(zintuBinary(), {"list"}));
        QVERIFY(list.contains(QStringLiteral("dev.base32")));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    isolateEnvironment(home.path());
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    prepareWindowApplication();
    QGuiApplication app(argc, argv);
    TextWorkbenchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_text_workbench.moc"
