#include "ai/NameLists.h"

#include "ai/AffixDictionary.h"

#include "framework/ByteReader.h"

#include "textcodec/SpellingDictionaries.h"
#include "textcodec/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QVarLengthArray>

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <hunspell/hunspell.hxx>

#include <unicode/uvernum.h>

#include <algorithm>
#include <cstring>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <mutex>

namespace zintu::ai {

namespace {

// Where the place names of Debian's geonames data are installed.
const QString kLocales = QStringLiteral("/usr/share/locale/");

// How many words' stems each list finds over the few lines they can come from before it builds
// Hunspell over the whole list (a few times the cost of one such word, for a list with many rules).
constexpr int kFewLineStems = 8;

// The name Debian's catalogues give a language that CLD2 names otherwise.
QString installedName(const QString& language) { return language == u"no" ? QStringLiteral("nb") : language; }

// Appends to `units` the names of the places one language writes, one after another, and to
// `spans` where each starts and its length.
void placeNames(const QString& language, std::vector<char16_t>& units,
                std::vector<std::pair<size_t, size_t>>& spans) {
    const auto add = [&](QStringView name) {
        spans.emplace_back(units.size(), size_t(name.size()));
        units.insert(units.end(), name.utf16(), name.utf16() + name.size());
    };
    // The same in every language: read once.
    static const QStringList zoneCities = [] {
        QStringList cities;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
            UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
        for (const icu::UnicodeString* id = zones && U_SUCCESS(status) ? zones->snext(status) : nullptr;
             id && U_SUCCESS(status); id = zones->snext(status)) {
            const QString zone = fromIcu(*id);
            const qsizetype slash = zone.lastIndexOf(u'/');
            if (slash > 0) cities.append(zone.mid(slash + 1).replace(u'_', u' '));
        }
        return cities;
    }();
    for (const QString& city : zoneCities) add(city);
    // The translations of a gettext catalogue: a count, and two tables of lengths and offsets.
    QFile catalogue(kLocales + installedName(language) + QStringLiteral("/LC_MESSAGES/geonames.mo"));
    if (!catalogue.open(QIODevice::ReadOnly)) return;
    const QByteArray mo = catalogue.readAll();
    const auto word = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 4 > mo.size()) return 0;
        return quint32(uchar(mo.at(at))) | quint32(uchar(mo.at(at + 1))) << 8 |
               quint32(uchar(mo.at(at + 2))) << 16 | quint32(uchar(mo.at(at + 3))) << 24;
    };
    if (word(0) != 0x950412de) return;
    const quint32 count = word(8), translations = word(16);
    for (quint32 i = 0; i < count && translations + 8 * qsizetype(i) + 8 <= mo.size(); ++i) {
        const quint32 length = word(translations + 8 * qsizetype(i)),
                      offset = word(translations + 8 * qsizetype(i) + 4);
        if (length < 2 || qsizetype(offset) + length > mo.size()) continue;
        const char* const bytes = mo.constData() + offset;
        // Most names are ASCII, widened as they stand; the others decoded.
        if (std::all_of(bytes, bytes + length, [](char b) { return uchar(b) < 0x80; })) {
            spans.emplace_back(units.size(), size_t(length));
            units.insert(units.end(), bytes, bytes + length);
        } else {
            add(QString::fromUtf8(bytes, qsizetype(length)));
        }
    }
}

}  // namespace

bool capitalisesNouns(const QString& language) { return language == u"de" || language == u"lb"; }

namespace {

bool upperLatin1(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

// Whether a character of the first plane lowers to one other character, as Qt lowers it: all
// but the surrogates and dotted İ, which lowers to two.
bool lowersToOne(char16_t c) { return !QChar::isSurrogate(c) && c != 0x0130; }

// A word lowered one character for one into `out` (as many units as the word), as Qt lowers it:
// Latin-1 without its tables, which are most words of the letters, and the rest of the first
// plane by the character, where Qt's lowering of a whole string cost hundreds of instructions a
// word. False for a word with a character beyond the first plane or one that lowers to two.
bool lowerInto(QStringView word, char16_t* out) {
    const char16_t* const units = word.utf16();
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = units[i];
        if (c < 0x100) {
            out[i] = upperLatin1(c) ? char16_t(c + 0x20) : c;
        } else {
            if (!lowersToOne(c)) return false;
            out[i] = char16_t(QChar::toLower(char32_t(c)));
        }
    }
    return true;
}

// lowerInto's word as a string, the same string where nothing in it lowers; null where lowerInto
// is false.
std::optional<QString> lowerOneForOne(const QString& word) {
    const char16_t* const units = reinterpret_cast<const char16_t*>(word.constData());
    const qsizetype size = word.size();
    qsizetype first = 0;
    for (; first < size; ++first) {
        const char16_t c = units[first];
        if (c < 0x100 ? upperLatin1(c) : !lowersToOne(c) || QChar::toLower(char32_t(c)) != c) break;
    }
    if (first == size) return word;
    QString lower = word;
    char16_t* const out = reinterpret_cast<char16_t*>(lower.data());
    if (!lowerInto(QStringView(out + first, size - first), out + first)) return std::nullopt;
    return lower;
}

// Whether a language lowers dotted İ to i and dotless I to ı.
bool dottedI(const QString& language) { return language == u"tr" || language == u"az"; }

}  // namespace

QString lowerIn(const QString& word, const QString& language) {
    const bool dotted = dottedI(language);
    if (!dotted || !word.contains(u'I'))
        if (std::optional<QString> lower = lowerOneForOne(word)) return *std::move(lower);
    if (!dotted) return word.toLower();
    QString lower = word;
    // Dotted İ lowers to i, dotless I to ı; the rest as everywhere.
    lower.replace(QChar(0x0130), QChar(u'i')).replace(QChar(u'I'), QChar(0x0131));
    return lower.toLower();
}

const Lexicon* Lexicon::of(const QString& language) {
    static std::mutex mutex;
    // Kept to the process's end and never taken apart: freeing a dictionary's hundreds of
    // thousands of entries one by one cost a run that read a few languages a second at exit.
    static auto& lists = *new std::map<QString, std::unique_ptr<Lexicon>>;
    // English first: a language that capitalises its nouns learns from it which of its own
    // capitalised entries are names.
    const Lexicon* english = language == u"en" ? nullptr : of(QStringLiteral("en"));
    const std::lock_guard lock(mutex);
    auto found = lists.find(language);
    if (found == lists.end()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        found = lists
                    .emplace(language,
                             open(language, english,
                                  cache.isEmpty() ? QString() : cache + QStringLiteral("/zintu/word-lists")))
                    .first;
    }
    return found->second.get();
}

