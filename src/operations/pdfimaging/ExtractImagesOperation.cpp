/*
 * Pulls the embedded images out of PDFs and writes each one to a file of its own. The run makes
 * one Extractor per input; it walks the pages, and visit() sorts each image by its last filter.
 * JPEG and JPEG 2000 data pass through a FileSink without being re-encoded, while plain samples
 * are gathered by a SampleSink, turned into pixels according to a ColourModel and saved as PNG.
 * Unsupported kinds are passed over, but a damaged or oversized image throws and ends the whole
 * run. The extractors share one output list, from which a failed run deletes what it wrote.
 */
#include "operations/pdfimaging/ExtractImagesOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "pdfengine/PdfDocument.h"
#include "platform/Bookmark.h"

#include <qpdf/Pipeline.hh>

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

namespace zintu {

namespace {

// Decoded samples one image may hold in memory while it is turned into a PNG.
constexpr qint64 kMaxDecodedBytes = qint64(512) << 20;
// Stored JPEG and JPEG 2000 data larger than this, once the filters before theirs are undone,
// is not a picture anyone embedded.
constexpr qint64 kMaxStoredBytes = qint64(1) << 30;

// Writes what qpdf pipes into an output; keeps the first failure (the writer's budget refusing
// more among them) for after qpdf, which would take it for a fault of the stream.
class FileSink final : public Pipeline {
public:
    explicit FileSink(OutputWriter& writer) : Pipeline("file", nullptr), m_writer(writer) {}
    // After a failure the remaining data is dropped quietly, so no exception passes through qpdf
    // and the stored error is the one the caller finds.
    void write(unsigned char const* data, size_t length) override {
        if (m_failure) return;
        try {
            m_writer.write(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(length)));
        } catch (const OperationError& error) {
            m_failure = error;
        }
        // Counts what was offered, even if the writer refused it, so it means something only when
        // failure() is empty.
        m_written += length;
    }
    // Nothing to do here: the file is completed by the writer's commit(), once the caller has
    // judged the data.
    void finish() override {}
    const std::optional<OperationError>& failure() const { return m_failure; }
    size_t written() const { return m_written; }

private:
    OutputWriter& m_writer;
    size_t m_written = 0;
    std::optional<OperationError> m_failure;
};

// The filters qpdf undoes in general, which an image's own codec may follow.
bool isGeneralFilter(const std::string& name) {
    // Holds the full and the abbreviated names. Image codecs such as /DCTDecode are absent, which
    // is how visit() tells them apart.
    static const std::set<std::string> general{"/FlateDecode",     "/Fl",  "/LZWDecode",      "/LZW",
                                               "/ASCII85Decode",   "/A85", "/ASCIIHexDecode", "/AHx",
                                               "/RunLengthDecode", "/RL"};
    return general.count(name) > 0;
}

// Keeps the first `wanted` bytes of what qpdf decodes, and stops the decoding once it has them:
// data beyond an image's size is never looked at.
class SampleSink final : public Pipeline {
public:
    // Thrown to break out of qpdf's decoding loop. It does not derive from std::exception, so
    // handlers for real errors let it pass and writeDecoded() can tell success from failure.
    struct Full {};
    SampleSink(std::string& out, size_t wanted)
        : Pipeline("samples", nullptr), m_out(out), m_wanted(wanted) {}
    void write(unsigned char const* data, size_t length) override {
        // The buffer never grows past m_wanted, so the subtraction cannot wrap. With 100 bytes
        // wanted, 90 held and 64 arriving, 10 are taken and Full is thrown.
        const size_t take = std::min(length, m_wanted - m_out.size());
        m_out.append(reinterpret_cast<const char*>(data), take);
        if (m_out.size() == m_wanted) throw Full{};
    }
    void finish() override {}

private:
    std::string& m_out;
    size_t m_wanted;
};

// Gives the filters in the order they are undone, whether /Filter is a single name or an array. No
// /Filter gives an empty list, and an array entry that is not a name keeps its place as an empty
// string.
std::vector<std::string> filterNames(QPDFObjectHandle dict) {
    std::vector<std::string> names;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName()) {
        names.push_back(filter.getName());
    } else if (filter.isArray()) {
        for (QPDFObjectHandle item : filter.aitems()) names.push_back(item.isName() ? item.getName() : "");
    }
    return names;
}

