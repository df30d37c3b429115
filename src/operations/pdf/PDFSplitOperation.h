#pragma once

#include "framework/DisplayText.h"
#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QList>

#include <memory>
#include <mutex>

namespace zintu {

namespace pdf {
struct OpenedPdf;
}

// Zero-based page indexes of one output file; a plan is one chunk per output file.
using PageChunk = QList<qint64>;
using SplitPlan = QList<PageChunk>;

class PDFSplitConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(Mode mode MEMBER mode NOTIFY changed)
    Q_PROPERTY(int pagesPerChunk MEMBER pagesPerChunk NOTIFY changed)
    Q_PROPERTY(QString rangeText MEMBER rangeText NOTIFY changed)
    Q_PROPERTY(int pageCount MEMBER pageCount CONSTANT)
    Q_PROPERTY(QStringList modeLabels READ modeLabels CONSTANT)
    Q_PROPERTY(QString pageCountText READ pageCountText CONSTANT)
    Q_PROPERTY(int maxPagesPerChunk READ maxPagesPerChunk CONSTANT)
    // Why a run would refuse the typed ranges, for the view to say before Run; empty otherwise.
    Q_PROPERTY(QString rangeProblem READ rangeProblem NOTIFY changed)
public:
    enum class Mode { everyN, ranges };
    Q_ENUM(Mode)

    using OperationConfig::OperationConfig;

    Mode mode = Mode::everyN;
    int pagesPerChunk = 1;
    QString rangeText;
    int pageCount = 0;  // shown and bounding the view's stepper; the run counts the pages itself

    // "Every N pages", "Page ranges", in case order.
    static QString label(Mode mode);
    QStringList modeLabels() const { return {label(Mode::everyN), label(Mode::ranges)}; }
    // "7 pages", "1 page".
    QString pageCountText() const { return quantity(pageCount, u"page"); }
    int maxPagesPerChunk() const { return std::max(pageCount, 1); }
    // "3 pages per file".
    Q_INVOKABLE static QString perFileLabel(int pages);

    SplitPlan chunks(qint64 pageCount) const;

    // The run's refusal of a plan without pages: "No pages matched — check your ranges."
    static QString noPagesMatchedText();
    // That refusal when the ranges name no page of the document; known only once the document's
    // pages are counted, so empty when pageCount is 0.
    QString rangeProblem() const;
    // The input as makeConfig read it (its file let go), for the first run on that same file,
    // unchanged, to take instead of reading it again. Null when there is none.
    std::shared_ptr<pdf::OpenedPdf> takeOpened(const QString& path);
    void keepOpened(std::shared_ptr<pdf::OpenedPdf> opened);

Q_SIGNALS:
    void changed();

private:
    std::mutex m_openedLock;
    std::shared_ptr<pdf::OpenedPdf> m_opened;
};

// "1-3, 5, 8-10" on a 10-page document: pages 1-3, page 5 and pages 8-10, in the typed order.
// Pieces that name no page of the document are dropped.
SplitPlan parsePageRanges(const QString& text, qint64 pageCount);
// For every s from `start` while s < `end`, growing by `stride`: s, s+1, ... below min(s+length, limit).
SplitPlan pageChunks(qint64 start, qint64 end, qint64 stride, qint64 length, qint64 limit);

class PDFSplitOperation final : public ConfigurableOperationOf<PDFSplitConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<PDFSplitConfig> makeConfig(const InputList& inputs);
    OperationResult run(const InputList& inputs, PDFSplitConfig& config, OperationContext& context) override;
};

// The parts written, and when writing stopped partway, the input's failure with them. The parts
// are written side by side, each by a worker with a document of its own, and take their names
// (and count as done) in plan order: what a run lists is always a beginning of the plan.
// `opened` is the input already read, or null.
OperationResult splitPDF(const InputFile& input, const PDFSplitConfig& config, OperationContext& context,
                         std::shared_ptr<pdf::OpenedPdf> opened = {});

}  // namespace zintu
