#include "operations/pdf/PDFSplitOperation.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputNaming.h"
#include "framework/Parallel.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "platform/Bookmark.h"

#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <condition_variable>
#include <limits>
#include <map>
#include <optional>

namespace zintu {

namespace {

bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QStringView trimmedBlanks(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// An optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<qint64> readNumber(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    // Accumulate toward the sign so that the most negative value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (negative) {
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

PageChunk pageRange(qint64 first, qint64 last) {
    PageChunk chunk;
    chunk.reserve(last - first + 1);
    for (qint64 page = first; page <= last; ++page) chunk.append(page);
    return chunk;
}

}  // namespace

QString PDFSplitConfig::label(Mode mode) {
    return mode == Mode::everyN ? QStringLiteral("Every N pages") : QStringLiteral("Page ranges");
}

QString PDFSplitConfig::perFileLabel(int pages) {
    return QString::number(pages) + QStringLiteral(" page") + (pages == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" per file");
}

QString PDFSplitConfig::noPagesMatchedText() {
    return QStringLiteral("No pages matched \u2014 check your ranges.");
}

QString PDFSplitConfig::rangeProblem() const {
    if (mode != Mode::ranges || pageCount < 1) return {};
    return parsePageRanges(rangeText, pageCount).isEmpty() ? noPagesMatchedText() : QString();
}

SplitPlan PDFSplitConfig::chunks(qint64 pages) const {
    if (mode == Mode::ranges) return parsePageRanges(rangeText, pages);
    const qint64 n = std::max(1, pagesPerChunk);
    return pageChunks(0, pages, n, n, pages);
}

SplitPlan parsePageRanges(const QString& text, qint64 pageCount) {
    SplitPlan plan;
    for (QStringView raw : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        const QStringView piece = trimmedBlanks(raw);
        if (piece.isEmpty()) continue;
        const qsizetype hyphen = piece.indexOf(u'-');
        if (hyphen >= 0) {
            const auto a = readNumber(trimmedBlanks(piece.left(hyphen)));
            const auto b = readNumber(trimmedBlanks(piece.mid(hyphen + 1)));
            if (!a || !b || *a < 1 || *a > *b || *a > pageCount) continue;
            plan.append(pageRange(*a - 1, std::min(*b, pageCount) - 1));
        } else {
            const auto k = readNumber(piece);
            if (!k || *k < 1 || *k > pageCount) continue;
            plan.append(PageChunk{*k - 1});
        }
    }
    return plan;
}

SplitPlan pageChunks(qint64 start, qint64 end, qint64 stride, qint64 length, qint64 limit) {
    SplitPlan plan;
    if (stride < 1) return plan;
    for (qint64 s = start; s < end; s += stride) {
        const qint64 stop = std::min(s + length, limit);
        plan.append(stop > s ? pageRange(s, stop - 1) : PageChunk{});
        if (s > std::numeric_limits<qint64>::max() - stride) break;
    }
    return plan;
}

ZINTU_OPERATION(PDFSplitOperation){
    .id = QStringLiteral("pdf.split"),
    .title = QStringLiteral("Split PDF"),
    .icon = QStringLiteral("rectangle.split.2x1"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("split pdf"), QStringLiteral("extract pages"),
                 QStringLiteral("separate pdf")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .maximum = 1},
    .view = ZINTU_VIEW("PDFSplitConfigView"),
    .badConfigReason = QStringLiteral("Split needs a single PDF."),
};

std::shared_ptr<pdf::OpenedPdf> PDFSplitConfig::takeOpened(const QString& path) {
    std::shared_ptr<pdf::OpenedPdf> opened;
    {
        std::lock_guard lock(m_openedLock);
        opened = std::exchange(m_opened, nullptr);
    }
    return opened && opened->isStill(path) ? opened : nullptr;
}

void PDFSplitConfig::keepOpened(std::shared_ptr<pdf::OpenedPdf> opened) {
    std::lock_guard lock(m_openedLock);
    m_opened = std::move(opened);
}

std::unique_ptr<PDFSplitConfig> PDFSplitOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<PDFSplitConfig>();
    if (!inputs.isEmpty()) {
        const ScopedAccess access(inputs.first().path());
        auto opened = std::make_shared<pdf::OpenedPdf>(pdf::tryOpenPdf(inputs.first().path()));
        if (opened->pdf) {
            config->pageCount = static_cast<int>(
                std::min<size_t>(pdf::pagesOf(*opened->pdf).size(), std::numeric_limits<int>::max()));
            // Kept for the run, which would otherwise read the file a second time; a panel that
            // waits for the person holds no descriptor meanwhile.
            opened->releaseFile();
            config->keepOpened(std::move(opened));
        }
    }
    return config;
}

namespace {

QString chunkLabel(const PageChunk& chunk) {
    if (chunk.size() == 1) return QStringLiteral("page ") + QString::number(chunk.first() + 1);
    return QStringLiteral("pages ") + QString::number(chunk.first() + 1) + u'-' +
           QString::number(chunk.last() + 1);
}

// One split run: workers take the parts of the plan in order, reserving each part's name as they
// take it, write it to its temporary, and the part at the head of the plan takes its name as soon
// as it is written, followed by those after it that are. A part that fails ends the run there,
// as if the parts had been written one after another: the parts before it are still written and
// named, those after it are dropped unnamed.
class SplitRun {
    static constexpr qint64 kBytesPerPage = 8 << 10;
    static constexpr qint64 kExtraDocumentsMemory = 256 << 20;

public:
    SplitRun(const InputFile& input, pdf::OpenedPdf source, SplitPlan plan, OperationContext& context)
        : m_input(input),
          m_plan(std::move(plan)),
          m_context(context),
          m_progress(context.progress()),
          m_pageCount(source.tree.pages.size()),
          m_folder(context.outputFolderFor(input)),
          m_stem(OutputNaming::stem(input.path())),
          m_limit(m_plan.size()) {
        // Every worker's document holds every page's dictionary (qpdf walks the whole tree before
        // it copies a page), about 5 KB a page: beside the first, as many as fit the budget.
        const qint64 documentBytes = static_cast<qint64>(std::max<size_t>(m_pageCount, 1)) * kBytesPerPage;
        const qint64 extraDocuments = kExtraDocumentsMemory / documentBytes;
        m_workers = std::clamp<qsizetype>(std::min<qint64>(QThread::idealThreadCount(), 1 + extraDocuments),
                                          1, m_plan.size());
        // Written parts wait for their turn to be named as temporaries; a few per worker keep
        // every worker busy while one part takes long, and bound what waits.
        m_window = 4 * m_workers;
        m_documents.resize(static_cast<size_t>(m_workers));
        m_documents[0] = std::move(source);
    }

