#include "operations/pdfimaging/PDFCompressOperation.h"

#include "framework/ByteCount.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"
#include "framework/SpillFile.h"
#include "imageio/ImageIO.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "platform/Bookmark.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QFileInfo>
#include <QHash>
#include <QTransform>
#include <QUuid>

#include <vips/vips.h>

#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace zintu {

namespace {

// Images larger than this are left as they are rather than decoded.
constexpr qint64 kMaxImagePixels = 200'000'000;
constexpr int kMaxFormDepth = 12;
constexpr int kJpegQuality = 75;
// Decoded samples one image may hold; larger ones are left as they are.
constexpr size_t kBatchMemory = 256u << 20;
// The images read and not yet put back, by count and by estimated memory (flightEstimate); one
// image is always let through, however large.
constexpr qsizetype kMaxImagesInFlight = 8;
constexpr size_t kImagesInFlightMemory = 32u << 20;

using ObjectKey = QPair<int, int>;
ObjectKey keyOf(const QPDFObjectHandle& object) { return {object.getObjectID(), object.getGeneration()}; }

// How an image is shown: the smallest resolution at which any page draws it.
struct Placement {
    QPDFObjectHandle image;
    double ppi = std::numeric_limits<double>::infinity();
};
using Placements = QHash<ObjectKey, Placement>;

// Content too large to be read whole: the file is refused rather than held in memory.
struct ContentTooLarge {};

// Follows the graphics state through one content stream to see where each image is drawn.
class PlacementFinder final : public QPDFObjectHandle::ParserCallbacks {
public:
    PlacementFinder(Placements& placements, QPDFObjectHandle resources, const QTransform& base, int depth)
        : m_placements(placements), m_resources(resources), m_ctm(base), m_depth(depth) {}

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            if (m_operands.size() < 16) m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            if (m_stack.size() < 256) m_stack.push_back(m_ctm);
        } else if (op == "Q") {
            if (!m_stack.empty()) {
                m_ctm = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm" && m_operands.size() == 6) {
            double v[6];
            bool numbers = true;
            for (int i = 0; i < 6; ++i)
                numbers = numbers && m_operands[static_cast<size_t>(i)].getValueAsNumber(v[i]);
            if (numbers) m_ctm = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]) * m_ctm;
        } else if (op == "Do" && m_operands.size() == 1 && m_operands[0].isName()) {
            drawXObject(m_operands[0].getName());
        }
        m_operands.clear();
    }
    void handleEOF() override {}

    static void scan(Placements& placements, QPDFObjectHandle contents, QPDFObjectHandle resources,
                     const QTransform& base, int depth) {
        // Not a std::exception: it passes the catch below, which keeps what was found before
        // damage.
        if (!pdf::decodesWithin(contents, pdf::kMaxReadContentBytes)) throw ContentTooLarge{};
        PlacementFinder finder(placements, resources, base, depth);
        try {
            QPDFObjectHandle::parseContentStream(contents, &finder);
        } catch (const std::exception&) {
            // Placements found before the damage still count.
        }
    }

private:
    void drawXObject(const std::string& name) {
        if (!m_resources.isDictionary()) return;
        QPDFObjectHandle xobjects = m_resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return;
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (!xobject.isStream() || !xobject.isIndirect()) return;
        QPDFObjectHandle dict = xobject.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
            // The unit square in user space, measured in points along each side.
            const double shownWidth = std::hypot(m_ctm.m11(), m_ctm.m12());
            const double shownHeight = std::hypot(m_ctm.m21(), m_ctm.m22());
            long long width = 0, height = 0;
            if (!dict.getKey("/Width").getValueAsInt(width) || !dict.getKey("/Height").getValueAsInt(height))
                return;
            if (shownWidth <= 0 || shownHeight <= 0) return;
            const double ppi = std::min(width / (shownWidth / 72), height / (shownHeight / 72));
            Placement& placement = m_placements[keyOf(xobject)];
            placement.image = xobject;
            placement.ppi = std::min(placement.ppi, ppi);
        } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && m_depth < kMaxFormDepth) {
            QTransform matrix;
            QPDFObjectHandle m = dict.getKey("/Matrix");
            if (m.isMatrix()) {
                const auto v = m.getArrayAsMatrix();
                matrix = QTransform(v.a, v.b, v.c, v.d, v.e, v.f);
            }
            QPDFObjectHandle resources = dict.getKey("/Resources");
            scan(m_placements, xobject, resources.isDictionary() ? resources : m_resources, matrix * m_ctm,
                 m_depth + 1);
        }
    }

    Placements& m_placements;
    QPDFObjectHandle m_resources;
    QTransform m_ctm;
    std::vector<QTransform> m_stack;
    std::vector<QPDFObjectHandle> m_operands;
    int m_depth;
};