Lexicon::~Lexicon() = default;

QStringView Lexicon::WordSet::at(uint32_t start) const {
    const size_t length = size_t(m_units[start]) << 16 | m_units[start + 1];
    return QStringView(m_units.data() + start + 2, qsizetype(length));
}

size_t Lexicon::WordSet::find(QStringView word, size_t hash) const {
    const size_t mask = m_slots.size() - 1;
    size_t slot = hash & mask;
    while (m_slots[slot] != 0 && at(m_slots[slot] - 1) != word) slot = (slot + 1) & mask;
    return slot;
}

bool Lexicon::WordSet::contains(QStringView word) const {
    return !m_slots.empty() && m_slots[find(word, qHash(word))] != 0;
}

void Lexicon::WordSet::insert(QStringView word) {
    // Starts are 32 bits: no installed list comes near that many units.
    if (m_builtUnits.size() + 2 + size_t(word.size()) >= 0xFFFFFFFF) return;
    // Kept at most half full, so that a word's probe ends soon.
    if (2 * (m_size + 1) > m_builtSlots.size()) {
        std::vector<uint32_t> slots(std::max<size_t>(64, 2 * m_builtSlots.size()), 0);
        std::swap(slots, m_builtSlots);
        m_slots = m_builtSlots;
        for (const uint32_t start : slots)
            if (start != 0) m_builtSlots[find(at(start - 1), qHash(at(start - 1)))] = start;
    }
    const size_t slot = find(word, qHash(word));
    if (m_builtSlots[slot] != 0) return;
    const size_t start = m_builtUnits.size();
    m_builtUnits.push_back(char16_t(size_t(word.size()) >> 16));
    m_builtUnits.push_back(char16_t(size_t(word.size()) & 0xFFFF));
    m_builtUnits.insert(m_builtUnits.end(), word.utf16(), word.utf16() + word.size());
    m_units = m_builtUnits;
    m_builtSlots[slot] = uint32_t(start + 1);
    ++m_size;
}

void Lexicon::WordSet::write(QByteArray& out) const {
    const auto put = [&](uint64_t value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    put(m_size);
    put(m_slots.size());
    put(m_units.size());
    out.append(reinterpret_cast<const char*>(m_slots.data()), qsizetype(m_slots.size_bytes()));
    out.append(reinterpret_cast<const char*>(m_units.data()), qsizetype(m_units.size_bytes()));
}

bool Lexicon::WordSet::read(ByteReader& in) {
    const auto size = in.take<uint64_t>(), slotCount = in.take<uint64_t>(), unitCount = in.take<uint64_t>();
    // A probe must meet an empty slot, and every word must lie within the units.
    if (!in.ok() || (slotCount & (slotCount - 1)) != 0 || 2 * size > slotCount || unitCount >= 0xFFFFFFFF ||
        slotCount > uint64_t(in.left()) || unitCount > uint64_t(in.left()))
        return false;
    const uint32_t* slots = in.array<uint32_t>(qsizetype(slotCount));
    const char16_t* units = in.array<char16_t>(qsizetype(unitCount));
    if (!in.ok()) return false;
    size_t used = 0;
    for (size_t i = 0; i < slotCount; ++i) {
        if (slots[i] == 0) continue;
        const uint64_t start = slots[i] - 1;
        if (start + 2 > unitCount ||
            start + 2 + (uint64_t(units[start]) << 16 | units[start + 1]) > unitCount)
            return false;
        ++used;
    }
    if (used != size) return false;
    m_size = size;
    m_slots = std::span<const uint32_t>(slots, size_t(slotCount));
    m_units = std::span<const char16_t>(units, size_t(unitCount));
    return true;
}

WordFacts Lexicon::facts(const QString& word) const {
    {
        const std::shared_lock lock(m_mutex);
        if (const auto found = m_known.constFind(word); found != m_known.constEnd()) return *found;
    }
    const WordFacts facts = lookUp(word);
    const std::unique_lock lock(m_mutex);
    // Words of one text repeat: what was looked up once is kept, up to a bound.
    if (m_known.size() >= kKeep) m_known.clear();
    m_known.insert(word, facts);
    return facts;
}

WordFacts Lexicon::lookUp(const QString& word) const {
    WordFacts facts;
    const QString lower = lowerIn(word, m_language);
    for (const auto& dictionary : m_dictionaries) {
        const std::optional<std::string> as = dictionary->encoded(word);
        const std::optional<std::string> lowerAs = dictionary->encoded(lower);
        facts.known = facts.known || (as && dictionary->spell(word, *as));
        facts.ordinary = facts.ordinary || (lowerAs && dictionary->spell(lower, *lowerAs));
    }
    facts.properNoun = m_properNouns.contains(word) || (facts.known && !facts.ordinary && !m_nouns);
    // A noun of a language that capitalises them is an ordinary word, unless it is listed as a name.
    if (m_nouns && facts.known && !m_properNouns.contains(word)) facts.ordinary = true;
    return facts;
}

bool Lexicon::nameOnly(const QString& word) const {
    // What lookUp tells, the word as written asked only where its lower case is no word.
    const QString lower = lowerIn(word, m_language);
    for (const auto& dictionary : m_dictionaries)
        if (const std::optional<std::string> lowerAs = dictionary->encoded(lower);
            lowerAs && dictionary->spell(lower, *lowerAs))
            return false;
    if (m_nouns) return m_properNouns.contains(word);
    if (m_properNouns.contains(word)) return true;
    for (const auto& dictionary : m_dictionaries)
        if (const std::optional<std::string> as = dictionary->encoded(word);
            as && dictionary->spell(word, *as))
            return true;
    return false;
}

QStringList Lexicon::stems(const QString& word) const {
    const auto known = [&]() -> std::optional<QStringList> {
        const std::shared_lock lock(m_mutex);
        if (const auto found = m_stems.constFind(word); found != m_stems.constEnd()) return *found;
        return std::nullopt;
    };
    if (std::optional<QStringList> found = known()) return *std::move(found);
    // A word's stems are found by one thread: the others that ask for it at once wait for its
    // answer rather than each building Hunspell over the word's lines again.
    const std::lock_guard finding(m_stemsMutex);
    if (std::optional<QStringList> found = known()) return *std::move(found);
    QStringList all;
    for (const auto& dictionary : m_dictionaries) {
        const std::optional<std::string> as = dictionary->encoded(word);
        if (!as) continue;
        for (const std::string& stem : dictionary->stems(word, *as)) all.append(dictionary->decoded(stem));
    }
    const std::unique_lock lock(m_mutex);
    if (m_stems.size() >= kKeep) m_stems.clear();
    m_stems.insert(word, all);
    return all;
}

Hunspell& Lexicon::Dictionary::whole() const {
    if (!hunspell)
        hunspell = std::make_unique<Hunspell>(QFile::encodeName(base + QStringLiteral(".aff")).constData(),
                                              QFile::encodeName(base + QStringLiteral(".dic")).constData());
    return *hunspell;
}

bool Lexicon::Dictionary::spell(const QString& word, const std::string& as) const {
    if (reading) {
        const AffixDictionary::Spelling spelt = reading->spell(word);
        if (spelt != AffixDictionary::Spelling::unsure) return spelt == AffixDictionary::Spelling::right;
    }
    const std::lock_guard lock(hunspellMutex);
    return whole().spell(as);
}

std::vector<std::string> Lexicon::Dictionary::stems(const QString& word, const std::string& as) const {
    const std::optional<QByteArray> lines = reading ? reading->linesForStems(word) : std::nullopt;
    if (lines && lines->isEmpty()) return {};
    if (lines && fewLineStems.fetch_add(1) < kFewLineStems) {
        // Hunspell over the lines of the roots the word can come from and the rules those roots
        // can take: its analysis reads no other, and building it reads these, not the whole list
        // and the whole affix file.
        const auto written = [](const QByteArray& bytes) {
            const int fd = memfd_create("zintu-stems", MFD_CLOEXEC);
            if (fd < 0) return -1;
            QFile file;
            if (file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) &&
                file.write(bytes) == bytes.size() && file.flush())
                return fd;
            ::close(fd);
            return -1;
        };
        const int dic = written(*lines);
        const int aff = dic >= 0 ? written(reading->rulesFor(*lines)) : -1;
        const auto closeFds = qScopeGuard([&] {
            if (dic >= 0) ::close(dic);
            if (aff >= 0) ::close(aff);
        });
        if (aff >= 0) {
            Hunspell few(QByteArray("/proc/self/fd/" + QByteArray::number(aff)).constData(),
                         QByteArray("/proc/self/fd/" + QByteArray::number(dic)).constData());
            return few.stem(as);
        }
    }
    const std::lock_guard lock(hunspellMutex);
    return whole().stem(as);
}

