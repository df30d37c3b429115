#pragma once

// A spelling dictionary read in place: its word list (the .dic, mapped) indexed as it stands, and
// the affix rules of its .aff, so that whether a word is spelt right is answered by taking the
// rules' endings and beginnings off it and looking the roots up, as Hunspell does, without the
// hundreds of thousands of separate entries Hunspell builds for a list before its first answer.
// Only the dictionaries whose rules reach no further than one prefix and one or two suffixes of a
// root are read so: a list whose words are compounded from letter words, whose prefixes carry
// affixes of their own or suffixes prefixes, or that asks for Hunspell's other devices, opens as
// none and is left to Hunspell.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zintu::ai {

class AffixDictionary {
public:
    // What a word's spelling is, where the reading here can say: where it can't (a word with a
    // character the rules convert or break at, a root found along paths that disagree on what it
    // allows) the answer is `unsure`, and Hunspell is asked.
    enum class Spelling { wrong, right, unsure };

    // The dictionary at `base` (the .dic and .aff without their suffix), its words in UTF-8 or,
    // where `characters` is not empty, in the single-byte set whose character for each byte it
    // holds; null where it asks for more than is read here.
    // Where `index` holds what index() gave for the same files, the list's lines are not read
    // again: its bytes are used in place and must outlive the dictionary. Null where the index does
    // not fit the list.
    static std::unique_ptr<AffixDictionary> open(const QString& base, const QString& characters,
                                                 const QString& language, QByteArrayView index = {});
    ~AffixDictionary();

    // What reading the list's lines built (where each word's lines stand, the capitalised forms
    // Hunspell adds), as bytes a later process hands to open().
    QByteArray index() const;

    // Whether `word`, encoded as the dictionary writes its words, is spelt right, with Hunspell's
    // handling of its capitals.
    Spelling spell(const QString& word) const;

    // The dictionary's own lines for every root `word` could be a form of (its case forms, any
    // rule's affix taken off), in their order in the list: the whole of what Hunspell's analysis
    // of the word reads, so that a dictionary of these lines alone finds the same stems. Empty
    // where the list has none; nullopt where a line could be missed (stems are then asked of the
    // whole list).
    std::optional<QByteArray> linesForStems(const QString& word) const;
    // The affix file without the rules that none of `lines` (a list's lines, its count first, as
    // linesForStems gives them) can take, directly or after another rule: Hunspell over these rules
    // and those lines reads a fraction of the file and finds the same stems, since a rule applies
    // to a root only where the root or the rule before it names it.
    QByteArray rulesFor(const QByteArray& lines) const;

private:
    struct Affix;
    struct Root;
    AffixDictionary() = default;

    bool load(const QString& base, QByteArrayView index);
    bool readRules(const QByteArray& aff);
    bool readRoots();
    bool readIndex(QByteArrayView index);
    void decodeFlags(std::string_view flags, std::vector<uint16_t>& out) const;
    uint16_t decodeFlag(std::string_view flag) const;

    std::optional<std::string> encoded(const QString& word) const;
    QString decoded(std::string_view word) const;
    // A word without its blanks before and stops after, in its case forms.
    Spelling spellClean(const QString& word, bool abbreviation, bool& forbidden) const;
    Spelling spellBroken(const QString& word) const;
    // Hunspell's check of one case form: the root the word is, or is made from.
    Spelling checkWord(const std::string& word, bool initialCapital, bool& forbidden, bool& keepCase) const;
    // The first root written `word`, the rest following through `nextHomonym`; kNone if none.
    struct Line;
    Line lineAt(uint32_t start) const;
    static Line lineIn(std::string_view line);
    // The entries of `word`, in Hunspell's order, in one Root reused, until `each` returns false.
    template <typename Each>
    void eachHomonym(std::string_view word, Each each) const;
    // The lines of the list that hold `word`, and those of the capitalised forms made of it.
    void linesOf(std::string_view word, std::vector<uint32_t>& lines) const;
    bool hasFlag(const Root& root, uint16_t flag) const;
    QString lowerAll(const QString& word) const;
    QString initial(const QString& word) const;
    bool conditionHolds(const Affix& affix, std::string_view root) const;
    // The bytes of the character at `at`: one, or a UTF-8 sequence's.
    size_t characterLength(std::string_view text, size_t at) const;

    QFile m_file;
    std::string_view m_list;  // the mapped .dic
    bool m_utf8 = true;
    QString m_characters;        // a single-byte set's character for each byte
    QHash<QChar, char> m_bytes;  // and its byte for each character
    QString m_language;
    enum class FlagKind { byte, pair, number, unicode } m_flagKind = FlagKind::byte;
    uint16_t m_forbidden = 65510, m_keepCase = 0, m_needAffix = 0, m_onlyInCompound = 0;
    bool m_fullStrip = false;
    bool m_twoSuffixes = false;  // a suffix may follow another
    bool m_derivations = false;
    std::vector<QString> m_converted;  // ICONV's patterns: a word with one is unsure
    std::vector<QString> m_breaks;     // where a word may break into words
    std::vector<Affix> m_prefixes, m_suffixes;
    struct ConditionUnit;
    std::vector<ConditionUnit> m_conditions;  // every rule's condition, one after another
    // The affix file, and where in it each block of rules (one flag's header and its lines) stands.
    QByteArray m_rules;
    struct RuleBlock {
        uint16_t flag;
        size_t from, to;
    };
    std::vector<RuleBlock> m_blocks;
    // Looked up by a piece of a word, not a copy of it.
    struct PieceHash {
        using is_transparent = void;
        size_t operator()(std::string_view piece) const { return std::hash<std::string_view>()(piece); }
    };
    using ByPiece = std::unordered_map<std::string, std::vector<uint32_t>, PieceHash, std::equal_to<>>;
    ByPiece m_prefixesByAppend, m_suffixesByAppend;
    size_t m_longestPrefix = 0, m_longestSuffix = 0;
    bool m_dotted = false;  // Turkish and its kin: i and İ, ı and I
    bool m_compoundRules = false;
    std::vector<uint16_t> m_compoundRuleFlags;

    // Open addressing by word: the start of each line + 1; built here or read in place from an index.
    std::vector<uint32_t> m_builtTable;
    std::span<const uint32_t> m_table;
    // The capitalised forms Hunspell adds (of "NASA", "McDonald"), each with the lines it is made of.
    ByPiece m_hidden;
};

}  // namespace zintu::ai
