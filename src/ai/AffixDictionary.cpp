#include "ai/AffixDictionary.h"

#include "ai/NameLists.h"

#include "framework/ByteReader.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstring>
#include <functional>

namespace zintu::ai {

namespace {

// Hunspell's mark of a capitalised form it adds for a word written in capitals or mixed case
// ("NASA", "McDonald"), which only a word in capitals may be read as.
constexpr uint16_t kOnlyUpperCase = 65511;
constexpr uint32_t kNone = 0xFFFFFFFF;
// Hunspell's bound on a word's bytes: longer ones are spelt wrong.
constexpr size_t kLongestWord = 100;

// Each UTF-16 unit of UTF-8 text, as Hunspell reads flags and words: a character beyond the
// first plane as the replacement character.
template <typename Each>
void forEachUnit(std::string_view text, Each each) {
    for (size_t at = 0; at < text.size();) {
        const uchar lead = uchar(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (at + length > text.size()) {
            each(char16_t(0xFFFD));
            return;
        }
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (size_t k = 1; k < length; ++k) code = code << 6 | (uchar(text[at + k]) & 0x3F);
        each(length == 4 ? char16_t(0xFFFD) : char16_t(code));
        at += length;
    }
}

// A character in lower case as Hunspell's tables have it, one for one: Qt leaves the dotted
// capital İ as it is, whose full lower case is two characters.
QChar lowerOf(QChar c) { return c.unicode() == 0x0130 ? QChar(u'i') : c.toLower(); }

// How a word is capitalised, as Hunspell tells it.
enum class Capitals { none, initial, all, mixedInitial, mixed };

Capitals capitalsOf(const QString& word) {
    qsizetype upper = 0, neutral = 0;
    for (const QChar c : word) {
        const QChar lower = lowerOf(c);
        if (lower != c) ++upper;
        if (c.toUpper() == lower) ++neutral;
    }
    if (upper == 0) return Capitals::none;
    const bool first = lowerOf(word[0]) != word[0];
    if (upper == 1 && first) return Capitals::initial;
    if (upper == word.size() || upper + neutral == word.size()) return Capitals::all;
    return first && upper > 1 ? Capitals::mixedInitial : Capitals::mixed;
}

// The whitespace-separated fields of an affix file's line: how many there are, and the first few,
// which are all a rule reads (tens of thousands of lines, none of them worth a vector).
class Fields {
public:
    explicit Fields(std::string_view line) {
        size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            if (end > at) {
                if (m_count < m_kept.size()) m_kept[m_count] = line.substr(at, end - at);
                ++m_count;
            }
            at = end;
        }
    }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Only the first few are kept: a later one reads as empty.
    std::string_view operator[](size_t i) const { return i < m_kept.size() ? m_kept[i] : std::string_view(); }

private:
    std::array<std::string_view, 6> m_kept;
    size_t m_count = 0;
};

bool startsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

}  // namespace

// One prefix or suffix rule: the letters taken off the root, those put in their place, and what
// the root must look like at that end.
struct AffixDictionary::Affix {
    uint16_t flag = 0;
    bool cross = false;  // may be combined with an affix of the other kind
    std::string strip, append;
    std::vector<uint16_t> continuation;  // sorted: the suffixes that may follow this one
    // Its condition's characters, in the dictionary's `m_conditions`.
    uint32_t conditionFrom = 0, conditionUnits = 0;
};

// One character of a rule's condition: any, or one of a set or none of it.
struct AffixDictionary::ConditionUnit {
    bool any = false, negated = false;
    // One for a plain character, the set of a group, one after another: in the affix file kept.
    std::string_view characters;
};

// One entry of the list for a word, as Hunspell holds it, read from its line when asked.
struct AffixDictionary::Root {
    std::vector<uint16_t> flags;  // sorted; `kOnlyUpperCase` last for a hidden capitalised form
};

// A line of the list: its word and its flags, as Hunspell parts them.
struct AffixDictionary::Line {
    std::string_view word, flags;
    bool hasFlags = false;
};

AffixDictionary::~AffixDictionary() = default;

std::unique_ptr<AffixDictionary> AffixDictionary::open(const QString& base, const QString& characters,
                                                       const QString& language, QByteArrayView index) {
    auto dictionary = std::unique_ptr<AffixDictionary>(new AffixDictionary);
    dictionary->m_language = language;
    if (!characters.isEmpty()) {
        if (characters.size() != 256) return nullptr;
        dictionary->m_utf8 = false;
        dictionary->m_characters = characters;
        for (int b = 1; b < 256; ++b) dictionary->m_bytes.insert(characters.at(b), char(b));
    }
    if (!dictionary->load(base, index)) return nullptr;
    return dictionary;
}

std::optional<std::string> AffixDictionary::encoded(const QString& word) const {
    if (m_utf8) return word.toStdString();
    std::string out;
    out.reserve(size_t(word.size()));
    for (const QChar c : word) {
        const auto byte = m_bytes.constFind(c);
        if (byte == m_bytes.constEnd()) return std::nullopt;
        out += *byte;
    }
    return out;
}

QString AffixDictionary::decoded(std::string_view word) const {
    if (m_utf8) return QString::fromUtf8(word.data(), qsizetype(word.size()));
    QString out;
    out.reserve(qsizetype(word.size()));
    for (const char byte : word) out += m_characters.at(uchar(byte));
    return out;
}

uint16_t AffixDictionary::decodeFlag(std::string_view flag) const {
    if (flag.empty()) return 0;
    switch (m_flagKind) {
        case FlagKind::pair:
            return flag.size() < 2 ? uint16_t(uchar(flag[0])) << 8
                                   : uint16_t(uchar(flag[0]) << 8 | uchar(flag[1]));
        case FlagKind::number: {
            int value = 0;
            std::from_chars(flag.data(), flag.data() + flag.size(), value);
            return uint16_t(value);
        }
        case FlagKind::unicode: {
            const QString text = QString::fromUtf8(flag.data(), qsizetype(flag.size()));
            return text.isEmpty() ? 0 : text[0].unicode();
        }
        case FlagKind::byte:
            break;
    }
    return uchar(flag[0]);
}

void AffixDictionary::decodeFlags(std::string_view flags, std::vector<uint16_t>& out) const {
    if (flags.empty()) return;
    switch (m_flagKind) {
        case FlagKind::pair:
            for (size_t i = 0; i + 1 < flags.size(); i += 2)
                out.push_back(uint16_t(uchar(flags[i]) << 8 | uchar(flags[i + 1])));
            break;
        case FlagKind::number: {
            size_t from = 0;
            while (from <= flags.size()) {
                size_t comma = flags.find(',', from);
                if (comma == std::string_view::npos) comma = flags.size();
                int value = 0;
                std::from_chars(flags.data() + from, flags.data() + comma, value);
                out.push_back(uint16_t(value));
                from = comma + 1;
            }
            break;
        }
        case FlagKind::unicode:
            forEachUnit(flags, [&](char16_t unit) { out.push_back(unit); });
            break;
        case FlagKind::byte:
            for (const char c : flags) out.push_back(uchar(c));
            break;
    }
}

bool AffixDictionary::load(const QString& base, QByteArrayView index) {
    QFile aff(base + QStringLiteral(".aff"));
    // An affix file is tens or hundreds of kilobytes; one far larger is not read here.
    if (aff.size() > 16 * 1024 * 1024 || !aff.open(QIODevice::ReadOnly)) return false;
    const QByteArray rules = aff.readAll();
    if (!readRules(rules)) return false;
    m_file.setFileName(base + QStringLiteral(".dic"));
    if (!m_file.open(QIODevice::ReadOnly) || m_file.size() <= 0 || m_file.size() >= 0x7FFFFFFF) return false;
    const uchar* mapped = m_file.map(0, m_file.size());
    if (!mapped) return false;
    m_list = std::string_view(reinterpret_cast<const char*>(mapped), size_t(m_file.size()));
    // Derivational suffixes in the morphology make Hunspell's stems of a word from other words.
    m_derivations = rules.contains("ds:");
    if (!index.isEmpty()) return readIndex(index);
    m_derivations = m_derivations || m_list.find("ds:") != std::string_view::npos;
    return readRoots();
}

bool AffixDictionary::readRules(const QByteArray& text) {
    // Kept: the rules' conditions are read from it, and rulesFor() copies it.
    m_rules = text;
    std::vector<std::string_view> lines;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) end = text.size();
        std::string_view line(text.constData() + at, size_t(end - at));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (lines.empty() && startsWith(line, "\xEF\xBB\xBF")) line.remove_prefix(3);
        lines.push_back(line);
        at = end + 1;
    }
    // The flags' kind first: the rules' flags are read by it.
    for (const std::string_view line : lines) {
        if (!startsWith(line, "FLAG") || line.size() < 5 || (line[4] != ' ' && line[4] != '\t')) continue;
        if (line.find("long") != std::string_view::npos) m_flagKind = FlagKind::pair;
        if (line.find("num") != std::string_view::npos) m_flagKind = FlagKind::number;
        if (line.find("UTF-8") != std::string_view::npos) m_flagKind = FlagKind::unicode;
    }
    // Room for every rule at once: grown a rule at a time, a list of tens of thousands of rules
    // held twice over while it moved.
    size_t prefixLines = 0, suffixLines = 0;
    for (const std::string_view line : lines) {
        if (startsWith(line, "PFX")) ++prefixLines;
        if (startsWith(line, "SFX")) ++suffixLines;
    }
    m_prefixes.reserve(prefixLines);
    m_suffixes.reserve(suffixLines);
    bool breaksSet = false;
    std::vector<uint16_t> compoundRuleFlags;
    bool compoundRules = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Fields fields(lines[i]);
        if (fields.empty()) continue;
        const std::string_view key = fields[0];
        // What Hunspell does beyond one prefix and one suffix of a root, or to the word as a
        // whole, is not followed here.
        for (const char* other : {"COMPLEXPREFIXES", "IGNORE", "CHECKSHARPS", "AF", "AM", "COMPOUNDFLAG",
                                  "COMPOUNDBEGIN", "COMPOUNDMIDDLE", "COMPOUNDEND", "COMPOUNDLAST",
                                  "COMPOUNDPERMITFLAG", "FORBIDWARN", "CIRCUMFIX", "SUBSTANDARD"})
            if (key == other) return false;
        if (key == "LANG" && fields.size() > 1) {
            if (startsWith(fields[1], "hu")) return false;
            m_dotted =
                startsWith(fields[1], "tr") || startsWith(fields[1], "az") || startsWith(fields[1], "crh");
        }
        if (key == "FORBIDDENWORD" && fields.size() > 1) m_forbidden = decodeFlag(fields[1]);
        if (key == "KEEPCASE" && fields.size() > 1) m_keepCase = decodeFlag(fields[1]);
        if ((key == "NEEDAFFIX" || key == "PSEUDOROOT") && fields.size() > 1)
            m_needAffix = decodeFlag(fields[1]);
        if (key == "ONLYINCOMPOUND" && fields.size() > 1) m_onlyInCompound = decodeFlag(fields[1]);
        if (key == "FULLSTRIP") m_fullStrip = true;
        if ((key == "ICONV" || key == "BREAK") && fields.size() > 1) {
            if (key == "BREAK") breaksSet = true;
            int count = 0;
            std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), count);
            for (int k = 0; k < count && i + 1 < lines.size(); ++k) {
                const Fields entry(lines[++i]);
                if (entry.size() < 2) continue;
                const QString pattern = decoded(entry[1]);
                if (!pattern.isEmpty()) (key == "BREAK" ? m_breaks : m_converted).push_back(pattern);
            }
            continue;
        }
        if (key == "COMPOUNDRULE" && fields.size() > 1) {
            compoundRules = true;
            int count = 0;
            std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), count);
            // A rule's first line may be its count; the rest name the flags of its parts, one
            // character or one bracketed flag each, with * and ? between.
            for (int k = 0; k < count && i + 1 < lines.size(); ++k) {
                const Fields entry(lines[++i]);
                if (entry.size() < 2) continue;
                const std::string_view rule = entry[1];
                for (size_t at = 0; at < rule.size(); ++at) {
                    if (rule[at] == '*' || rule[at] == '?') continue;
                    if (rule[at] == '(') {
                        const size_t close = rule.find(')', at);
                        if (close == std::string_view::npos) return false;
                        compoundRuleFlags.push_back(decodeFlag(rule.substr(at + 1, close - at - 1)));
                        at = close;
                    } else {
                        compoundRuleFlags.push_back(decodeFlag(rule.substr(at, 1)));
                    }
                }
            }
            continue;
        }
        if ((key == "PFX" || key == "SFX") && fields.size() == 4) {
            const uint16_t flag = decodeFlag(fields[1]);
            const bool cross = !fields[2].empty() && fields[2][0] == 'Y';
            int count = 0;
            std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), count);
            if (count <= 0) return false;
            std::vector<Affix>& into = key == "PFX" ? m_prefixes : m_suffixes;
            const size_t header = i;
            for (int k = 0; k < count; ++k) {
                if (i + 1 >= lines.size()) return false;
                const Fields entry(lines[++i]);
                if (entry.size() < 4 || decodeFlag(entry[1]) != flag) return false;
                Affix affix;
                affix.flag = flag;
                affix.cross = cross;
                affix.strip = entry[2] == "0" ? std::string() : std::string(entry[2]);
                // A wildcard in an affix's letters is not read here.
                std::string_view append = entry[3];
                if (const size_t slash = append.find('/'); slash != std::string_view::npos) {
                    decodeFlags(append.substr(slash + 1), affix.continuation);
                    std::sort(affix.continuation.begin(), affix.continuation.end());
                    append = append.substr(0, slash);
                }
                if (append.find('.') != std::string_view::npos) return false;
                affix.append = append == "0" ? std::string() : std::string(append);
                const std::string_view condition = entry.size() > 4 ? entry[4] : std::string_view(".");
                if (condition != ".") {
                    affix.conditionFrom = uint32_t(m_conditions.size());
                    for (size_t at = 0; at < condition.size();) {
                        ConditionUnit unit;
                        if (condition[at] == '[') {
                            const size_t close = condition.find(']', at);
                            if (close == std::string_view::npos) return false;
                            size_t from = at + 1;
                            if (from < close && condition[from] == '^') {
                                unit.negated = true;
                                ++from;
                            }
                            unit.characters = condition.substr(from, close - from);
                            at = close + 1;
                        } else if (condition[at] == '.') {
                            unit.any = true;
                            ++at;
                        } else {
                            unit.characters = condition.substr(at, characterLength(condition, at));
                            at += unit.characters.size();
                        }
                        m_conditions.push_back(unit);
                    }
                    affix.conditionUnits = uint32_t(m_conditions.size() - affix.conditionFrom);
                }
                into.push_back(std::move(affix));
            }
            m_blocks.push_back({flag, size_t(lines[header].data() - text.constData()),
                                size_t(lines[i].data() + lines[i].size() - text.constData())});
        }
    }
    // Flags an affix carries that name another affix, or one of the marks, make words of more than
    // one prefix and one suffix: those lists are Hunspell's, but for a suffix's flags that name
    // suffixes alone ("casas" of "casa" of "caso"), whose second suffix is read here too. Other
    // flags mark nothing it checks.
    const auto namesOne = [](const std::vector<Affix>& affixes, uint16_t f) {
        return std::any_of(affixes.begin(), affixes.end(),
                           [f](const Affix& affix) { return affix.flag == f; });
    };
    for (const bool suffix : {false, true}) {
        for (const Affix& affix : suffix ? m_suffixes : m_prefixes) {
            for (const uint16_t f : affix.continuation) {
                if (namesOne(m_prefixes, f) || f == m_needAffix || f == m_onlyInCompound ||
                    f == m_forbidden || f == m_keepCase || f == kOnlyUpperCase)
                    return false;
                if (namesOne(m_suffixes, f)) {
                    if (!suffix) return false;
                    m_twoSuffixes = true;
                }
            }
        }
    }
    if (!breaksSet) m_breaks = {QStringLiteral("-"), QStringLiteral("^-"), QStringLiteral("-$")};
    m_compoundRuleFlags = std::move(compoundRuleFlags);
    m_compoundRules = compoundRules;
    for (size_t k = 0; k < m_prefixes.size(); ++k)
        m_prefixesByAppend[m_prefixes[k].append].push_back(uint32_t(k));
    for (size_t k = 0; k < m_suffixes.size(); ++k)
        m_suffixesByAppend[m_suffixes[k].append].push_back(uint32_t(k));
    for (const Affix& affix : m_prefixes) m_longestPrefix = std::max(m_longestPrefix, affix.append.size());
    for (const Affix& affix : m_suffixes) m_longestSuffix = std::max(m_longestSuffix, affix.append.size());
    return true;
}

