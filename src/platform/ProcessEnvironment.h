#pragma once

namespace zintu {

// Sets what the web engine reads from the environment when it starts, should a page be printed
// later in this process: root has no sandbox to drop into, offscreen rendering needs no GPU, and no
// page reaches the network by any way the engine has.
// Call first in main, before any thread exists and before the application is made; it maps
// nothing of the engine.
void prepareWebEngineEnvironment();

}  // namespace zintu
