#pragma once

// Text that can be searched, selected and copied but is never seen: recognised lines laid over a
// page in rendering mode 3 (neither filled nor stroked). The face is a Type0 font of empty
// glyphs whose codes are the characters themselves and whose ToUnicode map says so, so that any
// script comes out of a text extractor as it went in, without a font that covers it.

#include "ocr/TextRecogniser.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <map>
#include <string>

namespace zintu::pdf {

class TextLayer {
public:
    // Adds the font to `pdf`; its pages refer to it through font().
    explicit TextLayer(QPDF& pdf);

    QPDFObjectHandle font() const { return m_font; }

    // Content-stream operators that draw `lines` invisibly over a page of `size` points whose
    // origin is its lower left corner, in the font under the resource name `fontName`; empty
    // when there is nothing to draw. Each line's text is as high as 0.8 of its box, stands on a
    // baseline 0.16 of the box above its bottom, and is stretched or squeezed to span the box's
    // width; every word starts where it was read. Boxes of a point or less across are left out.
    std::string content(const QList<RecognisedLine>& lines, QSizeF size, const std::string& fontName);

    // Completes the font's map from codes back to text; once, after the last content().
    void finish();

    // The empty-glyph TrueType font itself.
    static std::string glyphlessFont();

private:
    unsigned codeFor(char32_t character);

    QPDFObjectHandle m_font;
    QPDFObjectHandle m_toUnicode;
    // Characters beyond the Basic Multilingual Plane, given the codes the surrogates would use.
    std::map<char32_t, unsigned> m_supplementary;
};

}  // namespace zintu::pdf
