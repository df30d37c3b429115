#include "operations/office/XLSXToCSVOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/office/OfficePackage.h"
#include "platform/XMLWalker.h"
#include "textcodec/DelimitedText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <vector>

namespace zintu {

namespace {

constexpr qint64 kMaxRows = 1048576;
constexpr qint64 kMaxColumns = 16384;
// What the shared strings of one workbook may hold, and the cells of one row, in UTF-8 bytes.
constexpr qint64 kSharedStringsLimit = qint64(256) << 20;
constexpr qint64 kRowLimit = OfficePackage::kHeldPartLimit / 2;
// CSV gathered before it is written.
constexpr qsizetype kOutputPiece = qsizetype(1) << 16;

struct SheetRef {
    QString name;
    QString path;
};

OperationError tooLarge(const QString& fileName) {
    return OperationError::unsupportedInput(fileName + QStringLiteral(" is too large to process."));
}

QString sheetFileName(const QString& sheetName, const QString& fallback) {
    QString name = sheetName;
    for (QChar& c : name)
        if (QStringView(u"/\\:?*\"<>|").contains(c)) c = u'_';
    name = name.trimmed();
    return name.isEmpty() ? fallback : name;
}

// An integer of an optional sign and digits only, its size saturated at `ceiling`, so that a run
// of digits of any length reads as at least that; none for anything else.
int unitOf(QChar c) { return c.unicode(); }
int unitOf(char c) { return uchar(c); }

template <class Text>
std::optional<qint64> decimal(Text text, qint64 ceiling) {
    bool negative = false;
    if (!text.isEmpty() && (unitOf(text.front()) == '+' || unitOf(text.front()) == '-')) {
        negative = unitOf(text.front()) == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (auto c : text) {
        const int unit = unitOf(c);
        if (unit < '0' || unit > '9') return std::nullopt;
        value = std::min(ceiling, value * 10 + (unit - '0'));
    }
    return negative ? -value : value;
}

template <class Text>
qint64 columnIndex(Text reference) {
    qint64 value = 0;
    for (auto c : reference) {
        const int u = unitOf(c);
        if (u >= 'A' && u <= 'Z') {
            value = value * 26 + (u - 'A' + 1);
        } else if (u >= 'a' && u <= 'z') {
            value = value * 26 + (u - 'a' + 1);
        } else {
            break;
        }
        if (value > kMaxColumns) return -1;
    }
    return std::max<qint64>(value - 1, 0);
}

// The workbook's sheets as it lists them, each with the part its relationship names. `damaged`
// tells a list cut short by damage: more sheets may have followed.
QList<SheetRef> workbookSheets(const OfficePackage& package, const QString& workbook, bool& damaged) {
    QHash<QString, QString> targets;
    for (const OfficeRelationship& relationship : package.relationships(workbook))
        if (!relationship.external) targets.insert(relationship.id, relationship.target);
    QList<SheetRef> sheets;
    qsizetype listed = 0;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) {
        if (!officens::matches(element.uri, officens::spreadsheet) || element.local != u"sheet") return;
        if (element.attributes.isEmpty()) return;
        ++listed;
        QString id = element.attribute(officens::relationships, u"id");
        if (id.isNull()) id = element.attribute(officens::strictForm(officens::relationships), u"id");
        if (id.isNull()) id = element.attribute({}, u"id");
        const auto target = targets.constFind(id);
        if (id.isNull() || target == targets.constEnd()) return;
        QString name = element.attribute({}, u"name");
        if (name.isNull()) name = QStringLiteral("Sheet") + QString::number(sheets.size() + 1);
        sheets.append({name, *target});
    };
    const auto outcome = package.walk(workbook, walker);
    if (outcome == OfficePackage::Outcome::missing || outcome == OfficePackage::Outcome::unreadable)
        throw OperationError::unsupportedInput(package.fileName() +
                                               QStringLiteral(" is missing its workbook part."));
    damaged = outcome != OfficePackage::Outcome::done;
    return sheets;
}

// The shared strings as UTF-8, each the text of its runs; phonetic guides are readings, not the
// value.
QList<QByteArray> sharedStrings(const OfficePackage& package, const QString& workbook) {
    QString part = QStringLiteral("xl/sharedStrings.xml");
    for (const OfficeRelationship& relationship : package.relationships(workbook))
        if (!relationship.external && relationship.type.endsWith(u"/sharedStrings"))
            part = relationship.target;
    QList<QByteArray> strings;
    QByteArray buffer;
    int inText = 0;
    qsizetype textStart = 0;  // where the run's text being read starts in `buffer`
    int inPhonetic = 0;
    qint64 held = 0;
    bool overflow = false;
    XMLWalker walker;
    walker.onElementBytes = [&](const XMLWalker::ElementBytes& element) {
        if (!officens::matches(element.uri, officens::spreadsheet)) return;
        if (element.local == "si") {
            buffer.clear();
        } else if (element.local == "t") {
            if (inText++ == 0) textStart = buffer.size();
        } else if (element.local == "rPh") {
            ++inPhonetic;
        }
    };
    walker.onElementEndBytes = [&](QByteArrayView uri, QByteArrayView local) {
        if (!officens::matches(uri, officens::spreadsheet)) return;
        if (local == "t") {
            inText = std::max(0, inText - 1);
            // Each run's text is escaped on its own: an escape never spans two runs.
            if (inText == 0 && !overflow && textStart < buffer.size()) {
                QByteArray run = buffer.mid(textStart);
                decodeSpreadsheetEscapes(run);
                buffer.truncate(textStart);
                buffer.append(run);
            }
        } else if (local == "rPh") {
            inPhonetic = std::max(0, inPhonetic - 1);
        } else if (local == "si") {
            held += 32 + buffer.size();
            if (held > kSharedStringsLimit) overflow = true;
            if (!overflow) strings.append(std::exchange(buffer, QByteArray()));
        }
    };
    walker.onTextBytes = [&](QByteArrayView text) {
        if (inText && !inPhonetic && !overflow) {
            buffer.append(text);
            if (buffer.size() > kSharedStringsLimit) overflow = true;
        }
    };
    // Damaged shared strings read as what was found, and the file is reported damaged: the cells
    // of the strings after the damage come out empty. Strings that can't be unpacked at all would
    // empty every text cell, so they fail the file.
    const auto outcome = package.walk(part, walker, [&] { return overflow; });
    if (overflow) throw tooLarge(package.fileName());
    if (outcome == OfficePackage::Outcome::unreadable)
        throw OperationError::failedBecause(
            QStringLiteral("unzip"),
            QStringLiteral("Couldn't unpack ") + part + QStringLiteral(" of ") + package.fileName() + u'.');
    return strings;
}

// One worksheet's rows written as CSV as they are read. Rows without a value are held back as
// their widths until a row with one follows, so that trailing empty rows are never written. The
// reader works on the part's UTF-8 as the parser hands it over: no cell becomes a string of its
// own. It writes through `write`, which counts against the output's budget. A sheet damaged part
// way gives the rows before the damage (the package notes it); one that can't be unpacked fails.
class SheetReader {
public:
    using Write = std::function<void(QByteArrayView)>;
    SheetReader(const OfficePackage& package, const QList<QByteArray>& shared, Write write)
        : m_package(package), m_shared(shared), m_write(std::move(write)), m_fileName(package.fileName()) {}

