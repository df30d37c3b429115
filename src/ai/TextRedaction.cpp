#include "ai/TextRedaction.h"

#include "ai/TextStatistics.h"

#include <unicode/normalizer2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

namespace zintu::ai {

namespace {

// Every string of a list found at once (Aho–Corasick) over UTF-16 units, fed one unit at a time.
class Automaton {
public:
    explicit Automaton(const QStringList& patterns) {
        m_nodes.emplace_back();
        for (int p = 0; p < int(patterns.size()); ++p) {
            int node = 0;
            for (const QChar c : patterns[p]) {
                int next = child(node, c.unicode());
                if (next < 0) {
                    next = int(m_nodes.size());
                    auto& children = m_nodes[size_t(node)].next;
                    // Kept in order, for child() to look up.
                    children.insert(std::lower_bound(children.begin(), children.end(),
                                                     std::pair<char16_t, int>{c.unicode(), -1}),
                                    {c.unicode(), next});
                    m_nodes.emplace_back();
                }
                node = next;
            }
            if (m_nodes[size_t(node)].pattern < 0) m_nodes[size_t(node)].pattern = p;
        }
        // Breadth first, so that every node's fallback is settled before its children's.
        std::vector<int> queue;
        for (const auto& [c, next] : m_nodes[0].next) queue.push_back(next);
        for (size_t i = 0; i < queue.size(); ++i) {
            const int node = queue[i];
            for (const auto& [c, next] : m_nodes[size_t(node)].next) {
                int fallback = m_nodes[size_t(node)].fail;
                while (fallback > 0 && child(fallback, c) < 0) fallback = m_nodes[size_t(fallback)].fail;
                const int target = child(fallback, c);
                Node& n = m_nodes[size_t(next)];
                n.fail = target >= 0 && target != next ? target : 0;
                const Node& f = m_nodes[size_t(n.fail)];
                n.shorter = f.pattern >= 0 ? n.fail : f.shorter;
                queue.push_back(next);
            }
        }
    }

    int step(int state, char16_t c) const {
        for (;;) {
            const int next = child(state, c);
            if (next >= 0) return next;
            if (state == 0) return 0;
            state = m_nodes[size_t(state)].fail;
        }
    }

    // Calls `found` with every pattern that ends where `state` was reached.
    template <class Found>
    void forEachEnding(int state, Found&& found) const {
        if (m_nodes[size_t(state)].pattern < 0) state = m_nodes[size_t(state)].shorter;
        for (; state > 0; state = m_nodes[size_t(state)].shorter) found(m_nodes[size_t(state)].pattern);
    }
    bool anyEnding(int state) const {
        return m_nodes[size_t(state)].pattern >= 0 || m_nodes[size_t(state)].shorter > 0;
    }

private:
    struct Node {
        std::vector<std::pair<char16_t, int>> next;
        int fail = 0;
        int pattern = -1;
        int shorter = -1;  // the next node down the fallbacks where a pattern ends
    };

    int child(int node, char16_t c) const {
        const auto& next = m_nodes[size_t(node)].next;
        const auto it = std::lower_bound(next.begin(), next.end(), std::pair<char16_t, int>{c, -1});
        return it != next.end() && it->first == c ? it->second : -1;
    }

    std::vector<Node> m_nodes;
};

// How much text waits before the replacements in it are settled.
constexpr qsizetype kSettleEvery = qsizetype(1) << 20;

constexpr int kFree = -1;
constexpr int kFixed = -2;

}  // namespace

QString replacementRun(const QString& sensitive) {
    return QString(std::clamp<qsizetype>(characterCount(sensitive), 3, 12), QChar(0x2588));
}

struct TextRedactor::State {
    QStringList patterns;  // longest first
    std::vector<qsizetype> lengths;
    QStringList runs;
    std::unique_ptr<Automaton> automaton;
    qsizetype longest = 0;

    int inState = 0;
    int outState = 0;
    bool clean = true;
    bool finished = false;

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

    void watch(QStringView out) {
        if (!automaton) return;
        for (const QChar c : out) {
            outState = automaton->step(outState, c.unicode());
            if (automaton->anyEnding(outState)) clean = false;
        }
    }

    qint64 end(const Occurrence& o) const { return o.start + lengths[size_t(o.pattern)]; }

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
        const qint64 margin = std::min<qint64>(qint64(patterns.size()) * longest, kSettleEvery / 2);
        const qint64 commit = final ? textEnd : textEnd - margin;
        if (commit <= base) return {};
        std::vector<int> owner(size_t(text.size()), kFree);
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
        qint64 at = base;
        for (size_t i = 0; i < given; ++i) {
            out += QStringView(text).mid(at - base, fixed[i].start - at);
            out += runs[fixed[i].pattern];
            at = end(fixed[i]);
        }
        out += QStringView(text).mid(at - base, through - at);
        fixed.erase(fixed.begin(), fixed.begin() + qsizetype(given));
        pending.clear();
        for (const Occurrence& o : later)
            if (o.start >= through) pending.push_back(o);
        text.remove(0, through - base);
        base = through;
        watch(out);
        return out;
    }
};

TextRedactor::TextRedactor(const QSet<QString>& sensitive) : m(std::make_unique<State>()) {
    for (const QString& s : sensitive)
        if (!s.isEmpty()) m->patterns.append(s);
    std::sort(m->patterns.begin(), m->patterns.end(), [](const QString& a, const QString& b) {
        const qsizetype ca = characterCount(a), cb = characterCount(b);
        return ca != cb ? ca > cb : a < b;
    });
    for (const QString& s : std::as_const(m->patterns)) {
        m->lengths.push_back(s.size());
        m->runs.append(replacementRun(s));
        m->longest = std::max(m->longest, s.size());
    }
    if (!m->patterns.isEmpty()) m->automaton = std::make_unique<Automaton>(m->patterns);
}

TextRedactor::~TextRedactor() = default;

QString TextRedactor::add(QStringView piece) {
    if (!m->automaton) return piece.toString();
    qint64 position = m->base + m->text.size();
    for (const QChar c : piece) {
        m->inState = m->automaton->step(m->inState, c.unicode());
        m->automaton->forEachEnding(m->inState, [&](int pattern) {
            // One that began in text already given back overlaps the replacement that text ended
            // with, so it can never be taken.
            const qint64 start = position + 1 - m->lengths[size_t(pattern)];
            if (start >= m->base) m->pending.push_back({start, pattern});
        });
        ++position;
    }
    m->text += piece;
    return m->text.size() >= kSettleEvery ? m->settle(false) : QString();
}

QString TextRedactor::finish() {
    m->finished = true;
    return m->automaton ? m->settle(true) : QString();
}

bool TextRedactor::verified() const { return m->finished && m->clean; }

QString redactedText(const QString& text, const QSet<QString>& sensitive, bool* verified) {
    TextRedactor redactor(sensitive);
    QString out = redactor.add(text);
    out += redactor.finish();
    if (verified) *verified = redactor.verified();
    return out;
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