// How the samples of an image become colours.
struct ColourModel {
    // The colours the pixels end up in; none means the image is left out. For Indexed spaces this
    // is the base space's kind.
    enum Kind { none, gray, rgb, cmyk } kind = none;
    int components = 0;      // samples per pixel as stored
    std::string palette;     // Indexed: base colour components per entry, (hival + 1) entries
    int paletteEntries = 0;  // 0 unless Indexed
    std::string iccProfile;  // the profile of an ICCBased space, when it has one
    // Samples per pixel after any palette lookup, which can differ from components: an Indexed
    // image over RGB stores 1 and yields 3.
    int channels() const { return kind == gray ? 1 : kind == rgb ? 3 : kind == cmyk ? 4 : 0; }
};

ColourModel baseModel(QPDFObjectHandle space, bool allowIndexed, int depth = 0);

// Reads a colour space given as a name or as an array that starts with its family name. Whatever
// it cannot use comes back with kind none, so the caller skips the image instead of failing.
ColourModel baseModel(QPDFObjectHandle space, bool allowIndexed, int depth) {
    ColourModel model;
    if (depth > 4) return model;
    const auto byName = [&](const std::string& name) {
        if (name == "/DeviceGray" || name == "/CalGray" || name == "/G") model.kind = ColourModel::gray;
        if (name == "/DeviceRGB" || name == "/CalRGB" || name == "/RGB") model.kind = ColourModel::rgb;
        if (name == "/DeviceCMYK" || name == "/CMYK") model.kind = ColourModel::cmyk;
        // An unknown name leaves the kind at none and so gives 0 components.
        model.components = model.channels();
    };
    if (space.isName()) {
        byName(space.getName());
        return model;
    }
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return model;
    const std::string family = space.getArrayItem(0).getName();
    if (family == "/CalGray" || family == "/CalRGB") {
        byName(family);
    } else if (family == "/ICCBased" && space.getArrayNItems() >= 2 && space.getArrayItem(1).isStream()) {
        QPDFObjectHandle profile = space.getArrayItem(1);
        // Stays 0 when /N is missing or not an integer, which selects none below.
        long long n = 0;
        profile.getDict().getKey("/N").getValueAsInt(n);
        model.kind = n == 1   ? ColourModel::gray
                     : n == 3 ? ColourModel::rgb
                     : n == 4 ? ColourModel::cmyk
                              : ColourModel::none;
        model.components = model.channels();
        // At most 4 MiB of profile is read. If that fails the model keeps its kind without a
        // profile, and the samples are treated as plain gray, RGB or CMYK.
        std::string data;
        if (model.kind != ColourModel::none && pdf::decodeStream(profile, data, 4u << 20))
            model.iccProfile = data;
    } else if ((family == "/Indexed" || family == "/I") && allowIndexed && space.getArrayNItems() >= 4) {
        // Indexed is not allowed for the base, so the recursion goes one level deep at most.
        ColourModel base = baseModel(space.getArrayItem(1), false, depth + 1);
        long long hival = -1;
        if (base.kind == ColourModel::none || !space.getArrayItem(2).getValueAsInt(hival) || hival < 0 ||
            hival > 255)
            return model;
        QPDFObjectHandle lookup = space.getArrayItem(3);
        std::string table;
        if (lookup.isString()) {
            table = lookup.getStringValue();
        } else if (lookup.isStream()) {
            // A table longer than 256 entries of four components holds nothing more of use.
            pdf::decodeStream(lookup, table, 1024);
        }
        // A highest index of 15 over RGB needs 16 * 3 = 48 bytes. A shorter table makes the space
        // unusable, since some indexes would have no colour; a longer one is cut to size.
        const size_t needed = size_t(hival + 1) * size_t(base.channels());
        if (table.size() < needed) return model;
        base.palette = table.substr(0, needed);
        base.paletteEntries = int(hival) + 1;
        // Each stored sample is now one index, while the kind and any profile stay those of the
        // base, because they describe the palette's colours.
        base.components = 1;
        return base;
    }
    return model;
}

