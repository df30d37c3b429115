#include "operations/pdfimaging/PdfTextLayer.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace zintu::pdf {

namespace {

// Every glyph advances half an em, in thousandths of the font size as PDF widths count.
constexpr int kAdvance = 500;
constexpr int kAscent = 1000, kDescent = -200;
// The codes the surrogates of UTF-16 would take are free for characters beyond 16 bits.
constexpr unsigned kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;
constexpr unsigned kReplacement = 0xFFFD;
// A CMap's blocks of ranges or single codes may hold at most this many entries.
constexpr int kCMapBlock = 100;

void put16(std::string& out, unsigned value) {
    out += char((value >> 8) & 0xff);
    out += char(value & 0xff);
}
void put32(std::string& out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xffff);
}

uint32_t checksum(const std::string& data) {
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t j = 0; j < 4; ++j) word = (word << 8) | (i + j < data.size() ? uint8_t(data[i + j]) : 0u);
        sum += word;
    }
    return sum;
}

std::string hex4(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4) out[size_t(i)] = digits[value & 0xf];
    return out;
}

// Plain decimals, never exponents or a locale's commas.
std::string number(double value) {
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    if (text == "-0") text = "0";
    return text.toStdString();
}

// "<0000> <00FF> <0000>" lines, or "<D800> <D83DDE00>" ones, in blocks a CMap allows.
void appendBlocks(std::string& out, const std::vector<std::string>& entries, const char* begin,
                  const char* end) {
    for (size_t first = 0; first < entries.size(); first += kCMapBlock) {
        const size_t count = std::min<size_t>(kCMapBlock, entries.size() - first);
        out += std::to_string(count) + ' ' + begin + '\n';
        for (size_t i = first; i < first + count; ++i) out += entries[i] + '\n';
        out += std::string(end) + '\n';
    }
}

}  // namespace

std::string TextLayer::glyphlessFont() {
    // Two glyphs, both empty: .notdef and the one every code is drawn with.
    std::string cmap;  // no character maps to a glyph: codes reach glyphs through the PDF
    put16(cmap, 0), put16(cmap, 1);
    put16(cmap, 3), put16(cmap, 1), put32(cmap, 12);
    put16(cmap, 4), put16(cmap, 24), put16(cmap, 0);  // format, length, language
    put16(cmap, 2), put16(cmap, 2), put16(cmap, 0), put16(cmap, 0);
    put16(cmap, 0xFFFF), put16(cmap, 0), put16(cmap, 0xFFFF), put16(cmap, 1), put16(cmap, 0);

    std::string head;
    put32(head, 0x00010000), put32(head, 0x00010000);
    put32(head, 0);  // the whole font's checksum adjustment, filled in below
    put32(head, 0x5F0F3CF5);
    put16(head, 0x000B), put16(head, 1000);
    head.append(16, '\0');  // created, modified
    put16(head, 0), put16(head, unsigned(kDescent) & 0xffff), put16(head, kAdvance), put16(head, kAscent);
    put16(head, 0), put16(head, 3), put16(head, 2), put16(head, 0), put16(head, 0);

    std::string hhea;
    put32(hhea, 0x00010000);
    put16(hhea, kAscent), put16(hhea, unsigned(kDescent) & 0xffff), put16(hhea, 0);
    put16(hhea, kAdvance), put16(hhea, 0), put16(hhea, 0), put16(hhea, 0);
    put16(hhea, 1), put16(hhea, 0), put16(hhea, 0);
    hhea.append(8, '\0');
    put16(hhea, 0), put16(hhea, 2);

    std::string hmtx;
    put16(hmtx, kAdvance), put16(hmtx, 0), put16(hmtx, kAdvance), put16(hmtx, 0);

    std::string loca;  // short offsets: both glyphs start and end at 0
    put16(loca, 0), put16(loca, 0), put16(loca, 0);

    std::string maxp;
    put32(maxp, 0x00010000);
    put16(maxp, 2);
    for (int i = 0; i < 13; ++i) put16(maxp, i == 4 ? 2 : 0);  // only maxZones is not 0

    std::string post;
    put32(post, 0x00030000), put32(post, 0);
    put16(post, unsigned(-100) & 0xffff), put16(post, 50);
    put32(post, 1);
    post.append(16, '\0');

    // In the order of their tags, as the table directory wants them.
    const std::vector<std::pair<const char*, std::string*>> tables{
        {"cmap", &cmap}, {"glyf", nullptr}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca},   {"maxp", &maxp}, {"post", &post}};
    const std::string empty;
    std::string font;
    put32(font, 0x00010000);
    put16(font, unsigned(tables.size())), put16(font, 128), put16(font, 3), put16(font, 0);
    size_t offset = 12 + 16 * tables.size();
    size_t headOffset = 0;
    std::string body;
    for (const auto& [tag, data] : tables) {
        const std::string& bytes = data ? *data : empty;
        font += tag;
        put32(font, checksum(bytes));
        put32(font, uint32_t(offset));
        put32(font, uint32_t(bytes.size()));
        if (data == &head) headOffset = offset;
        body += bytes;
        body.append((4 - bytes.size() % 4) % 4, '\0');
        offset = 12 + 16 * tables.size() + body.size();
    }
    font += body;
    const uint32_t adjustment = 0xB1B0AFBA - checksum(font);
    for (int i = 0; i < 4; ++i) font[headOffset + 8 + size_t(i)] = char((adjustment >> (24 - 8 * i)) & 0xff);
    return font;
}

