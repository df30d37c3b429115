/*
 * Works out what an OpenDocument text hides: the names of hidden sections, and the paragraphs of
 * the page with a flag for hidden ones and the values of hidden-text fields whose conditions hold.
 * One HiddenReader takes the start, end and text events of two walks, and its counters and stacks
 * need starts and ends in pairs. The user fields it gathers on the way feed odtConditionHolds,
 * which has a Condition evaluate the formula. A condition that can't be evaluated gives no value
 * rather than false, so that the reader can choose a fallback for the element at hand.
 */
#include "officetext/OdtHidden.h"

#include "officetext/OfficePackage.h"
#include "platform/XMLWalker.h"

#include <QStringView>

#include <variant>
#include <vector>

namespace zintu {

namespace {

// Elements and attributes are matched by namespace URI, since the prefix bound to it is the
// document's own choice.
constexpr QStringView kText = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr QStringView kOffice = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr QStringView kSvg = u"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";
constexpr QStringView kDraw = u"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr QStringView kStyle = u"urn:oasis:names:tc:opendocument:xmlns:style:1.0";

// A condition longer than this, or nested deeper, is none a writer makes: it is not evaluated.
constexpr qsizetype kConditionLength = 4096;
constexpr int kConditionDepth = 64;

using Value = std::variant<double, QString>;

// Reads a condition by recursive descent, from the loosest operators to the tightest. Any token
// or value it does not know ends the reading with no value.
class Condition {
public:
    Condition(QStringView text, const QHash<QString, QVariant>& fields) : m_text(text), m_fields(fields) {}

    // Good for one call per object, because reading moves m_at. Text left over makes the whole
    // condition unreadable: "1 2" gives no value, not the truth of 1. So does an empty text, for
    // which primary() finds nothing to read.
    std::optional<bool> holds() {
        const std::optional<Value> value = either();
        skipSpace();
        if (!value || m_at != m_text.size()) return std::nullopt;
        return truth(*value);
    }

private:
    // Only numbers have a truth, non-zero being true. A condition that comes down to a string,
    // such as a bare text field, has none.
    static std::optional<bool> truth(const Value& value) {
        if (const double* number = std::get_if<double>(&value)) return *number != 0;
        return std::nullopt;
    }

    void skipSpace() {
        while (m_at < m_text.size() && m_text[m_at].isSpace()) ++m_at;
    }

    // The operator at the reading position, taken when it is one of `names` (words in any case,
    // a word not followed by a letter).
    bool take(std::initializer_list<QStringView> names) {
        // The space stays skipped even when no name matches, which the callers can rely on since
        // no token begins with space.
        skipSpace();
        for (const QStringView name : names) {
            const QStringView here = m_text.mid(m_at, name.size());
            if (here.compare(name, Qt::CaseInsensitive) != 0) continue;
            const qsizetype after = m_at + name.size();
            // The boundary is asked of words only: "ORDER" is not OR, while "1&&x" needs no space
            // after the symbol.
            if (name.front().isLetter() && after < m_text.size() &&
                (m_text[after].isLetterOrNumber() || m_text[after] == u'_'))
                continue;
            m_at = after;
            return true;
        }
        return false;
    }

    // Both sides must have a truth, as there is no short cut: "TRUE OR x" with x undeclared has no
    // value, although x couldn't change the answer. The right side has to be parsed in any case to
    // move the reading position past it.
    std::optional<Value> logical(bool (*op)(bool, bool), const std::optional<Value>& left,
                                 const std::optional<Value>& right) {
        if (!left || !right) return std::nullopt;
        const std::optional<bool> a = truth(*left), b = truth(*right);
        if (!a || !b) return std::nullopt;
        return Value(op(*a, *b) ? 1.0 : 0.0);
    }

