#include "operations/pdf/PDFSplitOperation.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputNaming.h"
#include "framework/Parallel.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "platform/Bookmark.h"
#include "platform/LocalNames.h"

#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <mutex>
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

// One split run. The input is read through one document, which one thread at a time copies a
// part out of, in plan order: the part's pages with their stream data in memory, so that the part
// is a document of its own that the same thread then writes and reads back while other threads
// copy the next parts (qpdf's documents are not shared between threads, and a copied stream
// otherwise reads its data from the input's file when it is written). A part is made, written
// and freed on one thread: built on one thread and freed on another, every part's objects went
// back to the allocator of the thread that built them, which the two then fought over. The run's
// own thread reserves the parts' names in plan order, so that parts of the same label are
// numbered in the order of the plan, and names the parts in that order as soon as they are
// written. A part that fails ends the run there, as if the parts had been written one after
// another: the parts before it are still written and named, those after it are dropped unnamed.
class SplitRun {
    // Copied parts wait for their write holding their stream data: beyond the part at the head,
    // no more than this much of it, so that pages with large images are not all read in at once.
    static constexpr qint64 kWaitingBytes = 32 << 20;
    // Parts a job takes in a row, at most.
    static constexpr qsizetype kBatch = 4;

public:
    SplitRun(const InputFile& input, pdf::OpenedPdf source, SplitPlan plan, OperationContext& context)
        : m_input(input),
          m_source(std::move(source)),
          m_plan(std::move(plan)),
          m_context(context),
          m_progress(context.progress()),
          m_pageCount(m_source.tree.pages.size()),
          m_folder(context.outputFolderFor(input)),
          m_stem(OutputNaming::stem(input.path())),
          // A few parts per thread keep every thread busy while one part takes long, and bound
          // what waits.
          m_window(4 * std::max(1, QThread::idealThreadCount())),
          // Enough jobs waiting that the threads that lend a hand keep finding one.
          m_jobs(std::max(1, OperationRunner::shared().maxConcurrentFiles())),
          m_parts(static_cast<size_t>(m_plan.size())),
          m_end(m_plan.size()) {}

