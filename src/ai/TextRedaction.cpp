#include "ai/TextRedaction.h"

#include "ai/TextStatistics.h"

#include <unicode/normalizer2.h>
#include <unicode/utf16.h>

#include <QChar>
#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zintu::ai {

namespace {

// Strings one after the other in one buffer, read in place by their number: a list of hundreds of
// thousands of numbers is gone through in order rather than string by string across the heap.
class StringPool {
public:
    void reserve(size_t strings, size_t units) {
        m_units.reserve(units);
        m_starts.reserve(strings + 1);
    }
    void append(QStringView s) {
        m_units.insert(m_units.end(), s.utf16(), s.utf16() + s.size());
        m_starts.push_back(m_units.size());
    }
    size_t size() const { return m_starts.size() - 1; }
    QStringView operator[](size_t i) const {
        return QStringView(m_units.data() + m_starts[i], qsizetype(m_starts[i + 1] - m_starts[i]));
    }

private:
    std::vector<char16_t> m_units;
    std::vector<size_t> m_starts{0};
};

// Every string of a list found at once (Aho–Corasick) over UTF-16 units, fed one unit at a time.
// The trie is laid out flat, breadth first, each node's children side by side in the order of
// their units, so that a list of hundreds of thousands of numbers costs a few dozen bytes a node.
class Automaton {
public:
    // `strings`: distinct, not empty and in the order of their text; `ids`: the number each is
    // reported by.
    Automaton(const StringPool& strings, const std::vector<int>& ids) {
        // Level by level: the nodes of one depth, each with the stretch of `strings` under it.
        struct Under {
            int node, from, to;
        };
        // One node for every distinct prefix: each string adds those past what it shares with
        // the one before it in order.
        size_t nodes = 1;
        for (size_t i = 0; i < strings.size(); ++i) {
            const QStringView p = strings[i];
            qsizetype shared = 0;
            if (i > 0) {
                const QStringView q = strings[i - 1];
                while (shared < p.size() && shared < q.size() && p[shared] == q[shared]) ++shared;
            }
            nodes += size_t(p.size() - shared);
        }
        m_nodes.reserve(nodes);
        m_labels.reserve(nodes);
        m_nodes.push_back({});
        m_labels.push_back(0);
        // (Neither holds more than a stretch for each string.)
        std::vector<Under> level{{0, 0, int(strings.size())}}, next;
        level.reserve(strings.size());
        next.reserve(strings.size());
        for (qsizetype depth = 0; !level.empty(); ++depth) {
            next.clear();
            for (const Under& under : level) {
                int i = under.from;
                // A string that ends here sorts before the ones it is a prefix of.
                if (strings[size_t(i)].size() == depth)
                    m_nodes[size_t(under.node)].pattern = ids[size_t(i++)];
                m_nodes[size_t(under.node)].firstChild = int(m_nodes.size());
                while (i < under.to) {
                    const char16_t c = strings[size_t(i)][depth].unicode();
                    int j = i + 1;
                    while (j < under.to && strings[size_t(j)][depth].unicode() == c) ++j;
                    next.push_back({int(m_nodes.size()), i, j});
                    m_nodes.push_back({});
                    m_labels.push_back(c);
                    ++m_nodes[size_t(under.node)].children;
                    i = j;
                }
            }
            level.swap(next);
        }
        for (Node& n : m_nodes)
            if (n.children > 0) {
                n.low = m_labels[size_t(n.firstChild)];
                n.dense = m_labels[size_t(n.firstChild + n.children - 1)] - n.low + 1 == n.children;
            }
        // Breadth first, so that every node's fallback is settled before its children's.
        for (size_t node = 0; node < m_nodes.size(); ++node) {
            const Node& n = m_nodes[node];
            for (int k = n.firstChild; k < n.firstChild + n.children; ++k) {
                Node& child = m_nodes[size_t(k)];
                const char16_t label = m_labels[size_t(k)];
                int fallback = node == 0 ? 0 : n.fail;
                while (fallback > 0 && find(fallback, label) < 0) fallback = m_nodes[size_t(fallback)].fail;
                const int target = node == 0 ? -1 : find(fallback, label);
                child.fail = target >= 0 && target != k ? target : 0;
                const Node& f = m_nodes[size_t(child.fail)];
                child.shorter = f.pattern >= 0 ? child.fail : f.shorter;
            }
        }
        // Most of a text is letters and blanks that start no string, and every fallback ends at the
        // root: its moves for ASCII are read off a table.
        const Node& root = m_nodes.front();
        for (int k = root.firstChild; k < root.firstChild + root.children; ++k)
            if (m_labels[size_t(k)] < m_rootMoves.size()) m_rootMoves[m_labels[size_t(k)]] = k;
    }

