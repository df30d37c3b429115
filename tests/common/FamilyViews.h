#pragma once

// For tests that show a family's views in a QML engine of their own. The views import Zintu.Ui,
// which the program's window brings along; a test without the window links zintu_ui and includes
// this, so that the linker keeps it.

#include "ui/UiModule.h"

[[maybe_unused]] static const bool zintuViewsNeedUi = zintu::requireUiModule();
