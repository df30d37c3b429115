#include "operations/vector/VectorOperations.h"

#include "framework/ByteCount.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageMemory.h"
#include "pdfengine/PdfDocument.h"
#include "platform/LocalNames.h"
#include "platform/SafeXml.h"
#include "platform/Subprocess.h"
#include "platform/TempFolders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/xmlsave.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

namespace zintu {

namespace {

constexpr SVGRasterizeConfig::Format kSVGFormats[] = {
    SVGRasterizeConfig::Format::png, SVGRasterizeConfig::Format::pdf, SVGRasterizeConfig::Format::jpg};
constexpr EPSConvertConfig::Format kEPSFormats[] = {EPSConvertConfig::Format::pdf,
                                                    EPSConvertConfig::Format::png};

QString rasteriseFailure() { return QStringLiteral("Couldn't rasterise the SVG."); }

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;

struct CairoSurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;
using Cairo = std::unique_ptr<cairo_t, CairoDestroy>;

QString takeError(GError*& error) {
    const QString message = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return message;
}

QString nameOf(const QString& path) { return fileNameOf(path); }

OperationError tooLarge(const QString& path) {
    return OperationError::unsupportedInput(nameOf(path) + QStringLiteral(" is too large to process."));
}

// librsvg's own limits (entities that expand past libxml2's bounds, more elements or references
// than it loads or follows) mean the drawing is too large; any other refusal, that it is no SVG.
bool hitsLimit(const QString& engineMessage) {
    for (const char* limit : {"entity reference loop", "amplification", "more than", "exceeded"})
        if (engineMessage.contains(QLatin1String(limit), Qt::CaseInsensitive)) return true;
    return false;
}

// librsvg runs no script, loads nothing from the network and reads referenced files only from
// the SVG's own folder and below.
Handle loadSVG(const QString& path) {
    GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_gfile_sync(file, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(file);
    if (!handle) {
        if (hitsLimit(takeError(error))) throw tooLarge(path);
        throw OperationError::unsupportedInput(nameOf(path) + QStringLiteral(" is not a valid SVG file."));
    }
    rsvg_handle_set_dpi(handle, 96);
    return Handle(handle);
}

VectorSize sizeOf(RsvgHandle* handle) {
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength width{}, height{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox,
                                         &viewBox);
    const auto pixels = [](const RsvgLength& length) {
        return length.unit == RSVG_UNIT_PX || length.unit == RSVG_UNIT_PT ? length.length : -1.0;
    };
    if (hasWidth && hasHeight && pixels(width) > 0 && pixels(height) > 0 && std::isfinite(width.length) &&
        std::isfinite(height.length))
        return {pixels(width), pixels(height)};
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0 && std::isfinite(viewBox.width) &&
        std::isfinite(viewBox.height))
        return {viewBox.width, viewBox.height};
    return {};
}

// --- what a drawing costs -------------------------------------------------------------------

// librsvg (2.54) gives every element drawn through a filter surfaces of the whole canvas: the
// element alone, each primitive's result, a blur's scratch copies. Measured, the peak is some 28
// bytes a canvas pixel while one filter runs, and the time grows with canvas pixels times passes.
constexpr qint64 kFilterBytesPerPixel = 32;
// The most canvas pixels times filter passes one drawing may take: a thousand-pixel drawing at
// twice its size with a hundred drop shadows stays well below it.
constexpr double kMaxFilterPixelPasses = double(qint64(1) << 32);

bool isElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// How many canvas-sized passes drawing an SVG's elements takes through filters: every element
// that names a filter counts that filter's primitives (a blur three box passes) and one pass for
// itself, once for each time it is drawn, which <use>, patterns, masks and markers multiply. An
// upper bound: elements in <defs> count as drawn once.
class FilterWork {
public:
    explicit FilterWork(xmlDoc* document) {
        index(xmlDocGetRootElement(document));
        m_root = xmlDocGetRootElement(document);
    }
    double passes() { return m_root ? drawn(m_root) : 0; }
    // Whether elements or references nest deeper than is followed (after passes()).
    bool tooDeep() const { return m_tooDeep; }

private:
    // Elements by id, including those written inside entities.
    void index(xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE) {
                xmlChar* id = xmlGetProp(node, reinterpret_cast<const xmlChar*>("id"));
                if (id) m_ids.emplace(reinterpret_cast<const char*>(id), node);
                xmlFree(id);
            }
            index(children(node));
        }
    }

