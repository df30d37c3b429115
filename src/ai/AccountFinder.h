#pragma once

// The account numbers' patterns, run only where they can start, for the tests that hold them to
// their own search.

#include "ai/SensitiveFinder.h"

#include <vector>

namespace zintu::ai {

std::vector<StartedPattern> accountPatterns();

}  // namespace zintu::ai
