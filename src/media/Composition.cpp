/*
 * Joins several sources, with repeats and one optional overlaid movie, into a single H.264 MP4.
 * Sources are opened and measured first, then each pass demuxes one source, sends pictures through
 * a filter graph and sound through a resampler and a FIFO, and hands both to one writer. A cursor
 * in output seconds ties the two together: a pass places its material from the cursor up to the
 * segment's end, fills gaps with black or silence, and only then does the cursor move on.
 * Decoders, graph and resampler belong to a pass, while the timestamps and sample counts run
 * through the whole film.
 */
#include "media/Composition.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "framework/Progress.h"
#include "media/ContentLength.h"
#include "media/MediaInput.h"
#include "media/MovieWriter.h"
#include "media/VideoExport.h"
#include "platform/LocalNames.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>

namespace zintu {

namespace {

constexpr int kSoundRate = 48000;
// Output picture times are whole ticks of this base, so one second is 90000 and a frame at 25 per
// second lasts 3600.
constexpr AVRational kTimeBase{1, 90000};
// Timestamps of decoded sound jitter by a few samples; what differs by less is one stream.
constexpr int64_t kSoundSlack = kSoundRate / 100;
constexpr float kHighestQuality = 0.75f;  // x264 CRF 18

// One opened file with the stream choices made for it. An index of -1 means there is no such
// stream, so videoStream() and soundStream() may be called only after checking the index.
struct Source {
    std::unique_ptr<MediaInput> input;
    int video = -1;
    int sound = -1;
    double start = 0;     // the container's first time
    double duration = 0;  // how long its picture and sound really run (contentLength)
    QString upright;
    AVRational rate{0, 1};

    QString path() const { return input->path(); }
    AVStream* videoStream() const { return input->format()->streams[video]; }
    AVStream* soundStream() const { return input->format()->streams[sound]; }
};

// A missing start time counts as zero, and a file whose content length cannot be told gets
// duration 0. The upright filter and the frame rate are filled in only when there is a picture, so
// they keep their defaults for a source with sound alone.
Source openSource(const QString& path, const OperationContext& context) {
    Source s;
    s.input = MediaInput::open(path, MediaInput::Options{.context = &context, .followsTimestamps = true});
    AVFormatContext* f = s.input->format();
    s.video = firstVideoStream(f);
    s.sound = s.input->firstAudioStream();
    s.start = f->start_time != AV_NOPTS_VALUE ? double(f->start_time) / AV_TIME_BASE : 0.0;
    // Never the header's claim alone: a few seconds of frames may claim years, or a caption track
    // run on for hours after them, and the cursor, the black and the silence all follow this.
    s.duration = contentLength(path, ContentStreams::videoAndSound, &context).value_or(0.0);
    if (s.video >= 0) {
        const AVStream* v = s.videoStream();
        if (!fitsVideoLimits(v->codecpar->width, v->codecpar->height))
            throw OperationError::unsupportedInput(fileNameOf(path) +
                                                   QStringLiteral(" is too large to process."));
        const auto [a, b, c, d] = displayMatrix(v);
        s.upright = uprightFilter(a, b, c, d);
        s.rate = av_guess_frame_rate(f, const_cast<AVStream*>(v), nullptr);
    }
    return s;
}

// Widens by the pixel aspect ratio first and swaps the sides afterwards, in the same order as
// uprightChain(), because the ratio describes the stored picture and not the turned one. A
// 1440x1080 picture with 4:3 pixels becomes 1920x1080, and 1080x1920 if it is also transposed. The
// source must have a video stream.
QSize displaySize(const Source& s) {
    const AVCodecParameters* p = s.videoStream()->codecpar;
    int w = p->width;
    const int h = p->height;
    const AVRational sar = p->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0) w = int(std::trunc(double(w) * sar.num / sar.den));
    if (s.upright.startsWith(QStringLiteral("transpose"))) return {h, w};
    return {w, h};
}

// The chain that stands a decoded picture upright with square pixels.
QString uprightChain(const Source& s, const AVFrame& first) {
    QStringList chain;
    AVRational sar = first.sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
        chain << QStringLiteral("scale=trunc(iw*%1/%2):ih").arg(sar.num).arg(sar.den);
    // Follows the scaling, because from here on the pixels are square and later filters must not
    // apply the ratio a second time.
    chain << QStringLiteral("setsar=1");
    if (!s.upright.isEmpty()) chain << s.upright;
    return chain.join(u',');
}

// Holds the state of one export and is meant for a single run(): cursor, sample counts and last
// timestamp start at the beginning of the film and are not reset. It keeps references to the
// request, the output and the context, which must outlive it.
class Composer {
public:
    Composer(const CompositionRequest& request, OutputWriter& output, OperationContext& context)
        : m_request(request), m_output(output), m_context(context) {}