// Whether the language writes the letter (in either case) in any word of its list.
bool Lexicon::writes(QChar letter) const {
    const char16_t lower = letter.toLower().unicode();
    return lower < m_alphabet.size() ? bool(m_alphabet[lower]) : m_letters.contains(QChar(lower));
}

QString Lexicon::Dictionary::decoded(const std::string& word) const {
    if (utf8) return QString::fromStdString(word);
    QString out;
    out.reserve(qsizetype(word.size()));
    for (const char byte : word) out += characters.at(uchar(byte));
    return out;
}

std::optional<std::string> Lexicon::Dictionary::encoded(const QString& word) const {
    if (utf8) return word.toStdString();
    std::string out;
    for (const QChar c : word) {
        const auto byte = bytes.constFind(c);
        if (byte == bytes.constEnd()) return std::nullopt;
        out += *byte;
    }
    return out;
}

Lexicon::Lexicon(const QString& language, bool nouns) : m_language(language), m_nouns(nouns) {}

namespace {

// Four bytes that begin a compiled list, the last of them its layout's version: raised whenever
// what is written changes. (Its stamp names the program's libraries too, so that a rebuilt
// program reads none of another's.)
constexpr char kCompiledMagic[4] = {'Z', 'W', 'L', '2'};

// What a compiled list was made from, which a later process must find the same to read it: each
// file's identity, size and time, the program's own libraries that read them, the versions of Qt
// and ICU whose case tables it used, and the hashes it placed its words by, which may differ
// between machines that share a home folder.
QByteArray compiledStamp(const QString& language, const QStringList& bases, const QStringList& englishBases) {
    QByteArray stamp = "language " + language.toUtf8() + '\n';
    const auto file = [&](const QByteArray& path) {
        struct stat status {};
        if (::stat(path.constData(), &status) != 0) {
            stamp += "missing " + path + '\n';
            return;
        }
        stamp += path + ' ' + QByteArray::number(qulonglong(status.st_dev)) + ' ' +
                 QByteArray::number(qulonglong(status.st_ino)) + ' ' +
                 QByteArray::number(qlonglong(status.st_size)) + ' ' +
                 QByteArray::number(qlonglong(status.st_mtim.tv_sec)) + '.' +
                 QByteArray::number(qlonglong(status.st_mtim.tv_nsec)) + '\n';
    };
    const auto library = [&](const void* code) {
        Dl_info info{};
        if (dladdr(code, &info) != 0 && info.dli_fname) file(QByteArray(info.dli_fname));
    };
    library(reinterpret_cast<const void*>(&capitalisesNouns));
    library(reinterpret_cast<const void*>(&forEachCapitalisedEntry));
    for (const QStringList& list : {bases, englishBases}) {
        stamp += "lists\n";
        for (const QString& base : list) {
            file(QFile::encodeName(base + QStringLiteral(".dic")));
            file(QFile::encodeName(base + QStringLiteral(".aff")));
        }
    }
    stamp += QByteArray("Qt ") + qVersion() + " ICU " U_ICU_VERSION "\n";
    stamp += "hashes " + QByteArray::number(qulonglong(qHash(QStringView(u"Straße İstanbul")))) + ' ' +
             QByteArray::number(qulonglong(std::hash<std::string_view>()("Straße İstanbul"))) + '\n';
    return stamp;
}

void putAligned(QByteArray& out, qsizetype alignment) {
    while (out.size() % alignment != 0) out.append('\0');
}

}  // namespace

