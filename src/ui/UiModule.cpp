#include "ui/UiModule.h"

namespace zintu {

bool requireUiModule() { return true; }

}  // namespace zintu