    void run();

private:
    // Cancellation is checked first, so a run that was cancelled ends as cancelled and not as a
    // file that could not be read.
    [[noreturn]] void readFailed(const Source& s, int rc) const {
        m_context.throwIfCancelled();
        throw OperationError::readFailed(QUrl::fromLocalFile(s.path()), av::errorText(rc));
    }
    [[noreturn]] void engineFailed(const QString& stage, int rc) const {
        m_context.throwIfCancelled();
        throw OperationError::engineFailed(stage, av::errorText(rc));
    }

    void pass(Source& s, bool withOverlay);
    void decodeVideo(Source& s, av::CodecPtr& decoder, const AVPacket* packet, bool withOverlay);
    void buildGraph(const Source& s, const AVFrame& first, bool withOverlay);
    AVFilterContext* addSource(const AVFrame& first, AVRational timeBase, AVRational rate, const char* name);
    void pullGraph();
    void emitVideo(AVFrame* frame, int64_t pts);
    void blackFramesTo(double seconds);

    void feedOverlay(double upTo);
    bool decodeOverlayPacket();
    void pushOverlayFrames();

    void openSound(Source& s);
    void decodeSound(Source& s, const AVPacket* packet);
    void placeSound(const AVFrame& resampled, std::optional<int64_t> at);
    void padSoundTo(int64_t sample);
    void drainSound(bool all);
    void copySound(Source& s, AVPacket* packet);

    const CompositionRequest& m_request;
    OutputWriter& m_output;
    OperationContext& m_context;

    std::vector<Source> m_sources;
    std::optional<Source> m_overlay;
    std::unique_ptr<MovieWriter> m_writer;
    QSize m_size;
    AVRational m_rate{30, 1};
    bool m_copySound = false;
    bool m_encodeSound = false;

    // Output time at which the current pass begins. It stays fixed during the pass, so
    // source-relative times can simply be added to it.
    double m_cursor = 0;      // seconds
    double m_segmentEnd = 0;  // seconds
    // Time of the last picture sent to the encoder, in kTimeBase ticks. It survives the change of
    // source, which keeps times rising across joints.
    int64_t m_lastPts = INT64_MIN;

    av::FilterGraphPtr m_graph;
    AVFilterContext* m_main = nullptr;
    AVFilterContext* m_over = nullptr;
    AVFilterContext* m_sink = nullptr;
    av::FramePtr m_filtered = av::makeFrame();
    av::FramePtr m_black;
    int64_t m_blackNext = 0;  // the next black frame of a source without picture

    av::CodecPtr m_overlayDecoder;
    std::deque<av::FramePtr> m_overlayFrames;
    // Source time of the newest overlay frame accepted; the start value lies far enough back for
    // the first frame to pass.
    double m_overlayLast = -1e300;
    // Done means no more overlay frames will be decoded; closed means the graph has also been told
    // so. They are separate because decoded frames may still be queued when decoding stops, and
    // the end may be signalled only once.
    bool m_overlayDone = false;
    bool m_overlayClosed = false;

