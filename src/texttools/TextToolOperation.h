#pragma once

#include "framework/Operation.h"
#include "texttools/TextTool.h"
#include "texttools/TextWorkbenchController.h"
#include "ui/Banners.h"

#include <memory>

namespace zintu::texttools {

// A text tool as an operation of its own: everything the registry and the window ask is read
// from the one record `Tool::record`. Running it without the workbench always fails.
template <class Tool>
class TextToolOperation : public TextWorkbenchOperation {
public:
    // A fresh workbench with default options, seeded from the one input when there is one.
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder) {
        auto controller = std::make_unique<TextWorkbenchController>(
            Tool::record, inputs.isEmpty() ? QString() : inputs.first().path(), outputFolder,
            BannerCenter::shared());
        controller->start();
        return controller;
    }
};

}  // namespace zintu::texttools