// libvips must be started once per process, from one place: the image library's.
void initVips() { ensureImageIO(); }

struct VipsRef {
    VipsImage* image = nullptr;
    ~VipsRef() {
        if (image) g_object_unref(image);
    }
    VipsRef() = default;
    VipsRef(const VipsRef&) = delete;
    VipsRef& operator=(const VipsRef&) = delete;
};

// Components of the colour spaces a JPEG can hold as they are: gray and RGB. 0 for any other.
int jpegComponents(QPDFObjectHandle colorSpace) {
    if (colorSpace.isNameAndEquals("/DeviceRGB") || colorSpace.isNameAndEquals("/CalRGB")) return 3;
    if (colorSpace.isNameAndEquals("/DeviceGray") || colorSpace.isNameAndEquals("/CalGray")) return 1;
    if (colorSpace.isArray() && colorSpace.getArrayNItems() == 2) {
        QPDFObjectHandle family = colorSpace.getArrayItem(0);
        if (family.isNameAndEquals("/CalRGB")) return 3;
        if (family.isNameAndEquals("/CalGray")) return 1;
        if (family.isNameAndEquals("/ICCBased")) {
            QPDFObjectHandle profile = colorSpace.getArrayItem(1);
            long long n = 0;
            if (profile.isStream() && profile.getDict().getKey("/N").getValueAsInt(n) && (n == 1 || n == 3)) {
                return static_cast<int>(n);
            }
        }
    }
    return 0;
}

// The whole factor an image can be brought down by while it is decoded without going below the
// target, and the same in powers of two up to 8 (what a JPEG decoder can do). A scale is a ratio of
// floating-point resolutions: a scan at 300 ppi on A4 comes out a hair above a half, and a hair must
// not cost a decoding at twice the size followed by a resampling by 0.5000000000000001.
constexpr double kScaleSlack = 1e-9;
int wholeShrink(double scale) {
    return scale <= 0.5 + kScaleSlack ? static_cast<int>(std::floor(1 / scale + kScaleSlack)) : 1;
}
int jpegShrink(double scale) {
    int shrink = 1;
    while (shrink < 8 && scale * shrink * 2 <= 1.0 + kScaleSlack) shrink *= 2;
    return shrink;
}

bool isOnlyFilter(QPDFObjectHandle filter, const char* name) {
    if (filter.isNameAndEquals(name)) return true;
    return filter.isArray() && filter.getArrayNItems() == 1 && filter.getArrayItem(0).isNameAndEquals(name);
}

// One image on its way to a JPEG: what is read from the document (on the run's thread, since a
// document is not shared between threads), the encoding (on any thread), and the result.
struct ImageJob {
    QPDFObjectHandle image;
    double scale = 1;
    int bands = 0;
    long long width = 0, height = 0;
    int shrink = 1;  // the whole factor the samples were averaged down by as they were decoded
    size_t originalLength = 0;
    std::shared_ptr<Buffer> jpegSource;  // a JPEG as stored
    std::string pixels;                  // or decoded samples, `shrink` times smaller each way
    std::string encoded;
    int encodedWidth = 0, encodedHeight = 0;
    size_t flight = 0;  // its share of the memory bound while in flight

    long long shrunkWidth() const { return (width + shrink - 1) / shrink; }
    long long shrunkHeight() const { return (height + shrink - 1) / shrink; }
    // The memory the job holds once prepared: its samples, or the JPEG as stored.
    size_t held() const { return pixels.size() + (jpegSource ? jpegSource->getSize() : 0); }
};

