#include "textcodec/CharsetModel.h"

#include "framework/ByteReader.h"

#include <QChar>
#include <QResource>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace zintu::charsets {

namespace {

// Costs are stored in eighths of a nat, a byte each.
constexpr double kScale = 8;
// The pairs every language weighs a reading on before the likeliest few go on with the rest: enough
// for a text's script and language to show.
constexpr qsizetype kFirstPairs = 48;
constexpr size_t kFinalists = 5;
// The pairs the finalists weigh before the reading's cost is held against what another reading
// costs.
constexpr size_t kStretch = 512;
// The pairs of a long text weighed at most, spread over it: the evidence is long since clear by
// then, and the time stays bounded by them, not by the text.
constexpr qsizetype kMostPairs = 2 * kBytesWeighed;  // each such byte and the character after it
// What a byte the page does not read costs beyond a character never seen, in nats.
constexpr double kStray = 30;
// How far from a character beyond ASCII the ASCII around it is weighed for the language, and how
// many of its pairs at most.
constexpr qsizetype kContext = 24;
constexpr qsizetype kMostContextPairs = 256;
// How much worse than the language that fits them best a language may write the words around,
// in nats: what a word of another language among them costs (a Czech town in English rows), and
// as much again for each word of them (many words of one language say it is theirs).
constexpr double kOtherLanguage = 8, kOtherLanguageWord = 1;
// What a word beyond ASCII costs beyond its own pairs where a language other than the text's
// writes it, in nats: one in the same script (a name, a borrowed word), and one in another script,
// which a legacy page seldom holds among the text's own (a lone Cyrillic letter in English).
constexpr double kSwitch = 8, kSwitchScript = 24;

// A character as the model counts it: spaces are one, digits are one, letters are counted in small
// letters and their case apart. Each step is the learning script's fold().
struct Symbol {
    char32_t folded;
    uint8_t casing;  // 0 none, 1 small, 2 capital
};

Symbol fold(char32_t c) {
    // Romanian's letters with a comma below were long written, and shown, with a cedilla: one letter.
    switch (c) {
        case 0x219:
            c = 0x15F;
            break;
        case 0x21B:
            c = 0x163;
            break;
        case 0x218:
            c = 0x15E;
            break;
        case 0x21A:
            c = 0x162;
            break;
        default:
            break;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return {U' ', 0};
    // A no-break space is its own: it stands before a colon or a unit, never inside a word, where
    // a page that reads a letter's byte as one (KOI8-R's 0x9A, the Mac's "ö") would make two words.
    if (c == 0xA0) return {c, 0};
    switch (QChar::category(c)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return {U' ', 0};
        case QChar::Number_DecimalDigit:
            return {c - char32_t(QChar::digitValue(c)), 0};
        case QChar::Letter_Uppercase:
        case QChar::Letter_Titlecase:
            return {QChar::toLower(c), 2};
        case QChar::Letter_Lowercase:
            return {c, 1};
        default:
            return {c, 0};
    }
}

// What the model never counted: controls, private use, unassigned code points, and U+FFFD, which
// stands for a byte the page does not read.
bool countable(char32_t c) {
    if (c == 0xFFFD) return false;
    if (c == '\t' || c == '\n' || c == '\r') return true;
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            return false;
        default:
            return true;
    }
}

struct Language {
    QByteArray code;
    // Written in Latin letters: the ASCII words around tell it from the others so written. In the
    // others, words in Latin letters are another language's.
    bool latin = false;
    uint8_t unseen = 255;      // a character the language was never seen to write
    uint8_t typical = 0;       // the average cost of a pair beyond ASCII of the language's own text
    uint8_t typicalAscii = 0;  // and of a pair of two ASCII characters
    // What a pair beyond ASCII of running text in the language costs on average, to tell text from
    // none: its own average, or the middle of its script's languages' where that is less (one
    // learned from little text of its own, Upper Sorbian or Luxembourgish, measures a high one of
    // its neighbours' text, which would let random bytes pass as its text). For languages written
    // in thousands of characters, the middle of theirs: their held-out text is the catalogues' short
    // messages, of common characters, where a poem or a name spends rarer ones (a haiku costs three
    // times Japanese's own average).
    double typicalText = 0;
    // By the language's own index of a character: its cost, that of a pair never seen after it,
    // its kind, and its cost among the characters of its kind.
    std::vector<uint8_t> single, backoff, kind, inKind;
    // How likely each kind of character follows each character: by the language's index of the
    // character before, and the kind after.
    std::vector<uint8_t> follows;
    uint32_t kindCount = 0;
    std::array<uint8_t, 6> cases{};  // (none, small, capital before) × (small, capital)
    // The pairs whose cost their characters' own do not give, by the language's index of the first:
    // those after character `a` are pairNext[pairStart[a] .. pairStart[a + 1]), in the order of the
    // second's index, each with its cost: three bytes a pair, a dozen of them a character to
    // search.
    std::vector<uint32_t> pairStart;
    std::vector<uint16_t> pairNext;
    std::vector<uint8_t> pairCost;
    // The language's index of each symbol of the whole model, plus one; 0 for one it never writes.
    std::vector<uint16_t> local;

