#include "ai/SensitiveData.h"

#include "ai/NameLists.h"
#include "ai/SensitiveFinder.h"
#include "ai/TextStatistics.h"

#include "framework/OperationContext.h"
#include "framework/Parallel.h"
#include "textcodec/TextLanguage.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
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

// A text that changes language is judged passage by passage: its lines are read in blocks (up to a
// blank line, or this many characters), and a block written in another language than the one
// before it starts a passage in that language. A block that can't be told surely (too short, or
// of digits and signs) stays in the passage it follows.
constexpr qsizetype kLanguageBlock = 1024;
// Fewer letters than these say too little of a block's language, or of a line's in a block of
// several languages: a short block of technical words reads as a language it has few words of.
constexpr qsizetype kFewestLettersOfBlock = 160;
constexpr qsizetype kFewestLettersOfLine = 24;

qsizetype letterCount(QStringView text) {
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// The languages a stretch of text is surely written in, with at least `letters` letters; none
// where they can't be told. What the identifier said of a stretch is kept in `said` for the next
// time the same text comes: letters from one template and logs repeat their paragraphs, and each
// look reads every character again. Bounded, as each stretch is.
constexpr qsizetype kLanguagesKept = 2048;
QStringList languagesOf(QStringView text, qsizetype letters, QHash<QString, QStringList>& said) {
    if (letterCount(text) < letters) return {};
    QString key = text.toString();
    if (const auto known = said.constFind(key); known != said.constEnd()) return *known;
    bool reliable = false;
    QStringList languages = textLanguages(key, &reliable);
    if (!reliable) languages.clear();
    if (said.size() >= kLanguagesKept) said.clear();
    said.insert(std::move(key), languages);
    return languages;
}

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

// The context around a stretch is whole lines (else whole words) where it can be: a line cut
// at the context's edge reads as a line of its own to a finder, a cell of a table cut there as the
// first of its row ("Berg,Rome" of "Anna Berg,Rome"), and a word cut there as a word ("Vienn").
// Where the context starts at `from` and runs to the stretch's start, `at`, that is the text's
// start when `textStart`.
qsizetype contextStart(const QString& text, qsizetype from, qsizetype at, bool textStart) {
    if ((from == 0 && textStart) || (from > 0 && text[from - 1] == u'\n')) return from;
    for (const bool lineBreaks : {true, false})
        for (qsizetype i = from; i < at; ++i)
            if (lineBreaks ? text[i] == u'\n' : (text[i] == u' ' || text[i] == u'\t')) return i + 1;
    return from;
}
// And where it ends, from the stretch's end `at` to `to`, the text's end when `textEnd`.
qsizetype contextEnd(const QString& text, qsizetype at, qsizetype to, bool textEnd) {
    if ((to == text.size() && textEnd) || (to < text.size() && text[to] == u'\n')) return to;
    for (const bool lineBreaks : {true, false})
        for (qsizetype i = to - 1; i >= at; --i)
            if (lineBreaks ? text[i] == u'\n' : (text[i] == u' ' || text[i] == u'\t')) return i + 1;
    return to;
}

}  // namespace

const QRegularExpression& anchoredCopy(const QRegularExpression& pattern) {
    static std::mutex mutex;
    static std::map<std::pair<QString, int>, std::unique_ptr<const QRegularExpression>> copies;
    const std::lock_guard lock(mutex);
    std::unique_ptr<const QRegularExpression>& copy =
        copies[{pattern.pattern(), int(pattern.patternOptions().toInt())}];
    if (!copy)
        copy = std::make_unique<const QRegularExpression>(
            QStringLiteral(R"(\G(?:)") + pattern.pattern() + u')', pattern.patternOptions());
    return *copy;
}

