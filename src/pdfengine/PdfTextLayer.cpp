#include "pdfengine/PdfTextLayer.h"

#include "framework/OperationError.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <private/qfontengine_p.h>
#include <private/qtextengine_p.h>
#include <QPainter>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zintu::pdf {

namespace {

// The font of glyph `i` of a run set in several (fallback) fonts; the painter draws each font's
// part of the run as a text object of its own.
int fontOf(const QTextItemInt& item, int i) {
    return item.fontEngine && item.fontEngine->type() == QFontEngine::Multi ? int(item.glyphs.glyphs[i] >> 24)
                                                                            : 0;
}

std::string hexUtf16(const QString& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
    }
    out += '>';
    return out;
}

}  // namespace

PdfTextLayer::PdfTextLayer() : m_pages(1) {}

void PdfTextLayer::nextPage() { m_pages.emplace_back(); }

void PdfTextLayer::record(const QTextItem& textItem) {
    const auto& item = static_cast<const QTextItemInt&>(textItem);
    const int glyphCount = item.glyphs.numGlyphs;
    if (glyphCount <= 0 || !item.glyphs.glyphs) return;
    const int charCount = item.chars && item.logClusters ? std::max(item.num_chars, 0) : 0;
    // The glyph of each character, from the run's first: a part of a longer run (a fallback font's)
    // keeps the longer run's numbers.
    std::vector<int> clusterOf(size_t(charCount), 0);
    if (charCount > 0) {
        const int base = *std::min_element(item.logClusters, item.logClusters + charCount);
        for (int c = 0; c < charCount; ++c) clusterOf[size_t(c)] = item.logClusters[c] - base;
    }
    // The characters of glyphs [from, to): those whose cluster starts there.
    const auto charactersOf = [&](int from, int to) {
        QString text;
        for (int c = 0; c < charCount; ++c)
            if (clusterOf[size_t(c)] >= from && clusterOf[size_t(c)] < to) text += item.chars[c];
        return text;
    };
    for (int g = 0; g < glyphCount && !m_missing; ++g) {
        if ((item.glyphs.glyphs[g] & 0xFFFFFF) != 0 || item.glyphs.attributes[g].dontPrint) continue;
        const QString text = charactersOf(g, g + 1);
        if (text.isEmpty()) continue;
        // A private-use character names no character of its own: only the font it was written
        // in says what it shows. Its box goes on, the character kept in the text.
        const QList<uint> points = text.toUcs4();
        if (!points.isEmpty() && QChar::category(char32_t(points.front())) != QChar::Other_PrivateUse)
            m_missing = char32_t(points.front());
    }
    const bool rightToLeft = item.flags & QTextItem::RightToLeft;
    Page& page = m_pages.back();
    int start = 0;
    for (int end = 1; end <= glyphCount; ++end) {
        if (end < glyphCount && fontOf(item, end) == fontOf(item, start)) continue;
        int printed = 0;
        for (int g = start; g < end; ++g) printed += item.glyphs.attributes[g].dontPrint ? 0 : 1;
        if (printed > 0) {
            const int block = page.blocks++;
            // The subset's own map gives back text whose every character has a glyph of its own, in
            // order, from the first 65,536; right-to-left text is put in order by the readers
            // themselves, and is left as it is.
            const QString text = charactersOf(start, end);
            bool oneToOne = text.size() == end - start;
            for (int c = 0; c < charCount && oneToOne; ++c) {
                const int g = clusterOf[size_t(c)];
                if (g < start || g >= end) continue;
                if (item.chars[c].isSurrogate() || g >= glyphCount || item.glyphs.attributes[g].dontPrint ||
                    (item.glyphs.glyphs[g] & 0xFFFFFF) == 0 || (c > 0 && g <= clusterOf[size_t(c - 1)]))
                    oneToOne = false;
            }
            if (!rightToLeft && !oneToOne && !text.isEmpty()) {
                page.spans.push_back({block, text});
                m_marked = true;
            }
        }
        start = end;
    }
}