// Builds the error without throwing it, because writeStored() hands it to the output budget in
// advance.
OperationError damagedImage(const QString& what, int page) {
    return OperationError::unsupportedInput(QStringLiteral("An image on page ") + QString::number(page) +
                                            QStringLiteral(" is damaged: ") + what);
}

[[noreturn]] void damaged(const QString& what, int page) { throw damagedImage(what, page); }

// One document's images, each written as soon as it is found.
class Extractor {
public:
    // Keeps references to all three arguments, so they must outlive the extractor. Files go
    // straight into the caller's list, which therefore knows of them even when run() throws
    // halfway.
    Extractor(const InputFile& input, OperationContext& context, QList<OutputFile>& outputs)
        : m_input(input),
          m_context(context),
          m_outputs(outputs),
          m_folder(context.outputFolderFor(input)),
          m_stem(OutputNaming::stem(input.path())) {}

    void run() {
        // Must stay open for the whole walk, since the page and image handles read from it.
        pdf::OpenedPdf opened = pdf::openPdfOrThrow(m_input);
        const std::vector<QPDFObjectHandle> pages = pdf::pagesOf(*opened.pdf);
        for (size_t i = 0; i < pages.size(); ++i) {
            m_context.throwIfCancelled();
            QPDFObjectHandle page = pages[i];
            QPDFObjectHandle resources = page.getKey("/Resources");
            if (!resources.isDictionary()) continue;
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            if (!xobjects.isDictionary()) continue;
            // Entries come in the order of their names as text, and the file numbers follow it:
            // /Im10 is written before /Im2.
            for (const auto& [name, object] : xobjects.ditems()) visit(object, int(i) + 1);
        }
    }

private:
    void visit(QPDFObjectHandle object, int page) {
        if (!object.isStream()) return;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) return;
        // The same object drawn on several pages is one image; two objects are two, however alike.
        if (!m_seen.insert(object.getObjGen()).second) return;
        m_context.throwIfCancelled();