struct SensitiveDataScanner::State {
    bool includeNames;
    const OperationContext* context;
    QString buffer;         // the text not yet looked at, and the context before it
    qsizetype ownFrom = 0;  // in `buffer`: where the next window's own stretch starts
    qint64 dropped = 0;     // characters dropped from the front of `buffer` so far
    // The finders of each language the text is written in, each in the order their items are
    // listed (null where names are not looked for): the first for the language of the text's start,
    // which also reads the whole text in order, then one for each other language a passage is
    // written in.
    struct Finders {
        TextTraits traits;
        std::vector<std::unique_ptr<SensitiveFinder>> each;
    };
    std::vector<Finders> languages;
    bool begun = false;
    // Where each passage starts in the whole text, and the finders of its language.
    std::map<qint64, size_t> passages;
    qsizetype judgedTo = 0;                      // in `buffer`: where the next block to judge starts
    QHash<QString, QStringList> blockLanguages;  // what languagesOf said of the blocks and lines
    qsizetype readTo = 0;                        // in `buffer`: how far the text was read in order

    Finders makeFinders(const TextTraits& traits) const {
        Finders made{traits, {}};
        made.each.push_back(makeEmailFinder());
        made.each.push_back(makePhoneFinder());
        made.each.push_back(makeLinkFinder());
        made.each.push_back(makeDateFinder());
        made.each.push_back(makeAddressFinder());
        made.each.push_back(makeAccountFinder());
        made.each.push_back(includeNames ? makeNameFinder() : nullptr);
        for (const auto& finder : made.each)
            if (finder) finder->begin(traits);
        return made;
    }

    // The finders for a passage in `language`, made the first time it is met. The languages of
    // the text's start stay among the passage's: a word of theirs that the passage takes up (a
    // German noun in an English passage of a German text) is a word there too, not a name.
    size_t findersFor(const QString& language) {
        const TextTraits& start = languages.front().traits;
        if (language == start.language) return 0;
        for (size_t i = 1; i < languages.size(); ++i)
            if (languages[i].traits.language == language) return i;
        TextTraits traits{{language}, language, start.tally};
        for (const QString& other : start.languages)
            if (other != language) traits.languages.append(other);
        languages.push_back(makeFinders(traits));
        return languages.size() - 1;
    }

    // Whether a block too short for the identifier alone is in `language` by its function words
    // ("Die Sitzung am 20. März fällt leider aus": die, am, aus): at least two of that language's,
    // and more than of the language of the passage before it. Articles, pronouns and prepositions
    // are the words a language cannot do without, so a few of them tell a line's language where
    // its nouns may be anyone's.
    bool saidByFunctionWords(qsizetype from, qsizetype to, const QString& language, size_t current) {
        const QString& beforeLanguage = languages[current].traits.language;
        QString key = wordsKey(from, to, language, beforeLanguage);
        if (const auto known = saidByWords.constFind(key); known != saidByWords.constEnd()) return *known;
        const QSet<QString>& own = functionWordsOf(language);
        const QSet<QString>& before = functionWordsOf(beforeLanguage);
        qsizetype ownCount = 0, beforeCount = 0;
        forEachLetterWord(QStringView(buffer).mid(from, to - from), [&](QStringView word) {
            const QString lower = word.toString().toLower();
            ownCount += own.contains(lower);
            beforeCount += before.contains(lower);
            return true;
        });
        const bool said = ownCount >= 2 && ownCount > beforeCount;
        if (saidByWords.size() >= kLanguagesKept) saidByWords.clear();
        saidByWords.insert(std::move(key), said);
        return said;
    }

    // What the word lists and function words told of a block before, by the block's text and the
    // two languages compared, kept as languagesOf keeps what the identifier said: the words of a
    // block are read once however often it comes.
    struct KnownWords {
        qsizetype words, known, knownBefore;
    };
    QHash<QString, KnownWords> knownWords;
    QHash<QString, bool> saidByWords;
    QString wordsKey(qsizetype from, qsizetype to, const QString& language, const QString& before) const {
        return language + u'\n' + before + u'\n' + QStringView(buffer).mid(from, to - from);
    }

