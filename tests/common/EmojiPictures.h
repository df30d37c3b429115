#pragma once

// Where a PDF's emoji are drawn, held against where its text layer says they stand: the page as
// pdftoppm draws it, and the boxes poppler gives each character of the text (pdftotext -bbox's, a
// character at a time). A test links poppler-qt6 to use it.

#include "TestTools.h"

#include <poppler-qt6.h>

#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zintu::testing {

// Whether a character belongs to an emoji as the fixtures write them: a pictograph, a skin tone,
// the joiner between pictographs, the emoji variation selector.
inline bool isEmojiCharacter(char32_t c) {
    return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || c == 0x200D || c == 0xFE0F;
}

// What is wrong with the emoji on the first page of `pdf`: colour outside every emoji's box (a
// picture over the letters beside it), ink beside an emoji outside every character's box (a picture
// reaching into a space), an emoji whose box holds little ink (drawn blank), and one given far less
// room than its height (drawn tiny). Each fault once, as
// text; empty when every emoji is drawn within its own box.
inline QStringList emojiPictureFaults(const QString& pdf, int dpi = 144) {
    QStringList faults;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->numPages() < 1) return {QStringLiteral("no page")};
    const std::unique_ptr<Poppler::Page> page(document->page(0));
    std::vector<QRectF> emoji, letters;
    for (const std::unique_ptr<Poppler::TextBox>& word : page->textList()) {
        const QList<uint> points = word->text().toUcs4();
        QRectF run;  // the emoji being read
        for (int i = 0; i <= points.size(); ++i) {
            const bool isEmoji = i < points.size() && isEmojiCharacter(char32_t(points[i]));
            if (isEmoji) {
                run = run.isNull() ? word->charBoundingBox(i) : run.united(word->charBoundingBox(i));
                continue;
            }
            if (!run.isNull()) emoji.push_back(run);
            run = QRectF();
            if (i < points.size()) letters.push_back(word->charBoundingBox(i));
        }
    }
    if (emoji.empty()) return {QStringLiteral("no emoji in the text")};
    // Some writers give a face of pictures a box far taller than its line (a font of drawings whose
    // bounds are the page's): an emoji is held to the height of the letters on its line, and a
    // quarter of it above and below, where it has letters beside it.
    for (QRectF& box : emoji) {
        QRectF line;
        for (const QRectF& letter : letters)
            if (letter.center().y() > box.top() && letter.center().y() < box.bottom())
                line = line.isNull() ? letter : line.united(letter);
        if (line.isNull()) continue;
        const double margin = line.height() / 4;
        box.setTop(std::max(box.top(), line.top() - margin));
        box.setBottom(std::min(box.bottom(), line.bottom() + margin));
    }

    const QByteArray ppm =
        mustRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                             QStringLiteral("1"), QStringLiteral("-singlefile"), pdf});
    // "P6", the width, the height and the largest value, each followed by one white space.
    qsizetype at = 0;
    QList<int> header;
    for (int field = 0; field < 4; ++field) {
        const qsizetype start = at;
        while (at < ppm.size() && !QChar::isSpace(ppm[at])) ++at;
        header << ppm.mid(start, at - start).toInt();
        ++at;
    }
    const int width = header[1], height = header[2];
    if (ppm.size() < at + qsizetype(width) * height * 3) return {QStringLiteral("no picture of the page")};
    const double scale = dpi / 72.0;
    // A pixel touched by antialiasing at a box's edge still counts as inside it.
    const double slack = 1.5;
    const auto inside = [&](const QRectF& box, int x, int y) {
        return x + 0.5 >= box.left() * scale - slack && x + 0.5 <= box.right() * scale + slack &&
               y + 0.5 >= box.top() * scale - slack && y + 0.5 <= box.bottom() * scale + slack;
    };
    std::vector<qint64> inkOf(emoji.size(), 0);
    qint64 colourOutside = 0, inkOutside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qsizetype i = at + (qsizetype(y) * width + x) * 3;
            const int r = uchar(ppm[i]), g = uchar(ppm[i + 1]), b = uchar(ppm[i + 2]);
            const int high = std::max({r, g, b}), low = std::min({r, g, b});
            if (low > 230) continue;  // paper
            bool inEmoji = false;
            for (size_t e = 0; e < emoji.size(); ++e) {
                if (!inside(emoji[e], x, y)) continue;
                ++inkOf[e];
                inEmoji = true;
            }
            if (inEmoji) continue;
            if (high - low > 48) ++colourOutside;
            // Beside an emoji: on its line, within its own width of it.
            const bool beside = std::any_of(emoji.begin(), emoji.end(), [&](const QRectF& box) {
                return inside(box.adjusted(-box.width(), 0, box.width(), 0), x, y);
            });
            if (beside && std::none_of(letters.begin(), letters.end(),
                                       [&](const QRectF& box) { return inside(box, x, y); }))
                ++inkOutside;
        }
    }
    // A slanted picture's corner (an italic emoji) may reach a pixel or two past its box.
    constexpr qint64 kStray = 16;
    if (colourOutside > kStray)
        faults << QStringLiteral("%1 coloured pixels outside every emoji's box").arg(colourOutside);
    if (inkOutside > kStray)
        faults << QStringLiteral("%1 pixels of ink beside an emoji outside every character's box")
                      .arg(inkOutside);
    for (size_t e = 0; e < emoji.size(); ++e) {
        // An emoji is about as wide as its line is high: one given the room of a thin letter is
        // drawn too small to be seen.
        if (emoji[e].width() < emoji[e].height() / 2)
            faults << QStringLiteral("the emoji at %1,%2 has a box %3 wide and %4 high")
                          .arg(emoji[e].left())
                          .arg(emoji[e].top())
                          .arg(emoji[e].width())
                          .arg(emoji[e].height());
        // A picture fills most of its box: a few pixels are the edges of the letters beside it.
        const double area = emoji[e].width() * emoji[e].height() * scale * scale;
        if (inkOf[e] < area / 8)
            faults << QStringLiteral("the emoji at %1,%2 is blank (%3 pixels of ink)")
                          .arg(emoji[e].left())
                          .arg(emoji[e].top())
                          .arg(inkOf[e]);
    }
    return faults;
}

}  // namespace zintu::testing
