#include "operations/utilities/TextDiffOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/utilities/FileReading.h"
#include "textcodec/TextDecoding.h"

#include <QFileInfo>
#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>

namespace zintu {

namespace {

bool isAscii(QByteArrayView bytes) {
    // An OR over every byte rather than a search for the first high one: the loop has no exit to
    // take, so the compiler runs it over whole vectors.
    unsigned char all = 0;
    for (char c : bytes) all |= static_cast<unsigned char>(c);
    return all < 0x80;
}

// Lines compared as canonically equivalent text: each distinct line gets one number. A line in
// ASCII is its own canonical form, which spares nearly every line a conversion. The table is
// flat (a hash and a number a slot, the distinct lines apart) rather than a node a line, as
// hundreds of thousands of small allocations cost more than the numbering itself.
class LineNumbering {
public:
    explicit LineNumbering(qsizetype expected) : m_seed(QHashSeed::globalSeed()) {
        m_keys.reserve(size_t(expected));
        grow(std::bit_ceil(std::max<size_t>(16, size_t(expected) * 2)));
    }

    std::vector<int> number(const TextLines& lines) {
        std::vector<int> numbers(size_t(lines.size()));
        const bool ascii = isAscii(lines.text());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArrayView line = lines[i];
            numbers[size_t(i)] = idOf(ascii || isAscii(line) ? line : canonical(line));
        }
        return numbers;
    }

    qsizetype count() const { return qsizetype(m_keys.size()); }

private:
    // The seed is the process's own, as QHash's is, so that lines made to collide in one run
    // don't collide in the next.
    int idOf(QByteArrayView key) {
        const auto hash = quint32(qHashBits(key.data(), size_t(key.size()), m_seed));
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.id == 0) {
                m_keys.push_back(key);
                slot = {hash, quint32(m_keys.size())};
                if (m_keys.size() * 2 > m_slots.size()) grow(m_slots.size() * 2);
                return int(m_keys.size()) - 1;
            }
            const QByteArrayView known = m_keys[slot.id - 1];
            if (slot.hash == hash && known.size() == key.size() &&
                std::memcmp(known.data(), key.data(), size_t(key.size())) == 0)
                return int(slot.id) - 1;
        }
    }

    void grow(size_t capacity) {
        std::vector<Slot> slots(capacity);
        m_mask = capacity - 1;
        for (const Slot& slot : m_slots) {
            if (slot.id == 0) continue;
            size_t i = slot.hash & m_mask;
            while (slots[i].id != 0) i = (i + 1) & m_mask;
            slots[i] = slot;
        }
        m_slots = std::move(slots);
    }

    QByteArrayView canonical(QByteArrayView line) {
        const QString text = QString::fromUtf8(line);
        const QString form = text.normalized(QString::NormalizationForm_C);
        if (form == text) return line;
        m_forms.push_back(form.toUtf8());
        return m_forms.back();
    }

    struct Slot {
        quint32 hash = 0;
        quint32 id = 0;  // one up: 0 is a free slot
    };
    size_t m_seed;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    std::vector<QByteArrayView> m_keys;  // by number
    // Canonical forms that differ from the line's own bytes; a deque, so that keys stay put.
    std::deque<QByteArray> m_forms;
};

using Pairs = QList<std::pair<qsizetype, qsizetype>>;

class Myers {
public:
    Myers(const std::vector<int>& a, const std::vector<int>& b, const std::function<bool()>& cancelled)
        : m_a(a), m_b(b), m_cancelled(cancelled) {
        m_pairs.reserve(qsizetype(std::min(a.size(), b.size())));
    }

    void diff(qsizetype aLo, qsizetype aHi, qsizetype bLo, qsizetype bHi) {
        while (aLo < aHi && bLo < bHi && m_a[aLo] == m_b[bLo]) m_pairs.append({aLo++, bLo++});
        qsizetype suffix = 0;
        while (aLo < aHi - suffix && bLo < bHi - suffix && m_a[aHi - 1 - suffix] == m_b[bHi - 1 - suffix])
            ++suffix;
        aHi -= suffix;
        bHi -= suffix;
        if (aLo < aHi && bLo < bHi) bisect(aLo, aHi, bLo, bHi);
        for (qsizetype s = 0; s < suffix; ++s) m_pairs.append({aHi + s, bHi + s});
    }

    Pairs takePairs() { return std::move(m_pairs); }

private:
    void checkCancelled() {
        if (m_cancelled && (++m_ticks & 0x3F) == 0 && m_cancelled()) throw CancellationError();
    }

