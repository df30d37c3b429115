#include "operations/image/EditMetadataOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImagePropertiesData.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/ImageMetadataCopy.h"
#include "platform/Bookmark.h"
#include "platform/LocalNames.h"

#include <QFileInfo>

namespace zintu {

namespace {

constexpr const char* kDescription = "Exif.Image.ImageDescription";
constexpr const char* kArtist = "Exif.Image.Artist";
constexpr const char* kCopyright = "Exif.Image.Copyright";
constexpr const char* kCaption = "Iptc.Application2.Caption";
constexpr const char* kByline = "Iptc.Application2.Byline";
constexpr const char* kCopyrightNotice = "Iptc.Application2.Copyright";
constexpr const char* kKeywords = "Iptc.Application2.Keywords";

// One key can occur several times, as keywords do, so the values come back as a list in record
// order; it is empty when the key is absent.
QStringList iptcValues(const Exiv2::IptcData& iptc, const char* key) {
    QStringList values;
    for (const Exiv2::Iptcdatum& datum : iptc)
        if (datum.key() == key) values.append(QString::fromUtf8(datum.toString().c_str()));
    return values;
}

// Erasing invalidates the iterator, so the loop goes on from the one erase returns and steps
// forward only when nothing was removed.
void removeIptc(Exiv2::IptcData& iptc, const char* key) {
    for (auto it = iptc.begin(); it != iptc.end();) {
        if (it->key() == key)
            it = iptc.erase(it);
        else
            ++it;
    }
}

// Adds an entry without replacing any. exiv2 refuses a second entry for a dataset that may not
// repeat, so old values have to be removed first.
void addIptc(Exiv2::IptcData& iptc, const char* key, const QString& value) {
    Exiv2::Iptcdatum datum{Exiv2::IptcKey(key)};
    datum.setValue(value.toStdString());
    iptc.add(datum);
}

// Creates the tag when it is absent and overwrites it otherwise. Empty text blanks the tag but
// does not remove it.
void setExif(Exiv2::ExifData& exif, const char* key, const QString& value) {
    exif[key] = value.toStdString();
}

// Looks at UTF-16 units. Both halves of a surrogate pair lie above 0x7F, so characters outside the
// basic plane are caught too.
bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0x7F) return false;
    return true;
}

// The same four fields in XMP, for the types whose files hold no IPTC.
void setXmp(Exiv2::XmpData& xmp, const EditMetadataConfig& config, const QStringList& keywords) {
    // All four properties go first, so that a blank field ends up absent and the arrays added
    // below don't stand beside an older entry of the same key.
    for (const char* key : {"Xmp.dc.description", "Xmp.dc.rights", "Xmp.dc.creator", "Xmp.dc.subject"}) {
        auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end()) xmp.erase(it);
    }
    // Description and rights are language alternatives in XMP; exiv2 files plain text under the
    // default language.
    if (!config.imageDescription.isEmpty()) xmp["Xmp.dc.description"] = config.imageDescription.toStdString();
    if (!config.copyrightNotice.isEmpty()) xmp["Xmp.dc.rights"] = config.copyrightNotice.toStdString();
    if (!config.artist.isEmpty()) {
        Exiv2::XmpArrayValue creators(Exiv2::xmpSeq);
        // The whole artist text becomes one entry of the sequence, even when it holds commas.
        creators.read(config.artist.toStdString());
        xmp.add(Exiv2::XmpKey("Xmp.dc.creator"), &creators);
    }
    if (!keywords.isEmpty()) {
        Exiv2::XmpArrayValue subjects(Exiv2::xmpBag);
        // Each read appends one entry to the bag, so the keywords stay separate.
        for (const QString& keyword : keywords) subjects.read(keyword.toStdString());
        xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), &subjects);
    }
}

void applyFields(ImageProperties& properties, const EditMetadataConfig& config, bool withXmp) {
    Exiv2::ExifData& exif = properties.data().exif;
    setExif(exif, kDescription, config.imageDescription);
    setExif(exif, kArtist, config.artist);
    setExif(exif, kCopyright, config.copyrightNotice);

    Exiv2::IptcData& iptc = properties.data().iptc;
    const QStringList keywords = EditMetadataConfig::keywordList(config.keywords);
    for (const char* key : {kCaption, kByline, kCopyrightNotice, kKeywords}) removeIptc(iptc, key);
    addIptc(iptc, kCaption, config.imageDescription);
    if (!config.artist.isEmpty()) addIptc(iptc, kByline, config.artist);
    addIptc(iptc, kCopyrightNotice, config.copyrightNotice);
    for (const QString& keyword : keywords) addIptc(iptc, kKeywords, keyword);
    // IPTC text is read as Latin-1 unless the record says UTF-8.
    const bool unicode = !isAscii(config.imageDescription) || !isAscii(config.artist) ||
                         !isAscii(config.copyrightNotice) || !isAscii(config.keywords);
    removeIptc(iptc, "Iptc.Envelope.CharacterSet");
    // ESC % G is the ISO 2022 sequence that announces UTF-8. Without it an "é", stored as the
    // bytes C3 A9, would be read as the two characters "Ã©".
    if (unicode) addIptc(iptc, "Iptc.Envelope.CharacterSet", QStringLiteral("\x1b%G"));
    if (withXmp) setXmp(properties.data().xmp, config, keywords);
}

}  // namespace

