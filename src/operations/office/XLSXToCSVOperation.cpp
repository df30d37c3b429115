#include "operations/office/XLSXToCSVOperation.h"

#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/office/OfficePackage.h"
#include "platform/XMLWalker.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <map>

namespace zintu {

namespace {

constexpr qint64 kMaxRows = 1048576;
constexpr qint64 kMaxColumns = 16384;
// What the shared strings of one workbook may hold, and the cells of one row.
constexpr qint64 kSharedStringsLimit = qint64(256) << 20;
constexpr qint64 kRowLimit = OfficePackage::kHeldPartLimit;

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
std::optional<qint64> decimal(QStringView text, qint64 ceiling) {
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = std::min(ceiling, value * 10 + (c.unicode() - u'0'));
    }
    return negative ? -value : value;
}

void appendCsvField(QByteArray& line, const QString& field) {
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r')) {
        QString quoted = field;
        quoted.replace(u'"', QStringLiteral("\"\""));
        line += '"' + quoted.toUtf8() + '"';
    } else {
        line += field.toUtf8();
    }
}

// The workbook's sheets as it lists them, each with the part its relationship names.
QList<SheetRef> workbookSheets(const OfficePackage& package, const QString& workbook) {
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
    return sheets;
}

// The shared strings, each the text of its runs; phonetic guides are readings, not the value.
QStringList sharedStrings(const OfficePackage& package, const QString& workbook) {
    QString part = QStringLiteral("xl/sharedStrings.xml");
    for (const OfficeRelationship& relationship : package.relationships(workbook))
        if (!relationship.external && relationship.type.endsWith(u"/sharedStrings"))
            part = relationship.target;
    QStringList strings;
    QString buffer;
    int inText = 0;
    int inPhonetic = 0;
    qint64 held = 0;
    bool overflow = false;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) {
        if (!officens::matches(element.uri, officens::spreadsheet)) return;
        if (element.local == u"si") {
            buffer.clear();
        } else if (element.local == u"t") {
            ++inText;
        } else if (element.local == u"rPh") {
            ++inPhonetic;
        }
    };
    walker.onElementEnd = [&](const QString& uri, const QString& local) {
        if (!officens::matches(uri, officens::spreadsheet)) return;
        if (local == u"t") {
            inText = std::max(0, inText - 1);
        } else if (local == u"rPh") {
            inPhonetic = std::max(0, inPhonetic - 1);
        } else if (local == u"si") {
            held += 32 + buffer.size() * 2;
            if (held > kSharedStringsLimit) overflow = true;
            if (!overflow) strings.append(std::exchange(buffer, QString()));
        }
    };
    walker.onText = [&](const QString& text) {
        if (inText && !inPhonetic && !overflow) {
            buffer += text;
            if (buffer.size() * 2 > kSharedStringsLimit) overflow = true;
        }
    };
    // Broken or missing shared strings read as what was found: their cells come out empty.
    package.walk(part, walker, [&] { return overflow; });
    if (overflow) throw tooLarge(package.fileName());
    return strings;
}

// One worksheet's rows written as CSV as they are read. Rows without a value are held back as
// their widths until a row with one follows, so that trailing empty rows are never written.
class SheetReader {
public:
    SheetReader(const QStringList& shared, QIODevice& out, const QString& outputPath, const QString& fileName)
        : m_shared(shared), m_out(out), m_outputPath(outputPath), m_fileName(fileName) {}

    void read(const OfficePackage& package, const SheetRef& sheet) {
        XMLWalker walker;
        walker.onElement = [this](const XMLWalker::Element& element) { start(element); };
        walker.onElementEnd = [this](const QString& uri, const QString& local) { end(uri, local); };
        walker.onText = [this](const QString& text) {
            if (m_inValue || (m_inInline && m_inText && !m_inPhonetic)) {
                m_cellText += text;
                if (m_cellText.size() * 2 > kRowLimit) m_error = tooLarge(m_fileName);
            }
        };
        const auto outcome = package.walk(sheet.path, walker, [this] { return m_error.has_value(); });
        if (m_error) throw *m_error;
        if (outcome == OfficePackage::Outcome::unreadable)
            throw OperationError::failedBecause(QStringLiteral("unzip"),
                                                QStringLiteral("Couldn't unpack sheet “") + sheet.name +
                                                    QStringLiteral("” of ") + m_fileName + u'.');
        if (outcome == OfficePackage::Outcome::malformed)
            throw OperationError::failedBecause(
                QStringLiteral("parse"),
                QStringLiteral("Malformed XML in sheet “") + sheet.name + QStringLiteral("”."));
        flushRow();
        if (m_error) throw *m_error;
    }

    qint64 rows() const { return m_written; }

private:
    void start(const XMLWalker::Element& element) {
        if (m_error || !officens::matches(element.uri, officens::spreadsheet)) return;
        const QString& name = element.local;
        if (name == u"row") {
            const auto number = decimal(element.attribute({}, u"r"), kMaxRows + 1);
            m_rowNumber = number ? *number : m_total + 1;
            if (m_rowNumber > kMaxRows) m_error = pastLastRow();
        } else if (name == u"c") {
            m_cellType = element.attribute({}, u"t");
            m_cellText.clear();
            m_inValue = m_inInline = m_inText = false;
            m_inPhonetic = 0;
            const QString reference = element.attribute({}, u"r");
            m_column = reference.isNull() ? m_highest + 1 : spreadsheetColumnIndex(reference);
            if (m_column < 0 || m_column >= kMaxColumns)
                m_error = OperationError::unsupportedInput(
                    m_fileName + QStringLiteral(" has a cell past column XFD, the last a worksheet has."));
        } else if (name == u"v") {
            m_inValue = true;
        } else if (name == u"is") {
            m_inInline = true;
        } else if (name == u"t") {
            m_inText = true;
        } else if (name == u"rPh") {
            ++m_inPhonetic;
        }
    }

