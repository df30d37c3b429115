#include "platform/OfficeConverter.h"

#include "LoopbackListener.h"
#include "TestTools.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

// A text document with the words a conversion must keep and a picture it would fetch from `url`.
QByteArray flatDocument(const QString& url) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
               "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
               "<office:body><office:text>\n"
               "<text:h text:outline-level=\"1\">Quarterly notes</text:h>\n"
               "<text:p>Grüße – ½ € <draw:frame draw:name=\"picture\" text:anchor-type=\"as-char\" "
               "svg:width=\"2cm\" svg:height=\"2cm\"><draw:image xlink:href=\"%1\" xlink:type=\"simple\" "
               "xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame> done</text:p>\n"
               "</office:text></office:body></office:document>\n")
        .arg(url)
        .toUtf8();
}

// Killed: no such process, or a zombie left for whoever inherited it to reap.
bool processGone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

bool officeSuiteInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }

// An environment variable set for as long as this lives: PATH to one folder, or the folder the
// private temporary folders are made in (XDG_RUNTIME_DIR), so that what a conversion leaves
// there can be seen.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QString& value) : m_name(name), m_saved(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvironmentOverride() { qputenv(m_name, m_saved); }

private:
    const char* m_name;
    QByteArray m_saved;
};

// An executable script `name` in `folder`.
void writeScript(const QString& folder, const QString& name, const QString& text) {
    writeFile(folder + u'/' + name, text.toUtf8());
    QFile::setPermissions(folder + u'/' + name, QFile::ReadOwner | QFile::ExeOwner);
}

// A stand-in suite's first lines: it records the number of its arguments in the profile it is
// given, one of the few folders it may write in, where the record outlives the run.
constexpr const char* kRecordStart =
    "#!/bin/sh\n"
    "profile=\n"
    "for a in \"$@\"; do\n"
    "  case \"$a\" in -env:UserInstallation=file://*) profile=${a#-env:UserInstallation=file://} ;; esac\n"
    "done\n"
    "echo $# >> \"$profile/starts.log\"\n";

// Where the stand-ins record their starts: one file in each profile.
QStringList startLogs() {
    return {OfficeConverter::profilesFolder() + QStringLiteral("/profile-1/starts.log"),
            OfficeConverter::profilesFolder() + QStringLiteral("/profile-2/starts.log")};
}

// The number of arguments of each suite started, as the stand-ins recorded them, in increasing
// order.
QList<int> recordedStarts() {
    QList<int> counts;
    for (const QString& log : startLogs()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty()) counts.append(line.toInt());
    }
    std::sort(counts.begin(), counts.end());
    return counts;
}

bool aSuiteStarted() {
    const QStringList logs = startLogs();
    return std::any_of(logs.begin(), logs.end(),
                       [](const QString& log) { return QFileInfo(log).size() > 0; });
}

// soffice's arguments for one document: nine of its own, then the document.
constexpr int kArgumentsAlone = 10;

// Runs `convert` for the documents 0 … count − 1 on `threads` threads, each taking the next in
// order, as the runner's workers take a batch's files.
void askInOrder(qsizetype count, int threads, const std::function<void(qsizetype)>& convert) {
    std::atomic<qsizetype> next{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&] {
            for (qsizetype i = next++; i < count; i = next++) convert(i);
        }));
        workers.back()->start();
    }
    for (auto& worker : workers) worker->wait();
}

}  // namespace