    // OR and XOR share the loosest level and group from the left: "1 OR 1 XOR 1" is (1 OR 1) XOR
    // 1, which is 0.
    std::optional<Value> either() {
        std::optional<Value> left = both();
        for (;;) {
            if (take({u"||", u"OR"}))
                left = logical([](bool a, bool b) { return a || b; }, left, both());
            else if (take({u"^", u"XOR"}))
                left = logical([](bool a, bool b) { return a != b; }, left, both());
            else
                return left;
            if (!left) return left;
        }
    }

    // AND binds tighter than OR: "1 OR 0 AND 0" is 1 OR (0 AND 0), so 1, where plain left-to-right
    // reading would give 0.
    std::optional<Value> both() {
        std::optional<Value> left = negation();
        while (left && take({u"&&", u"AND"}))
            left = logical([](bool a, bool b) { return a && b; }, left, negation());
        return left;
    }

    // NOT is looser than the comparisons, so "NOT x == 1" negates the whole comparison and not x.
    std::optional<Value> negation() {
        if (!take({u"NOT", u"!"})) return comparison();
        // One count serves NOT, minus signs and parentheses together, which bounds the recursion:
        // the 64th level open at once is still read, the 65th gives no value. That return leaves
        // the count raised, which doesn't matter because a missing value fails the entire
        // condition.
        if (++m_depth > kConditionDepth) return std::nullopt;
        const std::optional<Value> value = negation();
        --m_depth;
        if (!value) return value;
        const std::optional<bool> truthOf = truth(*value);
        if (!truthOf) return std::nullopt;
        return Value(*truthOf ? 0.0 : 1.0);
    }

    // Takes at most one comparison. In "1 < 2 < 3" the second "<" stays unread, so holds() finds
    // text left over and gives no value.
    std::optional<Value> comparison() {
        std::optional<Value> left = sum();
        enum { eq, ne, le, ge, lt, gt } op;
        // The longer spellings first: "<=" before "<".
        if (take({u"==", u"EQ"}))
            op = eq;
        else if (take({u"!=", u"<>", u"NEQ"}))
            op = ne;
        else if (take({u"<=", u"LEQ"}))
            op = le;
        else if (take({u">=", u"GEQ"}))
            op = ge;
        else if (take({u"<", u"LT"}))
            op = lt;
        else if (take({u">", u"GT"}))
            op = gt;
        else
            return left;
        const std::optional<Value> right = sum();
        // A number and a string are never compared: with a string field x holding "5", x == 5 has
        // no value, while x == "5" holds.
        if (!left || !right || left->index() != right->index()) return std::nullopt;
        // Reduced to a sign that the six operators share: 3 against 5 gives -1, which satisfies
        // ne, le and lt. Strings are ordered by QString::compare, which minds case.
        int order = 0;
        if (const double* a = std::get_if<double>(&*left)) {
            const double b = std::get<double>(*right);
            order = *a < b ? -1 : *a > b ? 1 : 0;
        } else {
            order = std::get<QString>(*left).compare(std::get<QString>(*right));
        }
        bool holds = false;
        switch (op) {
            case eq:
                holds = order == 0;
                break;
            case ne:
                holds = order != 0;
                break;
            case le:
                holds = order <= 0;
                break;
            case ge:
                holds = order >= 0;
                break;
            case lt:
                holds = order < 0;
                break;
            case gt:
                holds = order > 0;
                break;
        }
        return Value(holds ? 1.0 : 0.0);
    }

    // Works on numbers only; "+" doesn't join strings but gives no value.
    std::optional<Value> arithmetic(char op, const std::optional<Value>& left,
                                    const std::optional<Value>& right) {
        if (!left || !right) return std::nullopt;
        const double* a = std::get_if<double>(&*left);
        const double* b = std::get_if<double>(&*right);
        if (!a || !b) return std::nullopt;
        switch (op) {
            case '+':
                return Value(*a + *b);
            case '-':
                return Value(*a - *b);
            case '*':
                return Value(*a * *b);
            default:
                // Division by zero makes the condition unreadable instead of letting an infinity
                // or a NaN into the comparisons.
                if (*b == 0) return std::nullopt;
                return Value(*a / *b);
        }
    }

