/*
 * Turns one image into an Xcode app icon folder: a PNG for each distinct pixel size and a
 * Contents.json that maps the icon slots to those files. The slot table drives both halves:
 * pixelSizes() reduces it to the sizes to render, and contentsJSON() walks it in full to write the
 * entries. Slots of equal pixel size share a file. The folder is filled under a temporary path and
 * committed after the last file is in it.
 */
#include "operations/image/AppIconSetOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/IconRendering.h"

#include <QDir>

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace zintu {

namespace {

// The one source of the PNG names. The files on disk and the entries in Contents.json both use it
// and have to agree.
QString fileNameFor(int pixels) {
    return QStringLiteral("AppIcon-") + QString::number(pixels) + QStringLiteral(".png");
}

// Adds the quotes without escaping, so the text must hold no quote, backslash or control
// character.
QString quoted(const QString& text) { return u'"' + text + u'"'; }

}  // namespace

ZINTU_OPERATION(AppIconSetOperation){
    .id = QStringLiteral("image.appicon"),
    .title = QStringLiteral("AppIcon Set"),
    .icon = QStringLiteral("app.badge"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("appicon"), QStringLiteral("app icon"), QStringLiteral("appiconset"),
                 QStringLiteral("xcode icon"), QStringLiteral("ios icon"), QStringLiteral("macos icon")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

// Points times scale, rounded because a size may be fractional: 83.5 at 2x is 167 pixels.
int AppIconSetOperation::Slot::pixels() const { return int(roundHalfAway(size * scale)); }

// Built once and shared. The row order is the order of the entries in Contents.json; a new row
// brings its file along, since the sizes are derived from here.
const QList<AppIconSetOperation::Slot>& AppIconSetOperation::slots() {
    static const QList<Slot> table{
        {QStringLiteral("iphone"), 20, 2},
        {QStringLiteral("iphone"), 20, 3},
        {QStringLiteral("iphone"), 29, 2},
        {QStringLiteral("iphone"), 29, 3},
        {QStringLiteral("iphone"), 40, 2},
        {QStringLiteral("iphone"), 40, 3},
        {QStringLiteral("iphone"), 60, 2},
        {QStringLiteral("iphone"), 60, 3},
        {QStringLiteral("ipad"), 20, 1},
        {QStringLiteral("ipad"), 20, 2},
        {QStringLiteral("ipad"), 29, 1},
        {QStringLiteral("ipad"), 29, 2},
        {QStringLiteral("ipad"), 40, 1},
        {QStringLiteral("ipad"), 40, 2},
        {QStringLiteral("ipad"), 76, 2},
        {QStringLiteral("ipad"), 83.5, 2},
        {QStringLiteral("ios-marketing"), 1024, 1},
        {QStringLiteral("mac"), 16, 1},
        {QStringLiteral("mac"), 16, 2},
        {QStringLiteral("mac"), 32, 1},
        {QStringLiteral("mac"), 32, 2},
        {QStringLiteral("mac"), 128, 1},
        {QStringLiteral("mac"), 128, 2},
        {QStringLiteral("mac"), 256, 1},
        {QStringLiteral("mac"), 256, 2},
        {QStringLiteral("mac"), 512, 1},
        {QStringLiteral("mac"), 512, 2},
    };
    return table;
}

// The 27 slots come down to 18 sizes, ascending. 40 pixels, for instance, serves 20 at 2x on
// iphone and ipad as well as 40 at 1x on ipad.
QList<int> AppIconSetOperation::pixelSizes() {
    QList<int> sizes;
    for (const Slot& slot : slots())
        if (!sizes.contains(slot.pixels())) sizes.append(slot.pixels());
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Whole sizes are written without a decimal part, as in "1024x1024", and fractional ones in their
// shortest form, as in "83.5x83.5". QString::number ignores the user's locale, so the separator
// stays a point.
QString AppIconSetOperation::sizeString(double points) {
    const QString text = points == std::trunc(points)
                             ? QString::number(qint64(points))
                             : QString::number(points, 'g', QLocale::FloatingPointShortest);
    return text + u'x' + text;
}

QByteArray AppIconSetOperation::contentsJSON(const QMap<int, QString>& files) {
    // Written by hand: every value is a plain ASCII string or a small integer, and the layout is
    // the one sorted-key JSON printers give, so the file compares equal to their output.
    QStringList images;
    for (const Slot& slot : slots()) {
        // A size absent from `files` still gets its standard name, so the entry is complete either
        // way.
        const QString file = files.value(slot.pixels(), fileNameFor(slot.pixels()));
        images.append(QStringLiteral("    {\n      \"filename\": ") + quoted(file) +
                      QStringLiteral(",\n      \"idiom\": ") + quoted(slot.idiom) +
                      QStringLiteral(",\n      \"scale\": ") + quoted(QString::number(slot.scale) + u'x') +
                      QStringLiteral(",\n      \"size\": ") + quoted(sizeString(slot.size)) +
                      QStringLiteral("\n    }"));
    }
    const QString json =
        QStringLiteral("{\n  \"images\": [\n") + images.join(QStringLiteral(",\n")) +
        QStringLiteral("\n  ],\n  \"info\": {\n    \"author\": \"xcode\",\n    \"version\": 1\n  }\n}\n");
    return json.toUtf8();
}

FileResult AppIconSetOperation::process(const InputFile& input, OperationContext& context) {
    const QList<int> sizes = pixelSizes();
    // Loaded once for the largest size, 1024 pixels, and each icon is rendered from that same
    // square.
    const vips::VImage square =
        loadSquareIconImage(input.path(), &context, *std::max_element(sizes.begin(), sizes.end()));

    // Filled in a hidden folder that takes its reserved name only when complete: a failed or
    // cancelled set leaves nothing half-made, and nothing already there is ever replaced.
    OutputWriter folder = OutputWriter::exactPath(
        OutputNaming::reserveComposed(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                                      QStringLiteral(" AppIcon"), QStringLiteral("appiconset")),
        OutputWriter::Kind::Directory);
    const QDir inside(folder.temporaryPath());
    QMap<int, QString> files;
    for (const int side : pixelSizes()) {
        // Cancelling throws out of the loop before commit(), between one icon and the next.
        context.throwIfCancelled();
        OutputWriter::writeNewFile(inside.filePath(fileNameFor(side)), renderIconPNG(square, side));
        files.insert(side, fileNameFor(side));
    }
    // Written after the loop, when `files` names each PNG, and before commit(), so that the folder
    // appears with its index.
    OutputWriter::writeNewFile(inside.filePath(QStringLiteral("Contents.json")), contentsJSON(files));

    const QString path = folder.commit();
    context.setStatus(QStringLiteral("Generated AppIcon for ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
