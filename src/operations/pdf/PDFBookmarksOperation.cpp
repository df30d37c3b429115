/*
 * Reads a PDF's outline into a flat, editable list of titles and page numbers, and later builds a
 * new one-level outline from that list. makeConfig opens the input and has collectOutlineEntries
 * fill the list through OutlineWalk; run then passes the edited list to writeBookmarkedPDF, which
 * opens the input afresh. Only titles and page numbers pass between the two, so nesting and the
 * exact spot an old item pointed to are not carried over. Pages count from 1 in the list but from
 * 0 in the walk and in the page array.
 */
#include "operations/pdf/PDFBookmarksOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "platform/Bookmark.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <QHash>
#include <QSet>

namespace zintu {

namespace {

// Outlines from hostile files may loop or nest without end; the walk stops at these.
constexpr int kMaxDepth = 64;
// Compared with the entries already in the configuration, so items left out for want of a title or
// page do not use it up.
constexpr qsizetype kMaxEntries = 100000;

using ObjectKey = QPair<int, int>;
ObjectKey objGenKey(const QPDFObjGen& og) { return {og.getObj(), og.getGen()}; }

// State for one pass over an outline. The page index is built once, so each target is a hash
// lookup instead of a search through the pages, and the visited set is shared by all levels of the
// recursion. It keeps a reference to the document, which must outlive it.
struct OutlineWalk {
    QPDF& pdf;
    QHash<ObjectKey, int> pageIndex;  // page object -> index
    QSet<ObjectKey> visited;

    explicit OutlineWalk(QPDF& document) : pdf(document) {
        int index = 0;
        for (const QPDFObjectHandle& page : pdf::pagesOf(document))
            pageIndex.insert(objGenKey(page.getObjGen()), index++);
    }

    // A destination by name: in the catalog's /Dests dictionary (names) or its /Names /Dests
    // tree (strings).
    QPDFObjectHandle namedDestination(QPDFObjectHandle name) {
        QPDFObjectHandle root = pdf.getRoot();
        if (name.isName()) {
            QPDFObjectHandle dests = root.getKey("/Dests");
            return dests.isDictionary() ? dests.getKey(name.getName()) : QPDFObjectHandle::newNull();
        }
        QPDFObjectHandle names = root.getKey("/Names");
        QPDFObjectHandle tree = names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle::newNull();
        QPDFObjectHandle found;
        // The false turns off the helper's automatic repair, so looking up a name does not rewrite
        // a damaged tree.
        if (tree.isDictionary() &&
            QPDFNameTreeObjectHelper(tree, pdf, false).findObject(name.getUTF8Value(), found)) {
            return found;
        }
        return QPDFObjectHandle::newNull();
    }

    bool insertOnce(const ObjectKey& key) {
        if (visited.contains(key)) return false;
        visited.insert(key);
        return true;
    }

    // The page index an item opens, or -1.
    int targetPage(QPDFObjectHandle item) {
        // An item's own /Dest wins; its action is consulted only when there is none, and only if
        // it is a GoTo.
        QPDFObjectHandle dest = item.getKey("/Dest");
        if (dest.isNull()) {
            QPDFObjectHandle action = item.getKey("/A");
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                dest = action.getKey("/D");
        }
        if (dest.isName() || dest.isString()) dest = namedDestination(dest);
        // A named destination may resolve to a dictionary that holds the real array under /D.
        if (dest.isDictionary()) dest = dest.getKey("/D");
        if (!dest.isArray() || dest.getArrayNItems() < 1) return -1;
        QPDFObjectHandle page = dest.getArrayItem(0);
        // Pages are matched by object identity, so a first element that is a direct value, such as
        // a plain page number, yields -1.
        if (!page.isIndirect()) return -1;
        return pageIndex.value(objGenKey(page.getObjGen()), -1);
    }

