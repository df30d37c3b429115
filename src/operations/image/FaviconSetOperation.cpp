/*
 * Turns each image into a folder of PNG icons, a touch icon and a favicon.ico. The picture is
 * decoded and cropped to a square once, and each icon is then scaled from those same pixels, so no
 * icon inherits the losses of another.
 */
#include "operations/image/FaviconSetOperation.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/IconRendering.h"

#include <QDir>

#include <algorithm>

namespace zintu {

namespace {

// The largest entry also sets the size the source is loaded for, so adding a bigger one needs no
// other change.
constexpr int kPngSizes[] = {16, 32, 48, 64, 96, 128, 192, 256, 512};
constexpr int kTouchIconSize = 180;
constexpr int kIcoSizes[] = {16, 32, 48};

}  // namespace

ZINTU_OPERATION(FaviconSetOperation){
    .id = QStringLiteral("image.favicon"),
    .title = QStringLiteral("Favicon Set"),
    .icon = QStringLiteral("globe"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("favicon"), QStringLiteral("favicon.ico"), QStringLiteral("site icon"),
                 QStringLiteral("web icon"), QStringLiteral("ico")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

FileResult FaviconSetOperation::process(const InputFile& input, OperationContext& context) {
    // A source whose shorter side exceeds 512 is brought down to about that size here; a smaller
    // one keeps its size and is enlarged for the bigger icons.
    const vips::VImage square = loadSquareIconImage(
        input.path(), &context, *std::max_element(std::begin(kPngSizes), std::end(kPngSizes)));

    // The set is filled in a hidden folder that takes its name only when complete, so two inputs
    // with one stem get two folders and a failed or cancelled set leaves nothing half-made.
    OutputWriter folder(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("favicons"), QString(), OutputWriter::Kind::Directory);
    const QDir inside(folder.temporaryPath());
    for (const int side : kPngSizes) {
        context.throwIfCancelled();
        const QString size = QString::number(side);
        OutputWriter::writeNewFile(
            inside.filePath(QStringLiteral("favicon-") + size + u'x' + size + QStringLiteral(".png")),
            renderIconPNG(square, side));
    }
    OutputWriter::writeNewFile(inside.filePath(QStringLiteral("apple-touch-icon.png")),
                               renderIconPNG(square, kTouchIconSize));
    // The icon file embeds PNG data. With three entries, the first image starts at byte 6 + 3 × 16
    // = 54.
    QList<IcoEntry> entries;
    for (const int side : kIcoSizes) entries.append({side, renderIconPNG(square, side)});
    OutputWriter::writeNewFile(inside.filePath(QStringLiteral("favicon.ico")), encodeICO(entries));

    // Has to follow the last write, since the folder gets its final name here.
    const QString path = folder.commit();
    context.setStatus(QStringLiteral("Generated favicons for ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
