#pragma once

namespace zintu {

// Zintu.Ui's types and files are registered as its library loads. Code that shows views importing
// it but calls nothing of it (a test of a family's views without the window) calls this, so that
// the linker keeps Zintu.Ui among its dependencies. Returns true.
bool requireUiModule();

}  // namespace zintu
