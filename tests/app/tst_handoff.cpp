/*
 * Checks how files, links and desktop actions get from outside into a window: first the parsing of
 * links and file URIs, then the queue that holds requests until a window attaches, then the way
 * across a session bus between real processes. The bus tests share one shape: a private daemon is
 * started, the name is claimed on a connection of the test's own, a window is attached to the
 * queue, and the real program or a standard tool is run against it. Those children need this
 * process's event loop to be answered, so they are waited for with signals. The last tests cover
 * the command line's automation verbs and the file manager integration, judged by exit codes,
 * output lines and the files left on disk.
 */
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/FileManagerActions.h"
#include "app/HandOff.h"
#include "app/Registration.h"
#include "app/SingleInstance.h"
#include "app/ZintuRouter.h"
#include "platform/LocalNames.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

using namespace zintu;
using namespace zintu::testing;

// QFETCH and addColumn carry this enum inside a QVariant, which needs the type declared to the
// meta-type system. The macro specialises a Qt template, so it has to stand outside every
// namespace and before the first use in schemeLinks_data.
Q_DECLARE_METATYPE(zintu::HandOffRequest::Kind)

namespace {

// The callback is dropped, so whatever a banner has planned for later never happens. A test can
// wait on slow processes and still read the last message afterwards.
BannerCenter::Scheduler holdBanners() {
    return [](std::chrono::milliseconds, QObject*, std::function<void()>) {};
}

// Order and duplicates are kept, so a result can be compared with an exact list. A URL that is not
// a local file would show up as an empty string instead of vanishing.
QStringList paths(const QList<QUrl>& urls) {
    QStringList list;
    for (const QUrl& url : urls) list.append(url.toLocalFile());
    return list;
}

// Empty parts are skipped so that the newline ending the last line does not count as a line of its
// own: "a\n" gives one entry, and size() is the number of paths a command printed.
QStringList lines(const QByteArray& text) { return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts); }

// What desktop-file-validate finds wrong, hints included. A service menu is Dolphin's kind of
// desktop file: the validator knows all of it except that a "Service" may name types and actions,
// which is what Dolphin reads.
QStringList desktopFileProblems(const QString& path) {
    // Both streams are read, so it does not matter on which one the validator writes its findings.
    const ToolRun run = runTool(QStringLiteral("desktop-file-validate"), {path});
    QStringList problems = lines(run.out + run.err);
    problems.removeIf([](const QString& line) {
        return line.endsWith(
            QStringLiteral("is present in group \"Desktop Entry\", but the type is \"Service\" "
                           "while this key is only valid for type \"Application\""));
    });
    // A non-zero exit whose every line was filtered out above is explained by those lines alone,
    // so the empty list stands and the file passes.
    if (run.exitCode != 0 && problems.isEmpty() && !lines(run.out + run.err).isEmpty()) return problems;
    // A failure that printed nothing would otherwise look like a clean file. With exit status 1
    // and no output, the caller gets the single entry "exit status 1".
    if (run.exitCode != 0 && problems.isEmpty())
        problems.append(QStringLiteral("exit status ") + QString::number(run.exitCode));
    return problems;
}

// A session bus of the test's own: the machine may have none, and a test must not meet the
// person's running Zintu. The daemon is this test's child and is ended by its id.
class PrivateBus {
public:
    // `configFile` in place of the session bus's own configuration, for a bus with services.
    explicit PrivateBus(const QString& configFile = {}) {
        // The constructor blocks until the daemon has printed its address or has failed to. It
        // reports failure only by leaving `address` empty, so every test checks that before it
        // connects.
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        // --nofork keeps the daemon as the direct child, so that the destructor ends the right
        // process. --print-address=1 writes the address to standard output, the only place this
        // class learns it from.
        m_daemon.setArguments(
            {configFile.isEmpty() ? QStringLiteral("--session") : "--config-file=" + configFile, "--nofork",
             "--nopidfile", "--print-address=1"});
        m_daemon.start();
        if (!m_daemon.waitForStarted(kEventually)) return;
        // The address may arrive in pieces, so the wait goes on until a whole line is there.
        // waitForReadyRead returns false on a timeout or when the daemon has gone, which ends the
        // loop in those cases too.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(kEventually)) {
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // The wait after kill() reaps the child before the QProcess member is destroyed. A daemon that
    // never started, or has already ended, needs neither step.
    ~PrivateBus() {
        if (m_daemon.state() == QProcess::NotRunning) return;
        m_daemon.kill();
        m_daemon.waitForFinished(kEventually);
    }
    // Starts from this process's own environment at the time of the call and changes two things:
    // the child meets the private bus instead of the machine's, and it draws offscreen, so it
    // needs no display.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    // Empty means that the daemon is not usable.
    QString address;

private:
    QProcess m_daemon;
};

// A program run while this test's event loop keeps going: the window it talks to lives here.
struct Started {
    // Held by pointer because a QProcess can be neither copied nor moved, while start() returns
    // this struct by value.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    // The child is waited for through the event loop, not with waitForFinished. Its D-Bus call is
    // answered by objects living in this thread, so blocking here would leave child and test
    // waiting for each other until the time ran out.
    ToolRun finish() {
        ToolRun run;
        if (!process->waitForStarted(kEventually)) return run;
        // The spy is made before the state is looked at. A child that has already ended is
        // recognised by its state, and one that ends later is caught by the spy, so neither case
        // waits for a signal that has gone by.
        QSignalSpy finished(process.get(), &QProcess::finished);
        if (process->state() != QProcess::NotRunning && !finished.wait(kEventually)) return run;
        // A crash becomes -1, so it cannot be mistaken for one of the program's own results, which
        // the tests expect to be 0, 1 or 2.
        run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        run.out = process->readAllStandardOutput();
        run.err = process->readAllStandardError();
        return run;
    }
};

// `folder` matters only for relative arguments, which the child has to resolve against its own
// working directory. Left empty, the child inherits the test's.
Started start(const QProcessEnvironment& env, const QStringList& arguments, const QString& folder = {}) {
    Started started;
    started.process->setProcessEnvironment(env);
    if (!folder.isEmpty()) started.process->setWorkingDirectory(folder);
    started.process->start(zintuBinary(), arguments);
    // Closing the channel gives the child an end of file on standard input, so a command that
    // reads it cannot hang waiting for the test to type.
    started.process->closeWriteChannel();
    return started;
}

}  // namespace

class HandOffTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Holds the input files and is shared by all tests in the class, so a name used twice means
    // the same path. Tests that count what is written use a folder of their own instead.
    QTemporaryDir m_dir;

    // Gives a document with exactly `pages` pages, so that a merge can be checked by adding up:
    // inputs of 2 and 3 pages have to come out as 5.
    QString pdf(const QString& name, int pages = 1) {
        const QString path = m_dir.filePath(name);
        // One page, repeated by the standard tool.
        const QString one = m_dir.filePath(QStringLiteral(".one.pdf"));
        // The one-page source is written once and reused by every later call. Its leading dot
        // keeps it out of ordinary folder listings.
        if (!QFileInfo::exists(one)) {
            mustRun("python3",
                    {"-c",
                     "import sys\n"
                     "open(sys.argv[1],'wb').write(b'%PDF-1.4\\n1 0 obj<</Type/Catalog/Pages 2 0 R>>"
                     "endobj\\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\\n3 0 obj<</Type/Page"
                     "/Parent 2 0 R/MediaBox[0 0 100 100]>>endobj\\ntrailer<</Root 1 0 R>>\\n%%EOF\\n')",
                     one});
        }
        // qpdf starts from a document without pages and appends one copy per repeat. Three pages
        // give the arguments --empty --pages one one one -- path, where the double dash ends the
        // page list.
        QStringList repeat{"--empty", "--pages"};
        for (int i = 0; i < pages; ++i) repeat.append(one);
        repeat << "--" << path;
        mustRun("qpdf", repeat);
        return path;
    }

    // The part of a window these tests need, with nothing on screen. The banner centre is declared
    // first because the controller is constructed with it, and members are destroyed in reverse,
    // so it also outlives the controller.
    struct Window {
        BannerCenter banners{holdBanners()};
        AppController controller{OperationRegistry::shared(), banners};
        // Paths come in list order, so comparing with a QStringList checks the order of arrival as
        // well as the content.
        QStringList listed() const {
            QStringList names;
            for (const InputFile& f : controller.droppedFiles()) names.append(f.path());
            return names;
        }
        // With no banner this gives an empty string, because last() on an empty list is not
        // allowed. A comparison then fails with a readable message instead of bringing the test
        // down.
        QString lastBanner() const {
            return banners.banners().isEmpty() ? QString() : banners.banners().last().message;
        }
    };