std::unique_ptr<Lexicon> Lexicon::open(const QString& language, const Lexicon* english,
                                       const QString& cacheFolder) {
    auto lexicon = std::unique_ptr<Lexicon>(new Lexicon(language, capitalisesNouns(language)));
    // The language's dictionaries: the one of the country it is most spoken in, then one of its
    // other spellings (Brazilian and European Portuguese).
    const QStringList bases = spellingDictionaries(language).mid(0, 2);
    if (bases.isEmpty()) return nullptr;
    // Only a language code names a compiled list: nothing else reaches a path.
    static const QRegularExpression code(QStringLiteral("^[a-z]{2,3}(-[A-Za-z]{2,8})?$"));
    const bool kept = !cacheFolder.isEmpty() && code.match(language).hasMatch();
    const QString path = kept ? cacheFolder + u'/' + language + QStringLiteral(".lists") : QString();
    // What a noun-capitalising language keeps of its entries depends on English's list too.
    const QByteArray stamp = kept ? compiledStamp(language, bases,
                                                  lexicon->m_nouns && english
                                                      ? spellingDictionaries(QStringLiteral("en")).mid(0, 2)
                                                      : QStringList())
                                  : QByteArray();
    if (!kept || !lexicon->readCompiled(path, bases, stamp)) {
        lexicon = std::unique_ptr<Lexicon>(new Lexicon(language, capitalisesNouns(language)));
        lexicon->build(bases, english);
        if (lexicon->m_dictionaries.empty()) return nullptr;
        if (kept) lexicon->writeCompiled(path, stamp);
    }
    return lexicon;
}

std::unique_ptr<Lexicon::Dictionary> Lexicon::dictionaryAt(const QString& base) const {
    const QString dic = base + QStringLiteral(".dic");
    if (!QFileInfo(dic).isReadable()) return nullptr;
    auto dictionary = std::make_unique<Dictionary>();
    dictionary->base = base;
    const QByteArray declared = spellingCharset(base);
    if (!declared.isEmpty() && declared != "UTF-8") {
        // A single-byte character set: each character's byte, read by the one decoder.
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b) all[b] = char(b);
        const std::optional<QString> table = decodeDeclaredText(all, declared, TextFallback::refuse);
        if (!table || table->size() != 256) return nullptr;
        dictionary->utf8 = false;
        dictionary->characters = *table;
        for (int b = 1; b < 256; ++b) dictionary->bytes.insert(table->at(b), char(b));
    }
    return dictionary;
}

void Lexicon::build(const QStringList& bases, const Lexicon* english) {
    // For a noun-capitalising language: how often the capitalised entries of each set of affix
    // flags are names in English, so that the sets that mark its names are told apart.
    QHash<QString, std::pair<int, int>> flagsSeen;   // entries, of which English names
    QList<std::pair<QString, QString>> capitalised;  // entry, flags
    for (const QString& base : bases) {
        std::unique_ptr<Dictionary> dictionary = dictionaryAt(base);
        if (!dictionary) continue;
        const QByteArray declared = spellingCharset(base);
        // A list not read in place is left to Hunspell, built over it the first time it is asked.
        dictionary->reading = AffixDictionary::open(base, dictionary->characters, m_language);
        // The list's capitalised entries: proper nouns, and a few words that are also symbols
        // or abbreviations ("In", "As"); in German every noun besides.
        std::bitset<0x10000> units;
        const bool read =
            forEachCapitalisedEntry(base, declared, units, [&](QStringView entry, QStringView flags) {
                if (!m_nouns)
                    m_properNouns.insert(entry);
                else
                    capitalised.append({entry.toString(), flags.toString()});
            });
        // Each character's lower case is looked up once: a list's millions of letters are a few
        // dozen characters.
        for (size_t unit = 0; unit < units.size(); ++unit) {
            if (!units[unit]) continue;
            const QChar c = QChar(char16_t(unit));
            const char16_t lower = c.toLower().unicode();
            if (lower < m_alphabet.size())
                m_alphabet[lower] = true;
            else if (c.isLetter())
                m_letters.insert(QChar(lower));
        }
        if (!read) continue;
        m_dictionaries.push_back(std::move(dictionary));
    }
    if (!m_nouns || !english) return;
    int names = 0;
    for (const auto& [entry, flags] : capitalised) {
        // (Not kept among English's words: these are the list's, looked at once.)
        auto& [entries, englishNames] = flagsSeen[flags];
        ++entries;
        if (english->nameOnly(entry)) ++englishNames, ++names;
    }
    // A set of flags whose entries are names in English four times as often as the list's
    // capitalised entries are on the whole marks the list's names.
    const double overall = capitalised.isEmpty() ? 1 : double(names) / double(capitalised.size());
    for (const auto& [entry, flags] : capitalised) {
        const auto& [entries, englishNames] = flagsSeen[flags];
        if (entries >= 50 && englishNames >= 4 * overall * entries) m_properNouns.insert(entry);
    }
}

// A compiled list: the magic and version, the stamp of what it was made from, a checksum of the
// body and its length, then the body at an 8-byte boundary: the alphabet, the letters beyond it,
// the proper nouns, and each dictionary's base and in-place index. Every table is aligned for its
// values where the file is mapped.
void Lexicon::writeCompiled(const QString& path, const QByteArray& stamp) const {
    QByteArray out(kCompiledMagic, sizeof(kCompiledMagic));
    const auto put = [&](auto value) { out.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
    put(uint32_t(stamp.size()));
    out += stamp;
    putAligned(out, 8);
    const qsizetype head = out.size();
    put(uint64_t(0));  // the checksum and the body's length, once it is written
    put(uint64_t(0));
    const qsizetype body = out.size();
    for (size_t byte = 0; byte < m_alphabet.size() / 8; ++byte) {
        uchar bits = 0;
        for (size_t bit = 0; bit < 8; ++bit) bits |= uchar(m_alphabet[byte * 8 + bit]) << bit;
        out.append(char(bits));
    }
    put(uint32_t(m_letters.size()));
    for (const QChar letter : m_letters) put(letter.unicode());
    putAligned(out, 8);
    m_properNouns.write(out);
    putAligned(out, 8);
    put(uint32_t(m_dictionaries.size()));
    for (const auto& dictionary : m_dictionaries) {
        const QByteArray base = dictionary->base.toUtf8();
        put(uint32_t(base.size()));
        out += base;
        put(uint8_t(dictionary->reading ? 1 : 0));
        putAligned(out, 8);
        const QByteArray index = dictionary->reading ? dictionary->reading->index() : QByteArray();
        put(uint64_t(index.size()));
        out += index;
        putAligned(out, 8);
    }
    const QByteArrayView written = QByteArrayView(out).sliced(body);
    const uint64_t checksum =
        std::hash<std::string_view>()(std::string_view(written.data(), size_t(written.size())));
    const uint64_t length = uint64_t(written.size());
    std::memcpy(out.data() + head, &checksum, sizeof(checksum));
    std::memcpy(out.data() + head + 8, &length, sizeof(length));
    // Written whole or not at all: a process that reads it meanwhile maps the one before, and a
    // full disk leaves no part of one.
    if (!QDir().mkpath(QFileInfo(path).path())) return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(out) == out.size()) file.commit();
}