    av::CodecPtr m_soundDecoder;
    av::SwrPtr m_resampler;
    av::AudioFifoPtr m_fifo;
    // Samples put into the FIFO since the start of the film, silence included, which makes it the
    // output position of the next sample. m_samplesEncoded counts those taken out again; the
    // difference is what the FIFO holds.
    int64_t m_samplesPlaced = 0;
    int64_t m_samplesEncoded = 0;
    bool m_soundStarted = false;
};

// Opens all the sources before the writer exists, so an unreadable file fails before encoding
// starts. It also means the vector has stopped growing, and moving its elements, by the time
// references into it are taken.
void Composer::run() {
    for (const CompositionSegment& segment : m_request.segments) {
        m_context.throwIfCancelled();
        m_sources.push_back(openSource(segment.source, m_context));
    }
    if (m_request.overlay) {
        m_overlay = openSource(m_request.overlay->source, m_context);
        if (m_overlay->video < 0) throwNoVideo(m_overlay->path());
    }
    const auto firstVideo =
        std::find_if(m_sources.begin(), m_sources.end(), [](const Source& s) { return s.video >= 0; });
    if (firstVideo == m_sources.end()) throwNoVideo(m_sources.front().path());
    // The first source with a picture sets the frame size for the whole film; the others are
    // fitted into it by the graph.
    m_size = displaySize(*firstVideo);
    // Subsampled chroma needs even sides.
    m_size = QSize(std::max(2, m_size.width() / 2 * 2), std::max(2, m_size.height() / 2 * 2));
    // With an overlay the graph ends in fps=30, so the rate stays at its default of 30/1.
    // Otherwise the first picture's rate is used if it is known.
    if (!m_overlay && firstVideo->rate.num > 0 && firstVideo->rate.den > 0) m_rate = firstVideo->rate;

    // Progress is counted in milliseconds of output, the same unit pass() and decodeVideo()
    // report. A pass count below 1 counts as 1 here and in the loop that does the work, so the
    // total matches.
    double total = 0;
    for (qsizetype i = 0; i < m_request.segments.size(); ++i)
        total += m_sources[size_t(i)].duration * std::max(1, m_request.segments[i].passes);
    m_context.progress().setTotalUnitCount(std::max<qint64>(1, qint64(total * 1000.0)));

    VideoExportRequest settingsRequest;
    settingsRequest.codec = VideoCodec::h264;
    settingsRequest.quality = kHighestQuality;
    m_writer = std::make_unique<MovieWriter>(m_output, VideoContainer::mp4, VideoCodec::h264,
                                             videoEncoderSettings(settingsRequest), m_context);
    const bool anySound =
        std::any_of(m_sources.begin(), m_sources.end(), [](const Source& s) { return s.sound >= 0; });
    if (anySound) {
        const Source& only = m_sources.front();
        // One pass of one source: nothing meets at a joint, so sound the container takes is kept.
        const AVCodecID codec = only.sound >= 0 ? only.soundStream()->codecpar->codec_id : AV_CODEC_ID_NONE;
        // Copying is limited to one pass of one source because copySound() does not add the cursor
        // to its timestamps; that is right only while the cursor is zero. Sound from several
        // passes goes through the encoder as one continuous stream.
        m_copySound = m_sources.size() == 1 && m_request.segments.front().passes <= 1 &&
                      (codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_MP3 || codec == AV_CODEC_ID_AC3 ||
                       codec == AV_CODEC_ID_EAC3 || codec == AV_CODEC_ID_ALAC) &&
                      avformat_query_codec(m_writer->muxer()->oformat, codec, FF_COMPLIANCE_NORMAL) == 1;
        if (m_copySound) {
            m_writer->addCopiedSound(only.soundStream()->codecpar, only.soundStream()->time_base);
        } else {
            m_encodeSound = true;
            m_writer->addEncodedSound(kSoundRate, 2);
            m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, kSoundRate));
            if (!m_fifo) throw std::bad_alloc();
        }
    }
    m_writer->openVideo(m_size.width(), m_size.height(), AV_PIX_FMT_YUV420P, kTimeBase, m_rate);

    for (qsizetype i = 0; i < m_request.segments.size(); ++i) {
        Source& s = m_sources[size_t(i)];
        const int passes = std::max(1, m_request.segments[i].passes);
        for (int p = 0; p < passes; ++p) {
            m_context.throwIfCancelled();
            // The first pass reads from where opening left the file; a repeat has to go back to
            // the container's first time, or it would meet the end of the file at once.
            if (p > 0) {
                const int rc = s.input->seek(
                    -1, INT64_MIN,
                    s.input->format()->start_time != AV_NOPTS_VALUE ? s.input->format()->start_time : 0,
                    INT64_MAX);
                if (rc < 0) readFailed(s, rc);
            }
            // The overlay appears in the first pass of the first segment only, where the cursor is
            // zero.
            pass(s, i == 0 && p == 0 && m_overlay);
            m_cursor = m_segmentEnd;
        }
    }
    // A null frame makes an encoder give up the frames it still holds. For sound the FIFO has to
    // be emptied first, since the encoder takes nothing after its end has been signalled, and
    // finish() comes after both.
    m_writer->encodeVideo(nullptr);
    if (m_encodeSound) {
        drainSound(true);
        m_writer->encodeSound(nullptr);
    }
    m_writer->finish();
}