// Decoded samples, averaged over blocks of `factor` × `factor` pixels as they arrive: a picture
// bound for a much smaller size is never held at its full size, however large it inflates.
// Throws when the data runs past the image's rows.
class ShrinkingSink final : public Pipeline {
public:
    ShrinkingSink(std::string& out, long long width, long long height, int bands, int factor)
        : Pipeline("shrinking", nullptr),
          m_out(out),
          m_width(width),
          m_height(height),
          m_bands(bands),
          m_factor(factor),
          m_rowBytes(static_cast<size_t>(width * bands)),
          m_outWidth((width + factor - 1) / factor),
          m_outBytes(static_cast<size_t>(((width + factor - 1) / factor) * ((height + factor - 1) / factor) *
                                         bands)),
          m_sums(static_cast<size_t>(m_outWidth * bands), 0) {
        m_row.reserve(m_rowBytes);
    }

    void write(unsigned char const* data, size_t length) override {
        while (length > 0) {
            if (m_rows >= m_height) throw std::length_error("more samples than the image holds");
            const size_t take = std::min(length, m_rowBytes - m_row.size());
            m_row.insert(m_row.end(), data, data + take);
            data += take;
            length -= take;
            if (m_row.size() == m_rowBytes) addRow();
        }
    }
    void finish() override {}

    // Every row arrived: the shrunk samples are complete.
    bool complete() const { return m_rows == m_height && m_out.size() == m_outBytes; }

private:
    void addRow() {
        if (m_factor == 1) {
            append(m_row.data(), m_row.size());
        } else {
            for (long long x = 0; x < m_width; ++x) {
                const size_t to = static_cast<size_t>((x / m_factor) * m_bands);
                const size_t from = static_cast<size_t>(x * m_bands);
                for (int b = 0; b < m_bands; ++b) m_sums[to + b] += m_row[from + b];
            }
            ++m_rowsInBlock;
            if (m_rowsInBlock == m_factor || m_rows + 1 == m_height) emitBlockRow();
        }
        m_row.clear();
        ++m_rows;
    }

    void emitBlockRow() {
        std::vector<unsigned char> line(m_sums.size());
        for (long long ox = 0; ox < m_outWidth; ++ox) {
            const long long columns = std::min<long long>(m_factor, m_width - ox * m_factor);
            const unsigned long long area = static_cast<unsigned long long>(columns) * m_rowsInBlock;
            for (int b = 0; b < m_bands; ++b) {
                const size_t i = static_cast<size_t>(ox * m_bands + b);
                line[i] = static_cast<unsigned char>((m_sums[i] + area / 2) / area);
            }
        }
        append(line.data(), line.size());
        std::fill(m_sums.begin(), m_sums.end(), 0);
        m_rowsInBlock = 0;
    }

    // Grows with the data that really arrived, never to more than the image can hold.
    void append(const unsigned char* data, size_t length) {
        if (m_out.size() + length > m_out.capacity())
            m_out.reserve(std::min(m_outBytes, std::max(m_out.capacity() * 2, m_out.size() + length)));
        m_out.append(reinterpret_cast<const char*>(data), length);
    }

    std::string& m_out;
    long long m_width, m_height;
    int m_bands, m_factor;
    size_t m_rowBytes;
    long long m_outWidth;
    size_t m_outBytes;
    std::vector<unsigned char> m_row;
    std::vector<unsigned long long> m_sums;
    long long m_rows = 0;
    int m_rowsInBlock = 0;
};

// Reads what an image is: one that JPEG can hold unchanged in meaning (8-bit grey or RGB, no
// colour-key mask, no decode array), with the whole factor its samples can be averaged down by
// while they are decoded (the resampler does the rest, less than a halving). False for every
// other kind, for a JPEG that would keep its size, and for samples too large to hold.
bool describeImage(ImageJob& job) {
    QPDFObjectHandle dict = job.image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return false;
    if (dict.getKey("/Mask").isArray() || dict.hasKey("/Decode") || dict.hasKey("/SMaskInData")) return false;
    long long bits = 0;
    if (!dict.getKey("/Width").getValueAsInt(job.width) ||
        !dict.getKey("/Height").getValueAsInt(job.height) ||
        !dict.getKey("/BitsPerComponent").getValueAsInt(bits) || bits != 8 || job.width < 1 ||
        job.height < 1 || job.width > kMaxImagePixels || job.height > kMaxImagePixels ||
        job.width * job.height > kMaxImagePixels) {
        return false;
    }
    job.bands = jpegComponents(dict.getKey("/ColorSpace"));
    if (job.bands == 0) return false;
    // A JPEG that keeps its size is better left alone than encoded again.
    if (isOnlyFilter(dict.getKey("/Filter"), "/DCTDecode") && job.scale >= 1) return false;
    job.shrink = wholeShrink(job.scale);
    // Samples that would still take more than a batch's memory are left as they are.
    return job.shrunkWidth() * job.shrunkHeight() * job.bands <= static_cast<long long>(kBatchMemory);
}

