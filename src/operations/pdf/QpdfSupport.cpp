#include "operations/pdf/QpdfSupport.h"

#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

#include <QFile>
#include <QUrl>

#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <stdexcept>

#include <unistd.h>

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

// The writer's bytes to the output's descriptor, every write() checked to its last byte: a
// short write is continued, and an error (a full disk, a file size limit) is kept with its
// error number, where a stdio stream would have kept it for a close nobody checks. It throws
// nothing itself, since qpdf also writes from destructors while it unwinds: the write is stopped
// at its next progress report, and the error is looked at once the writer is done.
class CheckedFileSink final : public Pipeline {
public:
    explicit CheckedFileSink(int fd) : Pipeline("output file", nullptr), m_fd(fd) {
        m_buffer.reserve(kChunk);
    }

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
    void finish() override { flush(); }

    void flush() {
        writeAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    // The error number that ended the output, 0 while none did.
    int error() const { return m_error; }

private:
    static constexpr size_t kChunk = 256u << 10;

    void writeAll(const unsigned char* data, size_t length) {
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
    std::vector<unsigned char> m_buffer;
};

// Stops a write between objects once the run is cancelled or the output has failed.
class StoppingReporter final : public QPDFWriter::ProgressReporter {
public:
    StoppingReporter(const OperationContext& context, const CheckedFileSink& sink)
        : m_context(context), m_sink(sink) {}
    void reportProgress(int) override {
        m_context.throwIfCancelled();
        if (m_sink.error() != 0) throw std::runtime_error("output failed");
    }

private:
    OperationContext m_context;
    const CheckedFileSink& m_sink;
};

bool hasFilters(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    return filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
}

// Pipes a stream's decoded data; false when it does not decode to its end, or when qpdf cannot
// undo its filters (it would then pipe the data still encoded).
bool pipeDecoded(QPDFObjectHandle stream, Pipeline& sink) {
    bool attempted = false;
    const bool whole = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
    return whole && (attempted || !hasFilters(stream));
}

// ---- the page tree ----

constexpr std::array<const char*, 4> kInherited{"/MediaBox", "/CropBox", "/Rotate", "/Resources"};
using Inherited = std::array<QPDFObjectHandle, kInherited.size()>;

// What a node passes down: its own value of each inheritable attribute, else its parent's.
// A box or dictionary held directly in a node becomes an object of its own, so that the pages
// inheriting it share one object: a direct object must have one place only (qpdf copies a shared
// object before it edits it for one page, but would edit a direct one in place for all).
Inherited inheritedFrom(QPDF& pdf, QPDFObjectHandle node, const Inherited& parent, bool rebuild) {
    Inherited values = parent;
    for (size_t i = 0; i < kInherited.size(); ++i) {
        QPDFObjectHandle value = node.getKey(kInherited[i]);
        if (value.isNull()) continue;
        if (rebuild && !value.isIndirect() && !value.isScalar()) {
            value = pdf.makeIndirectObject(value);
            node.replaceKey(kInherited[i], value);
        }
        values[i] = value;
    }
    return values;
}

// Walks the tree without recursion, every node at most once, whatever its depth. With
// `rebuild`, each page gets the attributes it inherited, a page met twice (or held directly in a
// node) becomes an object of its own as qpdf would make it, and the root then holds the pages as
// one level with their true count.
PageTree walkPageTree(QPDF& pdf, bool rebuild) {
    PageTree tree;
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary()) return tree;

    struct Frame {
        QPDFObjectHandle kids;
        int index;
        int count;
        int depth;
        Inherited inherited;
    };
    std::set<QPDFObjGen> nodes, pages;
    if (root.isIndirect()) nodes.insert(root.getObjGen());
    std::vector<Frame> stack;
    const auto enter = [&](QPDFObjectHandle node, int depth, const Inherited& parent) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) return;
        stack.push_back({kids, 0, kids.getArrayNItems(), depth, inheritedFrom(pdf, node, parent, rebuild)});
    };
    enter(root, 1, {});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.index >= frame.count) {
            stack.pop_back();
            continue;
        }
        QPDFObjectHandle kid = frame.kids.getArrayItem(frame.index++);
        if (!kid.isDictionary()) {
            ++tree.notPages;
            continue;
        }
        if (kid.hasKey("/Kids") || kid.getKey("/Type").isNameAndEquals("/Pages")) {
            if (kid.isIndirect() && !nodes.insert(kid.getObjGen()).second) {
                tree.looped = true;
                continue;
            }
            // The walk itself needs no bound (each node is entered once, and never by recursion);
            // the depth is damage all the same, as readers that recurse may not survive it.
            if (frame.depth >= kMaxPageTreeDepth) tree.tooDeep = true;
            const int depth = frame.depth;
            const Inherited inherited = frame.inherited;
            enter(kid, depth + 1, inherited);  // may move the frames: `frame` is not used after it
            continue;
        }
        if (rebuild) {
            if (!kid.isIndirect()) {
                kid = pdf.makeIndirectObject(kid);
            } else if (!pages.insert(kid.getObjGen()).second) {
                kid = pdf.makeIndirectObject(kid.shallowCopy());
            }
            for (size_t i = 0; i < kInherited.size(); ++i) {
                if (frame.inherited[i].isInitialized() && !frame.inherited[i].isNull() &&
                    kid.getKey(kInherited[i]).isNull())
                    kid.replaceKey(kInherited[i], frame.inherited[i]);
            }
        }
        tree.pages.push_back(kid);
    }

    if (rebuild) {
        for (QPDFObjectHandle page : tree.pages) {
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/Parent", root);
        }
        for (const char* key : kInherited) root.removeKey(key);
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
        root.replaceKey("/Kids", QPDFObjectHandle::newArray(tree.pages));
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(tree.pages.size())));
        pdf.updateAllPagesCache();
    }
    return tree;
}