    // An entity reference's children are its declaration, whose children are the parsed content.
    static xmlNode* children(xmlNode* node) {
        if (node->type == XML_ENTITY_REF_NODE)
            return node->children && node->children->type == XML_ENTITY_DECL ? node->children->children
                                                                             : nullptr;
        if (node->type == XML_ELEMENT_NODE || node->type == XML_ENTITY_DECL) return node->children;
        return nullptr;
    }

    xmlNode* target(const QString& reference) const {
        const auto found = m_ids.find(reference.toStdString());
        return found == m_ids.end() ? nullptr : found->second;
    }

    // The targets an attribute value names: "#id" (href) or url(#id) (paint, filter, mask...).
    QList<QString> references(const xmlAttr* attribute) const {
        QList<QString> ids;
        xmlChar* raw = xmlNodeListGetString(attribute->doc, attribute->children, 1);
        const QString value = QString::fromUtf8(reinterpret_cast<const char*>(raw)).trimmed();
        xmlFree(raw);
        if (std::strcmp(reinterpret_cast<const char*>(attribute->name), "href") == 0) {
            if (value.startsWith(u'#')) ids.append(value.mid(1));
            return ids;
        }
        static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?#([^)'\"\\s]+)"));
        for (auto match = url.globalMatch(value); match.hasNext();) ids.append(match.next().captured(1));
        return ids;
    }

    // What drawing `node` once takes; a filter's primitives count only where an element names it.
    double drawn(xmlNode* node) {
        if (isElement(node, "filter")) return 0;
        return memoised(m_drawn, node, [&] {
            double total = 0;
            if (node->type == XML_ELEMENT_NODE) {
                for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                    for (const QString& id : references(attribute)) {
                        xmlNode* referenced = target(id);
                        if (!referenced) continue;
                        total += isElement(referenced, "filter") ? filtered(referenced) : drawn(referenced);
                    }
                }
            }
            for (xmlNode* child = children(node); child; child = child->next) total += drawn(child);
            return total;
        });
    }

    // One element drawn through `filter`: the element itself, then each primitive.
    double filtered(xmlNode* filter) {
        return memoised(m_filtered, filter, [&] {
            double total = 1;
            for (xmlNode* child = filter->children; child; child = child->next) {
                if (child->type != XML_ELEMENT_NODE) continue;
                total += isElement(child, "feGaussianBlur") ? 3 : 1;
                total += drawn(child);  // feImage draws what it names
            }
            return total;
        });
    }

    // A reference cycle counts nothing more: librsvg refuses to follow one. A chain of references
    // deeper than anything drawn by hand is not followed at all.
    template <class Compute>
    double memoised(std::unordered_map<const xmlNode*, double>& memo, const xmlNode* node, Compute compute) {
        const auto [found, added] = memo.emplace(node, 0.0);
        if (!added) return found->second;
        if (m_depth >= kMaxDepth) {
            m_tooDeep = true;
            return 0;
        }
        ++m_depth;
        const double value = compute();
        --m_depth;
        memo[node] = value;
        return value;
    }

    static constexpr int kMaxDepth = 2048;
    int m_depth = 0;
    bool m_tooDeep = false;

    xmlNode* m_root = nullptr;
    std::unordered_map<std::string, xmlNode*> m_ids;
    std::unordered_map<const xmlNode*, double> m_drawn, m_filtered;
};

// Refuses a drawing whose filters would take more time or memory than one file may, before any
// pixel is drawn; otherwise the memory its pixels take (`imageBytes` for the picture itself plus
// the filters' share), held until the drawing is done.
ImageMemoryBudget::Reservation reserveDrawing(const QString& path, double canvasPixels, double imageBytes,
                                              const OperationContext& context) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OperationError::readFailed(QUrl::fromLocalFile(path), file.errorString());
    const QByteArray bytes = file.readAll();
    const XmlDocument document =
        parseXmlAsWritten(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    double passes = 0;
    if (document) {
        FilterWork work(document.get());
        passes = work.passes();
        if (work.tooDeep()) throw tooLarge(path);
    }
    if (passes * canvasPixels > kMaxFilterPixelPasses)
        throw OperationError::unsupportedInput(nameOf(path) +
                                               QStringLiteral(" has filter effects too large to draw."));
    ImageMemoryBudget& budget = ImageMemoryBudget::shared();
    const double bytesNeeded = imageBytes + (passes > 0 ? canvasPixels * kFilterBytesPerPixel : 0);
    if (bytesNeeded > double(budget.ceiling())) throw tooLarge(path);
    std::optional<ImageMemoryBudget::Reservation> reservation =
        budget.reserve(qint64(bytesNeeded), [&] { return context.isCancelled(); });
    if (!reservation) throw CancellationError();
    return std::move(*reservation);
}

