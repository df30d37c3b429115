#include "operations/texttools/TextTools.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace zintu::texttools {

namespace {

std::mutex clockMutex;
std::optional<ToolClock> fixedClock;

}  // namespace

ToolClock currentToolClock() {
    {
        std::lock_guard lock(clockMutex);
        if (fixedClock) return *fixedClock;
    }
    ToolClock clock;
    clock.nowSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Detected afresh on every call, so a change of the system's zone is seen at once.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    id.toUTF8String(clock.zoneId);
    if (clock.zoneId.empty() || clock.zoneId == "Etc/Unknown") clock.zoneId = "UTC";
    return clock;
}

void setToolClock(std::optional<ToolClock> clock) {
    std::lock_guard lock(clockMutex);
    fixedClock = std::move(clock);
}

}  // namespace zintu::texttools
