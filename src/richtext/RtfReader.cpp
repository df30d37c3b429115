#include "richtext/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <unicode/ucnv.h>

#include <charconv>
#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace zintu {

namespace {

constexpr int kMaxDepth = 256;
// As many cells as a word processor puts in a row; the text of any further cells joins the last.
constexpr int kMaxCellsPerRow = 63;
// Font families given to text, more than any document sets in: the text formats a document keeps
// are told apart by comparing them one by one where only their family differs, so that each new
// family costs as much as those before it. The text of further fonts keeps the default family.
constexpr qsizetype kMaxFamilies = 128;

// The code page a document is in until it names one.
constexpr int kAnsiCodePage = 1252;

// A shape's instructions (shape) hold its text box's text (\shptxt), and nothing else that shows.
enum class Destination { text, skip, fontTable, colorTable, shape };

struct GroupState {
    Destination destination = Destination::text;
    int font = -1;
    double size = 12;  // points
    bool bold = false, italic = false, underline = false;
    bool hidden = false;
    int color = 0;
    int unicodeSkip = 1;
    // The running text the group's text goes to (a header or footer), or the body's (-1).
    int part = -1;
    // Text of a text box or a running part: it goes on where it stands, tables and all read as text.
    bool flat = false;
    // The paragraph's own direction (\rtlpar, \ltrpar), until \pard; Auto takes it from its text.
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

// The running parts a document may have, by the destinations that hold them, and the names of the
// documents they are read into.
struct RunningPartName {
    const char* word;
    const char* name;
};
constexpr RunningPartName kRunningParts[] = {{"header", "header"},       {"headerr", "header-right"},
                                             {"headerl", "header-left"}, {"headerf", "header-first"},
                                             {"footer", "footer"},       {"footerr", "footer-right"},
                                             {"footerl", "footer-left"}, {"footerf", "footer-first"}};
constexpr int kRunningPartCount = int(std::size(kRunningParts));

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The code pages of the character sets a font table names (\fcharsetN); the sets not here (ANSI,
// default, symbol and those no document uses) are in the document's own.
constexpr std::pair<int, int> kCharsetCodePages[] = {
    {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008}, {81, 10002}, {85, 10006}, {86, 10081}, {88, 10029},
    {89, 10007}, {128, 932},  {129, 949},  {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258},
    {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850}};

// 0: the document's own.
int charsetCodePage(long long charset) {
    for (const auto& [set, page] : kCharsetCodePages)
        if (set == charset) return page;
    return 0;
}

// The Windows, DOS and Mac code pages documents are written in, with ICU's names. The Mac code
// pages of Chinese, Japanese and Korean are read as the Windows ones they nearly are, which ICU
// has.
constexpr std::pair<int, const char*> kCodePages[] = {
    {437, "ibm-437"},         {850, "ibm-850"},       {852, "ibm-852"},         {855, "ibm-855"},
    {857, "ibm-857"},         {860, "ibm-860"},       {861, "ibm-861"},         {862, "ibm-862"},
    {863, "ibm-863"},         {864, "ibm-864"},       {865, "ibm-865"},         {866, "ibm-866"},
    {869, "ibm-869"},         {874, "windows-874"},   {932, "windows-932"},     {936, "windows-936"},
    {949, "windows-949"},     {950, "windows-950"},   {1250, "windows-1250"},   {1251, "windows-1251"},
    {1252, "windows-1252"},   {1253, "windows-1253"}, {1254, "windows-1254"},   {1255, "windows-1255"},
    {1256, "windows-1256"},   {1257, "windows-1257"}, {1258, "windows-1258"},   {10000, "windows-10000"},
    {10001, "windows-932"},   {10002, "windows-950"}, {10003, "windows-949"},   {10006, "windows-10006"},
    {10007, "windows-10007"}, {10008, "windows-936"}, {10029, "windows-10029"}, {10081, "windows-10081"},
    {65001, "UTF-8"}};

// Null for a code page not in the list, so that a document naming thousands of them opens no more
// converters than these.
const char* codePageName(int page) {
    for (const auto& [number, name] : kCodePages)
        if (number == page) return name;
    return nullptr;
}

class Reader {
public:
    Reader(const QByteArray& bytes, QTextCursor& cursor)
        : m_bytes(bytes), m_cursor(cursor), m_cellBudget(64 + bytes.size() / 4) {}

    bool read() {
        // White space (or a byte-order mark) may come before the document's group, and before
        // the \rtf that opens it. A fragment without that header, groups and control words
        // alone, is read to its end.
        qsizetype at = m_bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        while (at < m_bytes.size() && isSpace(m_bytes[at])) ++at;
        if (at >= m_bytes.size() || m_bytes[at] != '{') return false;
        qsizetype inside = at + 1;
        while (inside < m_bytes.size() && isSpace(m_bytes[inside])) ++inside;
        const bool header = QByteArrayView(m_bytes).sliced(inside).startsWith("\\rtf");
        if (!header && (inside >= m_bytes.size() || (m_bytes[inside] != '\\' && m_bytes[inside] != '{')))
            return false;
        m_documentCodePage = kAnsiCodePage;
        m_states.append(GroupState());  // outside every group
        if (header) {
            m_states.append(GroupState());
            m_at = inside;
        } else {
            m_at = at;
        }
        while (m_at < m_bytes.size()) {
            if (m_tooManyCells) return false;
            const char c = m_bytes[m_at];
            if (c == '{') {
                flushText();
                m_fallbackLeft = 0;
                m_starred = false;
                if (m_states.size() > kMaxDepth) return false;
                m_states.append(m_states.last());
                ++m_at;
            } else if (c == '}') {
                // The document's last paragraph may end with its group rather than a \par.
                if (header && m_states.size() == 2 && state().destination == Destination::text)
                    endParagraph();
                flushText();
                m_fallbackLeft = 0;
                m_starred = false;
                ++m_at;
                if (m_states.size() == 1) continue;  // a fragment's stray closing brace
                if (state().destination == Destination::fontTable) finishFontEntry();
                m_states.removeLast();
                if (header && m_states.size() == 1) {  // the document's own group ended
                    if (m_tooManyCells) return false;
                    leaveTable();
                    return true;
                }
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                ++m_at;
            } else {
                byte(static_cast<unsigned char>(c));
                ++m_at;
            }
        }
        if (state().destination == Destination::text)
            endParagraph();
        else
            flushText();
        if (m_tooManyCells) return false;
        leaveTable();
        return true;
    }

private:
    GroupState& state() { return m_states.last(); }

    // The converter of a code page, opened once; null for a code page it does not know.
    UConverter* converter(int page) {
        const auto found = m_converters.find(page);
        if (found != m_converters.end()) return found->second.get();
        const char* name = codePageName(page);
        if (!name) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UConverter* opened = ucnv_open(name, &status);
        if (U_FAILURE(status)) opened = nullptr;
        return m_converters.emplace(page, opened).first->second.get();
    }

    // The code page the text being read is in: its font's, else the document's.
    int codePage() {
        const int font = state().font >= 0 ? state().font : m_defaultFont;
        const int page = m_fontCodePages.value(font, 0);
        return page != 0 && converter(page) ? page : m_documentCodePage;
    }

    // `bytes` in the code page (Windows-1252 when it has no converter).
    QString decode(const QByteArray& bytes, int page) {
        UConverter* c = converter(page);
        if (!c) c = converter(kAnsiCodePage);
        if (c) {
            std::vector<UChar> out(size_t(bytes.size()) * 2 + 4);
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(c, out.data(), int32_t(out.size()), bytes.constData(),
                                            int32_t(bytes.size()), &status);
            if (U_SUCCESS(status)) return QString(reinterpret_cast<const QChar*>(out.data()), n);
        }
        return QString::fromLatin1(bytes);
    }

    // A character of text that a \uN may stand in for: false when it is the \uN's fallback,
    // which is left out.
    bool takeCharacter() {
        if (m_fallbackLeft <= 0) return true;
        --m_fallbackLeft;
        return false;
    }

    // A byte of text in the code page, or a byte of a font name in the font table.
    void byte(unsigned char b) {
        if (!takeCharacter()) return;
        switch (state().destination) {
            case Destination::skip:
            case Destination::shape:
            case Destination::colorTable:
                if (b == ';' && state().destination == Destination::colorTable) {
                    m_colors.append(m_color);
                    m_color = QColor(Qt::black);
                }
                return;
            case Destination::fontTable:
                if (b == ';')
                    finishFontEntry();
                else
                    m_fontName.append(char(b));
                return;
            case Destination::text:
                if (!state().hidden) m_pendingBytes.append(char(b));
                return;
        }
    }

    void finishFontEntry() {
        if (m_fontNumber < 0) return;
        if (m_fontCodePage != 0) m_fontCodePages.insert(m_fontNumber, m_fontCodePage);
        const QByteArray name = m_fontName.trimmed();
        m_fontName.clear();
        if (name.isEmpty()) return;
        const int page =
            m_fontCodePage != 0 && converter(m_fontCodePage) ? m_fontCodePage : m_documentCodePage;
        m_fonts.insert(m_fontNumber, decode(name, page));
    }

    void flushBytes() {
        if (m_pendingBytes.isEmpty()) return;
        m_text += decode(m_pendingBytes, codePage());
        m_pendingBytes.clear();
    }

    void flushText() {
        flushBytes();
        if (m_text.isEmpty()) return;
        const GroupState& s = state();
        QTextCharFormat format;
        const QString family = m_fonts.value(s.font);
        if (!family.isEmpty() && (m_families.contains(family) || m_families.size() < kMaxFamilies)) {
            m_families.insert(family);
            format.setFontFamilies({family});
        }
        format.setFontPointSize(s.size);
        format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(s.italic);
        format.setFontUnderline(s.underline);
        if (s.color > 0 && s.color < m_colors.size()) format.setForeground(m_colors[s.color]);
        if (s.part >= 0) {
            runningCursor(s.part).insertText(m_text, format);
        } else if (m_inTable) {
            Cell* cell = enterCell();
            if (!cell) return;
            cell->append({m_text, format});
        } else {
            leaveTable();
            m_cursor.insertText(m_text, format);
        }
        m_text.clear();
    }

    void text(const QString& text) {
        if (state().destination != Destination::text || state().hidden) return;
        flushBytes();
        m_text += text;
    }

    // A character written as a control word or symbol.
    void character(const QString& c) {
        if (takeCharacter()) text(c);
    }

    void control() {
        ++m_at;  // the backslash
        if (m_at >= m_bytes.size()) return;
        const char c = m_bytes[m_at];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_at;
            switch (c) {
                case '\'': {
                    const char* hex = m_bytes.constData() + m_at;
                    const char* end = hex + std::min<qsizetype>(2, m_bytes.size() - m_at);
                    unsigned value = 0;
                    if (std::from_chars(hex, end, value, 16).ptr != hex + 2) return;
                    m_at += 2;
                    byte(static_cast<unsigned char>(value));
                    return;
                }
                case '*':
                    // A destination a reader may pass over: kept only when it is one this reader knows.
                    m_starredFrom = state().destination;
                    m_starred = true;
                    state().destination = Destination::skip;
                    return;
                case '~':
                    character(QStringLiteral("\u00A0"));
                    return;
                case '-':
                    takeCharacter();
                    return;
                case '_':
                    character(QStringLiteral("\u2011"));
                    return;
                case '\r':
                case '\n':
                    paragraph();
                    return;
                default:
                    if (state().destination == Destination::text) byte(static_cast<unsigned char>(c));
                    return;
            }
        }
        const qsizetype start = m_at;
        while (m_at < m_bytes.size() && std::isalpha(static_cast<unsigned char>(m_bytes[m_at]))) ++m_at;
        const QByteArray word = m_bytes.mid(start, m_at - start);
        // The parameter's digits, however many, are all read; its value stops at what an int holds.
        bool hasParameter = false;
        long long parameter = 0;
        const bool negative = m_at + 1 < m_bytes.size() && m_bytes[m_at] == '-' &&
                              std::isdigit(static_cast<unsigned char>(m_bytes[m_at + 1]));
        if (negative) ++m_at;
        while (m_at < m_bytes.size() && std::isdigit(static_cast<unsigned char>(m_bytes[m_at]))) {
            hasParameter = true;
            parameter = std::min<long long>(parameter * 10 + (m_bytes[m_at] - '0'), INT_MAX);
            ++m_at;
        }
        if (negative) parameter = -parameter;
        if (m_at < m_bytes.size() && m_bytes[m_at] == ' ') ++m_at;
        if (std::exchange(m_starred, false) && m_starredFrom == Destination::text &&
            (word == "shpinst" || runningPart(word) >= 0))
            state().destination = Destination::text;
        keyword(word, hasParameter, parameter);
    }

    void paragraph() {
        m_fallbackLeft = 0;
        if (state().destination != Destination::text || state().hidden) return;
        endParagraph();
        text(QStringLiteral("\n"));
    }

    // Gives the paragraph that ends here the direction its properties name: the text before is
    // placed first, and the break after it, which starts the next paragraph, only with later text.
    void endParagraph() {
        flushText();
        const GroupState& s = state();
        if (s.part >= 0) {
            setDirection(runningCursor(s.part), s.direction);
        } else if (m_inTable) {
            // Only a cell that is open has a paragraph to end: after \row (the document may end
            // there) the next row starts with its text, not with an empty row.
            if (m_rows.isEmpty() || m_rowEnded) return;
            if (Cell* cell = enterCell()) cell->append({{}, {}, s.direction});
        } else {
            leaveTable();
            setDirection(m_cursor, s.direction);
        }
    }

    static void setDirection(QTextCursor& cursor, Qt::LayoutDirection direction) {
        if (cursor.blockFormat().layoutDirection() == direction) return;
        QTextBlockFormat format;
        format.setLayoutDirection(direction);
        cursor.mergeBlockFormat(format);
    }

    // Tables: a paragraph marked \intbl is in the cell that \cell ends, in the row that \row ends;
    // \trowd starts a row's description, with a \cellx for each of its cells. A table's text is
    // gathered until the text leaves it and the table is then made whole: a table grown a row at a
    // time is laid out anew for every row. It is as wide as its widest row, up to the cap. Every
    // cell it will hold, padding included, counts against a budget of one for every four bytes of
    // the document (a plain paragraph costs as much), so that short rows below a wide one cannot
    // multiply it: a document needing more rows than that is not read, and a row wider than the
    // budget allows puts the text of its further cells in its last.
    // A run without text and with a direction ends a paragraph of the cell: the direction is that
    // paragraph's.
    struct Run {
        QString text;
        QTextCharFormat format;
        std::optional<Qt::LayoutDirection> direction = std::nullopt;
    };
    using Cell = QList<Run>;

    bool spendCells(qsizetype cells) {
        m_cellBudget -= cells;
        if (m_cellBudget < 0) m_tooManyCells = true;
        return !m_tooManyCells;
    }

    // The cell text goes to now; null once the budget is spent.
    Cell* enterCell() {
        if (m_rows.isEmpty() || m_rowEnded) {
            const int columns =
                m_rows.isEmpty() ? std::clamp(m_describedCells, 1, kMaxCellsPerRow) : m_columns;
            if (!spendCells(columns)) return nullptr;
            m_columns = columns;
            m_rows.append(QList<Cell>());
            m_column = 0;
            m_rowEnded = false;
        }
        const qsizetype widening = qsizetype(m_rows.size()) * (m_column + 1 - m_columns);
        if (m_column >= m_columns && widening <= m_cellBudget) {
            spendCells(widening);
            m_columns = m_column + 1;
        }
        QList<Cell>& row = m_rows.last();
        const int column = std::min(m_column, m_columns - 1);
        if (row.size() <= column) row.resize(column + 1);
        return &row[column];
    }

    void leaveTable() {
        if (m_rows.isEmpty()) return;
        const QList<QList<Cell>> rows = std::exchange(m_rows, {});
        QTextTable* table = m_cursor.insertTable(int(rows.size()), m_columns);
        for (int row = 0; row < rows.size(); ++row) {
            for (int column = 0; column < rows[row].size(); ++column) {
                QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
                for (const Run& run : rows[row][column]) {
                    if (run.direction)
                        setDirection(cursor, *run.direction);
                    else
                        cursor.insertText(run.text, run.format);
                }
            }
        }
        m_cursor = table->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
    }

    void endCell() {
        m_fallbackLeft = 0;
        // The cell's last paragraph ends with it.
        endParagraph();
        if (!enterCell()) return;
        if (m_column + 1 < kMaxCellsPerRow)
            ++m_column;
        else
            text(QStringLiteral("\t"));  // a cell past the cap: its text follows the last cell's
    }

    void endRow() {
        m_fallbackLeft = 0;
        flushText();
        if (m_rows.isEmpty()) return;
        m_rowEnded = true;
        m_column = 0;
    }

    void setInTable(bool inTable) {
        if (inTable == m_inTable) return;
        flushText();
        m_inTable = inTable;
    }

    void keyword(const QByteArray& word, bool hasParameter, long long parameter) {
        GroupState& s = state();
        const bool on = !hasParameter || parameter != 0;
        // Paragraph properties start again at \pard, which ends a table too (below).
        if (word == "pard") s.direction = Qt::LayoutDirectionAuto;
        if (word == "bin") {
            // Raw bytes, as many as the parameter says: never read as text or groups. A count past
            // the end ends the data there.
            takeCharacter();
            flushText();
            m_at += std::clamp<qsizetype>(hasParameter ? qsizetype(parameter) : 0, 0, m_bytes.size() - m_at);
        } else if (word == "par" || word == "sect" || word == "page") {
            paragraph();
        } else if (word == "line") {
            // A tab or line break ends a \uN's fallback rather than being taken for it: writers that
            // give none before one are common, and what follows is kept.
            m_fallbackLeft = 0;
            text(QStringLiteral("\u2028"));
        } else if (word == "tab") {
            m_fallbackLeft = 0;
            text(QStringLiteral("\t"));
        } else if (word == "u" && hasParameter) {
            long long unit = parameter;
            if (unit < 0) unit += 65536;
            if (s.destination == Destination::text && !s.hidden && unit >= 0 && unit <= 0xFFFF) {
                flushBytes();
                m_text += QChar(char16_t(unit));
            }
            m_fallbackLeft = s.unicodeSkip;
        } else if (word == "uc" && hasParameter) {
            s.unicodeSkip = int(std::clamp<long long>(parameter, 0, 8));
        } else if (word == "ansicpg" && hasParameter) {
            flushText();
            if (converter(int(parameter))) m_documentCodePage = int(parameter);
        } else if (word == "ansi" || word == "mac" || word == "pc" || word == "pca") {
            flushText();
            m_documentCodePage = word == "mac"   ? 10000
                                 : word == "pc"  ? 437
                                 : word == "pca" ? 850
                                                 : kAnsiCodePage;
        } else if (word == "deff" && hasParameter) {
            m_defaultFont = int(parameter);
        } else if (word == "v") {
            flushText();
            s.hidden = on;
        } else if (word == "b") {
            flushText();
            s.bold = on;
        } else if (word == "i") {
            flushText();
            s.italic = on;
        } else if (word == "ul") {
            flushText();
            s.underline = on;
        } else if (word == "ulnone") {
            flushText();
            s.underline = false;
        } else if (word == "plain") {
            flushText();
            s.bold = s.italic = s.underline = s.hidden = false;
            s.size = 12;
        } else if (word == "fs" && hasParameter) {
            flushText();
            s.size = std::clamp(double(parameter) / 2, 1.0, 400.0);
        } else if (word == "f" && hasParameter) {
            if (s.destination == Destination::fontTable) {
                finishFontEntry();
                m_fontNumber = int(parameter);
                m_fontCodePage = 0;
            } else {
                flushText();
                s.font = int(parameter);
            }
        } else if (word == "fcharset" && hasParameter && s.destination == Destination::fontTable) {
            if (m_fontCodePage == 0) m_fontCodePage = charsetCodePage(parameter);
        } else if (word == "cpg" && hasParameter && s.destination == Destination::fontTable) {
            m_fontCodePage = int(parameter);  // a font's own code page says more than its character set
        } else if (word == "cf" && hasParameter) {
            flushText();
            s.color = int(parameter);
        } else if (word == "red" && hasParameter) {
            m_color.setRed(int(std::clamp<long long>(parameter, 0, 255)));
        } else if (word == "green" && hasParameter) {
            m_color.setGreen(int(std::clamp<long long>(parameter, 0, 255)));
        } else if (word == "blue" && hasParameter) {
            m_color.setBlue(int(std::clamp<long long>(parameter, 0, 255)));
        } else if (word == "fonttbl") {
            s.destination = Destination::fontTable;
        } else if (word == "colortbl") {
            s.destination = Destination::colorTable;
            m_colors.clear();
            m_color = QColor(Qt::black);
        } else if (const int part = runningPart(word); part >= 0) {
            // Each running part is read once, from where it first appears; it goes on every page,
            // not in the body.
            flushText();
            if (s.destination != Destination::text || s.part >= 0 || m_parts[part]) {
                s.destination = Destination::skip;
            } else {
                s.part = part;
                s.flat = true;
                runningCursor(part);
            }
        } else if (word == "rtlpar" || word == "ltrpar") {
            s.direction = word == "rtlpar" ? Qt::RightToLeft : Qt::LeftToRight;
        } else if (word == "titlepg") {
            m_titlePage = true;
        } else if (word == "facingp") {
            m_facingPages = true;
        } else if (word == "shpinst") {
            if (s.destination == Destination::text) s.destination = Destination::shape;
        } else if (word == "shptxt") {
            // A text box's text goes on where its shape is anchored.
            if (s.destination == Destination::shape) {
                flushText();
                s.destination = Destination::text;
                s.flat = true;
            }
        } else if (word == "stylesheet" || word == "info" || word == "pict" || word == "shprslt" ||
                   word == "object" || word == "fldinst" || word == "listtable" ||
                   word == "listoverridetable" || word == "rsidtbl" || word == "generator" ||
                   word == "themedata" || word == "colorschememapping" || word == "latentstyles" ||
                   word == "datastore" || word == "xmlnstbl" || word == "filetbl" || word == "revtbl" ||
                   word == "pgdsctbl" || word == "nonesttables") {
            s.destination = Destination::skip;
        } else if (s.destination != Destination::text || s.flat) {
            // Table keywords in a skipped destination (a nested table's description) describe nothing
            // shown; in a text box or running part, its text stays where it is.
        } else if (word == "trowd") {
            m_describedCells = 0;
        } else if (word == "cellx") {
            m_describedCells = std::min(m_describedCells + 1, kMaxCellsPerRow);
        } else if (word == "intbl") {
            setInTable(true);
        } else if (word == "itap" && hasParameter) {
            setInTable(parameter > 0);
        } else if (word == "pard") {
            setInTable(false);
        } else if (word == "cell") {
            m_inTable = true;
            endCell();
        } else if (word == "row") {
            endRow();
        } else if (word == "nestcell") {
            // A table inside a cell is read as the outer cell's text, its cells apart by tabs and its
            // rows by lines.
            text(QStringLiteral("\t"));
        } else if (word == "nestrow") {
            text(QStringLiteral("\n"));
        } else if (word == "emdash") {
            character(QStringLiteral("\u2014"));
        } else if (word == "endash") {
            character(QStringLiteral("\u2013"));
        } else if (word == "bullet") {
            character(QStringLiteral("\u2022"));
        } else if (word == "lquote") {
            character(QStringLiteral("\u2018"));
        } else if (word == "rquote") {
            character(QStringLiteral("\u2019"));
        } else if (word == "ldblquote") {
            character(QStringLiteral("\u201C"));
        } else if (word == "rdblquote") {
            character(QStringLiteral("\u201D"));
        }
    }

    static int runningPart(const QByteArray& word) {
        for (int i = 0; i < kRunningPartCount; ++i)
            if (word == kRunningParts[i].word) return i;
        return -1;
    }

    QTextCursor& runningCursor(int part) {
        if (!m_parts[part]) {
            m_parts[part] = std::make_unique<QTextDocument>();
            m_parts[part]->setUndoRedoEnabled(false);
            m_partCursors[part] = QTextCursor(m_parts[part].get());
        }
        return m_partCursors[part];
    }

public:
    // Gives the running parts the pages show to the document read, under the names runningText
    // looks for: the general one (\header, else \headerr, the right pages' that Word writes for
    // every page, else \headerl), the first page's when the document has a title page (\titlepg)
    // and the left pages' when it has facing pages (\facingp).
    void attachRunningParts(QTextDocument& document) {
        for (const bool footer : {false, true}) {
            const int base = footer ? 4 : 0;
            const QString kind = footer ? QStringLiteral("footer") : QStringLiteral("header");
            std::unique_ptr<QTextDocument> general = std::move(m_parts[base]);
            if (!general) general = std::move(m_parts[base + 1]);
            std::unique_ptr<QTextDocument> left = std::move(m_parts[base + 2]);
            if (!general && !m_facingPages) general = std::move(left);
            std::unique_ptr<QTextDocument> first = std::move(m_parts[base + 3]);
            const auto attach = [&](std::unique_ptr<QTextDocument>& part, const QString& name, bool shown) {
                if (!part || !shown) return;
                // The paragraph mark that ends the part's last paragraph starts no line of its own.
                QTextCursor end(part.get());
                end.movePosition(QTextCursor::End);
                if (end.block().text().isEmpty() && end.block().previous().isValid())
                    end.deletePreviousChar();
                part->setObjectName(name);
                part->setParent(&document);
                part.release();
            };
            attach(general, kind, true);
            attach(first, kind + QStringLiteral("-first"), m_titlePage);
            attach(left, kind + QStringLiteral("-left"), m_facingPages);
        }
    }

private:
    struct CloseConverter {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };

    const QByteArray& m_bytes;
    QTextCursor& m_cursor;
    qsizetype m_at = 0;
    QList<GroupState> m_states;
    std::map<int, std::unique_ptr<UConverter, CloseConverter>> m_converters;
    int m_documentCodePage = kAnsiCodePage;
    QByteArray m_pendingBytes;
    QString m_text;
    int m_fallbackLeft = 0;  // characters of the last \uN's fallback still to leave out
    QHash<int, QString> m_fonts;
    QHash<int, int> m_fontCodePages;
    QSet<QString> m_families;  // given to text so far
    int m_defaultFont = -1;
    int m_fontNumber = -1;
    int m_fontCodePage = 0;  // of the font table entry being read
    QByteArray m_fontName;
    QList<QColor> m_colors;
    QColor m_color = QColor(Qt::black);
    bool m_inTable = false;
    int m_describedCells = 0;
    QList<QList<Cell>> m_rows;  // of the table being read; empty outside tables
    int m_columns = 0;
    int m_column = 0;
    bool m_rowEnded = false;
    qsizetype m_cellBudget;
    bool m_tooManyCells = false;
    // "\*" was the last control word: the destination it made skipped, and what it was before.
    bool m_starred = false;
    Destination m_starredFrom = Destination::text;
    std::unique_ptr<QTextDocument> m_parts[kRunningPartCount];
    QTextCursor m_partCursors[kRunningPartCount];
    bool m_titlePage = false, m_facingPages = false;
};

}  // namespace

bool readRTF(const QByteArray& bytes, QTextCursor& cursor) {
    // Within one edit block the cursor does not lay its line out again after each run it inserts,
    // which would make a long paragraph of many runs cost the square of its length.
    cursor.beginEditBlock();
    Reader reader(bytes, cursor);
    const bool read = reader.read();
    cursor.endEditBlock();
    if (read && cursor.document()) reader.attachRunningParts(*cursor.document());
    return read;
}

}  // namespace zintu