// The memory a described image will hold once prepared, for planning batches.
size_t heldEstimate(const ImageJob& job) {
    QPDFObjectHandle dict = QPDFObjectHandle(job.image).getDict();
    if (isOnlyFilter(dict.getKey("/Filter"), "/DCTDecode")) {
        long long length = 0;
        dict.getKey("/Length").getValueAsInt(length);
        return static_cast<size_t>(std::max(0LL, length));
    }
    return static_cast<size_t>(job.shrunkWidth() * job.shrunkHeight() * job.bands);
}

// Reads a described image's data: the JPEG as stored, or its samples decoded and shrunk.
bool prepareImage(ImageJob& job) {
    QPDFObjectHandle dict = job.image.getDict();
    long long storedLength = 0;
    dict.getKey("/Length").getValueAsInt(storedLength);
    job.originalLength = static_cast<size_t>(std::max(0LL, storedLength));
    if (isOnlyFilter(dict.getKey("/Filter"), "/DCTDecode")) {
        job.shrink = 1;  // the JPEG decoder shrinks it as it decodes, below
        job.jpegSource = job.image.getRawStreamData();
        return true;
    }
    ShrinkingSink sink(job.pixels, job.width, job.height, job.bands, job.shrink);
    bool attempted = false;
    try {
        if (!job.image.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false) || !attempted)
            return false;
    } catch (const std::exception&) {
        return false;
    }
    if (!sink.complete()) return false;
    job.scale *= job.shrink;
    return true;
}

// Scales and encodes a prepared image. Touches no document, so jobs run side by side.
void encodeImage(ImageJob& job) {
    VipsRef decoded;
    double scale = job.scale;
    if (job.jpegSource) {
        const int shrink = jpegShrink(scale);
        // Read as the encoder asks for rows, never held whole.
        if (vips_jpegload_buffer(job.jpegSource->getBuffer(), job.jpegSource->getSize(), &decoded.image,
                                 "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0 ||
            vips_image_get_bands(decoded.image) != job.bands) {
            return;
        }
        scale *= static_cast<double>(shrink);
    } else {
        decoded.image = vips_image_new_from_memory(
            job.pixels.data(), job.pixels.size(), static_cast<int>(job.shrunkWidth()),
            static_cast<int>(job.shrunkHeight()), job.bands, VIPS_FORMAT_UCHAR);
        if (!decoded.image) return;
    }
    VipsRef tagged;
    const VipsInterpretation interpretation =
        job.bands == 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
    if (vips_copy(decoded.image, &tagged.image, "interpretation", interpretation, nullptr) != 0) return;
    VipsRef resized;
    VipsImage* toSave = tagged.image;
    if (scale < 1) {
        if (vips_resize(tagged.image, &resized.image, scale, nullptr) != 0) return;
        toSave = resized.image;
    }
    void* jpeg = nullptr;
    size_t length = 0;
    if (vips_jpegsave_buffer(toSave, &jpeg, &length, "Q", kJpegQuality, "optimize_coding", TRUE, "strip",
                             TRUE, nullptr) != 0) {
        return;
    }
    job.encoded.assign(static_cast<const char*>(jpeg), length);
    g_free(jpeg);
    job.encodedWidth = vips_image_get_width(toSave);
    job.encodedHeight = vips_image_get_height(toSave);
    job.jpegSource.reset();
    std::string().swap(job.pixels);
}

// Carries a spill that failed past the catch that keeps an image it cannot handle as it was: with
// no room for the images, the file fails.
struct SpillFailed {
    OperationError error;
};

// Encoded images wait for the write in a spill file, not in memory: a document's images together
// may be as large as the output itself. Their bytes are piped from it as the writer asks.
void applyImage(ImageJob& job, const std::shared_ptr<SpillFile>& spill) {
    if (job.encoded.empty() || job.encoded.size() >= job.originalLength) return;
    const size_t length = job.encoded.size();
    const qint64 at = spill->append(job.encoded.data(), length);
    job.image.replaceStreamData(
        [spill, at, length](Pipeline* pipeline) {
            std::vector<unsigned char> chunk(std::min<size_t>(length, 256u << 10));
            for (size_t done = 0; done < length;) {
                const size_t n = std::min(length - done, chunk.size());
                spill->read(at + qint64(done), chunk.data(), n);
                pipeline->write(chunk.data(), n);
                done += n;
            }
            pipeline->finish();
        },
        QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = job.image.getDict();
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(job.encodedWidth));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(job.encodedHeight));
}