QString AffixDictionary::lowerAll(const QString& word) const {
    // Character by character, as Hunspell's tables map them: one letter for one.
    QString lower = word;
    for (QChar& c : lower) {
        if (m_dotted && c == u'I')
            c = QChar(0x0131);
        else
            c = lowerOf(c);
    }
    return lower;
}

QString AffixDictionary::initial(const QString& word) const {
    QString out = word;
    if (out.isEmpty()) return out;
    if (m_dotted && out[0] == u'i')
        out[0] = QChar(0x0130);
    else
        out[0] = out[0].toUpper();
    return out;
}

bool AffixDictionary::hasFlag(const Root& root, uint16_t flag) const {
    return std::binary_search(root.flags.begin(), root.flags.end(), flag);
}

AffixDictionary::Line AffixDictionary::lineAt(uint32_t start) const {
    size_t end = m_list.find('\n', start);
    if (end == std::string_view::npos) end = m_list.size();
    return lineIn(m_list.substr(start, end - start));
}

AffixDictionary::Line AffixDictionary::lineIn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The word and its flags end where a morphological field starts ("po:noun", two letters and a
    // colon after a blank) or at a tab.
    size_t cut = std::string_view::npos;
    for (size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        if (colon > 3 && (line[colon - 3] == ' ' || line[colon - 3] == '\t')) {
            size_t blank = colon - 3;
            while (blank > 0 && (line[blank - 1] == ' ' || line[blank - 1] == '\t')) --blank;
            cut = blank == 0 ? std::string_view::npos : blank;
            break;
        }
    }
    if (const size_t tab = line.find('\t');
        tab != std::string_view::npos && (cut == std::string_view::npos || tab < cut))
        cut = tab;
    if (cut != std::string_view::npos) line = line.substr(0, cut);
    Line parts;
    if (line.empty()) return parts;
    // A slash at the start is a word of its own, its flags after the next character.
    const size_t slash = line[0] == '/' ? (line.size() > 1 ? 1 : std::string_view::npos) : line.find('/');
    parts.word = line.substr(0, slash);
    if (slash != std::string_view::npos) {
        parts.flags = line.substr(std::min(line.size(), slash + 1));
        parts.hasFlags = true;
    }
    return parts;
}

