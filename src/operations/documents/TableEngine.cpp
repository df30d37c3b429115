#include "operations/documents/TableEngine.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/JsonParse.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/TextDecoding.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <set>

namespace zintu {

namespace {

constexpr qsizetype kFlushAt = 1 << 20;
constexpr long long kExactIntegerLimit = 1LL << 53;

bool isMissingWord(QStringView text) {
    static const QStringList words{
        QStringLiteral("#N/A"), QStringLiteral("#N/A N/A"), QStringLiteral("#NA"),
        QStringLiteral("N/A"),  QStringLiteral("NA"),       QStringLiteral("NULL"),
        QStringLiteral("n/a"),  QStringLiteral("nil"),      QStringLiteral("null")};
    if (text.isEmpty()) return true;
    if (text.size() > 8) return false;
    for (const QString& word : words)
        if (text == word) return true;
    return false;
}

std::optional<bool> booleanWord(QStringView text) {
    if (text == u"true" || text == u"True" || text == u"TRUE") return true;
    if (text == u"false" || text == u"False" || text == u"FALSE") return false;
    return std::nullopt;
}

// Only what a person writes as a number: optional minus, digits, a point, an exponent. No
// leading plus, no spaces, no hexadecimal, no "inf" or "nan".
bool looksNumeric(QStringView text) {
    if (text.isEmpty() || text.size() > 64) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '-' || u == '.' || u == 'e' || u == 'E' || u == '+'))
            return false;
    }
    return true;
}

