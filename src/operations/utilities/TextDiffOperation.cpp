#include "operations/utilities/TextDiffOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"
#include "platform/LocalNames.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QFileInfo>
#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace zintu {

namespace {

// Every byte below 0x80, a word at a time. In plain integer registers on purpose: it runs between
// two hashes of lines, and Qt's hash may leave the vector registers' upper halves in use (its AES
// form ends without clearing them), which makes every switch to plain vector code cost as much
// as the hash itself.
bool isAscii(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    uint64_t all = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        all |= word;
    }
    for (; p < end; ++p) all |= static_cast<unsigned char>(*p);
    return (all & 0x8080808080808080ull) == 0;
}

// Lines compared as canonically equivalent text: each line of the first side is numbered by the
// first line there with the same key, and a line of the second side by its equal on the first,
// if any. The table is flat (a hash and a line a slot) rather than a node a line, as hundreds of
// thousands of small allocations cost more than the numbering itself, and it holds no copy of a
// key: the first side's lines are theirs.
class LineNumbering {
public:
    // Twice as many slots as the first side has lines, so that the table is never more than half
    // full and never grows.
    explicit LineNumbering(const TextLines& first)
        : m_first(first),
          m_slots(std::bit_ceil(std::max<size_t>(16, size_t(first.size()) * 2))),
          m_mask(m_slots.size() - 1) {}

    std::vector<int> numberFirst() {
        return walk(m_first, true,
                    [this](QByteArrayView key, quint32 hash, size_t line) { return idOf(key, hash, line); });
    }

    // -1 for a line that the first side lacks; `firstNumbers` are numberFirst's. Compared files
    // are mostly alike, so the first side's line after the last one found is tried before the
    // table: it is the one wanted as long as nothing changed, and it is read in order, where the
    // table is read anywhere. The table is asked only when it is not.
    std::vector<int> lookUp(const TextLines& lines, const std::vector<int>& firstNumbers) const {
        const quint32* const firstHashes = m_first.hashes().data();
        const size_t firstCount = size_t(m_first.size());
        size_t next = 0;
        return walk(lines, false, [&](QByteArrayView key, quint32 hash, size_t) {
            if (next < firstCount && firstHashes[next] == hash && m_first.key(qsizetype(next)) == key)
                return firstNumbers[next++];
            const int found = find(key, hash);
            if (found >= 0) next = size_t(found) + 1;
            return found;
        });
    }

private:
    // Lines come in order but land anywhere in the table, so every line would wait on memory
    // three times over: its slot, where the known line starts, that line's bytes. Each is asked
    // for some lines ahead instead, so that the waits overlap.
    template <class Number>
    std::vector<int> walk(const TextLines& lines, bool ahead, Number&& numberOf) const {
        constexpr size_t kAhead = 16;
        const size_t n = size_t(lines.size());
        std::vector<int> numbers(n);
        const quint32* const hashes = lines.hashes().data();
        auto form = lines.forms().begin();
        const auto knownAt = [&](size_t line) -> const Slot* {
            const Slot& slot = m_slots[hashes[line] & m_mask];
            return slot.line != 0 && slot.hash == hashes[line] ? &slot : nullptr;
        };
        for (size_t i = 0; i < n; ++i) {
            if (ahead && i + kAhead < n) {
                __builtin_prefetch(&m_slots[hashes[i + kAhead] & m_mask]);
                if (const Slot* slot = knownAt(i + kAhead / 2)) m_first.prefetchStart(slot->line - 1);
                if (const Slot* slot = knownAt(i + kAhead / 4))
                    __builtin_prefetch(m_first[slot->line - 1].data());
            }
            QByteArrayView key = lines[qsizetype(i)];
            if (form != lines.forms().end() && size_t(form->first) == i) key = (form++)->second;
            numbers[i] = numberOf(key, hashes[i], i);
        }
        return numbers;
    }

