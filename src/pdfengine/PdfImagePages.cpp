#include "pdfengine/PdfImagePages.h"

#include "framework/SpillFile.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFileInfo>
#include <QPainter>

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace zintu::pdf {

namespace {

// Numbers in PDF content: plain decimals, never exponents or locale commas.
std::string decimal(double value) { return QString::number(value, 'f', 4).toStdString(); }

// The compressor's output appended to the spill in large pieces.
class SpillSink final : public Pipeline {
public:
    explicit SpillSink(SpillFile& spill) : Pipeline("picture spill", nullptr), m_spill(spill) {}
    void write(unsigned char const* data, size_t length) override {
        m_buffer.insert(m_buffer.end(), data, data + length);
        if (m_buffer.size() >= kChunk) flush();
    }
    void finish() override { flush(); }

private:
    static constexpr size_t kChunk = 1u << 20;
    void flush() {
        if (!m_buffer.empty()) m_spill.append(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    SpillFile& m_spill;
    std::vector<unsigned char> m_buffer;
};

// zlib at its fastest level into `sink`.
class Deflater {
public:
    explicit Deflater(Pipeline& sink) : m_sink(sink), m_out(256u << 10) {
        if (deflateInit(&m_stream, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    void write(const unsigned char* data, size_t length) { run(data, length, Z_NO_FLUSH); }
    void finish() {
        run(nullptr, 0, Z_FINISH);
        m_sink.finish();
    }

private:
    void run(const unsigned char* data, size_t length, int flush) {
        m_stream.next_in = const_cast<unsigned char*>(data);
        m_stream.avail_in = uInt(length);
        int status = Z_OK;
        do {
            m_stream.next_out = m_out.data();
            m_stream.avail_out = uInt(m_out.size());
            status = deflate(&m_stream, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate");
            m_sink.write(m_out.data(), m_out.size() - m_stream.avail_out);
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    Pipeline& m_sink;
    z_stream m_stream{};
    std::vector<unsigned char> m_out;
};

// An opaque 32-bit picture: the image itself when it is one, else the image drawn on white.
QImage opaqueRgb32(const QImage& image) {
    if (image.format() == QImage::Format_RGB32) return image;
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
    QImage canvas(image.size(), QImage::Format_RGB32);
    if (canvas.isNull()) throw std::bad_alloc();
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}

}  // namespace

// The pictures' compressed samples, read back from the spill when the writer asks for them.
class ImagePagePdf::SpilledStreams final : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit SpilledStreams(const SpillFile& spill) : m_spill(spill) {}
    void add(QPDFObjGen stream, qint64 offset, qint64 length) { m_ranges[stream] = {offset, length}; }

    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override {
        const auto range = m_ranges.find(og);
        if (range == m_ranges.end()) throw std::logic_error("no such picture");
        std::vector<unsigned char> chunk(1u << 20);
        for (qint64 done = 0; done < range->second.second;) {
            const size_t length = size_t(std::min<qint64>(qint64(chunk.size()), range->second.second - done));
            m_spill.read(range->second.first + done, chunk.data(), length);
            pipeline->write(chunk.data(), length);
            done += qint64(length);
        }
        pipeline->finish();
    }

private:
    const SpillFile& m_spill;
    std::map<QPDFObjGen, std::pair<qint64, qint64>> m_ranges;
};

ImagePagePdf::ImagePagePdf(const QString& folder, const QString& outputPath)
    : m_pdf(newEmptyPdf()),
      m_spill(std::make_unique<SpillFile>(folder, outputPath)),
      m_streams(std::make_shared<SpilledStreams>(*m_spill)) {}

ImagePagePdf::ImagePagePdf(const OutputWriter& writer)
    : ImagePagePdf(QFileInfo(writer.path()).absolutePath(), writer.path()) {}

ImagePagePdf::~ImagePagePdf() = default;

void ImagePagePdf::appendPicture(const QImage& image, QSizeF points, const OperationContext& context) {
    if (image.isNull()) throw std::invalid_argument("no picture");
    if (!std::isfinite(points.width()) || !std::isfinite(points.height()) || !(points.width() > 0) ||
        !(points.height() > 0))
        throw std::invalid_argument("no page size");
    const QImage pixels = opaqueRgb32(image);
    const int width = pixels.width(), height = pixels.height();

    const qint64 start = m_spill->size();
    {
        SpillSink sink(*m_spill);
        // The fastest level: pictures of pages are mostly flat ground, which every level shrinks
        // about as well, and the time goes into the pixels that are not.
        Deflater flate(sink);
        std::vector<unsigned char> row(size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            if (y % 256 == 0) context.throwIfCancelled();
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                row[size_t(x) * 3] = uchar(qRed(line[x]));
                row[size_t(x) * 3 + 1] = uchar(qGreen(line[x]));
                row[size_t(x) * 3 + 2] = uchar(qBlue(line[x]));
            }
            flate.write(row.data(), row.size());
        }
        flate.finish();
    }

    QPDFObjectHandle xobject = QPDFObjectHandle::newStream(m_pdf.get());
    m_streams->add(xobject.getObjGen(), start, m_spill->size() - start);
    xobject.replaceStreamData(m_streams, QPDFObjectHandle::newName("/FlateDecode"),
                              QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = xobject.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    const std::string content =
        "q " + decimal(points.width()) + " 0 0 " + decimal(points.height()) + " 0 0 cm /Im0 Do Q\n";
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                     QPDFObjectHandle::Rectangle(0, 0, points.width(), points.height())));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(m_pdf.get(), content));
    QPDFPageDocumentHelper(*m_pdf).addPage(QPDFPageObjectHelper(m_pdf->makeIndirectObject(page)), false);
    ++m_pages;
}

void ImagePagePdf::appendStandaloneCopy(QPDFObjectHandle page) {
    if (!page.isDictionary()) throw std::runtime_error("not a page");
    QPDFPageObjectHelper(page).removeUnreferencedResources();
    // The annotations are changed where they are, so that every way to reach them (a note's
    // pop-up names its parent) meets them without their ties.
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray()) {
        for (QPDFObjectHandle annotation : annotations.aitems()) {
            if (!annotation.isDictionary()) continue;
            for (const char* key : {"/Parent", "/P", "/IRT"}) annotation.removeKey(key);
        }
    }
    // The copy keeps what it inherited (the source's tree was rebuilt with it on every page);
    // other pages it points to are not copied along, so its links to them come out empty.
    QPDFPageDocumentHelper(*m_pdf).addPage(QPDFPageObjectHelper(page), false);
    ++m_pages;
}

QString ImagePagePdf::write(OutputWriter& writer, const OperationContext& context,
                            const QString& failureText) {
    // The pictures are compressed already and the copied streams go over as they are stored.
    return writePdf(*m_pdf, writer, context, failureText,
                    {.configure = [](QPDFWriter& w) { w.setDecodeLevel(qpdf_dl_none); }});
}

}  // namespace zintu::pdf
