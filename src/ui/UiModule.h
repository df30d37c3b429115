#pragma once

namespace zintu {

// Zintu.Ui's types and files are registered as its library loads. A library whose views import it
// but whose code calls nothing of it calls this, so that the linker keeps Zintu.Ui among its
// dependencies. Returns true.
bool requireUiModule();

}  // namespace zintu
