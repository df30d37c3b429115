#include "framework/InputRule.h"

#include "framework/OutputNaming.h"

#include <algorithm>

namespace zintu {

bool InputKind::matches(const InputFile& input) const {
    if (!types.isEmpty() || !mimeTypes.isEmpty()) {
        const ContentType& type = input.contentType;
        const bool conforms =
            std::any_of(types.begin(), types.end(), [&](UniformType t) { return type.conformsTo(t); });
        if (!conforms && !mimeTypes.contains(type.mimeName())) return false;
    }
    if (!extensions.isEmpty() && !extensions.contains(OutputNaming::extension(input.path()).toLower()))
        return false;
    if (!nameEndings.isEmpty()) {
        const QString name = input.fileName();
        if (std::none_of(nameEndings.begin(), nameEndings.end(),
                         [&](const QString& ending) { return name.endsWith(ending, Qt::CaseInsensitive); }))
            return false;
    }
    return true;
}

bool Accepts::admitsByData(const InputList& inputs) const {
    if (inputs.size() < minimum) return false;
    if (maximum >= 0 && inputs.size() > maximum) return false;
    return std::all_of(inputs.begin(), inputs.end(), [&](const InputFile& input) {
        if (!folders && input.isDirectory) return false;
        return kinds.isEmpty() || std::any_of(kinds.begin(), kinds.end(),
                                              [&](const InputKind& kind) { return kind.matches(input); });
    });
}

}  // namespace zintu