    int step(int state, char16_t c) const {
        for (; state != 0; state = m_nodes[size_t(state)].fail)
            if (const int next = find(state, c); next >= 0) return next;
        if (c < m_rootMoves.size()) return m_rootMoves[c];
        return std::max(find(0, c), 0);
    }

    // Calls `found` with every pattern that ends where `state` was reached.
    template <class Found>
    void forEachEnding(int state, Found&& found) const {
        if (m_nodes[size_t(state)].pattern < 0) state = m_nodes[size_t(state)].shorter;
        for (; state > 0; state = m_nodes[size_t(state)].shorter) found(m_nodes[size_t(state)].pattern);
    }

private:
    // (A node's children's units are held apart from the nodes, to be looked through without
    // reading the nodes themselves; where they run without a gap, as the digits under most of a
    // long list of numbers do, a child is found from its unit alone.)
    struct Node {
        int firstChild = 0;
        int children = 0;
        int fail = 0;
        int pattern = -1;
        int shorter = -1;  // the next node down the fallbacks where a pattern ends
        char16_t low = 0;  // the first child's unit
        bool dense = false;
    };

    int find(int node, char16_t c) const {
        const Node& n = m_nodes[size_t(node)];
        if (n.dense) {
            const unsigned offset = unsigned(c) - unsigned(n.low);
            return offset < unsigned(n.children) ? n.firstChild + int(offset) : -1;
        }
        const auto begin = m_labels.begin() + n.firstChild, end = begin + n.children;
        const auto it = std::lower_bound(begin, end, c);
        return it != end && *it == c ? int(it - m_labels.begin()) : -1;
    }

    std::vector<Node> m_nodes;
    std::vector<char16_t> m_labels;      // each node's unit, the one that leads to it from its parent
    std::array<int, 128> m_rootMoves{};  // the root's child for each ASCII unit; 0 for none
};

// Whether a character belongs to a word of a script that puts spaces between its words: a string
// that such a character touches is part of a longer word there. Chinese, Japanese, Thai and the
// like write words without spaces, so a name there stands against the characters around it.
bool inSpacedWord(char32_t c) {
    if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c)) return false;
    switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Thai:
        case QChar::Script_Lao:
        case QChar::Script_Khmer:
        case QChar::Script_Myanmar:
        case QChar::Script_Tibetan:
        case QChar::Script_Yi:
            return false;
        default:
            return true;
    }
}

char32_t firstScalar(QStringView s) {
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s.isEmpty() ? 0 : s[0].unicode();
}