void PdfTextLayer::throwIfMissing() const {
    if (!m_missing) return;
    const char32_t c = *m_missing;
    throw OperationError::unsupportedInput(
        QStringLiteral("No installed font has the character “%1” (U+%2), so it can’t be put in the PDF.")
            .arg(QString::fromUcs4(&c, 1), QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')));
}

void PdfTextLayer::mark(QPDF& pdf) const {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.size() != m_pages.size()) throw std::runtime_error("the pages drawn are not the pages written");
    for (size_t p = 0; p < pages.size(); ++p) {
        const Page& page = m_pages[p];
        if (page.spans.empty()) continue;
        Pl_Buffer buffer("page content");
        pages[p].pipeContents(&buffer);
        std::unique_ptr<Buffer> content(buffer.getBuffer());
        const std::string_view in(reinterpret_cast<const char*>(content->getBuffer()), content->getSize());
        // The writer sets each text object on lines of its own: "BT" opens it and "ET" closes it.
        std::string out;
        out.reserve(in.size() + page.spans.size() * 64);
        int block = 0;
        size_t span = 0;
        bool inside = false;
        size_t at = 0;
        while (at < in.size()) {
            size_t end = in.find('\n', at);
            end = end == std::string_view::npos ? in.size() : end + 1;
            const std::string_view line = in.substr(at, end - at);
            const bool marked = span < page.spans.size() && page.spans[span].block == block;
            if (line == "BT\n") {
                if (inside) throw std::runtime_error("a text object within a text object");
                inside = true;
                if (marked) out += "/Span <</ActualText " + hexUtf16(page.spans[span].text) + ">> BDC\n";
            }
            // The writer's own marks inside a run it cannot map (which miss characters of a
            // fallback font's part of a run) give way to the run's whole text.
            const bool ownMark = inside && marked && line != "BT\n" &&
                                 ((line.starts_with("/Span") && line.ends_with("BDC\n")) || line == "EMC\n");
            if (!ownMark) out += line;
            if (line == "ET\n") {
                if (!inside) throw std::runtime_error("a text object closed that was not open");
                inside = false;
                if (marked) {
                    out += "EMC\n";
                    ++span;
                }
                ++block;
            }
            at = end;
        }
        if (block != page.blocks || span != page.spans.size() || inside)
            throw std::runtime_error("the text drawn is not the text written");
        pages[p].getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, out));
    }
}

class PdfCanvas::Engine final : public QPaintEngine {
public:
    Engine(QPainter& target, PdfTextLayer& layer, TextFilter keepText)
        : QPaintEngine(QPaintEngine::AllFeatures),
          m_target(target),
          m_layer(layer),
          m_keepText(std::move(keepText)) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override {
        const QPaintEngine::DirtyFlags flags = state.state();
        if (flags & DirtyPen) m_target.setPen(state.pen());
        if (flags & DirtyBrush) m_target.setBrush(state.brush());
        if (flags & DirtyBrushOrigin) m_target.setBrushOrigin(state.brushOrigin());
        if (flags & DirtyFont) m_target.setFont(state.font());
        if (flags & DirtyBackground) m_target.setBackground(state.backgroundBrush());
        if (flags & DirtyBackgroundMode) m_target.setBackgroundMode(state.backgroundMode());
        if (flags & DirtyTransform) m_target.setTransform(state.transform());
        if (flags & DirtyHints) m_target.setRenderHints(state.renderHints());
        if (flags & DirtyCompositionMode) m_target.setCompositionMode(state.compositionMode());
        if (flags & DirtyOpacity) m_target.setOpacity(state.opacity());
    }

    void drawRects(const QRectF* rects, int count) override { m_target.drawRects(rects, count); }
    void drawLines(const QLineF* lines, int count) override { m_target.drawLines(lines, count); }
    void drawEllipse(const QRectF& rect) override { m_target.drawEllipse(rect); }
    void drawPath(const QPainterPath& path) override { m_target.drawPath(path); }
    void drawPoints(const QPointF* points, int count) override { m_target.drawPoints(points, count); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (mode == PolylineMode)
            m_target.drawPolyline(points, count);
        else
            m_target.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) override {
        m_target.drawPixmap(rect, pixmap, source);
    }
    void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset) override {
        m_target.drawTiledPixmap(rect, pixmap, offset);
    }
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override {
        m_target.drawImage(rect, image, source, flags);
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        if (m_keepText && !m_keepText(at, item, m_target)) return;
        m_layer.record(item);
        m_target.drawTextItem(at, item);
    }

private:
    QPainter& m_target;
    PdfTextLayer& m_layer;
    TextFilter m_keepText;
};

PdfCanvas::PdfCanvas(QPainter& target, const QPaintDevice& page, PdfTextLayer& layer, TextFilter keepText)
    : m_engine(std::make_unique<Engine>(target, layer, std::move(keepText))), m_page(page) {}

PdfCanvas::~PdfCanvas() = default;

QPaintEngine* PdfCanvas::paintEngine() const { return m_engine.get(); }

int PdfCanvas::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            return m_page.width();
        case PdmHeight:
            return m_page.height();
        case PdmWidthMM:
            return m_page.widthMM();
        case PdmHeightMM:
            return m_page.heightMM();
        case PdmDpiX:
            return m_page.logicalDpiX();
        case PdmDpiY:
            return m_page.logicalDpiY();
        case PdmPhysicalDpiX:
            return m_page.physicalDpiX();
        case PdmPhysicalDpiY:
            return m_page.physicalDpiY();
        case PdmDepth:
            return m_page.depth();
        case PdmNumColors:
            return m_page.colorCount();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
    }
}

}  // namespace zintu::pdf