// Reads one source once from start to end. The graph is not built here but on the first accepted
// picture, and a source without sound simply has no sound decoder, so the padding at the end
// supplies its silence.
void Composer::pass(Source& s, bool withOverlay) {
    m_segmentEnd = m_cursor + s.duration;
    AVFormatContext* format = s.input->format();
    av::CodecPtr decoder;
    if (s.video >= 0) decoder = openVideoDecoder(*s.input, s.video);
    m_blackNext = 0;
    if (m_encodeSound) openSound(s);
    if (withOverlay) m_overlayDecoder = openVideoDecoder(*m_overlay->input, m_overlay->video);

    av::PacketPtr packet = av::makePacket();
    for (;;) {
        m_context.throwIfCancelled();
        const int rc = s.input->readPacket(packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) readFailed(s, rc);
        if (format->pb && format->pb->error < 0) readFailed(s, format->pb->error);
        if (packet->stream_index == s.video) {
            decodeVideo(s, decoder, packet.get(), withOverlay);
        } else if (packet->stream_index == s.sound) {
            if (m_copySound)
                copySound(s, packet.get());
            else if (m_encodeSound)
                decodeSound(s, packet.get());
            // Black keeps pace with the sound placed, as far as its packets have been read.
            if (s.video < 0)
                blackFramesTo(std::min(double(m_samplesPlaced) / kSoundRate - m_cursor, s.duration));
        }
        av_packet_unref(packet.get());
    }
    if (format->pb && format->pb->error < 0) readFailed(s, format->pb->error);
    // A null packet drains the decoder, which may hold back pictures for reordering. It has to
    // happen before the graph is closed, as those pictures still pass through it.
    if (decoder) decodeVideo(s, decoder, nullptr, withOverlay);
    if (m_graph) {
        // The main picture may end before the overlay does. Marking the overlay as done makes
        // pushOverlayFrames() close that input, so the graph does not wait for more of it.
        if (withOverlay && !m_overlayClosed) {
            m_overlayDone = true;
            pushOverlayFrames();
        }
        // Signalling the end releases the pictures the filters still hold. The graph is then
        // dropped because the next source may differ in size or format; its filter contexts are
        // freed with it, hence the cleared pointers.
        const int rc = av_buffersrc_add_frame(m_main, nullptr);
        if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
        pullGraph();
        m_graph.reset();
        m_main = m_over = m_sink = nullptr;
    }
    // The black and the silence fill up to the source's length, which its packets must reach.
    s.input->checkReach(s.duration);
    if (s.video < 0) blackFramesTo(s.duration);
    if (m_encodeSound) {
        // The order matters: draining the decoder and resampler places the last real samples, and
        // only then does silence fill the rest. A segment ending at 2 s is filled up to sample
        // 96000, so the next one starts level with its picture.
        if (m_soundDecoder) decodeSound(s, nullptr);
        padSoundTo(std::llround(m_segmentEnd * kSoundRate));
        m_soundDecoder.reset();
        m_resampler.reset();
    }
    m_context.progress().setCompletedUnitCount(qint64(m_segmentEnd * 1000.0));
}

