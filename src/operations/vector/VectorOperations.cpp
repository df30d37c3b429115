#include "operations/vector/VectorOperations.h"

#include "framework/ByteCount.h"
#include "framework/OpenedFile.h"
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

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
//
// A drawing is minified as it streams by, read twice: the first pass finds which elements hold
// elements only (the blank text between their children goes), a bit each; the second writes the
// drawing as libxml2 writes a tree back, less what the minifier drops. Memory holds those bits
// and the elements open, whatever the drawing's size.

constexpr const char* kInkscapeURI = "http://www.inkscape.org/namespaces/inkscape";
constexpr const char* kSodipodiURI = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd";
constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

bool isEditorNamespace(const xmlChar* uri) {
    if (!uri) return false;
    const auto* href = reinterpret_cast<const char*>(uri);
    return std::strcmp(href, kInkscapeURI) == 0 || std::strcmp(href, kSodipodiURI) == 0;
}

std::string_view text(const xmlChar* characters, int length) {
    return {reinterpret_cast<const char*>(characters), size_t(length)};
}
std::string_view text(const xmlChar* characters) {
    return characters ? std::string_view(reinterpret_cast<const char*>(characters)) : std::string_view();
}

bool isBlank(std::string_view characters) {
    return characters.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// The name a tree gives an element: its local name, or the name as written where its prefix is
// bound to nothing.
std::string treeName(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    std::string name;
    if (prefix && !uri) name.append(text(prefix)).push_back(':');
    return name.append(text(localName));
}

// Text-bearing elements keep all their white space: between two tspans it is a visible space.
bool keepsWhiteSpace(std::string_view name) {
    for (const char* kept :
         {"text", "tspan", "textPath", "title", "desc", "style", "script", "flowRoot", "flowPara"})
        if (name == kept) return true;
    return false;
}

// The first pass: whether each element, in the order elements begin, has children that are all
// elements (or comments and instructions): no text but blanks, no CDATA, no entity reference.
class ElementOnlyPass final : public XmlWrittenEvents {
public:
    std::vector<bool> elementOnly;

    void documentType(std::string_view) override {}
    void startElement(const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                      const xmlChar**) override {
        m_open.push_back(elementOnly.size());
        elementOnly.push_back(true);
    }
    void endElement() override { m_open.pop_back(); }
    void characters(const xmlChar* characters, int length) override {
        if (!m_open.empty() && !isBlank(text(characters, length))) elementOnly[m_open.back()] = false;
    }
    void cdata(const xmlChar*, int) override { mixed(); }
    void reference(const xmlChar*) override { mixed(); }
    void processingInstruction(const xmlChar*, const xmlChar*) override {}
    void comment() override {}

private:
    void mixed() {
        if (!m_open.empty()) elementOnly[m_open.back()] = false;
    }
    std::vector<size_t> m_open;
};

// The second pass: the drawing as libxml2's save writes the tree a whole parse would make of it
// (no declaration, a line break after each node of the document), less comments, metadata
// elements and whatever is in the editors' namespaces, and less the blank text of element-only
// content outside text-bearing elements and xml:space="preserve".
class MinifyPass final : public XmlWrittenEvents {
public:
    MinifyPass(const std::vector<bool>& elementOnly, std::function<void(QByteArrayView)> write)
        : m_elementOnly(elementOnly), m_write(std::move(write)) {}

    // The parse that hands this pass its events, which writes attribute values back.
    void read(const XmlAsWrittenParser& parser) { m_parser = &parser; }

    // Writes what is left; returns the bytes written in all.
    qint64 finish() {
        flush();
        return m_written;
    }

    void documentType(std::string_view declaration) override {
        topLevel();
        m_out.append(declaration);
    }

    void startElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                      const xmlChar** namespaces, int attributeCount, int defaultedCount,
                      const xmlChar** attributes) override {
        const size_t ordinal = m_ordinal++;
        const std::string name = treeName(localName, prefix, uri);
        Element element;
        // The document's own element stays whatever it is, so that a document comes out.
        element.dropped =
            !m_open.empty() && (m_open.back().dropped || isEditorNamespace(uri) || name == "metadata");
        if (element.dropped) {
            if (!m_open.empty()) endCData();
            m_open.push_back(std::move(element));
            return;
        }
        if (m_open.empty())
            topLevel();
        else
            child();
        // xml:space as a tree reads it: the nearest that says "preserve" or "default".
        element.space = m_open.empty() ? -1 : m_open.back().space;
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = attributes + 5 * i;
            if (text(a[0]) != "space" || text(a[2]) != kXmlNamespace) continue;
            const std::string_view value(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]));
            if (value == "preserve") element.space = 1;
            if (value == "default") element.space = 0;
        }
        element.keepSpace =
            (!m_open.empty() && m_open.back().keepSpace) || keepsWhiteSpace(name) || element.space == 1;
        element.elementOnly = !element.keepSpace && ordinal < m_elementOnly.size() && m_elementOnly[ordinal];
        element.qualified = prefix && uri ? std::string(text(prefix)) + ':' + name : name;

        m_out += '<';
        m_out += element.qualified;
        for (int i = 0; i < namespaceCount; ++i) {
            const xmlChar* bound = namespaces[2 * i];
            const xmlChar* href = namespaces[2 * i + 1];
            // The xml prefix is never declared in a tree, being bound from the start.
            if (bound && text(bound) == "xml" && text(href) == kXmlNamespace) continue;
            m_out += bound ? " xmlns:" : " xmlns";
            if (bound) m_out.append(text(bound));
            m_out += '=';
            appendQuoted(text(href));
        }
        // The attributes as written, without those a document type adds.
        for (int i = 0; i < attributeCount - defaultedCount; ++i) {
            const xmlChar** a = attributes + 5 * i;
            if (isEditorNamespace(a[2])) continue;
            m_out += ' ';
            if (a[1]) m_out.append(text(a[1])).push_back(':');
            m_out.append(text(a[0]));
            m_out += "=\"";
            m_parser->appendAttributeValue(m_out, a[3], a[4]);
            m_out += '"';
        }
        element.startOpen = true;
        m_open.push_back(std::move(element));
        spill();
    }

    void endElement() override {
        const Element element = std::move(m_open.back());
        m_open.pop_back();
        if (element.dropped) return;
        endCData();
        if (element.startOpen) {
            m_out += "/>";
        } else {
            m_out += "</";
            m_out += element.qualified;
            m_out += '>';
        }
        spill();
    }

    void characters(const xmlChar* characters, int length) override {
        if (m_open.empty() || m_open.back().dropped) return;
        const std::string_view piece = text(characters, length);
        if (m_open.back().elementOnly && isBlank(piece)) return;
        child();
        for (const char c : piece) {
            switch (c) {
                case '<':
                    m_out += "&lt;";
                    break;
                case '>':
                    m_out += "&gt;";
                    break;
                case '&':
                    m_out += "&amp;";
                    break;
                case '\r':
                    m_out += "&#13;";
                    break;
                default:
                    m_out += c;
            }
        }
        spill();
    }

    // Adjacent sections make one node of a tree, written as one section.
    void cdata(const xmlChar* characters, int length) override {
        if (m_open.empty() || m_open.back().dropped) return;
        if (!m_inCData) {
            child();
            m_out += "<![CDATA[";
            m_inCData = true;
        }
        m_out.append(text(characters, length));
        spill();
    }

    void reference(const xmlChar* name) override {
        if (m_open.empty() || m_open.back().dropped) return;
        child();
        m_out += '&';
        m_out.append(text(name));
        m_out += ';';
    }

    void processingInstruction(const xmlChar* target, const xmlChar* data) override {
        if (m_open.empty()) {
            topLevel();
        } else {
            if (m_open.back().dropped) return;
            child();
        }
        m_out += "<?";
        m_out.append(text(target));
        if (data) m_out.append(" ").append(text(data));
        m_out += "?>";
    }

    // Dropped, but a comment between two CDATA sections keeps them two.
    void comment() override {
        if (!m_open.empty() && !m_open.back().dropped) endCData();
    }

