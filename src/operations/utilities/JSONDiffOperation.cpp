#include "operations/utilities/JSONDiffOperation.h"

#include "framework/DisplayText.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"
#include "platform/JsonParse.h"
#include "platform/LocalNames.h"
#include "platform/TextBounds.h"
#include "textcodec/RegularFile.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace zintu {

namespace {

// What a document too deep or with too long a string is refused with.
OperationError refusal(const QString& name, const JsonRefused& refused) {
    if (refused.tooDeep())
        return OperationError::unsupportedInput(name + QStringLiteral(" is ") +
                                                QString::fromStdString(refused.what()) +
                                                QStringLiteral(", too deep to compare."));
    return longerThanCanBeRead(name, QString::fromLatin1(refused.tooLongValue()));
}

// How many bytes the tape keeps in memory before they go to its file, and reads back at a time.
constexpr qsizetype kPiece = 1 << 20;
constexpr qint64 kTapeBlock = 1 << 16;
constexpr int kTapeBlocks = 16;

// A parsed JSON document laid out as a tape of its values in document order, in a file of its own
// (or in memory, for a text held already), so that comparing two documents holds neither. A value
// is a kind byte and, by kind: nothing (null, true, false); the length and the bytes of its text
// (a number as it was written, a string's UTF-8); or the count of its elements or keys and the
// offset where it ends (a list, an object). An object's members follow it as they were written
// (the key's length and bytes, then the value), and after them the offsets of its members sorted
// by key, a key written twice at its last value's place only: the order the comparison walks.
//
// While an object is open its keys are held, to be sorted when it closes: all the keys held at
// once count against the text bound, as a string's characters do.
class JsonTape {
public:
    enum class Kind : char {
        null = 'n',
        yes = 't',
        no = 'f',
        number = '#',
        string = '"',
        array = '[',
        object = '{'
    };

    struct Value {
        Kind kind = Kind::null;
        qint64 at = 0;
        quint64 count = 0;  // a list's elements, an object's keys; a text's length
        qint64 end = 0;     // the offset after it
    };

    // `spill`: the tape's file; none keeps it in memory.
    JsonTape(std::unique_ptr<SpillFile> spill, const QString& fileName)
        : m_spill(std::move(spill)), m_fileName(fileName) {}

    // The parser's events (JsonEventParser).
    void null() { put(Kind::null); }
    void boolean(bool value) { put(value ? Kind::yes : Kind::no); }
    void number(std::string_view text) { putText(Kind::number, text); }
    void string(std::string& text) { putText(Kind::string, text); }
    void start_array() { open(false); }
    void start_object() { open(true); }
    void end_array() { close(); }
    void end_object() { close(); }
    void key(std::string& key) {
        Open& object = m_open.back();
        const long long held = utf16Length(key) + 1;
        if (m_heldKeys + held > kTextLengthBound)
            throw OperationError::unsupportedInput(
                m_fileName + QStringLiteral(" has an object whose keys together are longer than ") +
                QLocale(QLocale::English).toString(kTextLengthBound) +
                QStringLiteral(" characters, more than can be compared."));
        m_heldKeys += held;
        object.heldKeys += held;
        m_members.push_back(Member{quint32(m_keys.size()), quint32(key.size()), size()});
        m_keys += key;
        const quint32 length = quint32(key.size());
        append(&length, sizeof length);
        append(key.data(), key.size());
    }

    // Sends what is still in memory to the tape's file; reading starts after.
    void finish() {
        if (m_spill && !m_pending.empty()) {
            m_spill->append(m_pending.data(), m_pending.size());
            m_pendingAt += qint64(m_pending.size());
            m_pending.clear();
        }
    }

    Value root() const { return value(0); }

    Value value(qint64 at) const {
        Value v;
        v.at = at;
        v.kind = Kind(byteAt(at));
        switch (v.kind) {
            case Kind::null:
            case Kind::yes:
            case Kind::no:
                v.end = at + 1;
                break;
            case Kind::number:
            case Kind::string:
                v.count = integerAt<quint32>(at + 1);
                v.end = at + 5 + qint64(v.count);
                break;
            case Kind::array:
            case Kind::object:
                v.count = integerAt<quint64>(at + 1);
                v.end = integerAt<qint64>(at + 9);
                break;
        }
        return v;
    }

    // A list's first element, which the next follows at its end.
    static qint64 firstElement(const Value& list) { return list.at + kContainerHeader; }

    // The text of a number or a string.
    std::string text(const Value& v) const { return bytes(v.at + 5, qint64(v.count)); }