bool Lexicon::readCompiled(const QString& path, const QStringList& bases, const QByteArray& stamp) {
    auto compiled = std::make_unique<QFile>(path);
    if (!compiled->open(QIODevice::ReadOnly) || compiled->size() < 64) return false;
    const uchar* mapped = compiled->map(0, compiled->size());
    if (!mapped) return false;
    const QByteArrayView all(reinterpret_cast<const char*>(mapped), compiled->size());
    ByteReader in(all);
    if (in.bytes(sizeof(kCompiledMagic)) != QByteArrayView(kCompiledMagic, sizeof(kCompiledMagic)))
        return false;
    if (in.bytes(in.take<uint32_t>()) != stamp || !in.ok()) return false;
    in.align(8);
    const auto checksum = in.take<uint64_t>(), length = in.take<uint64_t>();
    if (!in.ok() || length != uint64_t(in.left())) return false;
    const QByteArrayView body = all.sliced(in.at());
    if (std::hash<std::string_view>()(std::string_view(body.data(), size_t(body.size()))) != checksum)
        return false;
    const QByteArrayView alphabet = in.bytes(qsizetype(m_alphabet.size() / 8));
    if (!in.ok()) return false;
    for (size_t bit = 0; bit < m_alphabet.size(); ++bit)
        m_alphabet[bit] = (uchar(alphabet[bit / 8]) >> (bit % 8)) & 1;
    const auto letters = in.take<uint32_t>();
    for (uint32_t i = 0; in.ok() && i < letters; ++i) m_letters.insert(QChar(in.take<char16_t>()));
    in.align(8);
    if (!in.ok() || !m_properNouns.read(in)) return false;
    in.align(8);
    const auto count = in.take<uint32_t>();
    if (!in.ok() || count == 0 || count > uint32_t(bases.size())) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const QString base = QString::fromUtf8(in.bytes(in.take<uint32_t>()));
        const bool reading = in.take<uint8_t>() != 0;
        in.align(8);
        const QByteArrayView index = in.bytes(qsizetype(in.take<uint64_t>()));
        in.align(8);
        if (!in.ok() || !bases.contains(base)) return false;
        std::unique_ptr<Dictionary> dictionary = dictionaryAt(base);
        if (!dictionary) return false;
        if (reading) {
            dictionary->reading = AffixDictionary::open(base, dictionary->characters, m_language, index);
            if (!dictionary->reading) return false;
        }
        m_dictionaries.push_back(std::move(dictionary));
    }
    if (in.left() != 0) return false;
    m_compiled = std::move(compiled);
    return true;
}

WordFacts WordJudge::facts(const QString& word) const {
    if (!english) return ownFacts(word);
    // A Turkish word borrowed from English is written with a dotted capital ("İnternet").
    const bool dotted = (language == u"tr" || language == u"az") && word.contains(QChar(0x0130));
    const WordFacts inEnglish = english->facts(dotted ? QString(word).replace(QChar(0x0130), u'I') : word);
    if (lexicons.size() < 2) return inEnglish;
    WordFacts own = ownFacts(word);
    if (!own.known) return inEnglish;
    own.properNoun = own.properNoun || (inEnglish.properNoun && !inEnglish.ordinary);
    // A word the own list has with its capital only, which English has as a common word too and
    // which no one bears as a given name, is a common noun the list writes so ("İnternet").
    if (own.properNoun && !own.ordinary && inEnglish.ordinary &&
        !GivenNames::shared().holds(word, language)) {
        own.ordinary = true;
        own.properNoun = false;
    }
    return own;
}

WordFacts WordJudge::ownFacts(const QString& word) const {
    WordFacts all;
    for (size_t i = english ? 1 : 0; i < lexicons.size(); ++i) {
        const WordFacts facts = lexicons[i]->facts(word);
        all.known = all.known || facts.known;
        all.properNoun = all.properNoun || facts.properNoun;
        all.ordinary = all.ordinary || facts.ordinary;
    }
    return all;
}

bool WordJudge::writtenInOwnLetters(QStringView word) const {
    return std::all_of(word.begin(), word.end(), [&](QChar c) {
        return !c.isLetter() || std::any_of(lexicons.begin(), lexicons.end(),
                                            [&](const Lexicon* lexicon) { return lexicon->writes(c); });
    });
}

const Gazetteer& Gazetteer::of(const QString& language) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<Gazetteer>> all;
    const std::lock_guard lock(mutex);
    auto& one = all[language];
    if (!one) one = std::make_unique<Gazetteer>(language);
    return *one;
}

Gazetteer::Gazetteer(const QString& language) {
    const icu::Locale in(language.toStdString().c_str());
    for (const char* const* code = icu::Locale::getISOCountries(); *code; ++code) {
        icu::UnicodeString name;
        icu::Locale(nullptr, *code).getDisplayCountry(in, name);
        if (name.length() < 2) continue;
        const QString country = fromIcu(name);
        countries.insert(country);
        if (country.size() >= 4 && !country.contains(u' '))
            m_countriesByStart[country.left(4)].append(country);
    }
    std::vector<std::pair<size_t, size_t>> spans;
    placeNames(language, m_placeUnits, spans);
    places.reserve(qsizetype(spans.size()));
    for (const auto& [start, length] : spans)
        places.insert(QStringView(m_placeUnits.data() + start, qsizetype(length)));
}

}  // namespace zintu::ai