    // Loops rather than recursing on the right, so that equal operators group from the left: "7 -
    // 2 - 1" is 4, not 6.
    std::optional<Value> sum() {
        std::optional<Value> left = product();
        for (;;) {
            if (take({u"+"}))
                left = arithmetic('+', left, product());
            else if (take({u"-"}))
                left = arithmetic('-', left, product());
            else
                return left;
            if (!left) return left;
        }
    }

    std::optional<Value> product() {
        std::optional<Value> left = sign();
        for (;;) {
            if (take({u"*"}))
                left = arithmetic('*', left, sign());
            else if (take({u"/"}))
                left = arithmetic('/', left, sign());
            else
                return left;
            if (!left) return left;
        }
    }

    // Binds tighter than "*" and "/", so "2*-3" reads as 2 * (0 - 3). It calls itself, which lets
    // "--3" through as 3. A string operand falls out in arithmetic().
    std::optional<Value> sign() {
        if (!take({u"-"})) return primary();
        if (++m_depth > kConditionDepth) return std::nullopt;
        const std::optional<Value> value = sign();
        --m_depth;
        return arithmetic('-', Value(0.0), value);
    }

    std::optional<Value> primary() {
        skipSpace();
        if (m_at >= m_text.size()) return std::nullopt;
        const QChar first = m_text[m_at];
        if (first == u'(') {
            ++m_at;
            if (++m_depth > kConditionDepth) return std::nullopt;
            const std::optional<Value> value = either();
            --m_depth;
            // A closing parenthesis must follow the inner expression, so "(1 == 1" has no value.
            if (!take({u")"})) return std::nullopt;
            return value;
        }
        if (first == u'"') {
            // The string runs to the next quote, whatever comes between; there is no escape for a
            // quote inside it.
            const qsizetype end = m_text.indexOf(u'"', m_at + 1);
            if (end < 0) return std::nullopt;
            const Value value(m_text.mid(m_at + 1, end - m_at - 1).toString());
            m_at = end + 1;
            return value;
        }
        if (first.isDigit() || first == u'.') {
            qsizetype end = m_at;
            while (end < m_text.size() && (m_text[end].isDigit() || m_text[end] == u'.')) ++end;
            bool ok = false;
            // The whole run of digits and points has to convert, so "1.2.3" gives no value rather
            // than 1.2. Exponents aren't part of the run: "1e3" reads 1 and leaves "e3" over.
            const double number = m_text.mid(m_at, end - m_at).toDouble(&ok);
            if (!ok) return std::nullopt;
            m_at = end;
            return Value(number);
        }
        if (!first.isLetter() && first != u'_') return std::nullopt;
        qsizetype end = m_at;
        while (end < m_text.size() &&
               (m_text[end].isLetterOrNumber() || m_text[end] == u'_' || m_text[end] == u'.'))
            ++end;
        // A point belongs to a name but a hyphen ends it: "a.b" is one field, "total-1" is the
        // field total less 1.
        const QString name = m_text.mid(m_at, end - m_at).toString();
        m_at = end;
        if (name.compare(u"TRUE", Qt::CaseInsensitive) == 0) return Value(1.0);
        if (name.compare(u"FALSE", Qt::CaseInsensitive) == 0) return Value(0.0);
        // Field names are looked up with their case as written, unlike TRUE and FALSE, which are
        // tried first and so win over fields of those names.
        const auto field = m_fields.constFind(name);
        if (field == m_fields.constEnd()) return std::nullopt;
        // Text stays text even when it looks like a number; the declared type decides, which
        // fieldValue() keeps by storing either a string or a double.
        if (field->typeId() == QMetaType::QString) return Value(field->toString());
        bool ok = false;
        const double number = field->toDouble(&ok);
        if (!ok) return std::nullopt;
        return Value(number);
    }