    OperationResult run() {
        parallel::forEach(m_workers, [this](qsizetype slot) {
            try {
                work(slot);
            } catch (...) {
                // Out of memory outside a part's own work: the run stops and fails with it.
                {
                    std::lock_guard lock(m_lock);
                    if (!m_fatal) m_fatal = std::current_exception();
                    m_cancelled = true;
                }
                m_wake.notify_all();
            }
        });
        m_parts.clear();  // what was written but not named is removed
        m_documents.clear();
        if (m_fatal) std::rethrow_exception(m_fatal);
        if (m_cancelled) throw CancellationError();
        if (m_failure) {
            // As the parts written one after another would have it: a part that could not be
            // written is the run's failure when nothing was written before it; otherwise the parts
            // written before stay, and the failure is reported with them. Anything else fails the run.
            if (!m_failureIsWrite || m_result.outputs.isEmpty()) std::rethrow_exception(m_failure);
            try {
                std::rethrow_exception(m_failure);
            } catch (const OperationError& error) {
                m_result.failures.append(
                    FileFailure{QUuid::createUuid(), m_input.fileName(), error.userMessage()});
            }
        }
        return std::move(m_result);
    }

private:
    struct Part {
        std::optional<OutputWriter> writer;  // none for a part without pages
        std::shared_ptr<Progress> progress;
        bool done = false;
        std::exception_ptr error;
        bool writeError = false;  // the error came from writing or naming the part
    };

    bool hasPages(const PageChunk& chunk) const {
        return std::any_of(chunk.begin(), chunk.end(), [&](qint64 index) {
            return index >= 0 && index < static_cast<qint64>(m_pageCount);
        });
    }

    void work(qsizetype slot) {
        // A worker's document goes with the worker, so that the documents are freed side by side.
        struct Release {
            pdf::OpenedPdf& document;
            ~Release() { document = {}; }
        } release{m_documents[static_cast<size_t>(slot)]};
        for (;;) {
            qsizetype k;
            Part* part;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock,
                            [&] { return m_cancelled || m_next >= m_limit || m_next < m_named + m_window; });
                if (m_cancelled || m_next >= m_limit) return;
                k = m_next++;
                part = &m_parts[k];
                if (hasPages(m_plan[k])) {
                    // Reserved here, in plan order, so that parts of the same label are numbered
                    // in the order of the plan.
                    try {
                        part->writer.emplace(m_folder, m_stem,
                                             QStringLiteral("split, ") + chunkLabel(m_plan[k]),
                                             QStringLiteral("pdf"));
                        part->progress = m_progress.attachChild(1, 1);
                    } catch (...) {
                        part->error = std::current_exception();
                        part->writeError = true;
                    }
                }
            }
            if (part->writer && !part->error) writePart(slot, k, *part);
            {
                std::lock_guard lock(m_lock);
                part->done = true;
                if (part->error) {
                    if (isCancellation(part->error)) m_cancelled = true;
                    m_limit = std::min(m_limit, k + 1);
                }
                nameWrittenParts();
            }
            m_wake.notify_all();
        }
    }

