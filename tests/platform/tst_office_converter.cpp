#include "platform/OfficeConverter.h"

#include "LoopbackListener.h"
#include "TestTools.h"

#include <QStandardPaths>
#include <QtTest>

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

// PATH set to one folder for as long as this lives.
class PathOverride {
public:
    explicit PathOverride(const QString& folder) : m_saved(qgetenv("PATH")) {
        qputenv("PATH", folder.toLocal8Bit());
    }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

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
        const PathOverride path(scratch.folder(QStringLiteral("empty")));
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
        const QString pidFile = scratch.filePath(QStringLiteral("child.pid"));
        writeFile(
            bin + QStringLiteral("/soffice"),
            QStringLiteral("#!/bin/sh\n/bin/sleep 600 &\necho $! > '%1'\nwait\n").arg(pidFile).toUtf8());
        QFile::setPermissions(bin + QStringLiteral("/soffice"), QFile::ReadOwner | QFile::ExeOwner);
        const QString input = scratch.filePath(QStringLiteral("a.docx"));
        writeFile(input, "x");

        const PathOverride path(bin);
        OfficeConverter::Options options;
        options.timeout = cancel ? std::chrono::milliseconds(kEventually) : std::chrono::milliseconds(1500);
        // Cancelled once the stand-in has started its child.
        if (cancel) options.cancelled = [&] { return QFileInfo(pidFile).size() > 0; };
        QElapsedTimer clock;
        clock.start();
        const OfficeConversion result =
            OfficeConverter::convert(input, QStringLiteral("docx"), QStringLiteral("html"),
                                     scratch.folder(QStringLiteral("work")), options);
        QCOMPARE(result.end, cancel ? OfficeConversion::End::cancelled : OfficeConversion::End::timedOut);
        QVERIFY(clock.elapsed() < kEventually);

        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t child = file.readAll().trimmed().toInt();
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), kEventually);
    }
};

QTEST_GUILESS_MAIN(TestOfficeConverter)
#include "tst_office_converter.moc"
