#include "operations/utilities/TextDiffOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/utilities/FileReading.h"
#include "textcodec/TextDecoding.h"

#include <QFileInfo>
#include <QHash>

#include <vector>

namespace zintu {

namespace {

// Lines compared as canonically equivalent text: each distinct line gets one number.
std::vector<int> numberLines(const QStringList& lines, QHash<QString, int>& ids) {
    std::vector<int> numbers;
    numbers.reserve(lines.size());
    for (const QString& line : lines) {
        bool ascii = true;
        for (QChar c : line)
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        const QString key = ascii ? line : line.normalized(QString::NormalizationForm_C);
        auto it = ids.find(key);
        if (it == ids.end()) it = ids.insert(key, int(ids.size()));
        numbers.push_back(*it);
    }
    return numbers;
}

using Pairs = QList<std::pair<qsizetype, qsizetype>>;

class Myers {
public:
    Myers(const std::vector<int>& a, const std::vector<int>& b, const std::function<bool()>& cancelled)
        : m_a(a), m_b(b), m_cancelled(cancelled) {}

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

QStringList splitLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    if (lines.size() >= 2 && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QList<std::pair<qsizetype, qsizetype>> commonLines(const QStringList& oldLines, const QStringList& newLines,
                                                   const std::function<bool()>& cancelled) {
    QHash<QString, int> ids;
    const std::vector<int> a = numberLines(oldLines, ids);
    const std::vector<int> b = numberLines(newLines, ids);
    // A line found on one side only can never be kept: leaving those out first makes files
    // with little in common cheap without changing which lines are kept.
    std::vector<char> inA(ids.size(), 0), inB(ids.size(), 0);
    for (int id : a) inA[id] = 1;
    for (int id : b) inB[id] = 1;
    std::vector<int> ra, rb;
    std::vector<qsizetype> mapA, mapB;
    for (size_t i = 0; i < a.size(); ++i)
        if (inB[a[i]]) ra.push_back(a[i]), mapA.push_back(qsizetype(i));
    for (size_t j = 0; j < b.size(); ++j)
        if (inA[b[j]]) rb.push_back(b[j]), mapB.push_back(qsizetype(j));
    Myers myers(ra, rb, cancelled);
    myers.diff(0, qsizetype(ra.size()), 0, qsizetype(rb.size()));
    Pairs pairs = myers.takePairs();
    for (auto& [i, j] : pairs) {
        i = mapA[i];
        j = mapB[j];
    }
    return pairs;
}

QString renderTextDiff(const QStringList& oldLines, const QStringList& newLines, const QString& oldName,
                       const QString& newName, const std::function<bool()>& cancelled, bool* identical) {
    const QString header = QStringLiteral("--- ") + oldName + QStringLiteral("\n+++ ") + newName + u'\n';
    const auto pairs = commonLines(oldLines, newLines, cancelled);
    const bool same = pairs.size() == oldLines.size() && pairs.size() == newLines.size();
    if (identical) *identical = same;
    if (same) return header + QStringLiteral("\n(no differences — files are identical)\n");

    // The script as (kind, line) entries, so that the unchanged lines left out are never copied.
    struct Entry {
        char kind;  // ' ' kept, '+' inserted, '-' removed
        qsizetype line;
    };
    std::vector<Entry> script;
    script.reserve(size_t(oldLines.size() + newLines.size() - pairs.size()));
    qsizetype i = 0, j = 0;
    const auto emitUpTo = [&](qsizetype oldEnd, qsizetype newEnd) {
        // Inserted lines come before the removed ones they replace.
        for (; j < newEnd; ++j) script.push_back({'+', j});
        for (; i < oldEnd; ++i) script.push_back({'-', i});
    };
    for (const auto& [oi, nj] : pairs) {
        emitUpTo(oi, nj);
        script.push_back({' ', oi});
        ++i;
        ++j;
    }
    emitUpTo(oldLines.size(), newLines.size());

    // Unchanged runs longer than 2 * context + 1 lines keep their first and last `context` lines
    // around the marker "  …".
    constexpr qsizetype context = 2;
    QString text = header;
    const auto append = [&](const Entry& e) {
        text += e.kind == '+'   ? QStringLiteral("+ ")
                : e.kind == '-' ? QStringLiteral("- ")
                                : QStringLiteral("  ");
        text += e.kind == '+' ? newLines[e.line] : oldLines[e.line];
        text += u'\n';
    };
    for (size_t k = 0; k < script.size();) {
        if (script[k].kind != ' ') {
            append(script[k++]);
            continue;
        }
        size_t end = k;
        while (end < script.size() && script[end].kind == ' ') ++end;
        if (qsizetype(end - k) <= 2 * context + 1) {
            for (; k < end; ++k) append(script[k]);
        } else {
            for (qsizetype c = 0; c < context; ++c) append(script[k + c]);
            text += QStringLiteral("  …\n");
            for (size_t c = end - context; c < end; ++c) append(script[c]);
        }
        k = end;
    }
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
    const QStringList oldLines =
        splitLines(readTextFile(inputs[0].path(), TextFallback::latin1, -1, &context));
    const QStringList newLines =
        splitLines(readTextFile(inputs[1].path(), TextFallback::latin1, -1, &context));
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Diffing…"));
    const QString oldName = inputs[0].fileName(), newName = inputs[1].fileName();
    bool identical = false;
    const QString report = renderTextDiff(
        oldLines, newLines, oldName, newName, [&context] { return context.isCancelled(); }, &identical);
    // Named after both inputs, beside the first.
    const QString path =
        writeReportText(context.outputFolderFor(inputs[0]),
                        OutputNaming::stem(oldName) + QStringLiteral("-vs-") + OutputNaming::stem(newName),
                        QStringLiteral("diff"), report, QStringLiteral("Couldn't write the diff."));
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = identical ? QStringLiteral("Files are identical.")
                               : QStringLiteral("Diff written to ") + QFileInfo(path).fileName() + u'.';
    return result;
}

}  // namespace zintu