    OperationResult run() {
        while (!m_failure) {
            m_context.throwIfCancelled();
            prepare();
            postJobs();
            Part* head = nullptr;
            bool over = false;
            m_queue.waitUntil(
                [&] {
                    const std::lock_guard lock(m_lock);
                    if (m_named == m_plan.size()) return over = true;
                    Part* first =
                        m_named < m_prepared ? m_parts[static_cast<size_t>(m_named)].get() : nullptr;
                    if (first && first->done) {
                        head = first;
                        return true;
                    }
                    // Every job gone without taking a part that still has room: post again.
                    return m_queuedJobs == 0 && m_claimed < m_prepared && hasRoom();
                },
                [this] { m_context.throwIfCancelled(); });
            if (over) break;
            if (head) nameHead(*head);
        }
        if (m_failure) {
            {
                const std::lock_guard lock(m_lock);  // no part is taken any more
                m_end = 0;
                m_prepared = std::min(m_prepared, m_claimed);
            }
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
        std::vector<QPDFObjectHandle> pages;  // none: nothing to copy
        std::unique_ptr<QPDF> document;
        std::optional<OutputWriter> writer;  // none for a part without pages
        std::shared_ptr<Progress> progress;
        qint64 bytes = 0;  // the stream data `document` holds
        bool done = false;
        std::exception_ptr error;
        bool writeError = false;  // the error came from writing or naming the part
    };

    // Under m_lock: whether another part may be copied now.
    bool hasRoom() const {
        const qsizetype taken = m_claimed - m_named;
        return taken < m_window && (taken <= 1 || m_waiting <= kWaitingBytes);
    }

    // Ends the run's taking of parts after part k, which failed.
    void stopAfter(qsizetype k) {
        m_end = std::min(m_end, k + 1);
        m_prepared = std::min(m_prepared, m_end);
    }

    // Reserves the names of the parts up to the window ahead of the head, in plan order.
    void prepare() {
        for (;;) {
            qsizetype k = 0;
            {
                const std::lock_guard lock(m_lock);
                if (m_prepared >= m_end || m_prepared - m_named >= m_window) return;
                k = m_prepared;
            }
            auto part = std::make_unique<Part>();
            for (qint64 index : m_plan[k]) {
                if (index >= 0 && index < static_cast<qint64>(m_pageCount))
                    part->pages.push_back(m_source.tree.pages[static_cast<size_t>(index)]);
            }
            if (part->pages.empty()) {
                part->done = true;
            } else {
                try {
                    part->writer.emplace(m_folder, m_stem, QStringLiteral("split, ") + chunkLabel(m_plan[k]),
                                         QStringLiteral("pdf"));
                    part->progress = m_progress.attachChild(1, 1);
                } catch (...) {
                    part->error = std::current_exception();
                    part->writeError = true;
                    part->done = true;
                }
            }
            const std::lock_guard lock(m_lock);
            const bool failed = part->error != nullptr;
            m_parts[static_cast<size_t>(k)] = std::move(part);
            ++m_prepared;
            if (failed) stopAfter(k);
        }
    }

    // Keeps m_jobs jobs waiting while reserved parts are left to take and there is room for them.
    void postJobs() {
        qsizetype wanted = 0;
        {
            const std::lock_guard lock(m_lock);
            if (!hasRoom()) return;
            wanted = std::min<qsizetype>(m_jobs, m_prepared - m_claimed) - m_queuedJobs;
            if (wanted <= 0) return;
            m_queuedJobs += wanted;
        }
        for (qsizetype i = 0; i < wanted; ++i) m_queue.post([this] { takeNext(); });
    }

    // One job: takes the next reserved parts, copies them out of the input and writes them, or
    // leaves when none is left or none may be taken now. While many parts wait, a job takes a
    // few in a row: each time the input changes threads, the thread that takes it over first
    // waits to be woken, then reads the input's objects into caches of its own.
    void takeNext() {
        qsizetype batch = 1;
        {
            const std::lock_guard lock(m_lock);
            batch = std::clamp<qsizetype>((m_prepared - m_claimed) / m_jobs, 1, kBatch);
        }
        // Made before the input is locked: the other threads copy meanwhile.
        std::vector<std::unique_ptr<QPDF>> documents;
        for (qsizetype i = 0; i < batch; ++i) {
            try {
                documents.push_back(pdf::newEmptyPdf());
            } catch (...) {
                documents.push_back(nullptr);  // made again when copying, where what it throws fails the part
            }
        }
        std::vector<std::pair<qsizetype, Part*>> taken;
        {
            const std::lock_guard reading(m_sourceLock);
            for (qsizetype i = 0; i < batch; ++i) {
                qsizetype k = 0;
                Part* part = nullptr;
                {
                    const std::lock_guard lock(m_lock);
                    if (i == 0) --m_queuedJobs;
                    while (!part) {
                        if (m_claimed >= m_prepared || !hasRoom()) break;
                        k = m_claimed++;
                        part = m_parts[static_cast<size_t>(k)].get();
                        if (part->done) part = nullptr;  // a part without pages, or one that failed
                    }
                }
                if (!part) break;
                copy(*part, std::move(documents[static_cast<size_t>(i)]));
                const std::lock_guard lock(m_lock);
                m_waiting += part->bytes;
                if (part->error) {
                    stopAfter(k);
                    part->done = true;
                    break;
                }
                taken.emplace_back(k, part);
            }
        }
        for (auto& [k, part] : taken) write(k, *part);
    }

    // Copies the part's pages into `document` (a new empty one), with their stream data.
    void copy(Part& part, std::unique_ptr<QPDF> document) {
        try {
            pdf::readingPdf(m_input, [&] {
                part.document = document ? std::move(document) : pdf::newEmptyPdf();
                // A part that lacks a page it should hold would be a silent loss: the file fails instead.
                if (pdf::appendPageCopies(*part.document, part.pages, true) == 0)
                    throw OperationError::readFailed(m_input.url,
                                                     QStringLiteral("Pages could not be copied"));
                part.bytes = pdf::holdStreamData(*part.document);
            });
        } catch (...) {
            part.error = std::current_exception();
            part.document.reset();
        }
    }

    // Writes a copied part to its temporary, and frees it, on the thread that copied it.
    void write(qsizetype k, Part& part) {
        try {
            pdf::writePdfTo(*part.document, *part.writer, m_context, QStringLiteral("PDF write failed"),
                            {.progress = part.progress.get()});
        } catch (const OperationError&) {
            part.error = std::current_exception();
            part.writeError = true;
        } catch (...) {
            part.error = std::current_exception();  // a cancellation, or what fails the run
        }
        part.document.reset();
        const std::lock_guard lock(m_lock);
        if (part.error) stopAfter(k);
        part.done = true;
    }

    // Names the written part at the head of the plan, or stops the run at its failure.
    void nameHead(Part& part) {
        if (part.error) {
            m_failure = part.error;
            m_failureIsWrite = part.writeError;
            return;
        }
        if (part.writer) {
            QString path;
            try {
                path = part.writer->commit();
            } catch (...) {
                m_failure = std::current_exception();
                m_failureIsWrite = true;
                return;
            }
            m_result.outputs.append(OutputFile::primary(path));
            m_progress.completeChild(part.progress);
            m_progress.setCompletedUnitCount(m_named + 1);
            m_context.setStatus(QStringLiteral("Wrote ") + fileNameOf(path));
        }
        std::unique_ptr<Part> named;  // let go outside the lock
        const std::lock_guard lock(m_lock);
        m_waiting -= part.bytes;
        named = std::move(m_parts[static_cast<size_t>(m_named)]);
        ++m_named;
    }

    const InputFile& m_input;
    pdf::OpenedPdf m_source;
    const SplitPlan m_plan;
    OperationContext& m_context;
    Progress& m_progress;
    const size_t m_pageCount;
    const QString m_folder, m_stem;
    const qsizetype m_window;  // parts reserved and not yet named, at most
    const qsizetype m_jobs;

    std::mutex m_sourceLock;                     // the input's document, and the order parts are taken in
    std::mutex m_lock;                           // what follows, up to the run's own
    std::vector<std::unique_ptr<Part>> m_parts;  // by plan index: from the head to the last reserved
    qsizetype m_end;                             // the parts after the last that may be taken
    qsizetype m_prepared = 0;                    // parts reserved
    qsizetype m_claimed = 0;                     // parts taken by a job
    qsizetype m_named = 0;                       // parts named (or ended without pages)
    qsizetype m_queuedJobs = 0;                  // jobs posted that have not looked for a part yet
    qint64 m_waiting = 0;                        // the stream data of the parts taken and not named

    // The run's own thread's.
    std::exception_ptr m_failure;
    bool m_failureIsWrite = false;
    OperationResult m_result;
    // Last, so that it goes first: its jobs write the parts.
    parallel::WorkQueue m_queue;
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
    if (!result.failures.isEmpty()) summary += QStringLiteral(" The remaining parts couldn't be written.");
    result.summary = summary;
    return result;
}

}  // namespace zintu