    // An object's member of sorted place `i`: its key and its value.
    std::pair<std::string, Value> member(const Value& object, quint64 i) const {
        const qint64 at = integerAt<qint64>(object.end - qint64(8 * (object.count - i)));
        const quint32 length = integerAt<quint32>(at);
        return {bytes(at + 4, length), value(at + 4 + length)};
    }

private:
    static constexpr qint64 kContainerHeader = 17;

    struct Open {
        qint64 at;
        bool object;
        quint64 count = 0;
        size_t firstMember = 0;
        size_t firstKey = 0;
        long long heldKeys = 0;
    };
    struct Member {
        quint32 keyAt;
        quint32 keyLength;
        qint64 at;
    };

    qint64 size() const { return m_pendingAt + qint64(m_pending.size()); }

    void append(const void* bytes, size_t length) {
        m_pending.append(static_cast<const char*>(bytes), length);
        if (m_spill && m_pending.size() >= size_t(kPiece)) finish();
    }

    void patch(qint64 at, const void* bytes, size_t length) {
        if (at >= m_pendingAt) {
            std::memcpy(m_pending.data() + (at - m_pendingAt), bytes, length);
            return;
        }
        m_spill->write(at, bytes, length);
    }

    // A value begins: an element of the list it is in is counted.
    void begin() {
        if (!m_open.empty() && !m_open.back().object) ++m_open.back().count;
    }

    void put(Kind kind) {
        begin();
        append(&kind, 1);
    }

    void putText(Kind kind, std::string_view text) {
        begin();
        const quint32 length = quint32(text.size());
        append(&kind, 1);
        append(&length, sizeof length);
        append(text.data(), text.size());
    }

    void open(bool object) {
        begin();
        m_open.push_back(Open{size(), object, 0, m_members.size(), m_keys.size(), 0});
        const char header[kContainerHeader] = {char(object ? Kind::object : Kind::array)};
        append(header, sizeof header);
    }

    void close() {
        Open done = m_open.back();
        m_open.pop_back();
        if (done.object) {
            const auto first = m_members.begin() + qsizetype(done.firstMember);
            const auto keyOf = [this](const Member& m) {
                return std::string_view(m_keys).substr(m.keyAt, m.keyLength);
            };
            // Equal keys keep the order they were written in, so the last of a run is the value kept.
            std::stable_sort(first, m_members.end(),
                             [&](const Member& a, const Member& b) { return keyOf(a) < keyOf(b); });
            for (auto it = first; it != m_members.end(); ++it) {
                if (std::next(it) != m_members.end() && keyOf(*std::next(it)) == keyOf(*it)) continue;
                append(&it->at, sizeof it->at);
                ++done.count;
            }
            m_members.resize(done.firstMember);
            m_keys.resize(done.firstKey);
            m_heldKeys -= done.heldKeys;
        }
        const qint64 end = size();
        patch(done.at + 1, &done.count, sizeof done.count);
        patch(done.at + 9, &end, sizeof end);
    }

    // --- reading back

    template <class Integer>
    Integer integerAt(qint64 at) const {
        Integer value;
        read(at, &value, sizeof value);
        return value;
    }

    char byteAt(qint64 at) const {
        char c;
        read(at, &c, 1);
        return c;
    }

    std::string bytes(qint64 at, qint64 length) const {
        std::string out(size_t(length), '\0');
        read(at, out.data(), size_t(length));
        return out;
    }

    void read(qint64 at, void* to, size_t length) const {
        if (!m_spill) {
            std::memcpy(to, m_pending.data() + at, length);
            return;
        }
        // A long text is read straight; the rest through a few blocks kept from the last reads,
        // since a walk goes forward through a list and jumps about within one object.
        if (qint64(length) > kTapeBlock) {
            m_spill->read(at, to, length);
            return;
        }
        char* out = static_cast<char*>(to);
        while (length > 0) {
            const Block& block = blockAt(at - at % kTapeBlock);
            const qint64 from = at - block.at;
            const size_t n = std::min(length, size_t(block.bytes.size() - size_t(from)));
            std::memcpy(out, block.bytes.data() + from, n);
            out += n;
            at += qint64(n);
            length -= n;
        }
    }

    struct Block {
        qint64 at = -1;
        std::string bytes;
        quint64 used = 0;
    };

    const Block& blockAt(qint64 at) const {
        ++m_clock;
        Block* oldest = &m_blocks[0];
        for (Block& block : m_blocks) {
            if (block.at == at) {
                block.used = m_clock;
                return block;
            }
            if (block.used < oldest->used) oldest = &block;
        }
        oldest->bytes.resize(size_t(std::min(kTapeBlock, m_spill->size() - at)));
        m_spill->read(at, oldest->bytes.data(), oldest->bytes.size());
        oldest->at = at;
        oldest->used = m_clock;
        return *oldest;
    }

