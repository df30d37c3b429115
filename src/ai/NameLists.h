#pragma once

// The lists names are judged by: each language's spelling dictionary (what is a word, what a
// name), the names of places as each language writes them, and the given names people bear. Each
// is read the first time a text needs it and kept for the rest of the process; every lookup
// folds case as the language writes it (Turkish İ and ı).

#include <QChar>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <unicode/unistr.h>

#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

class Hunspell;
class QFile;

namespace zintu {
class ByteReader;
}

namespace zintu::ai {

class AffixDictionary;

// An ICU string as Qt holds it: both are UTF-16.
inline QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// What the word lists of a text's languages know of a capitalised word.
struct WordFacts {
    bool known = false;       // spelt right as written (a word's capitalised form counts)
    bool properNoun = false;  // listed with its capital only, or as a name ("Anna", "Berlin", "Jürgen")
    bool ordinary = false;    // a word of the language ("anna", "best", "in"; a German noun)
};

// The languages that write every noun with a capital, so that a word their list has with one is
// a word and not yet a name.
bool capitalisesNouns(const QString& language);

// `word` in lower case as `language` writes it: Turkish and Azeri lower İ to i and I to ı, every
// other language I to i.
QString lowerIn(const QString& word, const QString& language);

// The word list of one language, as Debian's Hunspell dictionaries hold it. Its dictionaries are
// the language's distinct installed files (one per spelling: Brazilian and European Portuguese),
// in whatever character set each declares.
class Lexicon {
public:
    // The list of a language as CLD2 names it ("en", "pt"); null when none is installed.
    static const Lexicon* of(const QString& language);
    // A list read afresh: from its compiled form in `cacheFolder` where that was made from the same
    // files by the same program, else from the dictionaries, and then kept there for the next
    // process (not where the folder is empty). Null when no dictionary is installed.
    static std::unique_ptr<Lexicon> open(const QString& language, const Lexicon* english,
                                         const QString& cacheFolder);
    ~Lexicon();
    // Whether it was read from its compiled form.
    bool compiled() const { return m_compiled != nullptr; }

    WordFacts facts(const QString& word) const;
    const QString& language() const { return m_language; }
    // The words of the list that `word` is a form of ("Ukraina" of Polish "Ukrainy"), as written
    // there; none where the list has no such word.
    QStringList stems(const QString& word) const;
    // Whether the language writes the letter (in either case) in any word of its list.
    bool writes(QChar letter) const;

private:
    static constexpr qsizetype kKeep = 100'000;

    struct Dictionary {
        QString base;  // the .dic and .aff without their suffix
        // The list read in place, where its rules allow; Hunspell answers the rest, built the
        // first time it is asked.
        std::unique_ptr<AffixDictionary> reading;
        mutable std::unique_ptr<Hunspell> hunspell;
        mutable std::mutex hunspellMutex;
        // How many words' stems were found over a few lines of the list: each such reads the
        // affix rules anew, and past a few the whole list built once costs less.
        mutable std::atomic<int> fewLineStems{0};
        bool utf8 = true;
        QHash<QChar, char> bytes;  // a single-byte character set's byte for each character
        QString characters;        // and its character for each byte

        std::optional<std::string> encoded(const QString& word) const;
        QString decoded(const std::string& word) const;
        bool spell(const QString& word, const std::string& as) const;
        std::vector<std::string> stems(const QString& word, const std::string& as) const;
        // Hunspell over the whole list; callers hold `hunspellMutex`.
        Hunspell& whole() const;
    };

    Lexicon(const QString& language, bool nouns);
    // Each dictionary of `bases` that can be read, without its words.
    std::unique_ptr<Dictionary> dictionaryAt(const QString& base) const;
    void build(const QStringList& bases, const Lexicon* english);
    bool readCompiled(const QString& path, const QStringList& bases, const QByteArray& stamp);
    void writeCompiled(const QString& path, const QByteArray& stamp) const;
    // What the dictionaries say of a word, not kept.
    WordFacts lookUp(const QString& word) const;
    // Whether they have it as a name and not as a word: lookUp's proper noun that is not ordinary.
    bool nameOnly(const QString& word) const;

    QString m_language;
    bool m_nouns;
    // The compiled form mapped, where it was read from one: the word sets and dictionaries' tables
    // declared after it are read in place from it, and are taken apart before it.
    std::unique_ptr<QFile> m_compiled;
    std::vector<std::unique_ptr<Dictionary>> m_dictionaries;
    // Words kept as one run of UTF-16 units and a table of where each starts: a list's hundreds
    // of thousands of capitalised entries without a string and a hash node each.
    class WordSet {
    public:
        void insert(QStringView word);
        bool contains(QStringView word) const;
        // The set as bytes appended to `out`, and read back in place from them, which must then
        // outlive it (no word is inserted after).
        void write(QByteArray& out) const;
        bool read(ByteReader& in);

