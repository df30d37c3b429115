#include "operations/office/CSVToXLSXOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/office/OfficePackage.h"
#include "platform/LocalNames.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/TextDecoding.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <vector>

namespace zintu {

namespace {

// What one worksheet holds.
constexpr qint64 kMaxRows = 1048576;
constexpr qsizetype kMaxColumns = 16384;
constexpr qsizetype kMaxCellLength = 32767;
// One row held while it is written: its text in UTF-16 units.
constexpr qsizetype kMaxRowLength = qsizetype(8) << 20;
// Worksheet text gathered before it is deflated.
constexpr qsizetype kPiece = qsizetype(1) << 20;
// Deflating the sheet is most of the work: level 4 takes about two thirds of the time of zip's
// usual 6 for a package about a tenth larger, which every reader opens the same.
constexpr int kSheetDeflateLevel = 4;

QByteArray part(const char* body) { return QByteArray(kXmlDeclaration) + body; }

// Every part of the package but its one worksheet.
QList<OfficePart> workbookParts() {
    return {
        {QStringLiteral("[Content_Types].xml"),
         part("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
              "</Types>")},
        {QStringLiteral("_rels/.rels"),
         part("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
              "Target=\"xl/workbook.xml\"/></Relationships>")},
        {QStringLiteral("xl/workbook.xml"),
         part("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         part("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet1.xml\"/></Relationships>")}};
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The digits at `at` on; returns where they end.
qsizetype skipDigits(QStringView s, qsizetype at) {
    while (at < s.size() && isDigit(s[at])) ++at;
    return at;
}

}  // namespace

QString spreadsheetColumnName(qint64 index) {
    QString name;
    for (;;) {
        name.prepend(QChar(char16_t(u'A' + index % 26)));
        if (index <= 25) break;
        index = index / 26 - 1;
    }
    return name;
}

bool isNumericCell(QStringView s) {
    // ^-?([0-9]+(\.[0-9]+)?|\.[0-9]+)([eE][-+]?[0-9]+)?$ by hand; a leading "+" keeps text.
    qsizetype at = 0;
    if (s.startsWith(u'-')) ++at;
    const qsizetype integerStart = at;
    at = skipDigits(s, at);
    const qsizetype integerDigits = at - integerStart;
    qsizetype fractionDigits = 0;
    if (at < s.size() && s[at] == u'.') {
        const qsizetype fractionStart = ++at;
        at = skipDigits(s, at);
        fractionDigits = at - fractionStart;
        if (fractionDigits == 0) return false;
    }
    if (integerDigits == 0 && fractionDigits == 0) return false;
    qsizetype exponentDigits = 0;
    if (at < s.size() && (s[at] == u'e' || s[at] == u'E')) {
        ++at;
        if (at < s.size() && (s[at] == u'-' || s[at] == u'+')) ++at;
        const qsizetype exponentStart = at;
        at = skipDigits(s, at);
        exponentDigits = at - exponentStart;
        if (exponentDigits == 0) return false;
    }
    if (at != s.size()) return false;
    // "007" and "-01" are codes, not numbers; "0" and "0.5" are numbers.
    if (integerDigits >= 2 && s[integerStart] == u'0') return false;
    if (integerDigits + fractionDigits + exponentDigits > 15) return false;
    // A value no double holds ("1e999") would leave the workbook unreadable. Without an exponent
    // fifteen digits always fit, and reading them as a double is the costliest step here.
    if (exponentDigits == 0) return true;
    bool ok = false;
    const double value = s.toDouble(&ok);
    return ok && std::isfinite(value);
}

ZINTU_OPERATION(CSVToXLSXOperation){
    .id = QStringLiteral("office.csv-xlsx"),
    .title = QStringLiteral("CSV → XLSX"),
    .icon = QStringLiteral("tablecells.badge.ellipsis"),
    .category = OperationCategory::office,
    .keywords = {QStringLiteral("csv to xlsx"), QStringLiteral("csv to excel"),
                 QStringLiteral("make spreadsheet"), QStringLiteral("tsv to xlsx")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("csv"), QStringLiteral("tsv")}}}},
};