// What an image in flight may take while it is encoded: its data as read, the pixels the JPEG
// decoder makes of it, and the encoder's coefficients for the whole picture (it optimises its
// coding over all of them). An estimate for bounding the images in flight, not a measurement.
size_t flightEstimate(const ImageJob& job) {
    size_t pixels = static_cast<size_t>(job.shrunkWidth() * job.shrunkHeight() * job.bands);
    if (isOnlyFilter(QPDFObjectHandle(job.image).getDict().getKey("/Filter"), "/DCTDecode")) {
        const int shrink = jpegShrink(job.scale);
        pixels = static_cast<size_t>(((job.width + shrink - 1) / shrink) *
                                     ((job.height + shrink - 1) / shrink) * job.bands);
    }
    const double scale = std::min(1.0, job.scale);
    const auto encoded = static_cast<size_t>(static_cast<double>(pixels) * scale * scale);
    return heldEstimate(job) + pixels + 2 * encoded;
}

// Brings the document's photos down to screen resolution as JPEG on the run's threads. The
// document is not shared between threads: one thread at a time holds it to read the next image's
// data and to put encoded ones back, while the others encode. The images in flight (read and not
// yet put back) are bounded by their estimated memory, and there are no more threads than that
// bound lets work at once: each thread's allocator keeps what an encoding freed for the next, so
// memory grows with the threads that encode, not only with the images in flight. Any one thread
// can do all the work if it is the only one the pool gives.
class ImageRecompressor {
public:
    ImageRecompressor(const QList<Placement>& placements, const OperationContext& context, Progress& progress,
                      std::shared_ptr<SpillFile> spill)
        : m_context(context), m_progress(progress), m_spill(std::move(spill)) {
        for (const Placement& placement : placements) {
            m_context.throwIfCancelled();
            Candidate candidate;
            candidate.job.image = placement.image;
            // Within a tenth of the target is close enough; resampling would only cost quality.
            candidate.job.scale =
                placement.ppi > kScreenResolution * 1.1 ? kScreenResolution / placement.ppi : 1.0;
            try {
                if (!describeImage(candidate.job)) continue;
                candidate.estimate = flightEstimate(candidate.job);
            } catch (const std::exception&) {
                continue;  // an image that cannot be read stays as it is
            }
            m_candidates.push_back(std::move(candidate));
        }
        m_progress.setTotalUnitCount(std::max<qsizetype>(1, qsizetype(m_candidates.size())));
    }

    // Returns once every image is done or the run is cancelled (the caller then sees it).
    void run() {
        if (m_candidates.empty()) return;
        // As many threads as images fit the bound at once, the smallest first.
        std::vector<size_t> estimates;
        for (const Candidate& candidate : m_candidates) estimates.push_back(candidate.estimate);
        std::sort(estimates.begin(), estimates.end());
        qsizetype fitting = 0;
        size_t total = 0;
        for (size_t estimate : estimates) {
            if (fitting > 0 && total + estimate > kImagesInFlightMemory) break;
            total += estimate;
            ++fitting;
        }
        const qsizetype workers = std::clamp<qsizetype>(
            std::min<qsizetype>(QThread::idealThreadCount(), fitting), 1, kMaxImagesInFlight);
        parallel::forEach(workers, [this](qsizetype) { work(); });
        vips_error_clear();
        if (m_spillFailure) throw SpillFailed{*m_spillFailure};
    }

private:
    struct Candidate {
        ImageJob job;
        size_t estimate = 0;
    };