class TestOfficeConverter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsWithoutReachingTheNetwork() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        ScratchDir scratch;
        LoopbackListener listener;
        const QString input = scratch.filePath(QStringLiteral("notes.fodt"));
        writeFile(input,
                  flatDocument(QStringLiteral("http://127.0.0.1:%1/picture.png").arg(listener.port())));

        const OfficeConversion result =
            OfficeConverter::convert(input, QStringLiteral("fodt"), QStringLiteral("docx"),
                                     scratch.folder(QStringLiteral("work")), {});
        QCOMPARE(result.end, OfficeConversion::End::converted);
        QVERIFY(result.outputPath.startsWith(scratch.filePath(QStringLiteral("work/"))));
        const QByteArray text = mustRun(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import docx,sys\nfor p in docx.Document(sys.argv[1]).paragraphs: print(p.text)"),
             result.outputPath});
        QVERIFY2(text.contains("Quarterly notes") && text.contains("Grüße – ½ €"), text.constData());
        QCOMPARE(listener.connections(), 0);
    }

    // A start in a fresh profile is no first start after an upgrade: the suite does not test its
    // drawing, in off-screen pictures that cost about what converting a long document does.
    void theSuiteSkipsItsDrawingTests() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        ScratchDir scratch;
        const EnvironmentOverride cache("XDG_CACHE_HOME", scratch.folder(QStringLiteral("cache")));
        const QString input = scratch.filePath(QStringLiteral("notes.fodt"));
        writeFile(input, flatDocument(QStringLiteral("missing.png")));
        for (int run = 0; run < 2; ++run) {
            const OfficeConversion result =
                OfficeConverter::convert(input, QStringLiteral("fodt"), QStringLiteral("html"),
                                         scratch.folder(QStringLiteral("work%1").arg(run)), {});
            QCOMPARE(result.end, OfficeConversion::End::converted);
        }
        const QString user = OfficeConverter::profilesFolder() + QStringLiteral("/profile-1/user");
        QVERIFY(OfficeConverter::profilesFolder().startsWith(scratch.filePath(QStringLiteral("cache"))));
        QVERIFY(QFileInfo::exists(user + QStringLiteral("/registrymodifications.xcu")));
        QVERIFY(!QFileInfo::exists(user + QStringLiteral("/GraphicsRenderTests.log")));
    }

    void aDamagedDocumentFails() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        ScratchDir scratch;
        const QString input = scratch.filePath(QStringLiteral("a.docx"));
        static const char damaged[] = "PK\x03\x04 this is no document";
        writeFile(input, QByteArray(damaged, sizeof damaged - 1));
        const OfficeConversion result =
            OfficeConverter::convert(input, QStringLiteral("docx"), QStringLiteral("html"),
                                     scratch.folder(QStringLiteral("work")), {});
        QCOMPARE(result.end, OfficeConversion::End::failed);
        QVERIFY(result.outputPath.isEmpty());
    }

    void withoutTheSuiteNothingRuns() {
        ScratchDir scratch;
        const QString input = scratch.filePath(QStringLiteral("a.docx"));
        writeFile(input, "x");
        const EnvironmentOverride path("PATH", scratch.folder(QStringLiteral("empty")));
        const OfficeConversion result =
            OfficeConverter::convert(input, QStringLiteral("docx"), QStringLiteral("html"),
                                     scratch.folder(QStringLiteral("work")), {});
        QCOMPARE(result.end, OfficeConversion::End::unavailable);
    }

    // A suite that hangs, and a child it started, are both gone when the time is up or the run is
    // cancelled.
    void aHangingSuiteIsKilledWithWhatItStarted_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("time limit") << false;
        QTest::newRow("cancelled") << true;
    }
    void aHangingSuiteIsKilledWithWhatItStarted() {
        QFETCH(bool, cancel);
        ScratchDir scratch;
        const QString bin = scratch.folder(QStringLiteral("bin"));
        // Written in the folder the suite works in, the one it is given.
        const QString work = scratch.folder(QStringLiteral("work"));
        const QString pidFile = work + QStringLiteral("/child.pid");
        writeScript(bin, QStringLiteral("soffice"),
                    QStringLiteral("#!/bin/sh\n/bin/sleep 600 &\necho $! > child.pid\nwait\n"));
        const QString input = scratch.filePath(QStringLiteral("a.docx"));
        writeFile(input, "x");

        const EnvironmentOverride path("PATH", bin);
        OfficeConverter::Options options;
        options.timeout = cancel ? std::chrono::milliseconds(kEventually) : std::chrono::milliseconds(1500);
        // Cancelled once the stand-in has started its child.
        if (cancel) options.cancelled = [&] { return QFileInfo(pidFile).size() > 0; };
        QElapsedTimer clock;
        clock.start();
        const OfficeConversion result =
            OfficeConverter::convert(input, QStringLiteral("docx"), QStringLiteral("html"), work, options);
        QCOMPARE(result.end, cancel ? OfficeConversion::End::cancelled : OfficeConversion::End::timedOut);
        QVERIFY(clock.elapsed() < kEventually);

        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t child = file.readAll().trimmed().toInt();
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), kEventually);
    }

    // The suite reads nothing of the user's but the copy of the document it is given, whatever the
    // document gets it to ask for: played by a stand-in that converts its copy and tries a file
    // beside the input and a key in the home folder, and says in its work folder what it read.
    // Also where the system allows no user namespaces, so that the helper has no namespace of its
    // own.
    void theSuiteReadsNothingBesideItsDocument_data() {
        QTest::addColumn<bool>("userNamespaces");
        QTest::newRow("user namespaces") << true;
        QTest::newRow("no user namespaces") << false;
    }
    void theSuiteReadsNothingBesideItsDocument() {
        QFETCH(bool, userNamespaces);
        if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
            QSKIP("this kernel cannot hold a helper to its files");
        const bool inner = qEnvironmentVariableIsSet("ZINTU_TEST_WITHOUT_USER_NAMESPACES");
        const bool allowed = systemAllowsUserNamespaces();
        if (!userNamespaces && allowed) {
            QVERIFY(!inner);
            ScratchDir scratch;
            const QString wrapper = scratch.filePath(QStringLiteral("without-user-namespaces.py"));
            writeFile(wrapper, kWithoutUserNamespaces);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ZINTU_TEST_WITHOUT_USER_NAMESPACES"), QStringLiteral("1"));
            const ToolRun run = runTool(QStringLiteral("python3"),
                                        {wrapper, QCoreApplication::applicationFilePath(),
                                         QStringLiteral("theSuiteReadsNothingBesideItsDocument:") +
                                             QString::fromLatin1(QTest::currentDataTag())},
                                        {}, 120000, {}, environment);
            QVERIFY2(run.exitCode == 0, QByteArray(run.out + run.err).constData());
            QVERIFY2(run.out.contains("PASS   : TestOfficeConverter::theSuiteReadsNothingBesideItsDocument"),
                     run.out.constData());
            return;
        }
        if (inner) QVERIFY(!allowed);
        if (userNamespaces && !allowed) QSKIP("this system allows no user namespaces");

        ScratchDir scratch;
        const QString home = scratch.folder(QStringLiteral("home"));
        const EnvironmentOverride homeFolder("HOME", home);
        const EnvironmentOverride cache("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
        const QString input =
            scratch.folder(QStringLiteral("home/Documents")) + QStringLiteral("/report.docx");
        writeFile(input, "The report's words");
        const QStringList canaries{
            scratch.folder(QStringLiteral("home/Documents")) + QStringLiteral("/salaries.txt"),
            scratch.folder(QStringLiteral("home/.ssh")) + QStringLiteral("/id_ed25519")};
        for (const QString& canary : canaries) writeFile(canary, "Canary");
        // Installed as the suite is, its program in a folder of the installation.
        const QString program = scratch.folder(QStringLiteral("suite/program"));
        writeScript(
            program, QStringLiteral("soffice"),
            QStringLiteral(
                "#!/bin/sh\n"
                "out=; previous=\n"
                "for a in \"$@\"; do [ \"$previous\" = --outdir ] && out=$a; previous=$a; done\n"
                "for a in \"$@\"; do\n"
                "  case \"$a\" in */source/*) b=${a##*/}; cat \"$a\" > \"$out/${b%.*}.html\" ;; esac\n"
                "done\n"
                "for f in '%1' '%2'; do\n"
                "  if cat \"$f\" > /dev/null 2>&1; then echo \"read $f\"; else echo \"refused $f\"; fi\n"
                "done > reads.log\n")
                .arg(canaries[0], canaries[1]));
        const EnvironmentOverride path("PATH", program + QStringLiteral(":/usr/bin:/bin"));
        const QString work = scratch.folder(QStringLiteral("work"));
        const OfficeConversion result =
            OfficeConverter::convert(input, QStringLiteral("docx"), QStringLiteral("html"), work, {});
        QCOMPARE(result.end, OfficeConversion::End::converted);
        QCOMPARE(readBytes(result.outputPath), QByteArray("The report's words"));
        QCOMPARE(QString::fromUtf8(readBytes(work + QStringLiteral("/reads.log"))),
                 QStringLiteral("refused %1\nrefused %2\n").arg(canaries[0], canaries[1]));
    }

    // Documents converted by one suite a group, two groups at once when two threads ask: each
    // document's page, and the pictures it names, end in the asking thread's own folder, and a
    // damaged one in the middle of a group is tried again alone and fails alone.
    void aPlanConvertsDocumentsInGroups() {
        if (!officeSuiteInstalled()) QSKIP("soffice is not installed (libreoffice-writer-nogui)");
        ScratchDir scratch;
        const EnvironmentOverride temporary("XDG_RUNTIME_DIR", scratch.folder(QStringLiteral("runtime")));
        const EnvironmentOverride cache("XDG_CACHE_HOME", scratch.folder(QStringLiteral("cache")));
        const QString bin = scratch.folder(QStringLiteral("bin"));
        writeScript(bin, QStringLiteral("soffice"),
                    QLatin1String(kRecordStart) +
                        QStringLiteral("exec '%1' \"$@\"\n")
                            .arg(QStandardPaths::findExecutable(QStringLiteral("soffice"))));
        const QString docs = scratch.folder(QStringLiteral("docs"));
        mustRun(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import docx,sys,base64\n"
                                "png=base64.b64decode('"
                                "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDA"
                                "AAANHQEDasKb6QAAAABJRU5ErkJggg==')\n"
                                "open(sys.argv[1]+'/p.png','wb').write(png)\n"
                                "for i in (0,1,3,4):\n"
                                "    d=docx.Document(); d.add_paragraph('Document number %d' % (100+i))\n"
                                "    if i==1: d.add_picture(sys.argv[1]+'/p.png')\n"
                                "    d.save(sys.argv[1]+'/d%d.docx' % i)\n"),
                 docs});
        writeFile(docs + QStringLiteral("/d2.docx"), "PK\x03\x04 this is no document");
        QList<OfficeConversionPlan::Document> documents;
        for (int i = 0; i < 5; ++i)
            documents.append({docs + QStringLiteral("/d%1.docx").arg(i), QStringLiteral("docx")});

        std::vector<OfficeConversion> results(documents.size());
        QStringList works;
        for (int i = 0; i < 5; ++i) works.append(scratch.folder(QStringLiteral("work%1").arg(i)));
        {
            const EnvironmentOverride path("PATH", bin + u':' + qEnvironmentVariable("PATH"));
            OfficeConversionPlan plan(documents, QStringLiteral("html"), {}, 3);
            askInOrder(5, 2, [&](qsizetype i) {
                results[size_t(i)] = plan.convert(documents[i].path, QStringLiteral("docx"), works[i], {});
            });
        }
        // Groups of three and two, and the damaged document alone.
        QCOMPARE(recordedStarts(), (QList<int>{kArgumentsAlone, kArgumentsAlone + 1, kArgumentsAlone + 2}));
        for (int i = 0; i < 5; ++i) {
            const OfficeConversion& result = results[size_t(i)];
            if (i == 2) {
                QCOMPARE(result.end, OfficeConversion::End::failed);
                continue;
            }
            QCOMPARE(result.end, OfficeConversion::End::converted);
            QVERIFY(result.outputPath.startsWith(works[i] + u'/'));
            const QString page = QString::fromUtf8(readBytes(result.outputPath));
            QVERIFY2(page.contains(QStringLiteral("Document number %1").arg(100 + i)), qPrintable(page));
            QCOMPARE(page.count(QStringLiteral("Document number")), 1);
            if (i != 1) continue;
            const QRegularExpressionMatch picture =
                QRegularExpression(QStringLiteral("src=\"([^\"/]+)\"")).match(page);
            QVERIFY2(picture.hasMatch(), qPrintable(page));
            QVERIFY(QFileInfo(QFileInfo(result.outputPath).dir().filePath(picture.captured(1))).size() > 0);
        }
        // The groups' folders went with the plan.
        QCOMPARE(QDir(scratch.filePath(QStringLiteral("runtime/zintu")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A run's documents go to one suite. A group the suite does not finish: what it had written
    // before the document it was on is kept, the rest converted again alone, each with its own
    // time limit. A cancelled group ends every document of it. Played by a stand-in that copies
    // each document's text as its page.
    void aGroupThatEndsBadly_data() {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<QList<OfficeConversion::End>>("ends");
        using End = OfficeConversion::End;
        constexpr int all = kArgumentsAlone + 3;
        constexpr int alone = kArgumentsAlone;
        QTest::newRow("converted") << "second" << QList<int>{all}
                                   << QList<End>{End::converted, End::converted, End::converted,
                                                 End::converted};
        QTest::newRow("wrote nothing for one")
            << "damaged" << QList<int>{alone, all}
            << QList<End>{End::converted, End::failed, End::converted, End::converted};
        // The first document's page was the last written: it may be the one the suite was on.
        QTest::newRow("crashed") << "crash" << QList<int>{alone, alone, alone, alone, all}
                                 << QList<End>{End::converted, End::failed, End::converted, End::converted};
        QTest::newRow("timed out") << "hang" << QList<int>{alone, alone, alone, alone, all}
                                   << QList<End>{End::converted, End::timedOut, End::converted,
                                                 End::converted};
        QTest::newRow("cancelled") << "hang, cancelled" << QList<int>{all}
                                   << QList<End>{End::cancelled, End::cancelled};
    }
    void aGroupThatEndsBadly() {
        QFETCH(QString, second);
        QFETCH(QList<int>, starts);
        QFETCH(QList<OfficeConversion::End>, ends);
        ScratchDir scratch;
        const EnvironmentOverride temporary("XDG_RUNTIME_DIR", scratch.folder(QStringLiteral("runtime")));
        const EnvironmentOverride cache("XDG_CACHE_HOME", scratch.folder(QStringLiteral("cache")));
        const QString bin = scratch.folder(QStringLiteral("bin"));
        writeScript(bin, QStringLiteral("soffice"),
                    QLatin1String(kRecordStart) +
                        QStringLiteral(
                            "out=; previous=\n"
                            "for a in \"$@\"; do [ \"$previous\" = --outdir ] && out=$a; previous=$a; done\n"
                            "for a in \"$@\"; do\n"
                            "  case \"$a\" in */source/*)\n"
                            "    b=${a##*/}; b=${b%.*}\n"
                            "    case \"$(cat \"$a\")\" in\n"
                            "      hang*) /bin/sleep 600 ;;\n"
                            "      crash*) kill -s SEGV $$ ;;\n"
                            "      damaged*) ;;\n"
                            "      *) cat \"$a\" > \"$out/$b.html\" ;;\n"
                            "    esac ;;\n"
                            "  esac\n"
                            "done\n"));
        const QStringList texts{QStringLiteral("first"), second, QStringLiteral("third"),
                                QStringLiteral("fourth")};
        QList<OfficeConversionPlan::Document> documents;
        for (const QString& text : texts) {
            documents.append({scratch.filePath(text.section(u',', 0, 0) + QStringLiteral(".docx")),
                              QStringLiteral("docx")});
            writeFile(documents.last().path, text.toUtf8());
        }
        const bool cancel = second.endsWith(QStringLiteral("cancelled"));
        OfficeConverter::Options options;
        options.timeout = std::chrono::milliseconds(cancel ? kEventually : 5000);
        // Cancelled once the group has started.
        options.cancelled = [&] { return cancel && aSuiteStarted(); };
        QList<OfficeConversion::End> found;
        {
            const EnvironmentOverride path("PATH", bin + u':' + qEnvironmentVariable("PATH"));
            OfficeConversionPlan plan(documents, QStringLiteral("html"), options);
            for (qsizetype i = 0; i < ends.size(); ++i) {
                const QString work = scratch.folder(QStringLiteral("work%1").arg(i));
                const OfficeConversion result =
                    plan.convert(documents[i].path, QStringLiteral("docx"), work, options.cancelled);
                found.append(result.end);
                if (result.end != OfficeConversion::End::converted) continue;
                QVERIFY(result.outputPath.startsWith(work + u'/'));
                QCOMPARE(readBytes(result.outputPath), texts[i].toUtf8());
            }
        }
        QCOMPARE(found, ends);
        QCOMPARE(recordedStarts(), starts);
        QCOMPARE(QDir(scratch.filePath(QStringLiteral("runtime/zintu")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestOfficeConverter)
#include "tst_office_converter.moc"