    static bool isCancellation(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
            return false;
        }
    }

    // Builds part k from this worker's document and writes it to its temporary.
    void writePart(qsizetype slot, qsizetype k, Part& part) {
        bool writing = false;
        try {
            m_context.throwIfCancelled();
            pdf::OpenedPdf& source = m_documents[static_cast<size_t>(slot)];
            if (!source.pdf) {
                // Each worker reads the input through a document of its own, as qpdf's documents
                // are not shared between threads. It must be the document the plan was made for.
                source = pdf::tryOpenPdf(m_input.path());
                if (!source.pdf || source.tree.damaged() || source.tree.pages.size() != m_pageCount)
                    throw OperationError::readFailed(m_input.url, QStringLiteral("Not a readable PDF"));
            }
            auto document = pdf::newEmptyPdf();
            std::vector<QPDFObjectHandle> chosen;
            for (qint64 index : m_plan[k]) {
                if (index >= 0 && index < static_cast<qint64>(m_pageCount))
                    chosen.push_back(source.tree.pages[static_cast<size_t>(index)]);
            }
            // A part that lacks a page it should hold would be a silent loss: the file fails instead.
            if (pdf::appendPageCopies(*document, chosen, true) == 0)
                throw OperationError::readFailed(m_input.url, QStringLiteral("Pages could not be copied"));
            writing = true;
            pdf::writePdfTo(*document, *part.writer, m_context, QStringLiteral("PDF write failed"),
                            {.progress = part.progress.get()});
        } catch (...) {
            part.error = std::current_exception();
            part.writeError = writing && !isCancellation(part.error);
            try {
                std::rethrow_exception(part.error);
            } catch (const OperationError&) {
            } catch (const CancellationError&) {
            } catch (...) {
                part.writeError = false;  // not a write that failed: the run fails with it
            }
        }
    }

    // Names the written parts at the head of the plan, in order. Under m_lock.
    void nameWrittenParts() {
        while (!m_cancelled && m_named < m_limit) {
            const auto it = m_parts.find(m_named);
            if (it == m_parts.end() || !it->second.done) break;
            Part& part = it->second;
            if (part.error) {
                m_failure = part.error;
                m_failureIsWrite = part.writeError;
                m_limit = m_named;
                break;
            }
            if (part.writer) {
                QString path;
                try {
                    path = part.writer->commit();
                } catch (...) {
                    m_failure = std::current_exception();
                    m_failureIsWrite = true;
                    m_limit = m_named;
                    break;
                }
                m_result.outputs.append(OutputFile::primary(path));
                m_progress.completeChild(part.progress);
                m_progress.setCompletedUnitCount(m_named + 1);
                m_context.setStatus(QStringLiteral("Wrote ") + QFileInfo(path).fileName());
            }
            m_parts.erase(it);
            ++m_named;
        }
        // Parts past a failure are never named: their temporaries go as soon as they are written.
        for (auto it = m_parts.lower_bound(m_limit); it != m_parts.end();) {
            if (it->second.done)
                it = m_parts.erase(it);
            else
                ++it;
        }
    }

    const InputFile& m_input;
    const SplitPlan m_plan;
    OperationContext& m_context;
    Progress& m_progress;
    const size_t m_pageCount;
    const QString m_folder, m_stem;
    qsizetype m_workers = 1;
    qsizetype m_window = 1;
    std::vector<pdf::OpenedPdf> m_documents;  // one per worker, the first the one the plan was made from

    std::mutex m_lock;
    std::condition_variable m_wake;
    qsizetype m_next = 0;               // the next part to take
    qsizetype m_named = 0;              // parts before it are named (or had no pages)
    qsizetype m_limit;                  // parts from here on are not taken: past the first that failed
    std::map<qsizetype, Part> m_parts;  // taken and not yet named
    bool m_cancelled = false;           // or stopped by m_fatal
    std::exception_ptr m_fatal;
    std::exception_ptr m_failure;
    bool m_failureIsWrite = false;
    OperationResult m_result;
};

}  // namespace

OperationResult splitPDF(const InputFile& input, const PDFSplitConfig& config, OperationContext& context,
                         std::shared_ptr<pdf::OpenedPdf> opened) {
    pdf::OpenedPdf source =
        opened ? pdf::usablePdfOrThrow(std::move(*opened), input) : pdf::openPdfOrThrow(input);
    SplitPlan plan = config.chunks(static_cast<qint64>(source.tree.pages.size()));
    if (plan.isEmpty()) {
        throw OperationError::unsupportedInput(PDFSplitConfig::noPagesMatchedText());
    }
    context.progress().setTotalUnitCount(plan.size());
    return SplitRun(input, std::move(source), std::move(plan), context).run();
}

OperationResult PDFSplitOperation::run(const InputList& inputs, PDFSplitConfig& config,
                                       OperationContext& context) {
    OperationResult result =
        pdf::withSinglePdf(inputs, context, descriptor.badConfigReason, [&](const InputFile& input) {
            return splitPDF(input, config, context, config.takeOpened(input.path()));
        });
    if (result.outputs.isEmpty())
        throw OperationError::engineFailed(QStringLiteral("split"), QStringLiteral("Produced no pages."));
    const qsizetype count = result.outputs.size();
    QString summary = QStringLiteral("Split into ") + QString::number(count) + QStringLiteral(" file") +
                      (count == 1 ? QString() : QStringLiteral("s")) + u'.';
    if (!result.failures.isEmpty())
        summary += QStringLiteral(" The remaining parts couldn\u2019t be written.");
    result.summary = summary;
    return result;
}

}  // namespace zintu