    std::unique_ptr<SpillFile> m_spill;
    QString m_fileName;
    std::string m_pending;
    qint64 m_pendingAt = 0;
    std::vector<Open> m_open;
    std::vector<Member> m_members;
    std::string m_keys;
    long long m_heldKeys = 0;
    mutable std::array<Block, kTapeBlocks> m_blocks;
    mutable quint64 m_clock = 0;
};

using Value = JsonTape::Value;
using Kind = JsonTape::Kind;

// Parses a document handed over a piece at a time onto its tape.
void parseOnto(JsonTape& tape, const std::function<std::string_view()>& next, const QString& name) {
    try {
        parseJsonPieces(next, tape);
    } catch (const JsonRefused& refused) {
        if (refused.tooDeep() || refused.tooLong()) throw refusal(name, refused);
        throw OperationError::unsupportedInput(name + QStringLiteral(" isn't valid JSON."));
    }
    tape.finish();
}

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The comparison of two tapes, each change line handed to `emit` as it is found.
class JsonComparison {
public:
    JsonComparison(const JsonTape& old, const JsonTape& current, std::function<void(const QString&)> emit,
                   const OperationContext* context)
        : m_old(old), m_current(current), m_emit(std::move(emit)), m_context(context) {}

    void run() { diff(m_old.root(), m_current.root(), QString()); }

private:
    static bool structured(const Value& v) { return v.kind == Kind::array || v.kind == Kind::object; }

    // A number as it was written: a 30-digit id, 1e400 or 1.50 keep their digits.
    QString describe(const Value& v, const JsonTape& tape) const {
        switch (v.kind) {
            case Kind::null:
                return QStringLiteral("null");
            case Kind::yes:
                return QStringLiteral("true");
            case Kind::no:
                return QStringLiteral("false");
            case Kind::string:
                return u'"' + fromUtf8(tape.text(v)) + u'"';
            case Kind::number:
                return fromUtf8(tape.text(v));
            case Kind::array:
                return u'[' + quantity(qint64(v.count), u"item") + u']';
            case Kind::object:
                return u'{' + quantity(qint64(v.count), u"key") + u'}';
        }
        return {};
    }

    bool scalarsEqual(const Value& a, const Value& b) const {
        if (a.kind == Kind::null || a.kind == Kind::yes || a.kind == Kind::no) return a.kind == b.kind;
        // By value, exactly: 1 and 1.0 are one number, two ids that differ in their 20th digit are two.
        if (a.kind == Kind::number && b.kind == Kind::number)
            return jsonNumbersEqual(m_old.text(a), m_current.text(b));
        if (a.kind == Kind::string && b.kind == Kind::string) {
            const std::string x = m_old.text(a), y = m_current.text(b);
            return x == y || fromUtf8(x).normalized(QString::NormalizationForm_C) ==
                                 fromUtf8(y).normalized(QString::NormalizationForm_C);
        }
        return false;
    }

    void diff(const Value& a, const Value& b, const QString& path) {
        if (m_context && (++m_steps & 0xFFF) == 0) m_context->throwIfCancelled();
        if (a.kind == Kind::array && b.kind == Kind::array) {
            const quint64 n = std::max(a.count, b.count);
            qint64 atA = JsonTape::firstElement(a), atB = JsonTape::firstElement(b);
            for (quint64 i = 0; i < n; ++i) {
                const QString p = path + u'[' + QString::number(i) + u']';
                if (i < a.count && i < b.count) {
                    const Value x = m_old.value(atA), y = m_current.value(atB);
                    diff(x, y, p);
                    atA = x.end;
                    atB = y.end;
                } else if (i < a.count) {
                    const Value x = m_old.value(atA);
                    m_emit(QStringLiteral("removed  ") + p + QStringLiteral(": ") + describe(x, m_old));
                    atA = x.end;
                } else {
                    const Value y = m_current.value(atB);
                    m_emit(QStringLiteral("added    ") + p + QStringLiteral(": ") + describe(y, m_current));
                    atB = y.end;
                }
            }
        } else if (a.kind == Kind::object && b.kind == Kind::object) {
            // Both sides hold their keys in code-point order, the byte order of their UTF-8: one
            // walk over the two meets every key of their union in that order.
            quint64 ia = 0, ib = 0;
            std::optional<std::pair<std::string, Value>> x, y;
            while (ia < a.count || ib < b.count) {
                if (!x && ia < a.count) x = m_old.member(a, ia);
                if (!y && ib < b.count) y = m_current.member(b, ib);
                const bool fromA = !y || (x && x->first <= y->first);
                const bool fromB = !x || (y && y->first <= x->first);
                const std::string& key = fromA ? x->first : y->first;
                const QString p = path.isEmpty() ? fromUtf8(key) : path + u'.' + fromUtf8(key);
                if (fromA && fromB)
                    diff(x->second, y->second, p);
                else if (fromA)
                    m_emit(QStringLiteral("removed  ") + p + QStringLiteral(": ") +
                           describe(x->second, m_old));
                else
                    m_emit(QStringLiteral("added    ") + p + QStringLiteral(": ") +
                           describe(y->second, m_current));
                if (fromA) {
                    x.reset();
                    ++ia;
                }
                if (fromB) {
                    y.reset();
                    ++ib;
                }
            }
        } else if (structured(a) || structured(b) || !scalarsEqual(a, b)) {
            m_emit(QStringLiteral("changed  ") + (path.isEmpty() ? QStringLiteral("(root)") : path) +
                   QStringLiteral(": ") + describe(a, m_old) + QStringLiteral(" → ") +
                   describe(b, m_current));
        }
    }

