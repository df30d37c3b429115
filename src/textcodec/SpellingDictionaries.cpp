#include "textcodec/SpellingDictionaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

#include <unicode/locid.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace zintu {

namespace {

// Where Debian's spelling dictionaries are installed.
constexpr const char* kFolders[] = {"/usr/share/hunspell", "/usr/share/myspell/dicts"};
// A list this small is a stub that names another, not words.
constexpr qint64 kSmallestList = 1024;

// The code Debian's lists go by for a language whose CLD2 code is an older one.
QString installedCode(const QString& language) {
    if (language == u"iw") return QStringLiteral("he");
    if (language == u"no") return QStringLiteral("nb");
    return language;
}

// The country where a language is most spoken ("BR" for "pt", "CZ" for "cs"), as ICU's likely
// subtags have it.
QString likelyCountry(const QString& language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
    if (U_SUCCESS(status)) locale.addLikelySubtags(status);
    return U_SUCCESS(status) ? QString::fromLatin1(locale.getCountry()) : QString();
}

// A word list's .dic, mapped where it can be, not copied, for as long as this lives.
struct ListBytes {
    explicit ListBytes(const QString& dictionary) : dic(dictionary + u".dic") {
        open = dic.open(QIODevice::ReadOnly);
        if (!open) return;
        const qint64 size = dic.size();
        const uchar* mapped = size > 0 ? dic.map(0, size) : nullptr;
        if (!mapped) read = dic.readAll();
        bytes = mapped ? QByteArrayView(mapped, size) : QByteArrayView(read);
    }
    QFile dic;
    QByteArray read;
    QByteArrayView bytes;
    bool open = false;
};

}  // namespace

QStringList spellingDictionaries(const QString& cld2Code) {
    // A language in one of its scripts ("sr-Latn"): the lists named with that script only.
    const QString script = cld2Code.section(u'-', 1);
    if (!script.isEmpty() && (script.size() != 4 || !script[0].isUpper())) return {};
    const QString language = installedCode(cld2Code.section(u'-', 0, 0));
    if (language.isEmpty()) return {};
    const QString country = likelyCountry(language);
    QStringList stems, seen;
    for (const char* folderName : kFolders) {
        const QDir folder(QString::fromLatin1(folderName));
        QStringList names =
            script.isEmpty()
                ? folder.entryList({language + u".dic", language + u"_*.dic"}, QDir::Files, QDir::Name)
                : folder.entryList({language + u'_' + script + u".dic", language + u'_' + script + u"_*.dic"},
                                   QDir::Files, QDir::Name);
        // The plain language's list before the other countries', the likely country's before all.
        if (names.removeOne(language + u".dic")) names.prepend(language + u".dic");
        if (!country.isEmpty() && names.removeOne(language + u'_' + country + u".dic"))
            names.prepend(language + u'_' + country + u".dic");
        for (const QString& name : names) {
            const QString stem = folder.filePath(name.chopped(4));
            const QFileInfo dic(stem + u".dic");
            const QString real = dic.canonicalFilePath();
            if (real.isEmpty() || seen.contains(real) || dic.size() <= kSmallestList ||
                !QFile::exists(stem + u".aff"))
                continue;
            seen.append(real);
            stems.append(stem);
        }
    }
    return stems;
}