    bool hasRoom(size_t estimate) const {
        return m_inFlight == 0 ||
               (m_inFlight < kMaxImagesInFlight && m_inFlightBytes + estimate <= kImagesInFlightMemory);
    }
    // Work for whoever takes the document: encoded images to put back, or the next image to read.
    bool documentWork() const {
        if (m_documentBusy) return false;
        return !m_done.empty() || (m_next < m_candidates.size() && hasRoom(m_candidates[m_next].estimate));
    }
    bool finished() const { return m_next >= m_candidates.size() && m_inFlight == 0 && !m_documentBusy; }

    void work() {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (!m_stopped && m_context.isCancelled()) m_stopped = true;
            if (m_stopped || finished()) break;
            if (!documentWork()) {
                m_wake.wait(lock);
                continue;
            }
            std::optional<ImageJob> job = documentTurn(lock);
            m_wake.notify_all();  // the document is free again
            if (!job) continue;
            lock.unlock();
            try {
                encodeImage(*job);
            } catch (...) {
                job->encoded.clear();  // out of memory for this one: it stays as it was
            }
            lock.lock();
            m_done.push_back(std::move(*job));
            m_wake.notify_all();
        }
        m_wake.notify_all();
    }

    // With m_lock held on entry and on return; holds the document meanwhile. Puts encoded images
    // back, then reads the next image when there is room for it, and returns it to be encoded.
    std::optional<ImageJob> documentTurn(std::unique_lock<std::mutex>& lock) {
        m_documentBusy = true;
        std::vector<ImageJob> finished = std::move(m_done);
        m_done.clear();
        lock.unlock();

        size_t freed = 0;
        for (ImageJob& job : finished) {
            freed += job.flight;
            try {
                applyImage(job, m_spill);
            } catch (const OperationError& error) {
                // The spill could not take it (a full disk): neither could the output.
                if (!m_spillFailure) m_spillFailure = error;
            } catch (const std::exception&) {
                // An image that cannot be replaced stays as it was.
            }
        }
        const auto applied = static_cast<qsizetype>(finished.size());
        finished.clear();

        lock.lock();
        if (m_spillFailure) m_stopped = true;
        m_inFlight -= applied;
        m_inFlightBytes -= freed;
        m_progress.addCompletedUnitCount(applied);
        std::optional<ImageJob> job;
        if (m_next < m_candidates.size() && hasRoom(m_candidates[m_next].estimate)) {
            Candidate& candidate = m_candidates[m_next++];
            job = std::move(candidate.job);
            job->flight = candidate.estimate;
            ++m_inFlight;
            m_inFlightBytes += job->flight;
        }
        lock.unlock();

        if (job) {
            bool prepared = false;
            try {
                prepared = prepareImage(*job);
            } catch (const std::exception&) {
            }
            if (!prepared) {
                lock.lock();
                --m_inFlight;
                m_inFlightBytes -= job->flight;
                m_progress.addCompletedUnitCount(1);
                lock.unlock();
                job.reset();
            }
        }
        lock.lock();
        m_documentBusy = false;
        return job;
    }

    const OperationContext& m_context;
    Progress& m_progress;
    const std::shared_ptr<SpillFile> m_spill;
    std::optional<OperationError> m_spillFailure;  // set while holding the document
    std::vector<Candidate> m_candidates;           // the images that qualify, described

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_documentBusy = false;
    bool m_stopped = false;
    size_t m_next = 0;             // the next candidate to read
    std::vector<ImageJob> m_done;  // encoded, waiting to be put back
    qsizetype m_inFlight = 0;      // read and not yet put back
    size_t m_inFlightBytes = 0;
};

void compressImages(QPDF& document, const OperationContext& context, Progress& progress,
                    std::shared_ptr<SpillFile> spill) {
    Placements placements;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
        context.throwIfCancelled();
        QPDFObjectHandle object = page.getObjectHandle();
        QPDFObjectHandle contents = object.getKey("/Contents");
        if (!contents.isStream() && !contents.isArray()) continue;
        PlacementFinder::scan(placements, contents, page.getAttribute("/Resources", false), QTransform(), 0);
    }
    initVips();
    ImageRecompressor(placements.values(), context, progress, std::move(spill)).run();
    context.throwIfCancelled();
}

}  // namespace

