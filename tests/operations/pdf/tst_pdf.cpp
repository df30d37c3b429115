/*
 * Tests the PDF operations from three sides: in process through runOperation and failureOf, as a
 * child process of the built program, and through their QML configuration views. A typical test
 * takes its own folder, writes fixture PDFs there, runs an operation and judges the output with
 * outside tools such as qpdf, pdfinfo and pdftotext. The slots share one temporary directory, and
 * a folder is emptied when a slot asks for it, so leftovers of an earlier data row don't count.
 * Helpers in the unnamed namespace cover rendering, windows, progress, file size limits and
 * damaged documents.
 */
#include "FamilyViews.h"
#include "OperationRuns.h"
#include "PdfFixtures.h"
#include "operations/pdf/PDFBookmarksOperation.h"
#include "operations/pdf/PDFCropOperation.h"
#include "operations/pdf/PDFMergeOperation.h"
#include "operations/pdf/PDFMetadataOperation.h"
#include "operations/pdf/PDFPasswordOperations.h"
#include "operations/pdf/PDFRepairOperation.h"
#include "operations/pdf/PDFSplitOperation.h"
#include "operations/pdf/PdfHelpers.h"
#include "operations/pdfimaging/PDFCompressOperation.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfInputs.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "QuickTestTools.h"

#include <poppler-qt6.h>

#include <sys/resource.h>
#include <csignal>
#include <mutex>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Keeps the order of the outputs, so a comparison with a list checks the order of the parts as
// well as their names.
QStringList fileNames(const OperationResult& result) {
    QStringList names;
    for (const OutputFile& output : result.outputs) names.append(QFileInfo(output.path()).fileName());
    return names;
}

// Renders one page at 50 dpi to an uncompressed PPM and returns the file's bytes, so two renders
// compare equal only when size and pixels match.
QByteArray renderPage(const QString& pdf, int page, const QString& workDir) {
    // The hash of the source path and the page number are part of the name, so renders of
    // different files or pages in one folder don't overwrite each other.
    const QString prefix =
        workDir + QStringLiteral("/render-") + QString::number(qHash(pdf)) + u'-' + QString::number(page);
    // With -singlefile pdftoppm adds no page number to the name, which is why the file read back
    // is exactly the prefix plus ".ppm".
    mustRun(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf, prefix});
    QFile file(prefix + QStringLiteral(".ppm"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A configuration view in a window as wide as the panel gives it, with Return bound as the panel
// binds it: a window shortcut that takes the key before the focused field sees it.
struct ViewInWindow {
    // Declared before the items shown in it, so it is destroyed after them: members go in reverse
    // order.
    QQuickWindow window;
    // Owned here and not by the window: setParentItem() makes only a visual parent, so the
    // unique_ptr stays the one owner. The same holds for the view.
    std::unique_ptr<QObject> keys;
    std::unique_ptr<QQuickItem> view;
    // Filled when the view or the key item can't be created; tests print it when shown() is false.
    QString error;

    // Creates the key item and the view, then puts both in the window. If either can't be created
    // the constructor stops early with the QML errors in `error`, the window is not shown, and
    // shown() reports the failure when it is the view that is missing.
    ViewInWindow(QQmlEngine& engine, const QUrl& url, QObject* config, const QStringList& inputs = {}) {
        QQmlComponent keysComponent(&engine);
        // The shortcut is declared in inline QML and reports through the signal run(), which a
        // test can watch with a signal spy on `keys`.
        keysComponent.setData(
            "import QtQuick\nItem { id: keys; signal run(); Shortcut { sequences: "
            "[\"Return\", \"Enter\"]; onActivated: keys.run() } }",
            QUrl());
        keys.reset(keysComponent.create());
        QQmlComponent component(&engine, url);
        // The configuration goes in as an initial property, so bindings in the view see it from
        // their first evaluation instead of starting with an undefined value.
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("config"), QVariant::fromValue(config)}, {QStringLiteral("inputs"), inputs}})));
        if (!keys || !view) {
            error = component.errorString() + keysComponent.errorString();
            return;
        }
        qobject_cast<QQuickItem*>(keys.get())->setParentItem(window.contentItem());
        view->setParentItem(window.contentItem());
        // The view's width is fixed at 420 in a window 440 wide; layout tests measure their labels
        // and fields against these numbers.
        view->setWidth(420);
        window.resize(440, 480);
        window.show();
    }
    ~ViewInWindow() {
        // The scene graph lets go of the view's textures in the next frame the window renders.
        view.reset();
        // Grabbing the window renders such a frame at once, while the window still exists; the
        // members are destroyed only after this body ends.
        window.grabWindow();
    }
    // A view that failed to load gives false at once, without waiting for a window that was never
    // shown.
    bool shown() { return view && QTest::qWaitForWindowExposed(&window); }
    QQuickItem* item(const QString& name) const { return findNamed(view.get(), name); }
    // Called by name on the view's root item, because the function lives in QML and has no C++
    // declaration to call.
    void focusFirstField() { QMetaObject::invokeMethod(view.get(), "focusFirstField"); }
    // Replaces the focused field's text: Ctrl+A selects what is there and the first key typed
    // overwrites it. The keys go in one char at a time, so the string has to be plain ASCII. The
    // focus stays in the field afterwards.
    void type(const char* keys) {
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        for (const char* c = keys; *c; ++c) QTest::keyClick(&window, *c);
    }
    // The items Tab gives the focus to, from the first field on, once round.
    QList<QQuickItem*> tabChain() {
        // Holds the items in the order they got the focus. The walk ends when nothing has the
        // focus, when an item comes round a second time, or after 40 items, so a focus chain that
        // never returns to its start can't hang the test.
        QList<QQuickItem*> chain;
        focusFirstField();
        for (QQuickItem* item = window.activeFocusItem(); item && !chain.contains(item) && chain.size() < 40;
             item = window.activeFocusItem()) {
            chain.append(item);
            QTest::keyClick(&window, Qt::Key_Tab);
        }
        return chain;
    }
};

// The crop box that `pdfinfo -box` reports for page 1: "x0 y0 x1 y1".
QString cropBox(const QString& pdf, int page = 1) {
    // The -f and -l options narrow the report to one page, so the first "CropBox:" line found is
    // that page's.
    const QString info = QString::fromUtf8(mustRun(
        QStringLiteral("pdfinfo"), {QStringLiteral("-box"), QStringLiteral("-f"), QString::number(page),
                                    QStringLiteral("-l"), QString::number(page), pdf}));
    const QRegularExpression line(QStringLiteral("CropBox:\\s+(.*)"));
    // pdfinfo pads its columns with runs of blanks; simplified() reduces them to single blanks,
    // which gives a string such as "60.00 40.00 480.00 800.00" that can be compared directly.
    return line.match(info).captured(1).simplified();
}

// An entry of the document information dictionary exactly as stored.
QString infoValue(const QString& path, const char* key) {
    // Reads through the library instead of pdfinfo because the printed form loses leading blanks
    // and can't tell an empty entry from a missing one.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(path).constData());
    QPDFObjectHandle value = pdf.getTrailer().getKey("/Info").getKey(key);
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QStringLiteral("<none>");
}

// The value pdfinfo prints for a field, or an empty string when there is no such line. Blanks
// after the colon are skipped, so a title stored as " Annual" comes back as "Annual"; infoValue
// shows the stored form.
QString infoField(const QString& pdf, const QString& field) {
    const QString info = QString::fromUtf8(mustRun(QStringLiteral("pdfinfo"), {pdf}));
    // The multiline option lets ^ and $ match at each line of the report instead of only at its
    // two ends.
    const QRegularExpression line(u'^' + field + QStringLiteral(":[ ]*(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(info).captured(1);
}

// Links `children` below `parent` as an outline level.
void linkOutline(QPDFObjectHandle parent, const std::vector<QPDFObjectHandle>& children) {
    // The first child gets no /Prev and the last no /Next, which is how a reader knows where the
    // level ends. The children have to be indirect objects, since siblings and parent refer to
    // them.
    for (size_t i = 0; i < children.size(); ++i) {
        QPDFObjectHandle child = children[i];
        child.replaceKey("/Parent", parent);
        if (i > 0) child.replaceKey("/Prev", children[i - 1]);
        if (i + 1 < children.size()) child.replaceKey("/Next", children[i + 1]);
    }
    // front() and back() need at least one child; an empty list must not be passed.
    parent.replaceKey("/First", children.front());
    parent.replaceKey("/Last", children.back());
    // Counts the direct children only. Linking a level below one of the children later doesn't
    // change the number here.
    parent.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(children.size())));
}

// Makes an outline item as an indirect object, so that linkOutline can refer to it from its
// neighbours. The target goes under /Dest by default, or under /A when it is an action; a null
// target leaves the item without either.
QPDFObjectHandle outlineItem(QPDF& pdf, const char* title, QPDFObjectHandle target,
                             const char* key = "/Dest") {
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    if (!target.isNull()) item.replaceKey(key, target);
    return item;
}

// ---- hostile documents ----

// Every operation that writes a PDF, by id.
const QStringList kWritingOperations{
    QStringLiteral("pdf.merge"),  QStringLiteral("pdf.split"),    QStringLiteral("pdf.compress"),
    QStringLiteral("pdf.repair"), QStringLiteral("pdf.metadata"), QStringLiteral("pdf.bookmarks"),
    QStringLiteral("pdf.crop"),   QStringLiteral("pdf.encrypt"),  QStringLiteral("pdf.unlock")};

// One in-process run of an operation with its defaults (a password for Protect); merge joins the
// file with `partner`. `message` is what the person is told went wrong: the run's error, or the
// first file's failure.
struct Attempt {
    // Stays empty when the run threw, so an attempt that failed as a whole has no outputs.
    OperationResult result;
    // Empty when the run reported nothing wrong; tests take that as success.
    QString message;
};

// Maps an operation's id to its type and runs it in process. Both ways an operation reports
// trouble end in `message`: failures listed in a result that still has outputs, and an error
// thrown for the whole run. A merge with one unusable input therefore gives a message and an
// output together.
Attempt attemptOperation(const QString& id, const QString& path, const QString& partner) {
    Attempt attempt;
    try {
        if (id == QLatin1String("pdf.merge")) {
            attempt.result = runOperation<PDFMergeOperation>({path, partner});
        } else if (id == QLatin1String("pdf.split")) {
            attempt.result = runOperation<PDFSplitOperation>({path});
        } else if (id == QLatin1String("pdf.compress")) {
            attempt.result = runOperation<PDFCompressOperation>({path});
        } else if (id == QLatin1String("pdf.repair")) {
            attempt.result = runOperation<PDFRepairOperation>({path});
        } else if (id == QLatin1String("pdf.metadata")) {
            attempt.result = runOperation<PDFMetadataOperation>({path});
        } else if (id == QLatin1String("pdf.bookmarks")) {
            attempt.result = runOperation<PDFBookmarksOperation>({path});
        } else if (id == QLatin1String("pdf.crop")) {
            attempt.result = runOperation<PDFCropOperation>({path});
        } else if (id == QLatin1String("pdf.encrypt")) {
            // Protect refuses to run without a password, so it gets one. Code that opens the
            // output again has to use the same "pw".
            PDFPasswordConfig config;
            config.password = QStringLiteral("pw");
            attempt.result = runOperation<PDFEncryptOperation>({path}, &config);
        } else if (id == QLatin1String("pdf.unlock")) {
            attempt.result = runOperation<PDFUnlockOperation>({path});
        } else {
            // Not an OperationError, so the handler below doesn't turn a mistyped id into an
            // ordinary failed attempt.
            throw std::runtime_error("unknown operation");
        }
        if (!attempt.result.failures.isEmpty()) attempt.message = attempt.result.failures.first().message;
    } catch (const OperationError& error) {
        attempt.message = error.userMessage();
    }
    return attempt;
}

// The number of pages a written PDF holds and says it holds (/Count): -1 when they differ.
int trueCount(const QString& path, const char* password = "") {
    // Compares what the tree's root claims with the pages found by walking it. A root that says
    // /Count 3 above two pages gives -1, and an empty document gives 0, so callers ask for a
    // result above 0.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(path).constData(), password);
    // Read before getAllPages(), which walks the tree and may mend it in memory; asked for
    // afterwards, the number might no longer be the one stored in the file.
    const long long count = pdf.getRoot().getKey("/Pages").getKey("/Count").getIntValue();
    const auto pages = static_cast<long long>(pdf.getAllPages().size());
    return count == pages ? static_cast<int>(pages) : -1;
}

// Files in `folder` besides `keep`, hidden ones (the writer's temporaries) included.
QStringList leftovers(const QString& folder, const QStringList& keep) {
    // Returns bare names, and an empty list when nothing stray is there. Subfolders are not looked
    // at.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : keep) names.removeAll(name);
    return names;
}

// plain.pdf and locked.pdf, its copy that opens with the password "user" (or "owner") only.
std::pair<QString, QString> makeLockedPdf(const QString& folder) {
    const QString plain = makeTextPdf(folder + QStringLiteral("/plain.pdf"), {QStringLiteral("Secret")});
    const QString locked = folder + QStringLiteral("/locked.pdf");
    // The lone "--" ends the encryption options; the input and output names follow it.
    mustRun(QStringLiteral("qpdf"),
            {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
             QStringLiteral("256"), QStringLiteral("--"), plain, locked});
    return {plain, locked};
}

// A document of `pages` text pages whose tree is `/Pages` (object 2) holding the pages at 4, 6,
// ...; `kidsExtra` goes into its /Kids after them and `extraObjects` follow as 4 + 2 × pages on.
QList<QByteArray> treeDocument(int pages, const QByteArray& kidsExtra = {}, const QByteArray& count = {},
                               const QList<QByteArray>& extraObjects = {}) {
    // Object numbers start at 1 and list indexes at 0, so object n is objects[n - 1]: page 1 is
    // object 4 at index 3, and its content is object 5 at index 4. Tests that replace an object
    // afterwards count this way. The second entry is a placeholder until the kids are known.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}, kHelvetica};
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // Each page takes two numbers, one for itself and one for its content: 4 and 5 for the
        // first page, 6 and 7 for the second. With one page the first free number is 6.
        const int object = 4 + 2 * i;
        kids += QByteArray::number(object) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /Contents " + QByteArray::number(object + 1) +
                       " 0 R >>");
        objects.append(textContent("Page " + QByteArray::number(i + 1)));
    }
    // An empty `count` writes the true number of pages; a given one replaces it unchecked, which
    // is how a document gets a /Count that doesn't match its kids. The media box and the font sit
    // on the root, so the pages inherit them.
    objects[1] = "<< /Type /Pages /Kids [" + kids + kidsExtra + "] /Count " +
                 (count.isEmpty() ? QByteArray::number(pages) : count) +
                 " /MediaBox [0 0 400 800] /Resources << /Font << /F1 3 0 R >> >> >>";
    return objects + extraObjects;
}