    void read(const SheetRef& sheet) {
        m_knownNamespace = nullptr;
        XMLWalker walker;
        walker.onElementBytes = [this](const XMLWalker::ElementBytes& element) { start(element); };
        walker.onElementEndBytes = [this](QByteArrayView uri, QByteArrayView local) { end(uri, local); };
        walker.onTextBytes = [this](QByteArrayView text) {
            if (m_inValue || (m_inInline && m_inText && !m_inPhonetic)) {
                m_cellText.append(text);
                if (m_cellText.size() > kRowLimit) m_error = tooLarge(m_fileName);
            }
        };
        const auto outcome = m_package.walk(sheet.path, walker, [this] { return m_error.has_value(); });
        if (m_error) throw *m_error;
        if (outcome == OfficePackage::Outcome::unreadable)
            throw OperationError::failedBecause(QStringLiteral("unzip"),
                                                QStringLiteral("Couldn't unpack sheet “") + sheet.name +
                                                    QStringLiteral("” of ") + m_fileName + u'.');
        flushRow();
        writeOut(true);
        if (m_error) throw *m_error;
    }

    qint64 rows() const { return m_written; }

private:
    enum class CellType { value, shared, boolean };
    // One cell of the row being read: its bytes in m_row.
    struct Cell {
        qint64 column;
        qsizetype at;
        qsizetype size;
    };

    // The parser keeps one copy of each URI for the whole part, so the one that matched is
    // known again by its address.
    bool inSheetNamespace(QByteArrayView uri) {
        if (uri.data() && uri.data() == m_knownNamespace) return true;
        if (!officens::matches(uri, officens::spreadsheet)) return false;
        m_knownNamespace = uri.data();
        return true;
    }