char32_t lastScalar(QStringView s) {
    const qsizetype n = s.size();
    if (n >= 2 && s[n - 2].isHighSurrogate() && s[n - 1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[n - 2], s[n - 1]);
    return n == 0 ? 0 : s[n - 1].unicode();
}

// A list of strings made ready to be looked for as whole words: `strings` in the order of their
// text, `ids` the number of each, from 0 on.
struct WordList {
    WordList(const StringPool& strings, const std::vector<int>& ids)
        : automaton(strings, ids), lengths(strings.size()), ends(strings.size()) {
        for (size_t k = 0; k < strings.size(); ++k) {
            const QStringView s = strings[k];
            lengths[size_t(ids[k])] = int(s.size());
            ends[size_t(ids[k])] = uint8_t((inSpacedWord(firstScalar(s)) ? kWordyStart : 0) |
                                           (inSpacedWord(lastScalar(s)) ? kWordyEnd : 0));
            longest = std::max(longest, s.size());
        }
    }
    static constexpr uint8_t kWordyStart = 1, kWordyEnd = 2;

    Automaton automaton;
    std::vector<int> lengths;  // in UTF-16 units
    std::vector<uint8_t> ends;
    qsizetype longest = 0;
};

// Every whole-word occurrence of the strings of a WordList in a text fed in pieces, each reported
// once the character after it is known (at finish() for one that ends the text).
class WordFinder {
public:
    explicit WordFinder(const WordList& list)
        : m_list(list),
          m_recent(std::bit_ceil(size_t(list.longest + 2)), u'\0'),
          m_mask(m_recent.size() - 1) {}

    // Calls `found` (start, string) with each occurrence settled by `piece`.
    template <class Found>
    void feed(QStringView piece, Found&& found) {
        for (const QChar unit : piece) {
            const char16_t c = unit.unicode();
            // (Most units end no occurrence that waits: the call is spared there.)
            if (m_highAt >= 0) {
                // The character after the occurrences that end before a high surrogate.
                const char16_t high = m_recent[slot(m_highAt)];
                if (!m_awaiting.empty())
                    resolve(m_highAt, QChar::isLowSurrogate(c) ? QChar::surrogateToUcs4(high, c) : high,
                            found);
                m_highAt = -1;
            }
            if (QChar::isHighSurrogate(c))
                m_highAt = m_position;
            else if (!m_awaiting.empty())
                resolve(m_position, c, found);
            m_recent[slot(m_position)] = c;
            m_state = m_list.automaton.step(m_state, c);
            m_list.automaton.forEachEnding(m_state, [&](int pattern) {
                const qint64 start = m_position + 1 - m_list.lengths[size_t(pattern)];
                if (!(m_list.ends[size_t(pattern)] & WordList::kWordyStart) || start == 0 ||
                    !inSpacedWord(before(start)))
                    m_awaiting.push_back({start, pattern});
            });
            ++m_position;
        }
    }

    // The occurrences that end the text.
    template <class Found>
    void finish(Found&& found) {
        for (const auto& [start, pattern] : m_awaiting) found(start, pattern);
        m_awaiting.clear();
    }

private:
    // (The ring holds a power of two units: a unit's slot is a mask, not a division, away.)
    size_t slot(qint64 position) const { return size_t(position) & m_mask; }

    // The character that ends just before `position`.
    char32_t before(qint64 position) const {
        const char16_t c = m_recent[slot(position - 1)];
        if (QChar::isLowSurrogate(c) && position >= 2) {
            const char16_t high = m_recent[slot(position - 2)];
            if (QChar::isHighSurrogate(high)) return QChar::surrogateToUcs4(high, c);
        }
        return c;
    }

    // Settles the occurrences that end at `end`, where the character `next` follows them.
    template <class Found>
    void resolve(qint64 end, char32_t next, Found& found) {
        if (m_awaiting.empty()) return;
        const bool wordy = inSpacedWord(next);
        qsizetype kept = 0;
        for (const auto& [start, pattern] : m_awaiting) {
            if (start + m_list.lengths[size_t(pattern)] != end)
                m_awaiting[size_t(kept++)] = {start, pattern};
            else if (!wordy || !(m_list.ends[size_t(pattern)] & WordList::kWordyEnd))
                found(start, pattern);
        }
        m_awaiting.resize(size_t(kept));
    }

    const WordList& m_list;
    std::vector<char16_t> m_recent;
    size_t m_mask;
    int m_state = 0;
    qint64 m_position = 0;
    qint64 m_highAt = -1;  // where a high surrogate waits for its low one
    std::vector<std::pair<qint64, int>> m_awaiting;
};

// A text handed over in pieces composed (NFC) piece by piece: each piece is cut where the
// composition cannot reach across, and the rest waits for the next piece.
class ComposedPieces {
public:
    QString add(QStringView piece);
    QString finish();

private:
    QString m_pending;
};

// The order of two strings unit by unit. A list of numbers is sorted by it: what they share
// from their start is passed over four units at a time.
int compareUnits(QStringView a, QStringView b) {
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype at = 0;
    while (at + 4 <= shorter && std::memcmp(a.data() + at, b.data() + at, 4 * sizeof(QChar)) == 0) at += 4;
    while (at < shorter && a[at] == b[at]) ++at;
    if (at < shorter) return a[at].unicode() < b[at].unicode() ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The first twelve units of a string, four to a word with the first in the high bits, the rest
// zero: two strings are in the order of their words where these differ (a string that ends
// within them, its zeros, is a prefix of the other or equal to it up to there).
std::array<std::uint64_t, 3> headOf(QStringView s) {
    std::array<std::uint64_t, 3> head{};
    for (qsizetype i = 0; i < std::min<qsizetype>(s.size(), 12); ++i)
        head[size_t(i / 4)] |= std::uint64_t(s[i].unicode()) << (16 * (3 - i % 4));
    return head;
}

// How much text waits before the replacements in it are settled.
constexpr qsizetype kSettleEvery = qsizetype(1) << 20;

constexpr int kFree = -1;
constexpr int kFixed = -2;

}  // namespace

QString replacementRun(const QString& sensitive) {
    return QString(std::clamp<qsizetype>(characterCount(sensitive), 3, 12), QChar(0x2588));
}

struct TextRedactor::State {
    // The strings in every form looked for, longest first, and the run of blocks each becomes.
    std::unique_ptr<WordList> list;
    std::vector<uint8_t> runs;  // 0 for a kept string
    std::unique_ptr<WordFinder> finder;
    qsizetype strings = 0;

    // The redacted text composed, looked through for the strings' composed forms (which the list
    // holds) by a finder of its own.
    ComposedPieces composedOut;
    std::unique_ptr<WordFinder> check;
    bool clean = true;
    bool finished = false;
    // Strings of the set the check met, which a kept string met later over them may still hold;
    // the kept strings it met lately; and where the last string it met ends.
    std::vector<std::pair<qint64, qint64>> unsettled, keptSpans;
    qint64 checkedTo = 0;

    // The text not given back yet, from `base` on.
    QString text;
    qint64 base = 0;
    struct Occurrence {
        qint64 start;
        int pattern;
    };
    // Occurrences not decided yet, and replacements decided but not given back yet.
    std::vector<Occurrence> pending;
    std::vector<Occurrence> fixed;
    // Which occurrence owns each unit of `text` while a settling decides: kept from one settling to
    // the next, as the text waiting is about as long each time.
    std::vector<int> owner;

    void found(qint64 start, int pattern) {
        // One that began in text already given back overlaps the replacement that text ended
        // with, so it can never be taken.
        if (start >= base) pending.push_back({start, pattern});
    }

    void watch(QStringView out, bool last) {
        if (!check) return;
        // A string of the set in the output is one left, unless a kept string stands over it; the
        // check reports each as its end is known, so one that ends more than the longest string
        // before the last reported can no longer be stood over.
        const auto left = [this](qint64 start, int pattern) {
            const qint64 stop = start + list->lengths[size_t(pattern)];
            checkedTo = std::max(checkedTo, stop);
            const auto over = [](const auto& outer, const auto& inner) {
                return outer.first <= inner.first && inner.second <= outer.second;
            };
            const std::pair<qint64, qint64> span{start, stop};
            if (runs[size_t(pattern)] == 0) {
                keptSpans.push_back(span);
                std::erase_if(unsettled, [&](const auto& s) { return over(span, s); });
            } else if (std::none_of(keptSpans.begin(), keptSpans.end(),
                                    [&](const auto& k) { return over(k, span); })) {
                unsettled.push_back(span);
            }
            const auto passed = [&](const auto& s) { return s.second + list->longest < checkedTo; };
            std::erase_if(keptSpans, passed);
            if (std::erase_if(unsettled, passed)) clean = false;
        };
        check->feed(composedOut.add(out), left);
        if (last) {
            check->feed(composedOut.finish(), left);
            check->finish(left);
            if (!unsettled.empty()) clean = false;
        }
    }

    qint64 end(const Occurrence& o) const { return o.start + list->lengths[size_t(o.pattern)]; }

    // Decides the occurrences that start before the last `longest` units (all of them when
    // `final`) and gives back the text up to there. Within what is looked at, the occurrences go
    // longest string first and then from the left, each taken unless it overlaps one taken
    // before: what replacing one string after the other does. An occurrence passed over for one
    // that starts later, which the next text may show overlapped in turn, keeps that one taken.
    QString settle(bool final) {
        const qint64 textEnd = base + text.size();
        // Whether an occurrence is taken turns on the longer ones over it, and theirs on those over
        // them, each reaching at most `longest` further: as far on as there are strings, up to a
        // bound, is looked at before the occurrences before it are decided.
        const qint64 margin = std::min<qint64>(qint64(strings) * list->longest, kSettleEvery / 2);
        const qint64 commit = final ? textEnd : textEnd - margin;
        if (commit <= base) {
            if (final) watch({}, true);
            return {};
        }
        owner.assign(size_t(text.size()), kFree);
        const auto span = [&](const Occurrence& o) {
            return std::pair<size_t, size_t>{size_t(o.start - base), size_t(end(o) - base)};
        };
        for (const Occurrence& f : fixed) {
            const auto [from, to] = span(f);
            std::fill(owner.begin() + qsizetype(from), owner.begin() + qsizetype(to), kFixed);
        }
        std::sort(pending.begin(), pending.end(), [](const Occurrence& a, const Occurrence& b) {
            return a.pattern != b.pattern ? a.pattern < b.pattern : a.start < b.start;
        });
        std::vector<Occurrence> taken;
        std::vector<char> needed;
        std::vector<Occurrence> later;
        for (const Occurrence& o : pending) {
            const auto [from, to] = span(o);
            const bool free = std::all_of(owner.begin() + qsizetype(from), owner.begin() + qsizetype(to),
                                          [](int who) { return who == kFree; });
            if (free) {
                std::fill(owner.begin() + qsizetype(from), owner.begin() + qsizetype(to), int(taken.size()));
                taken.push_back(o);
                needed.push_back(false);
            } else if (o.start < commit) {
                for (size_t i = from; i < to; ++i)
                    if (owner[i] >= 0) needed[size_t(owner[i])] = true;
            } else {
                later.push_back(o);
            }
        }
        for (size_t k = 0; k < taken.size(); ++k) {
            if (taken[k].start < commit || needed[k])
                fixed.push_back(taken[k]);
            else
                later.push_back(taken[k]);
        }
        std::sort(fixed.begin(), fixed.end(),
                  [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });

        // A replacement across the line goes out whole.
        qint64 through = commit;
        size_t given = 0;
        for (; given < fixed.size() && fixed[given].start < through; ++given)
            through = std::max(through, end(fixed[given]));
        QString out;
        out.reserve(qsizetype(through - base));
        qint64 at = base;
        for (size_t i = 0; i < given; ++i) {
            out += QStringView(text).mid(at - base, fixed[i].start - at);
            if (const uint8_t run = runs[size_t(fixed[i].pattern)])
                out.resize(out.size() + run, QChar(0x2588));
            else
                out += QStringView(text).mid(fixed[i].start - base, end(fixed[i]) - fixed[i].start);
            at = end(fixed[i]);
        }
        out += QStringView(text).mid(at - base, through - at);
        fixed.erase(fixed.begin(), fixed.begin() + qsizetype(given));
        pending.clear();
        for (const Occurrence& o : later)
            if (o.start >= through) pending.push_back(o);
        text.remove(0, through - base);
        base = through;
        watch(out, final);
        return out;
    }
};

TextRedactor::TextRedactor(QSet<QString> sensitive, QSet<QString> kept) : m(std::make_unique<State>()) {
    // Each string in the form it was given and in its composed and decomposed forms, for a text
    // that writes its accents the other way; all three have its number of characters. (A string of
    // ASCII is all three; a list of hundreds of thousands of numbers is spared the work.) Its
    // first units are held beside it, so that sorting a long list reads the strings themselves
    // only where those are alike. A form is read where it is held (the sets, or `made` for the
    // other forms of a string with accents) until the strings are laid out in their order.
    struct Form {
        std::array<std::uint64_t, 3> head;
        QStringView text;
        qsizetype characters;
        bool kept;
    };
    std::vector<Form> forms;
    std::vector<QString> made;
    forms.reserve(size_t(sensitive.size() + kept.size()));
    const auto add = [&](QStringView s, qsizetype characters, bool keeping) {
        forms.push_back({headOf(s), s, characters, keeping});
    };
    for (const bool keeping : {false, true})
        for (const QString& s : std::as_const(keeping ? kept : sensitive)) {
            if (s.isEmpty() || (keeping && sensitive.contains(s))) continue;
            const qsizetype characters = characterCount(s);
            add(s, characters, keeping);
            if (std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; })) continue;
            for (const QString& other :
                 {s.normalized(QString::NormalizationForm_C), s.normalized(QString::NormalizationForm_D)})
                if (other != s) {
                    // (A string moved within `made` keeps its characters where they are.)
                    made.push_back(other);
                    add(made.back(), characters, keeping);
                }
        }
    if (forms.empty()) return;
    // In the order of their text, each once (a string both to be replaced and kept is replaced),
    // as the automaton is built; then the longest first, equal lengths in the order of their text,
    // as they are replaced.
    // (Compared unit by unit, the order the automaton lays its nodes out in.)
    std::sort(forms.begin(), forms.end(), [&](const Form& a, const Form& b) {
        if (a.head != b.head) return a.head < b.head;
        const int order = compareUnits(a.text, b.text);
        return order != 0 ? order < 0 : !a.kept && b.kept;
    });
    forms.erase(
        std::unique(forms.begin(), forms.end(),
                    [](const Form& a, const Form& b) { return a.head == b.head && a.text == b.text; }),
        forms.end());
    size_t units = 0;
    for (const Form& form : forms) units += size_t(form.text.size());
    StringPool byText;
    byText.reserve(forms.size(), units);
    std::vector<int> ids(forms.size());
    {
        std::vector<qsizetype> characters(forms.size());
        std::vector<bool> keptForm(forms.size());
        for (size_t k = 0; k < forms.size(); ++k) {
            byText.append(forms[k].text);
            characters[k] = forms[k].characters;
            keptForm[k] = forms[k].kept;
        }
        // What a long list costs is held once: the sets go once their strings are laid out (and
        // the list of them is let go of, not only emptied), before the automaton is built.
        std::vector<Form>().swap(forms);
        std::vector<QString>().swap(made);
        sensitive = QSet<QString>();
        kept = QSet<QString>();
        std::vector<int> byLength(characters.size());
        for (size_t i = 0; i < byLength.size(); ++i) byLength[i] = int(i);
        std::stable_sort(byLength.begin(), byLength.end(),
                         [&](int a, int b) { return characters[size_t(a)] > characters[size_t(b)]; });
        m->runs.reserve(byLength.size());
        for (size_t k = 0; k < byLength.size(); ++k) {
            const size_t form = size_t(byLength[k]);
            ids[form] = int(k);
            m->runs.push_back(keptForm[form] ? 0 : uint8_t(std::clamp<qsizetype>(characters[form], 3, 12)));
        }
    }
    m->strings = qsizetype(ids.size());
    m->list = std::make_unique<WordList>(byText, ids);
    m->finder = std::make_unique<WordFinder>(*m->list);
    m->check = std::make_unique<WordFinder>(*m->list);
}