    // Finds the middle snake of an optimal path between the two ranges and recurses on both sides.
    void bisect(qsizetype aLo, qsizetype aHi, qsizetype bLo, qsizetype bHi) {
        const qsizetype n = aHi - aLo, m = bHi - bLo;
        const qsizetype maxD = (n + m + 1) / 2;
        const qsizetype offset = maxD, length = 2 * maxD + 2;
        std::vector<qsizetype> v1(length, -1), v2(length, -1);
        v1[offset + 1] = 0;
        v2[offset + 1] = 0;
        const qsizetype delta = n - m;
        const bool front = (delta % 2) != 0;
        qsizetype k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        const int* a = m_a.data() + aLo;
        const int* b = m_b.data() + bLo;
        for (qsizetype d = 0; d < maxD; ++d) {
            checkCancelled();
            for (qsizetype k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const qsizetype k1o = offset + k1;
                qsizetype x1 =
                    (k1 == -d || (k1 != d && v1[k1o - 1] < v1[k1o + 1])) ? v1[k1o + 1] : v1[k1o - 1] + 1;
                qsizetype y1 = x1 - k1;
                while (x1 < n && y1 < m && a[x1] == b[y1]) ++x1, ++y1;
                v1[k1o] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const qsizetype k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && v2[k2o] != -1 && x1 >= n - v2[k2o]) {
                        split(aLo, aHi, bLo, bHi, x1, y1);
                        return;
                    }
                }
            }
            for (qsizetype k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const qsizetype k2o = offset + k2;
                qsizetype x2 =
                    (k2 == -d || (k2 != d && v2[k2o - 1] < v2[k2o + 1])) ? v2[k2o + 1] : v2[k2o - 1] + 1;
                qsizetype y2 = x2 - k2;
                while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) ++x2, ++y2;
                v2[k2o] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const qsizetype k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && v1[k1o] != -1) {
                        const qsizetype x1 = v1[k1o];
                        const qsizetype y1 = offset + x1 - k1o;
                        if (x1 >= n - x2) {
                            split(aLo, aHi, bLo, bHi, x1, y1);
                            return;
                        }
                    }
                }
            }
        }
        // Nothing in common: every line of one side goes, every line of the other comes.
    }

    void split(qsizetype aLo, qsizetype aHi, qsizetype bLo, qsizetype bHi, qsizetype x, qsizetype y) {
        diff(aLo, aLo + x, bLo, bLo + y);
        diff(aLo + x, aHi, bLo + y, bHi);
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    const std::function<bool()>& m_cancelled;
    Pairs m_pairs;
    quint32 m_ticks = 0;
};

}  // namespace

TextLines::TextLines(QByteArray utf8) : m_text(std::move(utf8)) {
    const char* const begin = m_text.constData();
    const char* const end = begin + m_text.size();
    m_starts.reserve(size_t(std::count(begin, end, '\n')) + 2);
    m_starts.push_back(0);
    for (const char* p = begin; p < end;) {
        const auto* feed = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!feed) break;
        p = feed + 1;
        m_starts.push_back(p - begin);
    }
    // A last line without its line feed, or the one empty line of an empty text.
    if (m_text.isEmpty() || !m_text.endsWith('\n')) m_starts.push_back(m_text.size() + 1);
}

QList<std::pair<qsizetype, qsizetype>> commonLines(const TextLines& oldLines, const TextLines& newLines,
                                                   const std::function<bool()>& cancelled) {
    LineNumbering numbering(std::max(oldLines.size(), newLines.size()));
    std::vector<int> a = numbering.number(oldLines);
    std::vector<int> b = numbering.number(newLines);
    // A line found on one side only can never be kept: leaving those out first makes files
    // with little in common cheap without changing which lines are kept.
    std::vector<char> inA(size_t(numbering.count()), 0), inB(size_t(numbering.count()), 0);
    for (int id : a) inA[size_t(id)] = 1;
    for (int id : b) inB[size_t(id)] = 1;
    // Each side keeps, in place, the lines the other side has too, with where each came from
    // once any was left out (no map at all while none is: the common case costs nothing).
    const auto keepShared = [](std::vector<int>& side, const std::vector<char>& inOther) {
        std::vector<qsizetype> from;
        size_t kept = 0;
        bool leftOut = false;
        for (size_t i = 0; i < side.size(); ++i) {
            if (!inOther[size_t(side[i])]) {
                if (!leftOut) {
                    leftOut = true;
                    from.reserve(side.size() - 1);
                    for (size_t k = 0; k < i; ++k) from.push_back(qsizetype(k));
                }
                continue;
            }
            if (leftOut) {
                from.push_back(qsizetype(i));
                side[kept] = side[i];
            }
            ++kept;
        }
        side.resize(kept);
        return from;
    };
    const std::vector<qsizetype> fromA = keepShared(a, inB), fromB = keepShared(b, inA);
    Myers myers(a, b, cancelled);
    myers.diff(0, qsizetype(a.size()), 0, qsizetype(b.size()));
    Pairs pairs = myers.takePairs();
    for (auto& [i, j] : pairs) {
        if (!fromA.empty()) i = fromA[size_t(i)];
        if (!fromB.empty()) j = fromB[size_t(j)];
    }
    return pairs;
}