// librsvg takes no cancellation and no time limit while it draws. It draws through this watch,
// which looks at the run and the clock after each operation; once either says stop, every later
// operation fails and librsvg gives up at its next one.
class DrawingWatch {
public:
    DrawingWatch(cairo_surface_t* target, const OperationContext& context, std::chrono::milliseconds limit)
        : m_context(context),
          m_deadline(limit),
          m_surface(cairo_surface_create_observer(target, CAIRO_SURFACE_OBSERVER_NORMAL)) {
        cairo_surface_t* observer = m_surface.get();
        cairo_surface_observer_add_paint_callback(observer, &DrawingWatch::check, this);
        cairo_surface_observer_add_mask_callback(observer, &DrawingWatch::check, this);
        cairo_surface_observer_add_fill_callback(observer, &DrawingWatch::check, this);
        cairo_surface_observer_add_stroke_callback(observer, &DrawingWatch::check, this);
        cairo_surface_observer_add_glyphs_callback(observer, &DrawingWatch::check, this);
    }
    cairo_surface_t* surface() const { return m_surface.get(); }

    // Throws when the drawing was stopped: CancellationError, or the time limit's message.
    void throwIfStopped(const QString& path) const {
        if (m_cancelled) throw CancellationError();
        if (m_timedOut)
            throw OperationError::failedBecause(QStringLiteral("render"),
                                                nameOf(path) + QStringLiteral(" took too long to draw."));
    }

private:
    static void check(cairo_surface_t* observer, cairo_surface_t*, void* data) {
        auto* watch = static_cast<DrawingWatch*>(data);
        if (watch->m_cancelled || watch->m_timedOut) return;
        watch->m_cancelled = watch->m_context.isCancelled();
        watch->m_timedOut = !watch->m_cancelled && watch->m_deadline.hasExpired();
        if (!watch->m_cancelled && !watch->m_timedOut) return;
        // Touching a finished surface puts it in error, which every later operation reports.
        cairo_surface_finish(observer);
        cairo_surface_mark_dirty(observer);
    }

    const OperationContext& m_context;
    const QDeadlineTimer m_deadline;
    const Surface m_surface;
    bool m_cancelled = false;
    bool m_timedOut = false;
};

// Draws through `watch` when there is one.
void renderInto(const QString& path, RsvgHandle* handle, cairo_surface_t* target, double width, double height,
                const DrawingWatch* watch = nullptr) {
    const RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    bool drawn = false;
    {
        const Cairo cr(cairo_create(watch ? watch->surface() : target));
        drawn = rsvg_handle_render_document(handle, cr.get(), &viewport, &error);
    }
    if (watch) watch->throwIfStopped(path);
    if (!drawn) {
        if (hitsLimit(takeError(error))) throw tooLarge(path);
        throw OperationError::failedBecause(QStringLiteral("render"),
                                            QStringLiteral("Couldn't render ") + nameOf(path) + u'.');
    }
}

