#pragma once

#include "media/LibAv.h"
#include "media/SoundBudget.h"

#include <QString>

#include <chrono>
#include <memory>

namespace zintu {

class OperationContext;

// The largest picture the H.264 and HEVC levels carry (8192 × 4352 pixels), and the longest side:
// no video frame beyond them is decoded, whatever a file claims.
constexpr qint64 kMaxVideoPixels = 35'651'584;
constexpr int kMaxVideoSide = 16384;
constexpr bool fitsVideoLimits(qint64 width, qint64 height) {
    return width <= kMaxVideoSide && height <= kMaxVideoSide && width * height <= kMaxVideoPixels;
}

// The shapes of sound any decoder takes: past them the work of a sample, or the memory of a frame,
// would follow what a header claims. A rate alone promises nothing about work: sound is held to
// the bytes it is decoded from (SoundBudget), whatever its rate.
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 32;

// Refuses sound of a shape outside those bounds with OperationError unsupportedInput, naming
// `path`'s file. Asked by every reader that decodes sound, of the stream as it opens it and of
// every decoded frame, since a stream may change its shape part-way. A reader that copies a track
// or leaves it out asks nothing of it.
void checkSoundShape(const QString& path, int sampleRate, int channels);

// What a file's timestamps may span beyond what it holds. Honest clips that pause (a screen
// recorded only when it changes, a slideshow's stills) stay far inside; a picture stamped a day or
// years after the one before it, which every hold, repeat and pad would fill over and over, does
// not. Work that follows timestamps is then bounded by the packets read, whatever they claim. Nor
// may the credit of many pictures be spent on one gap: a picture, or a stretch of sound, lies at
// most kGapAllowance past the furthest of its stream read before it, wherever reading began, so
// every reader refuses the same clips, and a writer that carries a gap as timing (a picture's
// duration in a movie, its delay in a GIF) carries at most that.
constexpr double kJumpAllowance = 600;    // seconds, from the file's start
constexpr double kPictureAllowance = 60;  // seconds more for each picture read
constexpr double kGapAllowance = 600;     // seconds, past the stream's furthest packet

// An opened media file: the only way code here opens one. The file is reached as "file:" plus
// its absolute path with the `file` protocol alone, and only media container demuxers may read
// it: playlists, concatenation lists, image sequences, session descriptions and network
// demuxers are refused, because they would open other files or connect somewhere on the
// file's say. Reading stops when the run is cancelled or the time limit passes.
class MediaInput {
public:
    struct Options {
        const OperationContext* context = nullptr;  // its cancellation interrupts any read
        std::chrono::milliseconds timeLimit{0};     // 0: none
        bool findStreamInfo = true;
        // The reader places pictures and sound by their timestamps, holding a picture or padding
        // silence up to the next: readPacket holds each packet of the first video and audio
        // streams to what the file has given before it, and refuses a jump past that.
        bool followsTimestamps = false;
    };

    // Throws OperationError readFailed (naming the file) when it cannot be opened as media,
    // CancellationError.
    static std::unique_ptr<MediaInput> open(const QString& path, const Options& options);
    static std::unique_ptr<MediaInput> open(const QString& path, const OperationContext* context = nullptr) {
        return open(path, Options{.context = context});
    }
    ~MediaInput();

    AVFormatContext* format() const { return m_format.get(); }
    // The next packet (av_read_frame's result): every read of a file's packets comes here. When
    // the reader follows timestamps, a packet of the first video or audio stream that lies further
    // from the file's start than kJumpAllowance plus kPictureAllowance for each picture and the
    // length of each stretch of sound read before it, or further than kGapAllowance past the
    // furthest packet of its stream read before it, throws OperationError unsupportedInput naming
    // the jump, before anything fills it. A packet of the first audio stream counts as bytes of
    // its sound (spendSound) what the demuxer took from the file for it: its own bytes, and of
    // the bytes taken that are no packet's (lacing, headers, a hole read through) no more than
    // SoundBudget::kFramingBytes and its own size; bytes seeked past count nothing.
    int readPacket(AVPacket* packet);
    // Counts a decoded frame of the first audio stream against the bytes of its packets read so
    // far (SoundBudget), as made into `madeRate` and `madeChannels` by the reader's resampling
    // (each no fewer than the frame's own). Throws OperationError unsupportedInput past the budget.
    void spendSound(const AVFrame& frame, int madeRate, int madeChannels);
    // That budget, for a writer that brings the sound up to a higher rate
    // (SoundBudget::makeAtLeast).
    const std::shared_ptr<SoundBudget>& soundBudget() const { return m_sound; }
    // Refuses, as readPacket does, a time (seconds from the file's start) past what the packets
    // read so far allow: called by a reader about to hold a picture or pad silence up to a length
    // measured elsewhere, such as the content length.
    void checkReach(double seconds) const;
    // avformat_seek_file (`stream` -1: times in AV_TIME_BASE units), and av_seek_frame backwards
    // from `ts`: their results. The packets read after a seek are held to what is read from `ts`
    // on, as readPacket holds them from the start.
    int seek(int stream, int64_t minTs, int64_t ts, int64_t maxTs);
    int seekBackward(int stream, int64_t ts);
    QString path() const { return m_path; }
    // The first audio stream, or -1.
    int firstAudioStream() const;
    // Whether the last failed read was our own interrupt (cancelled or out of time).
    bool interrupted() const;
    // Size of the file in bytes, and where the demuxer is in it, for progress.
    qint64 fileSize() const;
    qint64 position() const;

    struct Interrupt;  // opaque
    struct Timeline;   // opaque

private:
    MediaInput();
    qint64 bytesTaken() const;
    void countSoundBytes(const AVPacket& packet);

    QString m_path;
    std::unique_ptr<Interrupt> m_interrupt;
    std::unique_ptr<Timeline> m_timeline;
    av::InputFormatPtr m_format;
    int m_soundStream = -1;
    std::shared_ptr<SoundBudget> m_sound;
    qint64 m_taken = 0;  // bytesTaken() at the last packet
    qint64 m_loose = 0;  // of the bytes taken since opening, those no packet has counted yet
};

// The length of the first audio stream from the file's header, in seconds; none when the file
// cannot be opened in time or says nothing. Nothing is decoded.
std::optional<double> readAudioDuration(const QString& path,
                                        std::chrono::milliseconds timeLimit = std::chrono::milliseconds(500));

}  // namespace zintu
