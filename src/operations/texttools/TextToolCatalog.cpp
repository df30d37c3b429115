// The family's tools, listed by their records as the library loads.

#include "operations/texttools/TextTools.h"

namespace zintu::texttools {

namespace {
std::vector<const TextTool*>& listedTools() {
    static std::vector<const TextTool*> tools;
    return tools;
}
}  // namespace

bool listTextTool(const TextTool& tool) {
    listedTools().push_back(&tool);
    return true;
}

const std::vector<const TextTool*>& allTextTools() { return listedTools(); }

const TextTool* findTextTool(std::string_view id) {
    const QString wanted = QString::fromUtf8(id.data(), qsizetype(id.size()));
    for (const TextTool* tool : allTextTools())
        if (tool->operation.id == wanted) return tool;
    return nullptr;
}

}  // namespace zintu::texttools