    const JsonTape& m_old;
    const JsonTape& m_current;
    std::function<void(const QString&)> m_emit;
    const OperationContext* m_context;
    quint64 m_steps = 0;
};

// Reads an input onto a tape in `folder` (`reportPath` named when the working data can't be
// kept), in the encoding the one decoder finds for it (a UTF-16 or UTF-32 file with a byte-order
// mark as well as UTF-8), as every reader of text files reads them, a piece at a time.
std::unique_ptr<JsonTape> readOntoTape(const InputFile& input, const QString& folder,
                                       const QString& reportPath, const OperationContext& context) {
    const QString name = input.fileName();
    try {
        const OpenedFile file(input.path());
        const std::optional<TextEncoding> encoding = file.readThrough([&](const QString& openable) {
            return detectFileEncoding(openable, &context, UnknownCharset::windows1252);
        });
        if (!encoding)
            throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + name +
                                                   QStringLiteral(" as text."));
        auto tape = std::make_unique<JsonTape>(std::make_unique<SpillFile>(folder, reportPath), name);
        textcodec::Utf8Pieces text(file, *encoding, &context);
        parseOnto(
            *tape, [&] { return text.next(); }, name);
        return tape;
    } catch (const OperationError& error) {
        if (error.kind() != OperationError::Kind::readFailed) throw;
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't read the file."));
    }
}

}  // namespace

QStringList diffJSONTexts(const QByteArray& oldText, const QByteArray& newText, const QString& oldName,
                          const QString& newName) {
    JsonTape a(nullptr, oldName), b(nullptr, newName);
    parseOnto(a, wholeJsonText(std::string_view(oldText.constData(), size_t(oldText.size()))), oldName);
    parseOnto(b, wholeJsonText(std::string_view(newText.constData(), size_t(newText.size()))), newName);
    QStringList changes;
    JsonComparison(
        a, b, [&](const QString& line) { changes.append(line); }, nullptr)
        .run();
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
    const QString oldName = inputs[0].fileName(), newName = inputs[1].fileName();
    // Named after both inputs, beside the first.
    const QString folder = context.outputFolderFor(inputs[0]);
    const QString stem = OutputNaming::stem(oldName) + QStringLiteral("-vs-") + OutputNaming::stem(newName);
    const QString suffix = QStringLiteral("json-diff");
    // Both documents are read onto tapes beside the report, before the report is begun.
    const QString planned = folder + u'/' + stem + QStringLiteral(" (") + suffix + QStringLiteral(").txt");
    context.setStatus(QStringLiteral("Parsing JSON…"));
    const std::unique_ptr<JsonTape> a = readOntoTape(inputs[0], folder, planned, context);
    const std::unique_ptr<JsonTape> b = readOntoTape(inputs[1], folder, planned, context);
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Diffing…"));

    // The report is written as the changes are found.
    OutputWriter writer(folder, stem, suffix, QStringLiteral("txt"));
    QByteArray pending = (QStringLiteral("JSON diff\n--- ") + oldName + QStringLiteral("\n+++ ") + newName +
                          u'\n' + QString(40, QChar(0x2014)) + u'\n')
                             .toUtf8();
    qsizetype n = 0;
    JsonComparison(
        *a, *b,
        [&](const QString& line) {
            ++n;
            pending += line.toUtf8();
            pending += '\n';
            if (pending.size() >= kPiece) {
                writer.write(pending);
                pending.clear();
            }
        },
        &context)
        .run();
    if (n == 0) pending += QStringLiteral("(identical — no differences)\n").toUtf8();
    writer.write(pending);
    const QString path = writer.commit();
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = n == 0
                         ? QStringLiteral("JSON files are identical.")
                         : quantity(n, u"change") + QStringLiteral(" written to ") + fileNameOf(path) + u'.';
    return result;
}

}  // namespace zintu
