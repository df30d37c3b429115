#include "OperationRuns.h"
#include "TestOperations.h"
#include "TestTools.h"
#include "framework/ByteCount.h"
#include "framework/DisplayText.h"
#include "framework/InputRefusal.h"
#include "framework/InputRule.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"
#include "framework/OperationRunner.h"
#include "framework/OutputFolder.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"
#include "framework/SpillFile.h"
#include "framework/StaleTemporaries.h"
#include "platform/LocalNames.h"
#include "platform/Settings.h"
#include "platform/TempFolders.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <functional>
#include <set>
#include <thread>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList fileNames(const QList<OutputFile>& outputs) {
    QStringList names;
    for (const OutputFile& o : outputs) names.append(QFileInfo(o.path()).fileName());
    return names;
}

// Inputs described without files: "notes.txt" (its type from its name), "photo.heic|image/heif"
// (the type given), "photos/" (a folder).
InputList describedInputs(const QStringList& descriptions) {
    InputList inputs;
    for (const QString& description : descriptions) {
        InputFile input;
        QString name = description.section(u'|', 0, 0);
        input.isDirectory = name.endsWith(u'/');
        if (input.isDirectory) name.chop(1);
        input.url = QUrl::fromLocalFile(QStringLiteral("/inputs/") + name);
        // "box/a.txt" was found in the dropped folder box.
        if (name.contains(u'/')) input.droppedFolder = QStringLiteral("/inputs/") + name.section(u'/', 0, 0);
        input.setContentType(input.isDirectory ? ContentType::fromMimeName(QStringLiteral("inode/directory"))
                             : description.contains(u'|')
                                 ? ContentType::fromMimeName(description.section(u'|', 1))
                                 : ContentType::forFileName(name));
        inputs.append(input);
    }
    return inputs;
}

int checkCalls = 0;
bool checkTwoInputs(const InputList& inputs) {
    ++checkCalls;
    return inputs.size() == 2;
}