// Sends one packet, or null to drain, and handles the pictures that come out, which may be none or
// several. Times are taken relative to the container's start, so picture and sound of a source
// share one zero point.
void Composer::decodeVideo(Source& s, av::CodecPtr& decoder, const AVPacket* packet, bool withOverlay) {
    checkVideoPacket(*decoder, packet, s.path());
    int rc = avcodec_send_packet(decoder.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF) readFailed(s, rc);
    av::FramePtr frame = av::makeFrame();
    const AVRational tb = s.videoStream()->time_base;
    for (;;) {
        rc = avcodec_receive_frame(decoder.get(), frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) readFailed(s, rc);
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            readFailed(s, AVERROR_INVALIDDATA);
        int64_t ts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (ts == AV_NOPTS_VALUE) ts = 0;
        const double seconds = double(ts) * av_q2d(tb) - s.start;
        // The cursor moves by the container's length: what a track holds past it is cut.
        if (seconds < s.duration - 1e-6 || s.duration <= 0) {
            m_context.progress().setCompletedUnitCount(qint64((m_cursor + std::max(0.0, seconds)) * 1000.0));
            // Shifted in the stream's own time base, which is the one the graph's input was
            // declared with. With a start of 1.4 s and ticks of 1/90000, a timestamp of 135000
            // becomes 9000, or 0.1 s.
            frame->pts = ts - int64_t(std::llround(s.start / av_q2d(tb)));
            tagUntaggedColour(*frame);
            // Built from a decoded frame and not from the header, so the input matches what the
            // decoder delivers. The colour tags are set beforehand, so the graph is described by
            // the tagged frame.
            if (!m_graph) buildGraph(s, *frame, withOverlay);
            // The overlay goes in before the main picture, so its matching frame is already there
            // when the filter is pulled.
            if (withOverlay) feedOverlay(seconds);
            // The graph takes its own reference, which leaves this frame to be released at the end
            // of the loop.
            rc = av_buffersrc_add_frame_flags(m_main, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
            if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
            pullGraph();
        }
        av_frame_unref(frame.get());
    }
}

AVFilterContext* Composer::addSource(const AVFrame& first, AVRational timeBase, AVRational rate,
                                     const char* name) {
    AVFilterContext* source = nullptr;
    const int rc = av::addVideoSource(m_graph.get(), first, timeBase, rate, name, &source);
    if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
    return source;
}

void Composer::buildGraph(const Source& s, const AVFrame& first, bool withOverlay) {
    m_graph.reset(avfilter_graph_alloc());
    if (!m_graph) throw std::bad_alloc();
    m_graph->nb_threads = 1;
    m_main = addSource(first, s.videoStream()->time_base, s.rate, "main");
    int rc = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                          nullptr, m_graph.get());
    if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);

    // Built from numbers only: no name or text of a file enters the graph.
    const int w = m_size.width();
    const int h = m_size.height();
    // Fits the picture inside the output without distortion and centres it on padding. A 1440x1080
    // picture in a 1280x720 film is scaled to 960x720 and gets 160 columns on either side.
    QString description = QStringLiteral(
                              "[main]%1,scale=%2:%3:force_original_aspect_ratio=decrease,"
                              "pad=%2:%3:(ow-iw)/2:(oh-ih)/2,setsar=1")
                              .arg(uprightChain(s, first))
                              .arg(w)
                              .arg(h);
    if (withOverlay) {
        // The overlay's input needs a real frame to describe its size and format, so packets are
        // decoded until one is queued or the overlay ends. The frame stays in the queue and is
        // pushed once the graph is linked.
        if (m_overlayFrames.empty()) {
            while (m_overlayFrames.empty() && !m_overlayDone) decodeOverlayPacket();
        }
        if (m_overlayFrames.empty())
            throw OperationError::readFailed(QUrl::fromLocalFile(m_overlay->path()),
                                             QStringLiteral("No video frames"));
        const AVFrame& o = *m_overlayFrames.front();
        m_over = addSource(o, m_overlay->videoStream()->time_base, m_overlay->rate, "over");
        const QRect place = m_request.overlay->place;
        // With eof_action=pass the main picture goes on alone after the overlay ends. The fixed 30
        // frames per second agree with the rate the writer was opened with.
        description += QStringLiteral(
                           "[base];[over]%1,scale=%2:%3,setsar=1[top];"
                           "[base][top]overlay=%4:%5:eof_action=pass,fps=30")
                           .arg(uprightChain(*m_overlay, o))
                           .arg(std::max(2, place.width()))
                           .arg(std::max(2, place.height()))
                           .arg(place.x())
                           .arg(place.y());
    }
    // Each source ends in the same matrix, range and pixel format, which the encoder needs because
    // it is opened once, for yuv420p, and serves the whole film.
    description += QStringLiteral(",scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[out]");
    const QByteArray bytes = description.toLatin1();
    rc = withOverlay ? av::linkFilterGraph(m_graph.get(), {{"main", m_main}, {"over", m_over}}, m_sink, bytes)
                     : av::linkFilterGraph(m_graph.get(), {{"main", m_main}}, m_sink, bytes);
    if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
    if (withOverlay) pushOverlayFrames();
}

// Takes out the pictures that are ready; EAGAIN only means the graph wants more input. The sink's
// time base is asked for because filters can change it: at 1/30, picture 45 becomes tick 135000.
void Composer::pullGraph() {
    const AVRational tb = av_buffersink_get_time_base(m_sink);
    for (;;) {
        const int rc = av_buffersink_get_frame(m_sink, m_filtered.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
        const int64_t pts =
            m_filtered->pts != AV_NOPTS_VALUE ? av_rescale_q(m_filtered->pts, tb, kTimeBase) : 0;
        emitVideo(m_filtered.get(), pts);
        av_frame_unref(m_filtered.get());
    }
}

void Composer::emitVideo(AVFrame* frame, int64_t pts) {
    const int64_t at = pts + std::llround(m_cursor * kTimeBase.den);
    // Drops pictures that would not advance the output time or that belong past the segment's end,
    // so neighbouring sources cannot overlap. With the cursor at 2 s, a source time of 3000 lands
    // at 183000.
    if (at <= m_lastPts || at >= std::llround(m_segmentEnd * kTimeBase.den)) return;
    m_lastPts = at;
    frame->pts = at;
    // Clears the type inherited from the source's own coding, leaving the encoder to choose its
    // frame types.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->sample_aspect_ratio = AVRational{1, 1};
    m_writer->encodeVideo(frame);
}

// Sends black pictures for source times before `seconds` and remembers the next index, so repeated
// calls carry on without gaps or repeats. At 25 frames per second, a call with 0.1 sends times 0,
// 0.04 and 0.08, and the next begins at 0.12. Times are multiplied out from the index, so no
// rounding error builds up.
void Composer::blackFramesTo(double seconds) {
    const double step = av_q2d(av_inv_q(m_rate));
    if (!(double(m_blackNext) * step < seconds - 1e-9)) return;
    if (!m_black) {
        m_black = av::makeFrame();
        m_black->format = AV_PIX_FMT_YUV420P;
        m_black->width = m_size.width();
        m_black->height = m_size.height();
        if (av_frame_get_buffer(m_black.get(), 0) < 0) throw std::bad_alloc();
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? m_black->height : (m_black->height + 1) / 2;
            // Limited-range black is 16 in luma and 128 in both chroma planes. The fill covers
            // whole lines, padding included, and the picture is reused for the rest of the film
            // with only its time changed.
            std::fill_n(m_black->data[plane], size_t(m_black->linesize[plane]) * size_t(rows),
                        plane == 0 ? 16 : 128);
        }
        m_black->color_range = AVCOL_RANGE_MPEG;
        m_black->colorspace = AVCOL_SPC_BT709;
    }
    for (; double(m_blackNext) * step < seconds - 1e-9; ++m_blackNext) {
        m_context.throwIfCancelled();
        emitVideo(m_black.get(), std::llround(double(m_blackNext) * step * kTimeBase.den));
    }
}

