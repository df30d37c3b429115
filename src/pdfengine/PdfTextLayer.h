#pragma once

// The one way text reaches a PDF drawn with QPainter on a QPdfWriter: through a PdfCanvas, which
// hands everything on to the writer's painter and keeps account of the text in a PdfTextLayer.
//
// The writer embeds each font as a subset whose character map names a glyph's character only when
// the font's own map leads to that glyph directly: a glyph shaped from several characters (an Indic
// conjunct, a Tibetan stack, a ligature), a vowel sign drawn before the consonant it follows, a
// letter in the form its neighbours give it (Arabic, Persian, Mongolian) and a character beyond the
// first 65,536 (Gothic) are missing from the text a reader copies, out of order, or stored as other
// characters (Arabic presentation forms) that a search does not find. The layer notes what each
// cluster of glyphs stands for, and once the writer is done, marks each cluster whose glyphs do not
// say it in the pages with its characters in reading order (/ActualText), which readers copy and
// search in its place. Glyphs in colour (emoji), which the writer can only embed as empty outlines,
// are drawn over those outlines as pictures, the text kept beneath them.
// A character that no installed font has is drawn as an empty box: the layer notes the first, and
// the writer's caller fails rather than leave a gap.

#include <qpdf/QPDF.hh>

#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextItem;

namespace zintu::pdf {

// A stretch of text [from, to) and the face that goes before its own: an emoji sequence's is the
// colour emoji face; a run of a script that only a face with that script's shaping rules can set
// (Syriac, Thaana, the Indic scripts, Sinhala, Khmer, N'Ko) has that script's face. Qt sets a run
// in the first of its families that can set it, and tells the standard error of each one it
// tries first that lacks the script's rules. Only faces that are installed.
struct LeadingFace {
    qsizetype from, to;
    QString family;

    // `families` with the face first: `font`'s own where `families` is empty.
    QStringList before(QStringList families, const QFont& font) const;
};
std::vector<LeadingFace> leadingFaces(const QString& text);

// Throws unsupportedInput saying that no installed font has `character`.
[[noreturn]] void throwNoFontFor(char32_t character);

// The first character that a PDF written by another engine draws as a font's mark for a missing
// glyph (glyph 0 of a composite font) where a mark of the engine's own (/ActualText) says what it
// stands for. A private-use character, which names nothing but a glyph of the font it was written
// in, is none.
std::optional<char32_t> characterDrawnWithoutFont(QPDF& pdf);

class PdfTextLayer {
public:
    PdfTextLayer();

    // Notes a run of text about to be drawn on the current page.
    void record(const QTextItem& item);
    // The writer went on to a new page.
    void nextPage();

    // The first character drawn that no installed font has.
    std::optional<char32_t> missingCharacter() const { return m_missing; }
    // Throws unsupportedInput naming that character, when there is one.
    void throwIfMissing() const;

    // Whether any run needs marking in the written pages, or a colour glyph its width.
    bool needsMarking() const { return m_marked; }
    // Marks the clusters in the pages of `pdf`, the document the writer wrote, and gives the glyphs
    // of colour fonts the widths the lines gave them. Throws std::runtime_error when its pages hold
    // other text than was drawn.
    void mark(QPDF& pdf) const;

private:
    // The glyphs the writer draws of one text object, as lines of its own: the first `count` it
    // draws (not a synthesized bold's second pass) from the `first`, standing for `text`.
    struct Span {
        int block;  // the text object on its page, from 0
        int first, count;
        QString text;
    };
    struct Page {
        std::vector<int> glyphsOfBlock;
        std::vector<Span> spans;
        // The advances the line gives the glyphs the writer draws of a text object in a colour
        // font, in the order it draws them, by text object.
        std::map<int, std::vector<double>> colourAdvances;

        bool hasMarks() const { return !spans.empty() || !colourAdvances.empty(); }
    };
    // The page being drawn, how many have been begun, and those before it that have something to
    // mark, by their index: a page with nothing to mark is let go, so that what a long text holds
    // does not grow with its pages.
    Page m_page;
    size_t m_pageCount = 1;
    std::map<size_t, Page> m_pagesToMark;
    std::optional<char32_t> m_missing;
    bool m_marked = false;
};

// A paint device that draws on `target` (a painter on a QPdfWriter, which keeps its own state)
// whatever is painted on it, measured as `page` is, and notes its text in `layer`. `keepText`,
// when set, says which text goes on (text it refuses is neither drawn nor noted). It ends `target`
// as it goes, when that is still active: it puts right what the writer's end leaves wrong in the
// fonts of the thread.
class PdfCanvas final : public QPaintDevice {
public:
    using TextFilter = std::function<bool(const QPointF& at, const QTextItem& item, const QPainter& target)>;
    PdfCanvas(QPainter& target, const QPaintDevice& page, PdfTextLayer& layer, TextFilter keepText = {});
    ~PdfCanvas() override;
    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> m_engine;
    const QPaintDevice& m_page;
};

}  // namespace zintu::pdf
