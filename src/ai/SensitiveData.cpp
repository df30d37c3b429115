#include "ai/SensitiveData.h"

#include "ai/SensitiveFinder.h"

#include "framework/OperationContext.h"
#include "framework/Parallel.h"
#include "textcodec/TextLanguage.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <vector>

namespace zintu::ai {

namespace {

// Where the phone finder stands among the finders: it runs apart (see kPhoneThreads).
constexpr int kPhoneFinder = 1;
// How many threads look for phone numbers in one text at once. The phone-number library takes a
// lock of its own for each of the dozens of patterns a look uses, so threads side by side mostly
// wait on one another: a second thread still takes a third off the time, at a quarter more CPU
// time, while eight cost three times the CPU time of one and gain little on two.
constexpr int kPhoneThreads = 2;

// A long text is looked at in windows: each owns the items that start in its own stretch and sees
// kContext characters of the text on either side of it, so that an item across the stretch's end
// is found whole there, and one that began before it is left to the window before. Bounded
// windows keep every detector's cost in proportion to the text, whatever its cost on one piece.
constexpr qsizetype kOwnStretch = 4096;
constexpr qsizetype kContext = 512;

// Where a stretch from `from` ends: after the last line break, else the last blank, in the last
// quarter of its room, so that no link or address is cut; at the full length when there is none.
qsizetype stretchEnd(const QString& text, qsizetype from) {
    const qsizetype nominal = from + kOwnStretch;
    const qsizetype lowest = nominal - kOwnStretch / 4;
    for (const bool lineBreaks : {true, false}) {
        for (qsizetype at = nominal - 1; at >= lowest; --at) {
            const QChar c = text[at];
            if (lineBreaks ? c == u'\n' : (c == u' ' || c == u'\t')) return at + 1;
        }
    }
    return text[nominal - 1].isHighSurrogate() ? nominal - 1 : nominal;
}

}  // namespace

struct SensitiveDataScanner::State {
    bool includeNames;
    const OperationContext* context;
    QString buffer;         // the text not yet looked at, and the context before it
    qsizetype ownFrom = 0;  // in `buffer`: where the next window's own stretch starts
    qint64 dropped = 0;     // characters dropped from the front of `buffer` so far
    // The finders, in the order their items are listed; null where names are not looked for.
    std::vector<std::unique_ptr<SensitiveFinder>> finders;
    bool begun = false;
    struct Listed {
        int detector;
        qint64 at;
        SensitiveItem item;
    };
    // Each item once, by its detector and text, with where it was first found and its kind: a
    // text that repeats its numbers costs no more.
    struct First {
        qint64 at;
        SensitiveKind kind;
    };
    QHash<std::pair<int, QString>, First> found;

