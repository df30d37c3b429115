#include "ai/TextLanguage.h"

#include <cld2/public/compact_lang_det.h>

#include <limits>

namespace zintu::ai {

QString dominantLanguage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || utf8.size() > std::numeric_limits<int>::max()) return {};
    bool reliable = false;
    int validPrefix = 0;
    // QString's UTF-8 is valid by construction, lone surrogates included (they become U+FFFD).
    const CLD2::Language language =
        CLD2::DetectLanguageCheckUTF8(utf8.constData(), int(utf8.size()), true, &reliable, &validPrefix);
    if (language == CLD2::UNKNOWN_LANGUAGE) return {};
    return QString::fromLatin1(CLD2::LanguageCode(language));
}

}  // namespace zintu::ai