// Reads one packet and queues the overlay pictures it yields; returns false once no more will
// come. Packets of other streams return true at once, so callers loop. At the end of the file a
// null packet drains the decoder.
bool Composer::decodeOverlayPacket() {
    Source& o = *m_overlay;
    AVFormatContext* format = o.input->format();
    av::PacketPtr packet = av::makePacket();
    const int rc = o.input->readPacket(packet.get());
    if (rc < 0 && rc != AVERROR_EOF) readFailed(o, rc);
    if (format->pb && format->pb->error < 0) readFailed(o, format->pb->error);
    const bool end = rc == AVERROR_EOF;
    if (!end && packet->stream_index != o.video) return true;
    checkVideoPacket(*m_overlayDecoder, end ? nullptr : packet.get(), o.path());
    int sent = avcodec_send_packet(m_overlayDecoder.get(), end ? nullptr : packet.get());
    if (sent < 0 && sent != AVERROR_EOF) readFailed(o, sent);
    const AVRational tb = o.videoStream()->time_base;
    for (;;) {
        av::FramePtr frame = av::makeFrame();
        const int got = avcodec_receive_frame(m_overlayDecoder.get(), frame.get());
        if (got == AVERROR(EAGAIN)) break;
        if (got == AVERROR_EOF) {
            m_overlayDone = true;
            break;
        }
        if (got < 0) readFailed(o, got);
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            readFailed(o, AVERROR_INVALIDDATA);
        int64_t ts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (ts == AV_NOPTS_VALUE) ts = 0;
        const double seconds = double(ts) * av_q2d(tb) - o.start;
        // Past the main movie's end the overlay is not needed.
        if (seconds >= m_segmentEnd - m_cursor) {
            m_overlayDone = true;
            break;
        }
        // A picture that does not advance in time is skipped, which keeps the times entering the
        // graph rising and makes m_overlayLast a reliable mark for feedOverlay().
        if (seconds <= m_overlayLast) continue;
        m_overlayLast = seconds;
        frame->pts = ts - int64_t(std::llround(o.start / av_q2d(tb)));
        tagUntaggedColour(*frame);
        m_overlayFrames.push_back(std::move(frame));
    }
    if (end) m_overlayDone = true;
    return !m_overlayDone;
}

// Hands over the queued pictures in order and closes the input only after the last of them. The
// graph has to be linked already, since m_over is created in buildGraph().
void Composer::pushOverlayFrames() {
    while (!m_overlayFrames.empty()) {
        const int rc = av_buffersrc_add_frame(m_over, m_overlayFrames.front().get());
        if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
        m_overlayFrames.pop_front();
    }
    if (m_overlayDone && !m_overlayClosed) {
        m_overlayClosed = true;
        const int rc = av_buffersrc_add_frame(m_over, nullptr);
        if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
    }
}

void Composer::feedOverlay(double upTo) {
    // The overlay is read just ahead of the main picture, so neither waits in memory.
    while (!m_overlayDone && m_overlayLast < upTo) {
        m_context.throwIfCancelled();
        decodeOverlayPacket();
    }
    pushOverlayFrames();
}

