#include "operations/documents/TableEngine.h"

#include "framework/OpenedFile.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/JsonParse.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/RegularFile.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QFile>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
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

// A cell is only a number when the number is written as the cell was: "08123" is a code and "1e5"
// a choice of notation, which a number would lose.
bool printsBackAs(double value, QStringView cell) { return formatJSONNumber(value) == cell.toLatin1(); }

// A decimal whose fraction ends in zeros ("1.50", "12.00", a price) is the same number as it is
// without them, and is written as it was: a number is one when it prints back as the cell less
// those zeros. The point and its digits are JSON's own, so the cell is a JSON number as it stands.
bool printsBackAsDecimal(double value, QStringView cell) {
    const qsizetype point = cell.indexOf(u'.');
    if (point <= 0 || point == cell.size() - 1) return false;
    qsizetype end = cell.size();
    while (end > point + 1 && cell[end - 1] == u'0') --end;
    if (end == cell.size()) return false;  // no zero to drop: printsBackAs has answered already
    if (end == point + 1) end = point;     // "12.00" is 12
    return printsBackAs(value, cell.first(end));
}

// A number as most cells write one, told without parsing or printing it: an optional minus, digits
// that don't start with 0, and a fraction of digits, fifteen significant digits at most once the
// zeros that end the fraction are left out. Such a cell is what formatJSONNumber prints of its
// value (less those zeros), and the value is its digits over a power of ten, both exact in a
// double, so their one rounding is the correctly rounded reading that parseDouble gives. Anything
// else (a leading zero, an exponent, "-0", more digits) is none, and is told by printing it back.
struct PlainNumber {
    double value = 0;
    bool fraction = false;  // written with a point
};

std::optional<PlainNumber> plainNumber(QStringView cell) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char16_t* p = cell.utf16();
    const char16_t* const end = p + cell.size();
    const bool negative = p != end && *p == u'-';
    if (negative) ++p;
    if (p == end || *p < u'1' || *p > u'9') return std::nullopt;
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    quint64 digits = 0;
    int count = 0;
    for (; p != end && digit(*p); ++p) {
        if (++count > 15) return std::nullopt;
        digits = digits * 10 + (*p - u'0');
    }
    PlainNumber number;
    int scale = 0;
    if (p != end) {
        if (*p != u'.' || ++p == end) return std::nullopt;
        number.fraction = true;
        const char16_t* last = end;
        while (last != p && last[-1] == u'0') --last;
        for (const char16_t* q = p; q != last; ++q) {
            if (!digit(*q) || ++count > 15) return std::nullopt;
            digits = digits * 10 + (*q - u'0');
            ++scale;
        }
    }
    number.value = double(digits) / kPowersOfTen[scale];
    if (negative) number.value = -number.value;
    return number;
}

enum class ColumnKind { text, boolean, integer, real };

struct ColumnGuess {
    bool canBool = true, canInt = true, canReal = true, any = false;