namespace zintu {

namespace {

QString runningName(RunningPart part, const char* side) {
    return (part == RunningPart::footer ? QStringLiteral("footer") : QStringLiteral("header")) +
           QLatin1String(side);
}

const QTextDocument* runningPartNamed(const QTextDocument& document, const QString& name) {
    return document.findChild<QTextDocument*>(name, Qt::FindDirectChildrenOnly);
}

}  // namespace

const QTextDocument* runningText(const QTextDocument& document, RunningPart part, int page) {
    if (page == 1)
        if (const QTextDocument* first = runningPartNamed(document, runningName(part, "-first")))
            return first;
    // A left page's own is there only when the document has facing pages.
    if (page % 2 == 0)
        if (const QTextDocument* left = runningPartNamed(document, runningName(part, "-left"))) return left;
    return runningPartNamed(document, runningName(part, ""));
}

QString plainTextWithRunningText(const QTextDocument& document) {
    const auto texts = [&document](RunningPart part) {
        QStringList found;
        for (const char* side : {"-first", "", "-left"}) {
            const QTextDocument* running = runningPartNamed(document, runningName(part, side));
            const QString text = running ? running->toPlainText().trimmed() : QString();
            if (!text.isEmpty() && !found.contains(text)) found.append(text);
        }
        return found;
    };
    QStringList all = texts(RunningPart::header);
    all.append(document.toPlainText());
    all.append(texts(RunningPart::footer));
    return all.join(u'\n');
}

}  // namespace zintu