template <typename Each>
void AffixDictionary::eachHomonym(std::string_view word, Each each) const {
    Root root;
    bool any = false;
    const size_t mask = m_table.size() - 1;
    // The list's lines of the word, in their order: linear probing meets them so.
    for (size_t at = std::hash<std::string_view>()(word) & mask; m_table[at] != 0; at = (at + 1) & mask) {
        const uint32_t start = m_table[at] - 1;
        const Line line = lineAt(start);
        if (line.word != word) continue;
        any = true;
        root.flags.clear();
        if (line.hasFlags) decodeFlags(line.flags, root.flags);
        std::sort(root.flags.begin(), root.flags.end());
        if (!each(root)) return;
    }
    // A capitalised form Hunspell adds is there only where no line has the word: the first such
    // form.
    if (any) return;
    if (const auto hidden = m_hidden.find(word); hidden != m_hidden.end()) {
        const Line line = lineAt(hidden->second.front());
        root.flags.clear();
        if (line.hasFlags) decodeFlags(line.flags, root.flags);
        std::sort(root.flags.begin(), root.flags.end());
        root.flags.push_back(kOnlyUpperCase);
        each(root);
    }
}

void AffixDictionary::linesOf(std::string_view word, std::vector<uint32_t>& lines) const {
    const size_t mask = m_table.size() - 1;
    for (size_t at = std::hash<std::string_view>()(word) & mask; m_table[at] != 0; at = (at + 1) & mask)
        if (const uint32_t start = m_table[at] - 1; lineAt(start).word == word) lines.push_back(start);
    if (const auto hidden = m_hidden.find(word); hidden != m_hidden.end())
        lines.insert(lines.end(), hidden->second.begin(), hidden->second.end());
}

