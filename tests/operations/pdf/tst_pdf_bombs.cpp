// Small PDFs whose page content inflates to gigabytes, run through the command line: the
// operations that place pages on new sheets copy the content without holding it, and the one that
// must read it whole refuses the file. Peak memory is measured against the same operation on an
// ordinary page, under a memory cap that keeps a failing run from taking the machine.
#include "PdfFixtures.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using namespace zintu::testing;

namespace {

// What a run may hold over the same operation on an ordinary one-page PDF.
constexpr qint64 kAllowedGrowthKiB = 200 * 1024;
// The cap on every run: far above what a bounded run takes, far below a run that holds the
// content, so a failing run fails here rather than take the machine's memory.
constexpr qint64 kMemoryCap = qint64(3) << 30;

// Path operators repeated to about 1 GiB (kInflated bytes), deflated: about 2 MB.
const QByteArray kOperators = "0 0 m 1 1 l S\n";
constexpr qint64 kRepeats = 74898;  // of kOperators in each mebibyte fed to the compressor
constexpr qint64 kInflated = 1024 * kRepeats * 14;
QByteArray inflatingContent() {
    z_stream zs{};
    if (deflateInit(&zs, 9) != Z_OK) throw std::runtime_error("deflateInit");
    QByteArray out;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    const QByteArray chunk = kOperators.repeated(kRepeats);
    for (int i = 0; i <= 1024; ++i) {
        const bool last = i == 1024;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
        zs.avail_in = last ? 0 : uInt(chunk.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

// One A4 page whose /Contents is `contents`, with the content stream as object 4.
QString pageWithContent(const QString& path, const QByteArray& contents, const QByteArray& stream) {
    return writeRawPdf(
        path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + contents + " >>", stream});
}

// What the output's one page draws: the decoded length of every form it places, and the bytes
// its file holds for them. Read strictly: a file that needs mending was not written whole.
struct DrawnForms {
    qint64 decoded = 0;
    qint64 stored = 0;
    int forms = 0;
};
DrawnForms drawnForms(const QString& path) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    pdf.processFile(QFile::encodeName(path).constData());
    DrawnForms drawn;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        for (auto& [name, form] : page.getFormXObjects()) {
            // Counted as it streams past: never held.
            struct Counter final : Pipeline {
                Counter() : Pipeline("count", nullptr) {}
                void write(unsigned char const*, size_t length) override { bytes += qint64(length); }
                void finish() override {}
                qint64 bytes = 0;
            } counter;
            if (!form.pipeStreamData(&counter, 0, qpdf_dl_specialized))
                throw std::runtime_error("undecodable");
            drawn.decoded += counter.bytes;
            drawn.stored += form.getRawStreamData()->getSize();
            ++drawn.forms;
        }
    }
    return drawn;
}

}  // namespace

class TestPdfBombs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QHash<QString, qint64> m_baselineKiB;  // by operation

    QString path(const QString& name) const { return m_dir.filePath(name); }

    MeasuredRun runCapped(const QString& operation, const QString& file) {
        const QStringList command = memoryCapped(kMemoryCap, zintuBinary(), {"run", operation, file});
        return runMeasured(command.first(), command.mid(1), 10 * kEventually);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QByteArray content = inflatingContent();
        QVERIFY(content.size() < 3'000'000);
        const QByteArray stream = streamObject(content, "/Filter /FlateDecode");
        pageWithContent(path("one-stream.pdf"), "4 0 R", stream);
        // The same stream twice: 2 GiB of content.
        pageWithContent(path("two-streams.pdf"), "[4 0 R 4 0 R]", stream);
        // The page draws a form whose content inflates so.
        writeRawPdf(
            path("form.pdf"),
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R "
             "/Resources << /XObject << /Fm 4 0 R >> >> >>",
             streamObject(content, "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Filter /FlateDecode"),
             streamObject("q /Fm Do Q")});
        pageWithContent(path("plain.pdf"), "4 0 R", streamObject(kOperators));
    }

    void contentIsPlacedWithoutBeingHeld_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("decoded");  // of the forms the output's page draws
        const qint64 one = kInflated;
        for (const char* operation : {"pdf.nup", "pdf.resize-paper"}) {
            QTest::addRow("%s, one stream", operation) << operation << "one-stream.pdf" << one;
            // A line's end after each stream.
            QTest::addRow("%s, two streams", operation) << operation << "two-streams.pdf" << 2 * (one + 1);
        }
    }
    void contentIsPlacedWithoutBeingHeld() {
        QFETCH(QString, operation);
        QFETCH(QString, file);
        QFETCH(qint64, decoded);
        if (!m_baselineKiB.contains(operation)) {
            const MeasuredRun plain = runCapped(operation, path("plain.pdf"));
            QVERIFY2(plain.exitCode == 0 && plain.peakKiB > 0, plain.err.constData());
            m_baselineKiB.insert(operation, plain.peakKiB);
            QFile::remove(QString::fromUtf8(plain.out).trimmed());
        }
        const MeasuredRun run = runCapped(operation, path(file));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.peakKiB > 0 &&
                     run.peakKiB <= m_baselineKiB[operation] + memoryGrowthAllowance(kAllowedGrowthKiB),
                 qPrintable(QString("%1 KiB at peak, %2 KiB on an ordinary page")
                                .arg(run.peakKiB)
                                .arg(m_baselineKiB[operation])));
        const QString output = QString::fromUtf8(run.out).trimmed();
        QCOMPARE(pageCount(output), 1);
        const DrawnForms drawn = drawnForms(output);
        QCOMPARE(drawn.forms, 1);
        QCOMPARE(drawn.decoded, decoded);
        // Still deflated: the content is not inflated on its way through.
        QVERIFY2(drawn.stored < 16'000'000, qPrintable(QString::number(drawn.stored)));
        QFile::remove(output);
    }

    // Compress follows the content to find where images are drawn, and the parser holds what it
    // reads several times over: content past the bound is refused before it is read.
    void compressRefusesContentTooLargeToRead_data() {
        QTest::addColumn<QString>("file");
        for (const char* file : {"one-stream.pdf", "two-streams.pdf", "form.pdf"})
            QTest::newRow(file) << file;
    }
    void compressRefusesContentTooLargeToRead() {
        QFETCH(QString, file);
        const MeasuredRun run = runCapped("pdf.compress", path(file));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err).trimmed(),
                 "Zintu can't run this on these files. " + file + " is too large to process.");
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.peakKiB > 0 && run.peakKiB < memoryGrowthAllowance(300 * 1024),
                 qPrintable(QString::number(run.peakKiB)));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter("compressed"), QStringList());
    }
};

QTEST_MAIN(TestPdfBombs)
#include "tst_pdf_bombs.moc"
