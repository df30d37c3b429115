/*
 * Compares two PDFs position by position, up to the page count of the shorter one, and writes a
 * report PDF plus a one-paragraph summary. For each position, run sends the extracted text through
 * textLines and diffLines to count changed lines, and the two pages through renderPageDifference
 * to get the picture that becomes a report page. The two results are independent: a page that
 * can't be drawn still adds its line counts and is named in the summary. Input order matters,
 * since the first document is the "before" side and the second supplies the backdrop, page size,
 * output folder and file name.
 */
#include "operations/pdfimaging/PDFCompareOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/pdfimaging/PdfRaster.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfInputs.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"
#include "platform/Bookmark.h"

#include <QHash>

#include <poppler-qt6.h>

#include <cmath>
#include <optional>
#include <vips/vips8>

namespace zintu {

ZINTU_OPERATION(PDFCompareOperation){
    .id = QStringLiteral("pdf.compare"),
    .title = QStringLiteral("Compare PDFs"),
    .icon = QStringLiteral("rectangle.on.rectangle.angled"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("compare pdf"), QStringLiteral("diff pdf"), QStringLiteral("pdf difference"),
                 QStringLiteral("changes")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .minimum = 2, .maximum = 2},
};

QStringList textLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    // Closes the line ending before `end` and starts the next one just after it. CR LF needs no
    // case of its own: in "a\r\n\nb" the CR yields "a", both LFs find an empty stretch and add
    // nothing, and "b" follows.
    const auto take = [&](qsizetype end) {
        if (end > start) lines.append(text.mid(start, end - start));
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
            case u'\n':
            case u'\v':
            case u'\f':
            case u'\r':
            case 0x0085:
            case 0x2028:
            case 0x2029:
                take(i);
                break;
            default:
                break;
        }
    }
    // The last line has no break after it to trigger take.
    take(text.size());
    return lines;
}

// Trims the common beginning and end, searches the rest for the smallest number of edits d, then
// derives both counts from d without rebuilding the script itself.
LineChanges diffLines(const QStringList& before, const QStringList& after, qint64 maxWork) {
    // Lines become numbers, so that the search compares integers.
    QHash<QString, int> ids;
    // Both calls share `ids`, so equal lines get equal numbers across the two documents. A new
    // line gets the map's size before insertion: 0, 1, 2 and so on.
    const auto numbered = [&ids](const QStringList& lines) {
        std::vector<int> out;
        out.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            auto it = ids.constFind(line);
            if (it == ids.constEnd()) it = ids.insert(line, int(ids.size()));
            out.push_back(it.value());
        }
        return out;
    };
    const std::vector<int> a = numbered(before), b = numbered(after);
    // What both begin and end with is matched as it is.
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // The tail may not reach into the head, or one line would be matched twice. For before [x] and
    // after [x, x] the head takes 1, the tail can take 0, and one insertion remains.
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const qint64 n = qint64(a.size() - head - tail), m = qint64(b.size() - head - tail);
    const int* x0 = a.data() + head;
    const int* y0 = b.data() + head;
    // With one side used up, what is left of the other is purely inserted or purely removed.
    if (n == 0 || m == 0) return {m, n};

    // The greedy forward search for the fewest edits: furthest[k] is how far along `before` a
    // path with the current number of edits reaches on diagonal k. Only the count is needed, so
    // one row of reaches is all the memory it takes.
    // Every number of edits d costs d + 1 steps before the next, so within maxWork steps the
    // search never reaches more edits than this: the row needs no more room, however long the pages.
    const qint64 maxEdits =
        std::min<qint64>(n + m, qint64(std::sqrt(2.0 * double(std::max<qint64>(maxWork, 0)))) + 2);
    // Diagonals run from -maxEdits to maxEdits, with a spare slot at each end for the k - 1 and k
    // + 1 reads; `offset` shifts them to valid indexes. The default maxWork gives at most 10,002
    // edits and 20,007 slots.
    std::vector<qint64> furthest(size_t(2 * maxEdits + 3), 0);
    const qint64 offset = maxEdits + 1;
    qint64 work = 0;
    for (qint64 d = 0; d <= maxEdits; ++d) {
        // Diagonals with the parity of d are written while their neighbours still hold the reaches
        // for d - 1, which is why a single row is enough.
        for (qint64 k = -d; k <= d; k += 2) {
            // Diagonal k means x - y. Coming from k + 1 inserts a line and keeps x; coming from k
            // - 1 removes one and advances x. The farther reach wins, and the outermost diagonals
            // have just one neighbour to come from. For d = 0 the zero-filled slot at k = 1 starts
            // the search at x = 0.
            qint64 x =
                (k == -d || (k != d && furthest[size_t(offset + k - 1)] < furthest[size_t(offset + k + 1)]))
                    ? furthest[size_t(offset + k + 1)]
                    : furthest[size_t(offset + k - 1)] + 1;
            qint64 y = x - k;
            // Matching lines cost no edit, so the path follows them as far as they go, but each
            // one counts as work.
            while (x < n && y < m && x0[x] == y0[y]) {
                ++x;
                ++y;
                ++work;
            }
            furthest[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                // Each common line uses one line from both sides and each edit a line from one, so
                // n + m = d + 2 * common. With n = 3, m = 2 and d = 1, common is 2: none inserted,
                // one removed.
                const qint64 common = (n + m - d) / 2;
                return {m - common, n - common};
            }
            if (++work > maxWork) return {m, n};
        }
    }
    return {m, n};
}