bool AffixDictionary::readRoots() {
    size_t at = m_list.find('\n');
    if (at == std::string_view::npos) return false;
    ++at;
    // Escaped slashes are part of a word, which such lists are left to Hunspell for.
    if (m_list.find('\\', at) != std::string_view::npos) return false;
    size_t lines = 1;
    for (size_t from = at; (from = m_list.find('\n', from)) != std::string_view::npos; ++from) ++lines;
    size_t tableSize = 1;
    while (tableSize < 2 * lines) tableSize <<= 1;
    m_builtTable.assign(tableSize, 0);
    m_table = m_builtTable;
    const size_t mask = tableSize - 1;
    std::vector<uint16_t> flags;
    // The bytes of a single-byte list that are capitals.
    std::bitset<256> upperBytes;
    if (!m_utf8)
        for (int b = 0; b < 256; ++b)
            upperBytes[size_t(b)] = lowerOf(m_characters.at(b)) != m_characters.at(b);
    // The bytes a line is looked at for: its end, the slash before its flags, and the tab or
    // colon of a morphological field, which lineAt() alone reads; and ASCII's capitals.
    enum : uchar { lineEnd = 1, slash = 2, field = 4, capitalLetter = 8 };
    std::array<uchar, 256> kind{};
    kind[uchar('\n')] = lineEnd;
    kind[uchar('/')] = slash;
    kind[uchar('\t')] = kind[uchar(':')] = field;
    for (char c = 'A'; c <= 'Z'; ++c) kind[uchar(c)] = capitalLetter;
    constexpr uchar stops = lineEnd | slash | field;
    const uchar* const data = reinterpret_cast<const uchar*>(m_list.data());
    const size_t size = m_list.size();
    while (at < size) {
        const uint32_t start = uint32_t(at);
        // Most lines are a word, maybe a slash and flags, and their end: the word is read from them
        // in one pass, as lineAt() would read it, and any other line by lineAt() itself.
        size_t cut = at;
        uchar seen = 0, bytes = 0;
        for (; cut < size && !(kind[data[cut]] & stops); ++cut) {
            seen |= kind[data[cut]];
            bytes |= data[cut];
        }
        size_t end = cut;
        if (cut < size && data[cut] == '/')
            for (++end; end < size && !(kind[data[end]] & (lineEnd | field)); ++end) {
            }
        const bool other = cut == start || (end < size && (kind[data[end]] & field));
        if (other) {
            const size_t found = m_list.find('\n', cut);
            end = found == std::string_view::npos ? size : found;
        }
        at = end < size ? end + 1 : size;
        bool capital = seen & capitalLetter;
        const bool ascii = !other && bytes < 0x80;
        std::string_view word;
        if (other) {
            word = lineAt(start).word;
        } else {
            word = std::string_view(m_list.data() + start, cut - start);
            // A line without flags keeps its carriage return out of its word.
            if ((cut >= size || data[cut] == '\n') && !word.empty() && word.back() == '\r')
                word.remove_suffix(1);
        }
        if (word.empty()) continue;
        size_t slot = std::hash<std::string_view>()(word) & mask;
        while (m_builtTable[slot] != 0) slot = (slot + 1) & mask;
        m_builtTable[slot] = start + 1;
        // Only a word with a capital asks more of its line (and, where compounds are ruled, one
        // of letters alone): most words of a list are in lower case, their flags not read.
        if (other) capital = false;
        if (!m_utf8) {
            capital = false;
            for (const char c : word) capital = capital || upperBytes[uchar(c)];
        } else if (!ascii && !capital) {
            forEachUnit(word, [&](char16_t unit) {
                if (!capital)
                    capital =
                        unit < 0x80 ? unit >= u'A' && unit <= u'Z' : lowerOf(QChar(unit)) != QChar(unit);
            });
        }
        if (!capital && !m_compoundRules) continue;
        const Line line = lineAt(start);
        flags.clear();
        if (line.hasFlags) decodeFlags(line.flags, flags);
        std::sort(flags.begin(), flags.end());
        // A word whose flags join the compounds of the rules, made of letters alone, could be read
        // inside a letter word: such lists are left to Hunspell.
        if (m_compoundRules &&
            std::any_of(flags.begin(), flags.end(),
                        [&](uint16_t f) {
                            return std::find(m_compoundRuleFlags.begin(), m_compoundRuleFlags.end(), f) !=
                                   m_compoundRuleFlags.end();
                        }) &&
            std::none_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (!capital) continue;
        // Hunspell's capitalised form of a word in mixed case, or in capitals with flags, which
        // a word in capitals is read as ("OPENOFFICE" of "OpenOffice").
        qsizetype upper = 0, neutral = 0, characters = 0;
        bool firstUpper = false;
        const auto count = [&](QChar c) {
            const QChar lower = lowerOf(c);
            if (lower != c) {
                ++upper;
                if (characters == 0) firstUpper = true;
            }
            if (c.toUpper() == lower) ++neutral;
            ++characters;
        };
        if (m_utf8)
            forEachUnit(word, [&](char16_t unit) { count(QChar(unit)); });
        else
            for (const char byte : word) count(m_characters.at(uchar(byte)));
        const bool mixed =
            upper > 0 && !(upper == 1 && firstUpper) && upper != characters && upper + neutral != characters;
        const bool all = upper > 0 && !(upper == 1 && firstUpper) && !mixed;
        if ((mixed || (all && !flags.empty())) &&
            !std::binary_search(flags.begin(), flags.end(), m_forbidden)) {
            const std::optional<std::string> hidden = encoded(initial(lowerAll(decoded(word))));
            if (!hidden) return false;
            m_hidden[*hidden].push_back(start);
        }
    }
    return true;
}

QByteArray AffixDictionary::index() const {
    QByteArray out;
    const auto put = [&](auto value) { out.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
    put(uint64_t(m_list.size()));
    put(uint64_t(m_derivations ? 1 : 0));
    put(uint64_t(m_table.size()));
    out.append(reinterpret_cast<const char*>(m_table.data()), qsizetype(m_table.size_bytes()));
    put(uint64_t(m_hidden.size()));
    for (const auto& [word, lines] : m_hidden) {
        put(uint32_t(word.size()));
        out.append(word.data(), qsizetype(word.size()));
        put(uint32_t(lines.size()));
        out.append(reinterpret_cast<const char*>(lines.data()), qsizetype(lines.size() * sizeof(uint32_t)));
    }
    return out;
}

bool AffixDictionary::readIndex(QByteArrayView index) {
    ByteReader in(index);
    const auto listSize = in.take<uint64_t>();
    const auto derivations = in.take<uint64_t>();
    const auto tableSize = in.take<uint64_t>();
    // A table of another list, or one that a lookup could probe without end, is not used.
    if (!in.ok() || listSize != m_list.size() || tableSize == 0 || (tableSize & (tableSize - 1)) != 0 ||
        tableSize > uint64_t(in.left()))
        return false;
    const uint32_t* table = in.array<uint32_t>(qsizetype(tableSize));
    if (!table) return false;
    size_t used = 0;
    for (size_t slot = 0; slot < tableSize; ++slot) {
        if (table[slot] == 0) continue;
        if (table[slot] - 1 >= listSize) return false;
        ++used;
    }
    if (2 * used > tableSize) return false;
    const auto hidden = in.take<uint64_t>();
    for (uint64_t i = 0; in.ok() && i < hidden; ++i) {
        const QByteArrayView word = in.bytes(in.take<uint32_t>());
        const auto count = in.take<uint32_t>();
        if (!in.ok() || count == 0 || count > uint64_t(in.left()) / sizeof(uint32_t)) return false;
        std::vector<uint32_t> lines(count);
        std::memcpy(lines.data(), in.bytes(qsizetype(count * sizeof(uint32_t))).data(),
                    count * sizeof(uint32_t));
        if (std::any_of(lines.begin(), lines.end(), [&](uint32_t line) { return line >= listSize; }))
            return false;
        m_hidden.emplace(std::string(word.data(), size_t(word.size())), std::move(lines));
    }
    if (!in.ok() || in.left() != 0 || derivations > 1) return false;
    m_derivations = m_derivations || derivations == 1;
    m_table = std::span<const uint32_t>(table, size_t(tableSize));
    return true;
}

size_t AffixDictionary::characterLength(std::string_view text, size_t at) const {
    size_t length = 1;
    if (m_utf8)
        while (at + length < text.size() && (uchar(text[at + length]) & 0xC0) == 0x80) ++length;
    return length;
}

bool AffixDictionary::conditionHolds(const Affix& affix, std::string_view root) const {
    const size_t units = affix.conditionUnits;
    if (units == 0) return true;
    // The root's characters at the affix's end, one for each unit: its last ones for a suffix,
    // its first for a prefix.
    const bool suffix = &affix >= m_suffixes.data() && &affix < m_suffixes.data() + m_suffixes.size();
    std::string_view few[16];
    std::vector<std::string_view> many;
    std::string_view* characters = few;
    if (units > std::size(few)) {
        many.resize(units);
        characters = many.data();
    }
    if (suffix) {
        size_t end = root.size();
        for (size_t k = units; k-- > 0;) {
            if (end == 0) return false;
            size_t start = end - 1;
            if (m_utf8)
                while (start > 0 && (uchar(root[start]) & 0xC0) == 0x80) --start;
            characters[k] = root.substr(start, end - start);
            end = start;
        }
    } else {
        size_t at = 0;
        for (size_t k = 0; k < units; ++k) {
            if (at >= root.size()) return false;
            const size_t length = characterLength(root, at);
            characters[k] = root.substr(at, length);
            at += length;
        }
    }
    for (size_t k = 0; k < units; ++k) {
        const ConditionUnit& unit = m_conditions[affix.conditionFrom + k];
        if (unit.any) continue;
        bool in = false;
        const std::string_view set = unit.characters;
        for (size_t at = 0; at < set.size() && !in;) {
            const size_t length = characterLength(set, at);
            in = set.substr(at, length) == characters[k];
            at += length;
        }
        if (in == unit.negated) return false;
    }
    return true;
}

AffixDictionary::Spelling AffixDictionary::checkWord(const std::string& written, bool initialCapital,
                                                     bool& forbidden, bool& keepCase) const {
    forbidden = keepCase = false;
    const std::string_view word = written;
    {
        enum { none, first, right } state = none;
        eachHomonym(word, [&](const Root& root) {
            if (state == none && hasFlag(root, m_forbidden)) {
                forbidden = true;
                return false;
            }
            state = first;
            if ((m_needAffix && hasFlag(root, m_needAffix)) ||
                (m_onlyInCompound && hasFlag(root, m_onlyInCompound)) ||
                (initialCapital && hasFlag(root, kOnlyUpperCase)))
                return true;
            keepCase = m_keepCase && hasFlag(root, m_keepCase);
            state = right;
            return false;
        });
        if (forbidden) return Spelling::wrong;
        if (state == right) return Spelling::right;
    }
    // The roots the word is made from. Hunspell takes the first it meets, in an order of its
    // own: where the roots found disagree on what they allow, the answer is its to give.
    enum Outcome : int { refused = 1, forbids = 2, keeps = 4 };
    int seen = -1;
    bool disagree = false;
    const auto found = [&](const Root& root, bool fromPrefix) {
        int outcome = 0;
        if ((fromPrefix && m_onlyInCompound && hasFlag(root, m_onlyInCompound)) ||
            (initialCapital && hasFlag(root, kOnlyUpperCase)))
            outcome |= refused;
        else if (hasFlag(root, m_forbidden))
            outcome |= forbids;
        else if (m_keepCase && hasFlag(root, m_keepCase))
            outcome |= keeps;
        if (seen >= 0 && seen != outcome) disagree = true;
        seen = outcome;
    };
    // The roots each level of affixes leaves, in buffers of their own kept from one rule to the next.
    std::string prefixRoot, suffixRoot, innerStem, innerRoot;
    // Each suffix rule `stem` ends in whose root, once the suffix is taken off, meets the rule's
    // condition; the root is left in `root`.
    const auto eachSuffix = [&](std::string_view stem, const Affix* prefix, std::string& root,
                                const auto& visit) {
        const size_t longest = std::min(stem.size(), m_longestSuffix);
        for (size_t length = 0; length <= longest; ++length) {
            const auto rules = m_suffixesByAppend.find(stem.substr(stem.size() - length));
            if (rules == m_suffixesByAppend.end()) continue;
            for (const uint32_t index : rules->second) {
                const Affix& suffix = m_suffixes[index];
                if (prefix && !suffix.cross) continue;
                const size_t kept = stem.size() - length;
                if (kept == 0 && (!m_fullStrip || length == 0)) continue;
                root.assign(stem.substr(0, kept)).append(suffix.strip);
                if (conditionHolds(suffix, root)) visit(suffix);
            }
        }
    };
    // The entries of `root` that take the suffix (and the prefix crossed with it).
    const auto suffixed = [&](std::string_view root, const Affix& suffix, const Affix* prefix) {
        eachHomonym(root, [&](const Root& candidate) {
            if (hasFlag(candidate, suffix.flag) && (!prefix || hasFlag(candidate, prefix->flag)) &&
                !(m_onlyInCompound && hasFlag(candidate, m_onlyInCompound)))
                found(candidate, false);
            return true;
        });
    };
    const auto suffixes = [&](std::string_view stem, const Affix* prefix) {
        eachSuffix(stem, prefix, suffixRoot,
                   [&](const Affix& suffix) { suffixed(suffixRoot, suffix, prefix); });
    };
    const size_t longest = std::min(word.size(), m_longestPrefix);
    for (size_t length = 0; length <= longest; ++length) {
        const auto rules = m_prefixesByAppend.find(word.substr(0, length));
        if (rules == m_prefixesByAppend.end()) continue;
        for (const uint32_t index : rules->second) {
            const Affix& prefix = m_prefixes[index];
            const size_t kept = word.size() - length;
            if (kept == 0 && !m_fullStrip) continue;
            prefixRoot.assign(prefix.strip).append(word.substr(length));
            if (!conditionHolds(prefix, prefixRoot)) continue;
            eachHomonym(prefixRoot, [&](const Root& candidate) {
                if (hasFlag(candidate, prefix.flag)) found(candidate, true);
                return true;
            });
            if (prefix.cross) suffixes(prefixRoot, &prefix);
        }
    }
    suffixes(word, nullptr);
    // A suffix on a suffix: the suffix nearer the root carries the outer one's flag, the root the
    // inner one's (and a prefix's, crossed with both). Hunspell tries these only where one
    // affix made no root.
    const auto twoSuffixes = [&](std::string_view stem, const Affix* prefix) {
        eachSuffix(stem, prefix, innerStem, [&](const Affix& outer) {
            eachSuffix(innerStem, prefix, innerRoot, [&](const Affix& suffix) {
                if (std::binary_search(suffix.continuation.begin(), suffix.continuation.end(), outer.flag))
                    suffixed(innerRoot, suffix, prefix);
            });
        });
    };
    if (seen < 0 && m_twoSuffixes) {
        twoSuffixes(word, nullptr);
        for (size_t length = 0; length <= longest; ++length) {
            const auto rules = m_prefixesByAppend.find(word.substr(0, length));
            if (rules == m_prefixesByAppend.end()) continue;
            for (const uint32_t index : rules->second) {
                const Affix& prefix = m_prefixes[index];
                if (!prefix.cross || (word.size() == length && !m_fullStrip)) continue;
                prefixRoot.assign(prefix.strip).append(word.substr(length));
                if (conditionHolds(prefix, prefixRoot)) twoSuffixes(prefixRoot, &prefix);
            }
        }
    }
    if (disagree) return Spelling::unsure;
    if (seen < 0 || (seen & refused)) return Spelling::wrong;
    if (seen & forbids) {
        forbidden = true;
        return Spelling::wrong;
    }
    keepCase = seen & keeps;
    return Spelling::right;
}

AffixDictionary::Spelling AffixDictionary::spell(const QString& word) const {
    // What Hunspell converts before it reads a word is its to judge.
    for (const QString& pattern : m_converted)
        if (word.contains(pattern)) return Spelling::unsure;
    {
        const std::optional<std::string> as = encoded(word);
        if (!as) return Spelling::unsure;
        if (as->size() >= (m_utf8 ? 3 * kLongestWord : kLongestWord)) return Spelling::wrong;
    }
    // Blanks before the word and full stops after it are not part of it (an abbreviation's stop
    // is tried after).
    qsizetype from = 0, to = word.size();
    while (from < to && word[from] == u' ') ++from;
    while (to > from && word[to - 1] == u'.') --to;
    const bool abbreviation = to < word.size();
    const QString clean = word.mid(from, to - from);
    if (clean.isEmpty()) return Spelling::right;
    // Numbers, with dots, commas and hyphens between their digits, are spelt right.
    {
        bool digits = false, separator = false;
        qsizetype i = 0;
        for (; i < clean.size(); ++i) {
            const QChar c = clean[i];
            if (c >= u'0' && c <= u'9') {
                digits = true;
                separator = false;
            } else if (c == u',' || c == u'.' || c == u'-') {
                if (separator || i == 0) break;
                separator = true;
                digits = false;
            } else {
                break;
            }
        }
        if (i == clean.size() && digits && !separator) return Spelling::right;
    }
    bool forbidden = false;
    const Spelling spelt = spellClean(clean, abbreviation, forbidden);
    if (spelt != Spelling::wrong || forbidden || m_breaks.empty()) return spelt;
    // Broken as Hunspell leaves the word: in lower case with a capital first where it was
    // capitalised.
    const Capitals capitals = capitalsOf(clean);
    if (capitals == Capitals::initial || capitals == Capitals::all) {
        const QString form = initial(lowerAll(clean));
        return spellBroken(m_utf8 && clean[0] == QChar(0x0130) && !m_dotted ? QChar(0x0130) + form.mid(1)
                                                                            : form);
    }
    return spellBroken(clean);
}

AffixDictionary::Spelling AffixDictionary::spellBroken(const QString& word) const {
    // A word that is not spelt right as a whole is where it breaks into words that are
    // ("Szymańska-Król"), tried as Hunspell tries them: never where it holds no break point.
    if (std::none_of(m_breaks.begin(), m_breaks.end(), [&](const QString& pattern) {
            QStringView point = pattern;
            if (point.startsWith(u'^')) point = point.mid(1);
            if (point.endsWith(u'$')) point.chop(1);
            return word.contains(point);
        }))
        return Spelling::wrong;
    qsizetype breaks = 0;
    for (const QString& pattern : m_breaks) breaks += word.count(pattern);
    if (breaks >= 10) return Spelling::wrong;
    const qsizetype length = word.size();
    bool unsure = false;
    const auto right = [&](const QString& part) {
        const Spelling spelt = spell(part);
        if (spelt == Spelling::unsure) unsure = true;
        return spelt == Spelling::right;
    };
    for (const QString& pattern : m_breaks) {
        const qsizetype size = pattern.size();
        if (size == 1 || size > length) continue;
        if (pattern[0] == u'^' && word.startsWith(QStringView(pattern).mid(1)) && right(word.mid(size - 1)))
            return unsure ? Spelling::unsure : Spelling::right;
        if (pattern.endsWith(u'$') && word.endsWith(QStringView(pattern).chopped(1)) &&
            right(word.left(length - size + 1)))
            return unsure ? Spelling::unsure : Spelling::right;
    }
    for (const bool second : {true, false}) {
        for (const QString& pattern : m_breaks) {
            const qsizetype size = pattern.size();
            qsizetype found = word.indexOf(pattern);
            if (found <= 0 || found >= length - size) continue;
            if (second) {
                const qsizetype next = word.indexOf(pattern, found + 1);
                if (next > 0 && next < length - size) found = next;
            }
            if (!right(word.mid(found + size))) continue;
            if (right(word.left(found))) return unsure ? Spelling::unsure : Spelling::right;
        }
    }
    return unsure ? Spelling::unsure : Spelling::wrong;
}

AffixDictionary::Spelling AffixDictionary::spellClean(const QString& word, bool abbreviation,
                                                      bool& forbiddenSeen) const {
    const std::optional<std::string> as = encoded(word);
    if (!as) return Spelling::unsure;
    const Capitals capitals = capitalsOf(word);
    bool forbidden = false, keepCase = false;
    const auto check = [&](const std::string& form, bool initialCapital) {
        const Spelling spelt = checkWord(form, initialCapital, forbidden, keepCase);
        forbiddenSeen = forbiddenSeen || forbidden;
        return spelt;
    };
    if (capitals == Capitals::none || capitals == Capitals::mixed || capitals == Capitals::mixedInitial) {
        const Spelling spelt = check(*as, false);
        return spelt == Spelling::wrong && abbreviation ? check(*as + '.', false) : spelt;
    }
    // A dotted capital İ first, in a dictionary of UTF-8.
    const bool dottedFirst = m_utf8 && word[0] == QChar(0x0130);
    const QString lower = lowerAll(word);
    std::optional<std::string> capitalised = as;
    if (capitals == Capitals::all) {
        if (const Spelling spelt = check(*as, false); spelt != Spelling::wrong) return spelt;
        if (abbreviation)
            if (const Spelling spelt = check(*as + '.', false); spelt != Spelling::wrong) return spelt;
        // Elided articles in capitals ("SANT'ELIA") are read by rules of their own.
        if (word.contains(u'\'')) return Spelling::unsure;
        // Hunspell puts a dotted capital first back in place of a byte of the capitalised form,
        // which a Turkish list's form (two bytes already) does not survive.
        if (dottedFirst && m_dotted)
            capitalised =
                std::string("\xC4\xB0\xB0") + encoded(initial(lower)).value_or(std::string()).substr(2);
        else if (dottedFirst)
            capitalised = encoded(QChar(0x0130) + initial(lower).mid(1));
        else
            capitalised = encoded(initial(lower));
    }
    const std::optional<std::string> lowered = encoded(lower);
    if (!capitalised || !lowered) return Spelling::unsure;
    const Spelling first = check(*capitalised, capitals == Capitals::initial);
    if (first == Spelling::unsure) return first;
    if (forbiddenSeen) return Spelling::wrong;
    if (first == Spelling::right && !(keepCase && capitals == Capitals::all)) return Spelling::right;
    if (dottedFirst && !m_dotted) return Spelling::wrong;
    Spelling second = check(*lowered, false);
    if (second == Spelling::unsure) return second;
    if (second == Spelling::wrong && abbreviation) {
        second = check(*lowered + '.', false);
        if (second == Spelling::unsure) return second;
        if (second == Spelling::wrong) {
            const std::optional<std::string> initialForm = encoded(initial(lower));
            if (!initialForm) return Spelling::unsure;
            const Spelling third = check(*initialForm + '.', capitals == Capitals::initial);
            if (third != Spelling::right) return third;
            return keepCase && capitals == Capitals::all ? Spelling::wrong : Spelling::right;
        }
    }
    if (second != Spelling::right) return second;
    return keepCase ? Spelling::wrong : Spelling::right;
}

std::optional<QByteArray> AffixDictionary::linesForStems(const QString& word) const {
    if (m_derivations) return std::nullopt;
    if (word.isEmpty()) return QByteArray();
    // Converted characters, blanks before and stops after are Hunspell's to read.
    for (const QString& pattern : m_converted)
        if (word.contains(pattern)) return std::nullopt;
    if (word.startsWith(u' ') || word.endsWith(u'.')) return std::nullopt;
    std::vector<uint32_t> lines;
    const auto take = [&](std::string_view root) { linesOf(root, lines); };
    const QString lower = lowerAll(word);
    for (const QString& form : {word, lower, initial(lower)}) {
        const std::optional<std::string> as = encoded(form);
        if (!as) return std::nullopt;
        const std::string_view w = *as;
        take(w);
        // Every root any rule could have made it from, its condition not asked: more lines than
        // the analysis needs do not change it.
        std::vector<std::string> stems{std::string(w)};
        for (size_t length = 0; length <= std::min(w.size(), m_longestPrefix); ++length) {
            const auto rules = m_prefixesByAppend.find(w.substr(0, length));
            if (rules == m_prefixesByAppend.end()) continue;
            for (const uint32_t index : rules->second) {
                std::string root = m_prefixes[index].strip + std::string(w.substr(length));
                take(root);
                stems.push_back(std::move(root));
            }
        }
        const auto suffixRoots = [&](const std::string& stem, std::vector<std::string>* made) {
            for (size_t length = 0; length <= std::min(stem.size(), m_longestSuffix); ++length) {
                const auto rules = m_suffixesByAppend.find(stem.substr(stem.size() - length));
                if (rules == m_suffixesByAppend.end()) continue;
                for (const uint32_t index : rules->second) {
                    std::string root = stem.substr(0, stem.size() - length) + m_suffixes[index].strip;
                    take(root);
                    if (made) made->push_back(std::move(root));
                }
            }
        };
        // Where a suffix may follow another, the roots of what one suffix makes too.
        std::vector<std::string> inner;
        for (const std::string& stem : stems) suffixRoots(stem, m_twoSuffixes ? &inner : nullptr);
        for (const std::string& stem : inner) suffixRoots(stem, nullptr);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    QByteArray out = QByteArray::number(qsizetype(lines.size())) + '\n';
    for (const uint32_t line : lines) {
        size_t end = m_list.find('\n', line);
        if (end == std::string_view::npos) end = m_list.size();
        out.append(m_list.data() + line, qsizetype(end - line));
        out.append('\n');
    }
    return lines.empty() ? QByteArray() : out;
}

QByteArray AffixDictionary::rulesFor(const QByteArray& lines) const {
    // The flags of the lines' roots, and those the rules they name carry for a further suffix.
    std::vector<bool> needed(0x10000, false);
    std::vector<uint16_t> flags;
    const std::string_view text(lines.constData(), size_t(lines.size()));
    for (size_t at = text.find('\n'); at != std::string_view::npos && at + 1 < text.size();) {
        const size_t from = at + 1;
        at = text.find('\n', from);
        const Line line = lineIn(text.substr(from, at == std::string_view::npos ? at : at - from));
        flags.clear();
        if (line.hasFlags) decodeFlags(line.flags, flags);
        for (const uint16_t flag : flags) needed[flag] = true;
    }
    for (bool grown = true; grown;) {
        grown = false;
        for (const std::vector<Affix>* affixes : {&m_prefixes, &m_suffixes})
            for (const Affix& affix : *affixes)
                if (needed[affix.flag])
                    for (const uint16_t further : affix.continuation)
                        if (!needed[further]) needed[further] = grown = true;
    }
    // The file as it stands but for the blocks of rules no root here can take.
    QByteArray rules;
    rules.reserve(m_rules.size());
    size_t kept = 0;
    for (const RuleBlock& block : m_blocks) {
        if (needed[block.flag]) continue;
        rules.append(m_rules.constData() + kept, qsizetype(block.from - kept));
        kept = block.to;
    }
    rules.append(m_rules.constData() + kept, m_rules.size() - qsizetype(kept));
    return rules;
}

}  // namespace zintu::ai
