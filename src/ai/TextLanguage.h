#pragma once

// The language a text is written in, as CLD2 names it.

#include <QString>

namespace zintu::ai {

// The text's dominant language as an ISO 639 code ("en", "es", "zh-Hant"); empty when it has none
// that can be told (too little text, or only digits and signs).
QString dominantLanguage(const QString& text);

}  // namespace zintu::ai