    void walk(QPDFObjectHandle node, PDFBookmarksConfig& config, int depth) {
        // Top-level items are read at depth 0, so items at depth 64 are still listed and their
        // children are not.
        if (depth > kMaxDepth) return;
        for (QPDFObjectHandle child = node.getKey("/First"); child.isDictionary();
             child = child.getKey("/Next")) {
            if (config.entries().size() >= kMaxEntries) return;
            // Meeting an item again ends this chain instead of skipping one step, because
            // following /Next from it would retrace items already walked. Direct objects have no
            // number to remember, so they are not recorded.
            if (child.isIndirect() && !insertOnce(objGenKey(child.getObjGen()))) return;
            const QString title = pdf::textOf(child.getKey("/Title"));
            const int page = targetPage(child);
            // Index 0 becomes page 1. An item without a title or a page here is left out, but its
            // children are still walked below, so a heading that opens nothing does not hide its
            // sub-items.
            if (!title.isEmpty() && page >= 0) config.append(title, page + 1);
            walk(child, config, depth + 1);
        }
    }
};

}  // namespace

void PDFBookmarksConfig::append(const QString& title, int page) {
    // The configuration is the entry's parent, so Qt deletes the entry along with it.
    m_entries.append(new BookmarkEntry(title, page, this));
    Q_EMIT entriesChanged();
}

void PDFBookmarksConfig::addEntry() { append(QStringLiteral("New bookmark"), 1); }

void PDFBookmarksConfig::removeEntry(const QString& id) {
    const qsizetype before = m_entries.size();
    m_entries.removeIf([&](BookmarkEntry* entry) {
        if (entry->idText() != id) return false;
        // Deletion waits for the event loop, since the call can come from a view that is still
        // using the entry. It leaves the list at once.
        entry->deleteLater();
        return true;
    });
    if (m_entries.size() != before) Q_EMIT entriesChanged();
}

QString PDFBookmarksConfig::pageLabel(int page) { return QStringLiteral("p.") + QString::number(page); }

void collectOutlineEntries(QPDFObjectHandle node, PDFBookmarksConfig& config, QPDF& pdf) {
    OutlineWalk walk(pdf);
    walk.walk(node, config, 0);
}

ZINTU_OPERATION(PDFBookmarksOperation){
    .id = QStringLiteral("pdf.bookmarks"),
    .title = QStringLiteral("Edit PDF Bookmarks"),
    .icon = QStringLiteral("bookmark"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("pdf bookmarks"), QStringLiteral("outline"),
                 QStringLiteral("table of contents"), QStringLiteral("toc")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .maximum = 1},
    .view = ZINTU_VIEW("PDFBookmarksConfigView"),
    .badConfigReason = QStringLiteral("Bookmarks needs a single PDF."),
};

// No input, or one that cannot be opened, gives an empty list with a page count of 1 instead of an
// error.
std::unique_ptr<PDFBookmarksConfig> PDFBookmarksOperation::makeConfig(const InputList& inputs) {
    if (inputs.isEmpty()) return std::make_unique<PDFBookmarksConfig>(1);
    const ScopedAccess access(inputs.first().path());
    pdf::OpenedPdf opened = pdf::tryOpenPdf(inputs.first().path());
    if (!opened.pdf) return std::make_unique<PDFBookmarksConfig>(1);
    const auto pages = pdf::pagesOf(*opened.pdf);
    auto config =
        std::make_unique<PDFBookmarksConfig>(static_cast<int>(std::min<size_t>(pages.size(), INT_MAX)));
    // Entries are appended straight to the configuration during the walk, so those read before an
    // exception are kept.
    try {
        QPDFObjectHandle root = opened.pdf->getRoot().getKey("/Outlines");
        if (root.isDictionary()) collectOutlineEntries(root, *config, *opened.pdf);
    } catch (const std::exception&) {
        // A damaged outline reads as far as it goes.
    }
    return config;
}

OutputFile writeBookmarkedPDF(const InputFile& input, const PDFBookmarksConfig& config,
                              OperationContext& context) {
    pdf::OpenedPdf opened = pdf::openPdfOrThrow(input);
    std::unique_ptr<QPDF>& document = opened.pdf;
    pdf::readingPdf(input, [&] {
        const auto pages = pdf::pagesOf(*document);
        QPDFObjectHandle root = document->getRoot();
        QPDFObjectHandle outlines =
            document->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
        QPDFObjectHandle previous;
        int inserted = 0;
        for (const BookmarkEntry* entry : config.entries()) {
            const QString title = entry->title.trimmed();
            // Clamping needs at least one page: with none, its upper bound would be -1, below the
            // lower bound of 0.
            if (title.isEmpty() || pages.empty()) continue;
            // Page numbers out of range move to the nearest page: in a 10-page file, 12 gives
            // index 9 and 0 gives index 0.
            const int index = std::clamp(entry->page - 1, 0, static_cast<int>(pages.size()) - 1);
            QPDFObjectHandle page = pages[static_cast<size_t>(index)];

            // Open at the top-left corner of the page's media box, whatever its origin.
            double left = 0, top = 792;
            QPDFObjectHandle box = page.getKey("/MediaBox");
            if (box.isRectangle()) {
                // The corners may be stored in either order: [612 792 0 0] still gives left 0 and
                // top 792.
                const auto r = box.getArrayAsRectangle();
                left = std::min(r.llx, r.urx);
                top = std::max(r.lly, r.ury);
            }
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(page);
            dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
            dest.appendItem(QPDFObjectHandle::newReal(left, 2));
            dest.appendItem(QPDFObjectHandle::newReal(top, 2));
            // A null zoom tells the viewer to keep its current magnification.
            dest.appendItem(QPDFObjectHandle::newNull());

            QPDFObjectHandle item = document->makeIndirectObject(QPDFObjectHandle::newDictionary());
            item.replaceKey("/Title", pdf::textString(title));
            item.replaceKey("/Parent", outlines);
            item.replaceKey("/Dest", dest);
            // Siblings form a doubly linked chain. For A, B, C, the outline's /First is A, each
            // later item is tied to the one before it by /Next and /Prev, and /Last is set after
            // the loop. Handles share the underlying object, so changing previous changes the item
            // already linked.
            if (inserted == 0) {
                outlines.replaceKey("/First", item);
            } else {
                previous.replaceKey("/Next", item);
                item.replaceKey("/Prev", previous);
            }
            previous = item;
            ++inserted;
        }
        // The old outline goes in every case; what no longer hangs off the catalog is not written.
        root.removeKey("/Outlines");
        // With no item written, the catalog gets no /Outlines at all, so clearing the list removes
        // the bookmarks.
        if (inserted > 0) {
            outlines.replaceKey("/Last", previous);
            // All items sit on one level, so the number of visible items equals the number
            // inserted.
            outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(inserted));
            root.replaceKey("/Outlines", outlines);
        }
    });
    const QString path = pdf::writePdf(*document, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("bookmarks"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    return OutputFile::primary(path);
}

OperationResult PDFBookmarksOperation::run(const InputList& inputs, PDFBookmarksConfig& config,
                                           OperationContext& context) {
    OperationResult result;
    result.outputs.append(pdf::withSinglePdf(
        inputs, context, descriptor.badConfigReason,
        [&](const InputFile& input) { return writeBookmarkedPDF(input, config, context); }));
    const qsizetype count = config.entries().size();
    result.summary = QStringLiteral("Set ") + QString::number(count) + QStringLiteral(" bookmark") +
                     (count == 1 ? QString() : QStringLiteral("s")) + u'.';
    return result;
}

}  // namespace zintu