// A child process of the program under test whose files may not grow past `limit` bytes: a
// write beyond it fails with EFBIG, as one on a full disk fails with ENOSPC.
ToolRun runWithFileSizeLimit(const QStringList& arguments, rlim_t limit) {
    QProcess process;
    process.setProgram(zintuBinary());
    process.setArguments(arguments);
    // The modifier runs in the child between fork and exec, so the limit doesn't touch the test
    // process. SIGXFSZ is ignored there, and an ignored signal stays ignored across exec; without
    // that the first write past the limit would kill the program instead of failing.
    process.setChildProcessModifier([limit] {
        const struct rlimit bound = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    process.start();
    if (!process.waitForStarted(kEventually) || !process.waitForFinished(kEventually * 2))
        throw std::runtime_error("zintu did not finish");
    // A program that crashed has no meaningful exit code and is reported as -1, which no expected
    // code matches.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// What the bar showed at each change of a run's progress: its fraction, and whether the output
// had its name yet and whether a temporary was being written in `folder` at that moment.
struct ProgressSeen {
    double fraction;
    bool named;
    bool writing;
};

template <class T>
std::vector<ProgressSeen> watchProgress(const QStringList& paths, const QString& folder,
                                        const QString& output, OperationConfig* config = nullptr) {
    // Runs an operation that makes exactly one output and records a sample at each change of its
    // progress. The total given to the context is the number of inputs, but at least 1.
    OperationContext context(std::max<qsizetype>(1, paths.size()));
    Progress& progress = context.progress();
    std::vector<ProgressSeen> seen;
    std::mutex lock;
    // The observer looks at the folder at the moment of the change, which ties a fraction to the
    // state of the files. It captures local variables by reference, so it must be gone before this
    // function returns.
    const Progress::Token token = progress.observeFraction([&] {
        // A hidden file whose name starts with ".zintu-" is taken as the sign that an output is
        // being written.
        const bool writing =
            !QDir(folder).entryList({QStringLiteral(".zintu-*")}, QDir::Files | QDir::Hidden).isEmpty();
        const ProgressSeen now{progress.fractionCompleted(), QFileInfo::exists(output), writing};
        // The lock guards only the vector. The file system is looked at before the lock is taken,
        // so a slow listing doesn't hold up another call.
        std::lock_guard guard(lock);
        seen.push_back(now);
    });
    // The context is passed by value; the observer sees the run only because the copy shares this
    // Progress.
    const OperationResult result = runOperation<T>(paths, config, context);
    progress.removeObserver(token);
    // The exact path matters: `named` was sampled for `output`, so a run that chose another name
    // would make the samples meaningless. An exception is used because a QVERIFY can't leave a
    // function that returns a value.
    if (result.outputs.size() != 1 || result.outputs.first().path() != output)
        throw std::runtime_error("unexpected outputs");
    return seen;
}

// The bar is full only once the output has its name, and it moves while the output is written.
void checkProgressCoversTheWrite(const std::vector<ProgressSeen>& seen) {
    // The checks here return only from this function when they fail, so callers make it their last
    // statement.
    QVERIFY(!seen.empty());
    // `before` is the last fraction seen while neither a temporary nor the named output existed,
    // that is, how full the bar was before writing. `last` is the previous sample, for the check
    // that the bar doesn't go back.
    double before = 0, last = 0;
    QList<double> whileWriting;
    for (const ProgressSeen& s : seen) {
        // A fraction of 1 is allowed only in a sample where the output exists under its final
        // name.
        QVERIFY2(s.fraction < 1 || s.named,
                 qPrintable(QStringLiteral("full at %1 before the output had its name").arg(s.fraction)));
        QVERIFY2(s.fraction >= last, "the bar went back");
        last = s.fraction;
        // Three cases: a temporary and no final name counts as writing, neither counts as the time
        // before it, and samples taken once the output has its name belong to neither.
        if (s.writing && !s.named) {
            // A repeated fraction is stored once, so the number of entries is the number of
            // visible steps and not the number of notifications.
            if (whileWriting.isEmpty() || whileWriting.last() != s.fraction) whileWriting.append(s.fraction);
        } else if (!s.named) {
            before = s.fraction;
        }
    }
    QCOMPARE(seen.back().fraction, 1.0);
    QVERIFY(seen.back().named);
    // Writing is a share of the work of its own: the bar is not near its end when it starts, and
    // moves in many steps while it lasts.
    QVERIFY2(before < 0.9, qPrintable(QString::number(before)));
    // A bar that jumped from the end of reading straight to full would leave one or two entries
    // here; at least ten different fractions are wanted.
    QVERIFY2(whileWriting.size() >= 10, qPrintable(QString::number(whileWriting.size())));
}

// A document of `pages` text pages, made with qpdf from a one-page fixture.
QString longPdf(const QString& path, int pages) {
    // The pages are one file listed `pages` times on the qpdf command line, which is much quicker
    // than drawing them. Their text is the same, so tests that use this look at counts, progress
    // and memory and not at which page is where.
    const QString one = makeTextPdf(path + QStringLiteral(".one.pdf"), {QStringLiteral("Page")});
    QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (int i = 0; i < pages; ++i) arguments.append(one);
    arguments << QStringLiteral("--") << path;
    mustRun(QStringLiteral("qpdf"), arguments);
    // Removed so that the folder holds nothing but the long document; callers list its files
    // afterwards.
    QFile::remove(one);
    return path;
}

// Chooses the segment at `index` of a segmented picker, as a click does.
void chooseSegment(QObject* picker, int index) {
    // Segments are told from the picker's other children, such as a background, by their
    // `selected` property.
    QList<QQuickItem*> segments;
    for (QQuickItem* child : qobject_cast<QQuickItem*>(picker)->childItems())
        if (child->property("selected").isValid()) segments.append(child);
    // A failed check returns from this helper only. Callers that go on working with the picker ask
    // QTest::currentTestFailed() afterwards.
    QVERIFY(index < segments.size());
    QVERIFY(QMetaObject::invokeMethod(segments[index], "clicked"));
}

}  // namespace

// The test slots. Each one takes its own folder through fresh() and builds its fixtures there, so
// slots can run alone or in any order. Slots whose name ends in _data fill the table for the slot
// of the same name, which then runs once for each row.
class PdfTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Empties the folder if it exists and makes it again. Data-driven slots often use one folder
    // name for their rows, and without the removal an output of the previous row would change the
    // names, since taken names get a counter.
    QString fresh(const QString& name) {
        const QString folder = path(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

private Q_SLOTS:
    // Runs before the first slot, so no QML engine exists yet. The style is chosen when the
    // controls are first loaded, and setting the variable after that would have no effect.
    void initTestCase() {
        // The window's style, so that the views are measured as the window shows them.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }

    // Ctrl+C at any point of a long split: the pages it had written are either all listed (it
    // finished first) or all gone (it was cancelled). Nothing is left that nobody was told of.
    void interruptedSplitLeavesNothingUnlisted_data() {
        QTest::addColumn<int>("pagesWritten");  // interrupt once this many exist
        QTest::newRow("at the first page") << 1;
        QTest::newRow("a few hundred in") << 300;
        QTest::newRow("far in") << 1500;
    }
    void interruptedSplitLeavesNothingUnlisted() {
        QFETCH(int, pagesWritten);
        const QString folder = fresh(QStringLiteral("interrupt-") + QString::number(pagesWritten));
        const QString one = makeTextPdf(folder + QStringLiteral("/one.pdf"), {QStringLiteral("page")});
        QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
        // One single-page file listed 2000 times: long enough for the signal to arrive while parts
        // are still being written.
        for (int i = 0; i < 2000; ++i) arguments.append(one);
        arguments << QStringLiteral("--") << folder + QStringLiteral("/long.pdf");
        mustRun(QStringLiteral("qpdf"), arguments);
        QFile::remove(one);

        QProcess process;
        process.start(zintuBinary(),
                      {QStringLiteral("run"), QStringLiteral("pdf.split"), folder + "/long.pdf"});
        QVERIFY(process.waitForStarted(kEventually));
        // Counts the entries besides long.pdf itself, hidden temporaries included, as the sign of
        // how far the split has come.
        const auto made = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden).size() - 1; };
        // The second condition ends the wait when the split is over before the wanted number was
        // seen; otherwise a fast machine would run into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(made() >= pagesWritten || process.state() == QProcess::NotRunning,
                                 kEventually);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(kEventually));

        // The program prints one path per line for the files it keeps, so standard output is the
        // list of what the person was told about.
        QStringList listed =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QStringList onDisk;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (name != QLatin1String("long.pdf")) onDisk.append(folder + u'/' + name);
        // The directory listing and the printed list come in different orders (page 10 sorts
        // before page 2), so both are sorted before they are compared.
        listed.sort();
        onDisk.sort();
        QCOMPARE(onDisk, listed);
        // Both endings are right: exit code 0 means the split was done before the signal took
        // effect and all 2000 pages are there, 1 means it was cancelled and says so.
        if (process.exitCode() == 0) {
            QCOMPARE(listed.size(), 2000);
        } else {
            QCOMPARE(process.exitCode(), 1);
            QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed(),
                     QStringLiteral("Cancelled."));
        }
    }

    // ---- shared helpers ----

    void paperSizes() {
        QCOMPARE(allPaperSizes().size(), 5);
        // The round trip through the raw value has to give the same size back for each entry of
        // the list.
        for (PaperSize size : allPaperSizes()) QCOMPARE(paperSizeFromRawValue(rawValue(size)), size);
        // The lookup is case-sensitive: "a4" in small letters names no size.
        QVERIFY(!paperSizeFromRawValue(QStringLiteral("a4")));
        // Sizes are in points, 1/72 inch, width before height; A3 is as wide as A4 is high.
        QCOMPARE(portraitSize(PaperSize::a4), QSizeF(595.2, 841.8));
        QCOMPARE(portraitSize(PaperSize::a3), QSizeF(841.8, 1190.5));
    }

    void acceptanceRules() {
        const QString folder = fresh(QStringLiteral("accept"));
        const QString pdf = makeRealFile(folder, QStringLiteral("a.pdf"));
        const QString png = makeRealFile(folder, QStringLiteral("b.png"));
        const QString disguised = folder + QStringLiteral("/c.txt");
        QFile::copy(pdf, disguised);  // PDF bytes, but not recorded as a PDF
        // An empty list holds only PDFs in the logical sense, yet Compress must not admit it. The
        // number of files is therefore a condition of its own beside the kind of file.
        QVERIFY(containsOnlyPDFs({}));
        // Compress takes one PDF or more and no mixed selection; the copy named c.txt is turned
        // away although its bytes are a PDF's.
        const Accepts& pdfs = PDFCompressOperation::descriptor.accepts;
        QVERIFY(!pdfs.admits({}));
        QVERIFY(pdfs.admits(inputsFor({pdf, pdf})));
        QVERIFY(!pdfs.admits(inputsFor({pdf, png})));
        QVERIFY(!pdfs.admits(inputsFor({disguised})));
        // Split takes exactly one PDF: two are refused, and so is one picture.
        const Accepts& onePdf = PDFSplitOperation::descriptor.accepts;
        QVERIFY(onePdf.admits(inputsFor({pdf})));
        QVERIFY(!onePdf.admits(inputsFor({pdf, pdf})));
        QVERIFY(!onePdf.admits(inputsFor({png})));
        // Merge needs at least two files, and all of them PDFs.
        QVERIFY(!PDFMergeOperation::descriptor.accepts.admits(inputsFor({pdf})));
        QVERIFY(PDFMergeOperation::descriptor.accepts.admits(inputsFor({pdf, pdf})));
        QVERIFY(!PDFMergeOperation::descriptor.accepts.admits(inputsFor({pdf, png})));
    }

    void rasterizeSizesAndRotation() {
        const QString folder = fresh(QStringLiteral("raster"));
        const QString letter = makeTextPdf(folder + QStringLiteral("/letter.pdf"),
                                           {QStringLiteral("Upright")}, QPageSize(QPageSize::Letter));
        const QString rotated = folder + QStringLiteral("/rotated.pdf");
        // Turned by a rotation entry, not by redrawing; the raster has to follow that entry and
        // swap width and height.
        mustRun(QStringLiteral("qpdf"), {letter, QStringLiteral("--rotate=+90"), rotated});
        const QString a4 = folder + QStringLiteral("/a4.pdf");
        // A media box with fractions of a point, so that the rounding of the pixel size shows: at
        // 72 dpi 595.2 has to become 595 and 841.8 has to become 842.
        editPdf(letter, a4, [](QPDF& pdf) {
            QPDFObjectHandle page = pdf.getAllPages().front();
            page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595.2 841.8]"));
        });

        const QColorSpace srgb(QColorSpace::SRgb);
        const auto sizeAt = [&](const QString& file, double dpi) {
            auto document = Poppler::Document::load(file);
            return pdf::rasterizePDFPage(*document->page(0), srgb, dpi).size();
        };
        // A Letter page is 612 × 792 points. At 144 dpi that doubles to 1224 × 1584, and the
        // quarter turn makes it 1584 wide and 1224 high.
        QCOMPARE(sizeAt(rotated, 144), QSize(1584, 1224));
        QCOMPARE(sizeAt(a4, 72), QSize(595, 842));
        // A resolution of zero or below still gives a small picture. The expected size is a tenth
        // of the page, 61.2 × 79.2 points rounded to 61 × 79, the same for 0 and for -5.
        QCOMPARE(sizeAt(letter, 0), QSize(61, 79));
        QCOMPARE(sizeAt(letter, -5), QSize(61, 79));

        auto document = Poppler::Document::load(letter);
        // At 72 dpi one pixel is one point, so the positions used in the fixture can be looked up
        // directly in the image.
        const QImage image = pdf::rasterizePDFPage(*document->page(0), srgb, 72);
        // Two opposite corners are white: the paper has to be filled in, since the page itself
        // draws nothing there.
        QCOMPARE(image.pixel(2, 2), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(image.width() - 2, image.height() - 2), qRgb(255, 255, 255));
        // The frame drawn below the text is dark where it crosses column 60.
        QVERIFY(qGray(image.pixel(60, 160)) < 128);
        // A default-constructed colour space is invalid; the result is a null image, not a picture
        // in some other space.
        QVERIFY(pdf::rasterizePDFPage(*document->page(0), QColorSpace(), 72).isNull());
        // A page whose raster would pass the cap gives no image instead of a huge allocation.
        QVERIFY(pdf::rasterizePDFPage(*document->page(0), srgb, 72 * 20).isNull());
    }

    void rotatedImages() {
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // Only the bottom row is red, which makes the direction of the turn visible. After 90
        // degrees clockwise that row is the left column, and the 300 × 200 image is 200 × 300.
        for (int x = 0; x < 300; ++x) image.setPixel(x, 199, qRgb(255, 0, 0));
        const QImage turned = rotatedCGImage(image, 90);
        QCOMPARE(turned.size(), QSize(200, 300));
        // Samples the column every 37 rows, nine places from top to bottom, so a partly filled or
        // shifted column is noticed.
        for (int y = 0; y < 300; y += 37) QCOMPARE(turned.pixel(0, y), qRgb(255, 0, 0));
        QCOMPARE(turned.pixel(199, 150), qRgb(255, 255, 255));
        // Angles count modulo 360: -90 is the same as 270, and 450 the same as 90.
        QCOMPARE(rotatedCGImage(image, -90), rotatedCGImage(image, 270));
        QCOMPARE(rotatedCGImage(image, 450), turned);
        // Equal cache keys mean that the images share their data, so a turn by 0 or 360 must
        // return the image itself and not a redrawn copy.
        QCOMPARE(rotatedCGImage(image, 0).cacheKey(), image.cacheKey());
        QCOMPARE(rotatedCGImage(image, 360).cacheKey(), image.cacheKey());
        QCOMPARE(rotatedCGImage(image, 180).size(), image.size());
    }

    // ---- merge ----

    void mergeKeepsTextFontsAndPixels() {
        const QString folder = fresh(QStringLiteral("merge"));
        const QString a =
            makeTextPdf(folder + QStringLiteral("/a.pdf"), pageTexts(QStringLiteral("Alpha"), 3));
        // The second file has another page size, so a merge that forced one size on the pages
        // would fail the pixel comparison below.
        const QString b = makeTextPdf(folder + QStringLiteral("/b.pdf"), pageTexts(QStringLiteral("Beta"), 2),
                                      QPageSize(QPageSize::Letter));
        const OperationResult result = runOperation<PDFMergeOperation>({a, b});
        QCOMPARE(fileNames(result), QStringList{QStringLiteral("a (merged).pdf")});
        // Three A4 pages and two Letter pages make the five named here; the output is called after
        // the first input.
        QCOMPARE(result.summary.value(), QStringLiteral("Merged 2 PDFs (5 pages) into a (merged).pdf."));
        const QString merged = result.outputs.first().path();
        QCOMPARE(pageCount(merged), 5);
        QCOMPARE(qpdfCheck(merged), 0);
        // pdftotext ends each page with a form feed, so the text of the merged file is exactly the
        // two texts one after the other when content and order are kept.
        QCOMPARE(pdftotext(merged), pdftotext(a) + pdftotext(b));
        QVERIFY(QString::fromUtf8(mustRun(QStringLiteral("pdffonts"), {merged}))
                    .contains(QStringLiteral("DejaVuSans")));
        // Page 4 of the result is the first page of the second file, after the three of the first.
        QCOMPARE(renderPage(merged, 4, folder), renderPage(b, 1, folder));
        QCOMPARE(renderPage(merged, 2, folder), renderPage(a, 2, folder));

        // Same first input again: the shared naming adds a counter. Same file twice: twice the pages.
        const OperationResult again = runOperation<PDFMergeOperation>({a, a});
        // The name "a (merged).pdf" is taken by the run above and must not be overwritten.
        QCOMPARE(fileNames(again), QStringList{QStringLiteral("a (merged) (1).pdf")});
        QCOMPARE(pageCount(again.outputs.first().path()), 6);

        const QString elsewhere = fresh(QStringLiteral("merge-out"));
        // The inputs are swapped and an output directory is given: the result goes there instead
        // of beside its first input, and the text follows the new order.
        const OperationResult placed = runOperation<PDFMergeOperation>({b, a}, nullptr, elsewhere);
        QCOMPARE(QFileInfo(placed.outputs.first().path()).absolutePath(), elsewhere);
        QCOMPARE(pdftotext(placed.outputs.first().path()), pdftotext(b) + pdftotext(a));
    }

    void mergeAndSplitKeepLinksBetweenPages() {
        const QString folder = fresh(QStringLiteral("links"));
        const QString plain =
            makeTextPdf(folder + QStringLiteral("/plain.pdf"), pageTexts(QStringLiteral("Linked"), 3));
        const QString linked = folder + QStringLiteral("/linked.pdf");
        editPdf(plain, linked, [](QPDF& pdf) {
            auto pages = pdf.getAllPages();
            QPDFObjectHandle link =
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [72 690 300 720] >>");
            // The destination holds a reference to the page object itself, not a page number. A
            // merge that copies pages has to point it at the copied page, or the link would lead
            // nowhere.
            link.replaceKey("/Dest",
                            QPDFObjectHandle::newArray({pages[2], QPDFObjectHandle::newName("/Fit")}));
            pages[0].replaceKey("/Annots", QPDFObjectHandle::newArray({link}));
        });
        // The page number (from 1) that page `from`'s first link opens, or 0.
        const auto linkTarget = [](const QString& path, size_t from) {
            // Finds the target by object identity: the page whose object number and generation
            // equal the destination's. A direct or foreign target matches none, which gives 0.
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processFile(QFile::encodeName(path).constData());
            auto pages = pdf.getAllPages();
            QPDFObjectHandle target =
                pages[from - 1].getKey("/Annots").getArrayItem(0).getKey("/Dest").getArrayItem(0);
            for (size_t i = 0; i < pages.size(); ++i) {
                if (target.isIndirect() && pages[i].getObjGen() == target.getObjGen())
                    return static_cast<int>(i + 1);
            }
            return 0;
        };
        // The same three pages twice. The link on page 1 opens page 3, and the one on page 4 has
        // to open page 6, its own copy, and not page 3.
        const QString merged = runOperation<PDFMergeOperation>({linked, linked}).outputs.first().path();
        QCOMPARE(linkTarget(merged, 1), 3);
        QCOMPARE(linkTarget(merged, 4), 6);
        PDFSplitConfig config;
        // The three pages go into one part, because the default of one page per file would cut the
        // link from its target.
        config.mode = PDFSplitConfig::Mode::ranges;
        config.rangeText = QStringLiteral("1-3");
        QCOMPARE(linkTarget(runOperation<PDFSplitOperation>({linked}, &config).outputs.first().path(), 1), 3);
    }

    void mergeManyFilesWithFewDescriptors() {
        // 90 inputs against a limit of 48 open files: a merge that kept each input open until the
        // write would fail.
        const QString folder = fresh(QStringLiteral("merge-many"));
        QStringList files, texts;
        for (int i = 0; i < 90; ++i) {
            // Numbers from 100 on keep the width of the names equal, and each page says which file
            // it came from.
            texts.append(QStringLiteral("Part ") + QString::number(100 + i));
            files.append(makeTextPdf(
                folder + QStringLiteral("/part") + QString::number(100 + i) + QStringLiteral(".pdf"),
                {texts.last()}));
        }
        // More inputs than the process may hold open at once: the files wait for the write with
        // their descriptors in a bounded pool, and the write reads each one's pages in turn.
        const ToolRun run = runTool(
            QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("ulimit -n 48 && exec \"$0\" run pdf.merge \"$@\""), zintuBinary()} +
                files);
        // Bash gets the program as $0 and the files as "$@"; exec replaces the shell after the
        // limit is set, so the limit and the exit code are the program's own.
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString merged = folder + QStringLiteral("/part100 (merged).pdf");
        QCOMPARE(qpdfCheck(merged), 0);
        // One entry per page: form feeds separate them, and the pages are trimmed because
        // pdftotext adds line ends. Comparing with `texts` then checks both that no file is
        // missing and that the order is right.
        QStringList found = pdftotext(merged).split(u'\f', Qt::SkipEmptyParts);
        for (QString& page : found) page = page.trimmed();
        found.removeAll(QString());
        QCOMPARE(found, texts);
    }

    // Merges running at once share the pool of waiting files' descriptors, each taking back only
    // its own: every result holds its own inputs' pages, in order. Together they have more inputs
    // than the pool keeps, so some are found there and some were closed.
    void concurrentMergesShareTheDescriptors() {
        const QString folder = fresh(QStringLiteral("merge-together"));
        // Three merges of eight files each, 24 inputs in total.
        QList<QStringList> texts(3);
        QList<QFuture<RunOutcome>> runs;
        for (qsizetype m = 0; m < texts.size(); ++m) {
            QStringList files;
            for (int i = 0; i < 8; ++i) {
                texts[m].append(QStringLiteral("Merge ") + QString::number(m) + QStringLiteral(" part ") +
                                QString::number(i));
                // Each merge has a folder of its own. The files have the same names in all three,
                // so the outputs are also named alike and would collide in one folder.
                files.append(makeTextPdf(folder + u'/' + QString::number(m) + QStringLiteral("/p") +
                                             QString::number(100 + i) + QStringLiteral(".pdf"),
                                         {texts[m].last()}));
            }
            const InputList inputs = inputsFor(files);
            // Starts the run and goes on at once; the results are waited for only after the last
            // one has been started, so that the merges overlap.
            runs.append(startRun(OperationType::of<PDFMergeOperation>(), inputs, nullptr,
                                 OperationContext(inputs.size(), {})));
        }
        for (qsizetype m = 0; m < texts.size(); ++m) {
            runs[m].waitForFinished();
            const QString merged = runs[m].result().get().outputs.first().path();
            QStringList found = pdftotext(merged).split(u'\f', Qt::SkipEmptyParts);
            for (QString& page : found) page = page.trimmed();
            found.removeAll(QString());
            // A descriptor handed to the wrong merge would show up here as a page that names
            // another merge or another part.
            QCOMPARE(found, texts[m]);
        }
    }

    // Merging 300 files: reading them is not the whole bar; the write of the merged file moves it
    // too, and the bar fills only once the merged file has its name.
    void mergeProgressCoversTheWrite() {
        const QString folder = fresh(QStringLiteral("merge-progress"));
        const QString one = makeTextPdf(folder + QStringLiteral("/one.pdf"), {QStringLiteral("Merged page")});
        QStringList files;
        // Copying one file 300 times is much faster than drawing 300. The contents are equal,
        // which doesn't matter here because only the progress is looked at.
        for (int i = 1; i <= 300; ++i) {
            files.append(folder + QStringLiteral("/p") + QString::number(i) + QStringLiteral(".pdf"));
            QVERIFY(QFile::copy(one, files.last()));
        }
        QFile::remove(one);
        // The expected output is named after the first input, p1.pdf.
        checkProgressCoversTheWrite(
            watchProgress<PDFMergeOperation>(files, folder, folder + QStringLiteral("/p1 (merged).pdf")));
    }

    // The same for a split into one large part, whose parts are named by the run in plan order.
    void splitProgressCoversTheWrite() {
        const QString folder = fresh(QStringLiteral("split-progress"));
        const QString big = longPdf(folder + QStringLiteral("/big.pdf"), 300);
        PDFSplitConfig config;
        // As many pages per part as the document has, which makes a single part; watchProgress
        // accepts only runs with one output.
        config.pagesPerChunk = 300;
        checkProgressCoversTheWrite(watchProgress<PDFSplitOperation>(
            {big}, folder, folder + QStringLiteral("/big (split, pages 1-300).pdf"), &config));
    }

    // A split reads its input through one document however many threads write the parts: the
    // memory a long document adds over a one-page one stays small, and does not grow with the cores.
    void splitMemoryDoesNotGrowWithThreads() {
        const QString folder = fresh(QStringLiteral("split-memory"));
        const QString one = longPdf(folder + QStringLiteral("/one.pdf"), 1);
        const QString long2000 = longPdf(folder + QStringLiteral("/long.pdf"), 2000);
        // The same program doing the same operation on one page. Its peak covers what start-up and
        // libraries cost, so the difference is what the 2000 pages add.
        const MeasuredRun baseline =
            runMeasured(zintuBinary(), {QStringLiteral("run"), QStringLiteral("pdf.split"), one});
        QCOMPARE(baseline.exitCode, 0);
        const MeasuredRun run = runMeasured(
            zintuBinary(), {QStringLiteral("run"), QStringLiteral("pdf.split"), long2000}, 600000);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // The wildcard stands for the page number, so the count shows that each of the 2000 pages
        // got its file.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("long (split, page *).pdf")}, QDir::Files).size(),
                 2000);
        QCOMPARE(qpdfCheck(folder + QStringLiteral("/long (split, page 2000).pdf")), 0);
        // Without this, a measurement that failed and gave 0 would make the comparison below pass.
        QVERIFY(baseline.peakKiB > 0 && run.peakKiB > 0);
        // Sizes are in KiB, so 32 << 10 is 32768 KiB, or 32 MiB, passed through
        // memoryGrowthAllowance.
        QVERIFY2(run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(32 << 10),
                 qPrintable(QString::number(run.peakKiB) + QStringLiteral(" KiB against ") +
                            QString::number(baseline.peakKiB)));
    }

    void mergeFailures() {
        const QString folder = fresh(QStringLiteral("merge-fail"));
        const QString good = makeTextPdf(folder + QStringLiteral("/good.pdf"), {QStringLiteral("Good")});
        const QString broken = folder + QStringLiteral("/broken.pdf");
        // A PDF header with nothing behind it: the file looks right at its first bytes but has no
        // objects to read.
        writeFile(broken, "%PDF-1.4\nthis is not a document\n");
        // An input that gives no page is a failure of its own; the others are merged.
        const OperationResult partial = runOperation<PDFMergeOperation>({good, broken});
        QCOMPARE(partial.outputs.size(), 1);
        QCOMPARE(pageCount(partial.outputs.first().path()), 1);
        QCOMPARE(partial.failures.size(), 1);
        QCOMPARE(partial.failures.first().fileName, QStringLiteral("broken.pdf"));
        QCOMPARE(partial.failures.first().message, QStringLiteral("Couldn't read broken.pdf."));
        // The summary counts what was merged, one file with one page, and then names what was left
        // out.
        QCOMPARE(partial.summary.value_or(QString()),
                 QStringLiteral("Merged 1 PDF (1 page) into good (merged).pdf. 1 couldn't be merged: "
                                "broken.pdf."));

        // With none that gives a page, the run fails with the first input's reason.
        const QString empty1 = makeRealFile(folder, QStringLiteral("empty1.pdf"));  // no pages
        const QString empty2 = makeRealFile(folder, QStringLiteral("empty2.pdf"));
        // Neither file has a page, so there is nothing to write and the run throws. The reason
        // names empty1.pdf, the first of the two.
        const OperationError nothing = failureOf<PDFMergeOperation>({empty1, empty2});
        QCOMPARE(nothing.kind(), OperationError::Kind::unsupportedInput);
        QCOMPARE(nothing.reason(), QStringLiteral("empty1.pdf has no pages."));
        // An unusable input in first place must not stop the merge either: the page of the second
        // is written and the empty file is listed as a failure.
        const OperationResult withEmpty = runOperation<PDFMergeOperation>({empty1, good});
        QCOMPARE(pageCount(withEmpty.outputs.first().path()), 1);
        QCOMPARE(withEmpty.failures.size(), 1);

        // A cancelled run writes nothing, not even a temporary.
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // Cancelled before it starts, so the run has to notice at its first check and end with
        // CancellationError instead of an OperationError.
        OperationContext context(2);
        context.progress().cancel();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 runOnInputs<PDFMergeOperation>(inputsFor({good, good}), nullptr, context));
        // The listing includes hidden files, where a temporary would show, and must equal the one
        // taken before the run.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
    }

    // ---- split ----

    void pageRanges_data() {
        // The ranges are read against a document of ten pages; an empty plan means that no entry
        // could be used.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plan");  // one-based, chunks joined by "; "
        QTest::newRow("mixed") << "1-3, 5, 8-10"
                               << "1-3; 5; 8-10";
        QTest::newRow("single") << "3"
                                << "3";
        // The blanks around the number include a no-break space and a tab, which have to be
        // trimmed like ordinary ones.
        QTest::newRow("blanks") << QStringLiteral("\u00A0 4\t ") << "4";
        QTest::newRow("blanks at hyphen") << "1 - 3"
                                          << "1-3";
        // A leading plus is part of the number, so "+2-+4" is the range from 2 to 4.
        QTest::newRow("signs") << "+2-+4"
                               << "2-4";
        // A range that starts inside the document is cut at its last page: 8-15 of ten pages gives
        // 8-10.
        QTest::newRow("end cut") << "8-15"
                                 << "8-10";
        // A range of one page is described, and later named, like a single page.
        QTest::newRow("one-page range") << "3-3"
                                        << "3";
        // Entries are neither sorted, joined nor made unique: the order, overlaps and repeats
        // typed by the person are kept, each entry giving a chunk of its own.
        QTest::newRow("order kept") << "5,3"
                                    << "5; 3";
        QTest::newRow("overlap") << "1-5, 3-7"
                                 << "1-5; 3-7";
        QTest::newRow("repeat") << "2,2"
                                << "2; 2";
        QTest::newRow("double comma") << "1,,2"
                                      << "1; 2";
        QTest::newRow("outer commas") << ",1,"
                                      << "1";
        // Entries that give no chunk: 5-3 runs backwards, 0 and 0-3 begin before page 1, 11 and
        // 11-12 begin after page 10, and the others lack a bound, have one too many or aren't
        // whole numbers. The last uses an en dash, which is not taken for a hyphen.
        QTest::newRow("all skipped")
            << QStringLiteral("5-3, 0, 0-3, 11, 11-12, -5, 5-, -, 1-3-5, 3--5, a, 1.5, 1 2, 2-x, 1\u20133")
            << "";
        // The end of the first entry doesn't fit in 64 bits. The entry is dropped, not cut to page
        // 10 as 8-15 would be. The second number is the largest signed 64-bit value, which fits
        // but lies far outside the document.
        QTest::newRow("huge") << "1-99999999999999999999, 9223372036854775807"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only separators") << " , ,, "
                                         << "";
    }

    void pageRanges() {
        QFETCH(QString, text);
        QFETCH(QString, plan);
        QStringList described;
        // Chunks hold page indexes from 0, while the text and the expected plan count from 1,
        // hence the + 1 below: the chunk {0, 1, 2} reads "1-3".
        for (const PageChunk& chunk : parsePageRanges(text, 10)) {
            // Pages within a chunk have to follow each other without a gap; only then do the first
            // and the last describe the chunk completely.
            for (qsizetype i = 1; i < chunk.size(); ++i) QCOMPARE(chunk[i], chunk[i - 1] + 1);
            described.append(chunk.size() == 1 ? QString::number(chunk.first() + 1)
                                               : QString::number(chunk.first() + 1) + u'-' +
                                                     QString::number(chunk.last() + 1));
        }
        QCOMPARE(described.join(QStringLiteral("; ")), plan);
    }

    void everyNChunks() {
        PDFSplitConfig config;
        config.pagesPerChunk = 4;
        // Ten pages by four give parts of 4, 4 and 2: the last part takes what is left.
        QCOMPARE(config.chunks(10), (SplitPlan{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}));
        config.pagesPerChunk = 0;  // treated as 1
        QCOMPARE(config.chunks(2), (SplitPlan{{0}, {1}}));
        config.pagesPerChunk = 50;
        // More pages per part than the document has gives one part with the pages there are.
        QCOMPARE(config.chunks(3), (SplitPlan{{0, 1, 2}}));
        // No pages means no parts at all, not one empty part.
        QVERIFY(config.chunks(0).isEmpty());
        QCOMPARE(PDFSplitConfig::perFileLabel(1), QStringLiteral("1 page per file"));
        QCOMPARE(PDFSplitConfig::perFileLabel(3), QStringLiteral("3 pages per file"));
    }

    void splitDefaultsAndRanges() {
        const QString folder = fresh(QStringLiteral("split"));
        const QString report =
            makeTextPdf(folder + QStringLiteral("/report.pdf"), pageTexts(QStringLiteral("Report"), 3));
        // The configuration is made from the file, so it knows the page count before the person
        // has chosen anything.
        const auto config = PDFSplitOperation::makeConfig(inputsFor({report}));
        QCOMPARE(config->pageCount, 3);
        QCOMPARE(config->mode, PDFSplitConfig::Mode::everyN);

        // No configuration is passed, as in a run from the command line: the defaults give one
        // page per file.
        const OperationResult byPage = runOperation<PDFSplitOperation>({report});  // the headless defaults
        QCOMPARE(fileNames(byPage), (QStringList{"report (split, page 1).pdf", "report (split, page 2).pdf",
                                                 "report (split, page 3).pdf"}));
        QCOMPARE(byPage.summary.value(), QStringLiteral("Split into 3 files."));
        QCOMPARE(pdftotext(byPage.outputs[1].path()).trimmed(), QStringLiteral("Report page 2"));
        QCOMPARE(qpdfCheck(byPage.outputs[2].path()), 0);

        PDFSplitConfig ranges;
        ranges.mode = PDFSplitConfig::Mode::ranges;
        // On three pages 2-9 is cut to 2-3, and page 2 is asked for twice more.
        ranges.rangeText = QStringLiteral("2-9, 2, 2");
        const OperationResult typed = runOperation<PDFSplitOperation>({report}, &ranges);
        // "report (split, page 2).pdf" exists from the run above, so the two single pages get the
        // counters (1) and (2). The range has a name of its own and needs none.
        QCOMPARE(fileNames(typed),
                 (QStringList{"report (split, pages 2-3).pdf", "report (split, page 2) (1).pdf",
                              "report (split, page 2) (2).pdf"}));
        QCOMPARE(typed.summary.value(), QStringLiteral("Split into 3 files."));
        QCOMPARE(pageCount(typed.outputs[0].path()), 2);

        // 7-9 lies outside the three pages and x is no number, so the plan is empty. That is an
        // error with a hint, not a run without outputs.
        ranges.rangeText = QStringLiteral("7-9, x");
        const OperationError none = failureOf<PDFSplitOperation>({report}, &ranges);
        QCOMPARE(none.reason(), QStringLiteral("No pages matched \u2014 check your ranges."));
        // A configuration of another operation has to be noticed and refused; its fields must not
        // be read as a split's.
        PDFCropConfig wrong;
        QCOMPARE(failureOf<PDFSplitOperation>({report}, &wrong).reason(),
                 QStringLiteral("Split needs a single PDF."));
    }

    // Parts are copied and written on several threads at once, more of them than the threads take
    // at a time: the names still follow the plan, numbered in its order, each with its own pages.
    void splitNamesPartsInPlanOrder() {
        const QString folder = fresh(QStringLiteral("split-order"));
        const QString doc =
            makeTextPdf(folder + QStringLiteral("/doc.pdf"), pageTexts(QStringLiteral("Doc"), 3));
        PDFSplitConfig ranges;
        ranges.mode = PDFSplitConfig::Mode::ranges;
        QStringList plan, expected;
        // Sixty parts of one page, going round the three pages, so each name is wanted twenty
        // times and the counters show the order in which names were given.
        for (int i = 0; i < 60; ++i) {
            const int page = 1 + i % 3;
            plan.append(QString::number(page));
            // The first three parts get plain names, later ones the number of the round: part 31
            // is page 2 in round 10, "doc (split, page 2) (10).pdf".
            expected.append(QStringLiteral("doc (split, page %1)%2.pdf")
                                .arg(page)
                                .arg(i < 3 ? QString() : QStringLiteral(" (%1)").arg(i / 3)));
        }
        ranges.rangeText = plan.join(u',');
        const OperationResult result = runOperation<PDFSplitOperation>({doc}, &ranges);
        QCOMPARE(fileNames(result), expected);
        // Picks the first, a middle and the last part and checks that name and content belong
        // together: part 59 is page 3.
        for (int i : {0, 31, 59})
            QCOMPARE(pdftotext(result.outputs[i].path()).trimmed(),
                     QStringLiteral("Doc page %1").arg(1 + i % 3));
    }

    // A part that cannot be written partway through a long split ends it there: the parts before
    // it are named, the failure is reported with them, and the parts written after it meanwhile
    // leave nothing behind.
    void splitStopsAtAPartThatFails() {
        const QString folder = fresh(QStringLiteral("split-fails"));
        QList<QByteArray> objects = treeDocument(60);
        // Index 82 is object 83, the content of page 40, as page i (from 0) has its content at
        // index 4 + 2 × i. The filter's name is unknown, so the stream can't be decoded, while the
        // other 59 pages are sound.
        objects[4 + 2 * 39] = streamObject("no filter undoes this", "/Filter /NoSuchDecode ");  // page 40
        const QString doc = writeRawPdf(folder + QStringLiteral("/doc.pdf"), objects);
        const OperationResult result = runOperation<PDFSplitOperation>({doc});
        // The list starts with the input because it is compared with the folder's listing further
        // down; mid(1) leaves the outputs alone.
        QStringList expected{QStringLiteral("doc.pdf")};
        for (int page = 1; page < 40; ++page)
            expected.append(QStringLiteral("doc (split, page %1).pdf").arg(page));
        QCOMPARE(fileNames(result), expected.mid(1));
        QCOMPARE(result.failures.size(), 1);
        // The failing part is a document of one page, so the message speaks of page 1 although it
        // was page 40 of the input.
        QVERIFY2(result.failures.first().message.contains(QStringLiteral("The content of page 1")),
                 qPrintable(result.failures.first().message));
        QCOMPARE(result.summary.value(),
                 QStringLiteral("Split into 39 files. The remaining parts couldn't be written."));
        // Hidden files are listed too: temporaries of the parts after page 40 would be found here.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        expected.sort();
        left.sort();
        QCOMPARE(left, expected);
        QCOMPARE(pdftotext(result.outputs.last().path()).trimmed(), QStringLiteral("Page 39"));
    }

    // ---- repair ----

    void repairRebuildsDamagedFile() {
        const QString folder = fresh(QStringLiteral("repair"));
        const QString clean =
            makeTextPdf(folder + QStringLiteral("/clean.pdf"), pageTexts(QStringLiteral("Scan"), 3));
        const QString rotated = folder + QStringLiteral("/rotated.pdf");
        // The qdf form writes content uncompressed and marks each page's content with a comment,
        // and without object streams the cross-reference is a plain text table. Both make the
        // damage below possible by editing bytes.
        mustRun(QStringLiteral("qpdf"), {clean, QStringLiteral("--rotate=+90:2"), QStringLiteral("--qdf"),
                                         QStringLiteral("--object-streams=disable"), rotated});
        QByteArray bytes;
        {
            QFile file(rotated);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
        }
        // Cut page 3's content in the middle of its text object, then break every xref offset.
        const qsizetype marker = bytes.indexOf("%% Contents for page 3");
        QVERIFY(marker > 0);
        // The 7 is the length of "stream\n", so `start` is the first byte of the page's content.
        const qsizetype start = bytes.indexOf("stream\n", marker) + 7;
        const qsizetype end = bytes.indexOf("endstream", start);
        const qsizetype textAt = bytes.indexOf("Tj", start);
        QVERIFY(textAt > start && textAt < end);
        // Removes everything from shortly before the text operator to "endstream". Page 3 is left
        // inside an open text object, with nothing that shows its text.
        bytes.remove(textAt - 4, end - (textAt - 4));
        const qsizetype xref = bytes.lastIndexOf("\nxref\n");
        // Goes through the lines of the table, whose ten-digit offsets begin with zeros. Position
        // i is the line break, so i + 3 is the third digit; a 9 there adds 90,000,000 to the
        // offset, far beyond the end of the file.
        for (qsizetype i = bytes.indexOf("\n0000", xref + 6); i > 0; i = bytes.indexOf("\n0000", i + 1))
            bytes[i + 3] = '9';
        const QString damaged = folder + QStringLiteral("/scan.pdf");
        writeFile(damaged, bytes);
        // Makes sure that the file is damaged for qpdf too; otherwise a repair that did nothing
        // would pass.
        QVERIFY(qpdfCheck(damaged) != 0);

        const QString notPdf = folder + QStringLiteral("/notes.pdf");
        writeFile(notPdf, "just some notes\n");
        // One file that can be repaired and one that is no PDF: the second becomes a failure in
        // the result and doesn't stop the first.
        const OperationResult result = runOperation<PDFRepairOperation>({damaged, notPdf});
        QCOMPARE(fileNames(result), QStringList{QStringLiteral("scan (repaired).pdf")});
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().message, QStringLiteral("Couldn't read notes.pdf."));

        const QString repaired = result.outputs.first().path();
        QCOMPARE(qpdfCheck(repaired), 0);
        QCOMPARE(pageCount(repaired), 3);
        // The rotation of page 2 must survive the rebuilding, and must not spread to page 1.
        const QString info = QString::fromUtf8(
            mustRun(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                QStringLiteral("-l"), QStringLiteral("3"), repaired}));
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Page\\s+2 rot:\\s+90"))));
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Page\\s+1 rot:\\s+0"))));
        const QString text = pdftotext(repaired);
        QVERIFY(text.contains(QStringLiteral("Scan page 1")));
        QVERIFY(text.contains(QStringLiteral("Scan page 2")));
        // Page 3 is still there, as the page count shows, but its text was cut away and isn't made
        // up.
        QVERIFY(!text.contains(QStringLiteral("Scan page 3")));

        // The same input again gets a counter, so the first repaired file stays.
        QCOMPARE(fileNames(runOperation<PDFRepairOperation>({damaged})),
                 QStringList{QStringLiteral("scan (repaired) (1).pdf")});

        // Cut off before its trailer, with its catalog damaged too: the pages it still holds come back.
        QFile cleanFile(clean);
        QVERIFY(cleanFile.open(QIODevice::ReadOnly));
        QByteArray whole = cleanFile.readAll();
        QVERIFY(whole.contains("/Catalog"));
        // The replacement has the same length, so the positions of the objects don't move and only
        // the catalog's type is damaged.
        whole.replace("/Catalog", "/Catalxx");
        const QString truncated = folder + QStringLiteral("/cut.pdf");
        // Cuts before the last cross-reference table, which removes the table, the trailer and the
        // pointer to it. The objects themselves are still complete.
        writeFile(truncated, whole.left(whole.lastIndexOf("\nxref")));
        // qpdf gives up on this file with exit code 2, so the pages that come back below are the
        // work of Repair alone.
        QVERIFY(
            runTool(QStringLiteral("qpdf"), {truncated, folder + QStringLiteral("/qpdf-out.pdf")}).exitCode ==
            2);
        const QString recovered = runOperation<PDFRepairOperation>({truncated}).outputs.first().path();
        QCOMPARE(qpdfCheck(recovered), 0);
        // The text equals that of the undamaged file: no page is lost and none changes its place.
        QCOMPARE(pdftotext(recovered), pdftotext(clean));

        // The copy it mends is a spill beside the output: it needs no private temporary folder and
        // leaves nothing but the output.
        const PrivateFolderTaken taken;
        // Lists folders and hidden entries as well as files, since something left behind could be
        // either.
        const auto entries = [&] {
            QStringList names =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            names.sort();
            return names;
        };
        // Taken before the run; only the name of the new output is added, so any other new entry
        // breaks the comparison.
        QStringList expected = entries();
        const QString again = runOperation<PDFRepairOperation>({truncated}).outputs.first().path();
        QCOMPARE(pdftotext(again), pdftotext(clean));
        expected.append(QFileInfo(again).fileName());
        expected.sort();
        QCOMPARE(entries(), expected);
    }

    void salvagedContentEndsCleanly() {
        std::string out;
        // Content that ends cleanly gives false: there is nothing to mend.
        QVERIFY(!salvageContent("q BT /F1 12 Tf 72 700 Td (Hi) Tj ET Q", out));
        // The text is cut in the middle of a string. The unfinished string is dropped, and what is
        // still open is closed from the inside out: first ET for the text object, then Q for the
        // saved state.
        QVERIFY(salvageContent("q 1 0 0 1 0 0 cm BT /F1 12 Tf 72 700 Td (Hel", out));
        QCOMPARE(QByteArray::fromStdString(out),
                 QByteArray("q 1 0 0 1 0 0 cm BT /F1 12 Tf 72 700 Td\nET\nQ\n"));
        // The bytes between ID and EI are image data and have to pass through unread, the 0xff
        // included. The q is closed already, so only the unfinished array at the end is dropped.
        QVERIFY(salvageContent("q BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q [1 2", out));
        QCOMPARE(QByteArray::fromStdString(out), QByteArray("q BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q\n"));
    }

    // ---- crop ----

    void cropMovesTheCropBox() {
        const QString folder = fresh(QStringLiteral("crop"));
        const QString plain =
            makeTextPdf(folder + QStringLiteral("/plain.pdf"), {QStringLiteral("One"), QStringLiteral("Two")},
                        QPageSize(QSizeF(600, 800), QPageSize::Point));
        const QString report = folder + QStringLiteral("/report.pdf");
        editPdf(plain, report, [](QPDF& pdf) {
            auto pages = pdf.getAllPages();
            // Page 2 has a crop box of 400 × 400 points that doesn't start at the origin and is
            // shown turned by 90 degrees, so the margins have to be taken from this box and along
            // its unrotated edges.
            pages[1].replaceKey("/CropBox", QPDFObjectHandle::parse("[100 50 500 450]"));
            pages[1].replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        });
        PDFCropConfig config;
        // Margins are percentages of the visible box. On page 2 they take 40 points from the left,
        // 80 from the right and 20 from the bottom of [100 50 500 450], which leaves [140 70 420
        // 450].
        config.left = 10;
        config.right = 20;
        config.bottom = 5;
        const OperationResult result = runOperation<PDFCropOperation>({report}, &config);
        QCOMPARE(fileNames(result), QStringList{QStringLiteral("report (cropped).pdf")});
        const QString cropped = result.outputs.first().path();
        // Of 600 × 800 points, 10% from the left is 60, 5% from the bottom is 40, and 20% from the
        // right leaves 480. The top stays at 800.
        QCOMPARE(cropBox(cropped, 1), QStringLiteral("60.00 40.00 480.00 800.00"));
        // Offset kept, unrotated edges, media box untouched.
        QCOMPARE(cropBox(cropped, 2), QStringLiteral("140.00 70.00 420.00 450.00"));
        QCOMPARE(qpdfCheck(cropped), 0);
        // Cropping only moves the box: the page's text is still there to be read.
        QCOMPARE(pdftotext(cropped, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                     QStringLiteral("1")})
                     .trimmed(),
                 QStringLiteral("One"));

        // Margins of zero are allowed and give a copy with the full page as its crop box.
        PDFCropConfig none;
        const OperationResult copy = runOperation<PDFCropOperation>({report}, &none);
        QCOMPARE(fileNames(copy), QStringList{QStringLiteral("report (cropped) (1).pdf")});
        QCOMPARE(cropBox(copy.outputs.first().path(), 1), QStringLiteral("0.00 0.00 600.00 800.00"));

        PDFCropConfig whole;
        // Top and bottom together make 100%, so nothing would be left of the height.
        whole.top = 50;
        whole.bottom = 50;
        QCOMPARE(failureOf<PDFCropOperation>({report}, &whole).reason(),
                 QStringLiteral("Those margins would crop the whole page."));
        // 99.9% leaves a sliver: 0.8 points of the 800 on page 1. That is still a page, so the run
        // goes through.
        whole.top = 49.9;
        QCOMPARE(runOperation<PDFCropOperation>({report}, &whole).outputs.size(), 1);
        // Comparisons with NaN are false, so a check that only asks whether the sum reaches 100
        // would let it pass; it must be refused like a crop of the whole page.
        whole.top = qQNaN();
        QCOMPARE(failureOf<PDFCropOperation>({report}, &whole).reason(),
                 QStringLiteral("Those margins would crop the whole page."));
        // A configuration of another type is refused with its own words before the margins are
        // looked at.
        PDFPasswordConfig wrong;
        QCOMPARE(failureOf<PDFCropOperation>({report}, &wrong).reason(), QStringLiteral("Bad config."));
    }

    // ---- protect and unlock ----

    void protectUsesAes256() {
        const QString folder = fresh(QStringLiteral("protect"));
        const QString report =
            makeTextPdf(folder + QStringLiteral("/report.pdf"), {QStringLiteral("Secret text")});
        PDFPasswordConfig config;
        // An empty password and, below, no configuration at all give the same answer; neither may
        // produce a file that looks protected.
        QCOMPARE(failureOf<PDFEncryptOperation>({report}, &config).reason(),
                 QStringLiteral("Enter a password first."));
        QVERIFY(failureOf<PDFEncryptOperation>({report}).reason() ==
                QStringLiteral("Enter a password first."));

        // An accented letter and a blank: the outside tools get the password as UTF-8 and can open
        // the file only if the operation encoded it the same way.
        config.password = QStringLiteral("s\u00E9same 1");
        const OperationResult result = runOperation<PDFEncryptOperation>({report}, &config);
        QCOMPARE(fileNames(result), QStringList{QStringLiteral("report (protected).pdf")});
        const QString locked = result.outputs.first().path();
        const QString password = QStringLiteral("--password=s\u00E9same 1");
        const QString encryption = QString::fromUtf8(
            mustRun(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), password, locked}));
        // Revision 6 of the security handler with AESv3 is the AES-256 encryption of PDF 2.0.
        QVERIFY2(encryption.contains(QStringLiteral("R = 6")), qPrintable(encryption));
        QVERIFY(encryption.contains(QStringLiteral("AESv3")));
        // qpdf answers this question with its exit code, and 0 means that a password is required
        // to open the file.
        QCOMPARE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), locked}).exitCode,
                 0);
        QCOMPARE(pdftotext(locked, {QStringLiteral("-upw"), QStringLiteral("s\u00E9same 1")}).trimmed(),
                 QStringLiteral("Secret text"));
        // Without a password the text must not come out.
        QVERIFY(runTool(QStringLiteral("pdftotext"), {locked, QStringLiteral("-")}).exitCode != 0);

        // Protecting a locked file again is refused by name; blanks are a password like any other.
        QCOMPARE(failureOf<PDFEncryptOperation>({locked}, &config).reason(),
                 QStringLiteral("report (protected).pdf is already password-protected."));
        config.password = QStringLiteral("  ");
        QCOMPARE(runOperation<PDFEncryptOperation>({report}, &config).outputs.size(), 1);
    }

    void unlockKeepsTheWholeDocument() {
        const QString folder = fresh(QStringLiteral("unlock"));
        const QString plain =
            makeTextPdf(folder + QStringLiteral("/plain.pdf"), pageTexts(QStringLiteral("Form"), 2));
        const QString rich = folder + QStringLiteral("/rich.pdf");
        // Gives the document things that a mere copy of the pages would lose: an outline that
        // opens page 2, a form field with a value, and a title.
        editPdf(plain, rich, [](QPDF& pdf) {
            auto pages = pdf.getAllPages();
            QPDFObjectHandle outlines =
                pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(pages[1]);
            dest.appendItem(QPDFObjectHandle::newName("/Fit"));
            linkOutline(outlines, {outlineItem(pdf, "Second", dest)});
            pdf.getRoot().replaceKey("/Outlines", outlines);
            QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [72 500 272 520] >>"));
            field.replaceKey("/P", pages[0]);
            pages[0].replaceKey("/Annots", QPDFObjectHandle::newArray({field}));
            QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
            form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
            pdf.getRoot().replaceKey("/AcroForm", form);
            QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Kept title"));
            pdf.getTrailer().replaceKey("/Info", info);
        });
        const QString locked = folder + QStringLiteral("/locked.pdf");
        mustRun(QStringLiteral("qpdf"),
                {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                 QStringLiteral("256"), QStringLiteral("--"), rich, locked});

        PDFPasswordConfig config;
        config.password = QStringLiteral("wrong");
        // The error names the file, so that in a batch it is clear which one the password didn't
        // open.
        QCOMPARE(failureOf<PDFUnlockOperation>({locked}, &config).reason(),
                 QStringLiteral("Wrong password for locked.pdf."));
        config.password = QStringLiteral("owner");  // the owner password opens it too
        const OperationResult result = runOperation<PDFUnlockOperation>({locked}, &config);
        QCOMPARE(fileNames(result), QStringList{QStringLiteral("locked (unlocked).pdf")});
        const QString open = result.outputs.first().path();
        // Exit code 2 is qpdf's answer for a file that isn't encrypted; 0 would mean it still is.
        QCOMPARE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), open}).exitCode, 2);
        QCOMPARE(qpdfCheck(open), 0);
        QCOMPARE(pdftotext(open), pdftotext(rich));
        QCOMPARE(infoField(open, QStringLiteral("Title")), QStringLiteral("Kept title"));
        // Asks for the two parts of interest only. The outline entry has to open page 2 and the
        // field has to hold its value; qpdf writes text strings with the prefix "u:".
        const QJsonObject json =
            QJsonDocument::fromJson(mustRun(QStringLiteral("qpdf"),
                                            {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"),
                                             QStringLiteral("--json-key=acroform"), open}))
                .object();
        QCOMPARE(json[QStringLiteral("outlines")].toArray().first()[QStringLiteral("title")].toString(),
                 QStringLiteral("Second"));
        QCOMPARE(
            json[QStringLiteral("outlines")].toArray().first()[QStringLiteral("destpageposfrom1")].toInt(),
            2);
        QCOMPARE(json[QStringLiteral("acroform")][QStringLiteral("fields")]
                     .toArray()
                     .first()[QStringLiteral("value")]
                     .toString(),
                 QStringLiteral("u:Ada"));

        // An unencrypted file is copied whatever the password; a batch tries every file.
        const OperationResult mixed = runOperation<PDFUnlockOperation>({plain, locked}, &config);
        // The password is still "owner" here, and the plain file, which needs none, comes first:
        // both give an output.
        QCOMPARE(mixed.outputs.size(), 2);
        config.password = QStringLiteral("user");
        // The other order and the user password: a locked file opens with either of its two
        // passwords.
        const OperationResult batch = runOperation<PDFUnlockOperation>({locked, plain}, &config);
        QCOMPARE(batch.outputs.size(), 2);
    }

    // ---- bookmarks ----

    void bookmarksReadEveryTargetForm() {
        const QString folder = fresh(QStringLiteral("bookmarks"));
        const QString plain =
            makeTextPdf(folder + QStringLiteral("/plain.pdf"), pageTexts(QStringLiteral("Guide"), 8));
        const QString guide = folder + QStringLiteral("/Guide.pdf");
        editPdf(plain, guide, [](QPDF& pdf) {
            auto pages = pdf.getAllPages();
            // Takes an index from 0, so index 3 is page 4. The three nulls after /XYZ are left,
            // top and zoom, which leave the reader's view as it is.
            const auto explicitDest = [&](int index) {
                QPDFObjectHandle dest = QPDFObjectHandle::newArray();
                dest.appendItem(pages[static_cast<size_t>(index)]);
                dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
                dest.appendItem(QPDFObjectHandle::newNull());
                dest.appendItem(QPDFObjectHandle::newNull());
                dest.appendItem(QPDFObjectHandle::newNull());
                return dest;
            };
            // Named destinations both ways: the name tree (strings) and the old /Dests dictionary (names).
            QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
            // The name "intro" leads to page 4 through the name tree, where keys are strings.
            tree.replaceKey("/Names", QPDFObjectHandle::newArray(
                                          {QPDFObjectHandle::newString("intro"), explicitDest(3)}));
            names.replaceKey("/Dests", tree);
            pdf.getRoot().replaceKey("/Names", names);
            QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
            // In the old dictionary the destination may be wrapped in another dictionary under /D;
            // "/ch2" leads to page 7 this way.
            QPDFObjectHandle wrapped = QPDFObjectHandle::newDictionary();
            wrapped.replaceKey("/D", explicitDest(6));
            dests.replaceKey("/ch2", wrapped);
            pdf.getRoot().replaceKey("/Dests", dests);

            // An outline item may carry an action instead of a destination; this one opens page 2.
            QPDFObjectHandle goTo = QPDFObjectHandle::newDictionary();
            goTo.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
            goTo.replaceKey("/D", explicitDest(1));
            // An action that leads out of the document has no page, so its item can't become a
            // bookmark.
            QPDFObjectHandle uri = QPDFObjectHandle::parse("<< /S /URI /URI (https://example.com) >>");

            QPDFObjectHandle outlines =
                pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
            QPDFObjectHandle chapter1 = outlineItem(pdf, "Chapter 1", explicitDest(0));
            QPDFObjectHandle s11 = outlineItem(pdf, "1.1", goTo, "/A");
            QPDFObjectHandle s12 = outlineItem(pdf, "1.2", QPDFObjectHandle::newString("intro"));
            QPDFObjectHandle web = outlineItem(pdf, "Web", uri, "/A");
            QPDFObjectHandle deep = outlineItem(pdf, " Deep ", explicitDest(4));
            QPDFObjectHandle untitled = outlineItem(pdf, "", explicitDest(5));
            QPDFObjectHandle chapter2 = outlineItem(pdf, "Chapter 2", QPDFObjectHandle::newName("/ch2"));
            // Links the top level first and then the children of "Chapter 1" and "Web".
            // linkOutline sets only the keys of the items it is given, so the order of these calls
            // doesn't matter.
            linkOutline(outlines, {chapter1, web, untitled, chapter2});
            linkOutline(chapter1, {s11, s12});
            linkOutline(web, {deep});
            pdf.getRoot().replaceKey("/Outlines", outlines);
        });

        const auto config = PDFBookmarksOperation::makeConfig(inputsFor({guide}));
        QCOMPARE(config->pageCount(), 8);
        QStringList read;
        // Entries come in reading order, children after their parent. "Web" has no page and the
        // untitled item no title, so both are left out, but "Deep" below "Web" is kept, with its
        // blanks.
        for (const BookmarkEntry* entry : config->entries())
            read.append(entry->title + u'@' + QString::number(entry->page));
        QCOMPARE(read, (QStringList{"Chapter 1@1", "1.1@2", "1.2@4", " Deep @5", "Chapter 2@7"}));

        // Run as it stands (the headless run does the same): a flat outline of those entries.
        const OperationResult result = runOperation<PDFBookmarksOperation>({guide});
        // The five entries read above are written as they are, without any edit.
        QCOMPARE(result.summary.value(), QStringLiteral("Set 5 bookmarks."));
        QCOMPARE(fileNames(result), QStringList{QStringLiteral("Guide (bookmarks).pdf")});
        const QString written = result.outputs.first().path();
        QCOMPARE(qpdfCheck(written), 0);
        const QJsonArray outline =
            QJsonDocument::fromJson(
                mustRun(QStringLiteral("qpdf"),
                        {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), written}))
                .object()[QStringLiteral("outlines")]
                .toArray();
        // Takes the last number of the media box, the upper edge of the page, since a destination
        // counts from the bottom: its top is the value that shows the page from its start.
        const double mediaTop =
            QStringView(QRegularExpression(QStringLiteral("MediaBox:\\s+(.*)"))
                            .match(QString::fromUtf8(
                                mustRun(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), written})))
                            .captured(1))
                .split(u' ', Qt::SkipEmptyParts)
                .last()
                .toDouble();
        // An A4 page is about 842 points high. If the report couldn't be parsed the value would be
        // 0, and the comparison below would test nothing useful.
        QVERIFY(mediaTop > 800);
        QStringList flat;
        for (const QJsonValue& item : outline) {
            // No item has children: the levels read from the input are written as one.
            QVERIFY(item[QStringLiteral("kids")].toArray().isEmpty());
            // In the array of a destination the entries are page, /XYZ, left and top, so index 3
            // is the top edge.
            flat.append(item[QStringLiteral("title")].toString() + u'@' +
                        QString::number(item[QStringLiteral("destpageposfrom1")].toInt()));
            // Opens at the page's top-left corner.
            QCOMPARE(item[QStringLiteral("dest")].toArray()[3].toDouble(), mediaTop);
        }
        // "Deep" has lost its blanks: titles are trimmed when they are written, not when they are
        // read.
        QCOMPARE(flat, (QStringList{"Chapter 1@1", "1.1@2", "1.2@4", "Deep@5", "Chapter 2@7"}));
    }

    void bookmarksOfALoopingOutline() {
        const QString folder = fresh(QStringLiteral("bookmark-loop"));
        const QString plain =
            makeTextPdf(folder + QStringLiteral("/plain.pdf"), pageTexts(QStringLiteral("Loop"), 2));
        const QString looping = folder + QStringLiteral("/loop.pdf");
        editPdf(plain, looping, [](QPDF& pdf) {
            auto pages = pdf.getAllPages();
            QPDFObjectHandle outlines =
                pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
            QPDFObjectHandle dest = QPDFObjectHandle::newArray({pages[1], QPDFObjectHandle::newName("/Fit")});
            QPDFObjectHandle a = outlineItem(pdf, "A", dest), b = outlineItem(pdf, "B", dest);
            // The level is linked properly first; the two replacements after it bend the chain
            // into loops, and a walk that doesn't remember what it has visited would go on for
            // ever.
            linkOutline(outlines, {a, b});
            b.replaceKey("/Next", a);   // siblings that go round
            a.replaceKey("/First", a);  // an item that is its own child
            pdf.getRoot().replaceKey("/Outlines", outlines);
        });
        const auto config = PDFBookmarksOperation::makeConfig(inputsFor({looping}));
        QStringList read;
        for (const BookmarkEntry* entry : config->entries())
            read.append(entry->title + u'@' + QString::number(entry->page));
        // Each item is read once, in spite of both loops.
        QCOMPARE(read, (QStringList{"A@2", "B@2"}));
    }

    void bookmarkEdits() {
        const QString folder = fresh(QStringLiteral("bookmark-edits"));
        const QString guide =
            makeTextPdf(folder + QStringLiteral("/Guide.pdf"), pageTexts(QStringLiteral("Guide"), 3));
        const auto config = PDFBookmarksOperation::makeConfig(inputsFor({guide}));
        // A document without an outline gives an empty list, not an error.
        QVERIFY(config->entries().isEmpty());
        config->addEntry();
        config->addEntry();
        QCOMPARE(config->entries().size(), 2);
        QCOMPARE(config->entries().first()->title, QStringLiteral("New bookmark"));
        QCOMPARE(config->entries().first()->page, 1);
        // Values a person could leave behind: a title with blanks and a line break, a page before
        // the first, one after the last of three, and a title of blanks only. They are put right
        // when the file is written, not here.
        config->entries()[0]->title = QStringLiteral("  Intro\n");
        config->entries()[0]->page = 0;
        config->entries()[1]->page = 99;
        config->append(QStringLiteral("   "), 2);
        QCOMPARE(PDFBookmarksConfig::pageLabel(3), QStringLiteral("p.3"));

        const OperationResult result = runOperation<PDFBookmarksOperation>({guide}, config.get());
        // The summary counts the entries of the configuration, the one with the blank title
        // included.
        QCOMPARE(result.summary.value(), QStringLiteral("Set 3 bookmarks."));
        const QJsonArray outline =
            QJsonDocument::fromJson(mustRun(QStringLiteral("qpdf"),
                                            {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"),
                                             result.outputs.first().path()}))
                .object()[QStringLiteral("outlines")]
                .toArray();
        // The entry whose title is blank isn't written. Page 0 has become page 1, and page 99 has
        // become page 3, the last one.
        QCOMPARE(outline.size(), 2);
        QCOMPARE(outline[0][QStringLiteral("title")].toString(), QStringLiteral("Intro"));
        QCOMPARE(outline[0][QStringLiteral("destpageposfrom1")].toInt(), 1);
        QCOMPARE(outline[1][QStringLiteral("destpageposfrom1")].toInt(), 3);

        // Deleting every entry writes a copy without any outline.
        const QStringList ids{config->entries()[0]->idText(), config->entries()[1]->idText(),
                              config->entries()[2]->idText()};
        // The ids were collected beforehand because removing an entry shortens the list, so
        // reading them by index during the loop would skip some.
        for (const QString& id : ids) config->removeEntry(id);
        // The input is the file written above, which has an outline. An empty result therefore
        // shows that the old one was taken out, not that there was none to begin with.
        const OperationResult cleared =
            runOperation<PDFBookmarksOperation>({result.outputs.first().path()}, config.get());
        QCOMPARE(cleared.summary.value(), QStringLiteral("Set 0 bookmarks."));
        QVERIFY(
            QJsonDocument::fromJson(mustRun(QStringLiteral("qpdf"),
                                            {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"),
                                             cleared.outputs.first().path()}))
                .object()[QStringLiteral("outlines")]
                .toArray()
                .isEmpty());
        QCOMPARE(fileNames(runOperation<PDFBookmarksOperation>({guide}, config.get())),
                 QStringList{"Guide (bookmarks) (1).pdf"});
    }

    // ---- metadata ----

    void keywordNormalisation() {
        // The text is split at commas, the parts are trimmed and empty ones dropped. A line break
        // inside a keyword isn't a separator and stays.
        QCOMPARE(normalizedKeywords(QStringLiteral("  alpha ,, beta, ")), (QStringList{"alpha", "beta"}));
        QCOMPARE(normalizedKeywords(QStringLiteral(" , ,")), QStringList{});
        QCOMPARE(normalizedKeywords(QStringLiteral("two\nlines, x")), (QStringList{"two\nlines", "x"}));
    }

    void metadataRoundTrip() {
        const QString folder = fresh(QStringLiteral("metadata"));
        const QString plain = makeTextPdf(folder + QStringLiteral("/plain.pdf"), {QStringLiteral("Body")});
        const QString report = folder + QStringLiteral("/Report.pdf");
        editPdf(plain, report, [](QPDF& pdf) {
            // The PDF writer of Qt has made an information dictionary already, so its entries are
            // replaced in place.
            QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
            info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Old title"));
            info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString("Old author"));
            info.replaceKey("/Keywords", QPDFObjectHandle::newUnicodeString("alpha, beta"));
            // Not a field of the configuration; it has to pass through the operation untouched.
            info.replaceKey("/CreationDate", QPDFObjectHandle::newString("D:20200102030405Z"));
        });
        const auto config = PDFMetadataOperation::makeConfig(inputsFor({report}));
        QCOMPARE(config->title, QStringLiteral("Old title"));
        QCOMPARE(config->author, QStringLiteral("Old author"));
        QCOMPARE(config->keywords, QStringLiteral("alpha, beta"));

        // Outer blanks and a dash outside Latin-1: the title must be stored exactly, in an
        // encoding that can hold it.
        config->title = QStringLiteral(" Annual report \u2014 2026 ");
        // Emptying a field means an empty author, not the old one kept.
        config->author.clear();
        config->subject = QStringLiteral("Numbers");
        config->keywords = QStringLiteral(" alpha ,, beta, gamma ");
        const OperationResult result = runOperation<PDFMetadataOperation>({report}, config.get());
        QCOMPARE(result.summary.value(), QStringLiteral("Updated metadata for Report (metadata).pdf."));
        const QString written = result.outputs.first().path();
        QCOMPARE(qpdfCheck(written), 0);
        // pdfinfo's output is read without the blanks after the colon, so the leading blank is
        // missing here; the next check reads the stored string, where it is present.
        QCOMPARE(infoField(written, QStringLiteral("Title")), QStringLiteral("Annual report \u2014 2026 "));
        QCOMPARE(infoValue(written, "/Title"), QStringLiteral(" Annual report \u2014 2026 "));
        QCOMPARE(infoValue(written, "/Author"), QString());
        QCOMPARE(infoField(written, QStringLiteral("Subject")), QStringLiteral("Numbers"));
        // Keywords are written in normal form, joined with a comma and a blank, whatever the
        // spacing typed.
        QCOMPARE(infoField(written, QStringLiteral("Keywords")), QStringLiteral("alpha, beta, gamma"));
        QCOMPARE(infoField(written, QStringLiteral("CreationDate")),
                 infoField(report, QStringLiteral("CreationDate")));
        // The title also has to be in the XMP packet, since many programs read that instead of the
        // information dictionary.
        const QString xmpTitle = QString::fromUtf8(mustRun(
            QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-XMP-dc:Title"), written}));
        QCOMPARE(xmpTitle.trimmed(), QStringLiteral("Annual report \u2014 2026"));
        // In XMP the keywords belong in dc:Subject, in spite of its name; the field for the
        // subject, "Numbers" here, must not turn up there.
        const QString xmpSubject = QString::fromUtf8(mustRun(
            QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-XMP-dc:Subject"), written}));
        QCOMPARE(xmpSubject.trimmed(), QStringLiteral("alpha, beta, gamma"));

        // Edited again, the existing packet is updated rather than duplicated.
        const auto second = PDFMetadataOperation::makeConfig(inputsFor({written}));
        second->title = QStringLiteral("Final");
        const QString twice =
            runOperation<PDFMetadataOperation>({written}, second.get()).outputs.first().path();
        QCOMPARE(QString::fromUtf8(mustRun(QStringLiteral("exiftool"),
                                           {QStringLiteral("-s3"), QStringLiteral("-XMP-dc:Title"), twice}))
                     .trimmed(),
                 QStringLiteral("Final"));
        QCOMPARE(fileNames(runOperation<PDFMetadataOperation>({report}, config.get())),
                 QStringList{"Report (metadata) (1).pdf"});
    }

    void metadataOfUnreadableFile() {
        const QString folder = fresh(QStringLiteral("metadata-bad"));
        const QString broken = folder + QStringLiteral("/broken.pdf");
        writeFile(broken, "not a pdf");
        // Making the configuration of an unreadable file doesn't throw: the view opens with empty
        // fields, and the error comes with the run.
        const auto config = PDFMetadataOperation::makeConfig(inputsFor({broken}));
        QVERIFY(config->title.isEmpty());
        QCOMPARE(failureOf<PDFMetadataOperation>({broken}, config.get()).kind(),
                 OperationError::Kind::readFailed);
        // The type of the configuration is checked before the file is read: the broken file isn't
        // mentioned here.
        PDFSplitConfig wrong;
        QCOMPARE(failureOf<PDFMetadataOperation>({broken}, &wrong).reason(),
                 QStringLiteral("Metadata needs a single PDF."));
    }

    // What the PDF library throws in the middle of an operation's work reads "Couldn't read"; the
    // operation's own errors, a cancellation and what is no library exception pass as they are.
    void libraryErrorsReadAsUnreadable() {
        // A file that is there: one that has gone is said to have been removed.
        QTemporaryDir dir;
        QFile there(dir.filePath(QStringLiteral("in.pdf")));
        QVERIFY(there.open(QIODevice::WriteOnly));
        there.close();
        InputFile input;
        input.url = QUrl::fromLocalFile(there.fileName());
        // When nothing is thrown, the value of the function comes back unchanged.
        QCOMPARE(pdf::readingPdf(input, [] { return 7; }), 7);
        try {
            // Any standard exception stands in for the library's own here. Its text, "damaged
            // xref", must not reach the message.
            pdf::readingPdf(input, [] { throw std::runtime_error("damaged xref"); });
            QFAIL("nothing thrown");
        } catch (const OperationError& error) {
            QCOMPARE(error.kind(), OperationError::Kind::readFailed);
            QCOMPARE(error.userMessage(), QStringLiteral("Couldn't read in.pdf."));
        }
        try {
            // An error that already has words for the person keeps them and isn't replaced by the
            // general sentence.
            pdf::readingPdf(
                input, [] { throw OperationError::unsupportedInput(QStringLiteral("Too many pages.")); });
            QFAIL("nothing thrown");
        } catch (const OperationError& error) {
            QCOMPARE(error.reason(), QStringLiteral("Too many pages."));
        }
        // A cancellation has to stay one, or a run that was stopped would be shown as an
        // unreadable file.
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 pdf::readingPdf(input, [] { throw CancellationError(); }));
        // An int is no standard exception, so it must pass through as it is.
        QVERIFY_THROWS_EXCEPTION(int, pdf::readingPdf(input, [] { throw 1; }));
    }

    // ---- headless runs ----

    void headlessRunsWithDefaults() {
        const QString folder = fresh(QStringLiteral("headless"));
        const QString a = makeTextPdf(folder + QStringLiteral("/a.pdf"), pageTexts(QStringLiteral("A"), 2));
        const QString b = makeTextPdf(folder + QStringLiteral("/b.pdf"), pageTexts(QStringLiteral("B"), 1));
        // Runs the program as a person would and returns the paths it printed. Its errors go to
        // the test's log, so that a failed comparison can be understood.
        const auto zintu = [](const QStringList& arguments) {
            const ToolRun run = runTool(zintuBinary(), QStringList{QStringLiteral("run")} + arguments);
            if (run.exitCode != 0) qWarning() << run.err;
            return QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
        };
        QCOMPARE(zintu({QStringLiteral("pdf.merge"), a, b}),
                 QStringList{folder + QStringLiteral("/a (merged).pdf")});
        QCOMPARE(pageCount(folder + QStringLiteral("/a (merged).pdf")), 3);
        QCOMPARE(zintu({QStringLiteral("pdf.split"), a}),
                 (QStringList{folder + QStringLiteral("/a (split, page 1).pdf"),
                              folder + QStringLiteral("/a (split, page 2).pdf")}));
        // Compress prints one path for each of the two files.
        QCOMPARE(zintu({QStringLiteral("pdf.compress"), a, b}).size(), 2);
        QCOMPARE(zintu({QStringLiteral("pdf.bookmarks"), a}),
                 QStringList{folder + QStringLiteral("/a (bookmarks).pdf")});
        QCOMPARE(zintu({QStringLiteral("pdf.metadata"), a}),
                 QStringList{folder + QStringLiteral("/a (metadata).pdf")});
        QCOMPARE(zintu({QStringLiteral("pdf.crop"), a}),
                 QStringList{folder + QStringLiteral("/a (cropped).pdf")});
        QCOMPARE(zintu({QStringLiteral("pdf.repair"), a}),
                 QStringList{folder + QStringLiteral("/a (repaired).pdf")});
        // Protect without a password fails every file, with the reason on stderr.
        const ToolRun protect =
            runTool(zintuBinary(), {QStringLiteral("run"), QStringLiteral("pdf.encrypt"), a});
        // The file failed and nothing was written, which is exit code 1; 2 is for runs where some
        // files worked and some didn't.
        QCOMPARE(protect.exitCode, 1);
        QVERIFY(QString::fromUtf8(protect.err).contains(QStringLiteral("Enter a password first.")));
    }

    // ---- hostile documents and full disks ----

    void fullDisk_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("kept");
        const QString big = QStringLiteral("big.pdf"), small = QStringLiteral("small.pdf");
        // Builds a row from an operation and its files. The exit code is 1 when no output could be
        // made and 2 when a part of the batch succeeded; `kept` names the outputs that must be
        // there afterwards.
        const auto row = [&](const char* name, const QString& id, const QStringList& files, int exitCode,
                             const QStringList& kept = {}) {
            QTest::newRow(name) << QStringList{QStringLiteral("run"), id} + files << exitCode << kept;
        };
        row("merge", QStringLiteral("pdf.merge"), {big, QStringLiteral("big2.pdf")}, 1);
        row("split", QStringLiteral("pdf.split"), {big}, 1);
        row("compress", QStringLiteral("pdf.compress"), {big}, 1);
        // The small file fits under the limit and the big one doesn't, so the first output stays
        // and is reported although the second fails.
        row("compress, batch", QStringLiteral("pdf.compress"), {small, big}, 2,
            {QStringLiteral("small (compressed).pdf")});
        row("repair", QStringLiteral("pdf.repair"), {big}, 1);
        row("repair, batch", QStringLiteral("pdf.repair"), {small, big}, 2,
            {QStringLiteral("small (repaired).pdf")});
        row("metadata", QStringLiteral("pdf.metadata"), {big}, 1);
        row("bookmarks", QStringLiteral("pdf.bookmarks"), {big}, 1);
        row("crop", QStringLiteral("pdf.crop"), {big}, 1);
        row("unlock", QStringLiteral("pdf.unlock"), {big}, 1);
    }

    // Every write of a PDF checks every byte: a full disk (here a file size limit, which fails a
    // write the same way) fails the file with its cause, and leaves no cut-off output or temporary.
    void fullDisk() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, kept);
        const QString folder = fresh(QStringLiteral("full-disk"));
        // Two pages that draw one image of noise: every output, even a one-page part, passes the
        // limit whatever it keeps.
        const QList<QByteArray> image{
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Resources << /XObject << /Im 6 0 R >> >> "
            "/Contents 5 0 R >>",
            streamObject("q 400 0 0 500 0 0 cm /Im Do Q"),
            streamObject(noise(200'000),
                         "/Type /XObject /Subtype /Image /Width 400 /Height 500 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 "),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Resources << /XObject << /Im 6 0 R >> >> "
            "/Contents 5 0 R >>"};
        // The numbers follow from the order: the first page is 4, its content 5, the picture 6 and
        // the second page 7. The picture has 400 × 500 grey pixels of one byte, 200,000 bytes of
        // noise that no compression makes smaller.
        const QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 >>",
                                        kHelvetica,
                                        image[0],
                                        image[1],
                                        image[2],
                                        image[3]};
        writeRawPdf(folder + QStringLiteral("/big.pdf"), objects);
        QVERIFY(QFile::copy(folder + QStringLiteral("/big.pdf"), folder + QStringLiteral("/big2.pdf")));
        makeTextPdf(folder + QStringLiteral("/small.pdf"), {QStringLiteral("Small")});
        const QStringList inputs{QStringLiteral("big.pdf"), QStringLiteral("big2.pdf"),
                                 QStringLiteral("small.pdf")};

        QStringList absolute = arguments;
        // The first two arguments are "run" and the operation's id; from the third on they are
        // file names, which are made absolute only now because the folder isn't known when the
        // rows are built.
        for (qsizetype i = 2; i < absolute.size(); ++i) absolute[i] = folder + u'/' + absolute[i];
        // 64 << 10 is 65,536 bytes, about a third of the picture, so the write fails partway and
        // not at its first byte.
        const ToolRun run = runWithFileSizeLimit(absolute, 64 << 10);
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + u' ' + err));
        // The part in brackets depends on the operation, for example "(merged)" or "(split, page
        // 1)", and is left open.
        QVERIFY2(err.contains(QRegularExpression(
                     QStringLiteral("Couldn't write big \\([^)]*\\)\\.pdf \u2014 the file is too large\\."))),
                 qPrintable(err));
        // Inputs and expected outputs are taken off the list; a cut-off output or a hidden
        // temporary would remain.
        QCOMPARE(leftovers(folder, inputs + kept), QStringList());
        // An output that was kept has to be complete, not only present.
        for (const QString& name : kept) QCOMPARE(qpdfCheck(folder + u'/' + name), 0);
    }

    // A real full disk where the machine allows a private mount (root): a small tmpfs that holds
    // the inputs, one small result and not the large one.
    void fullDiskOnASmallFileSystem() {
        // Asks by trying: if a harmless command can't be run in a new mount namespace, neither can
        // the real one.
        if (runTool(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}).exitCode != 0)
            QSKIP("no private mount namespace here (it needs root)");
        const QString folder = fresh(QStringLiteral("full-tmpfs"));
        QList<QByteArray> objects = treeDocument(1);
        // treeDocument(1) uses the numbers 1 to 5, so the appended picture is object 6. Page 1, at
        // index 3, is replaced by one whose resources refer to it, so that it stays part of the
        // document.
        objects.append(streamObject(noise(200'000),
                                    "/Type /XObject /Subtype /Image /Width 400 /Height 500 "
                                    "/ColorSpace /DeviceGray /BitsPerComponent 8 "));
        objects[3] =
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 6 0 R >> >> /Contents 5 0 R >>";
        const QString big = writeRawPdf(folder + QStringLiteral("/big.pdf"), objects);
        const QString small = makeTextPdf(folder + QStringLiteral("/small.pdf"), {QStringLiteral("Small")});
        const QString disk = fresh(QStringLiteral("full-tmpfs-mount"));
        // The mount lives and dies with the namespace: nothing is left mounted whatever happens.
        const ToolRun run = runTool(
            QStringLiteral("unshare"),
            {QStringLiteral("-m"), QStringLiteral("bash"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$1\" && cp \"$2\" \"$3\" \"$1/\" || exit 9; "
                            "\"$0\" run pdf.compress \"$1/small.pdf\" \"$1/big.pdf\" 2>&1; echo \"exit $?\"; "
                            "ls -A \"$1\""),
             zintuBinary(), disk, small, big});
        const QString out = QString::fromUtf8(run.out);
        // This is the exit code of the script, whose last command is the listing. The program's
        // own code is printed as "exit 2" and checked below; a failed mount or copy ends the
        // script with 9.
        QVERIFY2(run.exitCode == 0, qPrintable(out + QString::fromUtf8(run.err)));
        QVERIFY2(out.contains(
                     QStringLiteral("big.pdf: Couldn't write big (compressed).pdf \u2014 the disk is full.")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("exit 2\n")), qPrintable(out));
        // What follows the line "exit 2", seven characters with its line end, is the listing of
        // the small disk.
        QStringList listed =
            out.mid(out.indexOf(QStringLiteral("exit 2\n")) + 7).split(u'\n', Qt::SkipEmptyParts);
        listed.sort();
        // Both inputs and the small result are there. The large one, for which the disk had no
        // room, left neither a part nor a temporary.
        QCOMPARE(listed, (QStringList{QStringLiteral("big.pdf"), QStringLiteral("small (compressed).pdf"),
                                      QStringLiteral("small.pdf")}));
    }

    // Protect runs only with a password, which the command line cannot give: the same check, in process.
    void fullDiskWhileProtecting() {
        const QString folder = fresh(QStringLiteral("full-disk-protect"));
        QList<QByteArray> objects = treeDocument(1);
        objects.append(streamObject(noise(200'000),
                                    "/Type /XObject /Subtype /Image /Width 400 /Height 500 "
                                    "/ColorSpace /DeviceGray /BitsPerComponent 8 "));
        objects[3] =
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 6 0 R >> >> /Contents 5 0 R >>";
        const QString big = writeRawPdf(folder + QStringLiteral("/big.pdf"), objects);

        Attempt attempt;
        {
            // The limit holds for the test process itself, so it is kept to this block, which
            // contains nothing but the run.
            const FileSizeLimit limit(64 << 10);
            // The partner is used by merge only, so an empty path will do here.
            attempt = attemptOperation(QStringLiteral("pdf.encrypt"), big, {});
        }
        QCOMPARE(attempt.message,
                 QStringLiteral("Couldn't write big (protected).pdf \u2014 the file is too large."));
        QCOMPARE(leftovers(folder, {QStringLiteral("big.pdf")}), QStringList());
    }

    // What was written is read back before it takes its name; a file that does not read back is
    // a failed write, and the password an output is written with is the one it is read with. A
    // small output is read back from memory before it is written; one past the writer's piece
    // (256 KiB), from its file once all of it is there.
    void unreadableResultIsNotCommitted_data() {
        QTest::addColumn<qsizetype>("imageBytes");
        // Zero stands for the small text page; 600,000 bytes are 1000 × 600 grey pixels of noise,
        // well past 256 KiB.
        QTest::newRow("held in memory") << qsizetype(0);
        QTest::newRow("read from its file") << qsizetype(600'000);
    }

    void unreadableResultIsNotCommitted() {
        QFETCH(qsizetype, imageBytes);
        const QString folder = fresh(QStringLiteral("read-back-") + QString::number(imageBytes));
        QString plain;
        if (imageBytes == 0) {
            plain = makeTextPdf(folder + QStringLiteral("/plain.pdf"), {QStringLiteral("Plain")});
        } else {
            QList<QByteArray> objects = treeDocument(1);
            objects.append(streamObject(noise(imageBytes),
                                        "/Type /XObject /Subtype /Image /Width 1000 /Height 600 "
                                        "/ColorSpace /DeviceGray /BitsPerComponent 8 "));
            objects[3] =
                "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 6 0 R >> >> "
                "/Contents 5 0 R >>";
            plain = writeRawPdf(folder + QStringLiteral("/plain.pdf"), objects);
        }
        // The document is opened once and written twice below, first with a read-back that must
        // fail and then with one that works.
        pdf::OpenedPdf opened = pdf::tryOpenPdf(plain);
        QVERIFY(opened.pdf);
        const OperationContext context;
        // The same word is set as user and as owner password, so the file can't be opened without
        // it.
        const auto encrypt = [](QPDFWriter& writer) {
            writer.setR6EncryptionParameters("secret", "secret", true, true, true, true, true, true,
                                             qpdf_r3p_full, true);
        };
        try {
            // No password is given for reading back, so the finished file doesn't open and has to
            // be treated as a failed write, although writing it went well.
            pdf::writePdf(*opened.pdf, folder, QStringLiteral("plain"), QStringLiteral("locked"), context,
                          QStringLiteral("PDF write failed"), {.configure = encrypt});
            QFAIL("a result that does not open was committed");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), QStringLiteral("Couldn't write plain (locked).pdf."));
        }
        // The refused file must be gone under both its temporary and its final name.
        QCOMPARE(leftovers(folder, {QStringLiteral("plain.pdf")}), QStringList());
        // The same write, this time told the password. It gets the plain name without a counter,
        // as the first attempt left nothing under it.
        const QString locked =
            pdf::writePdf(*opened.pdf, folder, QStringLiteral("plain"), QStringLiteral("locked"), context,
                          QStringLiteral("PDF write failed"), {.configure = encrypt, .password = "secret"});
        QCOMPARE(runTool(QStringLiteral("qpdf"),
                         {QStringLiteral("--check"), QStringLiteral("--password=secret"), locked})
                     .exitCode,
                 0);
        // Noise doesn't shrink, so an output larger than the picture shows that the second row
        // really goes past what is held in memory.
        QVERIFY(QFileInfo(locked).size() > imageBytes);
    }

    void hostilePageTrees_data() {
        // The first three texts are compared as parts of a message and an empty one means that the
        // operation works. Several rows are trees that most readers follow without complaint, so
        // they must not be refused.
        QTest::addColumn<QList<QByteArray>>("objects");
        QTest::addColumn<QString>("refusal");        // what every operation but Repair says; empty: it works
        QTest::addColumn<QString>("repairRefusal");  // what Repair says; empty: it works
        QTest::addColumn<QString>("repairNote");     // what Repair's summary says it did
        QTest::addColumn<int>("pages");              // the pages the document holds

        const QString damaged =
            QStringLiteral("doc.pdf has a damaged page tree \u2014 run Repair PDF on it first.");
        const QString noPages = QStringLiteral("doc.pdf has no pages.");
        const QString rebuilt = QStringLiteral("doc.pdf: rebuilt its damaged page tree.");
        // The root's own number is put among its kids after the two pages, so a walk comes back to
        // where it began.
        QTest::newRow("tree loops to its root")
            << treeDocument(2, "2 0 R ") << damaged << QString() << rebuilt << 2;
        // With one page the extra object is number 6: a node below the root that names the root as
        // its kid, so the loop has two steps.
        QTest::newRow("tree loops through a child")
            << treeDocument(1, "6 0 R ", {}, {"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"})
            << damaged << QString() << rebuilt << 1;
        QList<QByteArray> deep = treeDocument(1);
        // 300 nodes, each the only kid of the one before; the page hangs from the last.
        deep[1] =
            "<< /Type /Pages /Kids [6 0 R] /Count 1 /MediaBox [0 0 400 800] /Resources << /Font << /F1 3 0 R "
            ">> >> >>";
        // The nodes are the objects 6 to 305. Each names the next one as its kid, and the last,
        // 305, names the page, object 4, whose /Parent is set to match.
        for (int i = 0; i < 300; ++i) {
            const int object = 6 + i;
            const QByteArray kid = i == 299 ? QByteArray("4") : QByteArray::number(object + 1);
            deep.append("<< /Type /Pages /Parent " + QByteArray::number(i == 0 ? 2 : object - 1) +
                        " 0 R /Kids [" + kid + " 0 R] /Count 1 >>");
        }
        deep[3] = "<< /Type /Page /Parent 305 0 R /Contents 5 0 R >>";
        // Nothing loops here; it is the depth alone that makes the tree count as damaged.
        QTest::newRow("tree 300 levels deep") << deep << damaged << QString() << rebuilt << 1;
        // The wrong count is no reason to refuse: the two kids are what counts, and the written
        // file has to state the true number.
        QTest::newRow("count of 2147483647")
            << treeDocument(2, {}, "2147483647") << QString() << QString() << QString() << 2;
        // Trees whose root is the page itself: the catalog names the page (whose /Parent leads to
        // the true root), or the root holds content and no kids. Every operation reads one page.
        QList<QByteArray> catalogNamesThePage = treeDocument(1);
        catalogNamesThePage[0] = "<< /Type /Catalog /Pages 4 0 R >>";
        QTest::newRow("catalog names the page")
            << catalogNamesThePage << QString() << QString() << QString() << 1;
        // The root has content and a media box but no kids. It is taken as the one page whichever
        // of the two types it claims.
        for (const QByteArray& type : {QByteArray("/Page"), QByteArray("/Pages")}) {
            const QList<QByteArray> lonePage{
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type " + type +
                    " /MediaBox [0 0 400 800] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>",
                kHelvetica, textContent("Page 1")};
            QTest::addRow("tree root is a page of type %s", type.constData())
                << lonePage << QString() << QString() << QString() << 1;
        }
        // A file without pages can't be repaired either, so Repair gives the same answer as the
        // others.
        QTest::newRow("no pages") << treeDocument(0) << noPages << noPages << QString() << 0;
        QTest::newRow("page tree is a string")
            << QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>", "(not a tree)"} << noPages << noPages
            << QString() << 0;
        QList<QByteArray> unknownFilter = treeDocument(2);
        // Index 4 is object 5, the content of page 1. Repair writes the page without this content
        // and says so, so the document keeps both pages.
        unknownFilter[4] = streamObject("no filter undoes this", "/Filter /NoSuchDecode ");
        QTest::newRow("content with an unknown filter")
            << unknownFilter << QStringLiteral("The content of page 1") << QString()
            << QStringLiteral("doc.pdf: dropped content it couldn't decode from page 1.") << 2;
    }

    // Every operation either writes a PDF that passes qpdf --check with a true page count, or
    // fails the file saying why; only Repair rebuilds what is damaged, and says what it did.
    void hostilePageTrees() {
        QFETCH(QList<QByteArray>, objects);
        QFETCH(QString, refusal);
        QFETCH(QString, repairRefusal);
        QFETCH(QString, repairNote);
        QFETCH(int, pages);
        const QString folder = fresh(QStringLiteral("hostile"));
        const QString doc = writeRawPdf(folder + QStringLiteral("/doc.pdf"), objects);
        const QString partner =
            makeTextPdf(folder + QStringLiteral("/partner.pdf"), {QStringLiteral("Partner")});

        // Runs all writing operations on one copy of the document. Their outputs have different
        // endings in their names, so they can lie side by side.
        for (const QString& id : kWritingOperations) {
            const bool repair = id == QLatin1String("pdf.repair");
            const Attempt attempt = attemptOperation(id, doc, partner);
            const QString expected = repair ? repairRefusal : refusal;
            // A refusal is expected: the message has to contain it, and apart from merge nothing
            // may have been written.
            if (!expected.isEmpty()) {
                QVERIFY2(attempt.message.contains(expected),
                         qPrintable(id + QStringLiteral(": ") + attempt.message));
                // Merge still joins its partner, and names the document it left out.
                if (id != QLatin1String("pdf.merge"))
                    QVERIFY2(attempt.result.outputs.isEmpty(), qPrintable(id));
                continue;
            }
            QVERIFY2(attempt.message.isEmpty(), qPrintable(id + QStringLiteral(": ") + attempt.message));
            QVERIFY2(!attempt.result.outputs.isEmpty(), qPrintable(id));
            // The protected output needs the password that attemptOperation set, both for qpdf and
            // for counting.
            const bool encrypted = id == QLatin1String("pdf.encrypt");
            // Added up over the outputs because split writes one file per page; the sum has to be
            // the number of pages in the document.
            int written = 0;
            for (const OutputFile& output : attempt.result.outputs) {
                QStringList check{QStringLiteral("--check"), output.path()};
                if (encrypted) check.prepend(QStringLiteral("--password=pw"));
                const ToolRun checked = runTool(QStringLiteral("qpdf"), check);
                QVERIFY2(checked.exitCode == 0, qPrintable(id + u' ' + QString::fromUtf8(checked.out)));
                // trueCount gives -1 when /Count and the pages differ, so a positive number means
                // that they agree.
                const int count = trueCount(output.path(), encrypted ? "pw" : "");
                QVERIFY2(count > 0, qPrintable(id + QStringLiteral(": /Count differs from the pages")));
                written += count;
            }
            // Merge adds the single page of its partner.
            QCOMPARE(written, id == QLatin1String("pdf.merge") ? pages + 1 : pages);
            if (repair) {
                // Repair gives a summary only when it mended something; for the sound documents
                // there must be none.
                QCOMPARE(attempt.result.summary.has_value(), !repairNote.isEmpty());
                if (!repairNote.isEmpty()) {
                    QVERIFY2(attempt.result.summary->endsWith(repairNote),
                             qPrintable(*attempt.result.summary));
                }
                // For documents of two pages, the text of the second shows that the page itself
                // survived and not just the number. The rows with one page have no such text.
                if (pages > 1)
                    QVERIFY(
                        pdftotext(attempt.result.outputs.first().path()).contains(QStringLiteral("Page 2")));
            }
        }
    }

    // A page listed twice (in one /Kids array, in two nodes, or under a node that is itself
    // listed twice) is two pages to a reader; Repair keeps both.
    void repairKeepsAPageListedTwice_data() {
        QTest::addColumn<QList<QByteArray>>("objects");
        // Object 4 in each of the rows. Its /Parent names the root even where it hangs from other
        // nodes, as a page has room for one parent only.
        const QByteArray page =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] "
            "/Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>";
        const QByteArray content = textContent("Twin");
        QTest::newRow("page twice in one node") << QList<QByteArray>{
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 2 >>",
            kHelvetica, page, content};
        // Objects 6 and 7 are two nodes that name the same page, so the page is met on two
        // separate paths.
        QTest::newRow("page in two nodes")
            << QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 2 >>",
                                 kHelvetica,
                                 page,
                                 content,
                                 "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
                                 "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"};
        // Here the page is listed once, but its node is listed twice, so remembering visited nodes
        // to stop loops must not swallow the second visit.
        QTest::newRow("node twice in the root")
            << QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [6 0 R 6 0 R] /Count 2 >>",
                                 kHelvetica,
                                 page,
                                 content,
                                 "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"};
    }

    void repairKeepsAPageListedTwice() {
        QFETCH(QList<QByteArray>, objects);
        const QString folder = fresh(QStringLiteral("listed-twice"));
        const QString doc = writeRawPdf(folder + QStringLiteral("/doc.pdf"), objects);
        // Makes sure of the premise: a reader already sees two pages in the input.
        QCOMPARE(pageCount(doc), 2);
        const OperationResult result = runOperation<PDFRepairOperation>({doc});
        QCOMPARE(result.outputs.size(), 1);
        const QString repaired = result.outputs.first().path();
        QCOMPARE(qpdfCheck(repaired), 0);
        // Asks a second program besides the text check below, so the pages are counted in the tree
        // as well as by what they show.
        QCOMPARE(
            QString::fromUtf8(mustRun(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), repaired}))
                .trimmed(),
            QStringLiteral("2"));
        QCOMPARE(pdftotext(repaired).count(QStringLiteral("Twin")), 2);
    }

    // Every operation that reads a PDF says the same of one locked by a password, and leaves
    // nothing behind; Protect and Remove Password have their own words (unlockSaysAPasswordIsNeeded).
    void everyOperationSaysAPasswordIsNeeded_data() {
        QTest::addColumn<QString>("operation");
        // The operations come from the program's own list, so a new one that reads PDFs is tested
        // without a change here.
        const QString listed = QString::fromUtf8(mustRun(zintuBinary(), {QStringLiteral("list")}));
        // The editors refuse every run without a window before they read a file (their own tests
        // check the sentence).
        const QStringList editors{QStringLiteral("pdf.sign"), QStringLiteral("pdf.fill-forms"),
                                  QStringLiteral("pdf.annotate"), QStringLiteral("pdf.redact")};
        int rows = 0;
        for (const QString& line : listed.split(u'\n')) {
            // The id is the first word of a line; what follows it is not needed.
            const QString id = line.section(u' ', 0, 0);
            if (!id.startsWith(QStringLiteral("pdf.")) || id == QLatin1String("pdf.encrypt") ||
                id == QLatin1String("pdf.unlock") || editors.contains(id))
                continue;
            QTest::newRow(qPrintable(id)) << id;
            ++rows;
        }
        // If the listing failed or changed its form there would be few or no rows, and the test
        // would pass without testing anything.
        QVERIFY(rows >= 15);
    }

    void everyOperationSaysAPasswordIsNeeded() {
        QFETCH(QString, operation);
        const QString folder = fresh(QStringLiteral("locked-") + operation);
        const auto [plain, locked] = makeLockedPdf(folder);
        // Those that take two files get a readable partner after the locked one.
        const bool pair =
            operation == QLatin1String("pdf.merge") || operation == QLatin1String("pdf.compare");
        // The locked file comes first, so it is also the one that a pair is named after and read
        // from first.
        QStringList arguments{QStringLiteral("run"), operation, locked};
        if (pair) arguments.append(plain);
        const ToolRun run = runTool(zintuBinary(), arguments);
        const QString said = QString::fromUtf8(run.err);
        const QString text =
            QStringLiteral("locked.pdf needs a password \u2014 run Remove PDF Password on it first.");
        // Merge differs from the others: it can go on without the locked file, so the run ends
        // with exit code 2.
        if (operation == QLatin1String("pdf.merge")) {
            // The partner is merged; the locked file is named with its reason.
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(said.startsWith(QStringLiteral("locked.pdf: ") + text), qPrintable(said));
            return;
        }
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(said, QStringLiteral("Zintu can't run this on these files. ") + text + u'\n');
        // Nothing on standard output: a refused run must not print a path.
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(leftovers(folder, {QStringLiteral("plain.pdf"), QStringLiteral("locked.pdf")}),
                 QStringList());
    }

    void inheritedAttributesSurvive_data() {
        QTest::addColumn<QString>("operation");
        // The operations here rebuild or copy pages in different ways, and each has to bring along
        // what a page doesn't state itself.
        for (const char* id : {"pdf.repair", "pdf.merge", "pdf.split", "pdf.compress", "pdf.metadata"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }

    // Boxes, rotation and resources that pages inherit from their tree stay theirs in every output.
    void inheritedAttributesSurvive() {
        QFETCH(QString, operation);
        const QString folder = fresh(QStringLiteral("inherited"));
        // The first page states only its content: boxes and rotation come from the node above it,
        // and the font from the root two levels up. The second has a media box of its own, which
        // must win over the root's 612 × 792.
        const QString doc =
            writeRawPdf(folder + QStringLiteral("/doc.pdf"),
                        {"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 /MediaBox [0 0 612 792] /Resources << "
                         "/Font << /F1 3 0 R "
                         ">> >> >>",
                         kHelvetica,
                         "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /MediaBox [0 0 300 400] "
                         "/CropBox [10 10 290 390] "
                         "/Rotate 90 >>",
                         "<< /Type /Page /Parent 4 0 R /Contents 6 0 R >>",
                         streamObject("BT /F1 12 Tf 20 300 Td (Inherited) Tj ET"),
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R >>",
                         streamObject("BT /F1 12 Tf 20 100 Td (Own box) Tj ET")});
        const QString partner =
            makeTextPdf(folder + QStringLiteral("/partner.pdf"), {QStringLiteral("Partner")});
        // For merge the partner's page comes after the two looked at here, so the page numbers are
        // the same as for the others.
        const Attempt attempt = attemptOperation(operation, doc, partner);
        QVERIFY2(attempt.message.isEmpty(), qPrintable(attempt.message));
        const QList<OutputFile>& outputs = attempt.result.outputs;
        // The document's two pages: the first two of one output, or one part each.
        const QList<QPair<QString, int>> shown =
            outputs.size() == 2 ? QList<QPair<QString, int>>{{outputs[0].path(), 1}, {outputs[1].path(), 1}}
                                : QList<QPair<QString, int>>{{outputs[0].path(), 1}, {outputs[0].path(), 2}};
        // Reads one line of pdfinfo's report for one page; it also serves for the rotation, whose
        // line has the same form with "rot" as its name.
        const auto box = [](const QString& pdf, int page, const QString& name) {
            const QString info = QString::fromUtf8(
                mustRun(QStringLiteral("pdfinfo"),
                        {QStringLiteral("-box"), QStringLiteral("-f"), QString::number(page),
                         QStringLiteral("-l"), QString::number(page), pdf}));
            return QRegularExpression(name + QStringLiteral(":\\s+(.*)"))
                .match(info)
                .captured(1)
                .simplified();
        };
        // The nearer node's 300 × 400 applies to the first page, not the 612 × 792 of the root.
        QCOMPARE(box(shown[0].first, shown[0].second, QStringLiteral("MediaBox")),
                 QStringLiteral("0.00 0.00 300.00 400.00"));
        QCOMPARE(box(shown[0].first, shown[0].second, QStringLiteral("CropBox")),
                 QStringLiteral("10.00 10.00 290.00 390.00"));
        QCOMPARE(box(shown[0].first, shown[0].second, QStringLiteral("rot")), QStringLiteral("90"));
        QCOMPARE(box(shown[1].first, shown[1].second, QStringLiteral("MediaBox")),
                 QStringLiteral("0.00 0.00 200.00 200.00"));
        // The rotation belongs to the other branch of the tree and must not spread to this page.
        QCOMPARE(box(shown[1].first, shown[1].second, QStringLiteral("rot")), QStringLiteral("0"));
        for (const auto& [path, page] : shown) {
            QCOMPARE(qpdfCheck(path), 0);
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processFile(QFile::encodeName(path).constData());
            // getAttribute() looks up the tree when the page itself has no entry, so it makes no
            // difference whether an operation copies the resources to the page or keeps them in a
            // node above it.
            QPDFPageObjectHelper helper(pdf.getAllPages().at(static_cast<size_t>(page - 1)));
            QVERIFY(helper.getAttribute("/Resources", false).getKey("/Font").hasKey("/F1"));
        }
    }

    // The form's fields come along with the pages that show their widgets, values and all.
    void formsTravelWithTheirPages() {
        const QString folder = fresh(QStringLiteral("forms"));
        const QString form =
            writeRawPdf(folder + QStringLiteral("/form.pdf"),
                        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 8 0 R] /DA (/Helv 0 Tf "
                         "0 g) /DR << /Font << "
                         "/Helv 11 0 R >> >> >> >>",
                         "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /MediaBox [0 0 612 792] /Resources << "
                         "/Font << /F1 11 0 R "
                         ">> >> >>",
                         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R] >>",
                         streamObject("BT /F1 18 Tf 72 700 Td (Form page 1) Tj ET"),
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [72 600 272 620] "
                         "/P 3 0 R /DA (/Helv "
                         "12 Tf 0 g) >>",
                         "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [8 0 R] >>",
                         streamObject("BT /F1 18 Tf 72 700 Td (Form page 2) Tj ET"),
                         "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [72 "
                         "600 92 620] /P 6 0 R "
                         "/AP << /N << /Yes 9 0 R /Off 10 0 R >> >> >>",
                         streamObject("0 0 20 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 20] "),
                         streamObject("", "/Type /XObject /Subtype /Form /BBox [0 0 20 20] "), kHelvetica});
        const QString plain = makeTextPdf(folder + QStringLiteral("/plain.pdf"), {QStringLiteral("Plain")});
        // "name=value@page" for each field, in the form's order.
        const auto fields = [](const QString& pdf) {
            // QCOMPARE contains a plain return, which doesn't compile in a function that returns a
            // value. The inner lambda returns nothing; a failure is recorded and the listing goes
            // on.
            [&] { QCOMPARE(qpdfCheck(pdf), 0); }();
            const QJsonObject json =
                QJsonDocument::fromJson(
                    mustRun(QStringLiteral("qpdf"),
                            {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), pdf}))
                    .object();
            QStringList list;
            for (const QJsonValue field :
                 json[QStringLiteral("acroform")][QStringLiteral("fields")].toArray()) {
                list.append(field[QStringLiteral("fullname")].toString() + u'=' +
                            field[QStringLiteral("value")].toString() + u'@' +
                            QString::number(field[QStringLiteral("pageposfrom1")].toInt()));
            }
            return list;
        };
        // The text field holds a string, shown with qpdf's prefix "u:", while the check box holds
        // a name, shown with its slash.
        const QStringList both{QStringLiteral("name=u:Ada@1"), QStringLiteral("agree=/Yes@2")};
        QCOMPARE(fields(runOperation<PDFMergeOperation>({form, plain}).outputs.first().path()), both);
        // With the plain page in front the fields move one page further, and their values stay the
        // same.
        QCOMPARE(fields(runOperation<PDFMergeOperation>({plain, form}).outputs.first().path()),
                 (QStringList{QStringLiteral("name=u:Ada@2"), QStringLiteral("agree=/Yes@3")}));
        QCOMPARE(fields(runOperation<PDFRepairOperation>({form}).outputs.first().path()), both);
        // Each part gets the field of its own page only, and its position is page 1 of the part. A
        // form copied whole would list both fields in both parts.
        const OperationResult parts = runOperation<PDFSplitOperation>({form});
        QCOMPARE(parts.outputs.size(), 2);
        QCOMPARE(fields(parts.outputs[0].path()), QStringList{QStringLiteral("name=u:Ada@1")});
        QCOMPARE(fields(parts.outputs[1].path()), QStringList{QStringLiteral("agree=/Yes@1")});
    }

    void mergeNamesEveryInputItCouldNotUse_data() {
        QTest::addColumn<QByteArray>("bytes");  // empty: written from `objects`
        QTest::addColumn<QList<QByteArray>>("objects");
        QTest::addColumn<QString>("message");
        QTest::newRow("looped page tree")
            << QByteArray() << treeDocument(2, "2 0 R ") << QStringLiteral("x.pdf has a damaged page tree");
        QTest::newRow("no pages") << QByteArray() << treeDocument(0) << QStringLiteral("x.pdf has no pages.");
        // The page tree is an array instead of a dictionary; it has no pages but must not be read
        // as one.
        QTest::newRow("junk page tree")
            << QByteArray() << QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>", "[1 2 3]"}
            << QStringLiteral("x.pdf has no pages.");
        // The one row given as raw bytes, since there are no objects to write.
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.4\nnothing else\n") << QList<QByteArray>()
                                   << QStringLiteral("Couldn't read x.pdf.");
        QList<QByteArray> unknownFilter = treeDocument(1);
        // Index 4 is object 5, the content of the only page. The page could be copied, but its
        // content can't be read, so the file is refused with the advice to repair it.
        unknownFilter[4] = streamObject("no filter undoes this", "/Filter /NoSuchDecode ");
        QTest::newRow("content with an unknown filter")
            << QByteArray() << unknownFilter
            << QStringLiteral(
                   "The content of page 1 of x.pdf can't be decoded \u2014 run Repair PDF on it first.");
    }

    // An input merge cannot take a page from is a failure on stderr (exit 2), never left out
    // without a word; with no usable input at all the run fails.
    void mergeNamesEveryInputItCouldNotUse() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, objects);
        QFETCH(QString, message);
        const QString folder = fresh(QStringLiteral("merge-names"));
        const QString good = makeTextPdf(folder + QStringLiteral("/good.pdf"), {QStringLiteral("Good")});
        const QString bad = folder + QStringLiteral("/x.pdf");
        if (bytes.isEmpty()) {
            writeRawPdf(bad, objects);
        } else {
            writeFile(bad, bytes);
        }
        const ToolRun run =
            runTool(zintuBinary(), {QStringLiteral("run"), QStringLiteral("pdf.merge"), good, bad});
        const QString err = QString::fromUtf8(run.err);
        // One file merged and one failed, which is exit code 2.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(err.contains(QStringLiteral("x.pdf: ")) && err.contains(message), qPrintable(err));
        const QString merged = folder + QStringLiteral("/good (merged).pdf");
        // Standard output holds just the path of the result; the failure goes to the error stream.
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), merged);
        QCOMPARE(pageCount(merged), 1);
        QCOMPARE(qpdfCheck(merged), 0);

        // The same unusable file twice: no page is left to write, so the run fails as a whole.
        const ToolRun none =
            runTool(zintuBinary(), {QStringLiteral("run"), QStringLiteral("pdf.merge"), bad, bad});
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(QString::fromUtf8(none.err).contains(message), none.err.constData());
    }

    // Without a password nobody typed a wrong one: the message says one is needed, and where.
    void unlockSaysAPasswordIsNeeded() {
        const QString folder = fresh(QStringLiteral("unlock-needs"));
        const auto [plain, locked] = makeLockedPdf(folder);
        // From the command line no password can be given, so the sentence sends the person to the
        // window.
        const ToolRun headless =
            runTool(zintuBinary(), {QStringLiteral("run"), QStringLiteral("pdf.unlock"), locked});
        QCOMPARE(headless.exitCode, 1);
        QVERIFY2(QString::fromUtf8(headless.err)
                     .contains(QStringLiteral("locked.pdf needs a password: open it in the window.")),
                 headless.err.constData());
        QVERIFY(!headless.err.contains("Wrong password"));

        // In process the configuration exists but is empty, as when the field in the window was
        // left blank; the sentence then asks for typing it in.
        PDFPasswordConfig config;
        QCOMPARE(failureOf<PDFUnlockOperation>({locked}, &config).reason(),
                 QStringLiteral("locked.pdf needs a password: type it in first."));
        // Only a password that was given and doesn't fit is called wrong.
        config.password = QStringLiteral("wrong");
        QCOMPARE(failureOf<PDFUnlockOperation>({locked}, &config).reason(),
                 QStringLiteral("Wrong password for locked.pdf."));
        QCOMPARE(leftovers(folder, {QStringLiteral("plain.pdf"), QStringLiteral("locked.pdf")}),
                 QStringList());
    }

    // ---- configuration views ----

    void viewsLoadWithTheirConfigurations() {
        // The engine and the configurations are declared before the views and so outlive them; the
        // views refer to both.
        QQmlEngine engine;
        PDFSplitConfig split;
        // Without a file the page count has to be set by hand.
        split.pageCount = 7;
        PDFCropConfig crop;
        PDFPasswordConfig password;
        PDFBookmarksConfig bookmarks(4);
        PDFMetadataConfig metadata;
        const QList<QPair<QUrl, OperationConfig*>> views{{PDFSplitOperation::descriptor.view, &split},
                                                         {PDFCropOperation::descriptor.view, &crop},
                                                         {PDFEncryptOperation::descriptor.view, &password},
                                                         {PDFUnlockOperation::descriptor.view, &password},
                                                         {PDFBookmarksOperation::descriptor.view, &bookmarks},
                                                         {PDFMetadataOperation::descriptor.view, &metadata}};
        // The views are only created here, not shown. A mistake in the QML or a property that
        // doesn't exist shows up as a failed creation with its error text.
        for (const auto& [url, config] : views) {
            QQmlComponent component(&engine, url);
            std::unique_ptr<QObject> view(component.createWithInitialProperties(
                {{QStringLiteral("config"), QVariant::fromValue<QObject*>(config)},
                 {QStringLiteral("inputs"), QStringList()}}));
            QVERIFY2(view, qPrintable(url.toString() + u' ' + component.errorString()));
        }
    }

    void viewsEditTheirConfigurations() {
        QQmlEngine engine;
        const auto load = [&](const QUrl& url, QObject* config) {
            QQmlComponent component(&engine, url);
            auto* view = component.createWithInitialProperties(
                {{QStringLiteral("config"), QVariant::fromValue(config)},
                 {QStringLiteral("inputs"), QStringList()}});
            if (!view) qWarning() << component.errorString();
            return std::unique_ptr<QObject>(view);
        };
        // Setting the text from code doesn't emit textEdited, which is a signal for the person's
        // own typing, so both signals are sent by hand after it.
        const auto type = [](QObject* field, const QString& text) {
            field->setProperty("text", text);
            QMetaObject::invokeMethod(field, "textEdited");
            QMetaObject::invokeMethod(field, "editingFinished");
        };

        PDFMetadataConfig metadata;
        auto metadataView = load(PDFMetadataOperation::descriptor.view, &metadata);
        QVERIFY(metadataView);
        type(metadataView->findChild<QObject*>(QStringLiteral("keywordsField")), QStringLiteral("a, b"));
        QCOMPARE(metadata.keywords, QStringLiteral("a, b"));
        QCOMPARE(metadataView->findChild<QObject*>(QStringLiteral("keywordsField"))
                     ->property("placeholderText")
                     .toString(),
                 QStringLiteral("comma, separated"));

        PDFCropConfig crop;
        auto cropView = load(PDFCropOperation::descriptor.view, &crop);
        QVERIFY(cropView);
        // The number is written in the form of the current locale, where it may read "12,5",
        // because the field reads it that way.
        type(cropView->findChild<QObject*>(QStringLiteral("leftField")), QLocale().toString(12.5));
        QCOMPARE(crop.left, 12.5);
        // Text that is no number leaves the margin at its last good value.
        type(cropView->findChild<QObject*>(QStringLiteral("leftField")), QStringLiteral("twelve"));
        QCOMPARE(crop.left, 12.5);

        PDFPasswordConfig password;
        auto unlockView = load(PDFUnlockOperation::descriptor.view, &password);
        QVERIFY(unlockView);
        QObject* field = unlockView->findChild<QObject*>(QStringLiteral("passwordField"));
        // Unlock asks for the password the file has, and the placeholder has to say so.
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Current password"));
        type(field, QStringLiteral("open sesame"));
        QCOMPARE(password.password, QStringLiteral("open sesame"));

        PDFBookmarksConfig bookmarks(3);
        auto bookmarksView = load(PDFBookmarksOperation::descriptor.view, &bookmarks);
        QVERIFY(bookmarksView);
        // The button is pressed by its signal, and the new entry has to be in the configuration at
        // once, not only on screen.
        QMetaObject::invokeMethod(bookmarksView->findChild<QObject*>(QStringLiteral("addButton")), "clicked");
        QCOMPARE(bookmarks.entries().size(), 1);
        QObject* deleteButton =
            findNamed(qobject_cast<QQuickItem*>(bookmarksView.get()), QStringLiteral("deleteButton"));
        QVERIFY(deleteButton);
        QMetaObject::invokeMethod(deleteButton, "clicked");
        QCOMPARE(bookmarks.entries().size(), 0);

        PDFSplitConfig split;
        split.pageCount = 9;
        auto splitView = load(PDFSplitOperation::descriptor.view, &split);
        QVERIFY(splitView);
        // The control for pages per file can't go beyond the nine pages of the document.
        QCOMPARE(splitView->findChild<QObject*>(QStringLiteral("pagesPerChunk"))->property("to").toInt(), 9);
        QCOMPARE(
            splitView->findChild<QObject*>(QStringLiteral("pageCountLabel"))->property("text").toString(),
            QStringLiteral("9 pages"));
        // Each mode shows its own setting only.
        QQuickItem* chunkRow =
            splitView->findChild<QQuickItem*>(QStringLiteral("pagesPerChunk"))->parentItem();
        // The row around the control and the text field are watched together: before and after the
        // change of mode exactly one of them is visible.
        QQuickItem* ranges = splitView->findChild<QQuickItem*>(QStringLiteral("rangeText"));
        QVERIFY(chunkRow->isVisible() && !ranges->isVisible());
        chooseSegment(splitView->findChild<QObject*>(QStringLiteral("modePicker")), 1);
        // A failed check inside chooseSegment ended only that function, so the test has to stop
        // here itself.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(split.mode, PDFSplitConfig::Mode::ranges);
        QVERIFY(!chunkRow->isVisible() && ranges->isVisible());
        type(splitView->findChild<QObject*>(QStringLiteral("rangeText")), QStringLiteral("1-2"));
        QCOMPARE(split.rangeText, QStringLiteral("1-2"));
    }

    // Return runs at once, before the focused field sees the key; the margin on screen is the
    // one used all the same. A field left with text that is no number shows the margin again.
    void returnInAMarginRunsWithIt() {
        const QString folder = fresh(QStringLiteral("crop-return"));
        const QString page = makeTextPdf(folder + QStringLiteral("/page.pdf"), {QStringLiteral("One")},
                                         QPageSize(QSizeF(600, 800), QPageSize::Point));
        QQmlEngine engine;
        PDFCropConfig config;
        ViewInWindow shown(engine, PDFCropOperation::descriptor.view, &config);
        QVERIFY2(shown.shown(), qPrintable(shown.error));
        // The signal is declared in QML, so there is no member pointer for it and it is given by
        // its text.
        QSignalSpy runs(shown.keys.get(), SIGNAL(run()));

        shown.focusFirstField();
        // The focus may move only after the window has become active, so it is waited for.
        QTRY_COMPARE(shown.window.activeFocusItem(), shown.item(QStringLiteral("topField")));
        shown.type("15");
        // The shortcut takes the key, so the field isn't told that editing is finished. The value
        // has to be in the configuration from the typing alone.
        QTest::keyClick(&shown.window, Qt::Key_Return);
        QCOMPARE(runs.count(), 1);
        const OperationResult result = runOperation<PDFCropOperation>({page}, &config);
        // 15% of a height of 800 is 120, which leaves 680 as the upper edge.
        QCOMPARE(cropBox(result.outputs.first().path()), QStringLiteral("0.00 0.00 600.00 680.00"));

        QTest::keyClick(&shown.window, Qt::Key_Tab);
        // The field after the top one is the left margin. Leaving it with a word in it puts back
        // "0", the value still in force.
        shown.type("ten");
        QTest::keyClick(&shown.window, Qt::Key_Tab);
        QCOMPARE(shown.item(QStringLiteral("leftField"))->property("text").toString(), QStringLiteral("0"));
        QCOMPARE(config.left, 0.0);
        // The mistake in one field leaves the margin set in the other alone.
        QCOMPARE(config.top, 15.0);
    }

    // A value the run would refuse is named under its field as soon as it is set, in the words
    // of the run's refusal; a run it would not refuse shows nothing.
    void viewsSayWhyARunWouldBeRefused() {
        const QString folder = fresh(QStringLiteral("reasons"));
        const QString three =
            makeTextPdf(folder + QStringLiteral("/three.pdf"), pageTexts(QStringLiteral("P"), 3));
        const QString locked = folder + QStringLiteral("/locked.pdf");
        mustRun(QStringLiteral("qpdf"),
                {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                 QStringLiteral("256"), QStringLiteral("--"), three, locked});
        QQmlEngine engine;
        // A label that is missing or hidden counts as no reason shown, whatever text it holds.
        const auto shownReason = [](ViewInWindow& shown, const QString& name) {
            QQuickItem* label = shown.item(name);
            return label && label->isVisible() ? label->property("text").toString() : QString();
        };

        auto split = PDFSplitOperation::makeConfig(inputsFor({three}));
        ViewInWindow splitView(engine, PDFSplitOperation::descriptor.view, split.get(), {three});
        QVERIFY2(splitView.shown(), qPrintable(splitView.error));
        // Index 1 is the mode with typed ranges; its field is hidden until then and couldn't take
        // the focus.
        chooseSegment(splitView.item(QStringLiteral("modePicker")), 1);
        if (QTest::currentTestFailed()) return;
        QQuickItem* ranges = splitView.item(QStringLiteral("rangeText"));
        ranges->forceActiveFocus();
        QCOMPARE(shownReason(splitView, QStringLiteral("rangeProblem")), QString());  // nothing typed yet
        // The document has three pages, so 4-9 matches none of them.
        splitView.type("4-9");
        // The expected words come from a real run with the same configuration, so the view and the
        // operation can't drift apart unnoticed.
        const QString refused = failureOf<PDFSplitOperation>({three}, split.get()).reason();
        QCOMPARE(shownReason(splitView, QStringLiteral("rangeProblem")), refused);
        // A screen reader gets the reason as the field's description, not only as a label
        // somewhere below it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(ranges);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Description), refused);
        // One usable entry is enough for a run, so the reason disappears although 4-9 still
        // matches nothing.
        splitView.type("2, 4-9");
        QCOMPARE(shownReason(splitView, QStringLiteral("rangeProblem")), QString());

        PDFCropConfig crop;
        ViewInWindow cropView(engine, PDFCropOperation::descriptor.view, &crop);
        QVERIFY2(cropView.shown(), qPrintable(cropView.error));
        cropView.item(QStringLiteral("leftField"))->forceActiveFocus();
        // 60% from the left and 40% from the right leave nothing; with 39.5 half a percent remains
        // and the reason goes away.
        cropView.type("60");
        QTest::keyClick(&cropView.window, Qt::Key_Tab);
        cropView.type("40");
        QCOMPARE(shownReason(cropView, QStringLiteral("marginsProblem")),
                 failureOf<PDFCropOperation>({three}, &crop).reason());
        cropView.type("39.5");
        QCOMPARE(shownReason(cropView, QStringLiteral("marginsProblem")), QString());

        // Protect needs a password; unlock needs one for a file that opens only with one.
        auto protect = PDFEncryptOperation::makeConfig(inputsFor({three}));
        ViewInWindow protectView(engine, PDFEncryptOperation::descriptor.view, protect.get());
        QVERIFY2(protectView.shown(), qPrintable(protectView.error));
        // An empty field that has just got the focus isn't criticised yet; only leaving it empty
        // shows the reason.
        protectView.focusFirstField();
        QCOMPARE(shownReason(protectView, QStringLiteral("passwordProblem")), QString());
        protectView.view->forceActiveFocus();  // the field left empty
        QCOMPARE(shownReason(protectView, QStringLiteral("passwordProblem")),
                 failureOf<PDFEncryptOperation>({three}, protect.get()).reason());
        // Made from a plain and a locked file: one that needs a password is enough to ask for it.
        auto unlock = PDFUnlockOperation::makeConfig(inputsFor({three, locked}));
        ViewInWindow unlockView(engine, PDFUnlockOperation::descriptor.view, unlock.get());
        QVERIFY2(unlockView.shown(), qPrintable(unlockView.error));
        unlockView.focusFirstField();
        // One letter is typed and then deleted, so the field is empty after an edit. While the
        // letter is there no reason is shown, as only a run can tell whether it is the right
        // password.
        unlockView.type("u");
        QCOMPARE(shownReason(unlockView, QStringLiteral("passwordProblem")), QString());
        QTest::keyClick(&unlockView.window, Qt::Key_Backspace);
        QCOMPARE(shownReason(unlockView, QStringLiteral("passwordProblem")),
                 failureOf<PDFUnlockOperation>({locked}, unlock.get()).reason());
        // No file needs a password here, so an empty one is no problem.
        auto unlockPlain = PDFUnlockOperation::makeConfig(inputsFor({three}));
        QCOMPARE(unlockPlain->problem(), QString());
    }

    // Labels show whole, fields take the rest of the width, and a scroll bar shows only for rows
    // that do not fit.
    void viewsLayOutWholeLabels() {
        QQmlEngine engine;
        PDFMetadataConfig metadata;
        ViewInWindow metadataView(engine, PDFMetadataOperation::descriptor.view, &metadata);
        QVERIFY2(metadataView.shown(), qPrintable(metadataView.error));
        // Its left edge stands for the column of fields, against which the four labels are
        // measured.
        QQuickItem* keywordsField = metadataView.item(QStringLiteral("keywordsField"));
        for (const char* name : {"Title", "Author", "Subject", "Keywords"}) {
            QQuickItem* label = findText(metadataView.view.get(), QString::fromLatin1(name));
            QVERIFY(label);
            // The implicit width is what the whole text needs; a narrower label would be cut or
            // shortened.
            QVERIFY2(label->width() >= label->implicitWidth(), name);
            // A label must end before the fields begin, or the two would overlap.
            QVERIFY2(sceneRect(label).right() <= sceneRect(keywordsField).left(), name);
        }
        // The window is 440 wide and the view 420, so a field that fills its row ends at 400 or
        // beyond.
        QVERIFY(sceneRect(keywordsField).right() >= 400);

        PDFCropConfig crop;
        ViewInWindow cropView(engine, PDFCropOperation::descriptor.view, &crop);
        QVERIFY2(cropView.shown(), qPrintable(cropView.error));
        for (const char* name : {"Top", "Left", "Right", "Bottom"}) {
            QQuickItem* label = findText(cropView.view.get(), QString::fromLatin1(name));
            QVERIFY2(label && label->width() >= label->implicitWidth(), name);
        }

        PDFBookmarksConfig bookmarks(5);
        ViewInWindow bookmarksView(engine, PDFBookmarksOperation::descriptor.view, &bookmarks);
        QVERIFY2(bookmarksView.shown(), qPrintable(bookmarksView.error));
        QMetaObject::invokeMethod(bookmarksView.item(QStringLiteral("addButton")), "clicked");
        QQuickItem* title = nullptr;
        // The row for the new entry may be created a little later than the entry itself, so the
        // field is waited for.
        QTRY_VERIFY((title = bookmarksView.item(QStringLiteral("titleField"))) != nullptr);
        // Width without padding against the width of the text: the title "New bookmark" has to be
        // readable as a whole.
        QTRY_VERIFY(title->width() - title->property("leftPadding").toReal() -
                        title->property("rightPadding").toReal() >=
                    title->property("contentWidth").toReal());
        // Looks for the vertical scroll bar among the list's children. One that is faded out or
        // hidden counts as not shown.
        const auto scrollBarShown = [&] {
            for (QQuickItem* item :
                 bookmarksView.item(QStringLiteral("bookmarkList"))->findChildren<QQuickItem*>()) {
                if (item->inherits("QQuickScrollBar") &&
                    item->property("orientation").toInt() == Qt::Vertical)
                    return item->isVisible() && item->opacity() > 0;
            }
            return false;
        };
        QVERIFY(!scrollBarShown());
        // Nine entries in all, more than fit in a window 480 high.
        for (int i = 0; i < 8; ++i)
            QMetaObject::invokeMethod(bookmarksView.item(QStringLiteral("addButton")), "clicked");
        QTRY_VERIFY(scrollBarShown());
    }

    // The panel gives the focus to a view's first field; Tab then follows reading order through
    // every field of the view.
    void viewsTabInReadingOrder() {
        QQmlEngine engine;
        PDFSplitConfig split;
        split.pageCount = 7;
        PDFCropConfig crop;
        PDFPasswordConfig password;
        PDFBookmarksConfig bookmarks(4);
        // Two entries, so that the chain has to go through the first row completely before it
        // enters the second.
        bookmarks.append(QStringLiteral("Intro"), 1);
        bookmarks.append(QStringLiteral("End"), 4);
        PDFMetadataConfig metadata;
        // The expected names in the order of the Tab key. The two segments of the split view have
        // no object name and are listed by their text.
        const QList<std::tuple<QUrl, OperationConfig*, QStringList>> views{
            {PDFSplitOperation::descriptor.view,
             &split,
             {QStringLiteral("Every N pages"), QStringLiteral("Page ranges"),
              QStringLiteral("pagesPerChunk")}},
            {PDFCropOperation::descriptor.view,
             &crop,
             {QStringLiteral("topField"), QStringLiteral("leftField"), QStringLiteral("rightField"),
              QStringLiteral("bottomField")}},
            {PDFEncryptOperation::descriptor.view, &password, {QStringLiteral("passwordField")}},
            {PDFUnlockOperation::descriptor.view, &password, {QStringLiteral("passwordField")}},
            {PDFBookmarksOperation::descriptor.view,
             &bookmarks,
             {QStringLiteral("titleField"), QStringLiteral("pageStepper"), QStringLiteral("deleteButton"),
              QStringLiteral("titleField"), QStringLiteral("pageStepper"), QStringLiteral("deleteButton"),
              QStringLiteral("addButton")}},
            {PDFMetadataOperation::descriptor.view,
             &metadata,
             {QStringLiteral("titleField"), QStringLiteral("authorField"), QStringLiteral("subjectField"),
              QStringLiteral("keywordsField")}}};
        for (const auto& [url, config, expected] : views) {
            ViewInWindow shown(engine, url, config);
            QVERIFY2(shown.shown(), qPrintable(shown.error));
            // The chain starts at the field the panel would focus and ends when it comes round.
            const QList<QQuickItem*> chain = shown.tabChain();
            QStringList names;
            for (QQuickItem* item : chain) {
                // A control's inner text item counts as the control.
                QQuickItem* parent = item->parentItem();
                // An editable control such as a stepper gives the focus to a text item inside it
                // that has no name; the control around it is the one to be named.
                if (item->objectName().isEmpty() && parent &&
                    parent->property("contentItem").value<QQuickItem*>() == item)
                    item = parent;
                names.append(item->objectName().isEmpty() ? item->property("text").toString()
                                                          : item->objectName());
            }
            QCOMPARE(names, expected);
            // The names alone don't tell where the items lie. This compares the positions of
            // neighbours, so a view that is rearranged without its Tab order is noticed.
            for (qsizetype i = 1; i < chain.size(); ++i)
                QVERIFY2(readsBefore(chain[i - 1], chain[i]), qPrintable(url.toString() + u' ' + names[i]));
        }
    }

    // ---- compress ----

    void compressionSummaries() {
        // One million of three million bytes saved is 33%. Sizes are in decimal units, with 1 MB
        // as a million bytes.
        QCOMPARE(compressionSummary(3'000'000, 2'000'000),
                 QStringLiteral("Compressed 3 MB \u2192 2 MB (33% smaller)."));
        // 0.6% saved isn't called a compression. Further down 99 of 100 bytes is a saving of 1%,
        // which is.
        QCOMPARE(compressionSummary(1'000'000, 994'000),
                 QStringLiteral("Optimised for screen (1 MB \u2192 994 KB \u2014 already compact)."));
        // A result larger than its input gets the same words and no negative percentage.
        QCOMPARE(compressionSummary(500'000, 600'000),
                 QStringLiteral("Optimised for screen (500 KB \u2192 600 KB \u2014 already compact)."));
        // An empty input must not lead to a division by zero when the percentage is worked out.
        QCOMPARE(compressionSummary(0, 0),
                 QStringLiteral("Optimised for screen (Zero KB \u2192 Zero KB \u2014 already compact)."));
        QCOMPARE(compressionSummary(100, 99),
                 QStringLiteral("Compressed 100 bytes \u2192 99 bytes (1% smaller)."));
    }

    void compressBringsPhotosToScreenResolution() {
        const QString folder = fresh(QStringLiteral("compress"));
        // A photo-like picture: smooth noise, 3000 × 4000 pixels.
        const QString noise = folder + QStringLiteral("/noise.v"),
                      blurred = folder + QStringLiteral("/blurred.v");
        const QString photo = folder + QStringLiteral("/photo.jpg");
        mustRun(QStringLiteral("vips"),
                {QStringLiteral("gaussnoise"), noise, QStringLiteral("3000"), QStringLiteral("4000"),
                 QStringLiteral("--mean"), QStringLiteral("128"), QStringLiteral("--sigma"),
                 QStringLiteral("60")});
        // Plain noise is nothing like a photo and would hardly compress as JPEG; the blur gives it
        // smooth areas.
        mustRun(QStringLiteral("vips"), {QStringLiteral("gaussblur"), noise, blurred, QStringLiteral("4")});
        mustRun(QStringLiteral("vips"), {QStringLiteral("colourspace"), blurred,
                                         photo + QStringLiteral("[Q=92]"), QStringLiteral("srgb")});
        QFile jpegFile(photo);
        QVERIFY(jpegFile.open(QIODevice::ReadOnly));
        // The bytes of the JPEG file go into the PDF unchanged, as a stream with the filter
        // /DCTDecode.
        const std::string jpeg = jpegFile.readAll().toStdString();

        // Ten 10 × 13.3 inch pages, each with its own copy of the photo filling it (300 ppi) and a
        // line of text; page 1 also has a small lossless grey ramp shown at 400 ppi.
        const QString scans = folder + QStringLiteral("/scans.pdf");
        {
            QPDF pdf;
            pdf.emptyPDF();
            QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
            std::string ramp;
            // The largest value is (399 + 399) / 4 = 199, so each pixel fits in a byte.
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 400; ++x) ramp.push_back(static_cast<char>((x + y) / 4));
            QPDFObjectHandle rampImage = QPDFObjectHandle::newStream(&pdf, ramp);
            rampImage.replaceDict(
                QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 400 /Height 400 "
                                        "/ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
            // A new stream for each page, so the ten photos are separate objects and there is
            // nothing to gain from sharing them.
            for (int i = 1; i <= 10; ++i) {
                QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, jpeg);
                image.replaceDict(QPDFObjectHandle::parse(
                    "<< /Type /XObject /Subtype /Image /Width 3000 /Height 4000 "
                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>"));
                // The picture is scaled to 720 × 960 points, 10 inches across for 3000 pixels,
                // which gives 300 pixels per inch.
                std::string content = "q 720 0 0 960 0 0 cm /Im0 Do Q BT /F1 14 Tf 40 40 Td (Photo page " +
                                      std::to_string(i) + ") Tj ET";
                // 72 points are one inch, so the 400 pixels of the ramp are shown at 400 per inch.
                if (i == 1) content += " q 72 0 0 72 500 20 cm /Ramp Do Q";
                QPDFObjectHandle page = pdf.makeIndirectObject(
                    QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 720 960] >>"));
                QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
                QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                xobjects.replaceKey("/Im0", image);
                if (i == 1) xobjects.replaceKey("/Ramp", rampImage);
                resources.replaceKey("/XObject", xobjects);
                resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
                resources.getKey("/Font").replaceKey("/F1", font);
                page.replaceKey("/Resources", resources);
                page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
                // The false means that the page is added at the end, not in front.
                QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
            }
            // The writer keeps the name's pointer until it is done.
            const QByteArray target = QFile::encodeName(scans);
            QPDFWriter writer(pdf, target.constData());
            writer.write();
        }

        const OperationResult result = runOperation<PDFCompressOperation>({scans});
        QCOMPARE(fileNames(result), QStringList{QStringLiteral("scans (compressed).pdf")});
        const QString compressed = result.outputs.first().path();
        const qint64 before = QFileInfo(scans).size(), after = QFileInfo(compressed).size();
        // The output must have half the size of the input or less.
        QVERIFY2(after * 2 <= before, qPrintable(QString::number(before) + u' ' + QString::number(after)));
        QCOMPARE(result.summary.value(), compressionSummary(before, after));
        QVERIFY(result.summary->startsWith(QStringLiteral("Compressed ")));
        QCOMPARE(qpdfCheck(compressed), 0);
        // Only the pictures may change: the text has to come out byte for byte the same.
        QCOMPARE(pdftotext(compressed).toUtf8(), pdftotext(scans).toUtf8());

        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        const QStringList rows =
            QString::fromUtf8(mustRun(QStringLiteral("pdfimages"), {QStringLiteral("-list"), compressed}))
                .split(u'\n', Qt::SkipEmptyParts)
                .mid(2);
        // Ten photos and the ramp, after the two header lines have been cut off.
        QCOMPARE(rows.size(), 11);
        for (const QString& row : rows) {
            const QStringList cells = row.split(u' ', Qt::SkipEmptyParts);
            // Columns 12 and 13 are the resolutions across and down. The picture must have been
            // brought down to about 150 pixels per inch, with a little room for rounding, and not
            // far below it.
            QVERIFY2(cells[12].toInt() <= 155 && cells[13].toInt() <= 155, qPrintable(row));
            QVERIFY2(cells[12].toInt() >= 140, qPrintable(row));
            // Column 8 is the encoding; the ramp, stored without loss in the input, is a JPEG now
            // too.
            QCOMPARE(cells[8], QStringLiteral("jpeg"));
        }

        // Compressed twice into the same folder; a second input that is not a PDF is named as a
        // failure, and the first result stays and is reported.
        const QString text = makeTextPdf(folder + QStringLiteral("/text.pdf"), {QStringLiteral("Only text")});
        QCOMPARE(fileNames(runOperation<PDFCompressOperation>({text})), QStringList{"text (compressed).pdf"});
        const QString broken = folder + QStringLiteral("/broken.pdf");
        writeFile(broken, "nothing here");
        // The good file comes first and its name is taken by the run before, so it gets a counter.
        const OperationResult mixed = runOperation<PDFCompressOperation>({text, broken});
        QCOMPARE(fileNames(mixed), QStringList{"text (compressed) (1).pdf"});
        QCOMPARE(mixed.failures.size(), 1);
        QCOMPARE(mixed.failures.first().message, QStringLiteral("Couldn't read broken.pdf."));
        QCOMPARE(pdftotext(folder + QStringLiteral("/text (compressed) (1).pdf")).trimmed(),
                 QStringLiteral("Only text"));
        // With the broken file alone there is no output, so the same problem is thrown as the
        // error of the run and not listed as a failure.
        QCOMPARE(failureOf<PDFCompressOperation>({broken}).kind(), OperationError::Kind::readFailed);
    }
};

// Supplies main() with an application object and runs the slots. The class with Q_OBJECT is
// defined in a .cpp file, so the code moc generates for it has to be included after the class.
QTEST_MAIN(PdfTest)
#include "tst_pdf.moc"