QByteArray renderTextDiff(const TextLines& oldLines, const TextLines& newLines, const QString& oldName,
                          const QString& newName, const std::function<bool()>& cancelled, bool* identical) {
    const QByteArray header = "--- " + oldName.toUtf8() + "\n+++ " + newName.toUtf8() + '\n';
    const auto pairs = commonLines(oldLines, newLines, cancelled);
    const bool same = pairs.size() == oldLines.size() && pairs.size() == newLines.size();
    if (identical) *identical = same;
    if (same) return header + QStringLiteral("\n(no differences — files are identical)\n").toUtf8();

    // Written straight from the pairs: a run of kept lines is a run of pairs with nothing
    // inserted or removed between them. Runs longer than 2 * context + 1 lines keep their first
    // and last `context` lines around the marker "  …".
    constexpr qsizetype context = 2;
    const QByteArray marker = QStringLiteral("  …\n").toUtf8();
    QByteArray text = header;
    const auto line = [&text](const char* prefix, QByteArrayView bytes) {
        text.append(prefix, 2);
        text.append(bytes);
        text.append('\n');
    };
    qsizetype i = 0, j = 0;  // the next old and new lines not yet written
    const auto changesUpTo = [&](qsizetype oldEnd, qsizetype newEnd) {
        // Inserted lines come before the removed ones they replace.
        for (; j < newEnd; ++j) line("+ ", newLines[j]);
        for (; i < oldEnd; ++i) line("- ", oldLines[i]);
    };
    for (qsizetype k = 0; k < pairs.size();) {
        const auto [first, firstNew] = pairs[k];
        changesUpTo(first, firstNew);
        qsizetype end = k + 1;
        while (end < pairs.size() && pairs[end].first == pairs[end - 1].first + 1 &&
               pairs[end].second == pairs[end - 1].second + 1)
            ++end;
        const qsizetype count = end - k;
        if (count <= 2 * context + 1) {
            for (qsizetype c = 0; c < count; ++c) line("  ", oldLines[first + c]);
        } else {
            for (qsizetype c = 0; c < context; ++c) line("  ", oldLines[first + c]);
            text.append(marker);
            for (qsizetype c = count - context; c < count; ++c) line("  ", oldLines[first + c]);
        }
        i = first + count;
        j = firstNew + count;
        k = end;
    }
    changesUpTo(oldLines.size(), newLines.size());
    return text;
}

ZINTU_OPERATION(TextDiffOperation){
    .id = QStringLiteral("text.diff"),
    .title = QStringLiteral("Text Diff"),
    .icon = QStringLiteral("plusminus"),
    .category = OperationCategory::text,
    .keywords = {QStringLiteral("diff"), QStringLiteral("compare text"), QStringLiteral("text compare"),
                 QStringLiteral("changes"), QStringLiteral("difference")},
    .accepts = {.kinds = {{.types = {UniformType::Text}},
                          {.extensions = {QStringLiteral("txt"), QStringLiteral("csv"),
                                          QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("md"),
                                          QStringLiteral("markdown"), QStringLiteral("log"),
                                          QStringLiteral("html"), QStringLiteral("css"), QStringLiteral("js"),
                                          QStringLiteral("swift"), QStringLiteral("py"),
                                          QStringLiteral("yaml"), QStringLiteral("yml"),
                                          QStringLiteral("srt"), QStringLiteral("vtt")}}},
                .minimum = 2,
                .maximum = 2,
                .folders = false},
};

OperationResult TextDiffOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    if (inputs.size() != 2)
        throw OperationError::unsupportedInput(QStringLiteral("Text Diff compares exactly two files."));
    context.setStatus(QStringLiteral("Reading files…"));
    const TextLines oldLines(readTextFileUtf8(inputs[0].path(), TextFallback::latin1, -1, &context));
    const TextLines newLines(readTextFileUtf8(inputs[1].path(), TextFallback::latin1, -1, &context));
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Diffing…"));
    const QString oldName = inputs[0].fileName(), newName = inputs[1].fileName();
    bool identical = false;
    const QByteArray report = renderTextDiff(
        oldLines, newLines, oldName, newName, [&context] { return context.isCancelled(); }, &identical);
    // Named after both inputs, beside the first.
    const QString path =
        writeReportText(context.outputFolderFor(inputs[0]),
                        OutputNaming::stem(oldName) + QStringLiteral("-vs-") + OutputNaming::stem(newName),
                        QStringLiteral("diff"), report);
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = identical ? QStringLiteral("Files are identical.")
                               : QStringLiteral("Diff written to ") + QFileInfo(path).fileName() + u'.';
    return result;
}

}  // namespace zintu