namespace zintu::ai {

namespace {

// Where the person providers of the fake-data libraries are installed, one folder a locale, each
// listing its names: Debian's python3-fake-factory as Python tuples or ordered dictionaries
// ("de_DE/__init__.py": first_names, last_names), and php-faker, whose lists hold many given names
// and surnames the other's lack ("da_DK/Person.php": $firstNameMale, $lastName), as PHP arrays.
struct PersonProviders {
    QString folder, file;
    NameListAssignment givenNames, surnames;
};
const PersonProviders kPersonProviders[] = {
    {QStringLiteral("/usr/lib/python3/dist-packages/faker/providers/person/"),
     QStringLiteral("__init__.py"),
     {{}, QStringLiteral("first_names"), {}},
     {{}, QStringLiteral("last_names"), {}}},
    // (Not the lists of Chinese syllables that Malaysian names are built of, "Git", "Show".)
    {QStringLiteral("/usr/share/php/Faker/Provider/"),
     QStringLiteral("Person.php"),
     {{QStringLiteral("protected "), QStringLiteral("public "), QStringLiteral("private ")},
      QStringLiteral("static $firstName"),
      QStringLiteral("Chinese")},
     {{QStringLiteral("protected "), QStringLiteral("public "), QStringLiteral("private ")},
      QStringLiteral("static $lastName"),
      QStringLiteral("Chinese")}},
};

bool blank(QChar c) { return c == u' ' || c == u'\t'; }
bool asciiWord(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// Where the assignment of `list` that the line starting at `line` makes ends, just after its
// "="; -1 where the line makes none. A modifier is tried before none, in the order listed.
qsizetype assignmentEnd(QStringView source, qsizetype line, const NameListAssignment& list) {
    qsizetype at = line;
    while (at < source.size() && blank(source[at])) ++at;
    if (at == line) return -1;
    const auto endFrom = [&](qsizetype variable) -> qsizetype {
        if (!source.sliced(variable).startsWith(list.variable)) return -1;
        qsizetype end = variable + list.variable.size();
        const qsizetype rest = end;
        while (end < source.size() && asciiWord(source[end])) ++end;
        if (!list.excluded.isEmpty() && source.sliced(rest, end - rest).contains(list.excluded)) return -1;
        while (end < source.size() && blank(source[end])) ++end;
        return end < source.size() && source[end] == u'=' ? end + 1 : -1;
    };
    for (const QString& modifier : list.modifiers)
        if (source.sliced(at).startsWith(modifier))
            if (const qsizetype end = endFrom(at + modifier.size()); end >= 0) return end;
    return endFrom(at);
}

}  // namespace

void forEachListedName(QStringView source, const NameListAssignment& list,
                       const std::function<void(QStringView)>& each) {
    for (qsizetype line = 0; line < source.size();) {
        const qsizetype next = source.indexOf(u'\n', line);
        const qsizetype assigned = assignmentEnd(source, line, list);
        line = next < 0 ? source.size() : next + 1;
        if (assigned < 0) continue;
        int depth = 0;
        bool opened = false;
        for (qsizetype i = assigned; i < source.size(); ++i) {
            const QChar c = source[i];
            if (c == u'(' || c == u'[' || c == u'{') {
                ++depth;
                opened = true;
            } else if (c == u')' || c == u']' || c == u'}') {
                if (--depth <= 0) break;
            } else if (c == u'\n' && depth == 0) {
                break;
            } else if (c == u'#' || (c == u'/' && i + 1 < source.size() && source[i + 1] == u'/')) {
                while (i < source.size() && source[i] != u'\n') ++i;
                --i;
            } else if (c == u'\'' || c == u'"') {
                qsizetype j = i + 1;
                bool escaped = false;
                for (; j < source.size() && source[j] != c && source[j] != u'\n'; ++j) {
                    if (source[j] == u'\\' && j + 1 < source.size()) {
                        escaped = true;
                        ++j;
                    }
                }
                // Most literals are taken as they stand; one with escapes a character at a time.
                if (!escaped) {
                    const QStringView literal = source.sliced(i + 1, j - i - 1);
                    if (opened && !literal.isEmpty()) each(literal.trimmed());
                } else {
                    QString literal;
                    for (qsizetype k = i + 1; k < j; ++k) {
                        if (source[k] == u'\\' && k + 1 < source.size()) ++k;
                        literal += source[k];
                    }
                    if (opened && !literal.isEmpty()) each(QStringView(literal).trimmed());
                }
                i = j;
            }
        }
    }
}

bool shapedAsName(QStringView name) {
    // Most names are of Latin letters (those of Latin-1 and Latin Extended-A and -B, every one a
    // letter), told without Unicode's tables.
    const auto latin = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
    };
    const auto sign = [](char32_t c) {
        return c == u' ' || c == u'\'' || c == u'.' || c == u'-' || c == 0x2019;
    };
    bool first = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (latin(char16_t(c)) || (!first && sign(c))) {
            first = false;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name[++i].unicode());
        const QChar::Category category = QChar::category(c);
        const bool letter = category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other;
        const bool mark = category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing;
        if (!(letter || (!first && mark))) return false;
        first = false;
    }
    return !first;
}

struct GivenNames::Both {
    Both();
    GivenNames given, surnames;
};

const GivenNames& GivenNames::shared() { return both().given; }

const GivenNames& GivenNames::surnames() { return both().surnames; }

const GivenNames::Both& GivenNames::both() {
    static const Both lists;
    return lists;
}

