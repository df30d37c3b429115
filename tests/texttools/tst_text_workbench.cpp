/*
 * Tests the text workbench at two levels: directly through a TextWorkbenchController, and through
 * the program's real window with key presses and grabbed images. A direct test opens a controller
 * with a tool, an optional seed file and an optional output folder, changes its input, waits until
 * no run is pending, then compares output, notes, banners and files. A window test asks an
 * AppController for a tool by id and takes the workbench controller from its current editor.
 * Banners, clipboard, settings and kept input are shared by the whole process, so what one test
 * leaves behind can reach the next. The environment is redirected before any of this starts.
 */
#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/OperationRegistry.h"
#include "framework/OutputFolder.h"
#include "framework/OutputScope.h"
#include "operations/texttools/TextTools.h"
#include "platform/Settings.h"
#include "texttools/TextWorkbenchController.h"
#include "ui/Banners.h"
#include "ui/FilePicker.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zintu;
using namespace zintu::texttools;
using namespace zintu::testing;

namespace {

// A reference to the shared list, so a window test sees what was recorded while its message
// handler was installed.
QStringList& g_warnings = quickWarnings();

// Waits until the workbench has no run pending: the output matches what is on screen.
bool settled(TextWorkbenchController& c) {
    // Polls through qWait, which runs the event loop; a blocking sleep would hold back the timers
    // and queued results that end a run.
    QDeadlineTimer deadline(kEventually);
    while (c.busy() && !deadline.hasExpired()) QTest::qWait(10);
    // Asks busy() once more instead of the deadline, so a run that ends just as the time is up
    // still counts as settled.
    return !c.busy();
}

// Opens a tool as a person would, with the shared banner center that lastBanner() reads. The
// caller owns the controller; destroying it is what closes the workbench, which
// unsavedInputIsKept() depends on.
std::unique_ptr<TextWorkbenchController> open(const TextTool& tool, const QString& seed = {},
                                              const QString& folder = {}) {
    auto c = std::make_unique<TextWorkbenchController>(tool, seed, folder, BannerCenter::shared());
    c->start();
    return c;
}

// The newest banner only, empty when there is none. An earlier banner stays readable here, so a
// test that must prove a fresh message needs a different one posted before it.
QString lastBanner() {
    const auto& banners = BannerCenter::shared().banners();
    return banners.isEmpty() ? QString() : banners.last().message;
}

// The resident memory of this process now.
qint64 residentBytes() {
    // The second field of statm is the resident set in pages, hence the factor: 25,000 pages of
    // 4,096 bytes are 102,400,000 bytes. An unreadable or short file gives -1.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// Keeps the twelve permission bits and drops the file type, so the result compares directly with
// an octal mode such as 0640. A path that can't be examined gives -1, which no expected mode
// equals.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// findChild follows QObject parents, not visual ones. The second search reaches items that belong
// to the window without descending from its content item.
QQuickItem* findItem(QQuickWindow* window, const QString& name) {
    if (auto* item = window->contentItem()->findChild<QQuickItem*>(name)) return item;
    return window->findChild<QQuickItem*>(name);
}

// The program's window for `controller`, shown at `size`; null when it did not show.
QQuickWindow* shownWindow(QQmlEngine& engine, AppController& controller, QSize size) {
    // On success the caller owns the window and must delete it before the engine and controller go
    // out of scope. One that was created but never exposed is deleted here.
    QQuickWindow* window = createMainWindow(engine, controller);
    if (!window) return nullptr;
    window->resize(size);
    window->show();
    if (QTest::qWaitForWindowExposed(window)) return window;
    delete window;
    return nullptr;
}

}  // namespace

// The slots run in the order they are declared and share one temporary folder that is not emptied
// between them, so each test uses file names of its own.
class TextWorkbenchTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Beside the test program, not in m_dir, so the images outlive the temporary folder.
    QString m_shots;

private Q_SLOTS:
    // Runs once before the other slots; a failed check here keeps them from running at all. The
    // variables are set first, so that the catalog, the operations and every controller see the
    // redirected places.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Nothing is ever saved to the system's temporary folder: this one, checked empty.
        QDir().mkpath(m_dir.filePath("tmp"));
        // QDir::tempPath() reads this variable at each call, so saving() looks into this very
        // folder when it checks that no file was left there.
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath("tmp")));
        // A home and settings of the test's own, whose Documents the Save dialogs start in.
        qputenv("HOME", QFile::encodeName(m_dir.filePath("home")));
        // Qt looks for user-dirs.dirs in this folder. It is new and has none, so Documents falls
        // back to the one under the HOME set above.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        m_shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(m_shots);
    }

    // Typing runs the tool again once the typing pauses; every other input change at once.
    void outputFollowsTheInput() {
        // One controller goes through the whole sequence, so each step starts from the input and
        // mode the step before left.
        auto c = open(*findTextTool("dev.base64"));
        QVERIFY(c->wantsInputFocus());
        QVERIFY(settled(*c));
        QCOMPARE(c->output(), QString());
        QVERIFY(!c->canCopy() && !c->canSave());
        c->setInput("a");
        c->setInput("ab");
        // No event loop has run since the two changes, so the pause timer cannot have fired and
        // the run must still be pending.
        QVERIFY(c->busy() && !c->canSave());  // the output on show is an earlier input's
        c->setInput("abc");
        QVERIFY(settled(*c));
        // Three bytes make exactly four Base64 characters without padding, which is also where the
        // "4 chars" below comes from.
        QCOMPARE(c->output(), QStringLiteral("YWJj"));
        QCOMPARE(c->stats(), QStringLiteral("4 chars \u00B7 1 line"));
        QVERIFY(c->canSave());
        c->loadSample();
        QVERIFY(settled(*c));
        QCOMPARE(c->output(), QStringLiteral("SGVsbG8sIFppbnR1IQ=="));
        // The input is still the sample, which is plain text and not Base64, so the same input
        // that encoded well now fails.
        c->setOption("mode", "Decode");
        QVERIFY(settled(*c));
        QCOMPARE(c->errorMessage(), QStringLiteral("Not valid Base64."));
        QVERIFY(c->output().isEmpty() && c->stats().isEmpty() && !c->canCopy() && !c->canSave());
        // Clears the text but not the mode: Decode stays on, which is why the pasted SGk= comes
        // out as Hi below.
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
        // The first controller is still alive and set to Decode, so this also shows that options
        // belong to one controller and not to the tool.
        QCOMPARE(again->option("mode"), QStringLiteral("Encode"));
    }

    // The count is of characters as a reader sees them, not UTF-16 units. CR LF is one such
    // character, giving 3 for "a\r\nb", and it is not counted as a line break, while a lone LF is.
    void sizeText() {
        QCOMPARE(TextWorkbenchController::statsOf("a\r\nb"), QStringLiteral("3 chars \u00B7 1 line"));
        QCOMPARE(TextWorkbenchController::statsOf("a\nb"), QStringLiteral("3 chars \u00B7 2 lines"));
        // Four UTF-16 units, two characters: the letter with its combining accent is one, the
        // surrogate pair of the emoji the other.
        QCOMPARE(TextWorkbenchController::statsOf("e\u0301\U0001F600"),
                 QStringLiteral("2 chars \u00B7 1 line"));
        // Empty text has no size text at all, not a count of zero.
        QCOMPARE(TextWorkbenchController::statsOf(""), QString());
    }

    void generatorsRunAtOnceAndOnRegenerate() {
        // The seed names a file that was never created. A generator takes no input, so it must run
        // and give its result all the same.
        auto c = open(*findTextTool("dev.uuid"), m_dir.filePath("ignored.json"));
        QVERIFY(!c->wantsInputFocus());
        QVERIFY(settled(*c));
        const QString first = c->output();
        // Five lines and no line break after the last, which would make a sixth, empty part.
        QCOMPARE(first.split(u'\n').size(), 5);
        c->regenerate();
        QVERIFY(settled(*c));
        QVERIFY(c->output() != first);
    }

    // Without a chosen folder Save asks where, offering a name free in Documents without holding it
    // back: kept, it is written as it stands, with the mode the umask gives any new file. It
    // replaces a file of that name (the dialog asked first), no more open than that file was. In a
    // chosen folder Save takes the next free name and the usual mode. A text made from a file is
    // no more open than that file.
    void saving() {
        // Resolved from the HOME that initTestCase() set, so the person's own Documents folder is
        // not touched.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        // Takes the tool's first choice of name, so the offer has to move on to the numbered one.
        writeFile(documents + "/base64 (base64).txt", "taken");
        auto c = open(*findTextTool("dev.base64"));
        c->setInput("abc");
        QVERIFY(settled(*c));
        // Both signals are watched, because saveOutput() without a folder may only ask: one
        // request and no save until saveTo() is called.
        QSignalSpy asked(c.get(), &TextWorkbenchController::saveLocationWanted);
        QSignalSpy saved(c.get(), &TextWorkbenchController::saved);
        c->saveOutput();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(saved.size(), 0);
        QCOMPARE(asked[0][0].toUrl(), QUrl::fromLocalFile(documents));
        const QString offered = asked[0][1].toString();
        QCOMPARE(offered, QStringLiteral("base64 (base64) (1).txt"));
        QVERIFY(QDir(QDir::tempPath()).entryList(QDir::Files).isEmpty());
        // Stands in for the dialog's answer. The checks follow without waiting, so saveTo() must
        // have written the file and emitted saved() by the time it returns.
        c->saveTo(QUrl::fromLocalFile(documents + u'/' + offered));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0][0].value<QList<QUrl>>(),
                 QList<QUrl>{QUrl::fromLocalFile(documents + u'/' + offered)});
        QCOMPARE(readBytes(documents + u'/' + offered), QByteArray("YWJj"));
        const mode_t umask = processUmask();
        // With the common umask 022 this expects 0644, with 077 it expects 0600.
        QCOMPARE(modeOf(documents + u'/' + offered), 0666 & ~umask);
        QVERIFY(QFile::remove(documents + u'/' + offered));

        // A file the person chose to replace: replaced whole, and no more open than it was.
        const QString chosen = m_dir.filePath("chosen");
        QVERIFY(QDir().mkpath(chosen));
        // 24 characters against the 4 written over them, so a file overwritten in place without
        // being cut would show the old tail.
        writeFile(chosen + "/mine.txt", "an older and longer text");
        // Mode 0640 differs from the 0644 a new file gets under umask 022, so a save that lost the
        // old file's mode would be noticed.
        QFile::setPermissions(chosen + "/mine.txt",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        c->saveTo(QUrl::fromLocalFile(chosen + "/mine.txt"));
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved[1][0].value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(chosen + "/mine.txt")});
        QCOMPARE(readBytes(chosen + "/mine.txt"), QByteArray("YWJj"));
        QCOMPARE(modeOf(chosen + "/mine.txt"), 0640 & ~umask);

        // Made from a file only its owner may read: so is what is saved from it.
        const QString secret = m_dir.filePath("secret.txt");
        writeFile(secret, "abc");
        QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        auto seeded = open(*findTextTool("dev.base64"), secret);
        // The seed is read after open() returns. The wait is for the input itself, and settled()
        // then waits out the run on it.
        QTRY_COMPARE_WITH_TIMEOUT(seeded->input(), QStringLiteral("abc"), kEventually);
        QVERIFY(settled(*seeded));
        QSignalSpy seededSaved(seeded.get(), &TextWorkbenchController::saved);
        seeded->saveTo(QUrl::fromLocalFile(chosen + "/from-secret.txt"));
        QCOMPARE(seededSaved.size(), 1);
        // No umask enters this check: the seed file's 0600 is the limit, even where the umask
        // would allow 0644.
        QCOMPARE(modeOf(chosen + "/from-secret.txt"), 0600);
        QVERIFY(QFile::remove(chosen + "/from-secret.txt"));
        // Hidden entries are listed as well, so a temporary file left over from replacing mine.txt
        // would fail this.
        QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"mine.txt"});
        QCOMPARE(c->input(), QStringLiteral("abc"));
        QVERIFY(c->canSave());

        // A name that can't be written says why, and leaves everything as it was.
        QDir().mkpath(chosen + "/folder.txt");
        // The path exists as a folder, so the write must fail and the folder must still be there
        // in the listing below.
        c->saveTo(QUrl::fromLocalFile(chosen + "/folder.txt"));
        QCOMPARE(lastBanner(),
                 QStringLiteral(
                     "Couldn't save the file. Couldn't write folder.txt \u2014 a folder has that name."));
        const QString locked = m_dir.filePath("locked");
        QDir().mkpath(locked);
        ::chmod(QFile::encodeName(locked).constData(), 0500);
        // Mode 0500 lets the owner list and enter the folder but create nothing in it.
        if (::geteuid() != 0) {  // the superuser writes anywhere
            c->saveTo(QUrl::fromLocalFile(locked + "/mine.txt"));
            QCOMPARE(
                lastBanner(),
                QStringLiteral("Couldn't save the file. Couldn't write mine.txt \u2014 permission denied."));
        }
        // Still the two earlier saves: neither failed attempt may emit saved().
        QCOMPARE(saved.size(), 2);
        QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"folder.txt", "mine.txt"}));
        QVERIFY(QDir(locked).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(c->canSave());

        // The chosen output folder: no question, the tool's name, the mode every output gets.
        const QString folder = m_dir.filePath("outputs");
        QVERIFY(QDir().mkpath(folder));
        // With a folder given, saveOutput() writes at once, and saveLocationWanted() must not be
        // emitted.
        auto f = open(*findTextTool("dev.base64"), {}, folder);
        f->setInput("abc");
        QVERIFY(settled(*f));
        QSignalSpy folderAsked(f.get(), &TextWorkbenchController::saveLocationWanted);
        QSignalSpy folderSaved(f.get(), &TextWorkbenchController::saved);
        f->saveOutput();
        QCOMPARE(folderAsked.size(), 0);
        QCOMPARE(folderSaved.size(), 1);
        // The folder is empty, so the name carries no number, unlike the one offered for
        // Documents.
        const QString inFolder = folder + "/base64 (base64).txt";
        QCOMPARE(folderSaved[0][0].value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(inFolder)});
        // umask() can't be read without being set: this call sets 0 and returns the old mask, and
        // the next line puts it back. Without that, files made later in the process would lose the
        // mask's protection.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(modeOf(inFolder), 0666 & ~mask);

        // A folder that cannot be written keeps everything as it was.
        const QString blocked = m_dir.filePath("not-a-folder");
        // A plain file stands where the output folder should be, so nothing can be created under
        // that path.
        writeFile(blocked, "x");
        auto d = open(*findTextTool("dev.json"), {}, blocked);
        d->setInput("[1]");
        QVERIFY(settled(*d));
        QSignalSpy none(d.get(), &TextWorkbenchController::saved);
        d->saveOutput();
        QCOMPARE(none.size(), 0);
        // This message ends without a reason, unlike the one for the read-only folder further
        // down.
        QCOMPARE(lastBanner(), QStringLiteral("Couldn't save the file. Couldn't write json (json).json."));
        QCOMPARE(d->input(), QStringLiteral("[1]"));
        // The result must survive the failed save along with the input, so that another attempt is
        // possible.
        QCOMPARE(d->output(), QStringLiteral("[\n  1\n]"));
        QVERIFY(d->canSave());
        const QString readOnly = m_dir.filePath("read-only");
        QDir().mkpath(readOnly);
        ::chmod(QFile::encodeName(readOnly).constData(), 0500);
        if (::geteuid() != 0) {  // the superuser writes anywhere
            auto e = open(*findTextTool("dev.json"), {}, readOnly);
            e->setInput("[1]");
            QVERIFY(settled(*e));
            // Makes the last banner a known one, so the message compared next must come from this
            // saveOutput() and not from an earlier failure.
            BannerCenter::shared().post(Banner(BannerStyle::info, "marker"));
            e->saveOutput();
            QCOMPARE(lastBanner(), QStringLiteral("Couldn't save the file. Couldn't write json "
                                                  "(json).json \u2014 permission denied."));
            QCOMPARE(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        }
    }

    // Typing that was not saved comes back at the tool's next opening; saved, cleared or sample
    // input does not.
    void unsavedInputIsKept() {
        auto c = open(*findTextTool("dev.url-encode"));
        c->setInput("typed");
        // The old controller has to be gone before the next one opens, because its text is kept
        // when it closes. Assigning the result of open() directly would build the new controller
        // first and destroy the old one afterwards.
        c.reset();
        c = open(*findTextTool("dev.url-encode"));
        QVERIFY(c->wantsInputFocus());
        QCOMPARE(c->input(), QStringLiteral("typed"));
        QVERIFY(settled(*c));
        QCOMPARE(c->output(), QStringLiteral("typed"));
        QCOMPARE(TextWorkbenchController::keptInput("dev.base64"), QString());  // per tool
        const QString folder = m_dir.filePath("kept");
        QVERIFY(QDir().mkpath(folder));
        // Opened with a folder so that saveOutput() writes without asking. A completed save is
        // what makes the text no longer worth keeping.
        c = open(*findTextTool("dev.url-encode"), {}, folder);
        QVERIFY(settled(*c));
        c->saveOutput();
        c.reset();
        QCOMPARE(TextWorkbenchController::keptInput("dev.url-encode"), QString());
        c = open(*findTextTool("dev.url-encode"));
        QCOMPARE(c->input(), QString());
        // Sample text was never typed, so closing with it must leave nothing behind.
        c->loadSample();
        c.reset();
        QCOMPARE(TextWorkbenchController::keptInput("dev.url-encode"), QString());
    }

    // A pane shows at most its first lines, cut by count or by size, never inside a character.
    void panesShowTheFirstLines() {
        using C = TextWorkbenchController;
        // Five lines over the limit. The part shown ends before the line break of its last line:
        // 1000 lines of "x" are 1000 letters and 999 breaks, hence 2 * kDisplayLines - 1.
        const QString manyLines = QString("x\n").repeated(C::kDisplayLines + 5);
        // Twice the size limit on a single line, so only the cut by size can apply.
        const QString oneLongLine = QString("ab").repeated(C::kDisplayChars);
        // The emoji's two UTF-16 units straddle the size limit. A cut exactly there would leave
        // half a pair, so the part shown has to stop one unit earlier.
        QString splitPair = QString(C::kDisplayChars - 1, u'a') + QStringLiteral("\U0001F600tail");
        struct Case {
            QString text;
            // Length of the expected beginning in UTF-16 units; the expected text is cut from
            // `text` with it.
            qsizetype shownSize;
            // Lines in the part shown, not in the whole text.
            qsizetype lines;
            bool shortened;
        } cases[] = {
            {"a\nb", 3, 2, false},
            {manyLines, 2 * C::kDisplayLines - 1, C::kDisplayLines, true},
            {oneLongLine, C::kDisplayChars, 1, true},
            {splitPair, C::kDisplayChars - 1, 1, true},
        };
        for (const Case& k : cases) {
            const C::Shown shown = C::shownPart(k.text);
            QCOMPARE(shown.text, k.text.left(k.shownSize));
            QCOMPARE(shown.lines, k.lines);
            QCOMPARE(shown.shortened, k.shortened);
        }
        // 1005 elements with a line break each, then a last one: 1006 lines of input. Formatted
        // with a line per element and the brackets on their own lines, the result has 1008, so
        // both panes are shortened.
        const QString array = QStringLiteral("[") + QString("1,\n").repeated(C::kDisplayLines + 5) + "1]";
        auto c = open(*findTextTool("dev.json"));
        c->setInput(array);
        QVERIFY(settled(*c));
        QCOMPARE(c->inputNote(),
                 QStringLiteral("Showing the first 1000 lines \u2014 the tool uses the whole input."));
        QCOMPARE(c->outputNote(),
                 QStringLiteral("Showing the first 1000 lines \u2014 Copy and Save use the whole result."));
        QCOMPARE(c->outputDisplay(), TextWorkbenchController::shownPart(c->output()).text);
        QVERIFY(c->output().endsWith(QStringLiteral("  1,\n  1\n]")));
        c->copyOutput();
        QCOMPARE(QGuiApplication::clipboard()->text(), c->output());
        // Pasting over a shortened input replaces all of it.
        QGuiApplication::clipboard()->setText("short");
        // Positions 3 and 4 are ignored here, since the pane held only a part of the input. The
        // returned value is the caret's new place, after the five pasted characters.
        QCOMPARE(c->pasteInto(3, 4), 5);
        QCOMPARE(c->input(), QStringLiteral("short"));
        QCOMPARE(c->inputNote(), QString());
        QGuiApplication::clipboard()->setText("-");
        // Now the input is shown whole, so the range counts: characters 1 and 2 of "short" give
        // way to "-", leaving "s-rt" with the caret at 2.
        QCOMPARE(c->pasteInto(1, 3), 2);
        QCOMPARE(c->input(), QStringLiteral("s-rt"));
        // Text left here would be kept for this tool's next opening, and seeds() opens the same
        // tool and expects an empty input after a failed read.
        c->clearInput();
    }

    void seeds() {
        const QString json = m_dir.filePath("data.json");
        writeFile(json, R"({"b":1})");
        auto c = open(*findTextTool("dev.json"), json);
        QVERIFY(!c->wantsInputFocus());
        // The spy is attached after open() has already started the read. That works because the
        // signal comes later through the event loop; emitted inside start(), it would be missed
        // and the wait would fail.
        QSignalSpy seeded(c.get(), &TextWorkbenchController::seedFinished);
        QVERIFY(seeded.wait(kEventually));
        QVERIFY(settled(*c));
        QCOMPARE(c->input(), QStringLiteral(R"({"b":1})"));
        QCOMPARE(c->output(), QStringLiteral("{\n  \"b\" : 1\n}"));

        const QString bad = m_dir.filePath("bad.json");
        // A Western word, so that the page the banner names is no guess: a lone 0xFF is `ÿ` in the
        // Western page but `я`, a whole word, in the Cyrillic one.
        writeFile(bad, "{\"a\":\"caf\xe9\"}");
        auto d = open(*findTextTool("dev.json"), bad);
        QSignalSpy badSeed(d.get(), &TextWorkbenchController::seedFinished);
        QVERIFY(badSeed.wait(kEventually));
        QVERIFY(settled(*d));
        QCOMPARE(d->input(), QString());
        // The offset counts bytes from zero: nine bytes, from the opening brace to the "f" of
        // "caf", stand before 0xE9.
        QCOMPARE(lastBanner(),
                 QStringLiteral("Couldn't read \u201Cbad.json\u201D: the byte 0xE9 at offset 9 is not "
                                "UTF-8; the text looks like Windows-1252."));
        // A text in a legacy charset says which it looks like.
        const QString czech = m_dir.filePath("czech.json");
        // In Windows-1250 these bytes spell Czech words. 0x9D among them is a letter there but
        // unassigned in Windows-1252, which helps to tell the two apart.
        writeFile(czech, "{\"m\":\"P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2\"}");
        auto g = open(*findTextTool("dev.json"), czech);
        QSignalSpy czechSeed(g.get(), &TextWorkbenchController::seedFinished);
        QVERIFY(czechSeed.wait(kEventually));
        QCOMPARE(g->input(), QString());
        QCOMPARE(lastBanner(),
                 QStringLiteral("Couldn't read \u201Cczech.json\u201D: the byte 0xF8 at offset 7 is "
                                "not UTF-8; the text looks like Windows-1250."));

        // A sparse file of 3 GB is refused by its size; nothing of it is read.
        const QString big = m_dir.filePath("big.json");
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file writes no data, so it takes next to no disk space where sparse files
        // are supported. The LL suffix is needed: 3,221,225,472 does not fit a 32-bit int.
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
        // Set while the first controller is open; the one opened next must start with the new
        // value.
        settings::setValue("textTools/hmacDefaultKey", "own key");
        auto d = open(*findTextTool("dev.hmac"));
        QCOMPARE(d->option("key"), QStringLiteral("own key"));
        // An empty key is an error of its own and does not fall back to the setting.
        d->setOption("key", "");
        QVERIFY(settled(*d));
        QCOMPARE(d->errorMessage(), QStringLiteral("Enter a secret key to compute the HMAC."));
        // Settings outlast the controllers, so the key is removed before later tests open this
        // tool.
        settings::remove("textTools/hmacDefaultKey");
    }

    // In the window: opened from the palette's list, typed into, saved, and shot.
    void inTheWindow() {
        // Installed before the engine exists, so that complaints made while the window's view
        // loads are recorded too.
        qInstallMessageHandler(recordQuickWarnings);
        QQmlEngine engine;
        AppController controller(OperationRegistry::shared(), BannerCenter::shared());
        QQuickWindow* window = shownWindow(engine, controller, QSize(680, 660));
        QVERIFY(window);
        // Pending events are handled first, so the image shows the state the checks before it have
        // just established.
        const auto shoot = [&](const QString& name) {
            QCoreApplication::processEvents();
            const QImage image = window->grabWindow();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(m_shots + u'/' + name + QStringLiteral(".png")));
        };
        // Gives the controller only when the output pane exists and no run is pending. Null means
        // that the editor is not a workbench, or that the pane or the run did not come in time.
        const auto openTool = [&](const char* id) -> TextWorkbenchController* {
            controller.requestRun(QString::fromLatin1(id));
            auto* c = qobject_cast<TextWorkbenchController*>(controller.editingEditor());
            if (!c) return nullptr;
            QDeadlineTimer deadline(kEventually);
            while (!findItem(window, "workbenchOutput") && !deadline.hasExpired()) QTest::qWait(10);
            return findItem(window, "workbenchOutput") && settled(*c) ? c : nullptr;
        };

        // Save writes into the chosen output folder and the sheet stays open with its input.
        const QString outputs = m_dir.filePath("window-outputs");
        QVERIFY(QDir().mkpath(outputs));
        // The choice is made before the tool opens and cleared again further down, where Save has
        // to ask instead.
        saveOutputDirectory(outputs);
        TextWorkbenchController* c = openTool("dev.base64");
        QVERIFY2(c, qPrintable(g_warnings.join(u'\n')));
        c->clearInput();  // what the tests above typed and left
        QVERIFY(settled(*c));
        // The input has the focus: typing goes straight in, and the output follows.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "workbenchInput")->hasActiveFocus(), kEventually);
        // The keys go to the window, not to the item, so they arrive only where the focus is;
        // hence the wait for the focus just before.
        for (const char ch : QByteArray("Hello")) QTest::keyClick(window, ch);
        QTRY_COMPARE_WITH_TIMEOUT(c->output(), QStringLiteral("SGVsbG8="), kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(findItem(window, "workbenchOutput")->property("text").toString(),
                                  QStringLiteral("SGVsbG8="), kEventually);
        shoot("tt-01-base64");
        // Return on the focused button takes the keyboard's path to Save, not a direct call of
        // saveOutput().
        findItem(window, "saveButton")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        const QString savedPath = outputs + "/base64 (base64).txt";
        QTRY_COMPARE_WITH_TIMEOUT(lastBanner(), QStringLiteral("Saved ") + savedPath + u'.', kEventually);
        QCOMPARE(BannerCenter::shared().banners().last().actionText, QStringLiteral("Show in Folder"));
        QCOMPARE(controller.outputs()->property("paths").toStringList(), QStringList{savedPath});
        // The same controller is still the editor: saving must neither close the sheet nor replace
        // what is behind it.
        QVERIFY(controller.isEditing() && controller.editingEditor() == c);
        QCOMPARE(findItem(window, "workbenchInput")->property("text").toString(), QStringLiteral("Hello"));
        shoot("tt-01b-base64-saved");
        // More typing, then Escape: the next opening of the tool brings the typing back.
        findItem(window, "workbenchInput")->forceActiveFocus(Qt::TabFocusReason);
        // Moves the caret to the end, so that "!" is appended wherever the caret stood before.
        QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(window, '!');
        // Escape must not come before the controller has the last key, or the text kept would lack
        // the "!".
        QTRY_COMPARE_WITH_TIMEOUT(c->input(), QStringLiteral("Hello!"), kEventually);
        QTest::keyClick(window, Qt::Key_Escape);
        // Closing the sheet ends its controller, so `c` must not be used from here until
        // openTool() sets it again.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isEditing(), kEventually);
        clearOutputDirectory();
        c = openTool("dev.base64");
        QVERIFY(c);
        QCOMPARE(findItem(window, "workbenchInput")->property("text").toString(), QStringLiteral("Hello!"));
        QCOMPARE(c->output(), QStringLiteral("SGVsbG8h"));
        // Without an output folder, Save asks where, in a dialog that saves.
        c->saveOutput();
        auto* picker = window->findChild<FilePicker*>("workbenchSavePicker");
        QVERIFY(picker);
        // The dialog is a separate QFileDialog that opens after the request, so its existence and
        // its visibility are both waited for.
        QTRY_VERIFY_WITH_TIMEOUT(picker->dialog() && picker->dialog()->isVisible(), kEventually);
        QCOMPARE(picker->dialog()->acceptMode(), QFileDialog::AcceptSave);
        picker->dialog()->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!picker->dialog(), kEventually);
        // Empties the input before closing, so that "Hello!" is not kept for the next opening of
        // this tool.
        c->clearInput();
        controller.cancelEditing();
        // openTool() finds the pane by its name, so one still closing could be taken for the next
        // tool's.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "workbenchOutput") == nullptr, kEventually);

        c = openTool("dev.password");
        QVERIFY(c);
        // An alphabet of 78 gives log2(78), about 6.29 bits a character, so 126 bits correspond to
        // 20 characters.
        QVERIFY(c->output().endsWith(QStringLiteral("# ~126 bits of entropy each (78-char alphabet)")));
        shoot("tt-02-password");
        // Escape is Done.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isEditing(), kEventually);

        c = openTool("dev.hmac");
        QVERIFY(c);
        c->loadSample();
        QVERIFY(settled(*c));
        // A 256-bit digest written as hexadecimal digits has 64 characters.
        QCOMPARE(c->output().size(), 64);
        shoot("tt-03-hmac");
        controller.cancelEditing();

        c = openTool("dev.url-encode");
        QVERIFY(c);
        c->setOption("mode", "Decode");
        // A percent sign without two hexadecimal digits after it is no complete escape, so this
        // one key is enough for an error.
        QTest::keyClick(window, '%');
        QTRY_VERIFY_WITH_TIMEOUT(c->hasError() && !c->busy(), kEventually);
        // On failure the output pane shows the message in place of a result, and Save is disabled.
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
            // A null result names the tool that failed. Complaints from a view don't stop the
            // loop; they gather in g_warnings and are checked once after the window is gone.
            QVERIFY2(openTool(qPrintable(tool->operation.id)), qPrintable(tool->operation.id));
            controller.cancelEditing();
            QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "workbenchOutput") == nullptr, kEventually);
        }
        // The window goes while the engine and controller still live. Deferred deletions are then
        // carried out before the handler is removed, so warnings given during teardown count as
        // well.
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        qInstallMessageHandler(nullptr);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
    }

    // Two megabytes pasted into the window's workbench cost a bounded share of memory, and closing
    // the sheet gives it back.
    void pastedMegabytesStayBounded() {
        qInstallMessageHandler(recordQuickWarnings);
        QQmlEngine engine;
        AppController controller(OperationRegistry::shared(), BannerCenter::shared());
        QQuickWindow* window = shownWindow(engine, controller, QSize(900, 700));
        QVERIFY(window);
        QByteArray json("[");
        while (json.size() < 2 * 1024 * 1024) json += R"({"id":12345,"name":"abcdef","tags":[1,2,3]},)";
        // Every record ends in a comma, so a final 0 completes the array and keeps it valid JSON.
        json += "0]";
        QGuiApplication::clipboard()->setText(QString::fromLatin1(json));
        (void)window->grabWindow();
        // Taken after the clipboard is filled and the window drawn once, so that neither the
        // clipboard's copy nor the first drawing counts as growth.
        const qint64 before = residentBytes();

        controller.requestRun(QStringLiteral("dev.json"));
        // Turns null when the controller is destroyed, which is how the test can see further down
        // that closing really freed it.
        QPointer<TextWorkbenchController> c =
            qobject_cast<TextWorkbenchController*>(controller.editingEditor());
        QVERIFY(c);
        QTRY_VERIFY_WITH_TIMEOUT(
            findItem(window, "workbenchInput") && findItem(window, "workbenchInput")->hasActiveFocus(),
            kEventually);
        QTest::keySequence(window, QKeySequence::Paste);
        // The text is plain ASCII, so its size in bytes equals the input's size in UTF-16 units.
        QTRY_VERIFY_WITH_TIMEOUT(c->input().size() == json.size() && !c->busy(), kEventually);
        // Drawing comes before the measurement, so the memory for laying out and painting both
        // panes is included.
        const QImage shown = window->grabWindow();
        QVERIFY(shown.save(m_shots + QStringLiteral("/tt-06-json-2mb.png")));
        const qint64 pasted = residentBytes();
#ifdef ZINTU_SANITIZE
        // With the sanitizer the growth is limited, through an allowance, because its own
        // bookkeeping swells the total.
        QVERIFY2(pasted - before < memoryGrowthAllowance(250LL << 20),
                 qPrintable(QString::number(pasted >> 20)));
#else
        // Here the limit is on the whole process: 400 << 20 is 419,430,400 bytes. The shift by 20
        // in the message turns bytes back into megabytes.
        QVERIFY2(pasted < (400LL << 20), qPrintable(QString::number(pasted >> 20) + " MB"));
#endif
        // Both panes say they show a part.
        for (const char* note : {"workbenchInputNote", "workbenchOutputNote"}) {
            QQuickItem* item = findItem(window, note);
            QVERIFY2(item && item->isVisible(), note);
        }
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isEditing(), kEventually);
        // Waits for both the controller and its view to go; measured earlier, memory about to be
        // freed would still count.
        QTRY_VERIFY_WITH_TIMEOUT(c.isNull() && findItem(window, "workbenchOutput") == nullptr, kEventually);
        (void)window->grabWindow();