    void scan(bool final) {
        struct Window {
            qsizetype from, to;
            QList<Listed> phones, others;
        };
        std::vector<Window> windows;
        qsizetype from = ownFrom;
        while (from < buffer.size()) {
            const qsizetype left = buffer.size() - from;
            if (!final && left < kOwnStretch + kContext) break;
            const qsizetype to = left <= kOwnStretch ? buffer.size() : stretchEnd(buffer, from);
            windows.push_back({from, to, {}, {}});
            from = to;
        }
        if (windows.empty()) return;
        if (!begun) {
            // The text's languages, told from its start (all of it when it is short).
            bool reliable = false;
            TextTraits traits;
            const QStringList languages = textLanguages(buffer, &reliable);
            if (reliable) traits.languages = languages;
            traits.language = traits.languages.isEmpty() ? QString() : traits.languages.front();
            for (const auto& finder : finders)
                if (finder) finder->begin(traits);
            begun = true;
        }
        const auto look = [&](Window& window, bool phones) {
            if (context) context->throwIfCancelled();
            const qsizetype start = std::max<qsizetype>(0, window.from - kContext);
            const QString text = buffer.mid(start, std::min(buffer.size(), window.to + kContext) - start);
            for (int d = 0; d < int(finders.size()); ++d) {
                if ((d == kPhoneFinder) != phones || !finders[size_t(d)]) continue;
                Items items;
                finders[size_t(d)]->find(text, window.to - start, items);
                for (const Found& item : items) {
                    const qsizetype at = start + item.at;
                    if (at >= window.from && at < window.to)
                        (phones ? window.phones : window.others).append({d, dropped + at, item.item});
                }
            }
        };
        // Every window on every thread, but the phone numbers on at most kPhoneThreads at once: a
        // window whose turn at them would have to wait leaves them for later, and they are looked
        // for once the rest is done, on that many threads.
        std::atomic<int> lookingForPhones{0};
        std::vector<char> phonesLeft(windows.size(), 0);
        parallel::forEach(qsizetype(windows.size()), [&](qsizetype i) {
            look(windows[size_t(i)], false);
            if (lookingForPhones.fetch_add(1) < kPhoneThreads)
                look(windows[size_t(i)], true);
            else
                phonesLeft[size_t(i)] = 1;
            --lookingForPhones;
        });
        std::vector<qsizetype> left;
        for (size_t i = 0; i < windows.size(); ++i)
            if (phonesLeft[i]) left.push_back(qsizetype(i));
        parallel::forEach(
            qsizetype(left.size()), [&](qsizetype i) { look(windows[size_t(left[size_t(i)])], true); },
            kPhoneThreads - 1);
        for (const Window& window : windows)
            for (const QList<Listed>* list : {&window.phones, &window.others})
                for (const Listed& listed : *list) {
                    const std::pair<int, QString> key{listed.detector, listed.item.text};
                    // Kept in a copy of this thread's own: the window's threads hold nothing for long.
                    if (!found.contains(key))
                        found.insert({key.first, QString(key.second.constData(), key.second.size())},
                                     First{listed.at, listed.item.kind});
                }
        // What the next window needs: its context and its own stretch on.
        const qsizetype keep = std::max<qsizetype>(0, from - kContext);
        buffer.remove(0, keep);
        dropped += keep;
        ownFrom = from - keep;
    }
};

SensitiveDataScanner::SensitiveDataScanner(bool includeNames, const OperationContext* context)
    : m(std::make_unique<State>()) {
    m->includeNames = includeNames;
    m->context = context;
    m->finders.push_back(makeEmailFinder());
    m->finders.push_back(makePhoneFinder());
    m->finders.push_back(makeLinkFinder());
    m->finders.push_back(makeDateFinder());
    m->finders.push_back(makeAddressFinder());
    m->finders.push_back(makeAccountFinder());
    m->finders.push_back(includeNames ? makeNameFinder() : nullptr);
}

SensitiveDataScanner::~SensitiveDataScanner() = default;

void SensitiveDataScanner::add(QStringView piece) {
    m->buffer += piece;
    // Enough for a few windows at once, which are looked at side by side.
    if (m->buffer.size() - m->ownFrom >= 16 * (kOwnStretch + kContext)) m->scan(false);
}

QList<SensitiveItem> SensitiveDataScanner::finish() {
    m->scan(true);
    // What only the whole text tells, placed after it.
    const qint64 end = m->dropped + m->buffer.size();
    for (int d = 0; d < int(m->finders.size()); ++d) {
        if (!m->finders[size_t(d)]) continue;
        for (const SensitiveItem& item : m->finders[size_t(d)]->wholeTextItems())
            if (!m->found.contains({d, item.text}))
                m->found.insert({d, item.text}, State::First{end, item.kind});
    }
    std::vector<State::Listed> listed;
    listed.reserve(size_t(m->found.size()));
    for (auto it = m->found.cbegin(); it != m->found.cend(); ++it)
        if (m->finders[size_t(it.key().first)]->keeps(it.key().second))
            listed.push_back({it.key().first, it.value().at, {it.value().kind, it.key().second}});
    m->found.clear();
    std::sort(listed.begin(), listed.end(), [](const State::Listed& a, const State::Listed& b) {
        return a.detector != b.detector ? a.detector < b.detector : a.at < b.at;
    });
    QList<SensitiveItem> items;
    items.reserve(qsizetype(listed.size()));
    for (State::Listed& each : listed) items.append(std::move(each.item));
    return items;
}

QList<SensitiveItem> detectSensitiveItems(const QString& text, bool includeNames,
                                          const OperationContext* context) {
    SensitiveDataScanner scanner(includeNames, context);
    scanner.add(text);
    return scanner.finish();
}

QSet<QString> detectSensitiveData(const QString& text, bool includeNames, const OperationContext* context,
                                  QSet<QString>* kept) {
    QSet<QString> strings;
    for (const SensitiveItem& item : detectSensitiveItems(text, includeNames, context)) {
        if (item.kind != SensitiveKind::kept)
            strings.insert(item.text);
        else if (kept)
            kept->insert(item.text);
    }
    return strings;
}

bool containsNoneOf(const QString& text, const QSet<QString>& strings) {
    for (const QString& s : strings)
        if (!s.isEmpty() && text.contains(s)) return false;
    return true;
}

}  // namespace zintu::ai
