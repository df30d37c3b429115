#pragma once

namespace zintu {

// Registers the built-in operations in their fixed order; the one place that knows every type.
void registerBuiltInOperations();
// registerBuiltInOperations(), then the build probe as the last operation. Once per process.
void registerAllOperations();

}  // namespace zintu