// ---- reading back what was written ----

enum class Readback { sound, damaged, undecodable };

struct ReadbackResult {
    Readback verdict = Readback::sound;
    QString detail;  // for diagnosis
    int page = 0;    // the page (from 1) whose content does not decode
};

// Opens the written file strictly (a file that needs its cross-reference table rebuilt was not
// written whole) and checks what every reader needs: the trailer, the catalog, a page tree that
// leads to every page written, and page content that decodes. Image and font data stay unread.
// The file is read through a mapping of it: qpdf seeks for every object it reads, and from a
// file each seek is a system call.
ReadbackResult readBack(const QString& path, size_t expectedPages, const std::string& password,
                        bool contentChecked) {
    ReadbackResult result;
    try {
        QFile file(path);
        uchar* mapped = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
        if (!mapped) throw std::runtime_error("cannot map the written file");
        Buffer bytes(mapped, static_cast<size_t>(file.size()));  // borrowed: only read
        auto pdf = quietPdf();
        pdf->setAttemptRecovery(false);
        pdf->processInputSource(
            std::make_shared<BufferInputSource>(QFile::encodeName(path).toStdString(), &bytes),
            password.c_str());
        if (!pdf->getTrailer().isDictionary() || !pdf->getRoot().isDictionary())
            throw std::runtime_error("no catalog");
        const PageTree tree = walkPageTree(*pdf, false);
        QPDFObjectHandle count = pdf->getRoot().getKey("/Pages").getKey("/Count");
        long long counted = -1;
        if (tree.damaged() || tree.pages.size() != expectedPages || !count.getValueAsInt(counted) ||
            counted != static_cast<long long>(expectedPages)) {
            throw std::runtime_error("page tree does not read back");
        }
        for (size_t i = 0; i < tree.pages.size() && !contentChecked; ++i) {
            if (undecodableContent(tree.pages[i]) >= 0) {
                result.verdict = Readback::undecodable;
                result.page = static_cast<int>(i) + 1;
                return result;
            }
        }
    } catch (const std::exception& e) {
        result.verdict = Readback::damaged;
        result.detail = QString::fromLocal8Bit(e.what());
    }
    return result;
}

}  // namespace

bool decodeStream(QPDFObjectHandle stream, std::string& out, size_t limit) {
    if (!stream.isStream()) return false;
    const size_t before = out.size();
    BoundedString sink(out, limit);
    try {
        bool attempted = false;
        const bool whole = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
        if (!attempted && hasFilters(stream)) {
            out.resize(before);  // still encoded: not data anyone can use as decoded
            return false;
        }
        return whole;
    } catch (const std::exception&) {
        return false;
    }
}

int undecodableContent(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream()) {
        streams.push_back(contents);
    } else if (contents.isArray()) {
        for (QPDFObjectHandle item : contents.aitems()) {
            if (item.isStream()) streams.push_back(item);
        }
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        Pl_Discard nowhere;
        try {
            if (!pipeDecoded(streams[i], nowhere)) return static_cast<int>(i);
        } catch (const std::exception&) {
            return static_cast<int>(i);
        }
    }
    return -1;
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
        if (!pdf->getRoot().isDictionary()) throw std::runtime_error("no catalog");
        result.tree = walkPageTree(*pdf, true);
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

QString noPagesText(const QString& fileName) { return fileName + QStringLiteral(" has no pages."); }

QString pagesProblem(const OpenedPdf& opened, const QString& fileName) {
    if (opened.tree.damaged())
        return fileName + QStringLiteral(" has a damaged page tree \u2014 run Repair PDF on it first.");
    if (opened.tree.pages.empty()) return noPagesText(fileName);
    return {};
}

