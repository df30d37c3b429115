#include "framework/DisplayText.h"

namespace zintu {

QString withVisibleControls(const QString& text) {
    const auto isControl = [](char16_t u) {
        return (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u <= 0x9f);
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString safe;
    safe.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isControl(u))
            safe += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, u'0');
        else
            safe += c;
    }
    return safe;
}

}  // namespace zintu