    void start(const XMLWalker::ElementBytes& element) {
        if (m_error || !inSheetNamespace(element.uri)) return;
        const QByteArrayView name = element.local;
        if (name == "row") {
            const auto number = decimal(element.attribute({}, "r"), kMaxRows + 1);
            m_rowNumber = number ? *number : m_total + 1;
            if (m_rowNumber > kMaxRows) m_error = pastLastRow();
        } else if (name == "c") {
            const QByteArrayView type = element.attribute({}, "t");
            m_cellType = type == "s" ? CellType::shared : type == "b" ? CellType::boolean : CellType::value;
            m_cellText.resize(0);
            m_inValue = m_inInline = m_inText = false;
            m_inPhonetic = 0;
            const QByteArrayView reference = element.attribute({}, "r");
            m_column = reference.isNull() ? m_highest + 1 : columnIndex(reference);
            if (m_column < 0 || m_column >= kMaxColumns)
                m_error = OperationError::unsupportedInput(
                    m_fileName + QStringLiteral(" has a cell past column XFD, the last a worksheet has."));
        } else if (name == "v") {
            m_inValue = true;
        } else if (name == "is") {
            m_inInline = true;
        } else if (name == "t") {
            m_inText = true;
        } else if (name == "rPh") {
            ++m_inPhonetic;
        }
    }

    void end(QByteArrayView uri, QByteArrayView name) {
        if (m_error || !inSheetNamespace(uri)) return;
        if (name == "v") {
            m_inValue = false;
        } else if (name == "is") {
            m_inInline = false;
        } else if (name == "t") {
            m_inText = false;
        } else if (name == "rPh") {
            m_inPhonetic = std::max(0, m_inPhonetic - 1);
        } else if (name == "c") {
            endCell();
        } else if (name == "row") {
            flushRow();
        }
    }

    QByteArrayView cellText() const {
        if (m_cellType == CellType::shared) {
            const auto index = decimal(QByteArrayView(m_cellText), std::numeric_limits<qint64>::max() / 10);
            if (!index || *index < 0 || *index >= m_shared.size()) return {};
            return m_shared.at(*index);
        }
        if (m_cellType == CellType::boolean) return m_cellText == "1" ? "TRUE" : "FALSE";
        return m_cellText;
    }

    void endCell() {
        if (m_cellType == CellType::value) decodeSpreadsheetEscapes(m_cellText);
        const QByteArrayView value = cellText();
        auto place = m_cells.end();
        if (!m_cells.empty() && m_cells.back().column >= m_column)
            place = std::lower_bound(m_cells.begin(), m_cells.end(), m_column,
                                     [](const Cell& cell, qint64 column) { return cell.column < column; });
        const bool existing = place != m_cells.end() && place->column == m_column;
        m_highest = std::max(m_highest, m_column);
        // An empty value leaves what the same cell said before it; a later one replaces it (its
        // bytes stay in the row, counted, until the row is written).
        if (value.isEmpty() && existing) return;
        const Cell cell{m_column, m_row.size(), value.size()};
        m_row.append(value);
        if (m_row.size() > kRowLimit) m_error = tooLarge(m_fileName);
        if (existing)
            *place = cell;
        else
            m_cells.insert(place, cell);
    }

    OperationError pastLastRow() const {
        return OperationError::unsupportedInput(
            m_fileName + QStringLiteral(" has a row past 1,048,576, the last a worksheet has."));
    }

    void flushRow() {
        if (m_rowNumber <= 0 || m_error) return;
        while (m_total < m_rowNumber - 1) {
            m_heldBack.append(0);
            ++m_total;
        }
        bool anyValue = false;
        for (const Cell& cell : m_cells) anyValue = anyValue || cell.size > 0;
        if (!anyValue) {
            m_heldBack.append(m_highest + 1);
        } else {
            for (qint64 width : std::as_const(m_heldBack)) {
                m_csv.appendEmptyFields(m_text, width);
                m_csv.endRecord(m_text);
            }
            m_written += m_heldBack.size() + 1;
            m_heldBack.clear();
            qint64 next = 0;  // the column after the last field written
            for (const Cell& cell : m_cells) {
                m_csv.appendEmptyFields(m_text, cell.column - next);
                m_csv.appendField(m_text, QByteArrayView(m_row).sliced(cell.at, cell.size));
                next = cell.column + 1;
            }
            m_csv.appendEmptyFields(m_text, m_highest + 1 - next);
            m_csv.endRecord(m_text);
            writeOut(false);
        }
        ++m_total;
        m_cells.clear();
        m_row.resize(0);
        m_highest = -1;
        m_rowNumber = 0;
    }

    // Rows go to the file a piece at a time. Called while the parser runs, which nothing may be
    // thrown through: a failure (the budget's refusal among them) stops the walk instead.
    void writeOut(bool always) {
        if (m_error || m_text.isEmpty() || (m_text.size() < kOutputPiece && !always)) return;
        try {
            m_write(m_text);
        } catch (const OperationError& error) {
            m_error = error;
        }
        m_text.resize(0);
    }