private:
    struct Element {
        bool dropped = false;
        int space = -1;  // xml:space: 1 preserve, 0 default, -1 neither
        bool keepSpace = false;
        bool elementOnly = false;
        bool startOpen = false;  // its start tag waits for its first child, or for "/>"
        std::string qualified;
    };

    void endCData() {
        if (!m_inCData) return;
        m_out += "]]>";
        m_inCData = false;
    }

    // Something is written inside the innermost element.
    void child() {
        endCData();
        Element& parent = m_open.back();
        if (!parent.startOpen) return;
        m_out += '>';
        parent.startOpen = false;
    }

    // A node of the document itself: one to a line.
    void topLevel() {
        if (m_anyTopLevel) m_out += '\n';
        m_anyTopLevel = true;
    }

    // A pair of quotes that does not occur in the text, as libxml2 writes a namespace's URI.
    void appendQuoted(std::string_view value) {
        if (value.find('"') == std::string_view::npos) {
            m_out.append("\"").append(value).append("\"");
        } else if (value.find('\'') == std::string_view::npos) {
            m_out.append("'").append(value).append("'");
        } else {
            m_out += '"';
            for (const char c : value)
                m_out += c == '"' ? std::string_view("&quot;") : std::string_view(&c, 1);
            m_out += '"';
        }
    }

    void spill() {
        if (m_out.size() >= size_t(1 << 20)) flush();
    }
    void flush() {
        if (m_out.empty()) return;
        m_write(QByteArrayView(m_out.data(), qsizetype(m_out.size())));
        m_written += qint64(m_out.size());
        m_out.clear();
    }

    const std::vector<bool>& m_elementOnly;
    const XmlAsWrittenParser* m_parser = nullptr;
    std::function<void(QByteArrayView)> m_write;
    std::vector<Element> m_open;
    size_t m_ordinal = 0;
    bool m_inCData = false;
    bool m_anyTopLevel = false;
    std::string m_out;
    qint64 m_written = 0;
};