std::optional<long long> parseInteger(QStringView text) {
    if (!looksNumeric(text)) return std::nullopt;
    const QByteArray latin = text.toLatin1();
    long long value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Digits only, but too many for 64 bits: an integer nonetheless, and far too large.
        bool digits = true;
        for (char c : latin.mid(latin.startsWith('-') ? 1 : 0)) digits = digits && c >= '0' && c <= '9';
        if (digits) return std::numeric_limits<long long>::max();
        return std::nullopt;
    }
    if (error != std::errc() || end != latin.constData() + latin.size()) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(QStringView text) {
    if (!looksNumeric(text)) return std::nullopt;
    const QByteArray latin = text.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (error != std::errc() || end != latin.constData() + latin.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QStringList headerNames(const QStringList& fields) {
    QStringList names;
    std::set<QString> used;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString wanted = fields[i].isEmpty() ? QStringLiteral("Column %1").arg(i + 1) : fields[i];
        // The second "Price" is "Price (2)".
        const QString name = OutputNaming::firstFree(
            wanted, [&](const QString& candidate) { return used.count(candidate) != 0; },
            OutputNaming::Counted::label, 2);
        used.insert(name);
        names.append(name);
    }
    return names;
}

// A cell is only a number when the number is written as the cell was: "08123" is a code, "1.50" a
// price and "1e5" a choice of notation, all of which a number would lose.
bool printsBackAs(double value, QStringView cell) { return formatJSONNumber(value) == cell.toLatin1(); }

enum class ColumnKind { text, boolean, integer, real };

struct ColumnGuess {
    bool canBool = true, canInt = true, canReal = true, any = false;

    void see(QStringView cell) {
        if (isMissingWord(cell)) return;
        any = true;
        if (canBool && !booleanWord(cell)) canBool = false;
        if (canInt || canReal) {
            if (const std::optional<long long> integer = parseInteger(cell)) {
                if (*integer > kExactIntegerLimit || *integer < -kExactIntegerLimit ||
                    !printsBackAs(double(*integer), cell))
                    canInt = canReal = false;
            } else {
                canInt = false;
                const std::optional<double> real = canReal ? parseDouble(cell) : std::nullopt;
                if (!real || !printsBackAs(*real, cell)) canReal = false;
            }
        }
    }
    ColumnKind kind() const {
        if (!any) return ColumnKind::text;
        if (canBool) return ColumnKind::boolean;
        if (canInt) return ColumnKind::integer;
        if (canReal) return ColumnKind::real;
        return ColumnKind::text;
    }
};

JSONValue cellValue(QString&& cell, ColumnKind kind) {
    if (isMissingWord(cell)) return JSONValue::null();
    switch (kind) {
        case ColumnKind::boolean:
            return JSONValue::boolean(*booleanWord(cell));
        case ColumnKind::integer:
            return JSONValue::numberValue(double(*parseInteger(cell)));
        case ColumnKind::real:
            return JSONValue::numberValue(parseInteger(cell) ? double(*parseInteger(cell))
                                                             : *parseDouble(cell));
        case ColumnKind::text:
            break;
    }
    return JSONValue::string(std::move(cell));
}

// The records of delimited text, from the start each time it is called, to the function it is
// given: a file's through DelimitedFile, text in memory through forEachDelimitedRecord.
using DelimitedRecords = std::function<void(const std::function<bool(QStringList&)>&)>;

// The two passes over delimited text, whatever holds it.
qsizetype streamDelimited(const DelimitedRecords& records, bool inferTypes, const QString& fileName,
                          TableSink& sink, const OperationContext* context) {
    // Pass 1: the header, the shape of every record, and the kind of every column.
    QStringList header;
    bool haveHeader = false, tooWide = false;
    std::vector<ColumnGuess> guesses;
    records([&](QStringList& fields) {
        if (!haveHeader) {
            header = headerNames(fields);
            haveHeader = true;
            guesses.resize(size_t(header.size()));
            return true;
        }
        if (fields.size() > header.size()) {
            tooWide = true;
            return false;
        }
        if (inferTypes)
            for (qsizetype i = 0; i < fields.size() && i < header.size(); ++i)
                guesses[size_t(i)].see(fields[i]);
        return true;
    });
    if (!haveHeader) throw OperationError::unsupportedInput(fileName + QStringLiteral(" is empty."));
    if (tooWide) throw malformedTable(fileName);
    if (context) context->throwIfCancelled();

    std::vector<ColumnKind> kinds;
    for (const ColumnGuess& guess : guesses) kinds.push_back(inferTypes ? guess.kind() : ColumnKind::text);

    // Pass 2: the cells.
    sink.begin(header);
    bool first = true;
    TableRow row;
    records([&](QStringList& fields) {
        if (first) {
            first = false;
            return true;
        }
        row.clear();
        row.reserve(size_t(header.size()));
        for (qsizetype i = 0; i < header.size(); ++i)
            row.push_back(i < fields.size() ? cellValue(std::move(fields[i]), kinds[size_t(i)])
                                            : JSONValue::null());
        sink.row(row);
        return true;
    });
    sink.end();
    return header.size();
}

class BufferedOutput {
public:
    explicit BufferedOutput(TableBytes write) : m_write(std::move(write)) {}
    QByteArray& buffer() { return m_buffer; }
    void maybeFlush() {
        if (m_buffer.size() >= kFlushAt) flush();
    }
    void flush() {
        if (m_buffer.isEmpty()) return;
        m_write(m_buffer);
        m_buffer.clear();
    }

private:
    TableBytes m_write;
    QByteArray m_buffer;
};

void appendJSONString(QByteArray& out, QStringView text) {
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    const char* p = utf8.constData();
    const char* end = p + utf8.size();
    while (p < end) {
        const char* start = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
        out.append(start, p - start);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out.append(escape);
            }
        }
    }
    out.append('"');
}

QByteArray numberText(const JSONValue& cell) {
    return cell.text.isEmpty() ? formatJSONNumber(cell.number) : cell.text.toLatin1();
}

void appendCell(QByteArray& out, const JSONValue& cell) {
    switch (cell.kind) {
        case JSONValue::Kind::string:
            appendJSONString(out, cell.text);
            break;
        case JSONValue::Kind::number:
            out.append(numberText(cell));
            break;
        case JSONValue::Kind::boolean:
            out.append(cell.flag ? "true" : "false");
            break;
        case JSONValue::Kind::null:
            out.append("null");
            break;
    }
}