    const OfficePackage& m_package;
    const QList<QByteArray>& m_shared;
    Write m_write;
    const char* m_knownNamespace = nullptr;
    QString m_fileName;
    std::optional<OperationError> m_error;
    qint64 m_total = 0;    // rows read, the held-back ones included
    qint64 m_written = 0;  // rows in the CSV
    QList<qint64> m_heldBack;
    qint64 m_rowNumber = 0;
    std::vector<Cell> m_cells;  // by column
    QByteArray m_row;
    qint64 m_highest = -1;
    qint64 m_column = 0;
    CellType m_cellType = CellType::value;
    QByteArray m_cellText;
    QByteArray m_text;  // CSV not yet written
    DelimitedWriter m_csv;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_inText = false;
    int m_inPhonetic = 0;
};

}  // namespace

qint64 spreadsheetColumnIndex(QStringView reference) { return columnIndex(reference); }
qint64 spreadsheetColumnIndex(QByteArrayView reference) { return columnIndex(reference); }

ZINTU_OPERATION(XLSXToCSVOperation){
    .id = QStringLiteral("office.xlsx-csv"),
    .title = QStringLiteral("XLSX → CSV"),
    .icon = QStringLiteral("tablecells"),
    .category = OperationCategory::office,
    .keywords = {QStringLiteral("xlsx to csv"), QStringLiteral("excel to csv"),
                 QStringLiteral("spreadsheet to csv"), QStringLiteral("xlsx")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("xlsx")}}}},
};

FileResult XLSXToCSVOperation::process(const InputFile& input, OperationContext& context) {
    const QString fileName = input.fileName();
    const OfficePackage package(
        input.path(), fileName + QStringLiteral(" isn't a readable .xlsx (not a valid ZIP)."), &context);
    const QString workbook = package.mainPart(QStringLiteral("xl/workbook.xml"));
    bool listCutShort = false;
    const QList<SheetRef> listed = workbookSheets(package, workbook, listCutShort);
    if (listed.isEmpty() && package.isDamaged()) throw package.damagedError();
    if (listed.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No worksheets found in ") + fileName + u'.');
    QList<SheetRef> sheets;
    for (const SheetRef& sheet : listed)
        if (package.find(sheet.path)) sheets.append(sheet);
    if (sheets.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read any worksheet data from ") +
                                               fileName + u'.');
    const QList<QByteArray> shared = sharedStrings(package, workbook);
    const QString folder = context.outputFolderFor(input);
    const QString stem = OutputNaming::stem(input.path());

    // What damage left is kept, and the file reported damaged (made()); damage that left nothing
    // fails it before anything is written.
    // A workbook whose list of sheets breaks off may have had more: they would have been a folder.
    if (sheets.size() == 1 && !listCutShort) {
        context.throwIfCancelled();
        OutputWriter writer(folder, stem, QStringLiteral("csv"), QStringLiteral("csv"),
                            OutputWriter::Kind::File, package.outputBudget());
        SheetReader reader(package, shared, [&](QByteArrayView bytes) { writer.write(bytes); });
        reader.read(sheets.front());
        if (package.isDamaged() && reader.rows() == 0) throw package.damagedError();
        const QString path = writer.commit();
        context.setStatus(QStringLiteral("Extracted “") + sheets.front().name + QStringLiteral("” — ") +
                          quantity(reader.rows(), u"row"));
        return made(path, package);
    }

    OutputWriter writer(folder, stem, QStringLiteral("csv"), QString(), OutputWriter::Kind::Directory,
                        package.outputBudget());
    QSet<QString> used;
    qint64 total = 0;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        context.throwIfCancelled();
        const QString fallback = QStringLiteral("Sheet") + QString::number(i + 1);
        // Names that differ only in case would overwrite each other where the file system folds
        // case; a name too long for a file is shortened, never a reason to lose the sheet.
        const QString name = OutputNaming::firstFree(
            OutputNaming::fromOutside(sheetFileName(sheets[i].name, fallback), fallback,
                                      QStringLiteral("csv")),
            [&](const QString& candidate) { return used.contains(candidate.toCaseFolded()); },
            OutputNaming::Counted::fileName, 2);
        used.insert(name.toCaseFolded());
        OutputWriter::FileInside file = writer.createInside(name);
        SheetReader reader(package, shared, [&](QByteArrayView bytes) { file.write(bytes); });
        reader.read(sheets[i]);
        file.close();
        total += reader.rows();
    }
    if (package.isDamaged() && total == 0) throw package.damagedError();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Extracted ") + quantity(sheets.size(), u"sheet") +
                      QStringLiteral(" — ") + quantity(total, u"row") + QStringLiteral(" total"));
    return made(path, package);
}

}  // namespace zintu