    int pair(uint16_t a, uint16_t b) const {
        const auto begin = pairNext.begin() + pairStart[a], end = pairNext.begin() + pairStart[a + 1];
        const auto found = std::lower_bound(begin, end, b);
        return found != end && *found == b ? pairCost[size_t(found - pairNext.begin())] : -1;
    }

    // The cost of `next` after `previous`, symbols of the whole model (0 for none), in eighths.
    int cost(uint16_t previous, uint16_t next) const {
        const uint16_t b = next ? local[next] : 0;
        if (b == 0) return unseen;
        const uint16_t a = previous ? local[previous] : 0;
        if (a == 0) return single[b - 1];
        const int known = pair(uint16_t(a - 1), uint16_t(b - 1));
        if (known >= 0) return known;
        return backoff[a - 1] + follows[(a - 1) * kindCount + kind[b - 1]] + inKind[b - 1];
    }
};

struct Models {
    std::vector<Language> languages;
    // Every character any language writes, numbered from 1, by code point below U+10000 (the
    // learning script keeps no character beyond).
    std::vector<uint16_t> symbols = std::vector<uint16_t>(0x10000, 0);
    uint16_t space = 0;
};

// The model, read once per process the first time a reading is weighed (charsets.model, in the
// format its README describes).
const Models& models() {
    static const Models loaded = [] {
        Models m;
        // Read where the program holds it, not copied, unless it was stored compressed.
        const QResource resource(QStringLiteral(":/textcodec/charsets.model"));
        if (!resource.isValid()) qFatal("The charset model is missing from the program.");
        const QByteArray bytes =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
                : resource.uncompressedData();
        ByteReader in(bytes);
        const bool magic = in.bytes(4) == "ZCM5";
        const uint32_t count = in.take<uint32_t>();
        const uint32_t kindCount = in.take<uint32_t>();
        std::vector<std::vector<char32_t>> alphabets;
        uint16_t next = 1;
        for (uint32_t l = 0; magic && in.ok() && l < count; ++l) {
            Language language;
            language.code = in.bytes(in.take<uint8_t>()).toByteArray();
            language.latin = in.take<uint8_t>() != 0;
            language.unseen = in.take<uint8_t>();
            language.typical = in.take<uint8_t>();
            language.typicalAscii = in.take<uint8_t>();
            language.kindCount = kindCount;
            const uint32_t size = in.take<uint32_t>();
            // No more than the bytes left could hold: a damaged count must not reserve gigabytes.
            const uint32_t most = uint32_t(std::min<qsizetype>(size, bytes.size() / (8 + kindCount)));
            std::vector<char32_t> alphabet;
            alphabet.reserve(most);
            language.single.reserve(most);
            language.backoff.reserve(most);
            language.kind.reserve(most);
            language.inKind.reserve(most);
            language.follows.reserve(size_t(most) * kindCount);
            for (uint32_t i = 0; in.ok() && i < size; ++i) {
                const uint32_t c = in.take<uint32_t>();
                alphabet.push_back(c < 0x10000 ? char32_t(c) : 0);
                language.single.push_back(in.take<uint8_t>());
                language.backoff.push_back(in.take<uint8_t>());
                language.kind.push_back(std::min<uint8_t>(in.take<uint8_t>(), uint8_t(kindCount - 1)));
                language.inKind.push_back(in.take<uint8_t>());
                for (uint32_t k = 0; k < kindCount; ++k) language.follows.push_back(in.take<uint8_t>());
                if (c < 0x10000 && m.symbols[c] == 0 && next < 0xFFFF) m.symbols[c] = next++;
            }
            for (uint8_t& cost : language.cases) cost = in.take<uint8_t>();
            const uint32_t pairs = in.take<uint32_t>();
            // Counted by their first character, then placed: the file gives them in any order.
            struct Read {
                uint16_t a, b;
                uint8_t cost;
            };
            std::vector<Read> read;
            read.reserve(std::min<qsizetype>(pairs, bytes.size() / 5));
            language.pairStart.assign(size_t(alphabet.size()) + 1, 0);
            for (uint32_t i = 0; in.ok() && i < pairs; ++i) {
                const auto a = in.take<uint16_t>(), b = in.take<uint16_t>();
                const auto cost = in.take<uint8_t>();
                if (a < alphabet.size() && b < alphabet.size()) {
                    read.push_back({a, b, cost});
                    ++language.pairStart[size_t(a) + 1];
                }
            }
            for (size_t a = 1; a < language.pairStart.size(); ++a)
                language.pairStart[a] += language.pairStart[a - 1];
            language.pairNext.resize(read.size());
            language.pairCost.resize(read.size());
            std::vector<uint32_t> at(language.pairStart.begin(), language.pairStart.end() - 1);
            for (const Read& pair : read) {
                language.pairNext[at[pair.a]] = pair.b;
                language.pairCost[at[pair.a]++] = pair.cost;
            }
            for (size_t a = 0; a + 1 < language.pairStart.size(); ++a) {
                const uint32_t from = language.pairStart[a], to = language.pairStart[a + 1];
                if (std::is_sorted(language.pairNext.begin() + from, language.pairNext.begin() + to))
                    continue;
                std::vector<std::pair<uint16_t, uint8_t>> sorted;
                for (uint32_t i = from; i < to; ++i)
                    sorted.emplace_back(language.pairNext[i], language.pairCost[i]);
                std::sort(sorted.begin(), sorted.end());
                for (uint32_t i = from; i < to; ++i) {
                    language.pairNext[i] = sorted[i - from].first;
                    language.pairCost[i] = sorted[i - from].second;
                }
            }
            alphabets.push_back(std::move(alphabet));
            m.languages.push_back(std::move(language));
        }
        if (!magic || !in.ok() || m.languages.empty() || kindCount == 0)
            qFatal("The charset model is damaged.");
        for (size_t l = 0; l < m.languages.size(); ++l) {
            Language& language = m.languages[l];
            language.local.assign(next, 0);
            for (size_t i = 0; i < alphabets[l].size(); ++i)
                if (const char32_t c = alphabets[l][i]; c && c < 0x10000)
                    language.local[m.symbols[c]] = uint16_t(i + 1);
        }
        m.space = m.symbols[U' '];
        constexpr size_t kThousands = 1000;
        const auto scriptOf = [&](size_t l) {
            if (alphabets[l].size() >= kThousands) return -1;
            // Its commonest letter's, the alphabet being in order of frequency.
            for (const char32_t c : alphabets[l])
                if (QChar::isLetter(c)) return int(QChar::script(c));
            return 0;
        };
        for (size_t l = 0; l < m.languages.size(); ++l) {
            std::vector<uint8_t> same;
            for (size_t k = 0; k < m.languages.size(); ++k)
                if (scriptOf(k) == scriptOf(l)) same.push_back(m.languages[k].typical);
            std::nth_element(same.begin(), same.begin() + same.size() / 2, same.end());
            const uint8_t middle = same[same.size() / 2];
            m.languages[l].typicalText =
                double(scriptOf(l) < 0 ? middle : std::min(middle, m.languages[l].typical)) / kScale;
        }
        return m;
    }();
    return loaded;
}

struct Pair {
    uint16_t previous, next;  // symbols of the whole model, 0 for one no language writes
    uint8_t casing;           // the index into Language::cases plus one, 0 where the next has no case
    uint16_t word;            // which word of the text the pair is in, counted from 0
};

int pairCost(const Language& language, const Pair& pair) {
    int cost = language.cost(pair.previous, pair.next);
    if (pair.casing) cost += language.cases[pair.casing - 1];
    return cost;
}

// The pairs of a text to weigh: with `beyond`, those that hold a character beyond ASCII; without,
// those of two ASCII characters within kContext characters of one beyond ASCII, which tell the
// language of the words around those characters. At most kMostPairs, spread over the text.
std::vector<Pair> pairsOf(QStringView text, bool beyond, QByteArrayView bytes = {}) {
    const Models& m = models();
    // The model's symbol of a character and its case; a character the model never counts reads as
    // none, and the pair after it starts as after a space.
    struct Counted {
        uint16_t id;
        uint8_t casing;
    };
    const auto counted = [&](char32_t c) -> Counted {
        if (!countable(c)) return {0, 0};
        const Symbol s = fold(c);
        return {s.folded < 0x10000 ? m.symbols[s.folded] : uint16_t(0), s.casing};
    };
    std::vector<Pair> pairs;
    // Words are told apart by the white space between them, taken as a pair or passed over.
    uint16_t word = 0;
    bool spaced = false;
    const auto add = [&](char32_t before, char32_t c) {
        const Counted previous = countable(before) ? counted(before) : Counted{m.space, 0};
        const Counted next = counted(c);
        if ((spaced || previous.id == m.space) && !pairs.empty() && word < 0xFFFF) ++word;
        spaced = false;
        Pair pair{previous.id, next.id, 0, word};
        if (next.casing) pair.casing = uint8_t(previous.casing * 2 + next.casing);
        pairs.push_back(pair);
    };
    // Whether the character at `i` stands for bytes beyond ASCII: where the text reads one byte a
    // character, its byte says (a page may read such a byte as an ASCII sign), else the character.
    const bool aligned = bytes.size() == text.size();
    const auto high = [&](qsizetype i) {
        return aligned ? (static_cast<unsigned char>(bytes[i]) & 0x80) != 0 : text[i].unicode() >= 0x80;
    };
    char32_t before = U' ';
    bool beforeHigh = false;
    qsizetype lastBeyond = -kContext - 1;  // where the last character beyond ASCII stood
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        const bool isHigh = high(i);
        if (!isHigh && !beforeHigh) {
            if (!beyond && i - lastBeyond <= kContext) add(before, c);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') spaced = true;
            before = c;
            beforeHigh = false;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (isHigh && !beyond) {
            // The ASCII pairs just before it, not yet taken.
            const qsizetype from = std::max<qsizetype>(std::max(lastBeyond + kContext + 1, i - kContext), 1);
            for (qsizetype k = from; k < i; ++k)
                if (!high(k - 1) && !high(k)) add(text[k - 1].unicode(), text[k].unicode());
        }
        if (beyond) add(before, c);
        if (isHigh) lastBeyond = i;
        before = c;
        beforeHigh = isHigh;
    }
    // A long text's pairs are thinned evenly; the words around the characters beyond ASCII are
    // weighed for the language of a word or two, not to outweigh what the characters themselves say.
    const qsizetype most = beyond ? kMostPairs : kMostContextPairs;
    if (qsizetype(pairs.size()) > most) {
        std::vector<Pair> thinned;
        thinned.reserve(size_t(most));
        for (qsizetype k = 0; k < most; ++k)
            thinned.push_back(pairs[size_t(k * qsizetype(pairs.size()) / most)]);
        pairs = std::move(thinned);
    }
    return pairs;
}

long costOf(const Language& language, const std::vector<Pair>& pairs, size_t from, size_t to) {
    long cost = 0;
    for (size_t i = from; i < to; ++i) cost += pairCost(language, pairs[i]);
    return cost;
}

}  // namespace

