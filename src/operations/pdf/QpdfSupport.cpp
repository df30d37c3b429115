#include "operations/pdf/QpdfSupport.h"

#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFile>
#include <QUrl>

namespace zintu::pdf {

namespace {

std::shared_ptr<QPDFLogger> quietLogger() {
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    return logger;
}

std::unique_ptr<QPDF> quietPdf() {
    auto pdf = std::make_unique<QPDF>();
    pdf->setLogger(quietLogger());
    pdf->setSuppressWarnings(true);
    pdf->setAttemptRecovery(true);
    return pdf;
}

// Stops a write between objects once the run is cancelled.
class CancellingReporter final : public QPDFWriter::ProgressReporter {
public:
    explicit CancellingReporter(const OperationContext& context) : m_context(context) {}
    void reportProgress(int) override { m_context.throwIfCancelled(); }

private:
    OperationContext m_context;
};

// Collects decoded stream data up to a bound, so a stream that inflates without end cannot
// take the machine's memory.
class BoundedString final : public Pipeline {
public:
    BoundedString(std::string& out, size_t limit)
        : Pipeline("bounded", nullptr), m_out(out), m_limit(limit) {}
    void write(unsigned char const* data, size_t length) override {
        if (length > m_limit - std::min(m_limit, m_out.size())) {
            m_out.append(reinterpret_cast<const char*>(data), m_limit - std::min(m_limit, m_out.size()));
            throw std::length_error("stream too large");
        }
        m_out.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

private:
    std::string& m_out;
    size_t m_limit;
};

}  // namespace

bool decodeStream(QPDFObjectHandle stream, std::string& out, size_t limit) {
    if (!stream.isStream()) return false;
    BoundedString sink(out, limit);
    try {
        bool attempted = false;
        return stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception&) {
        return false;
    }
}

OpenedPdf tryOpenPdf(const QString& path, const std::string& password, bool closeBetweenReads) {
    OpenedPdf result;
    auto pdf = quietPdf();
    try {
        const QByteArray name = QFile::encodeName(path);
        if (closeBetweenReads) {
            result.source = std::make_shared<ClosedFileInputSource>(name.constData());
            result.source->stayOpen(true);
            pdf->processInputSource(result.source, password.c_str());
        } else {
            pdf->processFile(name.constData(), password.c_str());
        }
        pdf->getRoot();  // throws for a file without a document catalog
        result.status = OpenStatus::opened;
        result.pdf = std::move(pdf);
    } catch (const QPDFExc& e) {
        result.status =
            e.getErrorCode() == qpdf_e_password ? OpenStatus::needsPassword : OpenStatus::unreadable;
    } catch (const std::exception&) {
        result.status = OpenStatus::unreadable;
    }
    return result;
}

std::unique_ptr<QPDF> openPdfOrThrow(const QString& path, const QString& failureText) {
    OpenedPdf opened = tryOpenPdf(path);
    if (opened.status != OpenStatus::opened)
        throw OperationError::readFailed(QUrl::fromLocalFile(path), failureText);
    return std::move(opened.pdf);
}

std::unique_ptr<QPDF> newEmptyPdf() {
    auto pdf = quietPdf();
    pdf->emptyPDF();
    return pdf;
}

std::vector<QPDFObjectHandle> pagesOf(QPDF& pdf) {
    try {
        return pdf.getAllPages();
    } catch (const std::exception&) {
        return {};
    }
}

qsizetype appendPageCopies(QPDF& target, const std::vector<QPDFObjectHandle>& pages) {
    // A page's annotations may point at other pages (links, widgets' pages). Copied along with
    // their page, those references would end up null for pages not copied yet, so the pages go
    // first without annotations, then the annotations, which then find every copy.
    struct Copied {
        QPDFObjectHandle source;
        QPDFObjectHandle copy;
        QPDFObjectHandle annotations;
    };
    std::vector<Copied> copied;
    for (QPDFObjectHandle page : pages) {
        try {
            if (!page.isDictionary()) continue;
            QPDF* source = page.getOwningQPDF();
            // Resources, boxes and rotation a page inherits from its tree must travel with it.
            if (source) source->pushInheritedAttributesToPage();
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (annotations.isArray()) page.removeKey("/Annots");
            QPDFObjectHandle copy;
            try {
                copy = target.copyForeignObject(page);
                target.addPage(copy, false);
            } catch (const std::exception&) {
                if (annotations.isArray()) page.replaceKey("/Annots", annotations);
                continue;
            }
            if (annotations.isArray()) page.replaceKey("/Annots", annotations);
            copied.push_back({page, copy, annotations});
        } catch (const std::exception&) {
            // Not a page that can be read: left out.
        }
    }
    for (Copied& page : copied) {
        if (!page.annotations.isArray()) continue;
        try {
            QPDF* source = page.source.getOwningQPDF();
            QPDFObjectHandle annotations = page.annotations.isIndirect() || !source
                                               ? page.annotations
                                               : source->makeIndirectObject(page.annotations);
            page.copy.replaceKey("/Annots", target.copyForeignObject(annotations));
        } catch (const std::exception&) {
            // The page stays, without the annotations that could not be read.
        }
    }
    return static_cast<qsizetype>(copied.size());
}

QString writePdf(QPDF& pdf, const QString& folder, const QString& stem, const QString& suffix,
                 const OperationContext& context, const QString& failureText,
                 const WriterOptions& configure) {
    OutputWriter writer(folder, stem, suffix, QStringLiteral("pdf"));
    const QUrl target = QUrl::fromLocalFile(writer.path());
    try {
        const QByteArray name = QFile::encodeName(writer.temporaryPath());
        QPDFWriter w(pdf, name.constData());
        if (configure) configure(w);
        w.registerProgressReporter(std::make_shared<CancellingReporter>(context));
        w.write();
    } catch (const CancellationError&) {
        throw;
    } catch (const OperationError&) {
        throw;
    } catch (const std::exception&) {
        throw OperationError::writeFailed(target, failureText);
    }
    context.throwIfCancelled();
    return writer.commit();
}

QPDFObjectHandle textString(const QString& text) {
    return QPDFObjectHandle::newUnicodeString(text.toStdString());
}

QString textOf(QPDFObjectHandle object) {
    if (!object.isString()) return {};
    return QString::fromStdString(object.getUTF8Value());
}

}  // namespace zintu::pdf
