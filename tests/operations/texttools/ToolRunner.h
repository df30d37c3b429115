#pragma once

#include "operations/texttools/TextTools.h"

#include <QString>
#include <QStringList>

#include <set>
#include <string>

namespace zintu::testing {

// "key=value|key=value" over the tool's defaults.
inline texttools::ToolOptions toolOptions(const texttools::TextTool& tool, const QString& settings) {
    texttools::ToolOptions options = texttools::ToolOptions::defaults(tool.controls);
    for (const QString& pair : settings.split(u'|', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        options.values[pair.left(eq).toStdString()] = pair.mid(eq + 1).toStdString();
    }
    return options;
}

// The extensions of the one file a tool opens on; none when it takes no file.
inline std::set<std::string> seedExtensions(const texttools::TextTool& tool) {
    std::set<std::string> extensions;
    for (const InputKind& kind : tool.operation.accepts.kinds)
        for (const QString& extension : kind.extensions) extensions.insert(extension.toStdString());
    return extensions;
}

// The output, or "!" and the message the workbench would show.
inline QString runToolText(const char* id, const QString& settings, const std::string& input) {
    const texttools::TextTool* tool = texttools::findTextTool(id);
    if (!tool) return QStringLiteral("!no tool ") + QString::fromLatin1(id);
    try {
        return QString::fromStdString(tool->transform(input, toolOptions(*tool, settings)));
    } catch (const texttools::ToolError& e) {
        return u'!' + QString::fromStdString(e.message());
    }
}

}  // namespace zintu::testing