    private:
        size_t find(QStringView word, size_t hash) const;
        QStringView at(uint32_t start) const;
        std::vector<char16_t> m_builtUnits;
        std::vector<uint32_t> m_builtSlots;
        std::span<const char16_t> m_units;  // each word's length in two units, then the word
        std::span<const uint32_t> m_slots;  // open addressing by word: the start of each + 1
        size_t m_size = 0;
    };
    WordSet m_properNouns;
    std::bitset<0x2000> m_alphabet;  // the letters below U+2000 (Latin, Greek, Cyrillic and more)
    QSet<QChar> m_letters;           // and the others
    mutable std::shared_mutex m_mutex;
    mutable QHash<QString, WordFacts> m_known;
    mutable QHash<QString, QStringList> m_stems;
    mutable std::mutex m_stemsMutex;  // held while a word's stems are found
};

// What the lists of a text's languages know of a word together: English's always, as the
// language that every text borrows its words of trade and code from and whose list holds the
// names of many peoples, then those of the languages the text is written in. A word any of them
// has as a word is ordinary; one that any has as a name only is a proper noun.
struct WordJudge {
    std::vector<const Lexicon*> lexicons;  // English's first, where it is installed
    const Lexicon* english = nullptr;
    // The text's own language, by which case is folded.
    QString language;
    // Whether the text's language writes its nouns with a capital, which then says nothing.
    bool nounsCapitalised = false;

    // A word the text's own lists know is what they say it is, a proper noun also where English
    // has it as a name only; any other word is what English says.
    WordFacts facts(const QString& word) const;
    // What the lists of the text's own languages alone know.
    WordFacts ownFacts(const QString& word) const;
    // Whether a word is written in letters the text's languages write: one that is not ("Straße"
    // in English) is a word of another language.
    bool writtenInOwnLetters(QStringView word) const;
    QString lower(const QString& word) const { return lowerIn(word, language); }
};

// The names of places in one language: the world's countries, the cities the time zones are named
// after, and the cities of Debian's geonames data, as that language writes them.
class Gazetteer {
public:
    QSet<QString> countries;
    QSet<QStringView> places;  // into m_placeUnits

    static const Gazetteer& of(const QString& language);
    explicit Gazetteer(const QString& language);
    Gazetteer(const Gazetteer&) = delete;
    Gazetteer& operator=(const Gazetteer&) = delete;

    // Whether a word is made from a country's name as the language makes its people's and its
    // adjectives ("Australian", "Canadian", "Noorse", "Czech", "Italiano"): the country's first
    // letters, at least four, then an ending of those words.
    bool demonym(const QString& word) const;

private:
    QHash<QString, QStringList> m_countriesByStart;  // by their first four letters
    // The places' names one after another: thousands without a string each. Not changed once
    // `places` is made.
    std::vector<char16_t> m_placeUnits;
};

// The given names and the surnames of the world's peoples, as the person providers of Debian's
// python3-fake-factory and php-faker list them for each language and country (about seventy
// locales, MIT licence), both lists read whole the first time a text asks for either.
class GivenNames {
public:
    static const GivenNames& shared();
    static const GivenNames& surnames();
    // Whether some people bear `word` as a name of this list; case folded as `language` writes it.
    bool holds(const QString& word, const QString& language) const;
    qsizetype size() const { return m_names.size(); }

private:
    // The given names and the surnames, read together from the same sources.
    struct Both;
    static const Both& both();

    GivenNames() = default;
    GivenNames(const GivenNames&) = delete;
    GivenNames& operator=(const GivenNames&) = delete;
    // The names in lower case, as each locale's language writes them and as most do, one after
    // another: tens of thousands without a string each. Not changed once the set is made.
    std::vector<char16_t> m_units;
    QSet<QStringView> m_names;  // into m_units
};

// How a person provider's source assigns a list of names: at the start of a line, blanks, then
// any one of `modifiers` or none, then `variable` and the rest of a name of ASCII letters, digits
// and underscores in which `excluded` is not, then blanks and "=". Neither a modifier nor the
// variable starts with a blank.
struct NameListAssignment {
    QStringList modifiers;
    QString variable;
    QString excluded;
};

// Hands `each` the string literals, trimmed, of every such assignment in a provider's `source`,
// in order: the list's names (the weights beside them are numbers); comments left out.
void forEachListedName(QStringView source, const NameListAssignment& list,
                       const std::function<void(QStringView)>& each);

// Whether a trimmed string of a list is a name: a letter, then letters, marks, blanks,
// apostrophes, dots and hyphens. A list's other strings are patterns of names
// ("{{firstName}} {{lastName}}").
bool shapedAsName(QStringView name);

// The words of a language that stand for no one: its articles, pronouns, prepositions and
// conjunctions ("Sie", "Les", "El", "Die"), in lower case, which a given name that is spelt the
// same never is. Empty for a language not listed.
const QSet<QString>& functionWordsOf(const QString& language);

}  // namespace zintu::ai
