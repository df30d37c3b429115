#include "pdfengine/PdfTextLayer.h"

#include "framework/OperationError.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <ft2build.h>
#include <unicode/uchar.h>
#include FT_FREETYPE_H

#include <private/qfontengine_ft_p.h>
#include <private/qfontengine_p.h>
#include <private/qtextengine_p.h>
#include <private/qunicodetools_p.h>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace zintu::pdf {

namespace {

// The font of glyph `i` of a run set in several (fallback) fonts; the writer draws each font's part
// of the run as a text object of its own.
int fontOf(const QTextItemInt& item, int i) {
    return item.fontEngine && item.fontEngine->type() == QFontEngine::Multi ? int(item.glyphs.glyphs[i] >> 24)
                                                                            : 0;
}

QFontEngine* engineOf(const QTextItemInt& item, int font) {
    if (!item.fontEngine || item.fontEngine->type() != QFontEngine::Multi) return item.fontEngine;
    return static_cast<QFontEngineMulti*>(item.fontEngine)->engine(font);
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

// The glyph of the item, from its first, that each of its characters starts at. The painter hands on
// the part of a run that one font draws, which keeps the whole run's numbers, and the characters
// whose first glyph is in it: glyphs before its first cluster's are the end of a cluster whose
// characters went with an earlier part. Empty when the item does not say its characters.
std::vector<int> firstGlyphOfChars(const QTextItemInt& item) {
    const int glyphCount = item.glyphs.numGlyphs;
    if (!item.chars || !item.logClusters || item.num_chars <= 0 || glyphCount <= 0) return {};
    const int charCount = item.num_chars;
    int tail = 0;
    while (tail < glyphCount && !item.glyphs.attributes[tail].clusterStart) ++tail;
    if (tail == glyphCount) tail = 0;
    std::vector<int> clusterOf(size_t(charCount), 0);
    const int base = *std::min_element(item.logClusters, item.logClusters + charCount) - tail;
    for (int c = 0; c < charCount; ++c) clusterOf[size_t(c)] = item.logClusters[c] - base;
    return clusterOf;
}

// Whether character `c` of the item draws nothing and stands alone in its cluster, whose glyphs
// take no room: a zero-width non-joiner or joiner, a direction mark, a word joiner. The shaper
// gives it a blank glyph of the font, which the writer embeds with the width the font gives that
// glyph, so that a reader takes it for a letter of its own over the one before it, and parts the
// word there.
bool isInvisibleCluster(const QTextItemInt& item, const std::vector<int>& clusterOf, int c) {
    const QChar unit = item.chars[c];
    if (unit.isSurrogate() ||
        !u_hasBinaryProperty(UChar32(unit.unicode()), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return false;
    const int g = clusterOf[size_t(c)];
    const int count = item.glyphs.numGlyphs;
    if (g < 0 || g >= count) return false;
    if ((c > 0 && clusterOf[size_t(c - 1)] == g) ||
        (size_t(c + 1) < clusterOf.size() && clusterOf[size_t(c + 1)] == g))
        return false;
    for (int k = g; k < count && (k == g || !item.glyphs.attributes[k].clusterStart); ++k)
        if (item.glyphs.advances[k] != 0) return false;
    return true;
}

// Glyph numbers no font has, which stand for the glyphs' own places in a run.
constexpr glyph_t kPlaceTag = 0x800000;

// The glyph of the run, from `start`, that each glyph the writer draws of glyphs [start, end) of
// `item` in `engine` belongs to, in the order it draws them: right-to-left text and the stretching
// marks of justified Arabic (drawn after the glyph they widen) as the writer itself lays them out.
std::vector<int> drawnGlyphs(const QTextItemInt& item, QFontEngine* engine, int start, int end) {
    QGlyphLayout part = item.glyphs.mid(start, end - start);
    QVarLengthArray<glyph_t> places(end - start);
    for (int g = 0; g < end - start; ++g) places[g] = kPlaceTag | glyph_t(start + g);
    part.glyphs = places.data();
    QVarLengthArray<glyph_t> drawn;
    QVarLengthArray<QFixedPoint> positions;
    engine->getGlyphPositions(part, QTransform(), item.flags, drawn, positions);
    std::vector<int> owners;
    owners.reserve(size_t(drawn.size()));
    int owner = start;
    for (const glyph_t glyph : drawn) {
        if (glyph & kPlaceTag) owner = int(glyph & ~kPlaceTag);
        owners.push_back(owner);
    }
    return owners;
}

}  // namespace

const QString& emojiFace() {
    static const QString face = QStringLiteral("Noto Color Emoji");
    return face;
}

namespace {

// The face of a script that Qt sets only in a face with the script's own shaping rules.
QString faceOfScript(QChar::Script script) {
    switch (script) {
        case QChar::Script_Syriac:
            return QStringLiteral("Noto Sans Syriac");
        case QChar::Script_Thaana:
            return QStringLiteral("Noto Sans Thaana");
        case QChar::Script_Devanagari:
            return QStringLiteral("Noto Sans Devanagari");
        case QChar::Script_Bengali:
            return QStringLiteral("Noto Sans Bengali");
        case QChar::Script_Gurmukhi:
            return QStringLiteral("Noto Sans Gurmukhi");
        case QChar::Script_Gujarati:
            return QStringLiteral("Noto Sans Gujarati");
        case QChar::Script_Oriya:
            return QStringLiteral("Noto Sans Oriya");
        case QChar::Script_Tamil:
            return QStringLiteral("Noto Sans Tamil");
        case QChar::Script_Telugu:
            return QStringLiteral("Noto Sans Telugu");
        case QChar::Script_Kannada:
            return QStringLiteral("Noto Sans Kannada");
        case QChar::Script_Malayalam:
            return QStringLiteral("Noto Sans Malayalam");
        case QChar::Script_Sinhala:
            return QStringLiteral("Noto Sans Sinhala");
        case QChar::Script_Khmer:
            return QStringLiteral("Noto Sans Khmer");
        case QChar::Script_Nko:
            return QStringLiteral("Noto Sans NKo");
        default:
            return {};
    }
}

bool installed(const QString& family) {
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QMutexLocker lock(&mutex);
    auto found = known.constFind(family);
    if (found == known.constEnd()) found = known.insert(family, QFontDatabase::hasFamily(family));
    return *found;
}

// Where the emoji sequence that starts at `at` ends (Unicode's emoji sequences: a character shown
// as an emoji by itself or with the emoji variation selector, its skin tone, keycap or tags, and
// further emoji joined to it), or `at` when none starts there.
qsizetype emojiSequenceEnd(const QList<uint>& points, qsizetype at) {
    const auto has = [](uint c, UProperty property) {
        return u_hasBinaryProperty(UChar32(c), property) != 0;
    };
    const auto startsOne = [&](qsizetype i) {
        return i < points.size() &&
               (has(points[i], UCHAR_EMOJI_PRESENTATION) ||
                (has(points[i], UCHAR_EMOJI) && i + 1 < points.size() && points[i + 1] == 0xFE0F));
    };
    if (!startsOne(at)) return at;
    qsizetype end = at + 1;
    for (;;) {
        while (end < points.size() &&
               (has(points[end], UCHAR_EMOJI_MODIFIER) || points[end] == 0xFE0F || points[end] == 0x20E3 ||
                (points[end] >= 0xE0020 && points[end] <= 0xE007F)))
            ++end;
        if (end + 1 < points.size() && points[end] == 0x200D && has(points[end + 1], UCHAR_EMOJI)) {
            end += 2;
            continue;
        }
        return end;
    }
}

}  // namespace

QStringList LeadingFace::before(QStringList families, const QFont& font) const {
    if (families.isEmpty())
        families = font.families().isEmpty() ? QStringList{font.family()} : font.families();
    families.removeAll(family);
    families.prepend(family);
    return families;
}

std::vector<LeadingFace> leadingFaces(const QString& text) {
    std::vector<LeadingFace> faces;
    QUnicodeTools::ScriptItemArray scripts;
    QUnicodeTools::initScripts(text, &scripts);
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        const QString face = faceOfScript(scripts[i].script);
        const qsizetype end = i + 1 < scripts.size() ? scripts[i + 1].position : text.size();
        if (!face.isEmpty() && installed(face)) faces.push_back({scripts[i].position, end, face});
    }
    if (!installed(emojiFace())) return faces;
    const QList<uint> points = text.toUcs4();
    std::vector<LeadingFace> emoji;
    qsizetype unit = 0;  // where points[p] starts in text
    for (qsizetype p = 0; p < points.size();) {
        const qsizetype end = emojiSequenceEnd(points, p);
        if (end == p) {
            unit += points[p] > 0xFFFF ? 2 : 1;
            ++p;
            continue;
        }
        qsizetype to = unit;
        for (qsizetype q = p; q < end; ++q) to += points[q] > 0xFFFF ? 2 : 1;
        emoji.push_back({unit, to, emojiFace()});
        unit = to;
        p = end;
    }
    if (emoji.empty()) return faces;
    // Emoji take their face wherever they stand, a script's run keeping its face around them.
    std::vector<LeadingFace> merged;
    size_t e = 0;
    qsizetype covered = 0;  // the end of the last emoji taken
    const auto takeEmoji = [&] {
        merged.push_back(emoji[e]);
        covered = emoji[e++].to;
    };
    for (const LeadingFace& run : faces) {
        while (e < emoji.size() && emoji[e].to <= run.from) takeEmoji();
        qsizetype from = std::max(run.from, covered);
        while (e < emoji.size() && emoji[e].from < run.to) {
            if (emoji[e].from > from) merged.push_back({from, emoji[e].from, run.family});
            takeEmoji();
            from = std::max(from, covered);
        }
        if (from < run.to) merged.push_back({from, run.to, run.family});
    }
    while (e < emoji.size()) takeEmoji();
    return merged;
}

PdfTextLayer::PdfTextLayer() = default;

void PdfTextLayer::nextPage() {
    if (m_page.hasMarks()) m_pagesToMark.emplace(m_pageCount - 1, std::move(m_page));
    m_page = {};
    ++m_pageCount;
}

void PdfTextLayer::record(const QTextItem& textItem) {
    const auto& item = static_cast<const QTextItemInt&>(textItem);
    const int glyphCount = item.glyphs.numGlyphs;
    if (glyphCount <= 0 || !item.glyphs.glyphs || !item.fontEngine) return;
    const bool knowsText = item.chars && item.logClusters;
    std::vector<int> clusterOf = firstGlyphOfChars(item);
    const int charCount = int(clusterOf.size());
    for (int g = 0; g < glyphCount && !m_missing; ++g) {
        if ((item.glyphs.glyphs[g] & 0xFFFFFF) != 0 || item.glyphs.attributes[g].dontPrint) continue;
        QString text;
        for (int c = 0; c < charCount; ++c)
            if (clusterOf[size_t(c)] == g) text += item.chars[c];
        if (text.isEmpty()) continue;
        // A private-use character names no character of its own: only the font it was written
        // in says what it shows. Its box goes on, the character kept in the text.
        const QList<uint> points = text.toUcs4();
        if (!points.isEmpty() && QChar::category(char32_t(points.front())) != QChar::Other_PrivateUse)
            m_missing = char32_t(points.front());
    }

    // A character whose glyph is not drawn (see isInvisibleCluster) is read with the cluster before
    // it, or the one after it when it comes first.
    std::vector<bool> invisible(size_t(charCount), false);
    for (int c = 0; c < charCount; ++c) {
        const int g = clusterOf[size_t(c)];
        invisible[size_t(c)] = g >= 0 && g < glyphCount && item.glyphs.attributes[g].dontPrint &&
                               isInvisibleCluster(item, clusterOf, c);
    }
    int leading = 0;
    while (leading < charCount && invisible[size_t(leading)]) ++leading;
    for (int c = leading + 1; c < charCount; ++c)
        if (invisible[size_t(c)]) clusterOf[size_t(c)] = clusterOf[size_t(c - 1)];
    if (leading < charCount)
        for (int c = 0; c < leading; ++c) clusterOf[size_t(c)] = clusterOf[size_t(leading)];

    // A cluster: the characters that share a first glyph, and the glyphs from there to the next
    // cluster's first. Shaping keeps them in order; a run that does not is marked whole.
    struct Cluster {
        int firstChar = 0, chars = 0, drawn = 0;
    };
    std::vector<Cluster> clusters;
    std::vector<int> clusterOfGlyph(size_t(glyphCount), -1);
    const bool ordered = std::is_sorted(clusterOf.begin(), clusterOf.end());
    if (ordered) {
        for (int c = 0; c < charCount;) {
            int next = c + 1;
            while (next < charCount && clusterOf[size_t(next)] == clusterOf[size_t(c)]) ++next;
            const int last = next < charCount ? clusterOf[size_t(next)] : glyphCount;
            for (int g = std::max(clusterOf[size_t(c)], 0); g < std::min(last, glyphCount); ++g)
                clusterOfGlyph[size_t(g)] = int(clusters.size());
            clusters.push_back({c, next - c});
            c = next;
        }
    }

    // The glyphs the writer draws of each font's part of the run, each part a text object of its own.
    struct Part {
        int start, end;
        QFontEngine* engine;
        std::vector<int> drawn;
    };
    std::vector<Part> parts;
    for (int start = 0, end = 1; end <= glyphCount; ++end) {
        if (end < glyphCount && fontOf(item, end) == fontOf(item, start)) continue;
        QFontEngine* engine = engineOf(item, fontOf(item, start));
        if (engine) {
            std::vector<int> drawn = drawnGlyphs(item, engine, start, end);
            if (!drawn.empty()) parts.push_back({start, end, engine, std::move(drawn)});
        }
        start = end;
    }
    for (const Part& part : parts)
        for (const int g : part.drawn)
            if (const int k = clusterOfGlyph[size_t(g)]; k >= 0) ++clusters[size_t(k)].drawn;

    // Readers spread the letters of a mark evenly from its first glyph's place to its last one's
    // end, and put right-to-left text in order by where its letters stand. A part of left-to-right
    // text whose glyphs do not all say their clusters is marked whole. Right-to-left text, drawn
    // leftwards, is marked cluster by cluster, each cluster's letters on its first glyph (its
    // base) and nothing on the others (its marks, whose place would read as a gap between words).
    const bool rightToLeft = item.flags & QTextItem::RightToLeft;
    std::vector<bool> placed(clusters.size(), false);
    Page& page = m_page;
    for (const Part& part : parts) {
        const int block = int(page.glyphsOfBlock.size());
        const int count = int(part.drawn.size());
        page.glyphsOfBlock.push_back(count);
        if (part.engine->glyphFormat == QFontEngine::Format_ARGB) {
            // The writer gives a colour font's glyphs widths of its own, far from the advances the
            // line gives them: a reader would take the picture's text for a narrow glyph and a gap.
            std::vector<double>& advances = page.colourAdvances[block];
            for (const int g : part.drawn) advances.push_back(item.glyphs.advances[g].toReal());
            m_marked = true;
        }
        if (!knowsText) continue;
        // Whether the subset's own map gives back what glyphs [first, next) of the part stand for:
        // a glyph it maps is one the font's map leads to from the one character it stands for,
        // which lies in the first 65,536.
        const auto saysItself = [&](int first, int next) {
            const int g = part.drawn[size_t(first)];
            const int k = clusterOfGlyph[size_t(g)];
            if (k < 0 || next - first != 1) return false;
            const Cluster& cluster = clusters[size_t(k)];
            const QChar c = item.chars[cluster.firstChar];
            return cluster.chars == 1 && cluster.drawn == 1 && !c.isSurrogate() &&
                   part.engine->glyphIndex(c.unicode()) == (item.glyphs.glyphs[g] & 0xFFFFFF);
        };
        if (!ordered || !rightToLeft) {
            bool says = ordered;
            for (int first = 0; first < count && says; ++first) says = saysItself(first, first + 1);
            if (says) continue;
            // The characters whose first glyph is the part's, in their order.
            QString text;
            for (int c = 0; c < charCount; ++c)
                if (clusterOf[size_t(c)] >= part.start && clusterOf[size_t(c)] < part.end)
                    text += item.chars[c];
            page.spans.push_back({block, 0, count, text});
            m_marked = true;
            continue;
        }
        for (int first = 0; first < count;) {
            const int k = clusterOfGlyph[size_t(part.drawn[size_t(first)])];
            int next = first + 1;
            while (next < count && clusterOfGlyph[size_t(part.drawn[size_t(next)])] == k) ++next;
            if (!saysItself(first, next)) {
                // A cluster drawn in several fonts says its letters at the first part's glyphs.
                QString text;
                if (k >= 0 && !placed[size_t(k)]) {
                    // Readers set a mark's letters along its glyph from left to right and read
                    // right-to-left text from the right: a character that draws nothing, read
                    // with the letters it follows, goes to their left, and one it precedes to
                    // their right.
                    const int from = clusters[size_t(k)].firstChar, to = from + clusters[size_t(k)].chars;
                    int core = from, end = to;
                    while (core < end && invisible[size_t(core)]) ++core;
                    while (end > core && invisible[size_t(end - 1)]) --end;
                    text = QString(item.chars + end, to - end) + QString(item.chars + core, end - core) +
                           QString(item.chars + from, core - from);
                }
                page.spans.push_back({block, first, 1, text});
                if (next - first > 1) page.spans.push_back({block, first + 1, next - first - 1, QString()});
                m_marked = true;
            }
            if (k >= 0) placed[size_t(k)] = true;
            first = next;
        }
    }
}

void throwNoFontFor(char32_t c) {
    throw OperationError::unsupportedInput(
        QStringLiteral("No installed font has the character “%1” (U+%2), so it can't be put in the PDF.")
            .arg(QString::fromUcs4(&c, 1), QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')));
}

void PdfTextLayer::throwIfMissing() const {
    if (m_missing) throwNoFontFor(*m_missing);
}

namespace {

// Reads a page's content for glyph 0 of a composite font drawn within a mark that says its text.
class MissingGlyphs final : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit MissingGlyphs(QPDFObjectHandle resources)
        : m_fonts(resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull()) {}

    std::optional<char32_t> found;

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "BDC" || op == "BMC") {
            QString text;
            if (op == "BDC" && m_operands.size() == 2 && m_operands[1].isDictionary()) {
                QPDFObjectHandle actual = m_operands[1].getKey("/ActualText");
                if (actual.isString()) text = QString::fromStdString(actual.getUTF8Value());
            }
            m_marks.push_back(text);
        } else if (op == "EMC") {
            if (!m_marks.empty()) m_marks.pop_back();
        } else if (op == "Tf") {
            m_composite = false;
            if (!m_operands.empty() && m_operands[0].isName() && m_fonts.isDictionary()) {
                QPDFObjectHandle font = m_fonts.getKey(m_operands[0].getName());
                m_composite = font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type0");
            }
        } else if (op == "Tj" || op == "'" || op == "\"") {
            if (!m_operands.empty() && m_operands.back().isString())
                check(m_operands.back().getStringValue());
        } else if (op == "TJ") {
            if (!m_operands.empty() && m_operands.back().isArray())
                for (QPDFObjectHandle item : m_operands.back().getArrayAsVector())
                    if (item.isString()) check(item.getStringValue());
        }
        m_operands.clear();
        if (found) terminateParsing();
    }
    void handleEOF() override {}

private:
    void check(const std::string& codes) {
        if (!m_composite || found) return;
        bool missing = false;
        for (size_t i = 0; i + 1 < codes.size() && !missing; i += 2)
            missing = codes[i] == 0 && codes[i + 1] == 0;
        if (!missing) return;
        for (auto mark = m_marks.rbegin(); mark != m_marks.rend() && !found; ++mark)
            for (const char32_t c : mark->toUcs4())
                if (QChar::category(c) != QChar::Other_PrivateUse) {
                    found = c;
                    break;
                }
    }

    QPDFObjectHandle m_fonts;
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<QString> m_marks;
    bool m_composite = false;
};

}  // namespace

std::optional<char32_t> characterDrawnWithoutFont(QPDF& pdf) {
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        MissingGlyphs reader(page.getAttribute("/Resources", false));
        page.parseContents(&reader);
        if (reader.found) return reader.found;
    }
    return std::nullopt;
}

