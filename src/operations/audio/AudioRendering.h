#pragma once

#include "audiofx/AudioBlocks.h"
#include "audiofx/FloatSpool.h"
#include "framework/Operation.h"

#include <functional>

namespace zintu {

// One of the offline renderers of audiofx, bound to its settings.
using AudioRenderer =
    std::function<qint64(const audiofx::BlockSource& source, audiofx::AudioShape shape,
                         audiofx::FloatSpool& spool, const audiofx::RenderControl& control)>;

// Renders one input into its same-format output (the input's format family, rate and channel
// count): the input is decoded afresh for each of the renderer's `passes`, the render waits in a
// spool beside the output until its quiet tail is cut, then it is encoded into the output's
// temporary, which takes its name "<stem> (<suffix>).<extension>" only when complete. A file
// without frames fails with the read error; nothing is left behind on any failure.
OutputFile renderSameFormat(const InputFile& input, OperationContext& context, const QString& suffix,
                            const QString& status, int passes, const AudioRenderer& render);

}  // namespace zintu
