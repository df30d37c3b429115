#pragma once

#include "framework/Operation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zintu {

// Compares two text files line by line and writes "<old>-vs-<new> (diff).txt": kept lines, "- "
// removed and "+ " inserted ones, long unchanged stretches shortened to two lines at each end.
class TextDiffOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// The lines of a UTF-8 text split at line feeds; a final line feed adds no line, and an empty
// text is one empty line. The lines are views into the text, which this keeps: 400,000 lines
// are one buffer and one offset each, not 400,000 strings. Each line's key for comparing it (its
// canonical form, see commonLines) is hashed as the line is found, while its bytes are in the
// cache: a second pass over the text would read it all back from memory.
class TextLines {
public:
    explicit TextLines(QByteArray utf8);
    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    // Without its line feed.
    QByteArrayView operator[](qsizetype i) const {
        return {m_text.constData() + m_starts[size_t(i)], m_starts[size_t(i) + 1] - 1 - m_starts[size_t(i)]};
    }
    const QByteArray& text() const { return m_text; }
    // The hash of each line's key, with the process's seed (as QHash's), so that lines made to
    // collide in one run don't collide in the next.
    const std::vector<quint32>& hashes() const { return m_hashes; }
    // The keys that differ from their lines' own bytes, by line, in order.
    const std::vector<std::pair<qsizetype, QByteArray>>& forms() const { return m_forms; }
    // The key of one line: its canonical form, mostly its own bytes.
    QByteArrayView key(qsizetype i) const;
    // Asks for where line i starts to be brought into the cache, for a lookup soon.
    void prefetchStart(qsizetype i) const { __builtin_prefetch(&m_starts[size_t(i)]); }
    // The first line (from 0) longer than `limit` UTF-16 units, if any.
    std::optional<qsizetype> firstLineLongerThan(qsizetype limit) const;

private:
    void add(qsizetype start, qsizetype end, size_t seed);

    QByteArray m_text;
    // Where each line starts, and one more entry as if the last line ended with a line feed.
    std::vector<qsizetype> m_starts;
    std::vector<quint32> m_hashes;
    std::vector<std::pair<qsizetype, QByteArray>> m_forms;
};

// The pairs (old index, new index) of a longest common subsequence of the two line lists, in
// order, found in space linear in the input (Myers' middle-snake bisection). Lines are equal when
// their texts are canonically equivalent. `cancelled` is asked now and then; when it returns true
// the work stops with CancellationError.
QList<std::pair<qsizetype, qsizetype>> commonLines(const TextLines& oldLines, const TextLines& newLines,
                                                   const std::function<bool()>& cancelled = {});

// The whole report in UTF-8: header, then the script (unchanged runs longer than five lines
// shortened to their first and last two around "  …") or the words for identical files.
QByteArray renderTextDiff(const TextLines& oldLines, const TextLines& newLines, const QString& oldName,
                          const QString& newName, const std::function<bool()>& cancelled = {},
                          bool* identical = nullptr);

// The most of each file Text Diff reads: both are held whole, with their lines' numbers, while
// they are compared, which takes about three times a file's size.
inline constexpr qint64 kMaxDiffFileBytes = qint64(256) << 20;

}  // namespace zintu