// Straight-alpha RGBA (PNG) or RGB over white (JPEG) from cairo's premultiplied native-endian ARGB.
vips::VImage imageFromSurface(cairo_surface_t* surface, bool onWhite) {
    const int width = cairo_image_surface_get_width(surface),
              height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int bands = onWhite ? 3 : 4;
    const size_t size = size_t(width) * size_t(height) * size_t(bands);
    // The image takes the buffer over and frees it with free().
    auto* pixels = static_cast<unsigned char*>(std::malloc(size));
    if (!pixels) throw OperationError::failedBecause(QStringLiteral("snapshot"), rasteriseFailure());
    unsigned char* out = pixels;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (onWhite) {
                *out++ = static_cast<unsigned char>(r + 255 - a);
                *out++ = static_cast<unsigned char>(g + 255 - a);
                *out++ = static_cast<unsigned char>(b + 255 - a);
            } else if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                out += 4;
            } else {
                *out++ = static_cast<unsigned char>((r * 255 + a / 2) / a);
                *out++ = static_cast<unsigned char>((g * 255 + a / 2) / a);
                *out++ = static_cast<unsigned char>((b * 255 + a / 2) / a);
                *out++ = static_cast<unsigned char>(a);
            }
        }
    }
    const vips::VImage image =
        vips::VImage::new_from_memory_steal(pixels, size, width, height, bands, VIPS_FORMAT_UCHAR);
    return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void rasteriseSVG(const QString& path, int scale, bool jpeg, OutputWriter& writer,
                  const OperationContext& context, std::chrono::milliseconds limit) {
    const Handle handle = loadSVG(path);
    const VectorSize size = sizeOf(handle.get());
    const double width = std::ceil(size.width * scale), height = std::ceil(size.height * scale);
    if (!(width >= 1 && height >= 1) || width > 32767 || height > 32767 ||
        width * height > double(kMaxImagePixels))
        throw tooLarge(path);
    // The drawing's surface, and the picture handed to the encoder.
    const auto memory = reserveDrawing(path, width * height, width * height * 8, context);
    const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw tooLarge(path);
    const DrawingWatch watch(surface.get(), context, limit);
    renderInto(path, handle.get(), surface.get(), size.width * scale, size.height * scale, &watch);
    cairo_surface_flush(surface.get());
    ensureImageIO();
    const vips::VImage image = imageFromSurface(surface.get(), jpeg);
    writeImageFile(image, writer, jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png"),
                   TargetColourSpace::sRGB, 0.9, ImageProperties());
}

// cairo's PDF goes out through the output's own file: cairo writes a file it opens by name through
// a buffer whose last failed write it never looks at (a full disk saved a PDF cut short).
struct PdfStream {
    OutputWriter* writer;
    std::exception_ptr failure;  // the first write that failed, with its cause

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* stream = static_cast<PdfStream*>(closure);
        if (stream->failure) return CAIRO_STATUS_WRITE_ERROR;
        try {
            stream->writer->write(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(length)));
        } catch (...) {
            stream->failure = std::current_exception();
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }
};

void svgToPDF(const QString& path, OutputWriter& writer, const OperationContext& context) {
    const Handle handle = loadSVG(path);
    const VectorSize size = sizeOf(handle.get());
    // Filters are drawn as pictures of the page's size in points.
    const auto memory = reserveDrawing(path, std::ceil(size.width) * std::ceil(size.height), 0, context);
    // cairo can't watch a PDF surface, and a recording one watched is many times slower: a page is
    // bounded by the filter refusal above and by librsvg's own limits.
    PdfStream stream{&writer, nullptr};
    const Surface surface(
        cairo_pdf_surface_create_for_stream(&PdfStream::write, &stream, size.width, size.height));
    renderInto(path, handle.get(), surface.get(), size.width, size.height);
    cairo_surface_finish(surface.get());
    if (stream.failure) std::rethrow_exception(stream.failure);
    writer.flush();
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw OperationError::engineFailed(
            QStringLiteral("render"),
            QString::fromUtf8(cairo_status_to_string(cairo_surface_status(surface.get()))));
}

// --- minify ---------------------------------------------------------------------------------

constexpr const char* kInkscapeURI = "http://www.inkscape.org/namespaces/inkscape";
constexpr const char* kSodipodiURI = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd";

bool isEditorNamespace(const xmlNs* ns) {
    if (!ns || !ns->href) return false;
    const auto* href = reinterpret_cast<const char*>(ns->href);
    return std::strcmp(href, kInkscapeURI) == 0 || std::strcmp(href, kSodipodiURI) == 0;
}