GivenNames::Both::Both() {
    // Where each name of a list starts in its units, and its length.
    std::vector<std::pair<qsizetype, qsizetype>> givenSpans, surnameSpans;
    // As the locale's own language folds its case, and as most others do, so that a Turkish text
    // and an English one both find "Işıl" and "Isabel".
    const auto add = [](GivenNames& list, std::vector<std::pair<qsizetype, qsizetype>>& spans,
                        QStringView name, const QString& language) {
        std::vector<char16_t>& units = list.m_units;
        const size_t start = units.size();
        units.resize(start + size_t(name.size()));
        if (!language.isEmpty() || !lowerInto(name, units.data() + start)) {
            const QString lower = lowerIn(name.toString(), language);
            units.resize(start);
            units.insert(units.end(), lower.utf16(), lower.utf16() + lower.size());
        }
        spans.emplace_back(qsizetype(start), qsizetype(units.size() - start));
    };
    // Both lists from each source, read once.
    for (const PersonProviders& kind : kPersonProviders) {
        const QDir providers(kind.folder);
        for (const QString& locale : providers.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            QFile file(providers.filePath(locale + u'/' + kind.file));
            // A provider's source is tens of kilobytes; a file far larger is no provider.
            if (file.size() > 4 * 1024 * 1024 || !file.open(QIODevice::ReadOnly)) continue;
            const QString language = locale.section(u'_', 0, 0);
            const bool dotted = dottedI(language);
            const QString source = QString::fromUtf8(file.readAll());
            for (const bool isGiven : {true, false}) {
                GivenNames& list = isGiven ? given : surnames;
                auto& spans = isGiven ? givenSpans : surnameSpans;
                // Room for as many names as the source has characters, grown as a vector grows.
                if (const size_t needed = list.m_units.size() + size_t(source.size());
                    needed > list.m_units.capacity())
                    list.m_units.reserve(std::max(needed, 2 * list.m_units.capacity()));
                forEachListedName(source, isGiven ? kind.givenNames : kind.surnames, [&](QStringView name) {
                    if (name.size() < 2 || name.size() > 40 || !shapedAsName(name)) return;
                    add(list, spans, name, QString());
                    if (dotted) add(list, spans, name, language);
                });
            }
        }
    }
    for (const bool isGiven : {true, false}) {
        GivenNames& list = isGiven ? given : surnames;
        const auto& spans = isGiven ? givenSpans : surnameSpans;
        list.m_units.shrink_to_fit();
        list.m_names.reserve(qsizetype(spans.size()));
        for (const auto& [start, length] : spans)
            list.m_names.insert(QStringView(list.m_units.data() + start, length));
    }
}

bool GivenNames::holds(const QString& word, const QString& language) const {
    // Lowered on the stack where lowerIn would lower it one for one, as it does most words.
    if (!dottedI(language) || !word.contains(u'I')) {
        QVarLengthArray<char16_t, 64> lower(word.size());
        if (lowerInto(word, lower.data())) return m_names.contains(QStringView(lower.data(), lower.size()));
    }
    return m_names.contains(QStringView(lowerIn(word, language)));
}

bool Gazetteer::demonym(const QString& word) const {
    static const QSet<QString> endings{"n",     "an",  "ian",  "ese", "ish",  "i",     "er",   "ener", "isch",
                                       "ische", "ais", "aise", "ois", "oise", "ano",   "ana",  "anos", "anas",
                                       "eno",   "ena", "se",   "s",   "ien",  "ienne", "iens", "ns",   "ez"};
    if (word.size() < 4) return false;
    const auto found = m_countriesByStart.constFind(word.left(4));
    if (found == m_countriesByStart.constEnd()) return false;
    for (const QString& country : *found) {
        qsizetype shared = 4;
        while (shared < word.size() && shared < country.size() && word[shared] == country[shared]) ++shared;
        const QString ending = word.mid(shared);
        // A country's name cut short ("Czech" of "Czechia") when five letters or more remain.
        if (ending.isEmpty() ? shared >= 5 && shared < country.size() : endings.contains(ending)) return true;
    }
    return false;
}

}  // namespace zintu::ai