    void see(QStringView cell) {
        if (isMissingWord(cell)) return;
        any = true;
        if (canBool && !booleanWord(cell)) canBool = false;
        if (canInt || canReal) {
            if (const std::optional<PlainNumber> plain = plainNumber(cell)) {
                if (plain->fraction) canInt = false;
            } else if (const std::optional<long long> integer = parseInteger(cell)) {
                if (*integer > kExactIntegerLimit || *integer < -kExactIntegerLimit ||
                    !printsBackAs(double(*integer), cell))
                    canInt = canReal = false;
            } else {
                canInt = false;
                const std::optional<double> real = canReal ? parseDouble(cell) : std::nullopt;
                if (!real || !(printsBackAs(*real, cell) || printsBackAsDecimal(*real, cell)))
                    canReal = false;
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
    // A number written as it prints is kept as it was written, as "1.50" is.
    if (kind == ColumnKind::integer || kind == ColumnKind::real)
        if (const std::optional<PlainNumber> plain = plainNumber(cell))
            return JSONValue::exactNumber(std::move(cell), plain->value);
    switch (kind) {
        case ColumnKind::boolean:
            return JSONValue::boolean(*booleanWord(cell));
        case ColumnKind::integer:
            return JSONValue::numberValue(double(*parseInteger(cell)));
        case ColumnKind::real: {
            if (const std::optional<long long> integer = parseInteger(cell))
                return JSONValue::numberValue(double(*integer));
            const double value = *parseDouble(cell);
            // "1.50" stays as it was written.
            if (printsBackAs(value, cell)) return JSONValue::numberValue(value);
            return JSONValue::exactNumber(std::move(cell), value);
        }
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

// A number's text (digits, as JSON writes them) appended as toLatin1() gives it, without a copy.
void appendNumber(QByteArray& out, const JSONValue& cell) {
    if (cell.text.isEmpty()) {
        out.append(formatJSONNumber(cell.number));
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + cell.text.size());
    char* to = out.data() + at;
    for (const QChar c : cell.text) *to++ = c.unicode() <= 0xFF ? char(c.unicode()) : '?';
}

void appendCell(QByteArray& out, const JSONValue& cell) {
    switch (cell.kind) {
        case JSONValue::Kind::string:
            appendJSONString(out, cell.text);
            break;
        case JSONValue::Kind::number:
            appendNumber(out, cell);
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

// Where a JSON table's text comes from: the next piece of its UTF-8, valid until the next call,
// or an empty view at the end.
using JsonSource = std::function<std::string_view()>;

OperationError notJSON(const QString& fileName) {
    return OperationError::unsupportedInput(fileName + QStringLiteral(" is not valid JSON."));
}

// What a JSON document is, as a table.
enum class JsonShape { table, scalar, object, notObjects };

// The parser's events for a JSON array of objects, in either of the two passes over the text: the
// first finds the columns, the keys of the objects in the order they first appear (a key written
// twice in one object keeps its first place and its last value, as parsers keep it); the second
// hands each object to a sink as one row of cells. Nested lists and objects become their compact
// JSON text with keys sorted; one that would pass the text bound is refused as it is built.
class JsonTableEvents {
public:
    // The keys that name the columns, in column order.
    using Keys = IndexedOrderedMap<std::string, bool>;

    enum class Pass { columns, rows };
    JsonTableEvents(Pass pass, Keys& keys, QStringList& columns, TableSink* sink, const QString& fileName)
        : m_pass(pass), m_keys(keys), m_columns(columns), m_sink(sink), m_fileName(fileName) {}

    JsonShape shape() const { return m_shape; }

    void null() {
        scalar([] { return std::string("null"); }, [] { return JSONValue::null(); });
    }
    void boolean(bool value) {
        scalar([value] { return std::string(value ? "true" : "false"); },
               [value] { return JSONValue::boolean(value); });
    }
    // A number keeps the digits it was written with, in a cell and inside a nested value alike.
    void number(std::string_view text) {
        scalar([text] { return std::string(text); },
               [text] {
                   return JSONValue::exactNumber(QString::fromLatin1(text.data(), qsizetype(text.size())),
                                                 jsonNumberValue(text));
               });
    }
    void string(std::string& value) {
        scalar([&value] { return compactString(value); },
               [&value] { return JSONValue::string(QString::fromStdString(value)); });
    }

    void start_object() { open(true); }
    void start_array() { open(false); }
    void end_object() { close(); }
    void end_array() { close(); }

    void key(std::string& key) {
        if (m_shape != JsonShape::table) return;
        if (m_depth == 2) {
            if (m_pass == Pass::columns) {
                if (m_keys.emplace(key, false).second) m_columns.append(QString::fromStdString(key));
                return;
            }
            // Objects mostly list their keys in the order of the columns: the next column is
            // tried before the index.
            const qsizetype next = m_column + 1;
            if (next < m_columns.size() && (m_keys.begin() + next)->first == key) {
                m_column = next;
            } else {
                // A key the first pass did not see has no column.
                const auto found = m_keys.find(key);
                m_column = found == m_keys.end() ? -1 : found - m_keys.begin();
            }
        } else if (m_depth > 2 && m_pass == Pass::rows) {
            Nested& object = m_nested.back();
            // Quotes and a colon, and a comma after the member before.
            grow(utf16Length(key) + (object.first ? 3 : 4));
            object.first = false;
            object.key = compactString(key);
        }
    }

private:
    // One list or object of a nested value being written: a list's text so far, or an object's
    // members by key (kept sorted, a key written twice holding its last value).
    struct Nested {
        bool object = false;
        bool first = true;
        std::string text;
        std::map<std::string, std::string> members;
        std::string key;
    };

    // A string as compact JSON writes it: \" \\ \b \f \n \r \t, \u00XX for other controls, the rest
    // as it is.
    static std::string compactString(const std::string& value) {
        std::string out;
        out.reserve(value.size() + 2);
        out.push_back('"');
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (byte < 0x20) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                        out += escape;
                    } else {
                        out.push_back(c);
                    }
            }
        }
        out.push_back('"');
        return out;
    }

    // A scalar at `m_depth`: `text` makes its compact JSON text and `cell` its cell, each only
    // where it is needed.
    template <class Text, class Cell>
    void scalar(Text&& text, Cell&& cell) {
        if (m_depth == 0) {
            m_shape = JsonShape::scalar;
        } else if (m_shape != JsonShape::table) {
        } else if (m_depth == 1) {
            m_shape = JsonShape::notObjects;
        } else if (m_pass != Pass::rows) {
        } else if (m_depth == 2) {
            if (m_column >= 0) m_row[size_t(m_column)] = cell();
        } else {
            place(text());
        }
    }

    void open(bool object) {
        const int depth = m_depth++;
        if (depth == 0) {
            m_shape = object ? JsonShape::object : JsonShape::table;
        } else if (m_shape != JsonShape::table) {
        } else if (depth == 1) {
            if (!object) m_shape = JsonShape::notObjects;
            if (m_pass == Pass::rows) m_row.assign(size_t(m_columns.size()), JSONValue::null());
            m_column = -1;
        } else if (m_pass == Pass::rows) {
            if (depth == 2) {
                m_nested.clear();
                m_size = 0;
            }
            grow(2);  // its brackets
            m_nested.push_back(Nested{object, true, object ? std::string() : std::string("["), {}, {}});
        }
    }

    void close() {
        const int depth = --m_depth;
        if (m_shape != JsonShape::table || m_pass != Pass::rows) return;
        if (depth == 1) {
            m_sink->row(m_row);
        } else if (depth >= 2) {
            Nested done = std::move(m_nested.back());
            m_nested.pop_back();
            std::string text;
            if (done.object) {
                text.push_back('{');
                for (const auto& [key, value] : done.members) {
                    if (text.size() > 1) text.push_back(',');
                    text += key;
                    text.push_back(':');
                    text += value;
                }
                text.push_back('}');
            } else {
                text = std::move(done.text);
                text.push_back(']');
            }
            if (depth > 2) {
                placeText(std::move(text));
            } else if (m_column >= 0) {
                const QString cell = QString::fromStdString(text);
                if (cell.size() > kTextLengthBound) throw valueTooLong();
                m_row[size_t(m_column)] = JSONValue::string(cell);
            }
        }
    }

    // A scalar's text into the nested value being written, counted against the bound.
    void place(std::string&& text) {
        grow(utf16Length(text));
        placeText(std::move(text));
    }

    void placeText(std::string&& text) {
        Nested& parent = m_nested.back();
        if (parent.object) {
            parent.members[parent.key] = std::move(text);
            return;
        }
        if (!parent.first) {
            grow(1);  // a comma after the element before
            parent.text.push_back(',');
        }
        parent.first = false;
        parent.text += text;
    }

    // Counts a nested value's compact text as it is written (a key written twice in one object as
    // often as it is written), so that one past the text bound is refused before more of it is
    // held.
    void grow(long long size) {
        m_size += size;
        if (m_size > kTextLengthBound) throw valueTooLong();
    }

    OperationError valueTooLong() const { return longerThanCanBeRead(m_fileName, QStringLiteral("a value")); }

    Pass m_pass;
    Keys& m_keys;
    QStringList& m_columns;
    TableSink* m_sink;
    const QString& m_fileName;
    JsonShape m_shape = JsonShape::table;
    int m_depth = 0;
    TableRow m_row;
    qsizetype m_column = -1;
    std::vector<Nested> m_nested;
    long long m_size = 0;
};

// A JSON array of objects, read in two passes over its text (each pass asks `open` for a source
// of it from the start): the first checks the document and finds the columns, the second hands
// the rows to a sink. Neither holds more than the columns and one row.
class JsonTableReader {
public:
    JsonTableReader(std::function<JsonSource()> open, const QString& fileName)
        : m_open(std::move(open)), m_fileName(fileName) {
        pass(JsonTableEvents::Pass::columns, nullptr);
    }

    const QStringList& columns() const { return m_columns; }

    void read(TableSink& sink) {
        sink.begin(m_columns);
        pass(JsonTableEvents::Pass::rows, &sink);
        sink.end();
    }

private:
    void pass(JsonTableEvents::Pass which, TableSink* sink) {
        const JsonSource source = m_open();
        JsonTableEvents events(which, m_keys, m_columns, sink, m_fileName);
        try {
            parseJsonPieces(source, events);
        } catch (const JsonRefused& refused) {
            if (refused.tooDeep())
                throw OperationError::unsupportedInput(m_fileName + QStringLiteral(" is ") +
                                                       QString::fromStdString(refused.what()) + u'.');
            if (refused.tooLong())
                throw longerThanCanBeRead(m_fileName, QString::fromLatin1(refused.tooLongValue()));
            throw notJSON(m_fileName);
        }
        switch (events.shape()) {
            case JsonShape::table:
                break;
            case JsonShape::scalar:
                throw OperationError::unsupportedInput(m_fileName + QStringLiteral(" holds no table."));
            case JsonShape::object:
                throw OperationError::unsupportedInput(
                    QStringLiteral("Expected a JSON array of objects in ") + m_fileName + u'.');
            case JsonShape::notObjects:
                throw OperationError::unsupportedInput(QStringLiteral("Every item in ") + m_fileName +
                                                       QStringLiteral(" must be a flat JSON object."));
        }
    }

    std::function<JsonSource()> m_open;
    QString m_fileName;
    JsonTableEvents::Keys m_keys;
    QStringList m_columns;
};

// The UTF-8 text of JSON bytes in `encoding`, as one piece: plain UTF-8 as it is, anything else
// decoded first.
std::string_view jsonUtf8(const QByteArray& bytes, const TextEncoding& encoding, std::string& decoded) {
    if (encoding.kind == TextEncoding::Kind::utf8 && encoding.markLength == 0)
        return std::string_view(bytes.constData(), size_t(bytes.size()));
    TextDecoder decoder(encoding);
    decoded = QString(decoder.decode(bytes) + decoder.finish()).toStdString();
    return decoded;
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
    // Plain UTF-8, the usual case, is parsed as it is; anything else is decoded first.
    const std::optional<TextEncoding> encoding = detectTextEncoding(bytes);
    if (!encoding) throw notJSON(fileName);
    std::string decoded;
    const std::string_view utf8 = jsonUtf8(bytes, *encoding, decoded);
    JsonTableReader reader([utf8] { return wholeJsonText(utf8); }, fileName);
    TableCollector collector;
    reader.read(collector);
    return collector.table;
}

struct JSONTableFile::Reader {
    explicit Reader(const QString& path) : file(path) {}
    // Both passes, and the look at the encoding before them, read this one file.
    OpenedFile file;
    std::optional<JsonTableReader> reader;
};

JSONTableFile::JSONTableFile(const QString& path, const QString& fileName, const OperationContext* context)
    : m_reader(std::make_unique<Reader>(path)) {
    const OpenedFile& file = m_reader->file;
    const std::optional<TextEncoding> encoding =
        file.readThrough([&](const QString& openable) { return detectFileEncoding(openable, context); });
    if (!encoding) throw notJSON(fileName);
    try {
        m_reader->reader.emplace(
            [&file, encoding = *encoding, context] {
                auto text = std::make_shared<textcodec::Utf8Pieces>(file, encoding, context);
                return [text] { return text->next(); };
            },
            fileName);
    } catch (const OperationError&) {
        // A document that a change cut short or spliced says that, not what the splice made of it.
        file.throwIfChanged();
        throw;
    }
}

JSONTableFile::~JSONTableFile() = default;

const QStringList& JSONTableFile::columns() const { return m_reader->reader->columns(); }

void JSONTableFile::read(TableSink& sink) const {
    try {
        m_reader->reader->read(sink);
    } catch (const OperationError&) {
        m_reader->file.throwIfChanged();
        throw;
    }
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