    // A view and a reference: the condition's text and the fields must outlive this object.
    QStringView m_text;
    const QHash<QString, QVariant>& m_fields;
    qsizetype m_at = 0;
    int m_depth = 0;
};

// A user field's value as its declaration gives it.
std::optional<QVariant> fieldValue(const XMLWalker::Element& e) {
    const QString type = e.attribute(kOffice, u"value-type");
    if (type == u"string") return QVariant(e.attribute(kOffice, u"string-value"));
    if (type == u"boolean") {
        const QString value = e.attribute(kOffice, u"boolean-value");
        // Kept as a number, so that a boolean field has a truth and can be compared with TRUE,
        // which primary() reads as 1.
        return QVariant(value == u"true" ? 1.0 : 0.0);
    }
    bool ok = false;
    const double number = e.attribute(kOffice, u"value").toDouble(&ok);
    // Without a readable number the field is left undeclared, and a condition naming it then has
    // no value.
    if (!ok) return std::nullopt;
    return QVariant(number);
}

}  // namespace

namespace {

// A condition without the prefix that names its formula's language ("ooow:"), where it has one.
QStringView formulaOf(QStringView condition) {
    // Only a first colon preceded by a plain name ends a prefix: "ooow:x == 1" becomes "x == 1",
    // while x == "a:b" is kept whole because of the space and signs before its colon.
    const qsizetype colon = condition.indexOf(u':');
    if (colon <= 0) return condition;
    bool prefix = condition[0].isLetter();
    for (qsizetype i = 1; i < colon && prefix; ++i)
        prefix = condition[i].isLetterOrNumber() || condition[i] == u'-' || condition[i] == u'_' ||
                 condition[i] == u'.';
    return prefix ? condition.mid(colon + 1) : condition;
}

}  // namespace

// No value means the condition couldn't be read, which callers must tell apart from false. The
// length is checked with the prefix still on.
std::optional<bool> odtConditionHolds(const QString& condition, const QHash<QString, QVariant>& fields) {
    if (condition.size() > kConditionLength) return std::nullopt;
    return Condition(formulaOf(condition), fields).holds();
}

// Paragraphs are listed whether or not they hide something, so a filled list proves nothing and
// their marks have to be looked at.
bool OdtHiddenText::hidesAnything() const {
    if (!sections.isEmpty()) return true;
    for (const Paragraph& paragraph : paragraphs)
        if (paragraph.hidden || !paragraph.hiddenValues.isEmpty()) return true;
    return false;
}

namespace {

// Reads what a document part hides, in the elements that the part's text is in: the body
// (office:text) of "content.xml", and the headers and footers of the page styles in "styles.xml".
class HiddenReader {
public:
    HiddenReader(OdtHiddenText& found, QHash<QString, QVariant>& fields) : m_found(found), m_fields(fields) {}

