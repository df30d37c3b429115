#include "textcodec/LetterModel.h"

#include "textcodec/SpellingDictionaries.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zintu {

namespace {

// Enough words for the letters' pairs to settle; a larger list is sampled evenly.
constexpr qsizetype kSampledWords = 30000;
// More letters than an alphabet has, however rich in accents.
constexpr qsizetype kMostLetters = 400;

// A word as the dictionary's list keeps it: 32 bits, so that a few in a billion words not listed
// pass for listed.
quint32 hashOf(QByteArrayView bytes) { return quint32(qHash(bytes, 0)); }

// The word with each letter that has a cedilla written with a comma below, and each with a comma
// below with a cedilla: legacy charsets had one of the two, and wrote it for both.
QString otherMarkBelow(const QString& word) {
    QString out;
    for (const QChar c : word) {
        const QString parts = QChar::decomposition(c.unicode());
        if (parts.size() == 2 && (parts[1] == QChar(0x0327) || parts[1] == QChar(0x0326))) {
            const QString other = QString(parts.left(1) + QChar(parts[1] == QChar(0x0327) ? 0x0326 : 0x0327))
                                      .normalized(QString::NormalizationForm_C);
            if (other.size() == 1) {
                out += other;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Sorts a list's hashes: by their bytes from the lowest, a pass each, for the hundreds of thousands
// of words of a list in a fraction of a comparison sort's time.
void sortHashes(std::vector<quint32>& words) {
    std::vector<quint32> other(words.size());
    for (int shift = 0; shift < 32; shift += 8) {
        std::array<size_t, 257> starts{};
        for (const quint32 word : words) ++starts[((word >> shift) & 0xFF) + 1];
        for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
        for (const quint32 word : words) other[starts[(word >> shift) & 0xFF]++] = word;
        words.swap(other);
    }
}

// With `pairs` false, the list's words alone, for looking words up (a fraction of the time).
std::shared_ptr<const LetterModel> load(const QString& stem, bool pairs = true) {
    QFile dic(stem + u".dic");
    const QByteArray charset = spellingCharset(stem);
    if (charset.isEmpty() || !dic.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = dic.readAll();
    // The first line is the count of words; lines are read in place.
    const char* const end = bytes.constData() + bytes.size();
    const char* line = static_cast<const char*>(std::memchr(bytes.constData(), '\n', size_t(bytes.size())));
    const qsizetype lines = std::count(bytes.begin(), bytes.end(), '\n');
    const qsizetype step = std::max<qsizetype>(1, lines / kSampledWords);
    UErrorCode status = U_ZERO_ERROR;
    const bool utf8 = charset.compare("UTF-8", Qt::CaseInsensitive) == 0;
    UConverter* converter = utf8 ? nullptr : ucnv_open(charset.constData(), &status);
    if (U_FAILURE(status)) return nullptr;
    auto model = std::make_shared<LetterModel>();
    std::vector<quint32> words;
    words.reserve(size_t(lines));
    for (qsizetype i = 0; line && line + 1 < end; ++i) {
        const char* const start = line + 1;
        line = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
        const char* const lineEnd = line ? line : end;
        const char* stop = start;
        while (stop < lineEnd && *stop != '/' && *stop != '\t' && *stop != ' ' && *stop != '\r') ++stop;
        if (stop == start) continue;
        words.push_back(hashOf(QByteArrayView(start, stop)));
        if (!pairs || i % step != 0) continue;
        QString word;
        if (utf8) {
            word = QString::fromUtf8(start, stop - start);
        } else {
            UChar buffer[256];
            UErrorCode one = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(converter, buffer, 256, start, int32_t(stop - start), &one);
            if (U_FAILURE(one)) continue;
            word = QString(reinterpret_cast<const QChar*>(buffer), n);
        }
        // A list may store its words decomposed (Korean's, letter by letter of each syllable);
        // text is read composed.
        model->addWord(word.normalized(QString::NormalizationForm_C));
    }
    if (converter) ucnv_close(converter);
    // A script of thousands of syllables pairs too sparsely in a word list to tell readings apart.
    if (pairs && model->letterCount() > kMostLetters) return nullptr;
    if (pairs) model->finish();
    sortHashes(words);
    model->setWords(std::move(words), utf8 ? QByteArray() : charset, stem);
    return model;
}

// A letter as the counts know it: a letter with a cedilla and the same letter with a comma below
// are one, as charsets that had only one of them wrote it for both (ş for ș).
char32_t folded(char32_t c) {
    if (c < 0xC0 || c > 0x10FFFF) return c;
    const QString parts = QChar::decomposition(c);
    if (parts.size() == 2 && (parts[1] == QChar(0x0327) || parts[1] == QChar(0x0326)))
        return 0x110000 + parts[0].unicode();
    return c;
}

}  // namespace

std::shared_ptr<const LetterModel> LetterModel::of(const QString& language) {
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const LetterModel>> models;
    const std::lock_guard guard(lock);
    if (const auto found = models.constFind(language); found != models.constEnd()) return *found;
    const QString stem = spellingDictionaries(language).value(0);
    std::shared_ptr<const LetterModel> model = stem.isEmpty() ? nullptr : load(stem);
    models.insert(language, model);
    return model;
}

std::shared_ptr<const LetterModel> LetterModel::wordsOf(const QString& language) {
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const LetterModel>> lists;
    const std::lock_guard guard(lock);
    if (const auto found = lists.constFind(language); found != lists.constEnd()) return *found;
    const QString stem = spellingDictionaries(language).value(0);
    std::shared_ptr<const LetterModel> list = stem.isEmpty() ? nullptr : load(stem, false);
    lists.insert(language, list);
    return list;
}

void LetterModel::addWord(const QString& word) {
    char32_t previous = U' ';
    const auto add = [&](char32_t letter) {
        ++m_pairs[quint64(previous) << 32 | letter];
        ++m_from[previous];
        ++m_to[letter];
        ++m_letters;
        previous = letter;
    };
    for (const char32_t c : word.toLower().toUcs4()) add(folded(c));
    add(U' ');
}

qsizetype LetterModel::listed(const QStringList& words) const {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = m_charset.isEmpty() ? nullptr : ucnv_open(m_charset.constData(), &status);
    if (U_FAILURE(status)) return 0;
    if (converter)
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const auto isListed = [&](const QString& word) {
        QByteArray bytes;
        if (converter) {
            char buffer[512];
            UErrorCode one = U_ZERO_ERROR;
            const int32_t n =
                ucnv_fromUChars(converter, buffer, sizeof buffer,
                                reinterpret_cast<const UChar*>(word.utf16()), int32_t(word.size()), &one);
            if (U_FAILURE(one)) return false;
            bytes = QByteArray(buffer, n);
        } else {
            bytes = word.toUtf8();
        }
        return std::binary_search(m_words.begin(), m_words.end(), hashOf(bytes));
    };
    qsizetype count = 0;
    for (const QString& word : words) {
        QString capital = word;
        if (!capital.isEmpty()) capital[0] = capital[0].toUpper();
        bool found = false;
        for (const QString& form : QStringList{word, capital, otherMarkBelow(word), otherMarkBelow(capital)})
            found = found || isListed(form);
        count += found;
    }
    if (converter) ucnv_close(converter);
    return count;
}

namespace {

// A word in lower case as the beginnings are hashed: each letter with a comma below as the same
// letter with a cedilla.
QString foldedBelow(QStringView word) {
    QString out = word.toString().toLower();
    for (QChar& c : out) {
        switch (c.unicode()) {
            case 0x0219:
                c = QChar(0x015F);
                break;
            case 0x021B:
                c = QChar(0x0163);
                break;
            default:
                break;
        }
    }
    return out;
}

quint32 prefixHash(QStringView prefix) { return quint32(qHash(prefix, 0)); }

}  // namespace

bool LetterModel::begins(QStringView prefix) const {
    std::call_once(m_prefixesRead, [this] {
        std::vector<quint32> prefixes;
        forEachDictionaryEntry(m_dictionary, m_charset, [&](QStringView entry, QStringView) {
            if (std::all_of(entry.begin(), entry.end(), [](QChar c) { return c.unicode() < 0x80; })) return;
            const QString word = foldedBelow(entry).normalized(QString::NormalizationForm_C);
            qsizetype first = 0;
            while (first < word.size() && word[first].unicode() < 0x80) ++first;
            for (qsizetype length = std::max<qsizetype>(3, first + 1); length <= word.size(); ++length)
                prefixes.push_back(prefixHash(QStringView(word).first(length)));
        });
        std::sort(prefixes.begin(), prefixes.end());
        prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
        m_prefixes = std::move(prefixes);
    });
    return std::binary_search(m_prefixes.begin(), m_prefixes.end(), prefixHash(foldedBelow(prefix)));
}

void LetterModel::finish() {
    double sum = 0;
    for (const auto& [pair, count] : m_pairs)
        sum += double(count) * follows(char32_t(pair >> 32), char32_t(pair));
    m_typical = m_letters > 0 ? sum / double(m_letters) : 0;
}

double LetterModel::follows(char32_t letter, char32_t next) const {
    letter = folded(letter);
    next = folded(next);
    // How often `next` follows `letter`, smoothed towards how often `next` occurs at all, and that
    // towards one in a million for a letter the language never writes.
    const auto count = [](const auto& map, auto key) -> double {
        const auto found = map.find(key);
        return found == map.end() ? 0.0 : double(found->second);
    };
    const double alone = (count(m_to, next) + 1e-6 * double(m_letters)) / (double(m_letters) + 1);
    const double pair = count(m_pairs, quint64(letter) << 32 | next);
    return std::log((pair + alone) / (count(m_from, letter) + 1));
}

}  // namespace zintu
