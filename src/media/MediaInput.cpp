#include "media/MediaInput.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "media/DurationText.h"
#include "media/VideoExport.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

namespace zintu {

namespace {

// Containers of media, each of which reads only the file it was given.
constexpr const char* kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,asf,flv,ogg,wav,w64,aiff,caf,flac,mp3,aac,"
    "ac3,eac3,amr,amrnb,amrwb,wv,ape";

}  // namespace

void checkSoundShape(const QString& path, int sampleRate, int channels) {
    if (channels > kMaxChannels || sampleRate > kMaxSampleRate)
        throw OperationError::unsupportedInput(fileNameOf(path) +
                                               QStringLiteral(" has more channels or a higher sample rate "
                                                              "than Zintu can process."));
}

struct MediaInput::Interrupt {
    const OperationContext* context = nullptr;
    std::chrono::steady_clock::time_point deadline{};
    bool hasDeadline = false;
    std::atomic<bool> fired{false};

    // A demuxer that reads on and on past the last packet it gave, scanning for the next, is
    // stopped once the file holds nothing but a hole from there to its end (a sparse file): what
    // it would read is zeros, no packet of any stream, at the speed of a scan, a quarter of an
    // hour for 100 GB that take no room on disk, and a parser that gathers what it scans (raw
    // FLAC's) holds all of it. Where the file holds data further on (a stream left out, read
    // through) it reads on. A look is one lseek for each megabyte read without a packet, and the
    // last packet a parser hands out at the stop carries no more than that megabyte of zeros.
    static constexpr int64_t kReadBeforeLooking = int64_t(1) << 20;
    const AVIOContext* pb = nullptr;  // once the file is open
    QFile file;                       // for where its data lies
    int64_t readAtPacket = 0;         // pb's bytes read when the last packet came
    int64_t lookAt = 0;               // and when to look for a hole next
    bool atHole = false;

    void packetCame() {
        readAtPacket = pb ? pb->bytes_read : 0;
        lookAt = readAtPacket + kReadBeforeLooking;
    }

    // Reading goes on from elsewhere: the hole, if any, is behind it or ahead.
    void seeking() {
        packetCame();
        atHole = false;
    }

    bool restIsHole() {
        if (!pb || pb->bytes_read < lookAt || !file.isOpen()) return false;
        lookAt = pb->bytes_read + kReadBeforeLooking;
        // No data from where the reading stands to the end; a file system that can't tell says
        // it is all data.
        return ::lseek(file.handle(), pb->pos, SEEK_DATA) < 0 && errno == ENXIO;
    }

    static int callback(void* opaque) {
        auto* self = static_cast<Interrupt*>(opaque);
        const bool stop = (self->context && self->context->isCancelled()) ||
                          (self->hasDeadline && std::chrono::steady_clock::now() > self->deadline);
        if (stop) self->fired = true;
        if (!stop && self->restIsHole()) self->atHole = true;
        return stop || self->atHole ? 1 : 0;
    }
};

struct MediaInput::Timeline {
    bool on = false;
    int video = -1;
    int sound = -1;
    double origin = 0;                  // the file's start, in seconds
    double allowance = kJumpAllowance;  // the furthest a packet may lie from the start
    double latest = 0;                  // the furthest a packet read so far lies
    // The furthest picture, and stretch of sound, read since reading began at `from` (the start, or
    // where a seek went): the first after a seek is measured from there, the rest from these, so a
    // reader that seeks into a gap sees it as one that reads through it does.
    std::optional<double> reach[2];
    double from = 0;
    std::optional<double> previousSound;  // where the last stretch of sound began

    // Reading goes on from `ts` (in the stream's time base, or AV_TIME_BASE's for -1): the packets
    // from there are measured as the first ones are from the start.
    void seeked(const AVFormatContext* format, int stream, int64_t ts) {
        const AVRational tb = stream >= 0 ? format->streams[stream]->time_base : AV_TIME_BASE_Q;
        const double seconds = double(ts) * av_q2d(tb) - origin;
        allowance = std::max(allowance, seconds + kJumpAllowance);
        latest = seconds;
        reach[0] = reach[1] = std::nullopt;
        from = std::max(seconds, 0.0);  // a seek before the start reads from the start
        previousSound.reset();
    }

