#include "richtext/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTable>

#include <unicode/ucnv.h>

#include <memory>
#include <utility>

namespace zintu {

namespace {

constexpr int kMaxDepth = 256;
// As many cells as a word processor puts in a row; the text of any further cells joins the last.
constexpr int kMaxCellsPerRow = 63;

enum class Destination { text, skip, fontTable, colorTable };

struct GroupState {
    Destination destination = Destination::text;
    int font = -1;
    double size = 12;  // points
    bool bold = false, italic = false, underline = false;
    int color = 0;
    int unicodeSkip = 1;
};

class Reader {
public:
    Reader(const QByteArray& bytes, QTextCursor& cursor)
        : m_bytes(bytes), m_cursor(cursor), m_cellBudget(64 + bytes.size() / 4) {}

    bool read() {
        if (!m_bytes.startsWith("{\\rtf")) return false;
        setCodePage(1252);
        m_states.append(GroupState());
        while (m_at < m_bytes.size()) {
            if (m_tooManyCells) return false;
            const char c = m_bytes[m_at];
            if (c == '{') {
                flushText();
                if (m_states.size() > kMaxDepth) return false;
                m_states.append(m_states.last());
                ++m_at;
            } else if (c == '}') {
                flushText();
                if (state().destination == Destination::fontTable) finishFontEntry();
                m_states.removeLast();
                ++m_at;
                if (m_states.isEmpty()) {  // the document's own group ended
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
        flushText();
        if (m_tooManyCells) return false;
        leaveTable();
        return true;
    }

private:
    GroupState& state() { return m_states.last(); }

    void setCodePage(int page) {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = page == 65001 ? QByteArray("UTF-8") : "windows-" + QByteArray::number(page);
        UConverter* converter = ucnv_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            converter = ucnv_open("windows-1252", &status);
        }
        if (U_FAILURE(status)) return;
        m_converter.reset(converter);
    }

    // A byte of text in the code page, or a byte of a font name in the font table.
    void byte(unsigned char b) {
        if (m_skipBytes > 0) {
            --m_skipBytes;
            return;
        }
        switch (state().destination) {
            case Destination::skip:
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
                m_pendingBytes.append(char(b));
                return;
        }
    }

    void finishFontEntry() {
        if (m_fontNumber >= 0 && !m_fontName.trimmed().isEmpty())
            m_fonts.insert(m_fontNumber, QString::fromLatin1(m_fontName.trimmed()));
        m_fontName.clear();
    }

    void flushBytes() {
        if (m_pendingBytes.isEmpty()) return;
        QString text;
        if (m_converter) {
            std::vector<UChar> out(size_t(m_pendingBytes.size()) * 2 + 4);
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n =
                ucnv_toUChars(m_converter.get(), out.data(), int32_t(out.size()), m_pendingBytes.constData(),
                              int32_t(m_pendingBytes.size()), &status);
            if (U_SUCCESS(status)) text = QString(reinterpret_cast<const QChar*>(out.data()), n);
        }
        if (text.isEmpty()) text = QString::fromLatin1(m_pendingBytes);
        m_pendingBytes.clear();
        m_text += text;
    }

    void flushText() {
        flushBytes();
        if (m_text.isEmpty()) return;
        const GroupState& s = state();
        QTextCharFormat format;
        const QString family = m_fonts.value(s.font);
        if (!family.isEmpty()) format.setFontFamilies({family});
        format.setFontPointSize(s.size);
        format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(s.italic);
        format.setFontUnderline(s.underline);
        if (s.color > 0 && s.color < m_colors.size()) format.setForeground(m_colors[s.color]);
        if (m_inTable) {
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
        if (state().destination != Destination::text) return;
        flushBytes();
        m_text += text;
    }

    void control() {
        ++m_at;  // the backslash
        if (m_at >= m_bytes.size()) return;
        const char c = m_bytes[m_at];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_at;
            switch (c) {
                case '\'': {
                    bool ok = false;
                    const int value = m_bytes.mid(m_at, 2).toInt(&ok, 16);
                    m_at += 2;
                    if (ok) byte(static_cast<unsigned char>(value));
                    return;
                }
                case '*':
                    state().destination = Destination::skip;
                    return;
                case '~':
                    text(QStringLiteral("\u00A0"));
                    return;
                case '-':
                    return;
                case '_':
                    text(QStringLiteral("\u2011"));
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
        bool hasParameter = false;
        long long parameter = 0;
        const qsizetype numberStart = m_at;
        if (m_at < m_bytes.size() &&
            (m_bytes[m_at] == '-' || std::isdigit(static_cast<unsigned char>(m_bytes[m_at])))) {
            ++m_at;
            while (m_at < m_bytes.size() && m_at - numberStart < 12 &&
                   std::isdigit(static_cast<unsigned char>(m_bytes[m_at])))
                ++m_at;
            parameter = m_bytes.mid(numberStart, m_at - numberStart).toLongLong(&hasParameter);
        }
        if (m_at < m_bytes.size() && m_bytes[m_at] == ' ') ++m_at;
        keyword(word, hasParameter, parameter);
    }

    void paragraph() {
        if (state().destination == Destination::text) {
            m_skipBytes = 0;
            text(QStringLiteral("\n"));
        }
    }

    // Tables: a paragraph marked \intbl is in the cell that \cell ends, in the row that \row ends;
    // \trowd starts a row's description, with a \cellx for each of its cells. A table's text is
    // gathered until the text leaves it and the table is then made whole: a table grown a row at a
    // time is laid out anew for every row. It is as wide as its widest row, up to the cap. Every
    // cell it will hold, padding included, counts against a budget of one for every four bytes of
    // the document (a plain paragraph costs as much), so that short rows below a wide one cannot
    // multiply it: a document needing more rows than that is not read, and a row wider than the
    // budget allows puts the text of its further cells in its last.
    struct Run {
        QString text;
        QTextCharFormat format;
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
                for (const Run& run : rows[row][column]) cursor.insertText(run.text, run.format);
            }
        }
        m_cursor = table->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
    }

    void endCell() {
        flushText();
        if (!enterCell()) return;
        if (m_column + 1 < kMaxCellsPerRow)
            ++m_column;
        else
            text(QStringLiteral("\t"));  // a cell past the cap: its text follows the last cell's
    }

    void endRow() {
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
        if (word == "par" || word == "sect" || word == "page") {
            paragraph();
        } else if (word == "line") {
            text(QStringLiteral("\u2028"));
        } else if (word == "tab") {
            text(QStringLiteral("\t"));
        } else if (word == "u" && hasParameter) {
            long long unit = parameter;
            if (unit < 0) unit += 65536;
            if (s.destination == Destination::text && unit >= 0 && unit <= 0xFFFF) {
                flushBytes();
                m_text += QChar(char16_t(unit));
            }
            m_skipBytes = s.unicodeSkip;
        } else if (word == "uc" && hasParameter) {
            s.unicodeSkip = int(std::clamp<long long>(parameter, 0, 8));
        } else if (word == "ansicpg" && hasParameter) {
            setCodePage(int(parameter));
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
            s.bold = s.italic = s.underline = false;
            s.size = 12;
        } else if (word == "fs" && hasParameter) {
            flushText();
            s.size = std::clamp(double(parameter) / 2, 1.0, 400.0);
        } else if (word == "f" && hasParameter) {
            if (s.destination == Destination::fontTable) {
                finishFontEntry();
                m_fontNumber = int(parameter);
            } else {
                flushText();
                s.font = int(parameter);
            }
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
        } else if (word == "stylesheet" || word == "info" || word == "pict" || word == "header" ||
                   word == "footer" || word == "headerl" || word == "headerr" || word == "footerl" ||
                   word == "footerr" || word == "object" || word == "fldinst" || word == "listtable" ||
                   word == "listoverridetable" || word == "rsidtbl" || word == "generator" ||
                   word == "themedata" || word == "colorschememapping" || word == "latentstyles" ||
                   word == "datastore" || word == "xmlnstbl" || word == "filetbl" || word == "revtbl" ||
                   word == "pgdsctbl" || word == "nonesttables") {
            s.destination = Destination::skip;
        } else if (s.destination != Destination::text) {
            // Table keywords in a skipped destination (a nested table's description) describe nothing
            // shown.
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
            text(QStringLiteral("\u2014"));
        } else if (word == "endash") {
            text(QStringLiteral("\u2013"));
        } else if (word == "bullet") {
            text(QStringLiteral("\u2022"));
        } else if (word == "lquote") {
            text(QStringLiteral("\u2018"));
        } else if (word == "rquote") {
            text(QStringLiteral("\u2019"));
        } else if (word == "ldblquote") {
            text(QStringLiteral("\u201C"));
        } else if (word == "rdblquote") {
            text(QStringLiteral("\u201D"));
        }
    }

    struct CloseConverter {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };

    const QByteArray& m_bytes;
    QTextCursor& m_cursor;
    qsizetype m_at = 0;
    QList<GroupState> m_states;
    std::unique_ptr<UConverter, CloseConverter> m_converter;
    QByteArray m_pendingBytes;
    QString m_text;
    int m_skipBytes = 0;
    QHash<int, QString> m_fonts;
    int m_fontNumber = -1;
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
};

}  // namespace

bool readRTF(const QByteArray& bytes, QTextCursor& cursor) { return Reader(bytes, cursor).read(); }

}  // namespace zintu
