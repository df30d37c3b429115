#include "operations/utilities/JSONDiffOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/utilities/FileReading.h"
#include "platform/JsonParse.h"
#include "platform/LocalNames.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <memory>

namespace zintu {

namespace {

// Objects keep their keys sorted, as the comparison walks them, so that a member is found in
// logarithmic time whatever the object's width.
using Json = nlohmann::json;

// What a document too deep or with too long a string is refused with.
OperationError refusal(const QString& name, bool tooDeep, const std::string& reason) {
    if (tooDeep)
        return OperationError::unsupportedInput(name + QStringLiteral(" is ") +
                                                QString::fromStdString(reason) +
                                                QStringLiteral(", too deep to compare."));
    return longerThanCanBeRead(name, QStringLiteral("a string"));
}

// A parsed document whose numbers keep the digits they were written with.
using Document = ParsedJson<Json>;

std::unique_ptr<Document> loadJSONDocument(const QByteArray& text, const QString& name) {
    try {
        return std::make_unique<Document>(std::string_view(text.constData(), size_t(text.size())));
    } catch (const JsonRefused& refused) {
        if (refused.tooDeep() || refused.tooLong()) throw refusal(name, refused.tooDeep(), refused.what());
        throw OperationError::unsupportedInput(name + QStringLiteral(" isn't valid JSON."));
    }
}

// The two documents compared, for the texts of their numbers.
struct Sides {
    const Document& old;
    const Document& current;
};

enum class Kind { object, array, other };

Kind jsonValueKind(const Json& v) {
    if (v.is_object()) return Kind::object;
    if (v.is_array()) return Kind::array;
    return Kind::other;
}

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A number as it was written: a 30-digit id, 1e400 or 1.50 keep their digits.
QString describeJSONValue(const Json& v, const Document& document) {
    switch (v.type()) {
        case Json::value_t::null:
            return QStringLiteral("null");
        case Json::value_t::string:
            return u'"' + fromUtf8(v.get_ref<const std::string&>()) + u'"';
        case Json::value_t::boolean:
            return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::array:
            return u'[' + quantity(qint64(v.size()), u"item") + u']';
        case Json::value_t::object:
            return u'{' + quantity(qint64(v.size()), u"key") + u'}';
        default:
            return fromUtf8(document.numberText(v));
    }
}

bool jsonScalarsEqual(const Json& a, const Json& b, const Sides& sides) {
    if (a.is_null() && b.is_null()) return true;
    if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
    // By value, exactly: 1 and 1.0 are one number, two ids that differ in their 20th digit are two.
    if (a.is_number() && b.is_number())
        return jsonNumbersEqual(sides.old.numberText(a), sides.current.numberText(b));
    if (a.is_string() && b.is_string()) {
        const auto& x = a.get_ref<const std::string&>();
        const auto& y = b.get_ref<const std::string&>();
        return x == y || fromUtf8(x).normalized(QString::NormalizationForm_C) ==
                             fromUtf8(y).normalized(QString::NormalizationForm_C);
    }
    return false;
}

void changed(QStringList& out, const QString& path, const Json& a, const Json& b, const Sides& sides) {
    out.append(QStringLiteral("changed  ") + (path.isEmpty() ? QStringLiteral("(root)") : path) +
               QStringLiteral(": ") + describeJSONValue(a, sides.old) + QStringLiteral(" → ") +
               describeJSONValue(b, sides.current));
}
void added(QStringList& out, const QString& path, const Json& b, const Sides& sides) {
    out.append(QStringLiteral("added    ") + path + QStringLiteral(": ") +
               describeJSONValue(b, sides.current));
}
void removed(QStringList& out, const QString& path, const Json& a, const Sides& sides) {
    out.append(QStringLiteral("removed  ") + path + QStringLiteral(": ") + describeJSONValue(a, sides.old));
}

// Recursion is bounded by kJsonNestingLimit, checked before parsing.
void diffJSON(const Json& a, const Json& b, const QString& path, QStringList& out, const Sides& sides) {
    const Kind ka = jsonValueKind(a), kb = jsonValueKind(b);
    if (ka == Kind::array && kb == Kind::array) {
        const size_t n = std::max(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const QString p = path + u'[' + QString::number(i) + u']';
            if (i < a.size() && i < b.size())
                diffJSON(a[i], b[i], p, out, sides);
            else if (i < a.size())
                removed(out, p, a[i], sides);
            else
                added(out, p, b[i], sides);
        }
    } else if (ka == Kind::object && kb == Kind::object) {
        // Both sides hold their keys in code-point order, the byte order of their UTF-8: one walk
        // over the two meets every key of their union in that order.
        const auto& x = a.get_ref<const Json::object_t&>();
        const auto& y = b.get_ref<const Json::object_t&>();
        auto ia = x.begin(), ib = y.begin();
        while (ia != x.end() || ib != y.end()) {
            const bool fromA = ib == y.end() || (ia != x.end() && ia->first <= ib->first);
            const bool fromB = ia == x.end() || (ib != y.end() && ib->first <= ia->first);
            const std::string& key = fromA ? ia->first : ib->first;
            const QString p = path.isEmpty() ? fromUtf8(key) : path + u'.' + fromUtf8(key);
            if (fromA && fromB)
                diffJSON(ia->second, ib->second, p, out, sides);
            else if (fromA)
                removed(out, p, ia->second, sides);
            else
                added(out, p, ib->second, sides);
            if (fromA) ++ia;
            if (fromB) ++ib;
        }
    } else if (!jsonScalarsEqual(a, b, sides)) {
        changed(out, path, a, b, sides);
    }
}

// The text of a document as UTF-8, in the encoding the one decoder finds for it (a UTF-16 or
// UTF-32 file with a byte-order mark as well as UTF-8), as every reader of text files reads them.
QByteArray readDocument(const InputFile& input, const OperationContext& context) {
    try {
        return readTextFileUtf8(input.path(), TextFallback::windows1252, -1, &context);
    } catch (const OperationError& error) {
        if (error.kind() != OperationError::Kind::readFailed) throw;
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't read the file."));
    }
}

}  // namespace

QStringList diffJSONTexts(const QByteArray& oldText, const QByteArray& newText, const QString& oldName,
                          const QString& newName) {
    const std::unique_ptr<Document> a = loadJSONDocument(oldText, oldName);
    const std::unique_ptr<Document> b = loadJSONDocument(newText, newName);
    QStringList changes;
    diffJSON(a->root(), b->root(), QString(), changes, Sides{*a, *b});
    return changes;
}

ZINTU_OPERATION(JSONDiffOperation){
    .id = QStringLiteral("text.json-diff"),
    .title = QStringLiteral("JSON Diff"),
    .icon = QStringLiteral("curlybraces"),
    .category = OperationCategory::text,
    .keywords = {QStringLiteral("json diff"), QStringLiteral("compare json"), QStringLiteral("json compare"),
                 QStringLiteral("json changes")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("json")}}},
                .minimum = 2,
                .maximum = 2,
                .folders = false},
};