namespace {

// The font a text line of the writer's sets ("/F7 12 Tf ..."): its name and size.
bool readFontSetting(std::string_view line, std::string& name, double& size) {
    const size_t at = line.find(" Tf");
    if (at == std::string_view::npos) return false;
    const size_t sizeAt = line.rfind(' ', at - 1);
    if (sizeAt == std::string_view::npos) return false;
    const size_t nameAt = line.rfind('/', sizeAt);
    if (nameAt == std::string_view::npos) return false;
    const std::string number(line.substr(sizeAt + 1, at - sizeAt - 1));
    char* end = nullptr;
    const double read = std::strtod(number.c_str(), &end);
    if (!end || *end != '\0' || !(read > 0)) return false;
    name = std::string(line.substr(nameAt, sizeAt - nameAt));
    size = read;
    return true;
}

// The glyph a text line of the writer's draws ("... Td <0001> Tj"), as its code.
std::optional<int> glyphCodeOf(std::string_view line) {
    const size_t open = line.rfind('<'), close = line.rfind('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1 ||
        close - open - 1 > 4)
        return std::nullopt;
    int code = 0;
    for (const char c : line.substr(open + 1, close - open - 1)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        code = code * 16 + digit;
    }
    return code;
}

// Gives the glyphs of a composite font the widths (thousandths of its size) in `widths`, keeping
// what it says of its other glyphs.
void setGlyphWidths(QPDFObjectHandle font, const std::map<int, double>& widths) {
    if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0")) return;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1) return;
    QPDFObjectHandle cidFont = descendants.getArrayItem(0);
    if (!cidFont.isDictionary()) return;
    std::map<int, double> all;
    QPDFObjectHandle old = cidFont.getKey("/W");
    if (old.isArray()) {
        std::vector<QPDFObjectHandle> items = old.getArrayAsVector();
        for (size_t i = 0; i + 1 < items.size();) {
            if (!items[i].isInteger()) break;
            const long long first = items[i].getIntValue();
            if (items[i + 1].isArray()) {
                long long code = first;
                for (QPDFObjectHandle width : items[i + 1].getArrayAsVector())
                    if (width.isNumber() && code >= 0 && code <= 0xFFFF)
                        all[int(code++)] = width.getNumericValue();
                i += 2;
            } else if (i + 2 < items.size() && items[i + 1].isInteger() && items[i + 2].isNumber()) {
                const long long last = std::min<long long>(items[i + 1].getIntValue(), 0xFFFF);
                for (long long code = std::max<long long>(first, 0); code <= last; ++code)
                    all[int(code)] = items[i + 2].getNumericValue();
                i += 3;
            } else {
                break;
            }
        }
    }
    for (const auto& [code, width] : widths) all[code] = width;
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (const auto& [code, width] : all) {
        array.appendItem(QPDFObjectHandle::newInteger(code));
        QPDFObjectHandle one = QPDFObjectHandle::newArray();
        one.appendItem(QPDFObjectHandle::newReal(width, 3, true));
        array.appendItem(one);
    }
    cidFont.replaceKey("/W", array);
}

}  // namespace