QByteArray spellingCharset(const QString& dictionary) {
    QFile file(dictionary + u".aff");
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The line may come anywhere (Arabic's is past its 24,000th) and after a byte-order mark
    // (Kazakh's).
    for (bool first = true; !file.atEnd(); first = false) {
        QByteArray text = file.readLine().trimmed();
        if (first && text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
        if (!text.startsWith("SET")) continue;
        QByteArray name = text.mid(3).trimmed();
        // Hunspell writes "ISO8859-2" where converters know "ISO-8859-2".
        if (name.startsWith("ISO8859")) name.insert(3, '-');
        return name;
    }
    // Hunspell's own default.
    return QByteArrayLiteral("ISO-8859-1");
}

bool forEachDictionaryEntry(const QString& dictionary, const QByteArray& charset,
                            const std::function<void(QStringView entry, QStringView flags)>& each) {
    // The list read a stretch of whole lines at a time into one buffer: a list of several
    // megabytes read whole, then decoded whole, cost a run twice its size in fresh memory for each
    // language it met.
    ListBytes list(dictionary);
    if (!list.open) return false;
    const QByteArrayView bytes = list.bytes;
    // ICU's converter, not the one decoder: the decoder weighs readings with these very lists.
    UConverter* converter = nullptr;
    if (!(charset.isEmpty() || charset == "UTF-8" || bytes.isValidUtf8())) {
        UErrorCode status = U_ZERO_ERROR;
        converter = ucnv_open(charset.constData(), &status);
        if (U_FAILURE(status)) return false;
    }
    const auto closeConverter = qScopeGuard([&] {
        if (converter) ucnv_close(converter);
    });
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text;
    bool first = true;
    // Every charset a list is written in keeps ASCII's line feed, so a stretch cut after one
    // decodes as the whole would there.
    constexpr qsizetype kStretch = 64 * 1024;
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype to = std::min(bytes.size(), from + kStretch);
        if (to < bytes.size()) {
            const qsizetype lineEnd = bytes.sliced(to).indexOf('\n');
            to = lineEnd < 0 ? bytes.size() : to + lineEnd + 1;
        }
        const QByteArrayView stretch = bytes.sliced(from, to - from);
        from = to;
        text.resize(stretch.size() * 2 + 2);
        qsizetype length = 0;
        if (converter) {
            UErrorCode status = U_ZERO_ERROR;
            length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                   stretch.data(), int32_t(stretch.size()), &status);
            if (U_FAILURE(status)) return false;
        } else {
            length = utf8.appendToBuffer(text.data(), stretch) - text.data();
        }
        const QStringView all = QStringView(text).first(length);
        // The count on the list's first line is no entry.
        qsizetype at = 0;
        if (first) {
            at = all.indexOf(u'\n') + 1;
            first = false;
            if (at == 0) break;
        }
        // Each line's entry runs to a slash or a blank, its flags from the slash to a blank; a line
        // feed is a blank, so neither passes its line's end.
        const char16_t* const units = all.utf16();
        const qsizetype size = all.size();
        while (at < size) {
            qsizetype cut = at;
            while (cut < size && units[cut] != u'/' && !QChar::isSpace(units[cut])) ++cut;
            qsizetype flagsEnd = cut;
            QStringView flags;
            if (cut < size && units[cut] == u'/') {
                flagsEnd = cut + 1;
                while (flagsEnd < size && !QChar::isSpace(units[flagsEnd])) ++flagsEnd;
                flags = all.sliced(cut + 1, flagsEnd - cut - 1);
            }
            each(all.sliced(at, cut - at), flags);
            qsizetype end = flagsEnd;
            while (end < size && units[end] != u'\n') ++end;
            at = end + 1;
        }
    }
    return true;
}

namespace {

// A single-byte charset's character for each byte, where every byte is one UTF-16 unit and ASCII's
// bytes are ASCII; null for any other charset.
std::optional<std::array<char16_t, 256>> singleByteCharacters(const QByteArray& charset) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.constData(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    const auto closeConverter = qScopeGuard([&] { ucnv_close(converter); });
    if (ucnv_getMaxCharSize(converter) != 1) return std::nullopt;
    std::array<char16_t, 256> characters{};
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        UChar unit[4];
        status = U_ZERO_ERROR;
        if (ucnv_toUChars(converter, unit, 4, &byte, 1, &status) != 1 || U_FAILURE(status))
            return std::nullopt;
        if ((b < 0x80 && unit[0] != b) || QChar::isSurrogate(unit[0])) return std::nullopt;
        characters[size_t(b)] = unit[0];
    }
    return characters;
}

}  // namespace