OpenedPdf openPdfOrThrow(const InputFile& input) {
    OpenedPdf opened = tryOpenPdf(input.path());
    if (opened.status != OpenStatus::opened)
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    const QString problem = pagesProblem(opened, input.fileName());
    if (!problem.isEmpty()) throw OperationError::unsupportedInput(problem);
    return opened;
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

qsizetype appendPageCopies(QPDF& target, const std::vector<QPDFObjectHandle>& pages, bool allOrNothing) {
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
            if (!page.isDictionary()) throw std::runtime_error("not a page");
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (annotations.isArray()) page.removeKey("/Annots");
            QPDFObjectHandle copy;
            try {
                copy = target.copyForeignObject(page);
            } catch (const std::exception&) {
                if (annotations.isArray()) page.replaceKey("/Annots", annotations);
                throw;
            }
            if (annotations.isArray()) page.replaceKey("/Annots", annotations);
            copied.push_back({page, copy, annotations});
        } catch (const std::exception&) {
            // Not a page that can be read: left out, and with allOrNothing so is everything else.
            // The copies made so far hang from nothing, so they are not written.
            if (allOrNothing) return 0;
        }
    }
    for (Copied& page : copied) target.addPage(page.copy, false);

    // Fields live in the document's form, not on its pages: the widgets of the copied pages take
    // their fields into the target's form, renamed where a field of that name is there already.
    QPDF* source = pages.empty() ? nullptr : pages.front().getOwningQPDF();
    std::optional<QPDFAcroFormDocumentHelper> sourceForm, targetForm;
    try {
        if (source && source->getRoot().getKey("/AcroForm").isDictionary()) {
            sourceForm.emplace(*source);
            if (!sourceForm->hasAcroForm()) sourceForm.reset();
        }
        if (sourceForm) targetForm.emplace(target);
    } catch (const std::exception&) {
        sourceForm.reset();
        targetForm.reset();
    }
    bool formCopied = false;
    for (Copied& page : copied) {
        if (!page.annotations.isArray()) continue;
        try {
            if (targetForm) {
                targetForm->fixCopiedAnnotations(page.copy, page.source, *sourceForm);
                formCopied = true;
                continue;
            }
        } catch (const std::exception&) {
            // A form that cannot be read: the annotations come as they are, below.
        }
        try {
            QPDF* owner = page.source.getOwningQPDF();
            QPDFObjectHandle annotations = page.annotations.isIndirect() || !owner
                                               ? page.annotations
                                               : owner->makeIndirectObject(page.annotations);
            page.copy.replaceKey("/Annots", target.copyForeignObject(annotations));
        } catch (const std::exception&) {
            // The page stays, without the annotations that could not be read.
        }
    }
    if (formCopied) {
        try {
            // Viewers rebuild the look of fields from their values where the source asked them to.
            if (sourceForm->getNeedAppearances()) targetForm->setNeedAppearances(true);
        } catch (const std::exception&) {
        }
    }
    return static_cast<qsizetype>(copied.size());
}

QString writePdf(QPDF& pdf, const QString& folder, const QString& stem, const QString& suffix,
                 const OperationContext& context, const QString& failureText, const WriterOptions& configure,
                 const std::string& password, bool contentChecked) {
    OutputWriter writer(folder, stem, suffix, QStringLiteral("pdf"));
    const QUrl target = QUrl::fromLocalFile(writer.path());
    const size_t pageCount = pagesOf(pdf).size();
    QFile& file = writer.file();
    CheckedFileSink sink(file.handle());
    try {
        QPDFWriter w(pdf);
        w.setOutputPipeline(&sink);
        if (configure) configure(w);
        w.registerProgressReporter(std::make_shared<StoppingReporter>(context, sink));
        w.write();
        sink.flush();
    } catch (const CancellationError&) {
        throw;
    } catch (const OperationError&) {
        throw;
    } catch (const std::exception&) {
        if (sink.error() == 0) throw OperationError::writeFailed(target, failureText);
    }
    if (sink.error() != 0) throw OperationError::writeFailed(target, sink.error());
    context.throwIfCancelled();

    const ReadbackResult check = readBack(writer.temporaryPath(), pageCount, password, contentChecked);
    if (check.verdict == Readback::undecodable) {
        throw OperationError::unsupportedInput(
            QStringLiteral("The content of page ") + QString::number(check.page) +
            QStringLiteral(" can\u2019t be decoded, so the result would be a damaged PDF. Repair PDF "
                           "can drop what can\u2019t be read."));
    }
    if (check.verdict == Readback::damaged)
        throw OperationError::writeFailed(target, failureText + QStringLiteral(": ") + check.detail);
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