// Without a sound stream no decoder is made, and decodeSound() then returns at once. This depends
// on pass() having dropped the previous source's decoder.
void Composer::openSound(Source& s) {
    if (s.sound < 0) return;
    const AVStream* in = s.soundStream();
    checkSoundShape(s.path(), in->codecpar->sample_rate, in->codecpar->ch_layout.nb_channels);
    const AVCodec* codec = avcodec_find_decoder(in->codecpar->codec_id);
    if (!codec)
        throw OperationError::readFailed(QUrl::fromLocalFile(s.path()),
                                         QStringLiteral("Can't decode this audio track"));
    m_soundDecoder.reset(avcodec_alloc_context3(codec));
    if (!m_soundDecoder) throw std::bad_alloc();
    int rc = avcodec_parameters_to_context(m_soundDecoder.get(), in->codecpar);
    if (rc < 0) readFailed(s, rc);
    m_soundDecoder->pkt_timebase = in->time_base;
    rc = avcodec_open2(m_soundDecoder.get(), codec, nullptr);
    if (rc < 0) readFailed(s, rc);
    // Makes placeSound() position the first frame of this pass exactly by its timestamp, without
    // the slack allowed later.
    m_soundStarted = false;
}

// Decodes one packet, converts the result to 48 kHz stereo float and passes it to placeSound(). A
// null packet drains the decoder; only then is the end reached and the resampler emptied, while an
// ordinary packet returns at EAGAIN and leaves its state for the next.
void Composer::decodeSound(Source& s, const AVPacket* packet) {
    if (!m_soundDecoder) return;
    int rc = avcodec_send_packet(m_soundDecoder.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF) readFailed(s, rc);
    av::FramePtr frame = av::makeFrame();
    av::FramePtr out = av::makeFrame();
    const AVRational tb = s.soundStream()->time_base;
    for (;;) {
        rc = avcodec_receive_frame(m_soundDecoder.get(), frame.get());
        if (rc == AVERROR(EAGAIN)) return;
        if (rc == AVERROR_EOF) break;
        if (rc < 0) readFailed(s, rc);
        checkSoundShape(s.path(), frame->sample_rate, frame->ch_layout.nb_channels);
        s.input->spendSound(*frame, kSoundRate, 2);
        // Made from the first decoded frame, whose format and rate are what the decoder really
        // delivers. A layout without named channels is replaced by the default one for its count,
        // as the mix to stereo needs to know the positions.
        if (!m_resampler) {
            AVChannelLayout inLayout{};
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&inLayout, &frame->ch_layout);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            SwrContext* swr = nullptr;
            rc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, kSoundRate, &inLayout,
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            // Ownership is taken before the result is checked, so the context is also freed when
            // setup fails.
            m_resampler.reset(swr);
            if (rc < 0) engineFailed(QStringLiteral("audio"), rc);
            rc = swr_init(swr);
            if (rc < 0) engineFailed(QStringLiteral("audio"), rc);
        }
        const int64_t ts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        std::optional<int64_t> at;
        // Position in the whole film, in output samples: with the cursor at 2 s, a frame 0.5 s
        // into its source belongs at 120000. A frame without a timestamp stays unplaced and
        // follows what came before.
        if (ts != AV_NOPTS_VALUE)
            at = std::llround((m_cursor + double(ts) * av_q2d(tb) - s.start) * kSoundRate);
        const int step = av::samplesPerSlice(frame->sample_rate, kSoundRate);
        // Large frames are converted in slices, which bounds the output buffer whatever the
        // frame's size; a frame that fits in one step is used directly.
        for (int offset = 0; offset < frame->nb_samples; offset += step) {
            const int count = std::min(step, frame->nb_samples - offset);
            const av::FramePtr part =
                count < frame->nb_samples ? av::audioSlice(*frame, offset, count) : nullptr;
            const AVFrame& in = part ? *part : *frame;
            out->format = AV_SAMPLE_FMT_FLTP;
            out->sample_rate = kSoundRate;
            out->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
            // This is an upper limit that includes samples the resampler still holds. The count is
            // corrected to what the conversion returns before the samples are placed.
            out->nb_samples = swr_get_out_samples(m_resampler.get(), count);
            if (out->nb_samples > 0) {
                if (av_frame_get_buffer(out.get(), 0) < 0) throw std::bad_alloc();
                const int n = swr_convert(m_resampler.get(), out->data, out->nb_samples,
                                          const_cast<const uint8_t**>(in.extended_data), count);
                if (n < 0) engineFailed(QStringLiteral("audio"), n);
                out->nb_samples = n;
                // A frame's later slices follow its first.
                placeSound(*out, offset == 0 ? at : std::nullopt);
            }
            av_frame_unref(out.get());
        }
        av_frame_unref(frame.get());
    }
    // End of this source's sound: what the resampler holds follows on.
    if (m_resampler) {
        out->format = AV_SAMPLE_FMT_FLTP;
        out->sample_rate = kSoundRate;
        out->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        // The delay is asked for in output samples, and 32 more leave room for rounding.
        out->nb_samples = int(swr_get_delay(m_resampler.get(), kSoundRate)) + 32;
        if (av_frame_get_buffer(out.get(), 0) < 0) throw std::bad_alloc();
        const int n = swr_convert(m_resampler.get(), out->data, out->nb_samples, nullptr, 0);
        if (n < 0) engineFailed(QStringLiteral("audio"), n);
        out->nb_samples = n;
        if (n > 0) placeSound(*out, std::nullopt);
    }
}