    void end(const QString& uri, const QString& name) {
        if (m_error || !officens::matches(uri, officens::spreadsheet)) return;
        if (name == u"v") {
            m_inValue = false;
        } else if (name == u"is") {
            m_inInline = false;
        } else if (name == u"t") {
            m_inText = false;
        } else if (name == u"rPh") {
            m_inPhonetic = std::max(0, m_inPhonetic - 1);
        } else if (name == u"c") {
            const QString value = cellText();
            const auto existing = m_cells.find(m_column);
            if (!(value.isEmpty() && existing != m_cells.end())) {
                if (existing != m_cells.end()) m_rowSize -= existing->second.size();
                m_cells[m_column] = value;
                m_rowSize += value.size();
                if (m_rowSize * 2 > kRowLimit) m_error = tooLarge(m_fileName);
            }
            m_highest = std::max(m_highest, m_column);
        } else if (name == u"row") {
            flushRow();
        }
    }

    QString cellText() const {
        if (m_cellType == u"s") {
            const auto index = decimal(m_cellText, std::numeric_limits<qint64>::max() / 10);
            if (!index || *index < 0 || *index >= m_shared.size()) return {};
            return m_shared.at(*index);
        }
        if (m_cellType == u"b") return m_cellText == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        return m_cellText;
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
        for (const auto& [column, value] : m_cells) anyValue = anyValue || !value.isEmpty();
        if (!anyValue) {
            m_heldBack.append(m_highest + 1);
        } else {
            QByteArray text;
            for (qint64 width : std::as_const(m_heldBack)) {
                text += QByteArray(std::max<qint64>(width - 1, 0), ',');
                text += "\r\n";
            }
            m_written += m_heldBack.size() + 1;
            m_heldBack.clear();
            auto cell = m_cells.begin();
            for (qint64 c = 0; c <= m_highest; ++c) {
                if (c > 0) text += ',';
                if (cell != m_cells.end() && cell->first == c) {
                    appendCsvField(text, cell->second);
                    ++cell;
                }
            }
            text += "\r\n";
            OutputWriter::writeAll(m_out, text, m_outputPath);
        }
        ++m_total;
        m_cells.clear();
        m_rowSize = 0;
        m_highest = -1;
        m_rowNumber = 0;
    }

    const QStringList& m_shared;
    QIODevice& m_out;
    QString m_outputPath;
    QString m_fileName;
    std::optional<OperationError> m_error;
    qint64 m_total = 0;    // rows read, the held-back ones included
    qint64 m_written = 0;  // rows in the CSV
    QList<qint64> m_heldBack;
    qint64 m_rowNumber = 0;
    std::map<qint64, QString> m_cells;
    qint64 m_rowSize = 0;
    qint64 m_highest = -1;
    qint64 m_column = 0;
    QString m_cellType;
    QString m_cellText;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_inText = false;
    int m_inPhonetic = 0;
};

QString rowsWord(qint64 count) { return count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"); }

}  // namespace

qint64 spreadsheetColumnIndex(QStringView reference) {
    qint64 value = 0;
    for (QChar c : reference) {
        const char16_t u = c.unicode();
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
    const QList<SheetRef> listed = workbookSheets(package, workbook);
    if (listed.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No worksheets found in ") + fileName + u'.');
    QList<SheetRef> sheets;
    for (const SheetRef& sheet : listed)
        if (package.find(sheet.path)) sheets.append(sheet);
    if (sheets.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read any worksheet data from ") +
                                               fileName + u'.');
    const QStringList shared = sharedStrings(package, workbook);
    const QString folder = context.outputFolderFor(input);
    const QString stem = OutputNaming::stem(input.path());

    if (sheets.size() == 1) {
        context.throwIfCancelled();
        OutputWriter writer(folder, stem, QStringLiteral("csv"), QStringLiteral("csv"));
        SheetReader reader(shared, writer.file(), writer.path(), fileName);
        reader.read(package, sheets.front());
        const QString path = writer.commit();
        context.setStatus(QStringLiteral("Extracted “") + sheets.front().name + QStringLiteral("” — ") +
                          QString::number(reader.rows()) + rowsWord(reader.rows()));
        return OutputFile::primary(path);
    }

    OutputWriter writer(folder, stem, QStringLiteral("csv"), QString(), OutputWriter::Kind::Directory);
    const QDir inside(writer.temporaryPath());
    QSet<QString> used;
    qint64 total = 0;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        context.throwIfCancelled();
        const QString base = sheetFileName(sheets[i].name, QStringLiteral("Sheet") + QString::number(i + 1));
        // Names that differ only in case would overwrite each other where the file system folds case.
        const QString name = OutputNaming::firstFree(
            base + QStringLiteral(".csv"),
            [&](const QString& candidate) { return used.contains(candidate.toCaseFolded()); },
            OutputNaming::Counted::fileName, 2);
        used.insert(name.toCaseFolded());
        QFile file(inside.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw OperationError::writeFailed(QUrl::fromLocalFile(file.fileName()), file.errorString());
        SheetReader reader(shared, file, file.fileName(), fileName);
        reader.read(package, sheets[i]);
        if (!file.flush())
            throw OperationError::writeFailed(QUrl::fromLocalFile(file.fileName()), file.errorString());
        file.close();
        total += reader.rows();
    }
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Extracted ") + QString::number(sheets.size()) +
                      QStringLiteral(" sheets — ") + QString::number(total) + QStringLiteral(" rows total"));
    return OutputFile::primary(path);
}

}  // namespace zintu
