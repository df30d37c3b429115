#include "ai/TextLanguage.h"

#include <cld2/public/compact_lang_det.h>

#include <algorithm>

namespace zintu::ai {

namespace {

// CLD2 decides on the start of a long text; more adds time, not certainty.
constexpr qsizetype kSampleCharacters = 64 * 1024;

}  // namespace

QString dominantLanguage(const QString& text, bool* reliable) {
    if (reliable) *reliable = false;
    // Cut between whole characters: a surrogate pair split in two would end CLD2's reading there.
    qsizetype end = std::min(text.size(), kSampleCharacters);
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    const QByteArray utf8 = QStringView(text).first(end).toUtf8();
    if (utf8.isEmpty()) return {};
    bool sure = false;
    int validPrefix = 0;
    // QString's UTF-8 is valid by construction, lone surrogates included (they become U+FFFD).
    const CLD2::Language language =
        CLD2::DetectLanguageCheckUTF8(utf8.constData(), int(utf8.size()), true, &sure, &validPrefix);
    if (language == CLD2::UNKNOWN_LANGUAGE) return {};
    if (reliable) *reliable = sure;
    return QString::fromLatin1(CLD2::LanguageCode(language));
}

}  // namespace zintu::ai