template <class E>
std::optional<E> errorOf(const RunOutcome& outcome) {
    try {
        outcome.get();
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

Q_DECLARE_METATYPE(zintu::Accepts)

class FrameworkTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
    QStringList m_files;  // a.txt ... h.txt

private Q_SLOTS:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_config.path() + "/state"));
        for (char c = 'a'; c <= 'h'; ++c) {
            const QString path = m_dir.filePath(QString(QLatin1Char(c)) + QStringLiteral(".txt"));
            writeFile(path, QByteArray(1, c));
            m_files.append(path);
        }
    }

    void cleanup() {
        OperationRunner::shared().setMaxConcurrentFiles(0);
        ScriptedPerFileOperation::calls = 0;
    }

    void errorMessages_data() {
        QTest::addColumn<OperationError>("error");
        QTest::addColumn<QString>("message");
        // A folder that is there: one that is gone is said to have been removed.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Reports"))));
        const QUrl folder = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Reports")) + u'/');
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/x/Q3 report.pdf"));
        QTest::newRow("unsupported") << OperationError::unsupportedInput(QStringLiteral("Bad config."))
                                     << QStringLiteral("Zintu can't run this on these files. Bad config.");
        QTest::newRow("read folder") << OperationError::readFailed(folder,
                                                                   QStringLiteral("EACCES secret detail"))
                                     << QStringLiteral("Couldn't read Reports.");
        QTest::newRow("write") << OperationError::writeFailed(file, QStringLiteral("ENOSPC"))
                               << QStringLiteral("Couldn't write Q3 report.pdf.");
        QTest::newRow("write, disk full")
            << OperationError::writeFailed(file, ENOSPC)
            << QStringLiteral("Couldn't write Q3 report.pdf \u2014 the disk is full.");
        QTest::newRow("write, quoted by a library")
            << OperationError::writeFailed(file, QStringLiteral("unable to write: Permission denied"))
            << QStringLiteral("Couldn't write Q3 report.pdf \u2014 permission denied.");
        QTest::newRow("write, long name")
            << OperationError::writeFailed(file, ENAMETOOLONG)
            << QStringLiteral("Couldn't write Q3 report.pdf \u2014 the name is too long.");
        QTest::newRow("write, size limit")
            << OperationError::writeFailed(file, EFBIG)
            << QStringLiteral("Couldn't write Q3 report.pdf \u2014 the file is too large.");
        QTest::newRow("engine") << OperationError::engineFailed(QStringLiteral("batch"), QStringLiteral("x"))
                                << QStringLiteral("Something went wrong during batch.");
        QTest::newRow("engine, cause known")
            << OperationError::failedBecause(QStringLiteral("qr"),
                                             QStringLiteral("No QR code found in scan.png."))
            << QStringLiteral("No QR code found in scan.png.");
        QTest::newRow("access") << OperationError::sandboxAccessDenied(file)
                                << QStringLiteral("Zintu lost access to Q3 report.pdf. Drag it in again.");
        QTest::newRow("cancelled") << OperationError::cancelled() << QStringLiteral("Operation cancelled.");
    }
    void errorMessages() {
        QFETCH(OperationError, error);
        QFETCH(QString, message);
        QCOMPARE(error.userMessage(), message);
        QVERIFY(!error.userMessage().contains(QChar(0x2019)));  // these texts use the plain apostrophe
    }

    void categories() {
        QCOMPARE(allOperationCategories().size(), 17);
        for (OperationCategory c : allOperationCategories())
            QCOMPARE(operationCategoryFromRawValue(rawValue(c)), c);
        QCOMPARE(displayName(OperationCategory::text), QStringLiteral("Text & Data"));
        QCOMPARE(displayName(OperationCategory::time), QStringLiteral("Time & Units"));
        QVERIFY(!operationCategoryFromRawValue(QStringLiteral("PDF")));
        QVERIFY(!operationCategoryFromRawValue(QString()));
    }

    void batchSummary_data() {
        QTest::addColumn<int>("ok");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("summary");
        QTest::newRow("two of five") << 3 << QStringList{QStringLiteral("b.pdf"), QStringLiteral("d.pdf")}
                                     << QStringLiteral(
                                            "Created 3 of 5. 2 couldn't be processed: b.pdf, d.pdf.");
        QTest::newRow("three") << 1
                               << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
                               << QStringLiteral("Created 1 of 4. 3 couldn't be processed: a, b, c.");
        QTest::newRow("seven") << 1
                               << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                              QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                              QStringLiteral("7")}
                               << QStringLiteral(
                                      "Created 1 of 8. 7 couldn't be processed: 1, 2, 3, +4 more.");
    }
    void batchSummary() {
        QFETCH(int, ok);
        QFETCH(QStringList, failed);
        QFETCH(QString, summary);
        QList<FileFailure> failures;
        for (const QString& name : failed) failures.append({QUuid::createUuid(), name, QStringLiteral("x")});
        QCOMPARE(OperationRunner::batchSummary(ok, failures), summary);
    }

    void batchOfNothingFails() {
        ScriptedPerFileOperation::work = [](const InputFile&, OperationContext&) -> OutputFile { return {}; };
        OperationContext context(7);
        const auto error = errorOf<OperationError>(
            runOutcome(OperationType::of<ScriptedPerFileOperation>(), {}, nullptr, context));
        QVERIFY(error);
        QCOMPARE(error->kind(), OperationError::Kind::engineFailed);
        QCOMPARE(error->stage(), QStringLiteral("batch"));
        QCOMPARE(error->underlying(), QStringLiteral("Couldn't process these files."));
        QCOMPARE(context.progress().totalUnitCount(), 1);
    }

    // Which files fail, and how, decides the batch's outcome.
    void batchFailures() {
        OperationRunner::shared().setMaxConcurrentFiles(1);  // completion order = input order
        const InputList inputs = inputsFor(m_files);         // a ... h
        const auto failWith = [](std::function<bool(QChar)> fails, bool foreign) {
            ScriptedPerFileOperation::work = [=](const InputFile& input, OperationContext&) -> OutputFile {
                if (fails(input.fileName().at(0))) {
                    if (foreign) throw std::runtime_error("boom");
                    throw OperationError::readFailed(input.url, QStringLiteral("detail"));
                }
                return OutputFile::primary(QStringLiteral("/out/") + input.fileName());
            };
        };
        const OperationType& type = OperationType::of<ScriptedPerFileOperation>();

        // Two of five fail: the others come through with a summary naming both.
        failWith([](QChar c) { return c == u'b' || c == u'd'; }, false);
        RunOutcome outcome = runOutcome(type, inputs.mid(0, 5), nullptr, OperationContext(5));
        QCOMPARE(fileNames(outcome.get().outputs), (QStringList{"a.txt", "c.txt", "e.txt"}));
        QCOMPARE(outcome.get().failures.size(), 2);
        QCOMPARE(outcome.get().failures[0].fileName, QStringLiteral("b.txt"));
        QCOMPARE(outcome.get().failures[0].message, QStringLiteral("Couldn't read b.txt."));
        QCOMPARE(*outcome.get().summary,
                 QStringLiteral("Created 3 of 5. 2 couldn't be processed: b.txt, d.txt."));

        // Seven fail and one succeeds: three named, then the count of the rest.
        failWith([](QChar c) { return c != u'e'; }, false);
        outcome = runOutcome(type, inputs, nullptr, OperationContext(8));
        QCOMPARE(*outcome.get().summary,
                 QStringLiteral("Created 1 of 8. 7 couldn't be processed: a.txt, b.txt, c.txt, +4 more."));

        // Nothing succeeds and the errors are not ours: the batch error, which the person reads as
        // the files that could not be processed, never as the stage's name.
        failWith([](QChar) { return true; }, true);
        auto error =
            errorOf<OperationError>(runOutcome(type, inputs.mid(0, 3), nullptr, OperationContext(3)));
        QVERIFY(error);
        QCOMPARE(error->stage(), QStringLiteral("batch"));
        QCOMPARE(error->userMessage(), QStringLiteral("Couldn't process these files."));
        error = errorOf<OperationError>(runOutcome(type, inputs.mid(2, 1), nullptr, OperationContext(1)));
        QVERIFY(error);
        QCOMPARE(error->userMessage(), QStringLiteral("Couldn't process c.txt."));

        // Memory that runs out is the file's size, said in the words every operation uses for it.
        ScriptedPerFileOperation::work = [](const InputFile& input, OperationContext&) -> OutputFile {
            if (input.fileName() == u"b.txt") throw std::bad_alloc();
            return OutputFile::primary(QStringLiteral("/out/") + input.fileName());
        };
        outcome = runOutcome(type, inputs.mid(0, 2), nullptr, OperationContext(2));
        QCOMPARE(outcome.get().failures.size(), 1);
        QCOMPARE(outcome.get().failures[0].message, QStringLiteral("b.txt is too large to process."));

        // Nothing succeeds with our errors: the first one, unchanged, with every file's failure
        // beside it.
        failWith([](QChar) { return true; }, false);
        const RunOutcome failed = runOutcome(type, inputs.mid(1, 3), nullptr, OperationContext(3));
        error = errorOf<OperationError>(failed);
        QVERIFY(error);
        QCOMPARE(*error, OperationError::readFailed(inputs[1].url, QStringLiteral("detail")));
        const auto batch = errorOf<FailedBatch>(failed);
        QVERIFY(batch);
        QStringList reasons;
        for (const FileFailure& failure : batch->failures()) reasons.append(failure.message);
        QCOMPARE(reasons,
                 (QStringList{"Couldn't read b.txt.", "Couldn't read c.txt.", "Couldn't read d.txt."}));
    }

    // A file whose step made nothing, left nothing out and noted nothing is a failure named with
    // its reason, never a file the run forgets; a note or a left-out item is an account of it.
    void fileThatMakesNothingIsNamed() {
        OperationRunner::shared().setMaxConcurrentFiles(1);
        ScriptedPerFileOperation::work = [](const InputFile& input, OperationContext&) -> FileResult {
            FileResult made;
            switch (input.fileName().at(0).unicode()) {
                case u'a':
                    return OutputFile::primary(QStringLiteral("/out/a.txt"));
                case u'c':
                    made.notes.append(QStringLiteral("c.txt needed nothing."));
                    break;
                case u'd':
                    made.leftOut.append({QUuid::createUuid(), input.fileName(), QStringLiteral("no room"),
                                         QStringLiteral("d.inner")});
                    break;
                default:
                    break;  // b.txt, e.txt: nothing at all
            }
            return made;
        };
        const OperationType& type = OperationType::of<ScriptedPerFileOperation>();
        const RunOutcome outcome =
            runOutcome(type, inputsFor(m_files.mid(0, 4)), nullptr, OperationContext(4));
        const OperationResult& result = outcome.get();
        QCOMPARE(fileNames(result.outputs), QStringList{"a.txt"});
        QStringList failed;
        for (const FileFailure& failure : result.failures)
            failed.append(failure.fileName + u' ' + failure.message);
        QCOMPARE(failed, (QStringList{"b.txt Nothing was made from b.txt.", "d.txt no room"}));
        QCOMPARE(*result.summary, QStringLiteral("Created 3 of 4. 1 couldn't be processed: b.txt. 1 item was "
                                                 "left out: d.inner. c.txt needed nothing."));

        // Alone, it fails the run with the same sentence.
        const auto error =
            errorOf<OperationError>(runOutcome(type, inputsFor({m_files[4]}), nullptr, OperationContext(1)));
        QVERIFY(error);
        QCOMPARE(error->userMessage(), QStringLiteral("Nothing was made from e.txt."));
    }

    // What files leave out and note reaches the result in input order, whatever order they finish in.
    void batchMergesLeftOutItemsAndNotes() {
        OperationRunner::shared().setMaxConcurrentFiles(8);
        QSemaphore lastDone;
        ScriptedPerFileOperation::work = [&](const InputFile& input, OperationContext&) -> FileResult {
            const QChar c = input.fileName().at(0);
            if (c == u'a' && !lastDone.tryAcquire(1, kEventually))
                throw std::runtime_error("e never finished");
            if (c == u'b') throw OperationError::readFailed(input.url, QStringLiteral("detail"));
            FileResult made = OutputFile::primary(QStringLiteral("/out/") + input.fileName());
            if (c == u'a' || c == u'c') made.notes.append(input.fileName() + QStringLiteral(": noted."));
            if (c == u'c' || c == u'd')
                made.leftOut.append({QUuid::createUuid(), input.fileName(), QStringLiteral("no room"),
                                     QString(c) + QStringLiteral(".inner")});
            if (c == u'e') lastDone.release();
            return made;
        };
        const RunOutcome outcome = runOutcome(OperationType::of<ScriptedPerFileOperation>(),
                                              inputsFor(m_files.mid(0, 5)), nullptr, OperationContext(5));
        const OperationResult& result = outcome.get();
        QCOMPARE(result.outputs.size(), 4);
        QStringList failed;
        for (const FileFailure& failure : result.failures)
            failed.append(failure.fileName + u'/' + failure.item);
        QCOMPARE(failed, (QStringList{"b.txt/", "c.txt/c.inner", "d.txt/d.inner"}));
        QCOMPARE(*result.summary,
                 QStringLiteral("Created 4 of 5. 1 couldn't be processed: b.txt. 2 items were "
                                "left out: c.inner, d.inner. a.txt: noted. c.txt: noted."));

        // Notes alone: the outputs named, then the notes.
        ScriptedPerFileOperation::work = [](const InputFile& input, OperationContext&) -> FileResult {
            FileResult made = OutputFile::primary(QStringLiteral("/out/") + input.fileName());
            made.notes.append(QStringLiteral("Noted."));
            return made;
        };
        QCOMPARE(*runOutcome(OperationType::of<ScriptedPerFileOperation>(), inputsFor(m_files.mid(0, 1)),
                             nullptr, OperationContext(1))
                      .get()
                      .summary,
                 QStringLiteral("Created a.txt. Noted."));
    }

    void batchConcurrencyIsBounded() {
        OperationRunner::shared().setMaxConcurrentFiles(3);
        std::atomic<int> active{0}, peak{0};
        QSemaphore entered, gate;
        ScriptedPerFileOperation::work = [&](const InputFile& input, OperationContext&) {
            const int now = ++active;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            entered.release();
            gate.acquire();  // the first files hold here, so a file started beyond the limit overlaps them
            gate.release();
            --active;
            return OutputFile::primary(input.path());
        };
        QFuture<RunOutcome> future = OperationRunner::shared().run(
            OperationType::of<ScriptedPerFileOperation>(), inputsFor(m_files), nullptr, OperationContext(8));
        const bool threeRunning = entered.tryAcquire(3, kEventually);
        gate.release();
        future.waitForFinished();
        QVERIFY2(threeRunning, "three files never ran at once");
        QCOMPARE(future.result().get().outputs.size(), 8);
        QCOMPARE(peak.load(), 3);
    }

    // A codec sizes its threads from the files in flight: a file alone has the whole budget, files
    // side by side share it, and a finished batch leaves nothing counted.
    void filesInFlightShareTheThreadBudget() {
        OperationRunner& runner = OperationRunner::shared();
        runner.setMaxConcurrentFiles(5);
        QCOMPARE(runner.filesInFlight(), 0);
        QCOMPARE(runner.threadsPerFile(), 5);
        QSemaphore entered, gate;
        ScriptedPerFileOperation::work = [&](const InputFile& input, OperationContext&) -> FileResult {
            entered.release();
            gate.acquire();
            gate.release();
            if (input.fileName().startsWith(u'b'))
                throw OperationError::readFailed(input.url, QStringLiteral("x"));
            return OutputFile::primary(input.path());
        };
        QFuture<RunOutcome> future = runner.run(OperationType::of<ScriptedPerFileOperation>(),
                                                inputsFor(m_files.mid(0, 2)), nullptr, OperationContext(2));
        const bool bothRunning = entered.tryAcquire(2, kEventually);
        const int inFlight = runner.filesInFlight();
        const int share = runner.threadsPerFile();
        gate.release();
        future.waitForFinished();
        QVERIFY(bothRunning);
        QCOMPARE(inFlight, 2);
        QCOMPARE(share, 3);  // rounded up: 5 threads over 2 files
        QCOMPARE(future.result().get().failures.size(), 1);
        QCOMPARE(runner.filesInFlight(), 0);  // a failed file is counted out too
        QCOMPARE(runner.threadsPerFile(), 5);
    }

    void nestedParallelWorkStaysOnTheRunnersThreads() {
        // Every file of a batch splits its work again, as an archive's entries or a file's pieces
        // are: all of it is done on the threads the files run on, never on threads of its own.
        OperationRunner::shared().setMaxConcurrentFiles(0);
        std::mutex lock;
        std::set<std::thread::id> workers;
        const auto note = [&] {
            const std::lock_guard guard(lock);
            workers.insert(std::this_thread::get_id());
        };
        ScriptedPerFileOperation::work = [&](const InputFile& input, OperationContext&) {
            std::atomic<int> visited{0}, done{0};
            parallel::forEach(64, [&](qsizetype) {
                note();
                ++visited;
            });
            if (visited != 64) throw std::runtime_error("forEach skipped some");
            {
                parallel::WorkQueue queue;
                for (int i = 0; i < 64; ++i)
                    queue.post([&] {
                        note();
                        ++done;
                    });
                queue.waitUntil([&] { return done == 64; });
            }
            return OutputFile::primary(input.path());
        };
        const RunOutcome outcome = runOutcome(OperationType::of<ScriptedPerFileOperation>(),
                                              inputsFor(m_files), nullptr, OperationContext(8));
        QCOMPARE(outcome.get().outputs.size(), 8);
        // The pool hands work to any of its idle threads, and those an earlier limit of 8 made stay
        // idle in it: on fewer processors than that, they count too.
        QVERIFY2(workers.size() <= size_t(std::max(8, QThread::idealThreadCount())),
                 qPrintable(QString::number(workers.size())));

        // A failure comes back to the caller once the work running is done.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parallel::forEach(100, [](qsizetype index) {
                                     if (index == 10) throw std::runtime_error("boom");
                                 }));
    }

    void cancellingMidBatchGivesNoResult() {
        OperationRunner::shared().setMaxConcurrentFiles(2);
        OperationContext context(8);
        ScriptedPerFileOperation::work = [&](const InputFile& input, OperationContext& fileContext) {
            if (input.fileName() == QLatin1String("c.txt")) context.runProgress()->cancel();
            fileContext.throwIfCancelled();
            return OutputFile::primary(input.path());
        };
        const RunOutcome outcome =
            runOutcome(OperationType::of<ScriptedPerFileOperation>(), inputsFor(m_files), nullptr, context);
        QVERIFY(!outcome.result);
        QVERIFY(errorOf<CancellationError>(outcome));
        QVERIFY(ScriptedPerFileOperation::calls < 8);
    }

    void preCancelledBatchDoesNoWork() {
        OperationContext context(3);
        context.runProgress()->cancel();
        ScriptedPerFileOperation::work = [](const InputFile& input, OperationContext&) {
            return OutputFile::primary(input.path());
        };
        const RunOutcome outcome = runOutcome(OperationType::of<ScriptedPerFileOperation>(),
                                              inputsFor(m_files.mid(0, 3)), nullptr, context);
        QVERIFY(errorOf<CancellationError>(outcome));
        QCOMPARE(ScriptedPerFileOperation::calls.load(), 0);
    }

    void cancelledErrorFromOneFileEndsTheBatch() {
        OperationRunner::shared().setMaxConcurrentFiles(1);
        ScriptedPerFileOperation::work = [](const InputFile& input, OperationContext&) -> OutputFile {
            if (input.fileName() == QLatin1String("b.txt")) throw OperationError::cancelled();
            return OutputFile::primary(input.path());
        };
        const RunOutcome outcome = runOutcome(OperationType::of<ScriptedPerFileOperation>(),
                                              inputsFor(m_files.mid(0, 4)), nullptr, OperationContext(4));
        const auto error = errorOf<OperationError>(outcome);
        QVERIFY(error);
        QCOMPARE(error->kind(), OperationError::Kind::cancelled);
        QCOMPARE(ScriptedPerFileOperation::calls.load(), 2);
    }

    void batchProgressAddsUpShares() {
        // Two files half done each, of four: a quarter, and finishing one never dips below it.
        OperationRunner::shared().setMaxConcurrentFiles(2);
        OperationContext context(4);
        QSemaphore halfway, release;
        ScriptedPerFileOperation::work = [&](const InputFile& input, OperationContext& fileContext) {
            fileContext.progress().setTotalUnitCount(10);
            fileContext.progress().setCompletedUnitCount(input.fileName() < QLatin1String("c") ? 5 : 10);
            halfway.release();
            release.acquire();
            return OutputFile::primary(input.path());
        };
        std::vector<double> seen;
        std::mutex seenLock;
        context.runProgress()->observeFraction([&] {
            std::lock_guard lock(seenLock);
            seen.push_back(context.runProgress()->fractionCompleted());
        });
        QFuture<RunOutcome> future = OperationRunner::shared().run(
            OperationType::of<ScriptedPerFileOperation>(), inputsFor(m_files.mid(0, 4)), nullptr, context);
        halfway.acquire(2);
        QCOMPARE(context.runProgress()->fractionCompleted(), 0.25);
        release.release(4);
        halfway.acquire(2);
        future.waitForFinished();
        QCOMPARE(future.result().get().outputs.size(), 4);
        QCOMPARE(context.runProgress()->fractionCompleted(), 1.0);
        std::lock_guard lock(seenLock);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    }

    void progressClampsAndFinishes() {
        Progress progress(2);
        progress.setCompletedUnitCount(5);
        QCOMPARE(progress.fractionCompleted(), 1.0);
        QVERIFY(progress.isFinished());
        auto child = progress.attachChild(1, 1);
        child->setCompletedUnitCount(-3);
        QCOMPARE(child->fractionCompleted(), 0.0);
        progress.cancel();
        QVERIFY(child->isCancelled());
    }

    void configurableRunsWithItsDefaults() {
        const OperationType& type = OperationType::of<LevelOperation>();
        QCOMPARE(type.kind, OperationKind::ConfigurablePerFile);
        QVERIFY(type.isConfigurable() && type.isPerFile() && !type.isInteractive());
        QCOMPARE(type.viewUrl(), QUrl(QStringLiteral("qrc:/Test/LevelConfigView.qml")));

        // Headless: no configuration given, so makeConfig's defaults for these two inputs.
        const InputList two = inputsFor(m_files.mid(0, 2));
        RunOutcome outcome = runOutcome(type, two, nullptr, OperationContext(2));
        QCOMPARE(outcome.get().outputs.first().path(), QStringLiteral("/level/20"));

        // The panel's configuration, when there is one, is what the run gets.
        auto mine = std::make_shared<LevelConfig>();
        mine->level = 7;
        QFuture<RunOutcome> configured = OperationRunner::shared().run(type, two, mine, OperationContext(2));
        configured.waitForFinished();
        QCOMPARE(configured.result().get().outputs.first().path(), QStringLiteral("/level/7"));

        // A configuration of another class fails every file with "Bad config.".
        QFuture<RunOutcome> foreign =
            OperationRunner::shared().run(type, two, std::make_shared<OtherConfig>(), OperationContext(2));
        foreign.waitForFinished();
        const auto error = errorOf<OperationError>(foreign.result());
        QVERIFY(error);
        QCOMPARE(error->userMessage(), QStringLiteral("Zintu can't run this on these files. Bad config."));
    }

    void interactiveNeverRunsHeadless() {
        const OperationType& type = OperationType::of<EditorOperation>();
        QVERIFY(type.isInteractive() && !type.isTextTool() && !type.isConfigurable());
        const auto error = errorOf<OperationError>(runOutcome(type, {}, nullptr, OperationContext()));
        QVERIFY(error);
        QCOMPARE(error->reason(), QStringLiteral("Annotate Test is interactive."));
    }

    void outputNaming() {
        QTemporaryDir dir;
        const QString d = dir.path();
        auto name = [&](const QString& folder, const QString& stem, const QString& suffix,
                        const QString& ext) {
            return QFileInfo(OutputNaming::reserve(folder, stem, suffix, ext)).fileName();
        };
        QCOMPARE(name(d, "Report", "Watermarked", "pdf"), QStringLiteral("Report (Watermarked).pdf"));
        // Handed out once, never again in this process, even if nothing was written.
        QCOMPARE(name(d, "Report", "Watermarked", "pdf"), QStringLiteral("Report (Watermarked) (1).pdf"));
        QCOMPARE(name(d, "notes", "copy", ""), QStringLiteral("notes (copy)"));
        // Something already there blocks its name: a file, a folder, a dangling link.
        QDir(d).mkdir(QStringLiteral("x (copy).txt"));
        QCOMPARE(name(d, "x", "copy", "txt"), QStringLiteral("x (copy) (1).txt"));
        QVERIFY(::symlink("/nonexistent/target", QFile::encodeName(d + "/y (copy).txt").constData()) == 0);
        QCOMPARE(name(d, "y", "copy", "txt"), QStringLiteral("y (copy) (1).txt"));
        // The same folder written two ways is one folder.
        QDir(d).mkdir(QStringLiteral("sub"));
        QCOMPARE(name(d + "/sub/..", "z", "copy", "txt"), QStringLiteral("z (copy).txt"));
        QCOMPARE(name(d + "/./", "z", "copy", "txt"), QStringLiteral("z (copy) (1).txt"));
    }

    // Names composed by an operation: some are kept exactly or refused, the others shortened.
    void composedNames() {
        QTemporaryDir dir;
        const QString d = dir.path();
        const auto nameOf = [](const QString& path) { return QFileInfo(path).fileName(); };
        QCOMPARE(nameOf(OutputNaming::reserveExact(d, "IMG 1.jpg")), QStringLiteral("IMG 1.jpg"));
        QCOMPARE(nameOf(OutputNaming::reserveExact(d, "IMG 1.jpg")), QStringLiteral("IMG 1 (1).jpg"));
        QCOMPARE(nameOf(OutputNaming::reserveComposed(d, "Photo", " AppIcon", "appiconset")),
                 QStringLiteral("Photo AppIcon.appiconset"));
        QCOMPARE(nameOf(OutputNaming::reserveComposed(d, "Photo", " AppIcon", "appiconset")),
                 QStringLiteral("Photo AppIcon (1).appiconset"));
        // A name that can't be a file's as it is fails, naming it, for the caller to leave it out.
        const QString tooLong = QString(252, u'x') + QStringLiteral(".pdf");
        for (const QString& bad : {tooLong, QStringLiteral("a/b"), QStringLiteral(".."), QString()}) {
            try {
                OutputNaming::reserveExact(d, bad);
                QFAIL(qPrintable(QStringLiteral("handed out: ") + bad));
            } catch (const OperationError& e) {
                QCOMPARE(e.kind(), OperationError::Kind::writeFailed);
            }
        }
        // A numbered form of a name that just fits is cut, not refused.
        const QString fits = QString(251, u'y') + QStringLiteral(".pdf");
        writeFile(d + u'/' + fits, "taken");
        const QString second = nameOf(OutputNaming::reserveExact(d, fits));
        QCOMPARE(second, QString(247, u'y') + QStringLiteral(" (1).pdf"));

        // Folders are made at once, one per call.
        const QString sorted = OutputNaming::reserveFolder(d, "Sorted");
        QCOMPARE(OutputNaming::reserveFolder(d, "Sorted"), d + QStringLiteral("/Sorted (1)"));
        QVERIFY(QFileInfo(sorted).isDir() && nameOf(sorted) == QStringLiteral("Sorted"));

        // Names whose place is not yet a folder: entries, columns, the files of a folder being filled.
        QSet<QString> taken{"a/readme.txt", "a/readme (1).txt", "Price", ".env"};
        const auto isTaken = [&](const QString& name) { return taken.contains(name); };
        using OutputNaming::Counted;
        QCOMPARE(OutputNaming::firstFree("a/readme.txt", isTaken, Counted::entryPath),
                 QStringLiteral("a/readme (2).txt"));
        QCOMPARE(OutputNaming::firstFree("Price", isTaken, Counted::label, 2), QStringLiteral("Price (2)"));
        QCOMPARE(OutputNaming::firstFree(".env", isTaken), QStringLiteral(".env (1)"));
        qint64 counter = -1;
        QCOMPARE(OutputNaming::firstFree("new.txt", isTaken, Counted::fileName, 1, &counter),
                 QStringLiteral("new.txt"));
        QCOMPARE(counter, 0);
        QVERIFY_THROWS_EXCEPTION(OperationError, OutputNaming::firstFree(tooLong, isTaken));
        // An entry inside an archive is not a file yet: it keeps its long name.
        QCOMPARE(OutputNaming::firstFree("d/" + tooLong, isTaken, Counted::entryPath), "d/" + tooLong);
    }

    void stemAndExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "Report.pdf"
                               << "Report"
                               << "pdf";
        QTest::newRow("no extension") << "README"
                                      << "README"
                                      << "";
        QTest::newRow("dot-file") << ".hidden"
                                  << ".hidden"
                                  << "";
        QTest::newRow("dot-file with extension") << ".bashrc.bak"
                                                 << ".bashrc"
                                                 << "bak";
        QTest::newRow("double extension") << "archive.tar.gz"
                                          << "archive.tar"
                                          << "gz";
        QTest::newRow("trailing dot") << "notes."
                                      << "notes."
                                      << "";
        QTest::newRow("in a folder") << "/a.b/c"
                                     << "c"
                                     << "";
        QTest::newRow("path") << "/tmp/x.y/photo.JPG"
                              << "photo"
                              << "JPG";
    }

    void stemAndExtension() {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QFETCH(QString, extension);
        QCOMPARE(OutputNaming::stem(name), stem);
        QCOMPARE(OutputNaming::extension(name), extension);
    }

    void byteCounts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        QTest::newRow("kilo") << qint64(33'400) << "33 KB";
        QTest::newRow("kilo rounds up") << qint64(999'600) << "1 MB";
        QTest::newRow("mega") << qint64(1'400'000) << "1.4 MB";
        QTest::newRow("whole mega") << qint64(2'000'000) << "2 MB";
        QTest::newRow("giga") << qint64(2'254'000'000) << "2.25 GB";
    }

    void byteCounts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatByteCount(bytes), text);
    }

    void outputNamingLimits() {
        QTemporaryDir dir;
        // A stem of 200 three-byte characters is cut so the whole name fits 255 bytes.
        const QString longStem(200, QChar(0x20AC));
        const QString path = OutputNaming::reserve(dir.path(), longStem, "Watermarked", "pdf");
        const QByteArray fileName = QFileInfo(path).fileName().toUtf8();
        QVERIFY(fileName.size() <= 255);
        QVERIFY(fileName.endsWith(" (Watermarked).pdf"));
        QVERIFY(QFileInfo(path).fileName().startsWith(QString(10, QChar(0x20AC))));
        for (const auto& [stem, suffix] :
             {std::pair<QString, QString>{"a/b", "copy"}, {"a", "x/y"}, {QString(QChar(0)), "copy"}}) {
            try {
                OutputNaming::reserve(dir.path(), stem, suffix, "txt");
                QFAIL("a name with a separator was handed out");
            } catch (const OperationError& e) {
                QCOMPARE(e.kind(), OperationError::Kind::unsupportedInput);
            }
        }
    }

    // Names from outside: what reaches a terminal spelled out, never hidden nor empty, cut at a
    // character to 255 bytes with the extension kept, also when one character alone is longer.
    void namesFromOutside_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("made");
        const QString marked = u'a' + QString(300, QChar(0x301));  // one character of 601 bytes
        QTest::newRow("as it is") << " Report v2.pdf\n"
                                  << ""
                                  << "Report v2.pdf";
        QTest::newRow("controls and direction marks") << "a\tb\x1b[31m\u2028\u202Efdp.exe"
                                                      << ""
                                                      << "a\\x09b\\x1b[31m\\u2028\\u202efdp.exe";
        QTest::newRow("slashes and a backslash") << "../etc\\passwd"
                                                 << ""
                                                 << "_etc\\passwd";
        QTest::newRow("hidden") << ". .bashrc"
                                << ""
                                << "bashrc";
        QTest::newRow("dots alone") << " .. "
                                    << "csv"
                                    << "fallback.csv";
        QTest::newRow("long, extension kept") << QString(300, QChar(0x20AC)) + ".pdf"
                                              << "" << QString(83, QChar(0x20AC)) + ".pdf";
        QTest::newRow("one long character") << marked << "txt" << marked.left(126) + ".txt";
        QTest::newRow("extension too long to keep") << "a." + QString(300, u'x') << ""
                                                    << "a." + QString(253, u'x');
    }
    void namesFromOutside() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, made);
        const QString result = OutputNaming::fromOutside(name, "fallback", extension);
        QCOMPARE(result, made);
        QVERIFY(result.toUtf8().size() <= 255);
    }

    // What the window shows of outside text: every control and every mark, override or isolate of
    // text direction written out as the command line writes it, so that none can turn a name, or
    // the sentence it stands in, around; letters of any script, a backslash and characters above
    // U+FFFF as they are. A message keeps its line breaks and tabs, a name keeps to its line.
    void outsideTextAsTheWindowShowsIt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asName");
        QTest::addColumn<QString>("inMessage");
        const QString plain = QStringLiteral("\u0645\u0644\u0641 \u6587\u4ef6 \U0001F44D a\\b.pdf");
        QTest::newRow("letters of every script")
            << plain << plain
            << QStringLiteral("\u2068\u0645\u0644\u0641\u2069 \u6587\u4ef6 \U0001F44D a\\b.pdf");
        QTest::newRow("zero-width spaces and joiners")
            << QStringLiteral("inv\u200Boice\u200C\u200D\u2060\uFEFF.txt")
            << QStringLiteral("inv\\u200boice\\u200c\\u200d\\u2060\\ufeff.txt")
            << QStringLiteral("inv\\u200boice\\u200c\\u200d\\u2060\\ufeff.txt");
        // Where a joiner or non-joiner acts (inside a Persian word, between Indic letters, in an
        // emoji sequence) it is part of the name and shows as it is.
        const QString persian = QStringLiteral("\u06A9\u062A\u0627\u0628\u200C\u0647\u0627.pdf");
        QTest::newRow("non-joiner in a Persian word")
            << persian << persian << QStringLiteral("\u2068") + persian + QStringLiteral("\u2069");
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 trip.jpg");
        QTest::newRow("joiners of an emoji family") << family << family << family;
        const QString hindi = QStringLiteral("\u0915\u094D\u200D\u0937.txt");
        QTest::newRow("joiner in a Devanagari conjunct") << hindi << hindi << hindi;
        QTest::newRow("joiners at the ends and between Latin letters")
            << QStringLiteral("\u200Cpay\u200Dpal\u200D") << QStringLiteral("\\u200cpay\\u200dpal\\u200d")
            << QStringLiteral("\\u200cpay\\u200dpal\\u200d");
        QTest::newRow("right-to-left override")
            << QStringLiteral("holiday_\u202Egnp.sh") << QStringLiteral("holiday_\\u202egnp.sh")
            << QStringLiteral("holiday_\\u202egnp.sh");
        QTest::newRow("embeddings, isolates, marks")
            << QStringLiteral("\u202Ba\u202C\u2067b\u2069\u2068c\u2066d\u200Ee\u200Ff\u061Cg")
            << QStringLiteral("\\u202ba\\u202c\\u2067b\\u2069\\u2068c\\u2066d\\u200ee\\u200ff\\u061cg")
            << QStringLiteral("\\u202ba\\u202c\\u2067b\\u2069\\u2068c\\u2066d\\u200ee\\u200ff\\u061cg");
        QTest::newRow("separators and C1")
            << QStringLiteral("a\u2028b\u2029c\u0085d") << QStringLiteral("a\\u2028b\\u2029c\\u0085d")
            << QStringLiteral("a\\u2028b\\u2029c\\u0085d");
        QTest::newRow("C0 controls, line break, tab")
            << QStringLiteral("a\x1b]0;x\x07\nb\tc\x7f") << QStringLiteral("a\\x1b]0;x\\x07\\x0ab\\x09c\\x7f")
            << QStringLiteral("a\\x1b]0;x\\x07\nb\tc\\x7f");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("x")
                                        << QStringLiteral("\\ud800x") << QStringLiteral("\\ud800x");
        // A name's byte that is not UTF-8 shows as the command line prints it.
        QTest::newRow("byte that is not UTF-8")
            << nameFromNative("cr\xeape.txt") << QStringLiteral("cr\\xeape.txt")
            << QStringLiteral("cr\\xeape.txt");
    }
    void outsideTextAsTheWindowShowsIt() {
        QFETCH(QString, text);
        QFETCH(QString, asName);
        QFETCH(QString, inMessage);
        QCOMPARE(withEscapedControls(text), asName);
        QCOMPARE(withVisibleControls(text), inMessage);
    }

    // The program's sentence reads left to right whatever names it quotes: each stretch of
    // right-to-left text is isolated, a name with its own words, numbers and extension whole, the
    // sentence's punctuation around it left out, and two names of a list apart.
    void namesAreIsolatedInSentences_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString report = QStringLiteral("\u062A\u0642\u0631\u064A\u0631");  // a word of Arabic
        const QString year = QStringLiteral("\u0627\u0644\u0633\u0646\u0629");    // another
        const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
        const auto fsi = QStringLiteral("\u2068"), pdi = QStringLiteral("\u2069");
        QTest::newRow("a name at the start") << report + ".pdf is too large to process."
                                             << fsi + report + ".pdf" + pdi + " is too large to process.";
        QTest::newRow("words, a number and an extension, whole")
            << "Couldn't read " + report + " 2024 " + year + ".txt."
            << "Couldn't read " + fsi + report + " 2024 " + year + ".txt" + pdi + ".";
        QTest::newRow("two names of a list apart")
            << "Created " + report + ".pdf, " + hebrew + ".pdf."
            << "Created " + fsi + report + ".pdf" + pdi + ", " + fsi + hebrew + ".pdf" + pdi + ".";
        QTest::newRow("quotes and brackets of the sentence")
            << QStringLiteral("Couldn't parse \u201C") + hebrew + QStringLiteral("\u201D (") + report +
                   " (1))."
            << QStringLiteral("Couldn't parse \u201C") + fsi + hebrew + pdi + QStringLiteral("\u201D (") +
                   fsi + report + pdi + " (1)).";
        QTest::newRow("each line on its own") << "a.txt: fine\n" + report + ": failed"
                                              << "a.txt: fine\n" + fsi + report + pdi + ": failed";
        QTest::newRow("an override in the name stays escaped")
            << report + QStringLiteral("\u202Etxt.exe: refused")
            << fsi + report + "\\u202etxt.exe" + pdi + ": refused";
        QTest::newRow("nothing right to left")
            << QStringLiteral("Created a.pdf, b (1).pdf.") << QStringLiteral("Created a.pdf, b (1).pdf.");
    }
    void namesAreIsolatedInSentences() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(withVisibleControls(message), shown);
    }

    void countsAgreeWithTheirNouns() {
        QCOMPARE(quantity(0, u"file"), QStringLiteral("0 files"));
        QCOMPARE(quantity(1, u"file"), QStringLiteral("1 file"));
        QCOMPARE(quantity(2, u"group"), QStringLiteral("2 groups"));
        QCOMPARE(quantity(1, u"entry", u"entries"), QStringLiteral("1 entry"));
        QCOMPARE(quantity(12, u"entry", u"entries"), QStringLiteral("12 entries"));
    }

    void outputNamingIsUniqueAcrossThreads() {
        QTemporaryDir dir;
        QStringList names(64);
        QList<QThread*> threads;
        for (int i = 0; i < 64; ++i) {
            threads.append(QThread::create(
                [&, i] { names[i] = OutputNaming::reserve(dir.path(), "photo", "copy", "jpg"); }));
        }
        for (QThread* t : threads) t->start();
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 64);
        QVERIFY(names.contains(dir.filePath("photo (copy).jpg")));
        QVERIFY(names.contains(dir.filePath("photo (copy) (63).jpg")));
    }

    void outputWriterNeverReplaces() {
        QTemporaryDir dir;
        // Another process takes the name between naming and commit: the writer moves on.
        OutputWriter writer(dir.path(), "a", "copy", "txt");
        QCOMPARE(QFileInfo(writer.path()).fileName(), QStringLiteral("a (copy).txt"));
        QVERIFY(QFileInfo(writer.temporaryPath()).fileName().startsWith(".zintu-"));
        QVERIFY(writer.temporaryPath().endsWith(".txt"));  // encoders choose their format by it
        writeFile(writer.path(), "someone else's");
        writer.file().write("ours");
        const QString final = writer.commit();
        QCOMPARE(QFileInfo(final).fileName(), QStringLiteral("a (copy) (1).txt"));
        QCOMPARE(sha256(writer.path()), sha256(final));
        QFile theirs(dir.filePath("a (copy).txt"));
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), QByteArray("someone else's"));

        // A name chosen by the operation fails rather than replace.
        writeFile(dir.filePath("fixed.txt"), "keep");
        auto exact = OutputWriter::exactPath(dir.filePath("fixed.txt"));
        exact.file().write("new");
        try {
            exact.commit();
            QFAIL("replaced an existing file");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), QStringLiteral("Couldn't write fixed.txt."));
        }
    }

    // The writer writes through the descriptor it created the temporary with: a link put in the
    // temporary's place before the first write is never followed, so the file it points at keeps
    // its bytes.
    void outputWriterKeepsItsOwnTemporary() {
        QTemporaryDir dir;
        const QString victim = dir.filePath("victim.txt");
        writeFile(victim, "keep me");
        {
            OutputWriter writer(dir.path(), "a", "copy", "txt");
            QVERIFY(QFile::remove(writer.temporaryPath()));
            QVERIFY(QFile::link(victim, writer.temporaryPath()));
            QCOMPARE(writer.file().write("ours"), qint64(4));
            QVERIFY(writer.file().flush());
        }
        // The same for writers that work by descriptor and read back what they wrote (archives).
        {
            OutputWriter writer(dir.path(), "b", "copy", "zip");
            QVERIFY(QFile::remove(writer.temporaryPath()));
            QVERIFY(QFile::link(victim, writer.temporaryPath()));
            const int fd = writer.duplicateDescriptor();
            QCOMPARE(::pwrite(fd, "ours", 4, 0), ssize_t(4));
            char back[4] = {};
            QCOMPARE(::pread(fd, back, 4, 0), ssize_t(4));
            QCOMPARE(QByteArray(back, 4), QByteArray("ours"));
            QCOMPARE(::close(fd), 0);
        }
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
    }

    // A budget counts every byte written through the writer, in the files inside a folder output
    // too; a write that would pass it is refused whole with the budget's refusal, and an output
    // refused so leaves nothing. A test's cap lowers budgets, never gives a writer one.
    void outputWriterKeepsToItsBudget() {
        QTemporaryDir dir;
        const OperationError refusal = OutputBudget::refusalFor(QStringLiteral("in.xlsx"));
        const auto refused = [&](const std::function<void()>& write) {
            try {
                write();
            } catch (const OperationError& error) {
                return error == refusal;
            }
            return false;
        };
        {
            OutputWriter folder(dir.path(), "b", "sheets", "", OutputWriter::Kind::Directory,
                                OutputBudget{10, refusal});
            OutputWriter::FileInside first = folder.createInside("one.csv");
            first.write("123456");
            first.close();
            OutputWriter::FileInside second = folder.createInside("two.csv");
            second.write("1234");
            QVERIFY(refused([&] { second.write("5"); }));
            second.close();
            QCOMPARE(QFileInfo(second.path()).size(), 4);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        OutputWriter file(dir.path(), "a", "copy", "txt", OutputWriter::Kind::File, OutputBudget{4, refusal});
        QVERIFY(refused([&] { file.write("12345"); }));
        file.write("1234");
        // Bytes written past the writer would not be counted.
        QVERIFY_THROWS_EXCEPTION(OperationError, file.file());
        QVERIFY_THROWS_EXCEPTION(OperationError, file.duplicateDescriptor());
        QCOMPARE(readBytes(file.commit()), QByteArray("1234"));

        capOutputBudgets(3);
        const auto uncap = qScopeGuard([] { capOutputBudgets(std::nullopt); });
        OutputWriter capped(dir.path(), "c", "copy", "txt", OutputWriter::Kind::File,
                            OutputBudget{100, refusal});
        QVERIFY(refused([&] { capped.write("1234"); }));
        OutputWriter unbudgeted(dir.path(), "d", "copy", "txt");
        unbudgeted.write(QByteArray(1000, 'x'));
        QCOMPARE(QFileInfo(unbudgeted.commit()).size(), 1000);
    }

    void outputWriterLeavesNothingOnFailure() {
        QTemporaryDir dir;
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        {
            OutputWriter file(dir.path(), "a", "copy", "txt");
            file.file().write("half");
            OutputWriter folder(dir.path(), "b", "copy", "", OutputWriter::Kind::Directory);
            writeFile(folder.temporaryPath() + "/inner/x.txt", "x");
            // Neither is committed: as if the operation failed or was cancelled here.
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        try {
            OutputWriter nowhere(dir.filePath("missing-folder"), "a", "copy", "txt");
            QFAIL("wrote into a folder that does not exist");
        } catch (const OperationError& e) {
            QCOMPARE(e.kind(), OperationError::Kind::writeFailed);
        }
    }

    void spillFileLeavesNoNameAndReadsBack() {
        QTemporaryDir dir;
        const QByteArray first(300000, 'a'), second("tail");
        SpillFile spill(dir.path(), dir.filePath("out.bin"));
        QCOMPARE(spill.append(first.constData(), size_t(first.size())), qint64(0));
        QCOMPARE(spill.append(second.constData(), size_t(second.size())), qint64(first.size()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QByteArray back(4, Qt::Uninitialized);
        spill.read(first.size(), back.data(), 4);
        QCOMPARE(back, second);
        // Past the end is a failure, never a short read taken for data.
        QVERIFY_THROWS_EXCEPTION(OperationError, spill.read(first.size() + 2, back.data(), 4));
        // The name libraries open it by shows the same bytes.
        QFile byName(spill.openablePath());
        QVERIFY(byName.open(QIODevice::ReadOnly));
        QCOMPARE(byName.readAll(), first + second);
    }

    // Every reading of an opened input reads the file that was opened, though another was put in
    // its place by rename since; a reader's failure names the input, and a pipe is refused unread.
    void openedFileIsReadWhateverReplacesIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath("in.txt");
        writeFile(path, "first");
        const OpenedFile file(path);
        writeFile(dir.filePath("new.txt"), "second, saved over it");
        QVERIFY(::rename(QFile::encodeName(dir.filePath("new.txt")).constData(),
                         QFile::encodeName(path).constData()) == 0);
        for (int reading = 0; reading < 2; ++reading) {
            QFile byName(file.openablePath());
            QVERIFY(byName.open(QIODevice::ReadOnly));
            QCOMPARE(byName.readAll(), QByteArray("first"));
        }
        char bytes[16];
        QCOMPARE(file.read(1, bytes, sizeof bytes), qint64(4));
        QCOMPARE(QByteArray(bytes, 4), QByteArray("irst"));
        try {
            file.readThrough([](const QString& openable) -> int {
                throw OperationError::readFailed(QUrl::fromLocalFile(openable), "Input/output error");
            });
            QFAIL("the reader's failure was lost");
        } catch (const OperationError& e) {
            QCOMPARE(e.url(), QUrl::fromLocalFile(path));
        }
        const QString fifo = dir.filePath("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(OperationError, OpenedFile{fifo});
    }

    // A file rewritten in place (an editor saving without rename) is refused once a reading reaches
    // its end or a reader by name returns, whether its size changed or only its time of
    // modification (set here, as the clock has moved by the time an editor saves); one left alone
    // reads to its end as often as it is read.
    void openedFileRefusesWhatChangedWhileRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        const QString changed =
            QStringLiteral("Zintu can't run this on these files. notes.txt changed while it was read.");
        const auto failure = [](const std::function<void()>& read) {
            try {
                read();
            } catch (const OperationError& error) {
                return error.userMessage();
            }
            return QString();
        };
        char bytes[64];
        const auto toTheEnd = [&](const OpenedFile& file) { return file.read(0, bytes, sizeof bytes); };
        writeFile(path, "first version");
        {
            const OpenedFile file(path);
            QCOMPARE(toTheEnd(file), qint64(13));
            QCOMPARE(toTheEnd(file), qint64(13));
            QCOMPARE(file.readThrough([](const QString& openable) { return readBytes(openable); }),
                     QByteArray("first version"));
            QCOMPARE(file.read(0, bytes, 5), qint64(5));
            writeFile(path, "second, longer version");
            // A reading that stops short of the end has not seen it yet.
            QCOMPARE(file.read(0, bytes, 5), qint64(5));
            QCOMPARE(failure([&] { toTheEnd(file); }), changed);
            QCOMPARE(failure([&] { file.readThrough([](const QString&) { return 1; }); }), changed);
            QCOMPARE(failure([&] {
                         file.readThrough([](const QString&) -> int {
                             throw OperationError::unsupportedInput(QStringLiteral("not a table"));
                         });
                     }),
                     changed);
        }
        writeFile(path, "first version");
        {
            const OpenedFile file(path);
            writeFile(path, "FIRST VERSION");
            const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            QCOMPARE(failure([&] { toTheEnd(file); }), changed);
        }
    }

    void spillFileFallsBackThenRefuses() {
        QTemporaryDir dir;
        const QString nowhere = dir.filePath("missing");
        const QByteArray bytes("spilled");
        {
            // No unnamed file beside the output: the private temporary folder holds it.
            SpillFile spill(nowhere, dir.filePath("out.bin"));
            spill.append(bytes.constData(), size_t(bytes.size()));
            QByteArray back(bytes.size(), Qt::Uninitialized);
            spill.read(0, back.data(), size_t(back.size()));
            QCOMPARE(back, bytes);
        }
        // Neither place: refused, naming the output, rather than held in memory.
        const PrivateFolderTaken taken;
        try {
            SpillFile spill(nowhere, dir.filePath("out.bin"));
            QFAIL("a spill was made with nowhere to put it");
        } catch (const OperationError& e) {
            QCOMPARE(e.kind(), OperationError::Kind::writeFailed);
            QCOMPARE(e.url().fileName(), QStringLiteral("out.bin"));
        }
    }

    void intakeMatchesFind() {
        QTemporaryDir dir;
        const QString root = dir.filePath("tree");
        writeFile(root + "/a.pdf", "%PDF");
        writeFile(root + "/.hidden.pdf", "%PDF");
        writeFile(root + "/.hiddendir/c.pdf", "%PDF");
        writeFile(root + "/sub/b.pdf", "%PDF");
        writeFile(root + "/sub/deeper/d.txt", "d");
        writeFile(dir.filePath("elsewhere/e.txt"), "e");
        QVERIFY(::symlink(QFile::encodeName(root + "/a.pdf").constData(),
                          QFile::encodeName(root + "/link-to-file").constData()) == 0);
        QVERIFY(::symlink(QFile::encodeName(dir.filePath("elsewhere")).constData(),
                          QFile::encodeName(root + "/link-to-dir").constData()) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600) == 0);

        const QByteArray found = mustRun("find", {root, "-type", "f", "!", "-path", "*/.*"});
        QStringList expected = QString::fromUtf8(found).split(u'\n', Qt::SkipEmptyParts);
        const InputList files =
            makeInputFiles({QUrl::fromLocalFile(root), QUrl::fromLocalFile(dir.filePath("missing.pdf"))});
        QStringList got;
        for (const InputFile& f : files) got.append(f.path());
        expected.sort();
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);

        // Top level: a FIFO is not an input, a folder stays one item until expanded, the same
        // path twice is two inputs.
        QVERIFY(!InputFile::make(QUrl::fromLocalFile(root + "/fifo")));
        QVERIFY(!InputFile::make(QUrl::fromLocalFile("/dev/zero")));
        const auto folder = InputFile::make(QUrl::fromLocalFile(root));
        QVERIFY(folder && folder->isDirectory && folder->size == 0);
        const InputList twice =
            makeInputFiles({QUrl::fromLocalFile(root + "/a.pdf"), QUrl::fromLocalFile(root + "/a.pdf")});
        QCOMPARE(twice.size(), 2);
        QVERIFY(twice[0].id != twice[1].id);
        QCOMPARE(twice[0].size, 4);
        QVERIFY(twice[0].bookmark);
        QVERIFY(makeInputFiles({}).isEmpty());
    }

    // A document package met inside a dropped folder is one input, as when it is dropped itself:
    // neither its text nor its pictures are inputs of their own, at any depth.
    void packageInsideAFolderIsOneInput() {
        QTemporaryDir dir;
        const QString root = dir.filePath("tree");
        writeFile(root + "/a.txt", "a");
        writeFile(root + "/Letter.rtfd/TXT.rtf", "{\\rtf1 Hello}");
        writeFile(root + "/Letter.rtfd/picture.png", "png");
        writeFile(root + "/sub/Note.RTFD/TXT.rtf", "{\\rtf1 Note}");
        QList<FileFailure> refused;
        const InputList files = makeInputFiles({QUrl::fromLocalFile(root)}, &refused);
        QVERIFY(refused.isEmpty());
        QStringList got;
        for (const InputFile& f : files) {
            got.append(f.path());
            QCOMPARE(f.droppedFolder, root);
        }
        QCOMPARE(got, (QStringList{root + "/Letter.rtfd", root + "/a.txt", root + "/sub/Note.RTFD"}));
        QVERIFY(files[0].isDirectory && files[2].isDirectory);
    }

    // A file's type comes from its bytes when something first asks, not when the file is taken in
    // (a folder of thousands need not be read for an operation that takes any file), and every
    // copy of the input shares that one answer.
    void contentTypeIsReadOnFirstUseAndShared() {
        QTemporaryDir dir;
        const QString path = dir.filePath("item.bin");
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        writeFile(path, "%PDF-1.4\n%%EOF\n");
        const std::optional<InputFile> made = InputFile::make(QUrl::fromLocalFile(path));
        QVERIFY(made);
        const InputFile copy = *made;
        writeFile(path, png);
        QVERIFY2(copy.contentType().conformsTo(UniformType::Image),
                 qPrintable(copy.contentType().mimeName()));
        writeFile(path, "%PDF-1.4\n%%EOF\n");
        QVERIFY(made->contentType().conformsTo(UniformType::Image));
        QVERIFY(*made == copy);
    }

    // One rule for every operation: cancelling takes back the outputs the run had already
    // finished, whether they came from one file (a split) or from several (a batch).
    void cancelledRunLeavesNoOutputs_data() {
        QTest::addColumn<bool>("oneFile");
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("one file, at its start") << true << 0;
        QTest::newRow("one file, after one output") << true << 1;
        QTest::newRow("one file, before its last output") << true << 9;
        QTest::newRow("batch, at its second file") << false << 1;
        QTest::newRow("batch, at its last file") << false << 7;
    }
    void cancelledRunLeavesNoOutputs() {
        QFETCH(bool, oneFile);
        QFETCH(int, cancelAt);
        QTemporaryDir out;
        OperationRunner::shared().setMaxConcurrentFiles(1);
        OperationContext context(8, out.path());
        std::atomic<int> made{0};
        ScriptedPerFileOperation::work = [&](const InputFile& input, OperationContext& fileContext) {
            QString last;
            for (int page = 0; page < (oneFile ? 10 : 1); ++page) {
                if (made == cancelAt) context.runProgress()->cancel();
                fileContext.throwIfCancelled();
                OutputWriter writer(out.path(), OutputNaming::stem(input.path()), QStringLiteral("page"),
                                    QStringLiteral("txt"));
                writer.file().write("page");
                last = writer.commit();
                ++made;
            }
            return OutputFile::primary(last);
        };
        const InputList inputs = inputsFor(oneFile ? m_files.mid(0, 1) : m_files);
        const RunOutcome outcome =
            runOutcome(OperationType::of<ScriptedPerFileOperation>(), inputs, nullptr, context);
        QVERIFY(errorOf<CancellationError>(outcome));
        QCOMPARE(made.load(), cancelAt);
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), {});
    }

    // An output is never more open than what it was made from: the most private input sets the
    // ceiling, the umask still applies, and no set-id bit survives whatever wrote the temporary.
    void outputsNeverWidenPermissions_data() {
        QTest::addColumn<QList<int>>("inputModes");
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("setByWriter");  // a mode the library gave the temporary, or -1
        QTest::addColumn<int>("expected");
        QTest::newRow("private input") << QList<int>{0600} << 022 << false << -1 << 0600;
        QTest::newRow("group-readable input") << QList<int>{0640} << 022 << false << -1 << 0640;
        QTest::newRow("ordinary input") << QList<int>{0644} << 022 << false << -1 << 0644;
        QTest::newRow("executable input, new file") << QList<int>{0755} << 022 << false << -1 << 0644;
        QTest::newRow("most private of several")
            << QList<int>{0644, 0600, 0664} << 022 << false << -1 << 0600;
        QTest::newRow("strict umask") << QList<int>{0644} << 077 << false << -1 << 0600;
        QTest::newRow("folder from a private input") << QList<int>{0600} << 022 << true << -1 << 0700;
        QTest::newRow("folder from an ordinary input") << QList<int>{0644} << 022 << true << -1 << 0755;
        QTest::newRow("writer widened it") << QList<int>{0600} << 022 << false << 0666 << 0600;
        QTest::newRow("writer set set-id bits") << QList<int>{0755} << 022 << false << 06755 << 0755;
    }
    void outputsNeverWidenPermissions() {
        QFETCH(QList<int>, inputModes);
        QFETCH(int, umask);
        QFETCH(bool, folder);
        QFETCH(int, setByWriter);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < inputModes.size(); ++i) {
            paths.append(dir.filePath(QStringLiteral("in%1.txt").arg(i)));
            writeFile(paths.last(), "x");
            QVERIFY(::chmod(QFile::encodeName(paths.last()).constData(), mode_t(inputModes[i])) == 0);
        }
        JoinOperation::kind = folder ? OutputWriter::Kind::Directory : OutputWriter::Kind::File;
        JoinOperation::prepare = [&](OutputWriter& writer) {
            if (setByWriter >= 0)
                ::chmod(QFile::encodeName(writer.temporaryPath()).constData(), mode_t(setByWriter));
        };
        const mode_t previous = ::umask(mode_t(umask));
        const RunOutcome outcome =
            runOutcome(OperationType::of<JoinOperation>(), inputsFor(paths), nullptr, OperationContext(1));
        ::umask(previous);
        const QString output = outcome.get().outputs.first().path();
        QCOMPARE(QString::fromUtf8(mustRun("stat", {"-c", "%a", output})).trimmed(),
                 QString::number(expected, 8));
    }

    // The ceiling is the input's mode when the run starts, not when it was taken in: a file in
    // the window may have been made private since it was dropped.
    void ceilingFollowsModeAtRunStart() {
        QTemporaryDir dir;
        const QString path = dir.filePath("in.txt");
        writeFile(path, "x");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        const InputList inputs = inputsFor({path});
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        JoinOperation::kind = OutputWriter::Kind::File;
        JoinOperation::prepare = [](OutputWriter&) {};
        const mode_t previous = ::umask(022);
        const RunOutcome outcome =
            runOutcome(OperationType::of<JoinOperation>(), inputs, nullptr, OperationContext(1));
        ::umask(previous);
        const QString output = outcome.get().outputs.first().path();
        QCOMPARE(QString::fromUtf8(mustRun("stat", {"-c", "%a", output})).trimmed(), QStringLiteral("600"));
    }

    // A process killed mid-write leaves hidden temporaries; the next start removes those that
    // are ours by name, a day old, this user's and not held by a live writer. Nothing else.
    void staleTemporariesAreSwept() {
        QTemporaryDir dir;
        const auto make = [&](const QString& name, bool old, bool isFolder = false) {
            const QString path = dir.filePath(name);
            if (isFolder)
                writeFile(path + "/inner/x.bin", "x");
            else
                writeFile(path, "x");
            if (old) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 2 * 86400, 0}};
                ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
            }
        };
        make(".zintu-aaaaaaaaaaaa.pdf", true);
        make(".zintu-bbbbbbbbbbbb", true, true);
        make(".zintu-cccccccccccc.txt", false);
        make(".zintu-dddddddddddd.txt", true);
        make(".zintu-notours", true);
        make("kept.txt", true);
        const int held =
            ::open(QFile::encodeName(dir.filePath(".zintu-dddddddddddd.txt")).constData(), O_RDONLY);
        QVERIFY(::flock(held, LOCK_SH) == 0);
        recordOutputFolder(dir.path());
        QVERIFY(recordedOutputFolders().contains(dir.path()));
        QCOMPARE(sweepStaleTemporaries(), 2);
        ::close(held);
        QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        std::sort(left.begin(), left.end());
        QCOMPARE(left, (QStringList{".zintu-cccccccccccc.txt", ".zintu-dddddddddddd.txt", ".zintu-notours",
                                    "kept.txt"}));
    }

    // The temporary is removed through the folder it was made in, even after that folder was
    // renamed under the running operation.
    void writerCleansUpAfterItsFolderMoves() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkdir(dir.filePath("before")));
        {
            OutputWriter folder(dir.filePath("before"), "x", "extracted", "", OutputWriter::Kind::Directory);
            OutputWriter file(dir.filePath("before"), "y", "copy", "txt");
            writeFile(folder.temporaryPath() + "/deep/inner.bin", QByteArray(4096, 'x'));
            file.file().write("half");
            QVERIFY(QDir().rename(dir.filePath("before"), dir.filePath("after")));
        }
        QCOMPARE(
            QDir(dir.filePath("after")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            {});
    }

    // Inside a dropped folder and as a dropped URL, a name that is not UTF-8 is an input like any
    // other, readable through the path it is given.
    void intakeTakesNamesThatAreNotUtf8() {
        QTemporaryDir dir;
        const QByteArray native = QFile::encodeName(dir.path()) + "/r\xe9sum\xe9.txt";
        const auto cleanup = qScopeGuard([&] {
            ::unlink(native.constData());
            removeAliases();
        });
        FILE* file = ::fopen(native.constData(), "w");
        QVERIFY(file);
        std::fputs("latin-1 name", file);
        std::fclose(file);
        writeFile(dir.filePath("plain.txt"), "plain");

        const QUrl dropped = QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(QString(), "/") +
                                               QByteArray(native).toPercentEncoding("/"));
        for (const QList<QUrl>& urls : {QList<QUrl>{QUrl::fromLocalFile(dir.path())}, QList<QUrl>{dropped}}) {
            QList<FileFailure> refused;
            const InputList files = makeInputFiles(urls, &refused);
            QVERIFY(refused.isEmpty());
            QStringList contents;
            for (const InputFile& f : files) {
                QFile in(f.path());
                QVERIFY(in.open(QIODevice::ReadOnly));
                contents.append(QString::fromUtf8(in.readAll()));
            }
            QVERIFY2(contents.contains(QStringLiteral("latin-1 name")), qPrintable(contents.join(u',')));
        }
    }

    // What is made from a file whose name is not UTF-8 is named after that name's bytes, beside the
    // real file, and handed back as a path Qt opens; a folder output dropped unfinished goes whole,
    // names that are not UTF-8 inside it too.
    void outputsKeepTheBytesOfTheirNames() {
        QTemporaryDir dir;
        const QByteArray native = QFile::encodeName(dir.path()) + "/r\xe9sum\xe9.txt";
        const auto cleanup = qScopeGuard([&] {
            ::unlink(native.constData());
            ::unlink(QByteArray(QFile::encodeName(dir.path()) + "/r\xe9sum\xe9 (copy).txt").constData());
            removeAliases();
        });
        writeFile(pathFromNative(native), "latin-1 name");
        const InputList files = makeInputFiles({QUrl::fromLocalFile(dir.path())});
        QCOMPARE(files.size(), 1);
        const InputFile& input = files.first();
        QCOMPARE(input.fileName(), nameFromNative("r\xe9sum\xe9.txt"));
        QCOMPARE(OutputNaming::stem(input.path()), nameFromNative("r\xe9sum\xe9"));
        QCOMPARE(OutputNaming::extension(input.path()), QStringLiteral("txt"));

        OperationContext context;
        OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()), "copy",
                            OutputNaming::extension(input.path()));
        writer.write("copied");
        const QString made = writer.commit();
        QCOMPARE(nativeFromPath(made), QFile::encodeName(dir.path()) + "/r\xe9sum\xe9 (copy).txt");
        QCOMPARE(readBytes(made), QByteArray("copied"));
        // The name is taken: the next one is counted, by the same bytes.
        QCOMPARE(
            nativeFromPath(OutputNaming::suggest(dir.path(), nameFromNative("r\xe9sum\xe9"), "copy", "txt")),
            QFile::encodeName(dir.path()) + "/r\xe9sum\xe9 (copy) (1).txt");

        {
            OutputWriter folder(dir.path(), "unfinished", "extracted", "", OutputWriter::Kind::Directory);
            const QByteArray inside = QFile::encodeName(folder.temporaryPath()) + "/caf\xe9";
            QVERIFY(::mkdir(inside.constData(), 0755) == 0);
            writeFile(pathFromNative(inside + "/cr\xeape.txt"), "x");
        }
        // Listed by bytes: Qt's own listing passes over names that are not UTF-8.
        QByteArrayList left;
        DIR* listing = ::opendir(QFile::encodeName(dir.path()).constData());
        QVERIFY(listing);
        while (const dirent* entry = ::readdir(listing))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                left.append(entry->d_name);
        ::closedir(listing);
        std::sort(left.begin(), left.end());
        QCOMPARE(left, (QByteArrayList{"r\xe9sum\xe9 (copy).txt", "r\xe9sum\xe9.txt"}));
    }

    void intakeNamesWhatItLeavesOut() {
        QTemporaryDir dir;
        writeFile(dir.filePath("good.txt"), "g");
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600) == 0);
        QList<FileFailure> refused;
        const InputList files = makeInputFiles(
            {QUrl::fromLocalFile(dir.filePath("good.txt")), QUrl::fromLocalFile(dir.filePath("missing.txt")),
             QUrl::fromLocalFile(dir.filePath("pipe")), QUrl(QStringLiteral("https://example.org/x.pdf"))},
            &refused);
        QCOMPARE(files.size(), 1);
        QStringList got;
        for (const FileFailure& f : refused) got.append(f.fileName + QStringLiteral(": ") + f.message);
        QCOMPARE(got, (QStringList{QStringLiteral("missing.txt: No such file."),
                                   QStringLiteral("pipe: Not a file or a folder."),
                                   QStringLiteral("https://example.org/x.pdf: Not a local file.")}));
        QCOMPARE(refusedInputsSummary(refused.mid(0, 1)), got.first());
        QCOMPARE(refusedInputsSummary(refused),
                 QStringLiteral("3 items were left out: missing.txt, pipe, https://example.org/x.pdf."));
    }

    void acceptsAdmits_data() {
        QTest::addColumn<Accepts>("rule");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<bool>("admitted");
        const Accepts images{.kinds = {{.types = {UniformType::Image}}}};
        QTest::newRow("images: none given") << images << QStringList{} << false;
        QTest::newRow("images: all images") << images << QStringList{"a.png", "b.JPG", "c.webp"} << true;
        QTest::newRow("images: one is not") << images << QStringList{"a.png", "b.pdf"} << false;
        QTest::newRow("images: a folder named like one") << images << QStringList{"shots.png/"} << false;

        const Accepts anything{};
        QTest::newRow("anything: a file") << anything << QStringList{"x.bin"} << true;
        QTest::newRow("anything: a folder") << anything << QStringList{"photos/"} << true;
        QTest::newRow("anything: none given") << anything << QStringList{} << false;
        const Accepts files{.folders = false};
        QTest::newRow("files: one folder among them") << files << QStringList{"a.txt", "photos/"} << false;
        QTest::newRow("files: files only") << files << QStringList{"a.txt", "b"} << true;
        // A document package is a document to a rule that names its extension, a folder to others.
        const Accepts documents{.kinds = {{.extensions = {"rtf", "rtfd"}}}, .folders = false};
        QTest::newRow("documents: a package") << documents << QStringList{"a.rtf", "Letter.RTFD/"} << true;
        QTest::newRow("documents: a folder named like a file") << documents << QStringList{"a.rtf/"} << false;
        QTest::newRow("files: a package") << files << QStringList{"letter.rtfd/"} << false;
        // A package found in a dropped folder is set aside by a rule that does not take it, and the
        // rest of the folder is what the rule looks at.
        QTest::newRow("files: a package in a folder")
            << files << QStringList{"box/a.txt", "box/pic.rtfd/", "box/b.txt"} << true;
        QTest::newRow("files: only a package in the folder")
            << files << QStringList{"box/pic.rtfd/"} << false;
        QTest::newRow("images: a package among images")
            << images << QStringList{"box/a.png", "box/pic.rtfd/"} << true;
        QTest::newRow("images: a package and a PDF")
            << images << QStringList{"box/a.png", "box/pic.rtfd/", "box/b.pdf"} << false;
        const Accepts twoFiles{.minimum = 2, .folders = false};
        QTest::newRow("two files: one besides the package")
            << twoFiles << QStringList{"box/a.txt", "box/pic.rtfd/"} << false;

        const Accepts pair{.minimum = 2, .maximum = 2};
        QTest::newRow("pair: one") << pair << QStringList{"a.txt"} << false;
        QTest::newRow("pair: two") << pair << QStringList{"a.txt", "b.txt"} << true;
        QTest::newRow("pair: three") << pair << QStringList{"a.txt", "b.txt", "c.txt"} << false;
        const Accepts seed{.kinds = {{.extensions = {"json"}}}, .minimum = 0, .maximum = 1};
        QTest::newRow("seed: none given") << seed << QStringList{} << true;
        QTest::newRow("seed: one") << seed << QStringList{"DATA.JSON"} << true;
        QTest::newRow("seed: two") << seed << QStringList{"a.json", "b.json"} << false;

        // Types and MIME names are one criterion; the extension is another that must hold too.
        const Accepts movieOrHeif{.kinds = {{.types = {UniformType::Movie}, .mimeTypes = {"image/heif"}}}};
        QTest::newRow("type or mime: movie") << movieOrHeif << QStringList{"a.mkv"} << true;
        QTest::newRow("type or mime: mime") << movieOrHeif << QStringList{"b.heif|image/heif"} << true;
        QTest::newRow("type or mime: neither") << movieOrHeif << QStringList{"c.png"} << false;
        const Accepts heic{.kinds = {{.mimeTypes = {"image/heif"}, .extensions = {"heic"}}}};
        QTest::newRow("mime and extension: both") << heic << QStringList{"a.HEIC|image/heif"} << true;
        QTest::newRow("mime and extension: other extension")
            << heic << QStringList{"a.heif|image/heif"} << false;
        QTest::newRow("mime and extension: other type") << heic << QStringList{"a.heic|image/png"} << false;

        // Each input may be of any of the kinds.
        const Accepts mixed{.kinds = {{.types = {UniformType::PDF}}, {.extensions = {"gpx"}}}};
        QTest::newRow("kinds: one of each") << mixed << QStringList{"a.pdf", "b.GPX"} << true;
        QTest::newRow("kinds: of neither") << mixed << QStringList{"a.pdf", "c.kml"} << false;

        // The last extension, as output names read it: a dot-file has none.
        const Accepts gz{.kinds = {{.extensions = {"gz"}}}};
        QTest::newRow("extension: last one") << gz << QStringList{"logs.tar.gz"} << true;
        QTest::newRow("extension: dot-file") << gz << QStringList{".gz"} << false;
        QTest::newRow("extension: none") << gz << QStringList{"gz"} << false;

        const Accepts sums{.kinds = {{.nameEndings = {"SUMS"}}}, .folders = false};
        QTest::newRow("ending: upper case") << sums << QStringList{"SHA256SUMS"} << true;
        QTest::newRow("ending: lower case") << sums << QStringList{"sha1sums"} << true;
        QTest::newRow("ending: in the middle") << sums << QStringList{"sums.txt"} << false;
        QTest::newRow("ending: a folder") << sums << QStringList{"SHA256SUMS/"} << false;
        const Accepts tarballs{.kinds = {{.nameEndings = {".tar", ".tar.gz", ".tgz"}}}};
        QTest::newRow("endings: any of them")
            << tarballs << QStringList{"a.TAR.GZ", "b.tgz", "c.tar"} << true;
        QTest::newRow("endings: past the ending") << tarballs << QStringList{"a.tar.gz.part"} << false;
        // Unlike an extension, an ending may be the whole name.
        QTest::newRow("endings: the whole name") << tarballs << QStringList{".tgz"} << true;
        QTest::newRow("endings: folders allowed") << tarballs << QStringList{"backup.tar/"} << true;
    }
    void acceptsAdmits() {
        QFETCH(Accepts, rule);
        QFETCH(QStringList, inputs);
        QFETCH(bool, admitted);
        QCOMPARE(rule.admitsByData(describedInputs(inputs)), admitted);
        QCOMPARE(rule.admits(describedInputs(inputs)), admitted);
    }

    // A refusal names what does not fit: the count taken, or the first input of no kind taken.
    void acceptsSaysWhy_data() {
        QTest::addColumn<Accepts>("rule");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("why");
        const Accepts video{.kinds = {{.types = {UniformType::Movie}}}};
        QTest::newRow("admitted") << video << QStringList{"a.mkv"} << QString();
        QTest::newRow("one of two isn't of the kind")
            << video << QStringList{"clip.mkv", "report.pdf"} << "report.pdf isn't a video.";
        // Names given beside a type are more of that type.
        const Accepts videoByName{
            .kinds = {{.types = {UniformType::Movie}}, {.nameEndings = {".mkv", ".webm"}}}};
        QTest::newRow("type and names")
            << videoByName << QStringList{"report.pdf"} << "report.pdf isn't a video.";
        const Accepts tarballs{.kinds = {{.nameEndings = {".tar", ".tgz"}}}};
        QTest::newRow("endings") << tarballs << QStringList{"a.zip"} << "a.zip doesn't end in .tar or .tgz.";
        const Accepts media{.kinds = {{.types = {UniformType::Audio, UniformType::Movie}}}};
        QTest::newRow("several types")
            << media << QStringList{"a.pdf"} << "a.pdf isn't an audio file or a video.";
        const Accepts subtitles{.kinds = {{.extensions = {"srt"}}, {.extensions = {"vtt"}}}};
        QTest::newRow("extensions") << subtitles << QStringList{"a.srt", "b.txt"}
                                    << "b.txt doesn't end in .srt or .vtt.";
        const Accepts heic{.kinds = {{.mimeTypes = {"image/heif"}, .extensions = {"heic"}}}};
        QTest::newRow("named by nothing plain")
            << heic << QStringList{"a.png"} << "a.png isn't a file Tool takes.";
        QTest::newRow("too many") << Accepts{.maximum = 1} << QStringList{"a", "b"}
                                  << "Tool takes one file at a time.";
        QTest::newRow("at most") << Accepts{.maximum = 3} << QStringList{"a", "b", "c", "d"}
                                 << "Tool takes at most three files.";
        QTest::newRow("none taken") << Accepts{.minimum = 0, .maximum = 0} << QStringList{"a"}
                                    << "Tool takes no files.";
        QTest::newRow("too few") << Accepts{.minimum = 2} << QStringList{"a"}
                                 << "Tool needs two or more files.";
        QTest::newRow("a pair") << Accepts{.minimum = 2, .maximum = 2} << QStringList{"a"}
                                << "Tool needs two files.";
        QTest::newRow("a folder") << Accepts{.folders = false} << QStringList{"a.txt", "photos/"}
                                  << "photos is a folder.";
        // What a package found in a folder leaves: counted without it, named when it is all.
        QTest::newRow("the rest of a folder too few")
            << Accepts{.minimum = 2, .folders = false} << QStringList{"box/a.txt", "box/pic.rtfd/"}
            << "Tool needs two or more files.";
        QTest::newRow("a package alone in its folder")
            << Accepts{.folders = false} << QStringList{"box/pic.rtfd/"} << "pic.rtfd is a folder.";
    }
    void acceptsSaysWhy() {
        QFETCH(Accepts, rule);
        QFETCH(QStringList, inputs);
        QFETCH(QString, why);
        QCOMPARE(whyRefused(rule, describedInputs(inputs), QStringLiteral("Tool")), why);
    }

    // The check is the family's code: asked only about inputs the data has admitted.
    void acceptsCheckRunsAfterTheData() {
        const Accepts rule{.kinds = {{.types = {UniformType::PDF}}}, .check = checkTwoInputs};
        checkCalls = 0;
        QVERIFY(rule.admits(describedInputs({"a.pdf", "b.pdf"})));
        QCOMPARE(checkCalls, 1);
        QVERIFY(rule.admitsByData(describedInputs({"a.pdf"})));
        QCOMPARE(checkCalls, 1);
        QVERIFY(!rule.admits(describedInputs({"a.pdf"})));
        QCOMPARE(checkCalls, 2);
        QVERIFY(!rule.admits(describedInputs({"a.pdf", "b.png"})));
        QVERIFY(!rule.admits({}));
        QCOMPARE(checkCalls, 2);
        // OperationType answers with the descriptor's rule, check included.
        QVERIFY(OperationType::of<JoinOperation>().canRun({}));
        AcceptingOperation<21>::accepts = [](const InputList& inputs) { return inputs.size() == 1; };
        const auto& type = OperationType::of<AcceptingOperation<21>>();
        QVERIFY(type.canRun(describedInputs({"a.txt"})));
        QVERIFY(!type.canRun(describedInputs({"a.txt", "b.txt"})));
    }

    void registryFirstRegistrationWins() {
        OperationRegistry registry;
        registry.add<AcceptingOperation<1>>();
        registry.add<AcceptingOperation<1>>();
        registry.add<ScriptedPerFileOperation>();
        QCOMPARE(registry.operations().size(), 2);
        QCOMPARE(registry.byID("test.accept1"), &OperationType::of<AcceptingOperation<1>>());
        QVERIFY(!registry.byID("TEST.ACCEPT1"));
    }

    void dominantCategoryOnRealFiles_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("category");  // empty: none
        QTest::newRow("two pdfs and a png") << QStringList{"a.pdf", "b.pdf", "c.png"} << "pdf";
        QTest::newRow("zip and gz") << QStringList{"a.zip", "b.txt.gz"} << "archive";
        QTest::newRow("mp4 and mov") << QStringList{"a.mp4", "b.mov", "c.pdf"} << "video";
        QTest::newRow("docx and epub are documents") << QStringList{"a.docx", "b.epub"} << "";
        QTest::newRow("text only") << QStringList{"a.txt", "b.txt"} << "";
        QTest::newRow("folders only") << QStringList{"dir1/", "dir2/"} << "";
        // Equal counts: the category listed first among the categories wins.
        QTest::newRow("tie pdf image") << QStringList{"a.png", "b.pdf"} << "pdf";
        QTest::newRow("tie video audio") << QStringList{"a.mp4", "b.wav"} << "audio";
    }
    void dominantCategoryOnRealFiles() {
        QFETCH(QStringList, names);
        QFETCH(QString, category);
        QTemporaryDir dir;
        QList<QUrl> urls;
        for (const QString& name : names) {
            if (name.endsWith(u'/')) {
                QDir(dir.path()).mkpath(name);
                urls.append(QUrl::fromLocalFile(dir.filePath(name.chopped(1))));
            } else {
                urls.append(QUrl::fromLocalFile(makeRealFile(dir.path(), name)));
            }
        }
        InputList inputs;
        for (const QUrl& url : urls) inputs.append(*InputFile::make(url));  // folders stay folders here
        const auto dominant = OperationRegistry::dominantCategory(inputs);
        QCOMPARE(dominant ? rawValue(*dominant) : QString(), category);
    }

    void applicableOperationsPutTheDominantCategoryFirst() {
        using Utility = AcceptingOperation<11>;
        using Pdf = AcceptingOperation<12, OperationCategory::pdf>;
        using PdfOnlyOne = AcceptingOperation<13, OperationCategory::pdf>;
        using Image = AcceptingOperation<14, OperationCategory::image>;
        PdfOnlyOne::accepts = [](const InputList& inputs) { return inputs.size() == 1; };
        OperationRegistry registry;
        registry.add<Utility>();
        registry.add<Image>();
        registry.add<PdfOnlyOne>();
        registry.add<Pdf>();

        QTemporaryDir dir;
        const InputList inputs =
            inputsFor({makeRealFile(dir.path(), "a.pdf"), makeRealFile(dir.path(), "b.pdf"),
                       makeRealFile(dir.path(), "c.png")});
        QList<QString> ids;
        for (const OperationType* t : registry.applicableOperations(inputs)) ids.append(t->id());
        QCOMPARE(ids, (QList<QString>{Pdf::descriptor.id, Utility::descriptor.id, Image::descriptor.id}));
        // No dominant category: plain registration order.
        ids.clear();
        for (const OperationType* t : registry.applicableOperations(inputsFor({m_files[0]})))
            ids.append(t->id());
        QCOMPARE(ids, (QList<QString>{Utility::descriptor.id, Image::descriptor.id, PdfOnlyOne::descriptor.id,
                                      Pdf::descriptor.id}));
    }

    void runContext() {
        OperationContext a(0), b(3, "/tmp/out");
        QVERIFY(a.runID() != b.runID());
        QCOMPARE(b.outputDirectory(), QStringLiteral("/tmp/out"));
        QCOMPARE(a.status(), QString());
        a.setStatus("one");
        a.setStatus("two");
        QCOMPARE(a.status(), QStringLiteral("two"));
        QCOMPARE(OperationContext(std::max<qint64>(1, 0)).progress().totalUnitCount(), 1);
    }

    // Outputs go to the run's folder, else beside their input; but what is made from a file in the
    // private folder, which the start-up sweep empties of what is a day old, goes to Documents,
    // or stays beside it when there is no home to keep it in.
    void outputsOfSweptInputsGoToDocuments() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("runtime")));
        QFile::setPermissions(dir.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray home = qgetenv("HOME"), runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", home);
            qputenv("XDG_RUNTIME_DIR", runtime);
        });
        qputenv("HOME", QFile::encodeName(dir.filePath("home")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("runtime")));
        const QString pasted = temporaryFolder(QStringLiteral("Zintu Pasted")) + QStringLiteral("/p.png");
        const QString plain = dir.filePath("work/notes.txt");
        writeFile(pasted, "x");
        writeFile(plain, "x");
        const InputList inputs = inputsFor({pasted, plain});
        QVERIFY(isSweptByZintu(pasted) && !isSweptByZintu(plain));

        const OperationContext beside;
        QCOMPARE(beside.outputFolderFor(inputs[0]), dir.filePath("home/Documents"));
        QVERIFY(QFileInfo(dir.filePath("home/Documents")).isDir());
        QCOMPARE(beside.outputFolderFor(inputs[1]), dir.filePath("work"));
        const OperationContext chosen(1, dir.filePath("out"));
        QCOMPARE(chosen.outputFolderFor(inputs[0]), dir.filePath("out"));

        // A home that is a file: nowhere lasting, so beside the input still.
        writeFile(dir.filePath("file"), "x");
        qputenv("HOME", QFile::encodeName(dir.filePath("file/home")));
        QVERIFY(documentsFolder().isEmpty());
        // A run asks once for each folder: the next run sees the home as it is now.
        const OperationContext homeless;
        QCOMPARE(homeless.outputFolderFor(inputs[0]), QFileInfo(pasted).absolutePath());
    }

    // Inputs whose outputs take one name in one folder (memo.docx, memo.rtf) are numbered in input
    // order, whichever finishes first, and listed in input order; a file that fails before it
    // names anything lets the next one take its place.
    void sameNamedInputsAreNumberedInInputOrder() {
        OperationRunner::shared().setMaxConcurrentFiles(3);
        QTemporaryDir dir;
        const QStringList paths{dir.filePath("memo.docx"), dir.filePath("memo.odt"),
                                dir.filePath("memo.rtf")};
        for (const QString& path : paths) writeFile(path, "x");
        std::atomic_bool lastStarted = false;
        ScriptedPerFileOperation::work = [&](const InputFile& input,
                                             OperationContext& context) -> FileResult {
            const QString extension = OutputNaming::extension(input.path());
            if (extension == u"odt") throw OperationError::readFailed(input.url, QStringLiteral("damaged"));
            if (extension == u"rtf") lastStarted = true;
            // The first one names its output only after the last one has started, so that the
            // last would name its own first if nothing held it back.
            for (QDeadlineTimer patience(kEventually);
                 extension == u"docx" && !lastStarted && !patience.hasExpired();)
                QThread::msleep(1);
            OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                                QStringLiteral("converted"), QStringLiteral("txt"));
            writer.write(extension.toUtf8());
            return OutputFile::primary(writer.commit());
        };
        const OperationResult result = runOutcome(OperationType::of<ScriptedPerFileOperation>(),
                                                  inputsFor(paths), nullptr, OperationContext(3))
                                           .get();
        QVERIFY(lastStarted);
        QCOMPARE(fileNames(result.outputs),
                 (QStringList{"memo (converted).txt", "memo (converted) (1).txt"}));
        QCOMPARE(readBytes(result.outputs[0].path()), QByteArray("docx"));
        QCOMPARE(readBytes(result.outputs[1].path()), QByteArray("rtf"));
        QCOMPARE(result.failures.size(), 1);
    }

    void savedOutputDirectory() {
        clearOutputDirectory();
        QVERIFY(!zintu::savedOutputDirectory());
        QTemporaryDir dir;
        const QString folder = dir.filePath("out");
        QDir().mkpath(folder);
        saveOutputDirectory(folder);
        QCOMPARE(zintu::savedOutputDirectory(), std::optional<QString>(folder));
        // Replaced by another folder of the same name: found, and remembered anew.
        const QByteArray before = settings::value(settings::kOutputDirectoryBookmark).toByteArray();
        // The new folder is made while the old one still exists, so it cannot get the old inode.
        QDir().mkpath(folder + ".new");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().rename(folder + ".new", folder));
        QCOMPARE(zintu::savedOutputDirectory(), std::optional<QString>(folder));
        QVERIFY(settings::value(settings::kOutputDirectoryBookmark).toByteArray() != before);
        // Gone: outputs go next to their inputs.
        QDir(folder).removeRecursively();
        QVERIFY(!zintu::savedOutputDirectory());
        clearOutputDirectory();
    }
};

QTEST_GUILESS_MAIN(FrameworkTest)
#include "tst_framework.moc"