private Q_SLOTS:
    void initTestCase() {
        // A failure here makes Qt Test skip every test function, so nothing runs against folders
        // that do not exist.
        QVERIFY(m_root.isValid() && m_dir.isValid());
        // Everything under this root is the test's own. standardInputLandsInAPrivateFolder later
        // looks for its results in the runtime and home folders below it.
        isolateEnvironment(m_root.path());
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        // This is the same shared registry that Window hands to its controller, and
        // linkRunWaitsForConsent looks up pdf.merge in it, so it has to be filled before the first
        // test runs.
        registerFakeOperations(OperationRegistry::shared());
    }

    // ---- the zintu: link

    void schemeLinks_data() {
        // Each row gives a link and the whole request expected from it: its kind, the operation's
        // name, the accepted paths in order, and the paths refused by name.
        QTest::addColumn<QString>("url");
        QTest::addColumn<HandOffRequest::Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("refused");
        using K = HandOffRequest::Kind;
        QTest::newRow("run") << "zintu://run?op=pdf.merge&path=/a.pdf&path=/b.pdf" << K::run << "pdf.merge"
                             << QStringList{"/a.pdf", "/b.pdf"} << QStringList{};
        QTest::newRow("scheme and host in any case") << "ZINTU://Run?op=pdf.merge&path=/a.pdf" << K::run
                                                     << "pdf.merge" << QStringList{"/a.pdf"} << QStringList{};
        // OP and PATH in capitals are unknown items and are passed over. Without an op the link
        // merely opens, and /b.pdf is neither listed nor refused.
        QTest::newRow("query names exactly") << "zintu://run?OP=pdf.merge&path=/a.pdf&PATH=/b.pdf" << K::open
                                             << "" << QStringList{"/a.pdf"} << QStringList{};
        QTest::newRow("empty op opens")
            << "zintu://run?op=&path=/a.pdf" << K::open << "" << QStringList{"/a.pdf"} << QStringList{};
        QTest::newRow("first op counts") << "zintu://run?op=x.one&op=x.two&path=/a" << K::run << "x.one"
                                         << QStringList{"/a"} << QStringList{};
        // A host other than run asks only to open. The path given twice stays in the request
        // twice, so the parsing itself does not remove duplicates.
        QTest::newRow("other host opens")
            << "zintu://open?path=/a&path=/a" << K::open << "" << QStringList{"/a", "/a"} << QStringList{};
        // %20 becomes a space while the plus sign is kept, because a URI's query is not form data.
        // Reading plus as a space would look for a file that is not there.
        QTest::newRow("decoded, plus stays") << "zintu://open?path=/tmp/a%20b+c.pdf" << K::open << ""
                                             << QStringList{"/tmp/a b+c.pdf"} << QStringList{};
        // The # ends the query, so "&path=/b" belongs to the fragment and only /a is left.
        QTest::newRow("fragment ignored")
            << "zintu://open?path=/a#&path=/b" << K::open << "" << QStringList{"/a"} << QStringList{};
        // An operation with nothing to work on is not passed on: the name comes back empty and the
        // request only activates the window.
        QTest::newRow("no path activates")
            << "zintu://run?op=pdf.merge" << K::activate << "" << QStringList{} << QStringList{};
        // A path item with no value, or with an empty one, counts as no path at all. It is not
        // listed as refused, so there is nothing to report and the link activates.
        QTest::newRow("item without value")
            << "zintu://open?path&path=" << K::activate << "" << QStringList{} << QStringList{};
        // One bad path does not spoil the link: the absolute one still goes to the operation and
        // the relative one is refused by name.
        QTest::newRow("relative refused") << "zintu://run?op=pdf.merge&path=a.pdf&path=/b.pdf" << K::run
                                          << "pdf.merge" << QStringList{"/b.pdf"} << QStringList{"a.pdf"};
        // A link whose only path is refused stays an open request and does not become an
        // activation, so the refusal travels with it and can be shown to the person.
        QTest::newRow("dot-dot relative refused") << "zintu://open?path=../etc/passwd" << K::open << ""
                                                  << QStringList{} << QStringList{"../etc/passwd"};
        // System calls stop reading a name at the NUL, so this one would look like a PDF and open
        // /etc/passwd. The refusal keeps the full name, NUL included.
        QTest::newRow("NUL refused") << "zintu://open?path=/etc/passwd%00.pdf" << K::open << ""
                                     << QStringList{}
                                     << QStringList{QStringLiteral("/etc/passwd") + QChar(0) + ".pdf"};
    }
    void schemeLinks() {
        QFETCH(QString, url);
        QFETCH(HandOffRequest::Kind, kind);
        QFETCH(QString, name);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, refused);
        // Parsing needs no window, queue or bus, so each row is checked on the returned request
        // alone.
        const HandOffRequest request = ZintuRouter::requestForSchemeURL(url);
        QCOMPARE(request.kind, kind);
        QCOMPARE(request.name, name);
        // The fetched variable `paths` hides the helper of the same name, hence the leading
        // colons.
        QCOMPARE(::paths(request.urls), paths);
        QStringList refusedNames;
        for (const FileFailure& f : request.refused) refusedNames.append(f.fileName);
        QCOMPARE(refusedNames, refused);
    }

    // Links go first, in order, then the files of the same hand-off together; what is neither is
    // named. Where only files may come, a link is refused.
    void handOffOrder() {
        // Six URIs: two files on this machine, two links, and two that are neither, namely a web
        // address and a file on another host. "localhost" counts as this machine.
        const QStringList uris{"file:///a.pdf",
                               "zintu://run?op=pdf.merge&path=/b.pdf",
                               "file://localhost/c.pdf",
                               "zintu://open?path=/d.pdf",
                               "https://example.org/e.pdf",
                               "file://elsewhere/f.pdf"};
        // With links allowed there is one request per link and then one for all files, so six URIs
        // become three requests. The files come last although one of them was first in the list.
        QList<HandOffRequest> requests = ZintuRouter::requestsForURIs(uris, true);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].kind, HandOffRequest::Kind::run);
        QCOMPARE(paths(requests[0].urls), QStringList{"/b.pdf"});
        QCOMPARE(requests[1].kind, HandOffRequest::Kind::open);
        QCOMPARE(paths(requests[1].urls), QStringList{"/d.pdf"});
        QCOMPARE(requests[2].kind, HandOffRequest::Kind::open);
        QCOMPARE(paths(requests[2].urls), (QStringList{"/a.pdf", "/c.pdf"}));
        // The web address and the file on another host are refused within the files' request, not
        // dropped.
        QCOMPARE(requests[2].refused.size(), 2);

        // With links not allowed, the two links join the two foreign URIs among the refused, which
        // makes four, and the same two files are left.
        requests = ZintuRouter::requestsForURIs(uris, false);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(paths(requests[0].urls), (QStringList{"/a.pdf", "/c.pdf"}));
        QCOMPARE(requests[0].refused.size(), 4);

        // An empty hand-off still gives one request, so starting the program without arguments has
        // something to deliver to the window that is already there.
        requests = ZintuRouter::requestsForURIs({}, true);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, HandOffRequest::Kind::activate);
    }

    // A file URI carries a name's bytes, whatever their encoding, there and back.
    void fileURIsKeepTheBytes() {
        // The byte E9 on its own is not valid UTF-8, and the name also holds a space, a # and a ?.
        // Its "%25" is literally three characters, so the percent sign must itself be encoded or
        // the name would come back with a bare percent.
        const QByteArray bytes = QFile::encodeName(m_dir.path()) + "/caf\xe9 %25 #1?.pdf";
        const QString uri = ZintuRouter::fileURIFromNative(bytes);
        // Only printable ASCII without the space may appear, codes 33 to 126, so the URI survives
        // being passed as an argument or over the bus as plain text.
        for (const QChar c : uri) QVERIFY(c.unicode() > 32 && c.unicode() < 127);
        const std::optional<QString> path = ZintuRouter::pathFromFileURI(uri);
        QVERIFY(path);
        QCOMPARE(nativeFromPath(*path), bytes);
        // Three forms give no path: a relative one, one naming another host, and one whose decoded
        // name would contain a NUL.
        QVERIFY(!ZintuRouter::pathFromFileURI(QStringLiteral("file:relative.pdf")));
        QVERIFY(!ZintuRouter::pathFromFileURI(QStringLiteral("file://server/share/a.pdf")));
        QVERIFY(!ZintuRouter::pathFromFileURI(QStringLiteral("file:///a%00b")));
    }

    // ---- the queue

    void queuedRequestsArriveOnceInOrder() {
        HandOffQueue queue;
        QStringList delivered;
        int answered = 0;
        for (const char* name : {"first", "second", "third"}) {
            HandOffRequest request;
            request.kind = HandOffRequest::Kind::action;
            request.name = name;
            // The second argument is the answer to whoever posted the request. It has to run once
            // the request is dealt with, not when it is queued.
            queue.post(request, [&answered] { ++answered; });
        }
        QCOMPARE(queue.pending(), 3);
        QCOMPARE(answered, 0);
        // Attaching delivers what is waiting before it returns, which is why the checks below need
        // no wait.
        queue.attach([&delivered](const HandOffRequest& request, HandOffQueue::Done done) {
            delivered.append(request.name);
            done();
            done();  // a second call is not a second answer
        });
        QCOMPARE(delivered, (QStringList{"first", "second", "third"}));
        // The receiver called done() six times for three requests, and three answers came out.
        QCOMPARE(answered, 3);
        QCOMPARE(queue.pending(), 0);
        HandOffRequest later;
        later.name = "fourth";
        // Posted while a receiver is attached, this goes straight through. The answer callback may
        // be left out.
        queue.post(later);
        QCOMPARE(delivered.size(), 4);
        // After detaching, the queue goes back to holding: the request posted next stays pending
        // and the delivered count remains at 4.
        queue.detach();
        queue.post(later);
        QCOMPARE(delivered.size(), 4);
        QCOMPARE(queue.pending(), 1);
    }

    // Files handed over while the window is still starting are listed once it is ready, once.
    void windowThatAttachesLateGetsEverything() {
        HandOffQueue queue;
        const QString a = pdf("late-a.pdf"), b = pdf("late-b.pdf");
        bool answered = false;
        // Both batches are posted before a window exists. Only the second carries an answer, so
        // when it arrives the earlier batch has had its turn as well.
        queue.postAll(ZintuRouter::requestsForURIs({QUrl::fromLocalFile(a).toString()}, true));
        queue.postAll(ZintuRouter::requestsForURIs({QUrl::fromLocalFile(b).toString()}, true),
                      [&answered] { answered = true; });
        Window w;
        attachWindow(queue, w.controller, nullptr);
        // The answer may come after attachWindow has returned, so the test waits for it before it
        // reads the list.
        QTRY_VERIFY_WITH_TIMEOUT(answered, kEventually);
        QCOMPARE(w.listed(), (QStringList{a, b}));
    }

    // ---- one instance over the session bus

    void secondInstanceHandsOver() {
        PrivateBus bus;
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        // Qt keeps connections by name for the whole process, so each test uses its own name and
        // removes it again. The guard is declared after the bus and therefore runs first, while
        // the daemon is still alive.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address, QStringLiteral("primary"));
        const auto disconnect =
            qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("primary")); });
        QVERIFY(connection.isConnected());
        HandOffQueue queue;
        SingleInstance primary(connection, queue);
        QVERIFY(primary.claim());
        {
            // Only one holds the name.
            SingleInstance other(connection, queue);
            // A second connection to the same daemon is a separate peer on the bus, so one process
            // is enough to play two programs competing for the name.
            QDBusConnection second = QDBusConnection::connectToBus(bus.address, QStringLiteral("second"));
            SingleInstance rival(second, queue);
            QVERIFY(!rival.claim());
            QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        }
        Window w;
        attachWindow(queue, w.controller, nullptr);

        // A second `zintu FILE` (relative to its folder) hands the file over and exits 0.
        const QString a = pdf("handed.pdf");
        // The argument is relative and the child runs in m_dir, while this process runs elsewhere.
        // It can only be listed correctly if the child makes it absolute before handing it over.
        ToolRun run = start(bus.environment(), {"handed.pdf"}, m_dir.path()).finish();
        QCOMPARE(run.exitCode, 0);
        // There is no further wait here, so the second process must not exit before the window has
        // taken the file.
        QCOMPARE(w.listed(), QStringList{a});

        // A name that is not UTF-8 arrives as the same file.
        const QByteArray latin = QFile::encodeName(m_dir.path()) + "/r\xe9sum\xe9.pdf";
        // Qt cannot name it, so the bytes are linked to the file directly.
        QVERIFY(::link(QFile::encodeName(a).constData(), latin.constData()) == 0);
        // The link is removed by its bytes as well, whichever way the test ends.
        const auto cleanup = qScopeGuard([&] { ::unlink(latin.constData()); });
        {
            QProcess p;
            p.setProcessEnvironment(bus.environment());
            // Arguments as bytes: QProcess would encode a QString as UTF-8.
            p.setProgram(QStringLiteral("/bin/sh"));
            // The shell builds the name, because printf turns \351 into the single byte E9. $0 is
            // the program and $1 the folder, and exec puts the program in the shell's place, so
            // the exit code read below is the program's own.
            p.setArguments({"-c", "exec \"$0\" \"$(printf '%s/r\\351sum\\351.pdf' \"$1\")\"", zintuBinary(),
                            m_dir.path()});
            p.start();
            QSignalSpy finished(&p, &QProcess::finished);
            // Waits with the event loop running, as Started::finish does, because the hand-over is
            // answered in this thread.
            QVERIFY(finished.wait(kEventually));
            QCOMPARE(p.exitCode(), 0);
        }
        // The two names are links to the same file, yet both are listed: entries go by path, not
        // by what the path leads to.
        QCOMPARE(w.listed().size(), 2);
        QCOMPARE(nativeFromPath(w.listed().last()), latin);

        // The desktop's own call, as a launcher makes it.
        const QString b = pdf("by-gdbus.pdf");
        Started gdbus;
        // The arguments are in GVariant text form: a list with one URI, then an empty dictionary
        // for the platform data. gdbus gets the address as an option and so needs no special
        // environment.
        gdbus.process->start(
            "gdbus", {"call", "--address", bus.address, "--dest", kBusName, "--object-path", kObjectPath,
                      "--method", "org.freedesktop.Application.Open",
                      QStringLiteral("['%1']").arg(QUrl::fromLocalFile(b).toString()), "{}"});
        run = gdbus.finish();
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(w.listed().last(), b);

        // `zintu open` takes files only: a link handed to it goes nowhere.
        run = start(bus.environment(), {"open", "zintu://run?op=pdf.merge&path=" + a}).finish();
        // The refusal has to reach the caller as a failed exit with its reason, and the window
        // below must not have started to set up the merge.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Only files can be handed over here, not links."), run.err.constData());
        QVERIFY(!w.controller.isConfiguring());

        // A desktop action reaches the window.
        run = start(bus.environment(), {"--command-palette"}).finish();
        QCOMPARE(run.exitCode, 0);
        // The call arrived through the bus, so this shows that an action without files takes the
        // same route as the files do.
        QVERIFY(w.controller.showPalette());
        w.controller.closePalette();
    }

    // A link asks to run: the window lists the files and shows the operation, and nothing is
    // written until Run. A relative path, a device and a pipe are refused by name.
    void linkRunWaitsForConsent() {
        PrivateBus bus;
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address, QStringLiteral("consent"));
        const auto disconnect =
            qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("consent")); });
        HandOffQueue queue;
        SingleInstance primary(connection, queue);
        QVERIFY(primary.claim());
        Window w;
        attachWindow(queue, w.controller, nullptr);

        // A folder of its own, so that any file written next to the inputs shows up as a new
        // entry.
        QTemporaryDir folder;
        const QString a = QDir(folder.path()).filePath("a.pdf"), b = QDir(folder.path()).filePath("b.pdf");
        // The page counts differ from each other, and their sum of 5 appears in neither input, so
        // the page count at the end proves that both were merged.
        QVERIFY(QFile::copy(pdf("consent-a.pdf", 2), a) && QFile::copy(pdf("consent-b.pdf", 3), b));
        const QStringList before = QDir(folder.path()).entryList(QDir::Files);
        // The paths are percent-encoded because a & or # inside one would otherwise end the path
        // item early.
        const QString link =
            "zintu://run?op=pdf.merge&path=" + QString::fromLatin1(QUrl::toPercentEncoding(a)) +
            "&path=" + QString::fromLatin1(QUrl::toPercentEncoding(b));
        ToolRun run = start(bus.environment(), {link}).finish();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(w.listed(), (QStringList{a, b}));
        // The window shows the operation set up but not started, and the folder listing below is
        // unchanged.
        QVERIFY(w.controller.isConfiguring());
        QCOMPARE(w.controller.configuringTitle(), OperationRegistry::shared().byID("pdf.merge")->title());
        QVERIFY(!w.controller.isRunning());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);

        // Run is the person's: then, and only then, the merge is written.
        QSignalSpy finished(&w.controller, &AppController::runFinished);
        w.controller.runConfigured();
        QVERIFY(finished.wait(kEventually));
        const QStringList after = QDir(folder.path()).entryList(QDir::Files);
        // Exactly one new file: the merge leaves no temporary file behind and the inputs are still
        // there.
        QCOMPARE(after.size(), before.size() + 1);
        QString merged;
        for (const QString& name : after)
            if (!before.contains(name)) merged = QDir(folder.path()).filePath(name);
        mustRun("qpdf", {"--check", merged});
        QCOMPARE(QString::fromUtf8(mustRun("qpdf", {"--show-npages", merged})).trimmed(),
                 QStringLiteral("5"));

        // Refusals: a relative path never reaches intake; a device and a pipe are named by intake.
        const QString fifo = QDir(folder.path()).filePath("pipe");
        // Opening a pipe blocks until someone writes to it, and reading /dev/zero never ends, so
        // both have to be recognised by their kind before anything reads them.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        w.controller.clear();
        run = start(bus.environment(), {"zintu://open?path=relative.pdf"}).finish();
        QCOMPARE(run.exitCode, 0);
        // The refusal travels with the request, and the banner may appear after the child has
        // gone, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(
            w.lastBanner(), QStringLiteral("relative.pdf: Only absolute paths can be opened from a link."),
            kEventually);
        QVERIFY(w.listed().isEmpty());
        run = start(bus.environment(), {"zintu://run?op=pdf.merge&path=/dev/zero&path=" + fifo}).finish();
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(w.lastBanner().startsWith(QStringLiteral("Nothing to open.")), qPrintable(w.lastBanner()));
        // Both names must be in the one message, so neither refusal hides the other.
        QVERIFY2(w.lastBanner().contains(QStringLiteral("zero")) &&
                     w.lastBanner().contains(QStringLiteral("pipe")),
                 qPrintable(w.lastBanner()));
        QVERIFY(w.listed().isEmpty());
        // The link named pdf.merge, but with no file left over no operation is set up.
        QVERIFY(!w.controller.isConfiguring());
    }

    // The real program: the first `zintu` owns the name, a second one hands over and exits 0 while
    // the first keeps running.
    void oneProcessStays() {
        PrivateBus bus;
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        QProcessEnvironment env = bus.environment();
        const QString a = pdf("first.pdf"), b = pdf("second.pdf");
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(zintuBinary(), {a});
        QVERIFY(first.waitForStarted(kEventually));
        // Asks politely first and kills only if that fails. It is declared after the bus, so the
        // program is ended before its daemon disappears.
        const auto stop = qScopeGuard([&first] {
            first.terminate();
            if (!first.waitForFinished(kEventually)) first.kill();
            first.waitForFinished(kEventually);
        });
        QDBusConnection watcher = QDBusConnection::connectToBus(bus.address, QStringLiteral("watcher"));
        const auto disconnect =
            qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("watcher")); });
        // The second program must not start until the first owns the name, or the two would race
        // and the second could become the one that stays.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.interface()->isServiceRegistered(kBusName), kEventually);
        const ToolRun run = start(env, {b}).finish();
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(first.state(), QProcess::Running);
        // The owner's process id shows that the name was not taken over in the meantime, which the
        // first program still running would not prove.
        QCOMPARE(watcher.interface()->servicePid(kBusName).value(), uint(first.processId()));
    }

    // The desktop starts Zintu by its name: the bus runs the service file's program, which takes
    // the name and answers the call that woke it once it has listed the file.
    void startedByTheBus() {
        QTemporaryDir bus;
        QFile service(qEnvironmentVariable("ZINTU_DATA_SOURCE") + "/com.wexolan.zintu.service.in");
        QVERIFY(service.open(QIODevice::ReadOnly));
        QByteArray text = service.readAll();
        // The template's placeholder is filled with the program under test, so the bus starts this
        // build and not an installed one.
        text.replace("@ZINTU_PROGRAM@", QFile::encodeName(zintuBinary()));
        writeFile(bus.filePath("services/com.wexolan.zintu.service"), text);
        writeFile(
            bus.filePath("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                QFile::encodeName(bus.path()) + "</listen><auth>EXTERNAL</auth><servicedir>" +
                QFile::encodeName(bus.filePath("services")) +
                "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // The policy of the standard session bus: everyone may send, receive and own.
        PrivateBus daemon(bus.filePath("bus.conf"));
        QVERIFY2(!daemon.address.isEmpty(), "dbus-daemon did not start");
        QDBusConnection caller = QDBusConnection::connectToBus(daemon.address, QStringLiteral("caller"));
        const auto disconnect =
            qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("caller")); });
        // The name has to be free at first. Otherwise the call could be answered by a program
        // already running, and starting through the bus would not be tested.
        QVERIFY(!caller.interface()->isServiceRegistered(kBusName));

        const QString file = pdf("woken.pdf");
        QDBusMessage call =
            QDBusMessage::createMethodCall(kBusName, kObjectPath, kApplicationInterface, "Open");
        // The Open method takes a list of URIs and a dictionary of platform data, which may be
        // empty but must be there for the signature to match.
        call.setArguments({QStringList{QUrl::fromLocalFile(file).toString()}, QVariantMap()});
        // Blocking is fine here, unlike in the tests above, because the answer comes from another
        // process and nothing in this one has to react.
        const QDBusMessage reply = caller.call(call, QDBus::Block, kEventually);
        // The window the bus started is ended by its id, whatever the answer was.
        const uint pid = caller.interface()->servicePid(kBusName).value();
        // The process id is read before the reply is checked, so the guard also covers a failed
        // call. With no owner the id is 0, and kill() with 0 would signal the test's own process
        // group, hence the condition.
        const auto stop = qScopeGuard([pid] {
            if (pid > 0) ::kill(pid_t(pid), SIGTERM);
        });
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QVERIFY(pid > 0);
    }

    // Without a session bus there is no hand-off: the program is its own window and still works.
    void noSessionBus() {
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The address leads to a socket that does not exist, so connecting fails. Removing the
        // variable instead could let the program find a bus by other means.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-bus-here"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // An empty configuration folder, so that a settings file found there can only come from
        // this run.
        env.insert("XDG_CONFIG_HOME", config.path());
        QProcess window;
        window.setProcessEnvironment(env);
        window.start(zintuBinary(), {pdf("alone.pdf")});
        QVERIFY(window.waitForStarted(kEventually));
        const auto stop = qScopeGuard([&window] {
            window.terminate();
            if (!window.waitForFinished(kEventually)) window.kill();
            window.waitForFinished(kEventually);
        });
        // The window records its first sizing once it is up, past any hand-off.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(config.filePath("zintu/zintu.ini")) || window.state() == QProcess::NotRunning,
            kEventually);
        // The wait above also ends if the program exits early, so this check tells the two
        // outcomes apart.
        QCOMPARE(window.state(), QProcess::Running);
    }

    // ---- the automation commands

    void automationCommands() {
        const QString a = pdf("m-a.pdf", 1), b = pdf("m-b.pdf", 2);
        ToolRun run = runTool(zintuBinary(), {"merge-pdfs", a, b});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Standard output carries the path of the result and nothing else, so a script can use it
        // as it is.
        QCOMPARE(lines(run.out).size(), 1);
        const QString merged = lines(run.out).first();
        mustRun("qpdf", {"--check", merged});
        QCOMPARE(QString::fromUtf8(mustRun("qpdf", {"--show-npages", merged})).trimmed(),
                 QStringLiteral("3"));

        // One input of three cannot be read: the others are merged, the failure named, exit 2.
        run = runTool(zintuBinary(), {"merge-pdfs", a, m_dir.filePath("missing.pdf"), b});
        // Exit code 2 means partly done, distinct from the 1 used for a refusal: the missing file
        // is named on standard error, and the merge of the remaining 1 and 2 pages still gives 3.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(lines(run.err), QStringList{"missing.pdf: No such file."});
        QCOMPARE(lines(run.out).size(), 1);
        QCOMPARE(QString::fromUtf8(mustRun("qpdf", {"--show-npages", lines(run.out).first()})).trimmed(),
                 QStringLiteral("3"));
    }

    void automationRefusals_data() {
        // "ONE" stands for a real PDF whose path is not known when the rows are written;
        // automationRefusals puts it in.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("merge one")
            << QStringList{"merge-pdfs", "ONE"} << 1
            << QStringLiteral("Merge PDFs can't run on these files. Merge PDFs needs two or more files.");
        QTest::newRow("split two")
            << QStringList{"split-pdf", "ONE", "ONE"} << 1
            << QStringLiteral("Split PDF can't run on these files. Split PDF takes one file at a time.");
        QTest::newRow("no files") << QStringList{"compress-pdf"} << 1
                                  << QStringLiteral("None of those files could be read.");
        QTest::newRow("image from a pdf")
            << QStringList{"convert-image", "ONE"} << 1
            << QStringLiteral("Convert Image can't run on these files. one.pdf isn't an image.");
        QTest::newRow("transcribe a pdf")
            << QStringList{"transcribe", "ONE"} << 1
            << QStringLiteral("Transcribe can't run on these files. one.pdf isn't an audio or video file.");
        QTest::newRow("stdin dot-dot") << QStringList{"compress-pdf", "--stdin=a/.."} << 1
                                       << QStringLiteral("\u201Ca/..\u201D can't be used as a file name.");
        // The name's last component is what counts, and after the slash it is empty, so there is
        // no name to give the data.
        QTest::newRow("stdin empty") << QStringList{"compress-pdf", "--stdin=dir/"} << 1
                                     << QStringLiteral("\u201Cdir/\u201D can't be used as a file name.");
        QTest::newRow("stdin twice") << QStringList{"compress-pdf", "--stdin=a.pdf", "--stdin=b.pdf"} << 1
                                     << QStringLiteral("Standard input can be read only once.");
    }
    void automationRefusals() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        const QString one = pdf("one.pdf");
        // Replaces each "ONE" with the same path, so the row "split two" passes one file twice and
        // is still counted as two.
        arguments.replaceInStrings(QStringLiteral("ONE"), one);
        const ToolRun run = runTool(zintuBinary(), arguments);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(QString::fromUtf8(run.err).trimmed(), error);
        // A refused command prints nothing on standard output, so a script cannot take an error
        // text for a path.
        QVERIFY(run.out.isEmpty());
    }

    // Data on standard input gets the last component of its name, in a folder of its own for the
    // run: two runs with the same name never meet, and a name cannot reach out of the folder. That
    // folder goes with the private folder's day-old sweep, so what is made from the data goes to
    // Documents.
    void standardInputLandsInAPrivateFolder() {
        const QString source = pdf("stdin-source.pdf", 2);
        const QString intents = m_root.path() + QStringLiteral("/runtime/zintu/Zintu Intents");
        const QString documents = m_root.path() + QStringLiteral("/home/Documents");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_root.path() + QStringLiteral("/home"));
        // Other tests may have left run folders here already. They are noted first and taken out
        // of the count below.
        const QStringList earlier = QDir(intents).entryList({QStringLiteral("run-*")}, QDir::Dirs);
        QStringList outputs;
        for (int i = 0; i < 2; ++i) {
            QProcess p;
            p.setProcessEnvironment(environment);
            p.setStandardInputFile(source);
            // The name tries to climb out of its folder. Only its last part, in.pdf, may be used.
            p.start(zintuBinary(), {"split-pdf", "--stdin=../../shared/in.pdf"});
            QVERIFY(p.waitForFinished(kEventually));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            const QStringList made = lines(p.readAllStandardOutput());
            // The source has two pages, so splitting it gives two files per run.
            QCOMPARE(made.size(), 2);
            for (const QString& output : made) {
                QCOMPARE(QFileInfo(output).absolutePath(), documents);
                mustRun("qpdf", {"--check", output});
            }
            outputs += made;
        }
        // Two runs with two outputs each must give four different paths. Three or fewer would mean
        // that the second run wrote over the first.
        QCOMPARE(QSet<QString>(outputs.begin(), outputs.end()).size(), 4);
        QStringList runs = QDir(intents).entryList({QStringLiteral("run-*")}, QDir::Dirs);
        for (const QString& run : earlier) runs.removeOne(run);
        QCOMPARE(runs.size(), 2);
        for (const QString& run : runs) {
            const QString folder = intents + u'/' + run;
            // Hidden files are listed too, so a leftover temporary file would be noticed next to
            // in.pdf.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"in.pdf"});
            QCOMPARE(sha256(folder + "/in.pdf"), sha256(source));
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(folder).constData(), &st) == 0);
            // Only the owner may enter the folder or, as checked below, read and write the file.
            // The data came in privately and must not become readable to others on the way.
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
            QVERIFY(::stat(QFile::encodeName(folder + "/in.pdf").constData(), &st) == 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
        // Taken literally from the Zintu Intents folder, "../../shared" would have made this path.
        QVERIFY(!QFileInfo::exists(m_root.path() + "/runtime/shared"));
    }

    // Nothing is ever fetched: the menu item tells where updates come from.
    void updatesComeFromThePackageManager() {
        Window w;
        w.controller.checkForUpdates();
        QCOMPARE(w.lastBanner(), QStringLiteral("Updates are provided by your package manager."));
        QCOMPARE(w.banners.banners().last().style, BannerStyle::info);
    }

    // ---- desktop files

    void desktopFilesValidate() {
        const QString built = qEnvironmentVariable("ZINTU_DATA_BUILD");
        const QString source = qEnvironmentVariable("ZINTU_DATA_SOURCE");
        // The validated files come from two places: those generated by the build and those used
        // straight from the source tree.
        QVERIFY2(!built.isEmpty() && !source.isEmpty(), "the test's environment names the data folders");
        for (const char* file :
             {"com.wexolan.zintu.desktop", "com.wexolan.zintu.open.desktop", "thunar-sendto.desktop"}) {
            const QStringList problems = desktopFileProblems(built + u'/' + QString::fromLatin1(file));
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        }
        // --no-net keeps the validator from following the links in the file, so the result does
        // not depend on a connection.
        const ToolRun meta = runTool("appstreamcli", {"validate", "--no-net", "--pedantic",
                                                      source + "/com.wexolan.zintu.metainfo.xml"});
        QVERIFY2(meta.exitCode == 0, QByteArray(meta.out + meta.err).constData());
        // Compiling checks only the syntax. The script is not run, so the file manager's Python
        // module need not be installed.
        mustRun("python3", {"-m", "py_compile", built + "/zintu-open.py"});
        mustRun("xmllint", {"--noout", source + "/icons/com.wexolan.zintu.svg"});

        // The entry offers the types the operations take, the folder and the links.
        QFile entry(built + "/com.wexolan.zintu.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The closing semicolon belongs to each search text, so a longer type that merely begins
        // the same way does not count.
        for (const char* type : {"application/pdf;", "image/png;", "application/zip;", "inode/directory;",
                                 "x-scheme-handler/zintu;"})
            QVERIFY2(text.contains(QLatin1String(type)), type);
        // The line breaks on both sides make this match the whole line. %U hands over URIs, which
        // lets zintu: links through as well as files.
        QVERIFY(text.contains("\nExec=zintu %U\n"));
        QVERIFY(text.contains("\nDBusActivatable=true\n"));
    }

    // Thunar's actions file is the person's: ours goes in once by its id, and out again, and every
    // other action stays as it was, byte for byte.
    void thunarActionsMerge() {
        // The second action is a trap: its id starts with ours and goes on with ".not", so
        // matching by prefix would remove it. The tabs and the &amp; would give away a file that
        // was parsed and written anew.
        const QByteArray theirs =
            "<?xml version=\"1.0\" "
            "encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
            "\t<name>Open Terminal Here</name>\n\t<unique-id>1600000000000000-1</unique-id>\n"
            "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
            "\t<patterns>*</patterns>\n\t<directories/>\n</action>\n<action>\n\t<name>Mine &amp; "
            "yours</name>\n"
            "\t<unique-id>com.wexolan.zintu.open.not</unique-id>\n\t<command>true</command>\n</action>\n</"
            "actions>\n";
        const QByteArray ours =
            fileManagerFile(QStringLiteral("thunar-action.xml"), QStringLiteral("/opt/My Apps/zintu"));
        // A program path with a space has to be quoted in the command, or it would be split at the
        // space.
        QVERIFY(ours.contains("<command>\"/opt/My Apps/zintu\" open %F</command>"));
        const QByteArray once = withThunarAction(theirs, ours);
        QCOMPARE(withThunarAction(once, ours), once);
        // The closing tag is part of the search, so the person's ".not" id is not counted as ours.
        QCOMPARE(once.count("com.wexolan.zintu.open</unique-id>"), 1);
        // Adding and then removing gives the original bytes back, white space included; the next
        // line checks that removing what is not there changes nothing.
        QCOMPARE(withoutThunarAction(once), theirs);
        QCOMPARE(withoutThunarAction(theirs), theirs);
        // With no actions file yet, the result still gets the enclosing element, so it is complete
        // in itself.
        QVERIFY(withThunarAction(QByteArray(), ours).contains("<actions>"));
    }

    void installerIsIdempotent() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and both XDG folders point into the temporary folder, so the installer cannot touch
        // the real configuration.
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        const QByteArray theirs =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n"
            "\t<name>Theirs</name>\n\t<unique-id>1-1</unique-id>\n\t<command>true</command>\n"
            "</action>\n</actions>\n";
        writeFile(home.filePath("config/Thunar/uca.xml"), theirs);
        ::chmod(QFile::encodeName(home.filePath("config/Thunar/uca.xml")).constData(), 0600);
        const auto install = [&] {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(zintuBinary(), {"--install-file-manager-actions"});
            p.waitForFinished(kEventually);
            return std::make_pair(p.exitCode(), lines(p.readAllStandardOutput()));
        };
        // Records the content hash and the permissions of every file, hidden ones included. Times
        // are left out, so writing the same bytes again counts as no change, while a stray backup
        // file would be noticed.
        const auto snapshot = [&] {
            QMap<QString, QByteArray> files;
            QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                files.insert(
                    path, sha256(path) + ' ' + QByteArray::number(QFileInfo(path).permissions().toInt(), 16));
            }
            return files;
        };
        const auto [status, written] = install();
        QCOMPARE(status, 0);
        const auto first = snapshot();
        // The installer prints the files it wrote, and the merged actions file has to be among
        // them.
        QVERIFY(written.contains(home.filePath("config/Thunar/uca.xml")));
        QCOMPARE(install().first, 0);
        // A second run succeeds and leaves the same files with the same content and permissions.
        QCOMPARE(snapshot(), first);

        const QString serviceMenu = home.filePath("data/kio/servicemenus/com.wexolan.zintu.open.desktop");
        QVERIFY(QFileInfo(serviceMenu).isExecutable());
        const QStringList problems = desktopFileProblems(serviceMenu);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QVERIFY(QFileInfo::exists(home.filePath("data/nemo/actions/com.wexolan.zintu.open.nemo_action")));
        const QString python = home.filePath("data/nautilus-python/extensions/zintu-open.py");
        const QString script = home.filePath("data/nautilus/scripts/Open in Zintu");
        // The two are alternatives, so exactly one must exist. Which one it is may differ between
        // machines, and each is then checked in its own way.
        QVERIFY(QFileInfo::exists(python) != QFileInfo::exists(script));
        if (QFileInfo::exists(python))
            mustRun("python3", {"-m", "py_compile", python});
        else
            QVERIFY(QFileInfo(script).isExecutable());
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(home.filePath("config/Thunar/uca.xml")).constData(), &st) == 0);
        // The file was set to 0600 before the merge, and rewriting it must not open it to others.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        QProcess remove;
        remove.setProcessEnvironment(env);
        remove.start(zintuBinary(), {"--uninstall-file-manager-actions"});
        QVERIFY(remove.waitForFinished(kEventually));
        QCOMPARE(remove.exitCode(), 0);
        QFile uca(home.filePath("config/Thunar/uca.xml"));
        QVERIFY(uca.open(QIODevice::ReadOnly));
        // The person's file is back byte for byte, although the installer ran twice before this
        // single removal.
        QCOMPARE(uca.readAll(), theirs);
        QVERIFY(!QFileInfo::exists(serviceMenu));
        QVERIFY(!QFileInfo::exists(python) && !QFileInfo::exists(script));
    }
};

// Supplies main() and the application object. The class is declared in a source file, so the
// meta-object code its Q_OBJECT needs is included after it.
QTEST_MAIN(HandOffTest)
#include "tst_handoff.moc"
