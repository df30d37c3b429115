#include "textcodec/SpellingDictionaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

#include <unicode/locid.h>
#include <unicode/ucnv.h>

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
    QFile dic(dictionary + u".dic");
    if (!dic.open(QIODevice::ReadOnly)) return false;
    // The list mapped where it can be, not copied, and read a stretch of whole lines at a time
    // into one buffer: a list of several megabytes read whole, then decoded whole, cost a run
    // twice its size in fresh memory for each language it met.
    QByteArray read;
    const qint64 size = dic.size();
    const uchar* mapped = size > 0 ? dic.map(0, size) : nullptr;
    if (!mapped) read = dic.readAll();
    const QByteArrayView bytes = mapped ? QByteArrayView(mapped, size) : QByteArrayView(read);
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

}  // namespace zintu