    [[noreturn]] void jump(const QString& path, double to) const { jump(path, latest, to); }
    [[noreturn]] static void jump(const QString& path, double from, double to) {
        throw OperationError::unsupportedInput(QStringLiteral("The timestamps in ") + fileNameOf(path) +
                                               QStringLiteral(" jump from ") + formatTimePosition(from) +
                                               QStringLiteral(" to ") + formatTimePosition(to) +
                                               QStringLiteral(", far past what the clip holds."));
    }
};

MediaInput::MediaInput() : m_timeline(std::make_unique<Timeline>()) {}

MediaInput::~MediaInput() = default;

std::unique_ptr<MediaInput> MediaInput::open(const QString& path, const Options& options) {
    av::quietLogging();
    std::unique_ptr<MediaInput> input(new MediaInput);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    input->m_path = absolute;
    const QUrl url = QUrl::fromLocalFile(absolute);
    input->m_interrupt = std::make_unique<Interrupt>();
    input->m_interrupt->context = options.context;
    if (options.timeLimit.count() > 0) {
        input->m_interrupt->hasDeadline = true;
        input->m_interrupt->deadline = std::chrono::steady_clock::now() + options.timeLimit;
    }
    if (options.context) options.context->throwIfCancelled();

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    raw->interrupt_callback = {&Interrupt::callback, input->m_interrupt.get()};
    raw->protocol_whitelist = av_strdup("file");
    raw->format_whitelist = av_strdup(kFormatWhitelist);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // PCM in WAV comes in packets of this many bytes (4 KiB by default): larger ones spare
    // hours-long files hundreds of thousands of trips through the decoder.
    av_dict_set(&opts, "max_size", "65536", 0);
    // A name is taken as it stands, never as a pattern or a sequence.
    const QByteArray target = "file:" + QFile::encodeName(absolute);
    int rc = avformat_open_input(&raw, target.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        if (options.context) options.context->throwIfCancelled();
        throw OperationError::readFailed(url, av::errorText(rc));
    }
    input->m_format.reset(raw);
    // What opening read (the header, and whatever a demuxer reads at the end of the file for its
    // length) is nobody's sound; what finding the streams reads is the first packets', counted as
    // they come out.
    input->m_taken = input->bytesTaken();
    if (options.findStreamInfo) {
        // Finding a stream's parameters may decode a frame: never one larger than a video may be.
        std::vector<AVDictionary*> streamOptions(raw->nb_streams, nullptr);
        for (AVDictionary*& o : streamOptions) av_dict_set_int(&o, "max_pixels", kMaxVideoPixels, 0);
        rc = avformat_find_stream_info(raw, streamOptions.data());
        for (AVDictionary*& o : streamOptions) av_dict_free(&o);
        if (options.context) options.context->throwIfCancelled();
        if (rc < 0) throw OperationError::readFailed(url, av::errorText(rc));
    }
    input->m_soundStream = input->firstAudioStream();
    input->m_sound = std::make_shared<SoundBudget>(absolute);
    input->m_interrupt->file.setFileName(absolute);
    if (input->m_interrupt->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        input->m_interrupt->pb = raw->pb;
        input->m_interrupt->packetCame();
    }
    if (options.followsTimestamps) {
        Timeline& t = *input->m_timeline;
        t.on = true;
        t.video = firstVideoStream(raw);
        t.sound = input->firstAudioStream();
        t.origin = raw->start_time != AV_NOPTS_VALUE ? double(raw->start_time) / AV_TIME_BASE : 0.0;
    }
    return input;
}

int MediaInput::readPacket(AVPacket* packet) {
    const int rc = av_read_frame(m_format.get(), packet);
    if (m_interrupt->atHole) {
        // The stop at a hole is the file's end, not a fault of it: readers that look for what the
        // demuxer swallowed find nothing.
        AVIOContext* pb = m_format->pb;
        if (pb && pb->error == AVERROR_EXIT) pb->error = 0;
    }
    if (rc >= 0) {
        m_interrupt->packetCame();
        countSoundBytes(*packet);
    } else if (m_interrupt->atHole) {
        return AVERROR_EOF;
    }
    Timeline& t = *m_timeline;
    if (rc < 0 || !t.on) return rc;
    const bool picture = packet->stream_index == t.video;
    if (!picture && packet->stream_index != t.sound) return rc;
    const AVRational tb = m_format->streams[packet->stream_index]->time_base;
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    std::optional<double> seconds;
    if (ts != AV_NOPTS_VALUE) {
        seconds = double(ts) * av_q2d(tb) - t.origin;
        // Nor may one stream's packet lie far past the one before it, however much was read.
        std::optional<double>& reach = t.reach[picture ? 0 : 1];
        const double before = reach ? *reach : t.from;
        if (*seconds > t.allowance || *seconds > before + kGapAllowance) {
            av_packet_unref(packet);
            if (*seconds > t.allowance) t.jump(m_path, *seconds);
            Timeline::jump(m_path, before, *seconds);
        }
        t.latest = std::max(t.latest, *seconds);
        reach = reach ? std::max(*reach, *seconds) : *seconds;
    }
    if (picture) {
        t.allowance += kPictureAllowance;
    } else {
        // A stretch of sound counts for its length; one that does not say runs to the next.
        double length = packet->duration > 0 ? double(packet->duration) * av_q2d(tb) : 0.0;
        if (length <= 0 && seconds && t.previousSound) length = *seconds - *t.previousSound;
        t.allowance += std::clamp(length, 0.0, kPictureAllowance);
        if (seconds) t.previousSound = seconds;
    }
    return rc;
}

int MediaInput::seek(int stream, int64_t minTs, int64_t ts, int64_t maxTs) {
    m_interrupt->seeking();
    const int rc = avformat_seek_file(m_format.get(), stream, minTs, ts, maxTs, 0);
    if (rc >= 0) m_timeline->seeked(m_format.get(), stream, ts);
    return rc;
}

int MediaInput::seekBackward(int stream, int64_t ts) {
    m_interrupt->seeking();
    const int rc = av_seek_frame(m_format.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
    if (rc >= 0) m_timeline->seeked(m_format.get(), stream, ts);
    return rc;
}

void MediaInput::checkReach(double seconds) const {
    if (m_timeline->on && seconds > m_timeline->allowance) m_timeline->jump(m_path, seconds);
}

qint64 MediaInput::bytesTaken() const {
    // What was read from the file, less what still waits in the buffer: a seek past a hole reads
    // nothing of it.
    const AVIOContext* pb = m_format->pb;
    return pb ? pb->bytes_read - (pb->buf_end - pb->buf_ptr) : 0;
}

void MediaInput::countSoundBytes(const AVPacket& packet) {
    // Taken again after a seek back, bytes count again, as the packets made of them are decoded
    // again.
    const qint64 taken = bytesTaken();
    m_loose += std::max<qint64>(0, taken - m_taken);
    m_taken = taken;
    // A packet holds no more of the file than was taken from it (a demuxer may add bytes of its
    // own, such as a header stripped from every block); one taken while the file was opened
    // holds nothing.
    const qint64 own = std::min<qint64>(packet.size, m_loose);
    m_loose -= own;
    if (packet.stream_index != m_soundStream) return;
    // Of what is left (lacing, page and block headers, the bytes of streams left out, a hole the
    // demuxer read through), a packet is carried by no more than its own size: a run of empty
    // packets buys nothing.
    const qint64 framing = std::min({SoundBudget::kFramingBytes, own, m_loose});
    m_loose -= framing;
    m_sound->addBytes(own + framing);
}

void MediaInput::spendSound(const AVFrame& frame, int madeRate, int madeChannels) {
    m_sound->spend(frame.nb_samples, frame.ch_layout.nb_channels, frame.sample_rate, madeRate, madeChannels);
}

int MediaInput::firstAudioStream() const {
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
    }
    return -1;
}

bool MediaInput::interrupted() const { return m_interrupt->fired; }

qint64 MediaInput::fileSize() const { return m_format->pb ? avio_size(m_format->pb) : -1; }

qint64 MediaInput::position() const { return m_format->pb ? avio_tell(m_format->pb) : -1; }

std::optional<double> readAudioDuration(const QString& path, std::chrono::milliseconds timeLimit) {
    try {
        auto input = MediaInput::open(path, MediaInput::Options{.timeLimit = timeLimit});
        const int index = input->firstAudioStream();
        if (index < 0) return std::nullopt;
        const AVStream* stream = input->format()->streams[index];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return double(stream->duration) * av_q2d(stream->time_base);
        if (input->format()->duration != AV_NOPTS_VALUE && input->format()->duration > 0)
            return double(input->format()->duration) / AV_TIME_BASE;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace zintu
