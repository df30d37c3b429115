#pragma once

#include "framework/Operation.h"
#include "texttools/TextTool.h"
#include "texttools/TextWorkbenchController.h"
#include "ui/Banners.h"

#include <memory>

namespace zintu::texttools {

inline QStringList toQStringList(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) out.append(QString::fromStdString(s));
    return out;
}

// A text tool as an operation of its own: everything the registry and the window ask is read
// from the one record `Accessor` returns. Running it without the workbench always fails.
template <const TextTool& (*Accessor)()>
class TextToolOperation : public TextWorkbenchOperation {
public:
    static const TextTool& tool() { return Accessor(); }

    static OperationDescriptor makeDescriptor() {
        const TextTool& t = Accessor();
        OperationDescriptor d;
        d.id = QString::fromStdString(t.id);
        d.title = QString::fromStdString(t.name);
        d.icon = QString::fromStdString(t.icon);
        d.category = t.category;
        d.keywords = toQStringList(t.aliases);
        d.accepts = t.accepts();
        d.view = QUrl(QStringLiteral("qrc:/Zintu/TextTools/TextWorkbench.qml"));
        return d;
    }

    // A fresh workbench with default options, seeded from the one input when there is one.
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder) {
        auto controller = std::make_unique<TextWorkbenchController>(
            Accessor(), inputs.isEmpty() ? QString() : inputs.first().path(), outputFolder,
            BannerCenter::shared());
        controller->start();
        return controller;
    }
};

}  // namespace zintu::texttools