// What the first pass found of a drawing.
struct DrawingShape {
    std::vector<bool> elementOnly;
    bool blank = true;            // nothing but white space, or nothing at all
    bool utf8 = true;             // UTF-8 to its end
    bool wellFormed = true;       // and parsed
    bool expandedTooFar = false;  // refused for what its entities would grow to
    qint64 bytes = 0;
};

// Both passes over a drawing handed over a piece at a time by `pieces` (which gives each piece to
// the function it is given, from the start of the text each time it is called). Returns the bytes
// written to `write`; none for a drawing that is not UTF-8 or not well-formed, which `shape` says.
std::optional<qint64> minifyPieces(
    const std::function<void(const std::function<void(std::string_view)>&)>& pieces,
    const std::function<void(QByteArrayView)>& write, DrawingShape& shape) {
    {
        ElementOnlyPass first;
        XmlAsWrittenParser parser(first);
        QStringDecoder utf8(QStringDecoder::Utf8);
        pieces([&](std::string_view piece) {
            shape.bytes += qint64(piece.size());
            shape.blank =
                shape.blank && QByteArrayView(piece.data(), qsizetype(piece.size())).trimmed().isEmpty();
            // Read to its end for UTF-8 even past where the parse stops: a text that is not UTF-8
            // says so before it is found malformed.
            if (shape.utf8) {
                (void)utf8.decode(QByteArrayView(piece.data(), qsizetype(piece.size())));
                shape.utf8 = !utf8.hasError();
            }
            if (shape.wellFormed && !piece.empty()) shape.wellFormed = parser.feed(piece, false);
        });
        if (shape.wellFormed) shape.wellFormed = parser.feed({}, true);
        shape.expandedTooFar = parser.expandedTooFar();
        shape.elementOnly = std::move(first.elementOnly);
    }
    if (!shape.utf8 || !shape.wellFormed)
        return shape.utf8 && shape.blank ? std::optional<qint64>(0) : std::nullopt;
    MinifyPass second(shape.elementOnly, write);
    XmlAsWrittenParser parser(second);
    second.read(parser);
    bool wellFormed = true;
    pieces([&](std::string_view piece) {
        if (wellFormed && !piece.empty()) wellFormed = parser.feed(piece, false);
    });
    if (!wellFormed || !parser.feed({}, true)) return std::nullopt;
    return second.finish();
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
    QByteArray out;
    DrawingShape shape;
    const std::optional<qint64> written = minifyPieces(
        [&](const std::function<void(std::string_view)>& each) {
            each(std::string_view(svg.constData(), size_t(svg.size())));
        },
        [&](QByteArrayView bytes) { out.append(bytes); }, shape);
    if (!written) return std::nullopt;
    return out;
}

FileResult SVGMinifyOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    // Read twice from the one file opened here, a piece at a time, and written as it is read.
    const OpenedFile file(input.path());
    QByteArray piece(1 << 20, Qt::Uninitialized);
    const auto pieces = [&](const std::function<void(std::string_view)>& each) {
        for (qint64 offset = 0;;) {
            context.throwIfCancelled();
            const qint64 n = file.read(offset, piece.data(), piece.size());
            if (n == 0) return;
            offset += n;
            each(std::string_view(piece.constData(), size_t(n)));
        }
    };
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("minified"), QStringLiteral("svg"));
    DrawingShape shape;
    const std::optional<qint64> after = minifyPieces(
        pieces, [&](QByteArrayView bytes) { writer.write(bytes); }, shape);
    if (!shape.utf8) throw OperationError::readFailed(input.url, QStringLiteral("Not UTF-8 text"));
    if (!after) {
        // A drawing that parsed whole the first time and not the second changed in between.
        file.throwIfChanged();
        // A few hundred bytes of entities can stand for gigabytes: not a mistake to look for in
        // the drawing, and refused as rendering refuses it.
        if (shape.expandedTooFar)
            throw OperationError::unsupportedInput(input.fileName() +
                                                   QStringLiteral(" is too large to process."));
        throw OperationError::unsupportedInput(input.fileName() + QStringLiteral(" is not well-formed SVG."));
    }
    const QString path = writer.commit();
    const qint64 before = shape.bytes;
    context.setStatus(formatByteCount(before) + QStringLiteral(" → ") + formatByteCount(*after) +
                      QStringLiteral(" (−") + formatByteCount(std::max<qint64>(0, before - *after)) + u')');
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