#ifndef ZINTU_SANITIZE  // the sanitizer holds freed memory back on purpose
        // The clipboard holds the pasted text in both measurements, so the difference leaves it
        // out.
        const qint64 closed = residentBytes();
        QVERIFY2(closed - before < (50LL << 20),
                 qPrintable(QString::number(before >> 20) + " MB before, " + QString::number(closed >> 20) +
                            " MB after closing"));
#endif
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        qInstallMessageHandler(nullptr);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
    }

    // Each paragraph of both panes takes its own direction: after an Arabic line, an English one
    // reads from the left edge with its full stop at its end (not ".Hello, world" from the right).
    void paragraphsTakeTheirOwnDirection() {
        qInstallMessageHandler(recordQuickWarnings);
        QQmlEngine engine;
        AppController controller(OperationRegistry::shared(), BannerCenter::shared());
        QQuickWindow* window = shownWindow(engine, controller, QSize(680, 660));
        QVERIFY(window);
        controller.requestRun(QStringLiteral("dev.base64"));
        auto* c = qobject_cast<TextWorkbenchController*>(controller.editingEditor());
        QVERIFY(c);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "workbenchOutput") && settled(*c), kEventually);
        const QString arabic =
            QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
        const QString english = QStringLiteral("Hello, world.");
        const QString mixed = arabic + u'\n' + english;
        // Where the caret stands before `position` of the pane's text.
        const auto caretX = [](QQuickItem* area, int position) {
            // Called by name through the meta-object, since the pane is known here only as a
            // QQuickItem.
            QRectF caret;
            QMetaObject::invokeMethod(area, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                                      Q_ARG(int, position));
            return caret.x();
        };
        // What is wrong with the pane's layout of `mixed`; empty when nothing is.
        const auto misplaced = [&](const char* name) -> QString {
            // Returns a description instead of checking in place, because QVERIFY leaves with a
            // bare return, which a function that returns a string can't contain.
            QQuickItem* area = findItem(window, QString::fromLatin1(name));
            if (!QTest::qWaitFor([&] { return area->property("text").toString() == mixed; }, kEventually))
                return QStringLiteral("the pane does not show the text");
            (void)window->grabWindow();
            const qreal middle = area->width() / 2;
            // `start` skips the line break after the Arabic line, and `stop` is the position just
            // before the final full stop: with 13 units in each line, 14 and 26 of 27.
            const int start = int(arabic.size()) + 1, stop = int(mixed.size()) - 1;
            // The caret before the first character stands at the right edge of a right-to-left
            // line and at the left edge of a left-to-right one.
            if (caretX(area, 0) <= middle) return QStringLiteral("the Arabic line starts at the left");
            if (caretX(area, start) >= middle) return QStringLiteral("the English line starts at the right");
            // Laid out from right to left, the English line would have its full stop to the left
            // of "Hello", which puts `stop` before `start`.
            if (caretX(area, stop) <= caretX(area, start)) return QStringLiteral("the full stop comes first");
            return {};
        };
        c->setInput(mixed);
        QVERIFY(settled(*c));
        QCOMPARE(misplaced("workbenchInput"), QString());
        c->setOption("mode", "Decode");
        // The same two lines are sent as Base64, so that decoding puts them into the output pane
        // while the input pane holds only ASCII.
        c->setInput(QString::fromLatin1(mixed.toUtf8().toBase64()));
        QVERIFY(settled(*c));
        QCOMPARE(misplaced("workbenchOutput"), QString());
        const QImage image = window->grabWindow();
        QVERIFY(image.save(m_shots + QStringLiteral("/tt-07-paragraph-directions.png")));
        controller.cancelEditing();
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
        // The error stream is compared as raw bytes, so the dash is written as its three UTF-8
        // bytes.
        QVERIFY2(r.err.contains("Base64 needs the editor \xe2\x80\x94 open it in the app instead."),
                 r.err.constData());
        const QString list = QString::fromUtf8(mustRun(zintuBinary(), {"list"}));
        // Refused without a window, the text tools are still listed.
        QVERIFY(list.contains(QStringLiteral("dev.base32")));
    }
};

// Written out because QTEST_MAIN would create the application itself and leave no place for the
// steps that must come before it.
int main(int argc, char** argv) {
    // Declared first and so destroyed last, after the test object and the application that may
    // still use the folder.
    QTemporaryDir home;
    isolateEnvironment(home.path());
    // Qt Quick Controls picks its style when it is first loaded, so the variable has to be set
    // before then; a fixed style keeps the desktop's choice out of the tests.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    prepareWindowApplication();
    // A widget application, as the program's window is, so that Save can show its dialog.
    QApplication app(argc, argv);
    // Created after the application and destroyed before it, so its temporary folder is removed
    // while the application still exists.
    TextWorkbenchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_text_workbench.moc"