        std::vector<std::string> filters = filterNames(dict);
        std::string codec;
        // Filters are undone from first to last, so an image codec stands at the end. For
        // [/ASCII85Decode /DCTDecode] the codec is /DCTDecode, and one general filter remains in
        // front of it.
        if (!filters.empty() && !isGeneralFilter(filters.back())) {
            codec = filters.back();
            filters.pop_back();
        }
        // Images in codecs of their own that are not written as stored (CCITT fax, JBIG2) are
        // left out, as are filters after which no codec can be found.
        if (!std::all_of(filters.begin(), filters.end(), isGeneralFilter)) return;
        const bool wrapped = !filters.empty();
        if (codec == "/DCTDecode" || codec == "/DCT") return writeStored(object, "jpg", wrapped, page);
        if (codec == "/JPXDecode") return writeStored(object, "jp2", wrapped, page);
        // With no codec left, the general filters yield bare samples that need the image's
        // dictionary to be understood.
        if (codec.empty()) writeDecoded(object, page);
    }

    // The number goes up only when a file is about to be written, so images that are passed over
    // leave no gaps in the names.
    OutputWriter nextWriter(const char* extension, std::optional<OutputBudget> budget = std::nullopt) {
        return OutputWriter(m_folder, m_stem, QStringLiteral("image, ") + QString::number(++m_number),
                            QString::fromLatin1(extension), OutputWriter::Kind::File, std::move(budget));
    }

    void commit(OutputWriter& writer) { m_outputs.append(OutputFile::primary(writer.commit())); }

    // The stored JPEG or JPEG 2000 bytes, with any filter before theirs undone.
    void writeStored(QPDFObjectHandle image, const char* extension, bool wrapped, int page) {
        OutputWriter writer = nextWriter(
            extension,
            OutputBudget{kMaxStoredBytes, damagedImage(QStringLiteral("its data has no end."), page)});
        FileSink sink(writer);
        bool attempted = false, whole = false;
        try {
            whole = image.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception&) {
            whole = false;
        }
        // Comes first: a refusal by the writer has its own message, which the general one below
        // would hide.
        if (sink.failure()) throw *sink.failure();
        // If qpdf applied no filters to a wrapped image, the bytes written are still in their
        // outer encoding and are no picture file. For an unwrapped one that is expected. A stream
        // that gave no bytes at all fails as well.
        if (!whole || (wrapped && !attempted) || sink.written() == 0)
            damaged(QStringLiteral("its data can't be read."), page);
        commit(writer);
    }

    void writeDecoded(QPDFObjectHandle image, int page) {
        QPDFObjectHandle dict = image.getDict();
        // A stencil mask has no colours of its own, so its colour space is not looked at and its
        // depth is fixed at 1 bit. It comes out as a gray picture.
        const bool stencil = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
        ColourModel model;
        if (stencil) {
            model.kind = ColourModel::gray;
            model.components = 1;
        } else {
            model = baseModel(dict.getKey("/ColorSpace"), true);
        }
        long long width = 0, height = 0, bits = stencil ? 1 : 0;
        // A missing or non-integer entry leaves the 0 in place, and the range check below refuses
        // it.
        dict.getKey("/Width").getValueAsInt(width);
        dict.getKey("/Height").getValueAsInt(height);
        if (!stencil) dict.getKey("/BitsPerComponent").getValueAsInt(bits);
        // Colour spaces without a way to sRGB here (Lab, Separation, DeviceN) are left out.
        if (model.kind == ColourModel::none) return;
        // Depths that divide a byte evenly, or fill two, are what the sample reader below relies
        // on. Palette indexes go no further than 8 bits.
        if (width < 1 || height < 1 || !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) ||
            (model.paletteEntries > 0 && bits == 16)) {
            damaged(QStringLiteral("its size or sample depth makes no sense."), page);
        }
        // What the samples take, worked out before anything is decoded.
        if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels)
            throw OperationError::unsupportedInput(QStringLiteral("An image on page ") +
                                                   QString::number(page) +
                                                   QStringLiteral(" is too large to extract."));
        // Each row is padded to a whole byte: 10 pixels of one 1-bit component take (10 + 7) / 8 =
        // 2 bytes.
        const qint64 rowBytes = (width * bits * model.components + 7) / 8;
        const qint64 expected = rowBytes * height;
        // The pixels can need more room than the samples: a 1000 by 1000 image of 8-bit indexes
        // over RGB holds 1,000,000 bytes of samples but makes 3,000,000 of pixels. So both are
        // held to the limit.
        const qint64 pixelBytes =
            width * height * model.channels() * (bits == 16 && model.paletteEntries == 0 ? 2 : 1);
        if (expected > kMaxDecodedBytes || pixelBytes > kMaxDecodedBytes)
            throw OperationError::unsupportedInput(QStringLiteral("An image on page ") +
                                                   QString::number(page) +
                                                   QStringLiteral(" is too large to extract."));

        std::string samples;
        samples.reserve(size_t(expected));
        bool whole = false;
        try {
            SampleSink sink(samples, size_t(expected));
            // Exactly enough data also ends in Full, so a normal return means that too few samples
            // came.
            whole = image.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true, false);
        } catch (const SampleSink::Full&) {
            whole = true;
        } catch (const std::exception&) {
            whole = false;
        }
        // Longer data than the size needs is harmless and cut off; shorter data is no image.
        if (samples.size() < size_t(expected)) {
            if (!whole) damaged(QStringLiteral("its data can't be decoded to its end."), page);
            damaged(QStringLiteral("its data is shorter than its size says."), page);
        }

        // The decode array maps each component's samples onto its range; stencils paint where
        // their samples are 0 unless it says otherwise.
        const int components = model.components;
        // The largest value a sample can take: 1 for 1 bit, 15 for 4, 255 for 8 and 65535 for 16.
        const qint64 maxSample = (qint64(1) << bits) - 1;
        std::vector<double> decode;
        QPDFObjectHandle decodeArray = dict.getKey("/Decode");
        // An array too short for all components is ignored as a whole and the defaults apply.
        if (decodeArray.isArray() && decodeArray.getArrayNItems() >= 2 * components) {
            for (int i = 0; i < 2 * components; ++i) {
                double v = 0;
                if (!decodeArray.getArrayItem(i).getValueAsNumber(v) || !std::isfinite(v)) v = 0;
                decode.push_back(v);
            }
        } else {
            for (int i = 0; i < components; ++i) {
                // The default leaves samples unchanged: colours run from 0 to 1, and indexes from
                // 0 to the largest sample, so that each index maps to itself.
                decode.push_back(0);
                decode.push_back(model.paletteEntries > 0 ? double(maxSample) : 1.0);
            }
        }

        const int channels = model.channels();
        // 16-bit samples keep their depth in the PNG; all others become 8 bits a channel.
        const bool wide = bits == 16 && model.paletteEntries == 0;
        const int outBytes = wide ? 2 : 1;
        std::vector<unsigned char> pixels(size_t(width) * size_t(height) * size_t(channels) *
                                          size_t(outBytes));
        // Samples are packed from the high bit down. For 2-bit sample 5, the bit offset is 10, so
        // it lies in byte 1 and is shifted right by 8 - 2 - 2 = 4. The 16-bit case reads the high
        // byte first, as PDF stores it.
        const auto sampleAt = [&](const unsigned char* row, qint64 index) -> qint64 {
            if (bits == 8) return row[index];
            if (bits == 16) return (qint64(row[2 * index]) << 8) | row[2 * index + 1];
            const qint64 bit = index * bits;
            const int shift = 8 - int(bit % 8) - int(bits);
            return (row[bit / 8] >> shift) & maxSample;
        };
        const auto* data = reinterpret_cast<const unsigned char*>(samples.data());
        const auto* palette = reinterpret_cast<const unsigned char*>(model.palette.data());
        for (qint64 y = 0; y < height; ++y) {
            // Starts from rowBytes rather than from the end of the last row read, which steps over
            // the padding bits.
            const unsigned char* row = data + y * rowBytes;
            unsigned char* out =
                pixels.data() + size_t(y) * size_t(width) * size_t(channels) * size_t(outBytes);
            for (qint64 x = 0; x < width; ++x) {
                if (model.paletteEntries > 0) {
                    // The decode array applies to the index, not to the colour. With 4 bits and
                    // [15 0], sample 3 becomes 15 + 3 * (0 - 15) / 15 = 12.
                    const double mapped =
                        decode[0] + double(sampleAt(row, x)) * (decode[1] - decode[0]) / double(maxSample);
                    // Keeps the lookup inside the palette: index 200 in a palette of 16 entries
                    // takes entry 15.
                    const int entry = std::clamp(int(std::lround(mapped)), 0, model.paletteEntries - 1);
                    std::copy_n(palette + entry * channels, channels, out);
                    out += channels;
                    continue;
                }
                for (int c = 0; c < components; ++c) {
                    const double low = decode[size_t(2 * c)], high = decode[size_t(2 * c + 1)];
                    // Maps the sample onto its range and clips to what a pixel can show. An 8-bit
                    // sample of 51 gives 0.2 and is written as 51; under [1 0] it gives 0.8 and is
                    // written as 204.
                    const double value = std::clamp(
                        low + double(sampleAt(row, x * components + c)) * (high - low) / double(maxSample),
                        0.0, 1.0);
                    if (wide) {
                        const auto v = static_cast<unsigned short>(std::lround(value * 65535));
                        // Written in the machine's own byte order, which is how libvips reads
                        // 16-bit pixels from memory.
                        std::memcpy(out, &v, 2);
                        out += 2;
                    } else {
                        *out++ = static_cast<unsigned char>(std::lround(value * 255));
                    }
                }
            }
        }
        // Frees the decoded samples before encoding, which needs only the pixels.
        samples = std::string();

        ensureImageIO();
        // libvips uses this memory without copying it, so pixels has to stay alive and unchanged
        // until the file is written.
        vips::VImage picture =
            vips::VImage::new_from_memory(pixels.data(), pixels.size(), int(width), int(height), channels,
                                          wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
        // Raw memory says only how many channels there are. Without this tag nothing would tell
        // that four channels are CMYK.
        VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
        if (model.kind == ColourModel::gray)
            interpretation = wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W;
        if (model.kind == ColourModel::rgb)
            interpretation = wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
        if (model.kind == ColourModel::cmyk) interpretation = VIPS_INTERPRETATION_CMYK;
        // Tags are set on a copy because libvips images may be shared and are not to be changed in
        // place.
        picture = picture.copy(vips::VImage::option()->set("interpretation", interpretation));
        if (!model.iccProfile.empty()) {
            // The profile travels with the picture, so the conversion to sRGB can start from the
            // image's real colours.
            vips_image_set_blob_copy(picture.get_image(), VIPS_META_ICC_NAME, model.iccProfile.data(),
                                     model.iccProfile.size());
        }
        // Gray and RGB samples as they are; CMYK and profiled samples in sRGB.
        const TargetColourSpace target = model.kind == ColourModel::cmyk || !model.iccProfile.empty()
                                             ? TargetColourSpace::sRGB
                                             : TargetColourSpace::source;
        OutputWriter writer = nextWriter("png");
        writeImageFile(picture, writer, QStringLiteral("image/png"), target, 1.0, ImageProperties());
        commit(writer);
    }

    const InputFile& m_input;
    OperationContext& m_context;
    QList<OutputFile>& m_outputs;
    const QString m_folder;
    const QString m_stem;
    // Belongs to one document, since object numbers mean nothing across files.
    std::set<QPDFObjGen> m_seen;
    int m_number = 0;
};

}  // namespace