void Composer::placeSound(const AVFrame& resampled, std::optional<int64_t> at) {
    int skip = 0;
    const int64_t limit = std::llround(m_segmentEnd * kSoundRate);
    // Within the slack of 480 samples, 10 ms, a frame is appended where the last ended. With 96000
    // placed, a frame due at 96300 follows directly, one due at 97000 gets 1000 samples of silence
    // before it, and one due at 95000 loses its first 1000. A first frame that starts before the
    // cursor is trimmed in the same way.
    if (at && (!m_soundStarted || std::abs(*at - m_samplesPlaced) > kSoundSlack)) {
        if (*at > m_samplesPlaced)
            padSoundTo(std::min(*at, limit));
        else
            skip = int(std::min<int64_t>(m_samplesPlaced - *at, resampled.nb_samples));
    }
    m_soundStarted = true;
    // Cuts at the segment's end; when the skip uses up the frame or the limit has been reached,
    // nothing is written.
    const int count = int(std::min<int64_t>(resampled.nb_samples - skip, limit - m_samplesPlaced));
    if (count <= 0) return;
    void* planes[2] = {resampled.data[0] + size_t(skip) * sizeof(float),
                       resampled.data[1] + size_t(skip) * sizeof(float)};
    if (av_audio_fifo_write(m_fifo.get(), planes, count) < count) throw std::bad_alloc();
    m_samplesPlaced += count;
    drainSound(false);
}

// Fills with silence up to an absolute output position and does nothing if that is already
// reached. Both channels read the same zeros, and draining after each piece keeps a long gap from
// piling up in the FIFO.
void Composer::padSoundTo(int64_t sample) {
    static const std::vector<float> silence(1024, 0.0f);
    while (m_samplesPlaced < sample) {
        m_context.throwIfCancelled();
        const int n = int(std::min<int64_t>(1024, sample - m_samplesPlaced));
        void* planes[2] = {const_cast<float*>(silence.data()), const_cast<float*>(silence.data())};
        if (av_audio_fifo_write(m_fifo.get(), planes, n) < n) throw std::bad_alloc();
        m_samplesPlaced += n;
        drainSound(false);
    }
}

// Passes sound on in the frame size the encoder asks for, or 1024 where it sets none. With 2500
// samples held, two frames of 1024 go out and 452 wait for more. `all` sends that shorter rest
// too, so it belongs only at the end of the film.
void Composer::drainSound(bool all) {
    const int frameSize =
        m_writer->soundEncoder()->frame_size > 0 ? m_writer->soundEncoder()->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
        av::FramePtr frame = av::makeFrame();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kSoundRate;
        frame->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        frame->nb_samples = n;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), n) < n)
            engineFailed(QStringLiteral("audio"), AVERROR_BUG);
        // Timestamps come from the running sample count and not from the sources, so they have no
        // gaps or overlaps at joints.
        frame->pts = m_samplesEncoded;
        m_samplesEncoded += n;
        m_writer->encodeSound(frame.get());
    }
}

// Moves a packet's times to the container's start and writes it undecoded, in its stream's own
// time base. A packet that starts at or after the source's length is dropped, as the picture is
// cut there too; one without a presentation time uses its decoding time.
void Composer::copySound(Source& s, AVPacket* packet) {
    const AVRational tb = s.soundStream()->time_base;
    if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
    const int64_t shift = std::llround(s.start / av_q2d(tb));
    if (packet->pts != AV_NOPTS_VALUE && double(packet->pts - shift) * av_q2d(tb) >= s.duration - 1e-6)
        return;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    m_writer->writePacket(packet, 1, tb);
}

}  // namespace

void exportComposition(const CompositionRequest& request, OutputWriter& output, OperationContext& context) {
    av::quietLogging();
    // run() takes the first segment and first source for granted, so an empty request has to be
    // refused here.
    if (request.segments.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No video to write."));
    Composer(request, output, context).run();
}

}  // namespace zintu