OperationResult JSONDiffOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    if (inputs.size() != 2)
        throw OperationError::unsupportedInput(QStringLiteral("JSON Diff compares exactly two files."));
    context.setStatus(QStringLiteral("Parsing JSON…"));
    const QByteArray oldText = readDocument(inputs[0], context);
    const QByteArray newText = readDocument(inputs[1], context);
    const QString oldName = inputs[0].fileName(), newName = inputs[1].fileName();
    // Parsing is part of "Parsing JSON…"; the comparison follows.
    const std::unique_ptr<Document> a = loadJSONDocument(oldText, oldName);
    const std::unique_ptr<Document> b = loadJSONDocument(newText, newName);
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Diffing…"));
    QStringList changes;
    diffJSON(a->root(), b->root(), QString(), changes, Sides{*a, *b});

    QString report = QStringLiteral("JSON diff\n--- ") + oldName + QStringLiteral("\n+++ ") + newName +
                     u'\n' + QString(40, QChar(0x2014)) + u'\n';
    report +=
        changes.isEmpty() ? QStringLiteral("(identical — no differences)\n") : changes.join(u'\n') + u'\n';
    // Named after both inputs, beside the first.
    const QString path =
        writeReportText(context.outputFolderFor(inputs[0]),
                        OutputNaming::stem(oldName) + QStringLiteral("-vs-") + OutputNaming::stem(newName),
                        QStringLiteral("json-diff"), report);
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    const qsizetype n = changes.size();
    result.summary = n == 0
                         ? QStringLiteral("JSON files are identical.")
                         : quantity(n, u"change") + QStringLiteral(" written to ") + fileNameOf(path) + u'.';
    return result;
}

}  // namespace zintu