    int idOf(QByteArrayView key, quint32 hash, size_t line) {
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.line == 0) {
                slot = {hash, quint32(line + 1)};
                return int(line);
            }
            if (slot.hash == hash && m_first.key(slot.line - 1) == key) return int(slot.line) - 1;
        }
    }

    int find(QByteArrayView key, quint32 hash) const {
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.line == 0) return -1;
            if (slot.hash == hash && m_first.key(slot.line - 1) == key) return int(slot.line) - 1;
        }
    }

    struct Slot {
        quint32 hash = 0;
        quint32 line = 0;  // one up: 0 is a free slot
    };
    const TextLines& m_first;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

using Pairs = QList<std::pair<qsizetype, qsizetype>>;

class Myers {
public:
    Myers(const std::vector<int>& a, const std::vector<int>& b, const std::function<bool()>& cancelled)
        : m_a(a), m_b(b), m_cancelled(cancelled) {
        m_pairs.reserve(qsizetype(std::min(a.size(), b.size())));
        // One pair of buffers, wide enough for the whole ranges, for every search: a search is
        // done with them once it calls the next. Left unwritten, so that only the part that the
        // searches reach is ever touched.
        const size_t length = a.size() + b.size() + 3;
        m_forward.values.reset(new qsizetype[length]);
        m_backward.values.reset(new qsizetype[length]);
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
        Reach& forward = m_forward;
        Reach& backward = m_backward;
        forward.start(offset);
        backward.start(offset);
        qsizetype* const v1 = forward.values.get();
        qsizetype* const v2 = backward.values.get();
        const qsizetype delta = n - m;
        const bool front = (delta % 2) != 0;
        qsizetype k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        const int* a = m_a.data() + aLo;
        const int* b = m_b.data() + bLo;
        for (qsizetype d = 0; d < maxD; ++d) {
            checkCancelled();
            forward.cover(offset - d - 1, offset + d + 2);
            backward.cover(offset - d - 1, offset + d + 2);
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
                    if (k2o >= 0 && k2o < length && backward.at(k2o) != -1 && x1 >= n - v2[k2o]) {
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
                    if (k1o >= 0 && k1o < length && forward.at(k1o) != -1) {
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

    // How far along each diagonal a search has come, by the diagonal's index, -1 for not yet.
    // Only the indexes within [lo, hi) hold values; the rest read as -1 without being written,
    // since the full width (both ranges' lengths) is seldom reached.
    struct Reach {
        std::unique_ptr<qsizetype[]> values;
        qsizetype lo = 0, hi = 0;

        void start(qsizetype offset) {
            lo = offset;
            hi = offset + 2;
            values[size_t(offset)] = -1;
            values[size_t(offset) + 1] = 0;
        }
        // Makes [from, to) hold values, -1 where new.
        void cover(qsizetype from, qsizetype to) {
            if (from < lo) {
                std::fill(values.get() + from, values.get() + lo, qsizetype(-1));
                lo = from;
            }
            if (to > hi) {
                std::fill(values.get() + hi, values.get() + to, qsizetype(-1));
                hi = to;
            }
        }
        qsizetype at(qsizetype i) const { return i >= lo && i < hi ? values[size_t(i)] : -1; }
    };

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    const std::function<bool()>& m_cancelled;
    Reach m_forward, m_backward;
    Pairs m_pairs;
    quint32 m_ticks = 0;
};

}  // namespace

TextLines::TextLines(QByteArray utf8) : m_text(std::move(utf8)) {
    const char* const begin = m_text.constData();
    const qsizetype size = m_text.size();
    const size_t seed = QHashSeed::globalSeed();
    // Room for lines of 32 bytes on average, which spares most texts any regrowth; only what is
    // filled is ever touched.
    m_starts.reserve(size_t(size / 32) + 2);
    m_hashes.reserve(size_t(size / 32) + 1);
    m_starts.push_back(0);
    for (const char* p = begin; p < begin + size;) {
        const auto* feed = static_cast<const char*>(std::memchr(p, '\n', size_t(begin + size - p)));
        if (!feed) break;
        add(m_starts.back(), feed - begin, seed);
        p = feed + 1;
    }
    // A last line without its line feed, or the one empty line of an empty text.
    if (size == 0 || begin[size - 1] != '\n') add(m_starts.back(), size, seed);
}

std::optional<qsizetype> TextLines::firstLineLongerThan(qsizetype limit) const {
    for (qsizetype i = 0; i < size(); ++i) {
        const QByteArrayView line = (*this)[i];
        // No line has more UTF-16 units than bytes: only a line of more bytes is counted, a unit
        // for each character and another for each beyond the first 65,536 (led by 0xF0 to 0xF4).
        if (line.size() <= limit) continue;
        qsizetype units = 0;
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            units += (byte & 0xC0) != 0x80;
            units += byte >= 0xF0;
        }
        if (units > limit) return i;
    }
    return std::nullopt;
}

QByteArrayView TextLines::key(qsizetype i) const {
    if (!m_forms.empty()) {
        const auto form =
            std::lower_bound(m_forms.begin(), m_forms.end(), i,
                             [](const auto& entry, qsizetype line) { return entry.first < line; });
        if (form != m_forms.end() && form->first == i) return form->second;
    }
    return (*this)[i];
}

void TextLines::add(qsizetype start, qsizetype end, size_t seed) {
    QByteArrayView key(m_text.constData() + start, end - start);
    // A line in ASCII is its own canonical form, which spares nearly every line a conversion.
    if (!isAscii(key)) {
        const QString text = QString::fromUtf8(key);
        const QString form = text.normalized(QString::NormalizationForm_C);
        if (form != text) {
            m_forms.emplace_back(size(), form.toUtf8());
            key = m_forms.back().second;
        }
    }
    m_hashes.push_back(quint32(qHashBits(key.data(), size_t(key.size()), seed)));
    m_starts.push_back(end + 1);
}

namespace {

// The old side numbered, which needs nothing of the new side: it is worked out as soon as the old
// file is read, while the new one may still be.
struct NumberedLines {
    explicit NumberedLines(const TextLines& lines) : numbering(lines), numbers(numbering.numberFirst()) {}
    LineNumbering numbering;
    std::vector<int> numbers;
};

// commonLines with the old side numbered already; uses its numbers up.
Pairs commonLinesWith(NumberedLines& old, const TextLines& newLines, const std::function<bool()>& cancelled) {
    std::vector<int>& a = old.numbers;
    std::vector<int> b = old.numbering.lookUp(newLines, a);
    // A line found on one side only can never be kept: leaving those out first makes files
    // with little in common cheap without changing which lines are kept. The new side's are
    // those without a number.
    std::vector<char> inB(a.size(), 0);
    for (int id : b)
        if (id >= 0) inB[size_t(id)] = 1;
    // Each side keeps, in place, the lines the other side has too, with where each came from
    // once any was left out (no map at all while none is: the common case costs nothing).
    const auto keepShared = [](std::vector<int>& side, const auto& shared) {
        std::vector<qsizetype> from;
        size_t kept = 0;
        bool leftOut = false;
        for (size_t i = 0; i < side.size(); ++i) {
            if (!shared(side[i])) {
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
    const std::vector<qsizetype> fromA = keepShared(a, [&inB](int id) { return inB[size_t(id)] != 0; });
    const std::vector<qsizetype> fromB = keepShared(b, [](int id) { return id >= 0; });
    Myers myers(a, b, cancelled);
    myers.diff(0, qsizetype(a.size()), 0, qsizetype(b.size()));
    Pairs pairs = myers.takePairs();
    for (auto& [i, j] : pairs) {
        if (!fromA.empty()) i = fromA[size_t(i)];
        if (!fromB.empty()) j = fromB[size_t(j)];
    }
    return pairs;
}

// Writes the report to `out` a piece at a time (about a mebibyte each), so that it is never
// held whole.
void renderPairs(const TextLines& oldLines, const TextLines& newLines, const QString& oldName,
                 const QString& newName, const Pairs& pairs, bool* identical,
                 const std::function<void(QByteArrayView)>& out) {
    QByteArray text = "--- " + oldName.toUtf8() + "\n+++ " + newName.toUtf8() + '\n';
    const bool same = pairs.size() == oldLines.size() && pairs.size() == newLines.size();
    if (identical) *identical = same;
    if (same) {
        out(QByteArray(text + QStringLiteral("\n(no differences — files are identical)\n").toUtf8()));
        return;
    }

    // Written straight from the pairs: a run of kept lines is a run of pairs with nothing
    // inserted or removed between them. Runs longer than 2 * context + 1 lines keep their first
    // and last `context` lines around the marker "  …".
    constexpr qsizetype context = 2;
    constexpr qsizetype piece = 1 << 20;
    const QByteArray marker = QStringLiteral("  …\n").toUtf8();
    const auto line = [&text, &out](const char* prefix, QByteArrayView bytes) {
        text.append(prefix, 2);
        text.append(bytes);
        text.append('\n');
        if (text.size() >= piece) {
            out(text);
            text.clear();
        }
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
    out(text);
}

}  // namespace

QList<std::pair<qsizetype, qsizetype>> commonLines(const TextLines& oldLines, const TextLines& newLines,
                                                   const std::function<bool()>& cancelled) {
    NumberedLines old(oldLines);
    return commonLinesWith(old, newLines, cancelled);
}

QByteArray renderTextDiff(const TextLines& oldLines, const TextLines& newLines, const QString& oldName,
                          const QString& newName, const std::function<bool()>& cancelled, bool* identical) {
    QByteArray report;
    renderPairs(oldLines, newLines, oldName, newName, commonLines(oldLines, newLines, cancelled), identical,
                [&report](QByteArrayView piece) { report.append(piece); });
    return report;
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
    // Both files at once: reading, decoding and splitting one share nothing with the other. When
    // both fail, the first file's failure is the one reported, whichever thread failed first.
    std::optional<TextLines> oldLines, newLines;
    std::optional<NumberedLines> numbered;
    std::exception_ptr failures[2];
    parallel::forEach(2, [&](qsizetype side) {
        try {
            const InputFile& input = inputs[side];
            TextLines& lines = (side == 0 ? oldLines : newLines)
                                   .emplace(readTextFileUtf8(input.path(), TextFallback::latin1,
                                                             kMaxDiffFileBytes, &context));
            if (const std::optional<qsizetype> line = lines.firstLineLongerThan(kTextLengthBound))
                throw lineTooLong(input.fileName(), *line + 1);
            if (side == 0) numbered.emplace(*oldLines);
        } catch (...) {
            failures[side] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Diffing…"));
    const QString oldName = inputs[0].fileName(), newName = inputs[1].fileName();
    const Pairs pairs = commonLinesWith(*numbered, *newLines, [&context] { return context.isCancelled(); });
    // Named after both inputs, beside the first; written as it is made.
    OutputWriter report(context.outputFolderFor(inputs[0]),
                        OutputNaming::stem(oldName) + QStringLiteral("-vs-") + OutputNaming::stem(newName),
                        QStringLiteral("diff"), QStringLiteral("txt"));
    bool identical = false;
    renderPairs(*oldLines, *newLines, oldName, newName, pairs, &identical,
                [&report](QByteArrayView piece) { report.write(piece); });
    const QString path = report.commit();
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = identical ? QStringLiteral("Files are identical.")
                               : QStringLiteral("Diff written to ") + fileNameOf(path) + u'.';
    return result;
}

}  // namespace zintu
