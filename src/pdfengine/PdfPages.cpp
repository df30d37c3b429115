#include "pdfengine/PdfPages.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfWrite.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

namespace zintu::pdf {

std::optional<FileStamp> stampOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

int normalizedRotation(long long rotate) {
    long long r = rotate % 360;
    if (r < 0) r += 360;
    return r % 90 == 0 ? static_cast<int>(r) : 0;
}

namespace {

int rotationOf(QPDFObjectHandle page) {
    try {
        QPDFObjectHandle rotate = page.getKey("/Rotate");
        if (rotate.isInteger()) return normalizedRotation(rotate.getIntValue());
        if (rotate.isReal()) return normalizedRotation(static_cast<long long>(rotate.getNumericValue()));
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace

PageListing listPages(const QString& path) {
    PageListing listing;
    const std::optional<FileStamp> before = stampOf(path);
    if (!before) return listing;
    OpenedPdf opened = tryOpenPdf(path);
    listing.status = opened.status;
    if (opened.status != OpenStatus::opened) return listing;
    // A file rewritten while it was read may not be the file whose pages were listed.
    if (!opened.isStill(path) || stampOf(path) != before) {
        listing.status = OpenStatus::unreadable;
        return listing;
    }
    listing.stamp = *before;
    listing.damagedTree = opened.tree.damaged();
    listing.rotations.reserve(opened.tree.pages.size());
    listing.oversized.reserve(opened.tree.pages.size());
    for (QPDFObjectHandle page : opened.tree.pages) {
        listing.rotations.push_back(rotationOf(page));
        listing.oversized.push_back(largestImagePixels(page) > kMaxDrawnImagePixels);
    }
    return listing;
}

void writePageCopies(const QString& path, const std::optional<FileStamp>& expected,
                     const std::vector<PageEdit>& pages, OutputWriter& writer,
                     const OperationContext& context) {
    const QUrl input = QUrl::fromLocalFile(path);
    const QString name = fileNameOf(path);
    context.throwIfCancelled();
    OpenedPdf source = tryOpenPdf(path);
    if (source.status != OpenStatus::opened)
        throw OperationError::readFailed(input, QStringLiteral("Not a readable PDF"));
    if (expected && (!source.isStill(path) || stampOf(path) != expected))
        throw OperationError::unsupportedInput(name + QStringLiteral(" has changed since it was opened."));
    if (source.tree.damaged()) throw OperationError::unsupportedInput(pagesProblem(source, name));

    // The rotation goes onto this reading's own page objects before they are copied, so every
    // copy carries it; nothing else reads this document.
    std::vector<QPDFObjectHandle> chosen;
    chosen.reserve(pages.size());
    for (const PageEdit& edit : pages) {
        if (edit.index < 0 || size_t(edit.index) >= source.tree.pages.size()) continue;
        QPDFObjectHandle page = source.tree.pages[size_t(edit.index)];
        try {
            if (rotationOf(page) != edit.rotation || page.hasKey("/Rotate"))
                page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(normalizedRotation(edit.rotation)));
        } catch (const std::exception&) {
            continue;
        }
        chosen.push_back(page);
    }
    context.throwIfCancelled();
    std::unique_ptr<QPDF> target = newEmptyPdf();
    if (chosen.empty() || appendPageCopies(*target, chosen) < 1)
        throw OperationError::readFailed(input, QStringLiteral("No page could be copied"));
    context.throwIfCancelled();
    writePdfTo(*target, writer, context, QStringLiteral("PDF write failed"));
}

}  // namespace zintu::pdf