ZINTU_OPERATION(ExtractImagesOperation){
    .id = QStringLiteral("pdf.extract-images"),
    .title = QStringLiteral("Extract Images"),
    .icon = QStringLiteral("photo.stack"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("extract images"), QStringLiteral("get images from pdf"),
                 QStringLiteral("pdf images"), QStringLiteral("rip images")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
};

OperationResult ExtractImagesOperation::run(const InputList& inputs, OperationContext& context) {
    // At least 1, so that progress never has a total of zero.
    context.progress().setTotalUnitCount(std::max<qsizetype>(1, inputs.size()));
    OperationResult result;
    try {
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            context.throwIfCancelled();
            context.setStatus(QStringLiteral("Scanning ") + inputs[i].fileName() + QStringLiteral("\u2026"));
            // Held until this input is done, as the extractor reads from the file all the way
            // through.
            const ScopedAccess access(inputs[i].path());
            Extractor(inputs[i], context, result.outputs).run();
            context.progress().setCompletedUnitCount(i + 1);
        }
    } catch (...) {
        // A run that fails leaves nothing: the images already written go with it.
        for (const OutputFile& output : result.outputs) QFile::remove(output.path());
        // The original error or cancellation goes on to the caller unchanged.
        throw;
    }
    // Judged over all inputs together: a PDF without images is no error as long as another one
    // gave some.
    if (result.outputs.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No embedded images found."));
    const qsizetype count = result.outputs.size();
    result.summary = QStringLiteral("Extracted ") + quantity(count, u"image") + u'.';
    return result;
}

}  // namespace zintu