TextRedactor::~TextRedactor() = default;

QString TextRedactor::add(QStringView piece) {
    if (!m->finder) return piece.toString();
    m->finder->feed(piece, [this](qint64 start, int pattern) { m->found(start, pattern); });
    m->text += piece;
    return m->text.size() >= kSettleEvery ? m->settle(false) : QString();
}

QString TextRedactor::finish() {
    m->finished = true;
    if (!m->finder) return {};
    m->finder->finish([this](qint64 start, int pattern) { m->found(start, pattern); });
    return m->settle(true);
}

bool TextRedactor::verified() const { return m->finished && m->clean; }

QString redactedText(const QString& text, const QSet<QString>& sensitive, bool* verified,
                     const QSet<QString>& kept) {
    TextRedactor redactor(sensitive, kept);
    QString out = redactor.add(text);
    out += redactor.finish();
    if (verified) *verified = redactor.verified();
    return out;
}

bool standsAlone(QStringView text, qsizetype at, qsizetype length) {
    const QStringView found = text.mid(at, length);
    if (at > 0 && inSpacedWord(firstScalar(found)) && inSpacedWord(lastScalar(text.first(at)))) return false;
    const qsizetype end = at + length;
    return end >= text.size() || !inSpacedWord(lastScalar(found)) ||
           !inSpacedWord(firstScalar(text.sliced(end)));
}

QString ComposedPieces::add(QStringView piece) {
    m_pending += piece;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    qsizetype cut = m_pending.size();
    if (U_SUCCESS(status)) {
        // Back to the last character that nothing before it can combine with.
        const auto* units = reinterpret_cast<const UChar*>(m_pending.utf16());
        while (cut > 0) {
            int32_t at = int32_t(cut);
            UChar32 c;
            U16_PREV(units, 0, at, c);
            cut = at;
            if (nfc->hasBoundaryBefore(c)) break;
        }
        // A run of combining marks without end is cut where it stands rather than held whole.
        if (cut == 0 && m_pending.size() >= kSettleEvery) {
            cut = m_pending.size();
            if (m_pending[cut - 1].isHighSurrogate()) --cut;
        }
    }
    QString ready = m_pending.left(cut).normalized(QString::NormalizationForm_C);
    m_pending.remove(0, cut);
    return ready;
}

QString ComposedPieces::finish() {
    QString rest = m_pending.normalized(QString::NormalizationForm_C);
    m_pending.clear();
    return rest;
}

}  // namespace zintu::ai