bool named(const xmlNode* node, const char* name) {
    return node->name && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool isBlank(const xmlNode* node) {
    if (node->type != XML_TEXT_NODE || !node->content) return false;
    for (const xmlChar* c = node->content; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    return true;
}

// Text-bearing elements keep all their white space: between two tspans it is a visible space.
bool keepsWhiteSpace(const xmlNode* node) {
    for (const char* name :
         {"text", "tspan", "textPath", "title", "desc", "style", "script", "flowRoot", "flowPara"})
        if (named(node, name)) return true;
    return xmlNodeGetSpacePreserve(node) == 1;
}

void clean(xmlNode* parent, bool keepSpace) {
    bool elementOnly = !keepSpace;
    for (xmlNode* child = parent->children; child && elementOnly; child = child->next) {
        if ((child->type == XML_TEXT_NODE && !isBlank(child)) || child->type == XML_CDATA_SECTION_NODE ||
            child->type == XML_ENTITY_REF_NODE)
            elementOnly = false;
    }
    for (xmlNode* child = parent->children; child;) {
        xmlNode* next = child->next;
        bool drop = child->type == XML_COMMENT_NODE || (elementOnly && isBlank(child));
        if (child->type == XML_ELEMENT_NODE) {
            drop = isEditorNamespace(child->ns) || named(child, "metadata");
            if (!drop) {
                for (xmlAttr* attribute = child->properties; attribute;) {
                    xmlAttr* nextAttribute = attribute->next;
                    if (isEditorNamespace(attribute->ns)) xmlRemoveProp(attribute);
                    attribute = nextAttribute;
                }
                clean(child, keepSpace || keepsWhiteSpace(child));
            }
        }
        if (drop) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
}

// --- EPS ------------------------------------------------------------------------------------

QString epsFailure() {
    return QStringLiteral(
        "Couldn't render this EPS. Zintu renders EPS with Ghostscript, and some EPS files can't be read.");
}

int pdfPageCount(const QString& path) {
    const pdf::OpenedPdf opened = pdf::tryOpenPdf(path);
    return opened.status == pdf::OpenStatus::opened ? int(opened.tree.pages.size()) : 0;
}

}  // namespace

QString SVGRasterizeConfig::label(Format format) {
    switch (format) {
        case Format::png:
            return QStringLiteral("PNG");
        case Format::pdf:
            return QStringLiteral("PDF");
        case Format::jpg:
            return QStringLiteral("JPG");
    }
    return {};
}

void SVGRasterizeConfig::setFormatName(const QString& name) {
    for (Format candidate : kSVGFormats) {
        if (label(candidate) == name && candidate != format) {
            format = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList SVGRasterizeConfig::formatNames() const {
    QStringList names;
    for (Format candidate : kSVGFormats) names.append(label(candidate));
    return names;
}

void SVGRasterizeConfig::setScale(int scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    Q_EMIT changed();
}

QString EPSConvertConfig::label(Format format) {
    return format == Format::pdf ? QStringLiteral("PDF") : QStringLiteral("PNG");
}

void EPSConvertConfig::setFormatName(const QString& name) {
    for (Format candidate : kEPSFormats) {
        if (label(candidate) == name && candidate != format) {
            format = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList EPSConvertConfig::formatNames() const {
    QStringList names;
    for (Format candidate : kEPSFormats) names.append(label(candidate));
    return names;
}

void EPSConvertConfig::setScale(int scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    Q_EMIT changed();
}

ZINTU_OPERATION(SVGRasterizeOperation){
    .id = QStringLiteral("vector.svg-render"),
    .title = QStringLiteral("SVG → PNG / PDF / JPG"),
    .icon = QStringLiteral("square.and.arrow.up.trianglebadge.exclamationmark"),
    .category = OperationCategory::vector,
    .keywords = {QStringLiteral("svg to png"), QStringLiteral("svg to pdf"), QStringLiteral("svg to jpg"),
                 QStringLiteral("rasterize svg"), QStringLiteral("render svg"),
                 QStringLiteral("svg convert")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("svg")}}}},
    .view = ZINTU_VIEW("SVGRasterizeConfigView"),
    .badConfigReason = QStringLiteral("Bad SVG render settings."),
};

ZINTU_OPERATION(SVGMinifyOperation){
    .id = QStringLiteral("vector.svg-minify"),
    .title = QStringLiteral("Minify SVG"),
    .icon = QStringLiteral("wand.and.rays"),
    .category = OperationCategory::vector,
    .keywords = {QStringLiteral("minify svg"), QStringLiteral("clean svg"), QStringLiteral("compress svg"),
                 QStringLiteral("optimize svg"), QStringLiteral("shrink svg")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("svg")}}}},
};

ZINTU_OPERATION(EPSConvertOperation){
    .id = QStringLiteral("vector.eps"),
    .title = QStringLiteral("EPS → PDF / PNG"),
    .icon = QStringLiteral("doc.viewfinder"),
    .category = OperationCategory::vector,
    .keywords = {QStringLiteral("eps to pdf"), QStringLiteral("eps to png"), QStringLiteral("convert eps"),
                 QStringLiteral("epsf"), QStringLiteral("epsi")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("eps"), QStringLiteral("epsf"),
                                          QStringLiteral("epsi")}}}},
    .view = ZINTU_VIEW("EPSConvertConfigView"),
    .badConfigReason = QStringLiteral("Bad EPS convert settings."),
};