namespace zintu::ai {

const QSet<QString>& functionWordsOf(const QString& language) {
    // Written out rather than learnt from text: the words are few, closed classes that change in
    // no text, and a list learnt by frequency would take the frequent nouns of whatever it read.
    static const QHash<QString, QSet<QString>> byLanguage{
        {"en", {"a",     "an",    "the",   "and", "or",   "but",   "nor",   "of",   "to",    "in",
                "on",    "at",    "by",    "for", "with", "from",  "as",    "into", "onto",  "upon",
                "about", "i",     "you",   "he",  "she",  "it",    "we",    "they", "me",    "him",
                "her",   "us",    "them",  "my",  "your", "his",   "its",   "our",  "their", "this",
                "that",  "these", "those", "who", "whom", "whose", "which", "what", "if",    "than",
                "then",  "there", "here",  "not", "no",   "so",    "yes"}},
        {"de",
         {"der",   "die",   "das",   "den",    "dem",    "des",      "ein",   "eine",  "einen", "einem",
          "einer", "eines", "ich",   "du",     "er",     "sie",      "es",    "wir",   "ihr",   "ihn",
          "ihm",   "ihnen", "ihre",  "ihren",  "ihrem",  "ihrer",    "ihres", "uns",   "unser", "unsere",
          "euch",  "mich",  "dich",  "mir",    "dir",    "sich",     "mein",  "meine", "dein",  "sein",
          "seine", "und",   "oder",  "aber",   "doch",   "denn",     "wenn",  "dass",  "daß",   "als",
          "wie",   "ob",    "weil",  "mit",    "von",    "vom",      "zu",    "zum",   "zur",   "in",
          "im",    "ins",   "an",    "am",     "auf",    "für",      "bei",   "beim",  "nach",  "aus",
          "über",  "unter", "vor",   "hinter", "neben",  "zwischen", "durch", "gegen", "ohne",  "um",
          "bis",   "seit",  "ab",    "nicht",  "kein",   "keine",    "nur",   "auch",  "so",    "ja",
          "nein",  "dies",  "diese", "dieser", "dieses", "jene",     "was",   "wer",   "wo",    "man"}},
        {"fr",
         {"le",    "la",   "les",   "l",    "un",   "une",  "des",   "du",   "de",    "d",   "au",   "aux",
          "je",    "tu",   "il",    "elle", "on",   "nous", "vous",  "ils",  "elles", "me",  "te",   "se",
          "lui",   "leur", "leurs", "mon",  "ma",   "mes",  "ton",   "ta",   "tes",   "son", "sa",   "ses",
          "notre", "nos",  "votre", "vos",  "ce",   "cet",  "cette", "ces",  "qui",   "que", "quoi", "dont",
          "où",    "et",   "ou",    "mais", "donc", "or",   "ni",    "car",  "si",    "en",  "dans", "sur",
          "sous",  "avec", "sans",  "pour", "par",  "chez", "entre", "vers", "pas",   "ne",  "non",  "oui"}},
        {"es", {"el",       "la",       "los",   "las",   "lo",    "un",   "una",   "unos",    "unas",
                "al",       "del",      "yo",    "tú",    "él",    "ella", "usted", "ustedes", "nosotros",
                "nosotras", "vosotros", "ellos", "ellas", "me",    "te",   "se",    "nos",     "os",
                "le",       "les",      "mi",    "mis",   "tu",    "tus",  "su",    "sus",     "nuestro",
                "nuestra",  "este",     "esta",  "estos", "estas", "ese",  "esa",   "esos",    "esas",
                "que",      "quien",    "cual",  "y",     "e",     "o",    "u",     "pero",    "ni",
                "si",       "de",       "en",    "a",     "con",   "sin",  "por",   "para",    "sobre",
                "entre",    "desde",    "hasta", "según", "no",    "sí"}},
        {"it",
         {"il",    "lo",     "la",     "i",      "gli",    "le",     "l",      "un",     "uno",   "una",
          "del",   "dello",  "della",  "dei",    "degli",  "delle",  "al",     "allo",   "alla",  "ai",
          "agli",  "alle",   "io",     "tu",     "lui",    "lei",    "noi",    "voi",    "loro",  "mi",
          "ti",    "si",     "ci",     "vi",     "ne",     "mio",    "mia",    "tuo",    "tua",   "suo",
          "sua",   "nostro", "nostra", "vostro", "questo", "questa", "quello", "quella", "che",   "chi",
          "e",     "ed",     "o",      "ma",     "se",     "di",     "da",     "in",     "con",   "su",
          "per",   "tra",    "fra",    "non",    "sì",     "nel",    "nello",  "nella",  "nei",   "negli",
          "nelle", "sul",    "sullo",  "sulla",  "sui",    "sugli",  "sulle",  "dal",    "dallo", "dalla",
          "dai",   "dagli",  "dalle",  "col",    "coi"}},
        {"nl",
         {"de",   "het",  "een",    "den",  "der", "ik",   "jij",  "je",   "u",   "hij",  "zij",  "ze",
          "wij",  "we",   "jullie", "mij",  "me",  "hem",  "haar", "ons",  "hen", "hun",  "mijn", "jouw",
          "uw",   "zijn", "onze",   "dit",  "dat", "deze", "die",  "wie",  "wat", "en",   "of",   "maar",
          "want", "dus",  "als",    "dan",  "van", "in",   "op",   "aan",  "met", "voor", "naar", "bij",
          "uit",  "over", "onder",  "door", "om",  "tot",  "niet", "geen", "ja",  "nee"}},
        {"pt", {"o",    "a",      "os",    "as",    "um",    "uma",   "uns",   "umas", "do",   "da",
                "dos",  "das",    "no",    "na",    "nos",   "nas",   "ao",    "à",    "eu",   "tu",
                "ele",  "ela",    "você",  "vocês", "nós",   "eles",  "elas",  "me",   "te",   "se",
                "lhe",  "meu",    "minha", "seu",   "sua",   "nosso", "nossa", "este", "esta", "esse",
                "essa", "aquele", "que",   "quem",  "e",     "ou",    "mas",   "nem",  "se",   "de",
                "em",   "com",    "sem",   "por",   "para",  "sobre", "entre", "até",  "não",  "sim",
                "aos",  "às",     "pelo",  "pela",  "pelos", "pelas", "num",   "numa"}},
        {"pl", {"ja",     "ty",    "on",    "ona",  "ono",  "my",  "wy",  "oni",  "one", "mnie", "mi",
                "ciebie", "cię",   "go",    "jego", "jej",  "je",  "nas", "was",  "ich", "im",   "się",
                "mój",    "moja",  "twój",  "nasz", "wasz", "ten", "ta",  "to",   "te",  "ci",   "tamten",
                "który",  "która", "które", "co",   "kto",  "i",   "a",   "albo", "lub", "ale",  "czy",
                "że",     "jeśli", "w",     "we",   "z",    "ze",  "na",  "do",   "od",  "o",    "po",
                "przy",   "przez", "dla",   "bez",  "pod",  "nad", "za",  "u",    "nie", "tak"}},
        {"tr", {"ben",  "sen",   "o",     "biz",  "siz",  "onlar",  "beni",   "seni",  "onu",
                "bizi", "sizi",  "bana",  "sana", "ona",  "bize",   "size",   "benim", "senin",
                "onun", "bizim", "sizin", "bu",   "şu",   "bunlar", "şunlar", "ve",    "veya",
                "ya",   "ama",   "fakat", "ile",  "için", "gibi",   "kadar",  "göre",  "de",
                "da",   "ki",    "mi",    "ne",   "kim",  "değil",  "evet",   "hayır", "bir"}},
        {"sv", {"en",  "ett", "den", "det", "de",   "jag",  "du",  "han", "hon", "vi",    "ni",  "dem", "mig",
                "dig", "sig", "oss", "er",  "min",  "din",  "sin", "vår", "och", "eller", "men", "att", "som",
                "om",  "i",   "på",  "av",  "till", "från", "med", "för", "hos", "inte",  "ja",  "nej"}},
        {"da", {"en",  "et",  "den", "det", "de",  "jeg", "du",  "han",   "hun", "vi",    "i",   "dem",
                "mig", "dig", "sig", "os",  "min", "din", "sin", "vores", "og",  "eller", "men", "at",
                "som", "om",  "på",  "af",  "til", "fra", "med", "for",   "hos", "ikke",  "ja",  "nej"}},
        {"no", {"en",  "ei",  "et",  "den", "det", "de",  "jeg", "du",  "han", "hun",   "vi",  "dere", "dem",
                "meg", "deg", "seg", "oss", "min", "din", "sin", "vår", "og",  "eller", "men", "at",   "som",
                "om",  "i",   "på",  "av",  "til", "fra", "med", "for", "hos", "ikke",  "ja",  "nei"}},
        {"cs",
         {"já",   "ty",  "on",   "ona", "ono", "my",   "vy",  "oni", "mě",    "tě",    "se",    "si", "jeho",
          "její", "náš", "váš",  "ten", "ta",  "to",   "ti",  "ty",  "který", "která", "které", "co", "kdo",
          "a",    "i",   "nebo", "ale", "že",  "když", "v",   "ve",  "z",     "ze",    "na",    "do", "od",
          "o",    "po",  "při",  "pro", "bez", "pod",  "nad", "za",  "u",     "ne",    "ano"}},
    };
    static const QSet<QString> none;
    const auto found =
        byLanguage.constFind(language == u"nb" || language == u"nn" ? QStringLiteral("no") : language);
    return found == byLanguage.constEnd() ? none : *found;
}

}  // namespace zintu::ai
