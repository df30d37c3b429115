#pragma once

#include <QtGlobal>

#include <functional>

namespace zintu::audiofx {

// Sample rate and channel count of a stream of planar float blocks.
struct AudioShape {
    int sampleRate = 0;
    int channels = 0;
};

// Receives one block: `channels` arrays of `frames` samples each, valid only during the call.
using BlockSink = std::function<void(const float* const* planes, qint64 frames)>;

// Plays an input from its first frame to its end into the sink, in blocks of any size. A renderer
// that needs two passes calls it twice, so each call starts over (a fresh decode, never a copy of
// the whole input kept in memory).
using BlockSource = std::function<void(const BlockSink& sink)>;

// What a render asks of its caller between blocks.
struct RenderControl {
    // Throws to stop the render (a cancelled run); called at least once per 4096 frames.
    std::function<void()> throwIfCancelled;
    // The share of the render done, 0...1. Optional.
    std::function<void(double)> progress;
    // The input's length as its header claims it, for progress only (0 when unknown). Nothing is
    // ever sized from it.
    qint64 expectedFrames = 0;
};

}  // namespace zintu::audiofx
