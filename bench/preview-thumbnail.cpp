// Decodes the live preview's thumbnail of one file and renders it once, as the configuration
// panel does: `zintu-bench-preview FILE [SIZE]`. Used by bench/image-preview.sh.
#include "operations/image/LiveAdjustPreview.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SIZE]\n", argv[0]);
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 1000;
    const auto base = zintu::LiveAdjustPreview::loadThumbnail(QString::fromLocal8Bit(argv[1]), size);
    if (!base) return 1;
    const QImage image = zintu::LiveAdjustPreview::render(*base, {});
    std::printf("%dx%d\n", image.width(), image.height());
    return image.isNull() ? 1 : 0;
}
