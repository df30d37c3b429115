#include "operations/image/DocumentOCROperation.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "ocr/TextRecogniser.h"
#include "operations/image/ImageTextOperations.h"

#include <QRegularExpression>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <optional>
#include <vector>

namespace zintu {

ZINTU_OPERATION(DocumentOCROperation){
    .id = QStringLiteral("image.document-ocr"),
    .title = QStringLiteral("Document OCR (Structured)"),
    .icon = QStringLiteral("doc.text.magnifyingglass"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("document ocr"), QStringLiteral("structured ocr"), QStringLiteral("tables"),
                 QStringLiteral("scan to markdown"), QStringLiteral("ocr layout"),
                 QStringLiteral("recognize document")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

namespace {

const QString kStage = QStringLiteral("document-ocr");

// ---- Ruled tables

// A table drawn with lines: its area on the page and the positions of its inner and outer rules,
// in pixels from the top left corner, each list ascending.
struct RuledTable {
    cv::Rect area;
    std::vector<int> rows;     // y of each horizontal rule
    std::vector<int> columns;  // x of each vertical rule

    // The cell a point lies in, or none outside the grid.
    std::optional<std::pair<int, int>> cellAt(double x, double y) const {
        const auto band = [](const std::vector<int>& rules, double at) -> int {
            for (size_t i = 1; i < rules.size(); ++i)
                if (at >= rules[i - 1] && at < rules[i]) return int(i - 1);
            return -1;
        };
        const int row = band(rows, y), column = band(columns, x);
        if (row < 0 || column < 0) return std::nullopt;
        return std::make_pair(row, column);
    }
};

// The centres of the runs of positions whose count of rule pixels reaches `minimum`.
std::vector<int> ruleCentres(const cv::Mat& counts, int minimum) {
    std::vector<int> centres;
    int start = -1;
    const int n = int(counts.total());
    for (int i = 0; i <= n; ++i) {
        const bool on = i < n && counts.at<int>(i) >= minimum;
        if (on && start < 0) start = i;
        if (!on && start >= 0) {
            centres.push_back((start + i - 1) / 2);
            start = -1;
        }
    }
    return centres;
}

// Finds the tables ruled in both directions: long horizontal and vertical strokes are kept by
// opening the inked pixels with a long thin kernel, and each connected grid of them with at least
// two rules each way is a table. The rules of those tables are painted white in `gray`, so that
// the recogniser reads the cells' words and not the lines; a long stroke that is no table's rule,
// such as the stem of a letter in a large heading, stays.
std::vector<RuledTable> takeRuledTables(cv::Mat& gray) {
    cv::Mat ink;
    cv::adaptiveThreshold(gray, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 10);
    const int longSide = std::max(gray.cols, gray.rows);
    const int span = std::max(20, longSide / 40);
    cv::Mat horizontal, vertical;
    cv::morphologyEx(ink, horizontal, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {span, 1}));
    cv::morphologyEx(ink, vertical, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {1, span}));
    cv::Mat grid = horizontal | vertical;

    cv::Mat labels, stats, centroids;
    const int components = cv::connectedComponentsWithStats(grid, labels, stats, centroids, 8, CV_32S);
    std::vector<RuledTable> tables;
    cv::Mat rules = cv::Mat::zeros(grid.size(), CV_8UC1);
    for (int label = 1; label < components; ++label) {
        const cv::Rect area(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                            stats.at<int>(label, cv::CC_STAT_WIDTH),
                            stats.at<int>(label, cv::CC_STAT_HEIGHT));
        if (area.width < span * 2 || area.height < span) continue;
        cv::Mat rowCounts, columnCounts;
        cv::reduce(horizontal(area) / 255, rowCounts, 1, cv::REDUCE_SUM, CV_32S);
        cv::reduce(vertical(area) / 255, columnCounts, 0, cv::REDUCE_SUM, CV_32S);
        RuledTable table{area, ruleCentres(rowCounts, area.width / 2),
                         ruleCentres(columnCounts, area.height / 2)};
        if (table.rows.size() < 2 || table.columns.size() < 2) continue;
        for (int& y : table.rows) y += area.y;
        for (int& x : table.columns) x += area.x;
        rules(area).setTo(255, labels(area) == label);
        tables.push_back(std::move(table));
    }
    if (!tables.empty()) {
        cv::dilate(rules, rules, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
        gray.setTo(255, rules);
    }
    return tables;
}

// ---- Lists

const QRegularExpression& bulletMark() {
    static const QRegularExpression pattern(QStringLiteral("^[•·●▪◦‣∙*+\\-–—]$"));
    return pattern;
}

const QRegularExpression& numberMark() {
    static const QRegularExpression pattern(QStringLiteral("^\\(?([0-9]{1,3}|[A-Za-z])[.)]$"));
    return pattern;
}

// Glyphs a bullet is often read as; taken for one only when set well apart from the words after.
bool misreadBullet(const QString& word) {
    static const QStringList glyphs{QStringLiteral("e"), QStringLiteral("o"), QStringLiteral("°"),
                                    QStringLiteral("©"), QStringLiteral("«"), QStringLiteral("»"),
                                    QStringLiteral("@"), QStringLiteral("¢"), QStringLiteral("®")};
    return glyphs.contains(word);
}

struct LineMarker {
    QString text;         // bullets of any shape are Markdown's "-"; numbers and letters stay as read
    qsizetype words = 1;  // the words of the line the marker takes
};

// The list marker a line starts with, if any. Letters count only in a paragraph the recogniser
// took for a list item, where "a." is not a word of the text.
std::optional<LineMarker> lineMarker(const RecognisedLine& line, bool listItem, int width, int height) {
    if (line.words.size() < 2) return std::nullopt;
    const QString first = line.words[0].text;
    const QRegularExpressionMatch number = numberMark().match(first);
    if (number.hasMatch() && (listItem || number.captured(1).front().isDigit())) return LineMarker{first, 1};
    const QRectF a = line.words[0].box, b = line.words[1].box;
    const double gap = (b.left() - a.right()) * width, lineHeight = line.box.height() * height;
    if (!bulletMark().match(first).hasMatch() && !(misreadBullet(first) && gap > 0.6 * lineHeight))
        return std::nullopt;
    LineMarker marker{QStringLiteral("-"), 1};
    // A dash read between the bullet and the words belongs to the bullet.
    if (line.words.size() > 2 && QStringList({QStringLiteral("—"), QStringLiteral("–"), QStringLiteral("-")})
                                     .contains(line.words[1].text))
        marker.words = 2;
    return marker;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double topOf(const QRectF& box) { return box.y() + box.height(); }

// ---- The page

DocumentPage readPage(const QList<RecognisedBlock>& blocks, const std::vector<RuledTable>& ruled, int width,
                      int height) {
    DocumentPage page;
    std::vector<std::vector<QStringList>> cells;  // words of each cell
    for (const RuledTable& table : ruled)
        cells.emplace_back(table.rows.size() - 1, QStringList(int(table.columns.size() - 1)));

    // Words inside a table go to their cells by their centres; the rest stays in its lines.
    QList<RecognisedBlock> text;
    std::vector<double> lineHeights;
    QStringList transcript;
    for (const RecognisedBlock& block : blocks) {
        RecognisedBlock kept{block.heading, {}};
        for (const RecognisedParagraph& paragraph : block.paragraphs) {
            RecognisedParagraph keptParagraph{{}, paragraph.listItem};
            for (const RecognisedLine& line : paragraph.lines) {
                transcript << line.text;
                RecognisedLine keptLine{{}, line.box, {}};
                for (const RecognisedWord& word : line.words) {
                    const QPointF centre = word.box.center();
                    const double x = centre.x() * width, y = (1 - centre.y()) * height;
                    bool placed = false;
                    for (size_t t = 0; t < ruled.size() && !placed; ++t) {
                        if (const auto cell = ruled[t].cellAt(x, y)) {
                            QString& words = cells[t][size_t(cell->first)][cell->second];
                            if (!words.isEmpty()) words += u' ';
                            words += word.text;
                            placed = true;
                        }
                    }
                    if (placed) continue;
                    if (!keptLine.text.isEmpty()) keptLine.text += u' ';
                    keptLine.text += word.text;
                    keptLine.words.append(word);
                }
                if (keptLine.words.isEmpty()) continue;
                lineHeights.push_back(line.box.height());
                keptParagraph.lines.append(std::move(keptLine));
            }
            if (!keptParagraph.lines.isEmpty()) kept.paragraphs.append(std::move(keptParagraph));
        }
        if (!kept.paragraphs.isEmpty()) text.append(std::move(kept));
    }
    page.transcript = transcript.join(u'\n');

    for (size_t t = 0; t < ruled.size(); ++t) {
        DocumentPage::Table table{1 - double(ruled[t].area.y) / height, {}};
        bool anyText = false;
        for (const QStringList& row : cells[t]) {
            table.rows.append(row);
            for (const QString& cell : row) anyText = anyText || !cell.isEmpty();
        }
        if (anyText) page.tables.append(std::move(table));
    }

    // The title is the first block, from the top, that the recogniser calls a heading or whose
    // one or two lines are set clearly larger than the page's text.
    const double bodyLine = median(lineHeights);
    std::stable_sort(text.begin(), text.end(), [](const RecognisedBlock& a, const RecognisedBlock& b) {
        return topOf(a.paragraphs.front().lines.front().box) > topOf(b.paragraphs.front().lines.front().box);
    });
    const auto isHeading = [&](const RecognisedBlock& block) {
        qsizetype lines = 0;
        std::vector<double> heights;
        for (const RecognisedParagraph& paragraph : block.paragraphs) {
            if (paragraph.listItem) return false;
            lines += paragraph.lines.size();
            for (const RecognisedLine& line : paragraph.lines) heights.push_back(line.box.height());
        }
        return block.heading || (lines <= 2 && bodyLine > 0 && median(heights) >= 1.5 * bodyLine);
    };
    qsizetype titleBlock = -1;
    for (qsizetype i = 0; i < text.size() && titleBlock < 0; ++i)
        if (isHeading(text[i])) titleBlock = i;

    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == titleBlock) {
            QStringList lines;
            for (const RecognisedParagraph& paragraph : text[i].paragraphs)
                for (const RecognisedLine& line : paragraph.lines) lines << line.text;
            page.title = lines.join(u' ');
            continue;
        }
        // Lines are gathered into paragraphs and list items: a line with a marker starts an item
        // (the recogniser may join items, or a bullet with the words after it); a paragraph the
        // recogniser starts right below the last, without a paragraph's space between, goes on
        // with it (it may split one after a short line).
        std::optional<DocumentPage::List> list;
        std::optional<DocumentPage::Paragraph> paragraph;
        double lastBottom = 0;
        const auto closeParagraph = [&] {
            if (paragraph) page.paragraphs.append(std::move(*paragraph));
            paragraph.reset();
        };
        const auto closeList = [&] {
            if (list) page.lists.append(std::move(*list));
            list.reset();
        };
        const auto append = [](QString& text, const QString& more) {
            if (!text.isEmpty() && !more.isEmpty()) text += u' ';
            text += more;
        };
        for (const RecognisedParagraph& recognised : text[i].paragraphs) {
            for (qsizetype l = 0; l < recognised.lines.size(); ++l) {
                const RecognisedLine& line = recognised.lines[l];
                const double top = topOf(line.box);
                const std::optional<LineMarker> marker = lineMarker(line, recognised.listItem, width, height);
                if (marker || (l == 0 && recognised.listItem)) {
                    closeParagraph();
                    if (!list) list = DocumentPage::List{top, {}};
                    QStringList words;
                    for (qsizetype w = marker ? marker->words : 0; w < line.words.size(); ++w)
                        words << line.words[w].text;
                    list->items.append({marker ? marker->text : QString(), words.join(u' ')});
                } else if (l > 0 || (paragraph && lastBottom - top < 0.6 * bodyLine)) {
                    if (list && !paragraph)
                        append(list->items.last().text, line.text);
                    else if (paragraph)
                        append(paragraph->text, line.text);
                    else
                        paragraph = DocumentPage::Paragraph{top, line.text};
                } else {
                    closeParagraph();
                    closeList();
                    paragraph = DocumentPage::Paragraph{top, line.text};
                }
                lastBottom = line.box.y();
            }
        }
        closeParagraph();
        closeList();
    }
    return page;
}

// Trimmed of spaces and tabs only, not of line breaks.
QString trimmedOfSpaces(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

QString tableRow(const QStringList& cells, qsizetype width) {
    QStringList texts;
    for (const QString& cell : cells) {
        QString text = cell;
        texts << trimmedOfSpaces(text.replace(u'\n', u' ').replace(u'|', QStringLiteral("\\|")));
    }
    while (texts.size() < width) texts << QString();
    return QStringLiteral("| ") + texts.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

std::optional<QString> tableMarkdown(const DocumentPage::Table& table) {
    if (table.rows.isEmpty()) return std::nullopt;
    qsizetype width = 0;
    for (const QStringList& row : table.rows) width = std::max(width, row.size());
    if (width <= 0) return std::nullopt;
    QStringList lines{tableRow(table.rows.front(), width)};
    lines << QStringLiteral("| ") + QStringList(width, QStringLiteral("---")).join(QStringLiteral(" | ")) +
                 QStringLiteral(" |");
    for (qsizetype i = 1; i < table.rows.size(); ++i) lines << tableRow(table.rows[i], width);
    return lines.join(u'\n');
}

}  // namespace

QString documentMarkdown(const DocumentPage& page) {
    struct Piece {
        double top;
        QString text;
    };
    std::vector<Piece> pieces;
    for (const DocumentPage::Paragraph& paragraph : page.paragraphs) {
        const QString text = paragraph.text.trimmed();
        if (!text.isEmpty()) pieces.push_back({paragraph.top, text});
    }
    for (const DocumentPage::List& list : page.lists) {
        QStringList lines;
        for (const DocumentPage::ListItem& item : list.items) {
            const QString marker = trimmedOfSpaces(item.marker);
            const QString text = item.text.trimmed();
            const QString line = (marker.isEmpty() ? QStringLiteral("-") : marker) + u' ' + text;
            if (line.size() > 2) lines << line;
        }
        if (!lines.isEmpty()) pieces.push_back({list.top, lines.join(u'\n')});
    }
    for (const DocumentPage::Table& table : page.tables)
        if (const auto text = tableMarkdown(table)) pieces.push_back({table.top, *text});
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.top > b.top; });

    QString out;
    if (const QString title = page.title.trimmed(); !title.isEmpty())
        out = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    QStringList texts;
    for (const Piece& piece : pieces) texts << piece.text;
    out += texts.join(QStringLiteral("\n\n"));
    if (out.trimmed().isEmpty()) out = page.transcript;
    return out.trimmed();
}

FileResult DocumentOCROperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    QImage gray = uprightPage(input, context).convertToFormat(QImage::Format_Grayscale8);
    cv::Mat pixels(gray.height(), gray.width(), CV_8UC1, gray.bits(), size_t(gray.bytesPerLine()));
    const std::vector<RuledTable> tables = takeRuledTables(pixels);
    context.throwIfCancelled();

    std::optional<TextRecogniser> recogniser;
    try {
        recogniser.emplace();
    } catch (const OperationError&) {
        throw OperationError::failedBecause(kStage, QStringLiteral("Text recognition data isn't installed."));
    }
    const std::optional<QList<RecognisedBlock>> blocks = recogniser->recognizePageLayout(gray, context);
    if (!blocks)
        throw OperationError::failedBecause(
            kStage, QStringLiteral("No document found in ") + input.fileName() + u'.');
    const QString markdown = documentMarkdown(readPage(*blocks, tables, gray.width(), gray.height()));
    if (markdown.isEmpty())
        throw OperationError::failedBecause(kStage,
                                            QStringLiteral("No text found in ") + input.fileName() + u'.');

    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("document"), QStringLiteral("md"));
    const QByteArray bytes = markdown.toUtf8();
    writer.write(bytes);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Recognised ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
