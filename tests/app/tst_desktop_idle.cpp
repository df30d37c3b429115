// The window left alone on a real X server costs no processor time: with a PDF and a video
// listed, after a run has finished, and after the text workbench has closed; and next to none
// while Ask a Document or Translate waits minutes for the model. What is measured is
// the process's own CPU time, so a machine busy with other work does not change the verdict.

#include "FakeModelServer.h"
#include "PdfFixtures.h"
#include "WindowTestSupport.h"
#include "app/PageOrganizer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

// User and system time of every thread of this process so far, in seconds.
double processCpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and parentheses: the fields start after its last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13) return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace

class DesktopIdleTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    DrivenWindow m_desk;

    // The share of one core the process used while the window sat for ten seconds with nothing
    // to do (at most `limit`), and the frames it drew meanwhile (at most `mostFrames` when given).
    // Work that was still finishing as the wait began (a late thumbnail) may fall into a window,
    // so up to three are taken: a window that keeps drawing busies every one of them.
    void verifyIdle(const char* what, double limit = 0.02, qsizetype mostFrames = -1) {
        QString seen;
        for (int attempt = 0; attempt < 3; ++attempt) {
            QSignalSpy frames(m_desk.window, &QQuickWindow::frameSwapped);
            QElapsedTimer clock;
            const double before = processCpuSeconds();
            clock.start();
            // The event loop itself, as the program runs it: a test wait that polls would be
            // measured along with the window.
            QEventLoop idle;
            QTimer::singleShot(10000, &idle, &QEventLoop::quit);
            idle.exec();
            const double share = (processCpuSeconds() - before) / (double(clock.elapsed()) / 1000.0);
            QVERIFY(before >= 0);
            seen += QStringLiteral(" %1 % (%2 frames)").arg(share * 100, 0, 'f', 1).arg(frames.count());
            if (share < limit && (mostFrames < 0 || frames.count() <= mostFrames)) {
                // For the record: the message handler keeps only warnings.
                std::printf("%s:%s\n", what, qPrintable(seen));
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("%1: the idle window used").arg(QLatin1String(what)) + seen));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_desk.open(QSize(900, 760)));
    }

    void cleanupTestCase() { m_desk.close(); }

    void cleanup() { QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n'))); }

    // A PDF of several pages and a video listed, the page grid drawn; then a run over the PDF
    // has finished; then the text workbench has been used and closed.
    void idleWindowUsesNoProcessor() {
        const QString folder = m_dir.filePath(QStringLiteral("idle"));
        QStringList texts;
        for (int i = 1; i <= 6; ++i) texts.append(QStringLiteral("Page ") + QString::number(i));
        const QString pdf = makeTextPdf(folder + QStringLiteral("/report.pdf"), texts);
        const QString video = makeRealFile(folder, QStringLiteral("clip.mp4"));
        QVERIFY(m_desk.ingest({pdf, video}));
        PDFPageOrganizer* organizer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (organizer = m_desk.window->findChild<PDFPageOrganizer*>(QStringLiteral("pageOrganizer"))),
            kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(organizer->status(), PDFPageOrganizer::Loaded, kEventually);
        QQuickItem* grid = m_desk.item(QStringLiteral("pageGrid"));
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QQuickItem*> pictures = findAllNamed(grid, QStringLiteral("thumbnailImage"));
                int shown = 0;
                for (QQuickItem* item : pictures) {
                    if (!item->isVisible()) continue;
                    if (item->property("status").toInt() != 1) return false;
                    ++shown;
                }
                return shown > 0;
            }(),
            kEventually);
        verifyIdle("a PDF and a video listed");
        if (QTest::currentTestFailed()) return;

        // Split runs on the PDF alone.
        m_desk.controller->clear();
        QVERIFY(m_desk.ingest({pdf}));
        m_desk.controller->requestRun(QStringLiteral("pdf.split"));
        QTRY_VERIFY_WITH_TIMEOUT(m_desk.controller->isConfiguring(), kEventually);
        m_desk.controller->runConfigured();
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isRunning() && m_desk.controller->outputs()->count() > 0,
                                 kEventually);
        verifyIdle("after a run");
        if (QTest::currentTestFailed()) return;

        // Text tools take no files.
        m_desk.controller->clear();
        m_desk.controller->requestRun(QStringLiteral("dev.base64"));
        QTRY_VERIFY_WITH_TIMEOUT(m_desk.controller->isEditing(), kEventually);
        QQuickItem* input = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (input = m_desk.item(QStringLiteral("workbenchInput"))) && input->hasActiveFocus(), kEventually);
        for (const char ch : QByteArray("Hello")) QTest::keyClick(m_desk.window, ch);
        QTRY_COMPARE_WITH_TIMEOUT(m_desk.item(QStringLiteral("workbenchOutput"))->property("text").toString(),
                                  QStringLiteral("SGVsbG8="), kEventually);
        m_desk.controller->cancelEditing();
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.item(QStringLiteral("workbenchOutput")), kEventually);
        verifyIdle("after the text workbench closed");
    }

    // A wait on a model server that never answers, in both sheets that wait on one: Ask a
    // Document's question and Translate's translation. The sheet shows its waiting note (with
    // Stop focused and showing it, where Stop takes the keys), and the wait costs next to nothing.
    void waitingForTheModelCostsLittle_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("question") << QStringLiteral("ai.document-qa");
        QTest::newRow("translation") << QStringLiteral("ai.translate");
    }
    void waitingForTheModelCostsLittle() {
        QFETCH(QString, operation);
        using Reply = FakeModelServer::Reply;
        FakeModelServer server;
        settings::setValue(languagemodel::kEndpointKey, server.endpoint());
        settings::setValue(languagemodel::kModelKey, QStringLiteral("tiny"));
        server.setHandler([](const FakeModelServer::Request& request) {
            return request.method == "GET" ? Reply::models({QStringLiteral("tiny")}) : Reply::hang();
        });
        m_desk.controller->clear();
        QString note;
        if (operation == QLatin1String("ai.document-qa")) {
            const QString folder = m_dir.filePath(QStringLiteral("ask"));
            QDir().mkpath(folder);
            const QString notes = folder + QStringLiteral("/notes.txt");
            writeFile(notes, "The harbour opens at six. Boats leave from the north pier.\n");
            QVERIFY(m_desk.ingest({notes}));
            m_desk.controller->requestRun(operation);
            QQuickItem* field = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((field = m_desk.item(QStringLiteral("question"))) &&
                                         field->isEnabled() && field->hasActiveFocus(),
                                     kEventually);
            for (const char ch : QByteArray("When?")) QTest::keyClick(m_desk.window, ch);
            QTest::keyClick(m_desk.window, Qt::Key_Return);
            QQuickItem* stop = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((stop = m_desk.item(QStringLiteral("stop"))) && stop->hasActiveFocus(),
                                     kEventually);
            QQuickItem* ring = findAllNamed(stop, QStringLiteral("focusRing")).value(0);
            QVERIFY(ring);
            QVERIFY2(ring->isVisible(), "Stop has the focus without showing it");
            note = QStringLiteral("thinking");
        } else {
            // Typed text into a language only the model offers.
            m_desk.controller->requestRun(operation);
            QQuickItem* source = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (source = m_desk.item(QStringLiteral("sourceText"))) && source->hasActiveFocus(),
                kEventually);
            QObject* editor = m_desk.controller->editingEditor();
            QVERIFY(editor);
            QTRY_VERIFY_WITH_TIMEOUT(!editor->property("loading").toBool(), kEventually);
            editor->setProperty("target", QStringLiteral("ja"));
            for (const char ch : QByteArray("The harbour opens at six.")) QTest::keyClick(m_desk.window, ch);
            QTest::keyClick(m_desk.window, Qt::Key_Return, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(editor->property("working").toBool(), kEventually);
            note = QStringLiteral("translateWait");
        }
        QQuickItem* wait = m_desk.item(note);
        QVERIFY(wait);
        QVERIFY(wait->isVisible());
        m_desk.shoot(desktopShotFolder() + QStringLiteral("/45-waiting-") +
                     QLatin1String(QTest::currentDataTag()) + QStringLiteral(".png"));
        // A note that shows the seconds draws a frame a second, and a text field's cursor two: an
        // animation would draw sixty. Each frame costs more CPU time on a busy machine or in the
        // sanitizer build, so the share allowed leaves room for the frames allowed.
        verifyIdle("waiting for the model", 0.05, 40);
        // The note counted the seconds meanwhile.
        QVERIFY2(wait->property("seconds").toInt() >= 5, qPrintable(wait->property("seconds").toString()));
        // Stopped before the server goes: a request it cuts short would be a failure.
        if (QObject* editor = m_desk.controller->editingEditor();
            editor && editor->property("working").isValid()) {
            QMetaObject::invokeMethod(editor, "stop");
            QTRY_VERIFY_WITH_TIMEOUT(!editor->property("working").toBool(), kEventually);
        }
        m_desk.controller->cancelEditing();
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isEditing(), kEventually);
    }
};

int main(int argc, char** argv) { return runDesktopTest<DesktopIdleTest>(argc, argv); }

#include "tst_desktop_idle.moc"
