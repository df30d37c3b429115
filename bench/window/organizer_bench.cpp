// The page organizer's work without its window, for organizer_bench.sh:
//   thumbs FILE N     open FILE as the organizer does and render the first N thumbnails
//                     (120 x 156) the way the grid asks for them; prints the time to the
//                     last one.
//   scroll FILE       ask for every page's thumbnail, 24 at a time, front to back, as a person
//                     scrolling the whole document would; prints the peak memory and how many
//                     pictures the cache holds at the end.
//   extract FILE N    write the first N pages as a new PDF next to FILE ("(extracted)").

#include "app/PageThumbnails.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfPages.h"
#include "pdfrender/PdfRender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>
#include <cstdio>

using namespace zintu;

namespace {

const QSize kThumb(120, 156);

quint64 open(const QString& path) {
    const pdf::PageListing listing = pdf::listPages(path);
    if (listing.status != pdf::OpenStatus::opened) return 0;
    return PageRenderer::shared().addDocument(path, pdf::RenderablePdf::open(path));
}

// Asks for `pages` one after the other, as the window's image loader does.
int renderAll(quint64 serial, const QList<int>& pages) {
    PDFThumbnailProvider provider;
    int rendered = 0;
    for (int page : pages) {
        QSize size;
        const QImage image =
            provider.requestImage(QStringLiteral("%1/%2/0").arg(serial).arg(page), &size, kThumb);
        if (!image.isNull()) ++rendered;
    }
    return rendered;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: zintu_organizer_bench thumbs|scroll|extract FILE [N]\n");
        return 2;
    }
    const QString mode = args[1];
    const QString path = QFileInfo(args[2]).absoluteFilePath();
    QElapsedTimer timer;
    timer.start();
    if (mode == QLatin1String("extract")) {
        std::vector<pdf::PageEdit> pages;
        for (int i = 0; i < args.value(3, QStringLiteral("1")).toInt(); ++i) pages.push_back({i, 0});
        try {
            OutputWriter writer(QFileInfo(path).absolutePath(), OutputNaming::stem(path),
                                QStringLiteral("extracted"), QStringLiteral("pdf"));
            pdf::writePageCopies(path, pdf::stampOf(path), pages, writer, OperationContext());
            std::printf("%s in %lld ms\n", qPrintable(writer.commit()),
                        static_cast<long long>(timer.elapsed()));
        } catch (const OperationError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.userMessage()));
            return 1;
        }
        return 0;
    }
    const quint64 serial = open(path);
    if (!serial) return 1;
    if (mode == QLatin1String("thumbs")) {
        QList<int> pages;
        for (int i = 0; i < args.value(3, QStringLiteral("24")).toInt(); ++i) pages.append(i);
        const int rendered = renderAll(serial, pages);
        std::printf("%d thumbnails in %lld ms\n", rendered, static_cast<long long>(timer.elapsed()));
        return rendered == pages.size() ? 0 : 1;
    }
    if (mode == QLatin1String("scroll")) {
        const int count = pdf::RenderablePdf::open(path)->pageCount();
        int rendered = 0;
        for (int first = 0; first < count; first += 24) {
            QList<int> pages;
            for (int i = first; i < std::min(count, first + 24); ++i) pages.append(i);
            rendered += renderAll(serial, pages);
        }
        std::printf("%d pages, %d thumbnails, %d cached, peak %ld kB, %lld ms\n", count, rendered,
                    ThumbnailCache::shared().count(), peakKilobytes(),
                    static_cast<long long>(timer.elapsed()));
        return 0;
    }
    return 2;
}
