#include "media/SoundBudget.h"

#include "framework/OperationError.h"
#include "platform/LocalNames.h"

#include <algorithm>
#include <limits>

namespace zintu {

void SoundBudget::spend(qint64 frames, int channels, int rate, int madeRate, int madeChannels) {
    if (frames <= 0) return;
    // In 128 bits: a frame is counted before its shape is checked, so any claim of channels or
    // rate may come here.
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    const __int128 width = std::max({channels, madeChannels, 1});
    const __int128 from = std::max(rate, 1);
    const __int128 to = std::max<__int128>(madeRate, from);
    const __int128 made = (__int128(frames) * width * to + from - 1) / from;
    m_spent = qint64(std::min<__int128>(__int128(m_spent) + made, kMost));
    const __int128 carried = __int128(m_bytes) * kRatio + kAllowance + m_fileBytes;
    if (m_spent > carried)
        throw OperationError::unsupportedInput(QStringLiteral("The sound in ") + fileNameOf(m_path) +
                                               QStringLiteral(" expands too much to process safely."));
}

}  // namespace zintu
