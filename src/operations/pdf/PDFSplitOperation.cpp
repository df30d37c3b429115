#include "operations/pdf/PDFSplitOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/pdf/PdfHelpers.h"
#include "operations/pdf/QpdfSupport.h"
#include "platform/Bookmark.h"

#include <QFileInfo>
#include <QUuid>

#include <limits>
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
    .canRun = [](const InputList& inputs) { return acceptsSinglePDF(inputs); },
    .view = ZINTU_VIEW("PDFSplitConfigView"),
    .badConfigReason = QStringLiteral("Split needs a single PDF."),
};

std::unique_ptr<PDFSplitConfig> PDFSplitOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<PDFSplitConfig>();
    if (!inputs.isEmpty()) {
        const ScopedAccess access(inputs.first().path());
        pdf::OpenedPdf opened = pdf::tryOpenPdf(inputs.first().path());
        if (opened.pdf) {
            config->pageCount = static_cast<int>(
                std::min<size_t>(pdf::pagesOf(*opened.pdf).size(), std::numeric_limits<int>::max()));
        }
    }
    return config;
}

OperationResult splitPDF(const InputFile& input, const PDFSplitConfig& config, OperationContext& context) {
    const pdf::OpenedPdf source = pdf::openPdfOrThrow(input);
    const std::vector<QPDFObjectHandle>& pages = source.tree.pages;
    const SplitPlan plan = config.chunks(static_cast<qint64>(pages.size()));
    if (plan.isEmpty()) {
        throw OperationError::unsupportedInput(PDFSplitConfig::noPagesMatchedText());
    }
    context.progress().setTotalUnitCount(plan.size());

    const QString folder = context.outputFolderFor(input);
    const QString stem = OutputNaming::stem(input.path());
    OperationResult result;
    QList<OutputFile>& outputs = result.outputs;
    for (qsizetype k = 0; k < plan.size(); ++k) {
        const PageChunk& chunk = plan[k];
        context.throwIfCancelled();
        auto part = pdf::newEmptyPdf();
        std::vector<QPDFObjectHandle> chosen;
        for (qint64 index : chunk) {
            if (index >= 0 && index < static_cast<qint64>(pages.size()))
                chosen.push_back(pages[static_cast<size_t>(index)]);
        }
        if (chosen.empty()) continue;
        // A part that lacks a page it should hold would be a silent loss: the file fails instead.
        if (pdf::appendPageCopies(*part, chosen, true) == 0)
            throw OperationError::readFailed(input.url, QStringLiteral("Pages could not be copied"));

        QString label;
        if (chunk.size() == 1) {
            label = QStringLiteral("page ") + QString::number(chunk.first() + 1);
        } else {
            label = QStringLiteral("pages ") + QString::number(chunk.first() + 1) + u'-' +
                    QString::number(chunk.last() + 1);
        }
        QString path;
        try {
            path = pdf::writePdf(*part, folder, stem, QStringLiteral("split, ") + label, context,
                                 QStringLiteral("PDF write failed"));
        } catch (const OperationError& error) {
            // The parts already written stay and are reported with the failure; after a full
            // disk the rest would fail the same way.
            if (outputs.isEmpty()) throw;
            result.failures.append(FileFailure{QUuid::createUuid(), input.fileName(), error.userMessage()});
            break;
        }
        outputs.append(OutputFile::primary(path));
        context.progress().setCompletedUnitCount(k + 1);
        context.setStatus(QStringLiteral("Wrote ") + QFileInfo(path).fileName());
    }
    return result;
}

OperationResult PDFSplitOperation::run(const InputList& inputs, PDFSplitConfig& config,
                                       OperationContext& context) {
    OperationResult result =
        pdf::withSinglePdf(inputs, context, descriptor.badConfigReason,
                           [&](const InputFile& input) { return splitPDF(input, config, context); });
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