void PdfTextLayer::mark(QPDF& pdf) const {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.size() != m_pageCount) throw std::runtime_error("the pages drawn are not the pages written");
    // The widths each colour font's glyphs take, by the font's object.
    std::map<QPDFObjGen, std::map<int, double>> colourWidths;
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto kept = m_pagesToMark.find(p);
        if (p + 1 < m_pageCount && kept == m_pagesToMark.end()) continue;
        const Page& page = p + 1 == m_pageCount ? m_page : kept->second;
        if (!page.hasMarks()) continue;
        Pl_Buffer buffer("page content");
        pages[p].pipeContents(&buffer);
        std::unique_ptr<Buffer> content(buffer.getBuffer());
        const std::string_view in(reinterpret_cast<const char*>(content->getBuffer()), content->getSize());
        QPDFObjectHandle resources = pages[p].getAttribute("/Resources", false);
        QPDFObjectHandle fonts =
            resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
        // The writer sets each text object on lines of its own: "BT" opens it and "ET" closes it,
        // and each glyph it draws is a line that ends in "Tj"; a synthesized bold draws them all
        // again, within a mark of its own that hides them from the text.
        std::string out;
        out.reserve(in.size() + page.spans.size() * 48);
        size_t block = 0, span = 0;
        bool inside = false;
        int glyph = 0;
        std::string fontName;
        double fontSize = 0;
        const std::vector<double>* advances = nullptr;  // the colour glyphs' of the object
        size_t at = 0;
        while (at < in.size()) {
            size_t end = in.find('\n', at);
            end = end == std::string_view::npos ? in.size() : end + 1;
            const std::string_view line = in.substr(at, end - at);
            at = end;
            if (line == "BT\n") {
                if (inside) throw std::runtime_error("a text object within a text object");
                if (block >= page.glyphsOfBlock.size())
                    throw std::runtime_error("more text written than drawn");
                inside = true;
                glyph = 0;
                fontName.clear();
                const auto colour = page.colourAdvances.find(int(block));
                advances = colour == page.colourAdvances.end() ? nullptr : &colour->second;
            } else if (line == "ET\n") {
                if (!inside) throw std::runtime_error("a text object closed that was not open");
                const int drawn = page.glyphsOfBlock[block];
                if (glyph != drawn && glyph != 2 * drawn)
                    throw std::runtime_error("the glyphs drawn are not written");
                inside = false;
                ++block;
            } else if (inside && line.ends_with(" Tj\n")) {
                if (advances && size_t(glyph) < advances->size() && !fontName.empty() &&
                    fonts.isDictionary()) {
                    QPDFObjectHandle font = fonts.getKey(fontName);
                    const std::optional<int> code = glyphCodeOf(line);
                    if (code && font.isIndirect())
                        colourWidths[font.getObjGen()][*code] = (*advances)[size_t(glyph)] * 1000 / fontSize;
                }
                const bool starts = span < page.spans.size() && page.spans[span].block == int(block) &&
                                    page.spans[span].first == glyph;
                if (starts) out += "/Span <</ActualText " + hexUtf16(page.spans[span].text) + ">> BDC\n";
                out += line;
                if (span < page.spans.size() && page.spans[span].block == int(block) &&
                    glyph == page.spans[span].first + page.spans[span].count - 1) {
                    out += "EMC\n";
                    ++span;
                }
                ++glyph;
                continue;
            } else if (inside) {
                readFontSetting(line, fontName, fontSize);
            }
            out += line;
        }
        if (block != page.glyphsOfBlock.size() || span != page.spans.size() || inside)
            throw std::runtime_error("the text drawn is not the text written");
        if (!page.spans.empty())
            pages[p].getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, out));
    }
    for (const auto& [font, widths] : colourWidths) setGlyphWidths(pdf.getObjectByObjGen(font), widths);
}

