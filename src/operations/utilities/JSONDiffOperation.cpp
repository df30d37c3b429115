#include "operations/utilities/JSONDiffOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/utilities/FileReading.h"
#include "platform/JsonParse.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace zintu {

namespace {

using Json = nlohmann::ordered_json;

Json loadJSONDocument(const QByteArray& text, const QString& name) {
    try {
        return parseJson<Json>(std::string_view(text.constData(), size_t(text.size())));
    } catch (const JsonRefused& refused) {
        if (refused.tooDeep())
            throw OperationError::unsupportedInput(name + QStringLiteral(" is ") +
                                                   QString::fromStdString(refused.what()) +
                                                   QStringLiteral(", too deep to compare."));
        throw OperationError::unsupportedInput(name + QStringLiteral(" isn't valid JSON."));
    }
}

enum class Kind { object, array, other };

Kind jsonValueKind(const Json& v) {
    if (v.is_object()) return Kind::object;
    if (v.is_array()) return Kind::array;
    return Kind::other;
}

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QString numberText(const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return QString::number(v.get<qint64>());
    if (v.is_number_unsigned()) return QString::number(v.get<quint64>());
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
    return fromUtf8(v.dump());
}

QString describeJSONValue(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return QStringLiteral("null");
        case Json::value_t::string:
            return u'"' + fromUtf8(v.get_ref<const std::string&>()) + u'"';
        case Json::value_t::boolean:
            return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::array:
            return u'[' + QString::number(v.size()) +
                   (v.size() == 1 ? QStringLiteral(" item]") : QStringLiteral(" items]"));
        case Json::value_t::object:
            return u'{' + QString::number(v.size()) +
                   (v.size() == 1 ? QStringLiteral(" key}") : QStringLiteral(" keys}"));
        default:
            return numberText(v);
    }
}

bool numbersEqual(const Json& a, const Json& b) {
    const bool aInt = a.is_number_integer(), bInt = b.is_number_integer();
    if (aInt && bInt) {
        if (a.is_number_unsigned() == b.is_number_unsigned())
            return a.is_number_unsigned() ? a.get<quint64>() == b.get<quint64>()
                                          : a.get<qint64>() == b.get<qint64>();
        const Json& u = a.is_number_unsigned() ? a : b;
        const Json& s = a.is_number_unsigned() ? b : a;
        return s.get<qint64>() >= 0 && quint64(s.get<qint64>()) == u.get<quint64>();
    }
    return a.get<double>() == b.get<double>();
}

bool jsonScalarsEqual(const Json& a, const Json& b) {
    if (a.is_null() && b.is_null()) return true;
    if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
    if (a.is_number() && b.is_number()) return numbersEqual(a, b);
    if (a.is_string() && b.is_string()) {
        const auto& x = a.get_ref<const std::string&>();
        const auto& y = b.get_ref<const std::string&>();
        return x == y || fromUtf8(x).normalized(QString::NormalizationForm_C) ==
                             fromUtf8(y).normalized(QString::NormalizationForm_C);
    }
    return false;
}

void changed(QStringList& out, const QString& path, const Json& a, const Json& b) {
    out.append(QStringLiteral("changed  ") + (path.isEmpty() ? QStringLiteral("(root)") : path) +
               QStringLiteral(": ") + describeJSONValue(a) + QStringLiteral(" → ") + describeJSONValue(b));
}
void added(QStringList& out, const QString& path, const Json& b) {
    out.append(QStringLiteral("added    ") + path + QStringLiteral(": ") + describeJSONValue(b));
}
void removed(QStringList& out, const QString& path, const Json& a) {
    out.append(QStringLiteral("removed  ") + path + QStringLiteral(": ") + describeJSONValue(a));
}

// Recursion is bounded by kJsonNestingLimit, checked before parsing.
void diffJSON(const Json& a, const Json& b, const QString& path, QStringList& out) {
    const Kind ka = jsonValueKind(a), kb = jsonValueKind(b);
    if (ka == Kind::array && kb == Kind::array) {
        const size_t n = std::max(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const QString p = path + u'[' + QString::number(i) + u']';
            if (i < a.size() && i < b.size())
                diffJSON(a[i], b[i], p, out);
            else if (i < a.size())
                removed(out, p, a[i]);
            else
                added(out, p, b[i]);
        }
    } else if (ka == Kind::object && kb == Kind::object) {
        // Keys in code-point order, which is the byte order of their UTF-8.
        std::set<std::string> keys;
        for (auto it = a.begin(); it != a.end(); ++it) keys.insert(it.key());
        for (auto it = b.begin(); it != b.end(); ++it) keys.insert(it.key());
        for (const std::string& key : keys) {
            const QString p = path.isEmpty() ? fromUtf8(key) : path + u'.' + fromUtf8(key);
            const auto ia = a.find(key), ib = b.find(key);
            if (ia != a.end() && ib != b.end())
                diffJSON(*ia, *ib, p, out);
            else if (ia != a.end())
                removed(out, p, *ia);
            else
                added(out, p, *ib);
        }
    } else if (!jsonScalarsEqual(a, b)) {
        changed(out, path, a, b);
    }
}

QByteArray readBytes(const InputFile& input) {
    const QString detail = QStringLiteral("Couldn't read the file.");
    const RegularFile regular(input.path(), detail);
    QFile file;
    if (!file.open(regular.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw OperationError::readFailed(input.url, detail);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw OperationError::readFailed(input.url, detail);
    return bytes;
}

}  // namespace

QStringList diffJSONTexts(const QByteArray& oldText, const QByteArray& newText, const QString& oldName,
                          const QString& newName) {
    const Json a = loadJSONDocument(oldText, oldName);
    const Json b = loadJSONDocument(newText, newName);
    QStringList changes;
    diffJSON(a, b, QString(), changes);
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
    const QByteArray oldText = readBytes(inputs[0]);
    const QByteArray newText = readBytes(inputs[1]);
    const QString oldName = inputs[0].fileName(), newName = inputs[1].fileName();
    // Parsing is part of "Parsing JSON…"; the comparison follows.
    const Json a = loadJSONDocument(oldText, oldName);
    const Json b = loadJSONDocument(newText, newName);
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Diffing…"));
    QStringList changes;
    diffJSON(a, b, QString(), changes);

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
    result.summary = n == 0 ? QStringLiteral("JSON files are identical.")
                            : QString::number(n) +
                                  (n == 1 ? QStringLiteral(" change") : QStringLiteral(" changes")) +
                                  QStringLiteral(" written to ") + QFileInfo(path).fileName() + u'.';
    return result;
}

}  // namespace zintu