class JSONTableWriter final : public TableSink {
public:
    explicit JSONTableWriter(TableBytes write) : m_out(std::move(write)) {}
    void begin(const QStringList& columns) override {
        for (const QString& column : columns) {
            QByteArray key("    ");
            appendJSONString(key, column);
            key.append(": ");
            m_keys.append(key);
        }
        m_out.buffer().append("[\n");
    }
    void row(const TableRow& cells) override {
        QByteArray& out = m_out.buffer();
        out.append(m_rows++ > 0 ? ",\n  {\n" : "  {\n");
        for (qsizetype i = 0; i < m_keys.size(); ++i) {
            out.append(m_keys[i]);
            appendCell(out, size_t(i) < cells.size() ? cells[size_t(i)] : JSONValue::null());
            out.append(i + 1 < m_keys.size() ? ",\n" : "\n");
        }
        out.append("  }");
        m_out.maybeFlush();
    }
    void end() override {
        m_out.buffer().append(m_rows > 0 ? "\n]\n" : "]\n");
        m_out.flush();
    }

private:
    BufferedOutput m_out;
    QList<QByteArray> m_keys;
    qint64 m_rows = 0;
};

class DelimitedTableWriter final : public TableSink {
public:
    DelimitedTableWriter(TableBytes write, QChar delimiter)
        : m_out(std::move(write)), m_writer(char(delimiter.unicode()), "\n") {}
    void begin(const QStringList& columns) override {
        m_columns = columns.size();
        for (const QString& column : columns) m_writer.appendField(m_out.buffer(), column);
        m_writer.endRecord(m_out.buffer());
    }
    void row(const TableRow& cells) override {
        QByteArray& out = m_out.buffer();
        for (qsizetype i = 0; i < m_columns; ++i) {
            const JSONValue cell = size_t(i) < cells.size() ? cells[size_t(i)] : JSONValue::null();
            switch (cell.kind) {
                case JSONValue::Kind::string:
                    m_writer.appendField(out, cell.text);
                    break;
                case JSONValue::Kind::number:
                    m_writer.appendField(out, numberText(cell));
                    break;
                case JSONValue::Kind::boolean:
                    m_writer.appendField(out, cell.flag ? "true" : "false");
                    break;
                case JSONValue::Kind::null:
                    m_writer.appendEmptyFields(out, 1);
                    break;
            }
        }
        m_writer.endRecord(out);
        m_out.maybeFlush();
    }
    void end() override { m_out.flush(); }

private:
    BufferedOutput m_out;
    DelimitedWriter m_writer;
    qsizetype m_columns = 0;
};

class TableCollector final : public TableSink {
public:
    Table table;
    void begin(const QStringList& columns) override { table.columns = columns; }
    void row(const TableRow& cells) override { table.rows.push_back(cells); }
    void end() override {}
};

JSONValue jsonCell(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null:
        case nlohmann::ordered_json::value_t::discarded:
            return JSONValue::null();
        case nlohmann::ordered_json::value_t::boolean:
            return JSONValue::boolean(value.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned: {
            // Integers past what a double holds keep every digit they were written with.
            const double number = value.get<double>();
            if (std::fabs(number) <= double(kExactIntegerLimit)) return JSONValue::numberValue(number);
            return JSONValue::exactNumber(QString::fromStdString(value.dump()), number);
        }
        case nlohmann::ordered_json::value_t::number_float:
            return JSONValue::numberValue(value.get<double>());
        case nlohmann::ordered_json::value_t::string:
            return JSONValue::string(QString::fromStdString(value.get<std::string>()));
        default: {
            // Nested values as compact JSON with sorted keys: the sorted kind of document sorts them.
            const nlohmann::json sorted = parseJson(value.dump());
            return JSONValue::string(QString::fromStdString(sorted.dump()));
        }
    }
}

}  // namespace

