#include "media/SoundBudget.h"

#include "framework/OperationError.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace zintu {

void SoundBudget::spend(qint64 frames, int channels, int rate, int madeRate, int madeChannels) {
    if (frames <= 0) return;
    // Rates and channel counts are bounded by checkSoundShape and the callers' own, frames by a
    // decoder's frame: the product stays far inside 64 bits.
    const qint64 width = std::max({channels, madeChannels, 1});
    const qint64 from = std::max(rate, 1);
    const qint64 to = std::max<qint64>(madeRate, from);
    const qint64 made = (frames * width * to + from - 1) / from;
    m_spent = made > std::numeric_limits<qint64>::max() - m_spent ? std::numeric_limits<qint64>::max()
                                                                  : m_spent + made;
    // Sizes of real files: a thousand times them stays far inside 64 bits.
    const qint64 carried = m_bytes * kRatio + kAllowance + m_fileBytes;
    if (m_spent > carried)
        throw OperationError::unsupportedInput(QStringLiteral("The sound in ") +
                                               QFileInfo(m_path).fileName() +
                                               QStringLiteral(" expands too much to process safely."));
}

}  // namespace zintu