// When the properties can't be read, the config keeps its values and no signal is sent. Otherwise
// the three text fields are overwritten, with empty text if nothing was found, and changed is
// emitted once after all fields are set.
void EditMetadataConfig::prefill(const QString& path) {
    const std::optional<ImageProperties> properties = imageProperties(path);
    if (!properties) return;
    const Exiv2::ExifData& exif = properties->data().exif;
    const Exiv2::IptcData& iptc = properties->data().iptc;
    const auto exifValue = [&](const char* key) -> std::optional<QString> {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        // A tag stored as anything but ASCII counts as missing, which lets the IPTC value stand in
        // for it.
        if (it == exif.end() || it->typeId() != Exiv2::asciiString) return std::nullopt;
        // Going through c_str ends the text at its first NUL, so padding behind it is dropped.
        return QString::fromUtf8(it->toString().c_str());
    };
    const auto first = [&](const char* key) -> std::optional<QString> {
        const QStringList values = iptcValues(iptc, key);
        if (values.isEmpty()) return std::nullopt;
        return values.first();
    };
    // EXIF wins whenever its tag is present, even with empty text; IPTC is consulted for an absent
    // tag.
    imageDescription = exifValue(kDescription).value_or(first(kCaption).value_or(QString()));
    artist = exifValue(kArtist).value_or(first(kByline).value_or(QString()));
    copyrightNotice = exifValue(kCopyright).value_or(first(kCopyrightNotice).value_or(QString()));
    const QStringList words = iptcValues(iptc, kKeywords);
    // Joined in the form keywordList splits again: "sea" and "sky" become "sea, sky".
    if (!words.isEmpty()) keywords = words.join(QStringLiteral(", "));
    Q_EMIT changed();
}

// " sea, ,red sky " gives "sea" and "red sky": the outer blanks are trimmed, inner ones stay, and
// a piece of blanks alone is dropped after trimming, since the split skips only pieces with no
// characters. Duplicates and order are kept.
QStringList EditMetadataConfig::keywordList(const QString& keywords) {
    QStringList list;
    for (QString piece : keywords.split(u',', Qt::SkipEmptyParts)) {
        qsizetype start = 0, end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t')) ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t')) --end;
        piece = piece.mid(start, end - start);
        if (!piece.isEmpty()) list.append(piece);
    }
    return list;
}

ZINTU_OPERATION(EditMetadataOperation){
    .id = QStringLiteral("image.metadata"),
    .title = QStringLiteral("Edit Image Metadata"),
    .icon = QStringLiteral("tag"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("image metadata"), QStringLiteral("exif edit"), QStringLiteral("iptc"),
                 QStringLiteral("caption"), QStringLiteral("artist"), QStringLiteral("copyright"),
                 QStringLiteral("keywords")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}, .maximum = 1},
    .view = ZINTU_VIEW("EditMetadataConfigView"),
    .badConfigReason = QStringLiteral("Metadata needs a single image."),
};

std::unique_ptr<EditMetadataConfig> EditMetadataOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<EditMetadataConfig>();
    if (!inputs.isEmpty()) {
        // Held to the end of the block, so that it covers the read in prefill. With no inputs the
        // config stays at its defaults.
        const ScopedAccess access(inputs.first().path());
        config->prefill(inputs.first().path());
    }
    return config;
}

OperationResult EditMetadataOperation::run(const InputList& inputs, EditMetadataConfig& config,
                                           OperationContext& context) {
    if (inputs.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Metadata needs a single image."));
    const InputFile& input = inputs.first();
    context.throwIfCancelled();
    // Has to outlive writeMetadata, which reads the input until its output is committed.
    const ScopedAccess access(input.path());
    const OutputFile output = writeMetadata(input, config, context);
    OperationResult result;
    result.outputs.append(output);
    result.summary =
        QStringLiteral("Updated metadata for ") + fileNameOf(output.path()) + QStringLiteral(".");
    return result;
}

// Types that can't take the fields are refused before a writer exists. Any exception after that
// leaves the function before commit is reached.
OutputFile EditMetadataOperation::writeMetadata(const InputFile& input, const EditMetadataConfig& config,
                                                OperationContext& context) {
    const QString type = sniffedImageType(input.path());
    if (type.isEmpty()) throw OperationError::readFailed(input.url, QStringLiteral("Couldn't open image"));
    // GIF has no place for these fields that the encoder here writes: refused rather than lost.
    if (type == QLatin1String("image/gif") || !(editsMetadataInPlace(type) || canWriteImageType(type)))
        throw OperationError::unsupportedInput(
            OutputNaming::extension(input.path()).isEmpty()
                ? QStringLiteral("This image type can't hold a description, "
                                 "artist, copyright or keywords.")
                : OutputNaming::extension(input.path()).toUpper() +
                      QStringLiteral(" images can't hold a description, "
                                     "artist, copyright or keywords."));
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("metadata"), outputExtensionFor(input, type));
    if (editsMetadataInPlace(type)) {
        // This route passes false, so the fields go to EXIF and IPTC and applyFields leaves XMP as
        // it was.
        editMetadataOfCopy(input, writer, context,
                           [&](ImageProperties& properties) { applyFields(properties, config, false); });
    } else {
        // HEIC and AVIF: exiv2 cannot rewrite them, so the first frame is encoded again with the
        // fields in its EXIF and XMP.
        ImageFrame frame = loadImageFrame(
            input.path(), 0, {.access = PixelAccess::streamed, .outputType = type, .context = &context});
        ImageProperties properties = frame.properties;
        applyFields(properties, config, true);
        // Keeping the old value would make viewers turn the upright pixels a second time.
        properties.setOrientation(1);  // libheif has turned the pixels already
        writeImageFile(frame.image, writer, type, TargetColourSpace::source, 0.9, properties, &frame);
        context.setStatus(QStringLiteral("Encoded ") + input.fileName() +
                          QStringLiteral(" again: its type can't be edited in place"));
    }
    // The last point where a cancel takes effect; from here on the output is committed.
    context.throwIfCancelled();
    return OutputFile::primary(writer.commit());
}

}  // namespace zintu