FileResult CSVToXLSXOperation::process(const InputFile& input, OperationContext& context) {
    const QString fileName = input.fileName();
    const QChar separator =
        OutputNaming::extension(input.path()).toLower() == u"tsv" ? QChar(u'\t') : QChar(u',');
    const QString folder = context.outputFolderFor(input);
    OutputWriter writer(folder, OutputNaming::stem(input.path()), QStringLiteral("spreadsheet"),
                        QStringLiteral("xlsx"));

    // The small parts go first; the worksheet follows, deflated into the package as its rows are
    // read, so that memory holds one row and one piece and nothing is written twice.
    OfficePackageWriter package(writer, context);
    for (const OfficePart& part : workbookParts()) package.add(part);
    package.beginPart(QStringLiteral("xl/worksheets/sheet1.xml"), kSheetDeflateLevel);
    QByteArray pending =
        QByteArray(kXmlDeclaration) +
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    pending.reserve(kPiece + kPiece / 4);
    const auto handOver = [&](bool always) {
        if (pending.size() < kPiece && !always) return;
        package.append(pending);
        pending.resize(0);  // the capacity stays for the next piece
    };
    // The columns' letters, made once each.
    std::vector<QByteArray> columnNames;
    qint64 rows = 0;
    std::optional<OperationError> refusal;
    // Read as every delimited file is read, within a worksheet's own bounds.
    const DelimitedFile file(
        input.path(), separator, &context,
        {.fieldLength = kMaxCellLength, .fields = kMaxColumns, .recordLength = kMaxRowLength});
    file.read(
        [&](QStringList& fields) {
            if (++rows > kMaxRows) {
                refusal = OperationError::unsupportedInput(
                    fileName + QStringLiteral(" has more than 1,048,576 rows, the most a worksheet holds."));
                return false;
            }
            char number[24];
            const auto digits = std::to_chars(number, number + sizeof number, rows);
            const QByteArrayView rowNumber(number, digits.ptr - number);
            pending += "<row r=\"";
            pending.append(rowNumber);
            pending += "\">";
            for (qsizetype c = 0; c < fields.size(); ++c) {
                const QString& field = fields[c];
                if (field.isEmpty()) continue;
                while (qsizetype(columnNames.size()) <= c)
                    columnNames.push_back(spreadsheetColumnName(qint64(columnNames.size())).toLatin1());
                pending += "<c r=\"";
                pending += columnNames[size_t(c)];
                pending.append(rowNumber);
                if (isNumericCell(field)) {
                    pending += "\"><v>";
                    // A number is ASCII throughout.
                    const qsizetype at = pending.size();
                    pending.resize(at + field.size());
                    char* out = pending.data() + at;
                    for (QChar ch : field) *out++ = char(ch.unicode());
                    pending += "</v></c>";
                } else {
                    pending += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
                    appendOfficeXmlText(pending, field, XmlUnfit::spreadsheetEscape);
                    pending += "</t></is></c>";
                }
            }
            pending += "</row>";
            handOver(false);
            return true;
        },
        // The worksheet's bounds are told as the worksheet's.
        [&](DelimitedParser::Overflow overflow) {
            switch (overflow) {
                case DelimitedParser::Overflow::fieldLength:
                    return OperationError::unsupportedInput(
                        fileName +
                        QStringLiteral(" has a field longer than 32,767 characters, the most a cell holds."));
                case DelimitedParser::Overflow::fieldCount:
                    return OperationError::unsupportedInput(
                        fileName +
                        QStringLiteral(" has a row of more than 16,384 fields, the most a worksheet holds."));
                default:
                    return file.overflowError(overflow);
            }
        });
    if (refusal) throw *refusal;
    if (rows == 0) throw OperationError::unsupportedInput(QStringLiteral("No rows found."));
    pending += "</sheetData></worksheet>";
    handOver(true);
    context.throwIfCancelled();
    package.endPart();
    package.finish();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Wrote ") + fileNameOf(path) + QStringLiteral(" (") +
                      quantity(rows, u"row") + u')');
    return OutputFile::primary(path);
}

}  // namespace zintu
