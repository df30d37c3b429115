#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace zintu {

class OperationContext;

// One cell of a table.
struct JSONValue {
    enum class Kind { string, number, boolean, null };
    Kind kind = Kind::null;
    QString text;       // string; a number's digits when `number` cannot hold them all
    double number = 0;  // number
    bool flag = false;  // boolean

    static JSONValue null() { return {}; }
    static JSONValue string(QString text) {
        if (text.isEmpty()) return {};
        return {Kind::string, std::move(text), 0, false};
    }
    static JSONValue numberValue(double value) { return {Kind::number, {}, value, false}; }
    static JSONValue exactNumber(QString digits, double value) {
        return {Kind::number, std::move(digits), value, false};
    }
    static JSONValue boolean(bool value) { return {Kind::boolean, {}, 0, value}; }
};

using TableRow = std::vector<JSONValue>;

struct Table {
    QStringList columns;
    std::vector<TableRow> rows;
};

// "1" for 1.0, "2.5", "0" for -0.0; whole numbers below 1e15 in magnitude without fraction or
// exponent, others in the shortest form that reads back as the same double; "null" when not finite.
QByteArray formatJSONNumber(double value);
// The text as a JSON string literal: \t \n \r \" \\ and \u00XX for other control characters;
// everything else, "/" and non-ASCII included, as it is.
QByteArray jsonStringLiteral(QStringView text);

// Where a table goes, row by row, so that a large one never has to be held whole.
class TableSink {
public:
    virtual ~TableSink() = default;
    virtual void begin(const QStringList& columns) = 0;
    virtual void row(const TableRow& cells) = 0;
    virtual void end() = 0;
};

// A table held whole, for the small ones that are read back and compared.
class TableCollector final : public TableSink {
public:
    Table table;
    void begin(const QStringList& columns) override { table.columns = columns; }
    void row(const TableRow& cells) override { table.rows.push_back(cells); }
    void end() override {}
};

// Where a table writer's bytes go, a piece at a time (an output's writer, which counts them
// against its budget); what it throws passes through the table writer.
using TableBytes = std::function<void(QByteArrayView)>;
// JSON: an array of objects, two-space indented objects with four-space indented members.
// CSV/TSV: a header row, then one line per row ending in LF; fields holding the delimiter, a
// quote, CR or LF are quoted with doubled quotes; missing cells are empty. Both write UTF-8.
std::unique_ptr<TableSink> makeJSONTableWriter(TableBytes write);
std::unique_ptr<TableSink> makeDelimitedTableWriter(TableBytes write, QChar delimiter);

// A JSON file holding an array of objects, as a table: columns are the keys of the objects in
// order of first appearance (a key written twice in one object keeps its first place and its last
// value); nested lists and objects become their compact JSON text with keys sorted. Read in the
// encoding the one decoder finds, in two passes a piece at a time (the columns, then the rows), so
// that neither the file nor its table is ever held whole. Throws OperationError readFailed,
// unsupportedInput "<name> is not valid JSON.", "<name> is nested more than 512 levels deep.",
// "<name> has a string longer than 8,388,608 characters, more than can be read." (a value whose
// JSON text passes that: "a value"), "<name> holds no table." (a lone number, string, boolean or
// null), "Expected a JSON array of objects in <name>.", "Every item in <name> must be a flat JSON
// object.", CancellationError.
class JSONTableFile {
public:
    // Reads the columns; throws as above, but for a value too long.
    JSONTableFile(const QString& path, const QString& fileName, const OperationContext* context = nullptr);
    ~JSONTableFile();
    JSONTableFile(const JSONTableFile&) = delete;
    JSONTableFile& operator=(const JSONTableFile&) = delete;

    const QStringList& columns() const;
    // Hands the table to `sink`, row by row; throws as above and whatever the sink throws.
    void read(TableSink& sink) const;

private:
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};

// The same for JSON bytes held in memory, as a whole table.
Table readJSONTable(const QByteArray& bytes, const QString& fileName);

// Reads a CSV or TSV file (RFC 4180 quoting, any line ending, blank lines skipped) and streams it
// into `sink`: the first record is the header (empty names become "Column N", repeated ones
// "name (2)"). With `inferTypes` each column is boolean (true/false words only), integer (within
// ±2^53), double or text, decided over the whole column, and a column is only numeric when every
// cell is written as formatJSONNumber writes its number (no "08123", "1e5" or "-0") or is such a
// number with zeros at the end of its fraction ("1.50", "12.00", written as they are); without,
// every cell is text. Empty
// cells and the missing-value words (NA, null, N/A, ...) are null. The file is read twice (types,
// then cells) through DelimitedFile, in its encoding and within its limits. Throws what
// DelimitedFile throws, unsupportedInput "<name> is empty." or "Couldn't read <name> as a table —
// check it is well-formed." (a record wider than the header), and whatever the sink throws.
// Returns the number of columns.
qsizetype streamDelimitedFile(const QString& path, QChar delimiter, bool inferTypes, const QString& fileName,
                              TableSink& sink, const OperationContext* context = nullptr);

// The same for text held in memory, as a whole table.
Table readDelimitedText(QStringView text, QChar delimiter, bool inferTypes, const QString& fileName);

// Writes a whole table into a sink.
void writeTable(const Table& table, TableSink& sink);

}  // namespace zintu