TextLayer::TextLayer(QPDF& pdf) {
    const std::string fontData = glyphlessFont();
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, fontData);
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(qint64(fontData.size())));

    // Every code is drawn with glyph 1.
    std::string glyphs(2 * 65536, '\0');
    for (size_t i = 1; i < glyphs.size(); i += 2) glyphs[i] = 1;
    QPDFObjectHandle cidToGid = QPDFObjectHandle::newStream(&pdf, glyphs);

    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /InvisibleText /Flags 5 /FontBBox [0 -200 500 1000] "
        "/ItalicAngle 0 /Ascent 1000 /Descent -200 /CapHeight 1000 /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", file);

    QPDFObjectHandle cidFont = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /InvisibleText "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>"));
    cidFont.replaceKey("/FontDescriptor", descriptor);
    cidFont.replaceKey("/CIDToGIDMap", cidToGid);

    m_toUnicode = QPDFObjectHandle::newStream(&pdf, std::string());
    m_font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /InvisibleText /Encoding /Identity-H >>"));
    QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
    descendants.appendItem(cidFont);
    m_font.replaceKey("/DescendantFonts", descendants);
    m_font.replaceKey("/ToUnicode", m_toUnicode);
}

unsigned TextLayer::codeFor(char32_t character) {
    if (character < 0x10000)
        return character >= kFirstSurrogate && character <= kLastSurrogate ? kReplacement
                                                                           : unsigned(character);
    if (character > 0x10FFFF) return kReplacement;
    if (const auto found = m_supplementary.find(character); found != m_supplementary.end())
        return found->second;
    if (m_supplementary.size() > kLastSurrogate - kFirstSurrogate) return kReplacement;
    const unsigned code = kFirstSurrogate + unsigned(m_supplementary.size());
    m_supplementary.emplace(character, code);
    return code;
}

std::string TextLayer::content(const QList<RecognisedLine>& lines, QSizeF size, const std::string& fontName) {
    const double width = size.width(), height = size.height();
    std::string out;
    for (const RecognisedLine& line : lines) {
        const QRectF box(line.box.x() * width, line.box.y() * height, line.box.width() * width,
                         line.box.height() * height);
        if (!(box.width() > 1) || !(box.height() > 1) || !std::isfinite(box.x()) || !std::isfinite(box.y()))
            continue;
        const QList<RecognisedWord> words =
            line.words.isEmpty() ? QList<RecognisedWord>{{line.text, line.box}} : line.words;

        std::vector<std::pair<std::vector<unsigned>, double>> codes;  // each word's codes and start
        size_t count = 0;
        for (const RecognisedWord& word : words) {
            std::vector<unsigned> wordCodes;
            for (const char32_t character : word.text.toStdU32String())
                wordCodes.push_back(codeFor(character));
            if (wordCodes.empty()) continue;
            count += wordCodes.size();
            const double start = word.box.x() * width - box.x();
            codes.emplace_back(std::move(wordCodes), std::isfinite(start) ? start : 0.0);
        }
        if (codes.empty()) continue;
        count += codes.size() - 1;  // the spaces between the words

        const double fontSize = 0.8 * box.height();
        // The horizontal scale at which the line's text, every glyph as wide as the others,
        // spans the box.
        const double stretch = box.width() / (double(count) * kAdvance / 1000.0 * fontSize);
        // How far a thousandth of the font size moves the pen at that scale, in points.
        const double unit = fontSize * stretch / 1000.0;
        out += fontName + ' ' + number(fontSize) + " Tf " + number(100 * stretch) + " Tz 1 0 0 1 " +
               number(box.x()) + ' ' + number(box.y() + 0.16 * box.height()) + " Tm [";
        double pen = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i > 0) {
                out += '<' + hex4(' ') + '>';
                pen += kAdvance * unit;
            }
            // Glyphs of one width put a word only roughly where it stood: it starts where it was
            // read, so that a selection of it covers it.
            const double shift = (codes[i].second - pen) / unit;
            if (std::abs(shift) >= 0.5) out += number(-shift) + ' ';
            pen = codes[i].second;
            out += '<';
            for (unsigned code : codes[i].first) out += hex4(code);
            out += '>';
            pen += double(codes[i].first.size()) * kAdvance * unit;
        }
        out += "] TJ\n";
    }
    if (out.empty()) return {};
    return "q\nBT\n3 Tr\n" + out + "ET\nQ\n";
}

void TextLayer::finish() {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A range may only count up its last byte: one range for every 256 codes.
    std::vector<std::string> ranges;
    for (unsigned high = 0; high < 256; ++high) {
        const unsigned first = high << 8;
        if (first >= kFirstSurrogate && first <= kLastSurrogate) continue;
        ranges.push_back('<' + hex4(first) + "> <" + hex4(first | 0xff) + "> <" + hex4(first) + '>');
    }
    appendBlocks(cmap, ranges, "beginbfrange", "endbfrange");
    std::vector<std::string> singles;
    for (const auto& [character, code] : m_supplementary) {
        const char32_t offset = character - 0x10000;
        singles.push_back('<' + hex4(code) + "> <" + hex4(0xD800 + unsigned(offset >> 10)) +
                          hex4(0xDC00 + unsigned(offset & 0x3ff)) + '>');
    }
    appendBlocks(cmap, singles, "beginbfchar", "endbfchar");
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    m_toUnicode.replaceStreamData(cmap, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

}  // namespace zintu::pdf