class PdfCanvas::Engine final : public QPaintEngine {
public:
    Engine(QPainter& target, PdfTextLayer& layer, TextFilter keepText)
        : QPaintEngine(QPaintEngine::AllFeatures),
          m_target(target),
          m_layer(layer),
          m_keepText(std::move(keepText)) {}

    ~Engine() override {
        // The writer embeds a font as it ends, and leaves a face of pictures at no size at all:
        // Qt's engines of that face, which every later line of this thread is laid out with,
        // would give its glyphs the advances of its units (a quarter of theirs), for they set
        // a size such a face has no strike of and does not take. Its strike is chosen again once
        // the writer is done.
        if (m_target.isActive()) m_target.end();
        for (QFontEngine* engine : m_colourEngines) {
            if (engine->type() == QFontEngine::Freetype) {
                FT_Face face = static_cast<QFontEngineFT*>(engine)->non_locked_face();
                if (face && !FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0) {
                    // The strike Qt takes: the shortest at least as high as the size drawn, else
                    // the highest.
                    const FT_Pos wanted = FT_Pos(std::lround(engine->fontDef.pixelSize * 64));
                    int best = 0;
                    for (int i = 1; i < face->num_fixed_sizes; ++i) {
                        const FT_Pos height = face->available_sizes[i].y_ppem;
                        const FT_Pos bestHeight = face->available_sizes[best].y_ppem;
                        if (height < wanted ? height > bestHeight
                                            : bestHeight < wanted || height < bestHeight)
                            best = i;
                    }
                    FT_Select_Size(face, best);
                }
            }
            if (!engine->ref.deref()) delete engine;
        }
    }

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
    void drawTextItem(const QPointF& at, const QTextItem& textItem) override {
        if (m_keepText && !m_keepText(at, textItem, m_target)) return;
        const auto& item = static_cast<const QTextItemInt&>(textItem);
        // The glyphs of characters that draw nothing are left out (see isInvisibleCluster); the
        // layer keeps their characters.
        QVarLengthArray<QGlyphAttributes> attributes;
        QTextItemInt shown = item;
        const std::vector<int> clusterOf = firstGlyphOfChars(item);
        for (int c = 0; c < int(clusterOf.size()); ++c) {
            if (!isInvisibleCluster(item, clusterOf, c)) continue;
            if (attributes.isEmpty()) {
                attributes.append(item.glyphs.attributes, item.glyphs.numGlyphs);
                shown.glyphs.attributes = attributes.data();
            }
            for (int g = clusterOf[size_t(c)];
                 g < item.glyphs.numGlyphs && (g == clusterOf[size_t(c)] || !attributes[g].clusterStart); ++g)
                attributes[g].dontPrint = true;
        }
        m_layer.record(shown);
        m_target.drawTextItem(at, shown);
        drawColourGlyphs(at, shown);
    }

private:
    // A glyph in colour is a picture in its font, which the writer embeds as an empty outline: the
    // text stays there for readers, and the picture goes on over it, within the advance the line
    // gives the glyph. (A face of pictures is drawn at one size, whose advances the layout and the
    // face's own metrics do not scale alike: the picture at the face's scale is wider than its
    // advance, over the letters after it.)
    void drawColourGlyphs(const QPointF& at, const QTextItemInt& item) {
        const int count = item.glyphs.numGlyphs;
        bool any = false;
        for (int g = 0; g < count && !any; ++g) {
            const QFontEngine* engine = engineOf(item, fontOf(item, g));
            any = engine && engine->glyphFormat == QFontEngine::Format_ARGB;
        }
        if (!any) return;
        QVarLengthArray<glyph_t> glyphs;
        QVarLengthArray<QFixedPoint> positions;
        item.fontEngine->getGlyphPositions(item.glyphs, QTransform::fromTranslate(at.x(), at.y()), item.flags,
                                           glyphs, positions);
        const std::vector<int> owners = drawnGlyphs(item, item.fontEngine, 0, count);
        const bool lossless = m_target.testRenderHint(QPainter::LosslessImageRendering);
        m_target.setRenderHint(QPainter::LosslessImageRendering);
        for (int i = 0; i < glyphs.size(); ++i) {
            const int font = item.fontEngine->type() == QFontEngine::Multi ? int(glyphs[i] >> 24) : 0;
            QFontEngine* engine = engineOf(item, font);
            if (!engine || engine->glyphFormat != QFontEngine::Format_ARGB) continue;
            if (m_colourEngines.insert(engine).second) engine->ref.ref();
            const Picture& picture = pictureOf(engine->faceId(), glyphs[i] & 0xFFFFFF);
            if (picture.image.isNull()) continue;
            const double size = engine->fontDef.pixelSize;
            QRectF box(picture.box.topLeft() * size, picture.box.size() * size);
            // Shrunk about the glyph's origin on the baseline, so that it keeps its place on the
            // line, and kept within the advance.
            const double advance =
                size_t(i) < owners.size() ? item.glyphs.advances[owners[size_t(i)]].toReal() : box.width();
            if (advance > 0 && box.width() > advance) {
                const double scale = advance / box.width();
                box = QRectF(box.topLeft() * scale, box.size() * scale);
            }
            if (advance > 0) box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, advance - box.width())));
            m_target.drawImage(box.translated(positions[i].x.toReal(), positions[i].y.toReal()),
                               picture.image);
        }
        m_target.setRenderHint(QPainter::LosslessImageRendering, lossless);
    }

    struct Picture {
        QImage image;
        QRectF box;  // from the glyph's origin, in ems
    };
    // Each glyph's picture once, which the writer then embeds once: drawn by FreeType from the
    // font's file, at the largest size it holds. (Qt's own engine shares one face among a font's
    // sizes, and once the writer has read a colour font whole, that face draws none of its glyphs.)
    const Picture& pictureOf(const QFontEngine::FaceId& face, glyph_t glyph) {
        const QString key = QString::fromUtf8(face.filename) + u'\x1f' + QString::number(face.index) +
                            u'\x1f' + QString::number(glyph);
        auto found = m_pictures.find(key);
        if (found != m_pictures.end()) return found->second;
        Picture picture;
        FT_Library library = nullptr;
        FT_Face font = nullptr;
        if (!face.filename.isEmpty() && FT_Init_FreeType(&library) == 0) {
            if (FT_New_Face(library, face.filename.constData(), face.index, &font) == 0) {
                if (FT_HAS_FIXED_SIZES(font) && font->num_fixed_sizes > 0) {
                    int largest = 0;
                    for (int i = 1; i < font->num_fixed_sizes; ++i)
                        if (font->available_sizes[i].y_ppem > font->available_sizes[largest].y_ppem)
                            largest = i;
                    FT_Select_Size(font, largest);
                } else {
                    FT_Set_Pixel_Sizes(font, 0, 128);
                }
                const FT_Bitmap& bitmap = font->glyph->bitmap;
                const double em = font->size ? font->size->metrics.y_ppem : 0;
                if (em > 0 && FT_Load_Glyph(font, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER) == 0 &&
                    bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && bitmap.width > 0 && bitmap.rows > 0) {
                    // Premultiplied blue, green, red and alpha bytes: Qt's premultiplied ARGB words.
                    picture.image = QImage(bitmap.buffer, int(bitmap.width), int(bitmap.rows), bitmap.pitch,
                                           QImage::Format_ARGB32_Premultiplied)
                                        .copy();
                    picture.box = QRectF(font->glyph->bitmap_left / em, -font->glyph->bitmap_top / em,
                                         bitmap.width / em, bitmap.rows / em);
                }
            }
            FT_Done_FreeType(library);
        }
        return m_pictures.emplace(key, std::move(picture)).first->second;
    }

    QPainter& m_target;
    PdfTextLayer& m_layer;
    TextFilter m_keepText;
    std::map<QString, Picture> m_pictures;
    std::set<QFontEngine*> m_colourEngines;  // each held until the writer is done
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