VectorSize svgSize(const QString& path) { return sizeOf(loadSVG(path).get()); }

FileResult SVGRasterizeOperation::process(const InputFile& input, const SVGRasterizeConfig& config,
                                          OperationContext& context) {
    const SVGRasterizeConfig::Format format = config.format;
    const int scale = std::clamp(config.scale(), 1, 4);
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("rendered"), SVGRasterizeConfig::label(format).toLower());
    renderSVG(input.path(), format, scale, writer, context);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Rendered ") + input.fileName() + QStringLiteral(" → ") +
                      SVGRasterizeConfig::label(format));
    return OutputFile::primary(path);
}

void renderSVG(const QString& path, SVGRasterizeConfig::Format format, int scale, OutputWriter& writer,
               const OperationContext& context, std::chrono::milliseconds timeout) {
    if (format == SVGRasterizeConfig::Format::pdf)
        svgToPDF(path, writer, context);
    else
        rasteriseSVG(path, scale, format == SVGRasterizeConfig::Format::jpg, writer, context, timeout);
}

std::optional<QByteArray> minifySVG(const QByteArray& svg) {
    if (svg.trimmed().isEmpty()) return QByteArray();
    // References stay references, and the internal subset is written back as it came.
    const XmlDocument owned = parseXmlAsWritten(std::string_view(svg.constData(), std::size_t(svg.size())));
    if (!owned) return std::nullopt;
    xmlDoc* document = owned.get();
    for (xmlNode* node = document->children; node;) {
        xmlNode* next = node->next;
        if (node->type == XML_COMMENT_NODE) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            clean(node, keepsWhiteSpace(node));
        }
        node = next;
    }
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    const bool saved = save && xmlSaveDoc(save, document) >= 0;
    if (save) xmlSaveClose(save);
    QByteArray out;
    if (saved)
        out = QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer))
                  .trimmed();
    xmlBufferFree(buffer);
    if (!saved) return std::nullopt;
    return out;
}

FileResult SVGMinifyOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    QFile file(input.path());
    if (!file.open(QIODevice::ReadOnly)) throw OperationError::readFailed(input.url, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw OperationError::readFailed(input.url, file.errorString());
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)utf8.decode(bytes);
    if (utf8.hasError()) throw OperationError::readFailed(input.url, QStringLiteral("Not UTF-8 text"));
    const std::optional<QByteArray> minified = minifySVG(bytes);
    if (!minified)
        throw OperationError::unsupportedInput(input.fileName() + QStringLiteral(" is not well-formed SVG."));
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("minified"), QStringLiteral("svg"));
    writer.write(*minified);
    const QString path = writer.commit();
    const qint64 before = bytes.size(), after = minified->size();
    context.setStatus(formatByteCount(before) + QStringLiteral(" → ") + formatByteCount(after) +
                      QStringLiteral(" (−") + formatByteCount(std::max<qint64>(0, before - after)) + u')');
    return OutputFile::primary(path);
}

VectorSize boundingBoxSize(const QByteArray& bytes) {
    const QByteArray head = bytes.left(8192);
    // Latin-1 reads every byte, so the header is always searched.
    const QString text = QString::fromLatin1(head);
    static const QRegularExpression breaks(
        QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    for (const QString& line : text.split(breaks)) {
        if (!line.startsWith(u"%%BoundingBox:")) continue;
        QList<double> numbers;
        for (const QString& piece :
             line.mid(14).split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts)) {
            bool ok = false;
            const double value = piece.toDouble(&ok);
            if (ok && std::isfinite(value)) numbers.append(value);
        }
        if (numbers.size() != 4) continue;
        const double width = numbers[2] - numbers[0], height = numbers[3] - numbers[1];
        if (width > 0 && height > 0) return {width, height};
    }
    return {612, 792};
}