QByteArray formatJSONNumber(double value) {
    if (!std::isfinite(value)) return QByteArrayLiteral("null");
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return QByteArray::number(qint64(value));
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, result.ptr - text);
}

QByteArray jsonStringLiteral(QStringView text) {
    QByteArray out;
    appendJSONString(out, text);
    return out;
}

std::unique_ptr<TableSink> makeJSONTableWriter(TableBytes write) {
    return std::make_unique<JSONTableWriter>(std::move(write));
}

std::unique_ptr<TableSink> makeDelimitedTableWriter(TableBytes write, QChar delimiter) {
    return std::make_unique<DelimitedTableWriter>(std::move(write), delimiter);
}

Table readJSONTable(const QByteArray& bytes, const QString& fileName) {
    const OperationError invalid =
        OperationError::unsupportedInput(fileName + QStringLiteral(" is not valid JSON."));
    // Plain UTF-8, the usual case, is parsed as it is; anything else is decoded first.
    const std::optional<TextEncoding> encoding = detectTextEncoding(bytes);
    if (!encoding) throw invalid;
    std::string decoded;
    std::string_view utf8(bytes.constData(), size_t(bytes.size()));
    if (encoding->kind != TextEncoding::Kind::utf8 || encoding->markLength > 0) {
        TextDecoder decoder(*encoding);
        decoded = QString(decoder.decode(bytes) + decoder.finish()).toStdString();
        utf8 = decoded;
    }
    nlohmann::ordered_json document;
    try {
        document = parseJson<nlohmann::ordered_json>(utf8);
    } catch (const JsonRefused& refused) {
        if (refused.tooDeep())
            throw OperationError::unsupportedInput(fileName + QStringLiteral(" is ") +
                                                   QString::fromStdString(refused.what()) + u'.');
        throw invalid;
    }
    if (!document.is_array() && !document.is_object())
        throw OperationError::unsupportedInput(fileName + QStringLiteral(" holds no table."));
    if (!document.is_array())
        throw OperationError::unsupportedInput(QStringLiteral("Expected a JSON array of objects in ") +
                                               fileName + u'.');
    Table table;
    std::set<std::string> known;
    std::vector<std::string> keys;
    for (const auto& item : document) {
        if (!item.is_object())
            throw OperationError::unsupportedInput(QStringLiteral("Every item in ") + fileName +
                                                   QStringLiteral(" must be a flat JSON object."));
        for (const auto& member : item.items()) {
            if (known.insert(member.key()).second) keys.push_back(member.key());
        }
    }
    for (const std::string& key : keys) table.columns.append(QString::fromStdString(key));
    for (const auto& item : document) {
        TableRow row;
        row.reserve(keys.size());
        for (const std::string& key : keys) {
            const auto found = item.find(key);
            row.push_back(found == item.end() ? JSONValue::null() : jsonCell(*found));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

qsizetype streamDelimitedFile(const QString& path, QChar delimiter, bool inferTypes, const QString& fileName,
                              TableSink& sink, const OperationContext* context) {
    const DelimitedFile file(path, delimiter, context);
    return streamDelimited([&](const std::function<bool(QStringList&)>& each) { file.read(each); },
                           inferTypes, fileName, sink, context);
}

Table readDelimitedText(QStringView text, QChar delimiter, bool inferTypes, const QString& fileName) {
    TableCollector collector;
    streamDelimited(
        [&](const std::function<bool(QStringList&)>& each) {
            forEachDelimitedRecord(text, delimiter, fileName, each);
        },
        inferTypes, fileName, collector, nullptr);
    return collector.table;
}

void writeTable(const Table& table, TableSink& sink) {
    sink.begin(table.columns);
    for (const TableRow& row : table.rows) sink.row(row);
    sink.end();
}

}  // namespace zintu
