#include "pdfengine/PdfWrite.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/ReadBack.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace zintu::pdf {

namespace {

// The writer's bytes for the output's descriptor. They are held in memory while they fit in one
// piece, so that a small output (a split's page) is read back from those bytes and reaches its
// file in one write; a larger one goes out piece by piece as it is written. Every write() is
// checked to its last byte: a short write is continued, and an error (a full disk, a file size
// limit) is kept with its error number, where a stdio stream would have kept it for a close nobody
// checks. It throws nothing itself, since qpdf also writes from destructors while it unwinds: the
// write is stopped at its next progress report, and the error is looked at once the writer is done.
class CheckedFileSink final : public Pipeline {
public:
    // The buffer grows with what is written, so that the many small outputs of a split each
    // take a few kilobytes, not the whole piece.
    explicit CheckedFileSink(int fd) : Pipeline("output file", nullptr), m_fd(fd) {}

    void write(unsigned char const* data, size_t length) override {
        if (m_error != 0) return;
        if (m_buffer.size() + length > kChunk) {
            flush();
            if (length >= kChunk) {
                writeAll(data, length);
                return;
            }
        }
        m_buffer.insert(m_buffer.end(), data, data + length);
    }
    // What is held stays held: the caller reads it back before it goes out (see flush()).
    void finish() override {}

    // Writes out what is held.
    void flush() {
        if (m_buffer.empty()) return;
        writeAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    // Whether bytes have gone to the file; until then, held() is the whole output so far.
    bool spilled() const { return m_spilled; }
    const std::vector<unsigned char>& held() const { return m_buffer; }
    // The error number that ended the output, 0 while none did.
    int error() const { return m_error; }

private:
    static constexpr size_t kChunk = 256u << 10;

    void writeAll(const unsigned char* data, size_t length) {
        m_spilled = true;
        while (length > 0 && m_error == 0) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // write() returns 0 for a regular file only when nothing more fits.
                m_error = n < 0 ? errno : ENOSPC;
                return;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
    }

    int m_fd;
    int m_error = 0;
    bool m_spilled = false;
    std::vector<unsigned char> m_buffer;
};

// Follows a write as qpdf reports it, by the hundredth of its objects, and stops it between
// objects once the run is cancelled or the output has failed.
class StoppingReporter final : public QPDFWriter::ProgressReporter {
public:
    StoppingReporter(const OperationContext& context, const CheckedFileSink& sink, Progress* progress)
        : m_context(context), m_sink(sink), m_progress(progress) {}
    void reportProgress(int percent) override {
        m_context.throwIfCancelled();
        if (m_sink.error() != 0) throw std::runtime_error("output failed");
        if (m_progress) m_progress->setCompletedUnitCount(std::clamp<qint64>(percent, 0, kWriteUnits));
    }

private:
    OperationContext m_context;
    const CheckedFileSink& m_sink;
    Progress* m_progress;
};

// The writer would decode every stream whose filters it knows to compress it again (a font stored
// ASCIIHex over Flate, an image of [/FlateDecode]): a stream stored with any filter is copied
// byte for byte instead. Plain streams, the work's new drawings among them, are left to be
// compressed. Object streams and cross-reference streams are rebuilt by the writer anyway.
// An object that cannot be read is left to the writer, which meets it only if the document
// still uses it.
void keepFilteredStreams(QPDF& pdf) {
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        try {
            if (!object.isStream()) continue;
            QPDFObjectHandle filter = object.getDict().getKey("/Filter");
            if (filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0))
                object.setFilterOnWrite(false);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

void writePdfTo(QPDF& pdf, OutputWriter& writer, const OperationContext& context, const QString& failureText,
                const PdfWriteOptions& options) {
    Progress* const progress = options.progress;
    const auto target = [&writer] { return QUrl::fromLocalFile(writer.path()); };
    const size_t pageCount = pagesOf(pdf).size();
    if (progress) {
        progress->setTotalUnitCount(kWriteUnits + 1);
        progress->setCompletedUnitCount(0);
    }
    // The temporary's own descriptor: its name is not opened again.
    CheckedFileSink sink(writer.file().handle());
    try {
        if (options.keepFilteredStreams) keepFilteredStreams(pdf);
        QPDFWriter w(pdf);
        w.setOutputPipeline(&sink);
        if (options.configure) options.configure(w);
        w.registerProgressReporter(std::make_shared<StoppingReporter>(context, sink, progress));
        w.write();
    } catch (const CancellationError&) {
        throw;
    } catch (const OperationError&) {
        throw;
    } catch (const std::exception&) {
        if (sink.error() == 0) throw OperationError::writeFailed(target(), failureText);
    }
    const auto throwIfNotWritten = [&] {
        if (sink.error() != 0) throw OperationError::writeFailed(target(), sink.error());
    };
    throwIfNotWritten();
    context.throwIfCancelled();

    // An output the sink still holds whole is read back from those bytes, and goes to its file
    // only once it has read back; a larger one is all in its file by now, and is read from there.
    const bool held = !sink.spilled();
    if (!held) {
        sink.flush();
        throwIfNotWritten();
    }
    const ReadbackResult check =
        held ? readBack(sink.held(), writer.path(), pageCount, options.password, options.contentChecked)
             : readBack(writer.temporaryPath(), pageCount, options.password, options.contentChecked);
    if (check.verdict == Readback::undecodable) {
        throw OperationError::unsupportedInput(
            QStringLiteral("The content of page ") + QString::number(check.page) +
            QStringLiteral(" can't be decoded, so the result would be a damaged PDF. Repair PDF "
                           "can drop what can't be read."));
    }
    if (check.verdict == Readback::damaged)
        throw OperationError::writeFailed(target(), failureText + QStringLiteral(": ") + check.detail);
    if (held) {
        sink.flush();
        throwIfNotWritten();
    }
    context.throwIfCancelled();
}

QString writePdf(QPDF& pdf, const QString& folder, const QString& stem, const QString& suffix,
                 const OperationContext& context, const QString& failureText,
                 const PdfWriteOptions& options) {
    OutputWriter writer(folder, stem, suffix, QStringLiteral("pdf"));
    return writePdf(pdf, writer, context, failureText, options);
}

QString writePdf(QPDF& pdf, OutputWriter& writer, const OperationContext& context, const QString& failureText,
                 const PdfWriteOptions& options) {
    Progress* const progress = options.progress;
    // The write's share: whatever `progress` has left to complete.
    std::shared_ptr<Progress> share;
    if (progress) {
        share = progress->attachChild(
            kWriteUnits + 1,
            std::max<qint64>(0, progress->totalUnitCount() - progress->completedUnitCount()));
    }
    PdfWriteOptions shared = options;
    shared.progress = share.get();
    writePdfTo(pdf, writer, context, failureText, shared);
    const QString path = writer.commit();
    if (share) progress->completeChild(share);
    return path;
}

QByteArray memoryCopy(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Every stream goes over as stored, which keeps the copy quick.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

}  // namespace zintu::pdf