qint64 fileSize(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString compressionSummary(qint64 inputBytes, qint64 outputBytes) {
    const QString before = formatByteCount(inputBytes), after = formatByteCount(outputBytes);
    if (inputBytes >= 1) {
        const __int128 percent = (static_cast<__int128>(inputBytes) - outputBytes) * 100 / inputBytes;
        if (percent >= 1) {
            return QStringLiteral("Compressed ") + before + QStringLiteral(" \u2192 ") + after +
                   QStringLiteral(" (") + QString::number(static_cast<qint64>(percent)) +
                   QStringLiteral("% smaller).");
        }
    }
    return QStringLiteral("Optimised for screen (") + before + QStringLiteral(" \u2192 ") + after +
           QStringLiteral(" \u2014 already compact).");
}

ZINTU_OPERATION(PDFCompressOperation){
    .id = QStringLiteral("pdf.compress"),
    .title = QStringLiteral("Compress PDF"),
    .icon = QStringLiteral("rectangle.compress.vertical"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("compress pdf"), QStringLiteral("optimize pdf"), QStringLiteral("shrink pdf"),
                 QStringLiteral("reduce size")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
};

OperationResult PDFCompressOperation::run(const InputList& inputs, OperationContext& context) {
    context.progress().setTotalUnitCount(std::max<qsizetype>(1, inputs.size()));
    qint64 inputTotal = 0, outputTotal = 0;
    OperationResult result;
    std::optional<OperationError> firstError;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs[i];
        context.throwIfCancelled();
        context.setStatus(QStringLiteral("Compressing ") + input.fileName() + QStringLiteral("\u2026"));
        try {
            const ScopedAccess access(input.path());
            pdf::OpenedPdf opened = pdf::openPdfOrThrow(input);
            QPDF& document = *opened.pdf;
            const qint64 before = fileSize(input.path());
            const QString folder = context.outputFolderFor(input);
            // This input's part of the bar: its images first, then the write, which for a large
            // document takes as long.
            const std::shared_ptr<Progress> share = context.progress().attachChild(2, 1);
            const std::shared_ptr<Progress> images = share->attachChild(1, 1);
            OutputWriter writer(folder, OutputNaming::stem(input.path()), QStringLiteral("compressed"),
                                QStringLiteral("pdf"));
            // Made before the images are worked on: when there is no room for it, the file fails
            // with the reason rather than hold its images in memory.
            auto spill = std::make_shared<SpillFile>(folder, writer.path());
            try {
                compressImages(document, context, *images, std::move(spill));
                QPDFPageDocumentHelper(document).removeUnreferencedResources();
            } catch (const CancellationError&) {
                throw;
            } catch (const SpillFailed& failed) {
                throw failed.error;
            } catch (const ContentTooLarge&) {
                throw OperationError::unsupportedInput(pdf::tooLargeText(input.fileName()));
            } catch (const std::exception&) {
                // The images that could be handled are; the rest of the document is written as it is.
            }
            share->completeChild(images);
            const QString path = pdf::writePdf(document, writer, context, QStringLiteral("PDF write failed"),
                                               {.configure =
                                                    [](QPDFWriter& writer) {
                                                        writer.setObjectStreamMode(qpdf_o_generate);
                                                        writer.setCompressStreams(true);
                                                        writer.setDecodeLevel(qpdf_dl_generalized);
                                                        writer.setRecompressFlate(true);
                                                    },
                                                .progress = share.get()});
            context.progress().completeChild(share);
            inputTotal += before;
            outputTotal += fileSize(path);
            result.outputs.append(OutputFile::primary(path));
        } catch (const OperationError& error) {
            // One file that cannot be compressed is named; the others still are.
            if (error.kind() == OperationError::Kind::cancelled) throw;
            result.failures.append(FileFailure{QUuid::createUuid(), input.fileName(), error.userMessage()});
            if (!firstError) firstError = error;
        }
        context.progress().setCompletedUnitCount(i + 1);
    }
    if (result.outputs.isEmpty()) {
        if (firstError) throw *firstError;
        throw OperationError::engineFailed(QStringLiteral("compress"), QStringLiteral("Nothing compressed."));
    }
    result.summary = compressionSummary(inputTotal, outputTotal);
    if (!result.failures.isEmpty())
        *result.summary += u' ' + OperationRunner::batchSummary(result.outputs.size(), result.failures);
    return result;
}

}  // namespace zintu
