// Decodes one image the way the window's preview does and prints the time to the first picture.
// Compared against `vipsthumbnail -s 1600` by preview_bench.sh.

#include "app/ImagePreview.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zintu_preview_bench IMAGE\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const auto loaded = zintu::loadThumbnail(QString::fromLocal8Bit(argv[1]));
    if (!loaded) return 1;
    std::printf("%d x %d from %s in %lld ms\n", loaded->image.width(), loaded->image.height(),
                qPrintable(zintu::pixelSizeText(loaded->pixelSize)), static_cast<long long>(timer.elapsed()));
    return 0;
}
