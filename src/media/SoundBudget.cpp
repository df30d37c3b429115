/*
 * Counts decoded sound, as the samples it is made into, in one running total, and stops the run
 * once that passes what the bytes read so far allow. Both spending methods work out a cost and
 * hand it to charge, which alone changes the total and throws.
 */
#include "media/SoundBudget.h"

#include "framework/OperationError.h"
#include "platform/LocalNames.h"

#include <algorithm>
#include <limits>

namespace zintu {

// In 128 bits: a frame is counted before its shape is checked, so any claim of channels or rate
// may come here.
void SoundBudget::spend(qint64 frames, int channels, int rate, int madeRate, int madeChannels) {
    if (frames <= 0) return;
    const __int128 width = std::max({channels, madeChannels, 1});
    const __int128 from = std::max(rate, 1);
    const __int128 to = std::max<__int128>({madeRate, m_lowestMadeRate, from});
    // Rounded up: 1024 mono frames at 7000 Hz made into 7350 Hz cost 1075.2 samples, counted as
    // 1076.
    charge((__int128(frames) * width * to + from - 1) / from);
}

void SoundBudget::spendResampled(qint64 frames, int channels, int rate, int madeRate) {
    if (frames <= 0 || madeRate <= rate) return;
    const __int128 from = std::max(rate, 1);
    charge((__int128(frames) * std::max(channels, 1) * (madeRate - from) + from - 1) / from);
}

void SoundBudget::charge(__int128 samples) {
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    // Held at the largest qint64, so adding cannot wrap the total back under the limit.
    m_spent = qint64(std::min<__int128>(__int128(m_spent) + samples, kMost));
    if (m_spent > __int128(m_bytes) * kRatio + kAllowance)
        throw OperationError::unsupportedInput(QStringLiteral("The sound in ") + fileNameOf(m_path) +
                                               QStringLiteral(" expands too much to process safely."));
}

}  // namespace zintu