namespace {

// The highlight: red 0.9, green 0.12, blue 0.12.
constexpr double kHighlight[3] = {0.9 * 255, 0.12 * 255, 0.12 * 255};
// Rendering and the too-large check in run must use the same value, or the reason given for a
// missing page could be wrong.
constexpr double kResolution = 110;
// A page differs visually when some channel of some pixel differs by more than this (of 255).
constexpr double kVisualThreshold = 0.2 * 255;

// The weights add up to 1, so the result stays within the range of the input bands. Bands after
// the third are ignored.
vips::VImage luminance(const vips::VImage& rgb) {
    return rgb.extract_band(0) * 0.2126 + rgb.extract_band(1) * 0.7152 + rgb.extract_band(2) * 0.0722;
}

// `differs` comes from the raw channel differences, not from the red in `image`. A change of 255
// in blue alone has a luminance of about 18, which leaves no red, yet the page counts as
// differing.
struct PageDifference {
    vips::VImage image;
    bool differs = false;
};

// Second page over first: the second in light gray, red where they differ, blended by how much.
// None when either page cannot be rendered.
std::optional<PageDifference> renderPageDifference(const Poppler::Page& first, const Poppler::Page& second) {
    const QColorSpace sRGB(QColorSpace::SRgb);
    const QImage secondBitmap = pdf::rasterizePDFPage(second, sRGB, kResolution);
    if (secondBitmap.isNull()) return std::nullopt;
    const QImage firstBitmap = pdf::rasterizePDFPage(first, sRGB, kResolution);
    if (firstBitmap.isNull()) return std::nullopt;
    try {
        const vips::VImage b = pdf::vipsImage(secondBitmap);
        vips::VImage a = pdf::vipsImage(firstBitmap);
        if (a.width() != b.width() || a.height() != b.height()) {
            // The first page stretched over the second's extent.
            a = a.resize(double(b.width()) / std::max(a.width(), 1),
                         vips::VImage::option()->set("vscale", double(b.height()) / std::max(a.height(), 1)));
            // Resizing rounds to whole pixels, so this fixes the exact size, repeating edge pixels
            // where any are short. An unmatched strip would otherwise show up as a difference.
            a = a.embed(0, 0, b.width(), b.height(), vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
        }
        // Differences run from -255 to 255, which takes a signed type.
        const vips::VImage difference = (b.cast(VIPS_FORMAT_SHORT) - a.cast(VIPS_FORMAT_SHORT)).abs();
        // Gray of the difference, its contrast raised sixfold about the middle: only clear
        // differences show.
        const vips::VImage mask = ((luminance(difference) - 127.5) * 6 + 127.5).cast(VIPS_FORMAT_UCHAR);
        // The second page as a light, soft gray.
        const vips::VImage backdrop =
            ((luminance(b) + 0.35 * 255 - 127.5) * 0.55 + 127.5).cast(VIPS_FORMAT_UCHAR);
        // The mask is 0 up to a luminance difference of about 106 and 255 from about 149, so the
        // weight runs from pure backdrop to pure highlight. The backdrop itself spans roughly 106
        // for black to 247 for white.
        const vips::VImage weight = mask.cast(VIPS_FORMAT_FLOAT) / 255.0;
        const vips::VImage rest = 1.0 - weight;
        std::vector<vips::VImage> channels;
        for (double highlight : kHighlight) channels.push_back(weight * highlight + rest * backdrop);
        vips::VImage composite = vips::VImage::bandjoin(channels).cast(VIPS_FORMAT_UCHAR);
        // Vips computes lazily. Doing the work here keeps failures inside this try and frees the
        // result from the two bitmaps, which end with this function.
        composite = composite.copy_memory();
        // The maximum covers all pixels and bands; a channel off by 51 is still tolerated, 52 is
        // not.
        return PageDifference{composite, difference.max() > kVisualThreshold};
    } catch (const std::exception&) {
        // The vips error buffer accumulates, so old text would turn up in the message of a later
        // failure.
        vips_error_clear();
        return std::nullopt;
    }
}

}  // namespace

OperationResult PDFCompareOperation::run(const InputList& inputs, OperationContext& context) {
    if (inputs.size() != 2 || !containsOnlyPDFs(inputs))
        throw OperationError::unsupportedInput(QStringLiteral("Compare needs exactly two PDFs."));
    context.throwIfCancelled();
    const InputFile& firstInput = inputs[0];
    const InputFile& secondInput = inputs[1];
    // Both accesses last until run returns, because the files are opened by path more than once
    // below.
    const ScopedAccess firstAccess(firstInput.path());
    const ScopedAccess secondAccess(secondInput.path());

    const auto open = [](const InputFile& input) {
        std::unique_ptr<Poppler::Document> document = pdf::loadRenderable(input.path());
        if (!document) {
            // A password keeps poppler out as much as damage does; the person is told which.
            pdf::throwIfNotOpened(pdf::tryOpenPdf(input.path()), input);
            throw OperationError::readFailed(input.url, QStringLiteral("Couldn't open both PDFs"));
        }
        return document;
    };
    const std::unique_ptr<Poppler::Document> first = open(firstInput);
    const std::unique_ptr<Poppler::Document> second = open(secondInput);
    const int firstCount = first->numPages(), secondCount = second->numPages();
    const int n = std::min(firstCount, secondCount);
    if (n < 1) throw OperationError::unsupportedInput(QStringLiteral("One of the PDFs has no pages."));

    // Pages drawing images too large to render get no report page, like pages that fail to render.
    const std::vector<bool> firstOversized = pdf::pagesWithOversizedImages(firstInput.path());
    const std::vector<bool> secondOversized = pdf::pagesWithOversizedImages(secondInput.path());
    // A position beyond the end of the list counts as drawable.
    const auto drawable = [](const std::vector<bool>& oversized, int i) {
        return size_t(i) >= oversized.size() || !oversized[size_t(i)];
    };

    Progress& progress = context.progress();
    // The extra unit remains open after the page loop, while the report is written.
    progress.setTotalUnitCount(qint64(n) + 1);
    progress.setCompletedUnitCount(0);
    auto report = pdf::newEmptyPdf();
    qint64 visual = 0, inserted = 0, removed = 0, textPages = 0;
    qint64 reportPages = 0;
    QList<int> unrendered;
    QString whyUnrendered;  // of the first page not compared
    for (int i = 0; i < n; ++i) {
        context.throwIfCancelled();
        const std::unique_ptr<Poppler::Page> a = first->page(i);
        const std::unique_ptr<Poppler::Page> b = second->page(i);
        // A page that can't be loaded counts as empty text, so all lines of its counterpart count
        // as changed.
        const LineChanges changes = diffLines(textLines(a ? a->text(QRectF()) : QString()),
                                              textLines(b ? b->text(QRectF()) : QString()));
        if (changes.inserted + changes.removed > 0) {
            ++textPages;
            inserted += changes.inserted;
            removed += changes.removed;
        }
        std::optional<PageDifference> difference;
        if (a && b && drawable(firstOversized, i) && drawable(secondOversized, i))
            difference = renderPageDifference(*a, *b);
        if (difference) {
            try {
                // Both counters move only after the page is appended, so they describe pages
                // really in the report.
                pdf::appendImagePage(*report, difference->image, b->pageSizeF());
                ++reportPages;
                if (difference->differs) ++visual;
            } catch (const std::exception&) {
                vips_error_clear();
                // Sends the page into the branch for unrendered pages below.
                difference.reset();
            }
        }
        if (!difference) {
            unrendered.append(i + 1);
            if (whyUnrendered.isEmpty()) {
                const bool tooLarge = !drawable(firstOversized, i) || !drawable(secondOversized, i) ||
                                      (a && pdf::tooLargeToRasterize(*a, kResolution)) ||
                                      (b && pdf::tooLargeToRasterize(*b, kResolution));
                whyUnrendered = tooLarge ? pdf::pageTooLargeText(i + 1, kResolution)
                                         : QStringLiteral("Page ") + QString::number(i + 1) +
                                               QStringLiteral(" couldn't be drawn.");
            }
        }
        progress.setCompletedUnitCount(i + 1);
        context.setStatus(QStringLiteral("Comparing page ") + QString::number(i + 1) +
                          QStringLiteral(" of ") + QString::number(n) + QStringLiteral("\u2026"));
    }
    if (reportPages == 0)
        throw OperationError::failedBecause(QStringLiteral("compare"),
                                            QStringLiteral("No page could be compared. ") + whyUnrendered);

    const QString path = pdf::writePdf(*report, context.outputFolderFor(secondInput),
                                       OutputNaming::stem(secondInput.path()), QStringLiteral("diff"),
                                       context, QStringLiteral("PDF write failed"), {.progress = &progress});

    QString summary =
        QString::number(visual) + QStringLiteral(" of ") + quantity(n, u"page") +
        (n == 1 ? QStringLiteral(" differs") : QStringLiteral(" differ")) + QStringLiteral(" visually; +") +
        QString::number(inserted) + QStringLiteral("/\u2212") + QString::number(removed) +
        (inserted + removed == 1 ? QStringLiteral(" text line") : QStringLiteral(" text lines")) +
        QStringLiteral(" across ") + quantity(textPages, u"page") + u'.';
    // Pages past the shorter document's end are in none of the counts above, so both lengths are
    // stated.
    if (firstCount != secondCount)
        summary += QStringLiteral(" (") + firstInput.fileName() + QStringLiteral(": ") +
                   quantity(firstCount, u"page") + QStringLiteral(", ") + secondInput.fileName() +
                   QStringLiteral(": ") + quantity(secondCount, u"page") + QStringLiteral(".)");
    // A position without its report page would shift every page after it: say which.
    if (!unrendered.isEmpty()) {
        QStringList numbers;
        for (int page : unrendered) numbers.append(QString::number(page));
        summary += (unrendered.size() == 1 ? QStringLiteral(" Page ") : QStringLiteral(" Pages ")) +
                   numbers.join(QStringLiteral(", ")) + QStringLiteral(" couldn't be rendered and ") +
                   (unrendered.size() == 1 ? QStringLiteral("has") : QStringLiteral("have")) +
                   QStringLiteral(" no report page.");
    }
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = summary;
    return result;
}

}  // namespace zintu