    // Reads the language of each block of `buffer` from `judgedTo` on, up to its end when `final`
    // and otherwise up to the last whole block, and starts a passage where it changes. A block
    // of several languages is read line by line.
    void judgePassages(bool final) {
        size_t current = passages.empty() ? 0 : std::prev(passages.end())->second;
        // A passage starts in a language that a word list is installed for, which the finders
        // judge its words by, and that knows more of the stretch's words than the language of the
        // passage before it: a list of a German program's messages with English terms in it reads
        // as English to the identifier, but German knows more of its words. A line (of a block in
        // several languages) starts one only where the language before it knows fewer than half
        // of its words, and so does a short block, unless its function words say its language
        // (`saidSo`): a large word list knows many words of other languages ("para", "as", "de"
        // of a Portuguese note after a Polish letter), its function words are its own.
        const auto start = [&](qsizetype from, qsizetype to, const QString& language, bool saidSo) {
            const Lexicon* list = Lexicon::of(language);
            const size_t set = list ? findersFor(language) : current;
            if (set == current) return;
            if (const Lexicon* before = Lexicon::of(languages[current].traits.language)) {
                QString key = wordsKey(from, to, language, languages[current].traits.language);
                auto counted = knownWords.constFind(key);
                if (counted == knownWords.constEnd()) {
                    KnownWords count{0, 0, 0};
                    forEachLetterWord(QStringView(buffer).mid(from, to - from), [&](QStringView view) {
                        if (view.size() < 2) return true;
                        const QString word = view.toString();
                        ++count.words;
                        count.known += list->facts(word).known;
                        count.knownBefore += before->facts(word).known;
                        return true;
                    });
                    if (knownWords.size() >= kLanguagesKept) knownWords.clear();
                    counted = knownWords.insert(std::move(key), count);
                }
                const auto [words, known, knownBefore] = *counted;
                if (known <= knownBefore) return;
                if (!saidSo &&
                    letterCount(QStringView(buffer).mid(from, to - from)) < kFewestLettersOfBlock &&
                    2 * knownBefore >= words)
                    return;
            }
            passages[dropped + from] = current = set;
        };
        while (judgedTo < buffer.size()) {
            // The block: whole lines up to a blank line or past kLanguageBlock characters.
            qsizetype end = judgedTo;
            bool whole = false;
            while (end < buffer.size()) {
                const qsizetype lineEnd = buffer.indexOf(u'\n', end);
                if (lineEnd < 0) break;
                const bool blank = QStringView(buffer).mid(end, lineEnd - end).trimmed().isEmpty();
                end = lineEnd + 1;
                if (blank || end - judgedTo >= kLanguageBlock) {
                    whole = true;
                    break;
                }
            }
            if (!whole) {
                if (!final) return;
                end = buffer.size();
            }
            const QStringList found = languagesOf(QStringView(buffer).mid(judgedTo, end - judgedTo),
                                                  kFewestLettersOfLine, blockLanguages);
            const bool fewLetters =
                letterCount(QStringView(buffer).mid(judgedTo, end - judgedTo)) < kFewestLettersOfBlock;
            // A short block of several lines may change language from one line to the next (a
            // line of a mail, then one quoted from another, with no blank line between): each line
            // whose own words say its language, function words too, starts a passage in it.
            const qsizetype firstLineEnd = buffer.indexOf(u'\n', judgedTo);
            const bool lines =
                fewLetters && firstLineEnd >= 0 && firstLineEnd + 1 < end &&
                !QStringView(buffer).mid(firstLineEnd + 1, end - firstLineEnd - 1).trimmed().isEmpty();
            if (found.size() == 1 && !lines &&
                (!fewLetters || saidByFunctionWords(judgedTo, end, found.front(), current))) {
                start(judgedTo, end, found.front(), fewLetters);
            } else if (found.size() > 1 || lines) {
                // Several languages: each line long enough to tell is judged on its own.
                for (qsizetype line = judgedTo; line < end;) {
                    qsizetype lineEnd = buffer.indexOf(u'\n', line);
                    lineEnd = lineEnd < 0 || lineEnd >= end ? end : lineEnd + 1;
                    if (const QStringList one = languagesOf(QStringView(buffer).mid(line, lineEnd - line),
                                                            kFewestLettersOfLine, blockLanguages);
                        one.size() == 1) {
                        if (found.size() > 1)
                            start(line, lineEnd, one.front(), false);
                        else if (saidByFunctionWords(line, lineEnd, one.front(), current))
                            start(line, lineEnd, one.front(), true);
                    }
                    line = lineEnd;
                }
            }
            judgedTo = end;
        }
    }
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
            size_t finders;                    // of the passage's language
            qsizetype passageFrom, passageTo;  // where that passage starts and ends in `buffer`
            QList<Listed> phones, others;
        };
        if (buffer.size() - ownFrom < (final ? 1 : kOwnStretch + kContext)) return;
        if (!begun) {
            // The text's languages, told from its start (all of it when it is short).
            bool reliable = false;
            TextTraits traits;
            const QStringList languages = textLanguages(buffer, &reliable);
            if (reliable) traits.languages = languages;
            traits.language = traits.languages.isEmpty() ? QString() : traits.languages.front();
            traits.tally = std::make_shared<WordTally>();
            this->languages.push_back(makeFinders(traits));
            begun = true;
        }
        judgePassages(final);
        // The first finders read the text in order, once.
        for (const auto& finder : this->languages.front().each)
            if (finder) finder->readInOrder(QStringView(buffer).mid(readTo), final);
        readTo = buffer.size();
        std::vector<Window> windows;
        qsizetype from = ownFrom;
        while (from < buffer.size()) {
            const qsizetype left = buffer.size() - from;
            if (!final && left < kOwnStretch + kContext) break;
            qsizetype to = left <= kOwnStretch ? buffer.size() : stretchEnd(buffer, from);
            // A window lies in one passage: it ends where the next one starts.
            const auto passage = passages.upper_bound(dropped + from);
            if (passage != passages.end() && passage->first - dropped < to) to = passage->first - dropped;
            const auto in = passages.upper_bound(dropped + from);
            const size_t set = in == passages.begin() ? 0 : std::prev(in)->second;
            // Nor does its context reach into another passage, which its finders would read in
            // the wrong language ("Poznań i" of a Polish letter as a Dutch person's).
            const qsizetype passageFrom =
                in == passages.begin() ? 0 : std::max<qsizetype>(0, std::prev(in)->first - dropped);
            const qsizetype passageTo = passage == passages.end() ? buffer.size() : passage->first - dropped;
            windows.push_back({from, to, set, passageFrom, passageTo, {}, {}});
            from = to;
        }
        if (windows.empty()) return;
        const auto look = [&](Window& window, bool phones) {
            if (context) context->throwIfCancelled();
            const qsizetype start = std::max(
                window.passageFrom, contextStart(buffer, std::max<qsizetype>(0, window.from - kContext),
                                                 window.from, dropped == 0));
            const qsizetype end =
                std::min(window.passageTo,
                         contextEnd(buffer, window.to, std::min(buffer.size(), window.to + kContext), final));
            const QString text = buffer.mid(start, end - start);
            const auto& finders = languages[window.finders].each;
            for (int d = 0; d < int(finders.size()); ++d) {
                if ((d == kPhoneFinder) != phones || !finders[size_t(d)]) continue;
                Items items;
                finders[size_t(d)]->find(text, window.from - start, window.to - start, items);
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
        judgedTo = std::max<qsizetype>(0, judgedTo - keep);
        readTo -= keep;
    }
};

SensitiveDataScanner::SensitiveDataScanner(bool includeNames, const OperationContext* context)
    : m(std::make_unique<State>()) {
    m->includeNames = includeNames;
    m->context = context;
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
    for (const State::Finders& finders : m->languages)
        for (int d = 0; d < int(finders.each.size()); ++d) {
            if (!finders.each[size_t(d)]) continue;
            for (const SensitiveItem& item : finders.each[size_t(d)]->wholeTextItems())
                if (!m->found.contains({d, item.text}))
                    m->found.insert({d, item.text}, State::First{end, item.kind});
        }
    std::vector<State::Listed> listed;
    listed.reserve(size_t(m->found.size()));
    for (auto it = m->found.cbegin(); it != m->found.cend(); ++it)
        if (std::all_of(m->languages.begin(), m->languages.end(), [&](const State::Finders& finders) {
                return finders.each[size_t(it.key().first)]->keeps(it.key().second);
            }))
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
