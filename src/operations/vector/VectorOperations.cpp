#include "operations/vector/VectorOperations.h"

#include "framework/ByteCount.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "platform/SafeXml.h"
#include "platform/Subprocess.h"
#include "platform/TempFolders.h"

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
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zintu {

namespace {

constexpr SVGRasterizeConfig::Format kSVGFormats[] = {
    SVGRasterizeConfig::Format::png, SVGRasterizeConfig::Format::pdf, SVGRasterizeConfig::Format::jpg};
constexpr EPSConvertConfig::Format kEPSFormats[] = {EPSConvertConfig::Format::pdf,
                                                    EPSConvertConfig::Format::png};

QString rasteriseFailure() { return QStringLiteral("Couldn’t rasterise the SVG."); }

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

// librsvg runs no script, loads nothing from the network and reads referenced files only from
// the SVG's own folder and below.
Handle loadSVG(const QString& path) {
    GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_gfile_sync(file, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(file);
    if (!handle) throw OperationError::engineFailed(QStringLiteral("render"), takeError(error));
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

void renderInto(RsvgHandle* handle, cairo_t* cr, double width, double height) {
    const RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle, cr, &viewport, &error))
        throw OperationError::engineFailed(QStringLiteral("render"), takeError(error));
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
    if (!pixels) throw OperationError::engineFailed(QStringLiteral("snapshot"), rasteriseFailure());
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

void rasteriseSVG(const QString& path, int scale, bool jpeg, OutputWriter& writer) {
    const Handle handle = loadSVG(path);
    const VectorSize size = sizeOf(handle.get());
    const double width = std::ceil(size.width * scale), height = std::ceil(size.height * scale);
    if (!(width >= 1 && height >= 1) || width > 32767 || height > 32767 ||
        width * height > double(kMaxImagePixels))
        throw OperationError::engineFailed(QStringLiteral("snapshot"), rasteriseFailure());
    const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw OperationError::engineFailed(QStringLiteral("snapshot"), rasteriseFailure());
    {
        const Cairo cr(cairo_create(surface.get()));
        renderInto(handle.get(), cr.get(), size.width * scale, size.height * scale);
    }
    cairo_surface_flush(surface.get());
    ensureImageIO();
    const vips::VImage image = imageFromSurface(surface.get(), jpeg);
    writeImageFile(image, writer, jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png"),
                   TargetColourSpace::sRGB, 0.9, ImageProperties());
}

void svgToPDF(const QString& path, OutputWriter& writer) {
    const Handle handle = loadSVG(path);
    const VectorSize size = sizeOf(handle.get());
    const Surface surface(cairo_pdf_surface_create(QFile::encodeName(writer.temporaryPath()).constData(),
                                                   size.width, size.height));
    {
        const Cairo cr(cairo_create(surface.get()));
        renderInto(handle.get(), cr.get(), size.width, size.height);
    }
    cairo_surface_finish(surface.get());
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
        "Couldn’t render this EPS. Zintu renders EPS with Ghostscript, and some EPS files can’t be read.");
}

int pdfPageCount(const QString& path) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception&) {
        return 0;
    }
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
    if (format == SVGRasterizeConfig::Format::pdf)
        svgToPDF(input.path(), writer);
    else
        rasteriseSVG(input.path(), scale, format == SVGRasterizeConfig::Format::jpg, writer);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Rendered ") + input.fileName() + QStringLiteral(" → ") +
                      SVGRasterizeConfig::label(format));
    return OutputFile::primary(path);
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
    if (writer.file().write(*minified) != minified->size())
        throw OperationError::writeFailed(QUrl::fromLocalFile(writer.path()), writer.file().errorString());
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
    options.addressSpaceLimit = qint64(2) << 30;
    options.cancelled = [&] { return context.isCancelled(); };
    options.workingDirectory = folder;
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