    void start(const XMLWalker::Element& e) {
        if (!m_depth) {
            m_into = scopeOf(e);
            if (!m_into) return;
        }
        // Counted before any of the returns below, because end() lowers it for every element that
        // closes inside the scope.
        ++m_depth;
        const bool section = e.is(kText, u"section");
        if (m_hiddenSections) {
            // Only sections are counted in here, as end() does: a hidden section holding another
            // goes 1, 2, 1, 0. Other elements inside are ignored, declarations and notes included.
            if (section) ++m_hiddenSections;
            return;
        }
        if (m_passedOver || e.is(kOffice, u"annotation") || e.is(kText, u"tracked-changes") ||
            e.is(kSvg, u"title") || e.is(kSvg, u"desc") || e.is(kDraw, u"object")) {
            // Every element inside is counted, whatever its name, so an annotation with one
            // paragraph goes 1, 2, 1, 0. This count and m_hiddenSections are never both above
            // zero, since each is raised from zero only while the other is zero.
            ++m_passedOver;
            return;
        }
        if (section) {
            const QString display = e.attribute(kText, u"display");
            bool hidden = display == u"none";
            if (display == u"condition") {
                const QString condition = e.attribute(kText, u"condition");
                // A section to hide on a condition that names none is hidden.
                hidden = formulaOf(condition).trimmed().isEmpty() ||
                         odtConditionHolds(condition, m_fields).value_or(false);
            }
            if (hidden) {
                m_found.sections.insert(e.attribute(kText, u"name"));
                m_hiddenSections = 1;
            }
            return;
        }
        if (e.is(kText, u"user-field-decl")) {
            // Conditions are evaluated as their elements start, so they see just the fields
            // declared before them.
            if (const std::optional<QVariant> value = fieldValue(e))
                m_fields.insert(e.attribute(kText, u"name"), *value);
            return;
        }
        if (e.is(kText, u"note")) {
            m_notes.emplace_back().endnote = e.attribute(kText, u"note-class") == u"endnote";
        } else if (e.is(kText, u"note-citation")) {
            ++m_citation;
        } else if (e.uri == kText && (e.local == u"p" || e.local == u"h")) {
            m_open.push_back({{}, m_notes.empty() ? m_into : &m_notes.back().paragraphs});
        } else if (e.is(kText, u"hidden-paragraph") && !m_open.empty()) {
            // Marks the innermost open paragraph as a whole, text before the field included; a
            // later field whose condition fails doesn't take the mark back.
            const std::optional<bool> holds = odtConditionHolds(e.attribute(kText, u"condition"), m_fields);
            // A condition that can't be read keeps what its writer last found.
            if (holds.value_or(e.attribute(kText, u"is-hidden") == u"true"))
                m_open.back().paragraph.hidden = true;
        } else if (e.is(kText, u"hidden-text")) {
            // The page shows the value the writer last found hidden, and nothing otherwise; the
            // printouts leave it out while its condition holds. One that can't be read is left as
            // the page has it.
            ++m_hiddenText;
            if (m_open.empty() || e.attribute(kText, u"is-hidden") != u"true") return;
            const QString value = e.attribute(kText, u"string-value");
            // The value goes into the paragraph's text as well as into hiddenValues, so the text
            // matches the page and the list tells what a printout drops from it.
            add(value);
            if (odtConditionHolds(e.attribute(kText, u"condition"), m_fields).value_or(false))
                m_open.back().paragraph.hiddenValues.append(value);
        }
    }

    void end(const QString& uri, const QString& local) {
        if (!m_depth) return;
        if (--m_depth == 0) {
            m_into = nullptr;
            return;
        }
        if (m_hiddenSections) {
            if (uri == kText && local == u"section") --m_hiddenSections;
            return;
        }
        if (m_passedOver) {
            --m_passedOver;
            return;
        }
        if (uri != kText) return;
        if ((local == u"p" || local == u"h") && !m_open.empty()) {
            // A paragraph is listed when it closes, so one nested in another, as a text box's can
            // be, comes before the one around it.
            m_open.back().into->append(std::move(m_open.back().paragraph));
            m_open.pop_back();
            // An allowance for the paragraph itself, so that a flood of empty ones reaches the
            // limit too. Ten characters count as 2 * 10 + 32 = 52.
            m_held += 32;
        } else if (local == u"note-citation") {
            m_citation = std::max(0, m_citation - 1);
        } else if (local == u"hidden-text") {
            m_hiddenText = std::max(0, m_hiddenText - 1);
        } else if (local == u"note" && !m_notes.empty()) {
            Note note = std::move(m_notes.back());
            m_notes.pop_back();
            // The citation goes in front without a space: "1" and "See above." give "1See above."
            // A note without paragraphs drops it.
            if (!note.paragraphs.isEmpty()) note.paragraphs.front().text.prepend(note.citation);
            (note.endnote ? m_endnotes : m_footnotes).append(std::move(note.paragraphs));
        }
    }