void renderEPS(const QString& path, EPSConvertConfig::Format format, int scale, OutputWriter& writer,
               const OperationContext& context, std::chrono::milliseconds timeout) {
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly)) head = file.read(8192);
    const VectorSize size = boundingBoxSize(head);
    const int dpi = 72 * std::max(scale, 2);
    const bool png = format == EPSConvertConfig::Format::png;
    if (png && (size.width * dpi / 72) * (size.height * dpi / 72) > double(kMaxImagePixels))
        throw OperationError::unsupportedInput(epsFailure());

    // Ghostscript writes into a private folder under a fixed name: the output argument expands
    // "%" forms, so the person's file name never reaches it.
    const QString folder = createTemporaryDirectory(QStringLiteral("zintu-eps-"));
    const auto removeFolder = qScopeGuard([&] { QDir(folder).removeRecursively(); });
    const QString out = folder + (png ? QStringLiteral("/out.png") : QStringLiteral("/out.pdf"));
    // SAFER still lets the PostScript open any file in Ghostscript's temporary folder, for reading
    // and writing: it gets a folder of its own, empty, beside its output, so an EPS reaches the
    // input it is read from, the output it makes and nothing of anybody else's.
    const QString scratch = folder + QStringLiteral("/tmp");
    if (::mkdir(QFile::encodeName(scratch).constData(), 0700) != 0)
        throw OperationError::writeFailed(QUrl::fromLocalFile(scratch), errno);
    SubprocessOptions options;
    options.temporaryDirectory = scratch;
    options.timeout = timeout;
    options.addressSpaceLimit = kDocumentHelperAddressSpace;
    options.confined = true;
    options.cancelled = [&] { return context.isCancelled(); };
    options.workingDirectory = folder;
    // Where the kernel can hold it to them, Ghostscript opens its own files, the fonts, the EPS and
    // its private folder, and nothing else of the computer's.
    options.files = helperRunningFiles();
    options.files.readable << QStringLiteral("/etc/ghostscript") << QStringLiteral("/var/lib/ghostscript")
                           << QStringLiteral("/etc/papersize");
    options.files.readableFilesOnly << QFileInfo(path).absoluteFilePath();
    options.files.writable << folder;
    const SubprocessResult result = runSubprocess(
        QStringLiteral("gs"),
        {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
         QStringLiteral("-dNOPAUSE"), QStringLiteral("-dEPSCrop"), QStringLiteral("-sPAPERSIZE=letter"),
         png ? QStringLiteral("-sDEVICE=pngalpha") : QStringLiteral("-sDEVICE=pdfwrite"),
         QStringLiteral("-r%1").arg(dpi), QStringLiteral("-o"), out, QStringLiteral("-f"),
         QFileInfo(path).absoluteFilePath()},
        options);
    if (result.end == SubprocessResult::End::cancelled) throw CancellationError();
    if (!result.succeeded() || !QFileInfo(out).isFile() || QFileInfo(out).size() == 0)
        throw OperationError::unsupportedInput(epsFailure());
    if (png) {
        ensureImageIO();
        vips::VImage image;
        try {
            image =
                vips::VImage::new_from_file(QFile::encodeName(out).constData(),
                                            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        } catch (const vips::VError&) {
            throw OperationError::unsupportedInput(epsFailure());
        }
        writeImageFile(image, writer, QStringLiteral("image/png"), TargetColourSpace::sRGB, 0,
                       ImageProperties());
    } else {
        if (pdfPageCount(out) < 1) throw OperationError::unsupportedInput(epsFailure());
        copyItem(out, writer);
    }
}

FileResult EPSConvertOperation::process(const InputFile& input, const EPSConvertConfig& config,
                                        OperationContext& context) {
    const EPSConvertConfig::Format format = config.format;
    const int scale = std::clamp(config.scale(), 1, 4);
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("converted"), EPSConvertConfig::label(format).toLower());
    renderEPS(input.path(), format, scale, writer, context);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" → ") +
                      EPSConvertConfig::label(format));
    return OutputFile::primary(path);
}

}  // namespace zintu