const QList<QByteArray>& modelLanguages() {
    static const QList<QByteArray> codes = [] {
        QList<QByteArray> list;
        for (const Language& language : models().languages) list.append(language.code);
        return list;
    }();
    return codes;
}

TextFitter::TextFitter(QStringView context, QByteArrayView bytes) {
    const Models& m = models();
    const std::vector<Pair> pairs = pairsOf(context, false, bytes);
    for (const Language& language : m.languages)
        m_context.push_back(double(costOf(language, pairs, 0, pairs.size())) / kScale);
    // The words tell the language, as far as words of another language among them would.
    const double best = *std::min_element(m_context.begin(), m_context.end());
    const double words = pairs.empty() ? 0.0 : double(pairs.back().word + 1);
    for (double& cost : m_context) cost = std::min(cost - best, kOtherLanguage + kOtherLanguageWord * words);
}

TextFit TextFitter::fit(QStringView text, QByteArrayView bytes, const std::vector<double>& languageCosts,
                        double bound) const {
    const Models& m = models();
    const std::vector<Pair> pairs = pairsOf(text, true, bytes);
    TextFit fit;
    if (pairs.empty()) return fit;
    const auto given = [&](size_t l) {
        return (l < m_context.size() ? m_context[l] : 0.0) +
               (l < languageCosts.size() ? languageCosts[l] : 0.0);
    };
    // A byte the page does not read is no text's in any language: far unlikelier than a character
    // a language was never seen to write.
    const double strays =
        kStray * double(std::count(text.begin(), text.end(), QChar(QChar::ReplacementCharacter)));
    // The cost of each word of the text in each of `languages`, of the pairs weighed so far, a row
    // of `words` a language. Every language weighs the first pairs, whose words are few; only the
    // finalists hold a row for every word of the text.
    struct Weighed {
        std::vector<size_t> languages;
        size_t words = 0;
        std::vector<long> perWord;
        long* row(size_t k) { return perWord.data() + k * words; }
        const long* row(size_t k) const { return perWord.data() + k * words; }
    };
    const auto start = [&](std::vector<size_t> languages, size_t words) {
        Weighed weighed{std::move(languages), words, {}};
        weighed.perWord.assign(weighed.languages.size() * words, 0);
        return weighed;
    };
    const auto add = [&](Weighed& weighed, size_t from, size_t to) {
        for (size_t k = 0; k < weighed.languages.size(); ++k) {
            const Language& language = m.languages[weighed.languages[k]];
            long* perWord = weighed.row(k);
            for (size_t i = from; i < to; ++i) perWord[pairs[i].word] += pairCost(language, pairs[i]);
        }
    };
    // The cost of the text in each language, of the pairs weighed so far: each word in that
    // language, or in whichever of them writes it likeliest at kSwitch more (a name, a word of
    // another language), and what the language's page and the words around it say. Costs only grow
    // as pairs are added, so that of pairs weighed so far is the least the whole can cost.
    const auto rank = [&](const Weighed& weighed) {
        const size_t words = weighed.words;
        // The least cost of each word in a language written in Latin letters, and in one not.
        std::vector<long> leastLatin(words, std::numeric_limits<long>::max() / 2), leastOther = leastLatin;
        for (size_t k = 0; k < weighed.languages.size(); ++k) {
            std::vector<long>& least = m.languages[weighed.languages[k]].latin ? leastLatin : leastOther;
            const long* perWord = weighed.row(k);
            for (size_t w = 0; w < words; ++w) least[w] = std::min(least[w], perWord[w]);
        }
        const long sameScript = long(kSwitch * kScale), otherScript = long(kSwitchScript * kScale);
        std::vector<std::pair<double, size_t>> ranked;
        for (size_t k = 0; k < weighed.languages.size(); ++k) {
            const bool latin = m.languages[weighed.languages[k]].latin;
            const std::vector<long>& same = latin ? leastLatin : leastOther;
            const std::vector<long>& other = latin ? leastOther : leastLatin;
            const long* perWord = weighed.row(k);
            long cost = 0;
            for (size_t w = 0; w < words; ++w)
                cost += std::min({perWord[w], same[w] + sameScript, other[w] + otherScript});
            ranked.emplace_back(double(cost) / kScale + given(weighed.languages[k]) + strays,
                                weighed.languages[k]);
        }
        std::sort(ranked.begin(), ranked.end());
        return ranked;
    };
    std::vector<size_t> every(m.languages.size());
    for (size_t l = 0; l < every.size(); ++l) every[l] = l;
    const size_t first = std::min<size_t>(pairs.size(), kFirstPairs);
    Weighed all = start(every, size_t(pairs[first - 1].word) + 1);
    add(all, 0, first);
    std::vector<std::pair<double, size_t>> ranked = rank(all);
    if (first < pairs.size()) {
        std::vector<size_t> finalists;
        for (size_t k = 0; k < ranked.size() && k < kFinalists; ++k) finalists.push_back(ranked[k].second);
        // And those whose own pairs fit best, whatever the words around them and the page say: in a
        // long text the first pairs are few beside what the ASCII around them costs (the digits of
        // a subtitle's timings), which would leave the text's own language out for good.
        std::vector<std::pair<long, size_t>> own;
        for (size_t k = 0; k < all.languages.size(); ++k)
            own.emplace_back(std::accumulate(all.row(k), all.row(k) + all.words, 0L), all.languages[k]);
        std::partial_sort(own.begin(), own.begin() + std::min(own.size(), kFinalists), own.end());
        for (size_t k = 0; k < own.size() && k < kFinalists; ++k)
            if (std::find(finalists.begin(), finalists.end(), own[k].second) == finalists.end())
                finalists.push_back(own[k].second);
        Weighed weighed = start(finalists, size_t(pairs.back().word) + 1);
        // The first pairs' costs are kept, and the rest weighed a stretch at a time: a reading that
        // already costs more than `bound` can no longer win, and is weighed no further.
        for (size_t k = 0; k < finalists.size(); ++k)
            for (size_t l = 0; l < every.size(); ++l)
                if (all.languages[l] == finalists[k])
                    std::copy(all.row(l), all.row(l) + all.words, weighed.row(k));
        for (size_t done = first; done < pairs.size();) {
            const size_t to = std::min(pairs.size(), done + kStretch);
            add(weighed, done, to);
            done = to;
            ranked = rank(weighed);
            if (done < pairs.size() && ranked.front().first > bound) {
                fit.cost = std::numeric_limits<double>::infinity();
                fit.beyond = fit.cost;
                fit.pairs = qsizetype(pairs.size());
                return fit;
            }
        }
    }
    const size_t best = ranked.front().second;
    fit.cost = ranked.front().first;
    fit.beyond = fit.cost - given(best);
    fit.pairs = qsizetype(pairs.size());
    fit.language = m.languages[best].code;
    fit.typical = m.languages[best].typicalText;
    return fit;
}

}  // namespace zintu::charsets
