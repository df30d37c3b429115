#pragma once

#include "operations/texttools/TextTools.h"

#include <QString>
#include <QStringList>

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