    void text(const QString& text) {
        if (!m_depth || m_hiddenSections || m_passedOver || m_hiddenText) return;
        // A citation is used twice: kept for the note, and added below to the open paragraph,
        // which at this point is the one the note is anchored in.
        if (m_citation && !m_notes.empty()) m_notes.back().citation += text;
        add(text);
    }

    bool tooLarge() const { return m_held > OfficePackage::kHeldPartLimit; }

    // The paragraphs read from both parts, in the order of the suite's page.
    QList<OdtHiddenText::Paragraph> paragraphs() {
        // Kept in separate lists until now because the headers are read after the body yet come
        // before it here.
        return m_headers + m_body + m_footnotes + m_endnotes + m_footers;
    }

private:
    using Paragraphs = QList<OdtHiddenText::Paragraph>;

    struct Open {
        OdtHiddenText::Paragraph paragraph;
        Paragraphs* into;
    };
    struct Note {
        bool endnote = false;
        QString citation;
        Paragraphs paragraphs;
    };

    // Where the paragraphs of the element go when it holds text of the page.
    Paragraphs* scopeOf(const XMLWalker::Element& e) {
        if (e.is(kOffice, u"text")) return &m_body;
        if (e.uri != kStyle) return nullptr;
        if (e.local == u"header" || e.local == u"header-left" || e.local == u"header-first")
            return &m_headers;
        if (e.local == u"footer" || e.local == u"footer-left" || e.local == u"footer-first")
            return &m_footers;
        return nullptr;
    }

    void add(const QString& text) {
        // Text outside a paragraph, such as the white space that indents the XML, is dropped.
        if (m_open.empty()) return;
        m_open.back().paragraph.text += text;
        // Two bytes for each UTF-16 unit. The sum runs on over both parts, so the limit applies to
        // them together.
        m_held += 2 * text.size();
    }

    OdtHiddenText& m_found;
    QHash<QString, QVariant>& m_fields;
    Paragraphs m_headers, m_body, m_footnotes, m_endnotes, m_footers;
    Paragraphs* m_into = nullptr;  // the paragraphs of the part's text being read
    qint64 m_depth = 0;            // of elements in that text, its own counted
    std::vector<Open> m_open;      // the paragraphs open now, innermost last
    std::vector<Note> m_notes;     // the notes open now
    int m_hiddenSections = 0;      // depth of sections inside a hidden one, itself counted
    int m_passedOver = 0;          // inside an element whose text is none of the page's
    int m_citation = 0;            // inside a note's citation
    int m_hiddenText = 0;          // inside a hidden-text field, whose text is its value
    qint64 m_held = 0;
};

}  // namespace

OdtHiddenText odtHiddenText(const OfficePackage& package) {
    OdtHiddenText found;
    QHash<QString, QVariant> fields;
    HiddenReader reader(found, fields);
    const auto tooLarge = [&] { return reader.tooLarge(); };
    // The content first: the user fields it declares decide the conditions of the headers' too.
    for (const QString& part : {QStringLiteral("content.xml"), QStringLiteral("styles.xml")}) {
        XMLWalker walker;
        walker.onElement = [&](const XMLWalker::Element& e) { reader.start(e); };
        walker.onElementEnd = [&](const QString& uri, const QString& local) { reader.end(uri, local); };
        walker.onText = [&](const QString& text) { reader.text(text); };
        const OfficePackage::Outcome outcome = package.walk(part, walker, tooLarge);
        // All or nothing: past the limit, the sections already found are dropped too, so that a
        // caller never gets a cut-off list. A missing "styles.xml" only means no headers or
        // footers.
        if (tooLarge() || (part == u"content.xml" && outcome == OfficePackage::Outcome::missing)) return {};
    }
    found.paragraphs = reader.paragraphs();
    return found;
}

}  // namespace zintu