bool forEachCapitalisedEntry(const QString& dictionary, const QByteArray& charset,
                             std::bitset<0x10000>& units,
                             const std::function<void(QStringView entry, QStringView flags)>& each) {
    // Every entry's units as forEachDictionaryEntry decodes them, where the list is neither UTF-8
    // nor a single-byte charset, or is not valid in it.
    const auto decodingAll = [&] {
        return forEachDictionaryEntry(dictionary, charset, [&](QStringView entry, QStringView flags) {
            for (const QChar c : entry) units[c.unicode()] = true;
            if (!entry.isEmpty() && entry[0].isUpper()) each(entry, flags);
        });
    };
    ListBytes list(dictionary);
    if (!list.open) return false;
    const QByteArrayView bytes = list.bytes;
    // As forEachDictionaryEntry chooses: UTF-8 where declared or where the list is valid in it.
    const bool valid = bytes.isValidUtf8();
    std::optional<std::array<char16_t, 256>> single;
    if (!(charset.isEmpty() || charset == "UTF-8" || valid)) {
        single = singleByteCharacters(charset);
        if (!single) return decodingAll();
    } else if (!valid) {
        return decodingAll();
    }
    const uchar* const data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype length = bytes.size();
    // The character at `at`, and how many bytes it takes.
    const auto character = [&](qsizetype at, char32_t& code) -> qsizetype {
        const uchar lead = data[at];
        if (single) {
            code = (*single)[lead];
            return 1;
        }
        if (lead < 0x80) {
            code = lead;
            return 1;
        }
        const qsizetype count = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        code = count == 2 ? lead & 0x1F : count == 3 ? lead & 0x0F : lead & 0x07;
        for (qsizetype k = 1; k < count; ++k) code = code << 6 | (data[at + k] & 0x3F);
        return count;
    };
    const auto mark = [&](char32_t code) {
        if (code < 0x10000) {
            units[code] = true;
        } else {
            units[QChar::highSurrogate(code)] = true;
            units[QChar::lowSurrogate(code)] = true;
        }
    };
    // A unit that ends an entry or its flags: a blank (a line feed is one) or, for an entry, a slash.
    const auto ends = [](char32_t code, bool entry) {
        return (entry && code == u'/') || (code < 0x10000 && QChar::isSpace(code));
    };
    // The count on the list's first line is no entry.
    const qsizetype firstEnd = bytes.indexOf('\n');
    if (firstEnd < 0) return true;
    // ASCII's bytes as an entry meets them: 0 a character of the entry, 1 the slash or a blank that
    // ends it; and those of the entries, marked in `units` once read.
    std::array<uchar, 128> ending{};
    ending[size_t(u'/')] = ending[size_t(u' ')] = 1;
    for (char c = 0x09; c <= 0x0D; ++c) ending[size_t(c)] = 1;
    std::array<bool, 128> ascii{};
    QString entryText, flagText;
    for (qsizetype at = firstEnd + 1; at < length;) {
        const qsizetype start = at;
        qsizetype cut = at;
        // ASCII's bytes are ASCII in every charset read here, single-byte or UTF-8.
        for (;;) {
            while (cut < length && data[cut] < 0x80 && !ending[data[cut]]) ascii[data[cut++]] = true;
            if (cut >= length || data[cut] < 0x80) break;
            char32_t code = 0;
            const qsizetype count = character(cut, code);
            if (ends(code, true)) break;
            mark(code);
            cut += count;
        }
        bool capital = false;
        if (cut > start) {
            char32_t code = 0;
            character(start, code);
            capital = code < 0x10000 && QChar::isUpper(code);
        }
        qsizetype flagsEnd = cut;
        const bool slash = cut < length && data[cut] == '/';
        if (slash) {
            flagsEnd = cut + 1;
            while (flagsEnd < length) {
                if (data[flagsEnd] < 0x80) {
                    if (ending[data[flagsEnd]] && data[flagsEnd] != '/') break;
                    ++flagsEnd;
                    continue;
                }
                char32_t code = 0;
                const qsizetype count = character(flagsEnd, code);
                if (ends(code, false)) break;
                flagsEnd += count;
            }
        }
        if (capital) {
            // Into the same two strings at every entry: most entries and flags are ASCII, widened
            // where they stand rather than decoded into a string of their own.
            const auto decoded = [&](qsizetype from, qsizetype to, QString& into) {
                if (!single && !std::all_of(data + from, data + to, [](uchar c) { return c < 0x80; })) {
                    into = QString::fromUtf8(reinterpret_cast<const char*>(data + from), to - from);
                    return;
                }
                into.resize(to - from);
                char16_t* const out = reinterpret_cast<char16_t*>(into.data());
                for (qsizetype k = from; k < to; ++k) out[k - from] = single ? (*single)[data[k]] : data[k];
            };
            decoded(start, cut, entryText);
            QStringView flags;
            if (slash) {
                decoded(cut + 1, flagsEnd, flagText);
                flags = QStringView(flagText);
            }
            each(entryText, flags);
        }
        const void* const lineEnd = std::memchr(data + flagsEnd, '\n', size_t(length - flagsEnd));
        at = lineEnd ? static_cast<const uchar*>(lineEnd) - data + 1 : length;
    }
    for (size_t c = 0; c < ascii.size(); ++c)
        if (ascii[c]) units[c] = true;
    return true;
}

}  // namespace zintu
