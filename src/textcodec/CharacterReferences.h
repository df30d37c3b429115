#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace zintu {

// The named character references a reader of markup takes; numeric ones ("&#233;", "&#xE9;") are
// taken by all. Names are compared with their case and end with ";".
enum class ReferenceNames {
    xml,     // amp, lt, gt, quot and apos: the five that XML defines
    markup,  // those and nbsp: what text escaped for HTML holds
    html,    // those and the marks and typography that documents, mail and captions are written with:
             // lrm, rlm, copy, reg, trade, hellip, mdash, ndash, laquo, raquo, euro, para, sect,
             // deg, times, middot
};

// What a numeric reference that names no character (NUL, a surrogate, past U+10FFFF) becomes.
enum class UnusableReference {
    replaced,  // U+FFFD, as HTML and CommonMark read it
    kept,      // the reference as written
};

// A reference found at the start of a text: how many code units it takes (0: none there) and
// the character it stands for.
struct CharacterReference {
    qsizetype length = 0;
    char32_t character = 0;
};

// The reference that `text` starts with ("&" first), if it is one.
CharacterReference characterReferenceAt(QStringView text, ReferenceNames names,
                                        UnusableReference unusable = UnusableReference::replaced);

// `text` with every reference replaced by its character, read once from left to right: what one
// reference gives is never read as part of another ("&amp;lt;" gives "&lt;"). Anything that is no
// reference, an unknown name or a missing ";" included, is kept as it is. Linear in the text.
QString decodeCharacterReferences(QStringView text, ReferenceNames names,
                                  UnusableReference unusable = UnusableReference::replaced);
// The same for UTF-8 text.
std::string decodeCharacterReferences(std::string_view utf8, ReferenceNames names,
                                      UnusableReference unusable = UnusableReference::replaced);

}  // namespace zintu
