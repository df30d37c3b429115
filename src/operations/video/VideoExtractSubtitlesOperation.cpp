#include "operations/video/VideoExtractSubtitlesOperation.h"

#include "framework/DisplayText.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/MediaInput.h"
#include "operations/video/VideoCommon.h"
#include "subtitles/Subtitles.h"
#include "textcodec/CharacterReferences.h"
#include "textcodec/TextDecoding.h"

#include <QUrl>

namespace zintu {

ZINTU_OPERATION(VideoExtractSubtitlesOperation){
    .id = QStringLiteral("video.extract-subtitles"),
    .title = QStringLiteral("Extract Subtitles"),
    .icon = QStringLiteral("captions.bubble"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("extract subtitles"), QStringLiteral("rip subtitles"),
                 QStringLiteral("embedded subtitles"), QStringLiteral("get subtitles"),
                 QStringLiteral("tx3g")},
    .accepts = {.kinds = videoKinds()},
};

namespace {

// The track read: the first timed-text subtitle track ("tx3g"), else the first QuickTime text
// track, else (in Matroska) the first SubRip, WebVTT or ASS/SSA track. Closed captions and bitmap
// subtitles are never read. -1 when there is none.
int chooseTrack(const AVFormatContext* format) {
    const auto first = [&](auto accepts) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* p = format->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_SUBTITLE && accepts(*p)) return int(i);
        }
        return -1;
    };
    const uint32_t tx3g = MKTAG('t', 'x', '3', 'g');
    int index = first([&](const AVCodecParameters& p) {
        return p.codec_id == AV_CODEC_ID_MOV_TEXT && p.codec_tag == tx3g;
    });
    if (index < 0)
        index = first([](const AVCodecParameters& p) { return p.codec_id == AV_CODEC_ID_MOV_TEXT; });
    if (index < 0)
        index = first([](const AVCodecParameters& p) {
            return p.codec_id == AV_CODEC_ID_SUBRIP || p.codec_id == AV_CODEC_ID_WEBVTT ||
                   p.codec_id == AV_CODEC_ID_ASS || p.codec_id == AV_CODEC_ID_SSA;
        });
    return index;
}

bool isASS(AVCodecID codec) { return codec == AV_CODEC_ID_ASS || codec == AV_CODEC_ID_SSA; }

// A sample's caption: for timed text, a 16-bit big-endian length and that many bytes (UTF-8, or
// UTF-16 after FE FF), style records after it ignored; SubRip samples are the text; WebVTT
// samples the text with its character references, which SRT does not have; ASS samples an
// event's fields, laid out as `layout` (from the track's script header) says. None for an empty
// sample (it clears the screen between captions) or undecodable bytes.
std::optional<QString> sampleText(const AVPacket& packet, AVCodecID codec, const ASSEventLayout& layout) {
    QByteArray bytes;
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        if (packet.size < 2) return std::nullopt;
        const int length = (int(packet.data[0]) << 8) | int(packet.data[1]);
        if (length == 0 || packet.size < length + 2) return std::nullopt;
        bytes = QByteArray(reinterpret_cast<const char*>(packet.data) + 2, length);
    } else {
        bytes = QByteArray(reinterpret_cast<const char*>(packet.data), packet.size);
    }
    std::optional<QString> text = decodeText(bytes, TextFallback::refuse);
    if (text && codec == AV_CODEC_ID_WEBVTT) text = decodeCharacterReferences(*text, ReferenceNames::html);
    if (text && isASS(codec)) text = assBlockCaption(*text, layout);
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

FileResult VideoExtractSubtitlesOperation::process(const InputFile& input, OperationContext& context) {
    const std::unique_ptr<MediaInput> media = MediaInput::open(input.path(), &context);
    AVFormatContext* format = media->format();
    const int index = chooseTrack(format);
    if (index < 0)
        throw OperationError::unsupportedInput(input.fileName() +
                                               QStringLiteral(" has no embedded text subtitles."));
    AVStream* stream = format->streams[index];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecID codec = stream->codecpar->codec_id;
    const AVCodecParameters* parameters = stream->codecpar;
    // The script header (its styles and events Format line) rides in the track's private data.
    const std::optional<QString> header =
        isASS(codec) && parameters->extradata
            ? decodeText(QByteArray(reinterpret_cast<const char*>(parameters->extradata),
                                    parameters->extradata_size),
                         TextFallback::refuse)
            : std::nullopt;
    const ASSEventLayout layout = header ? assEventLayout(*header) : ASSEventLayout{};
    // Times in whole milliseconds straight from the stream's time base, as SRT keeps them.
    const int64_t origin = format->start_time != AV_NOPTS_VALUE
                               ? av_rescale_q(format->start_time, AV_TIME_BASE_Q, stream->time_base)
                               : 0;
    const AVRational milliseconds{1, 1000};

    const auto readFailed = [&](const QString& why) {
        context.throwIfCancelled();
        throw OperationError::readFailed(QUrl::fromLocalFile(input.path()), why);
    };
    Cues cues;
    qint64 samples = 0;
    av::PacketPtr packet = av::makePacket();
    for (;;) {
        context.throwIfCancelled();
        const int rc = media->readPacket(packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) readFailed(av::errorText(rc));
        if (format->pb && format->pb->error < 0) readFailed(av::errorText(format->pb->error));
        if (packet->stream_index == index) {
            ++samples;
            if (packet->pts != AV_NOPTS_VALUE) {
                if (std::optional<QString> text = sampleText(*packet, codec, layout)) {
                    const int64_t from = packet->pts - origin;
                    const int64_t to = from + std::max<int64_t>(packet->duration, 0);
                    cues.append(Cue{av_rescale_q(from, stream->time_base, milliseconds),
                                    av_rescale_q(to, stream->time_base, milliseconds), *text});
                }
            }
        }
        av_packet_unref(packet.get());
    }
    if (format->pb && format->pb->error < 0) readFailed(av::errorText(format->pb->error));
    // A file cut short ends its packets early without an error: its sample table says how many
    // there are (those an edit list leaves out aside).
    qint64 listed = 0;
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME)) ++listed;
    }
    if (samples < listed) readFailed(QStringLiteral("%1 of %2 subtitle samples").arg(samples).arg(listed));
    if (cues.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No readable text cues in ") +
                                               input.fileName() + u'.');

    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("subtitles"), QStringLiteral("srt"));
    writer.write(renderSRT(cues).toUtf8());
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Extracted ") + quantity(cues.size(), u"cue") +
                      QStringLiteral(" from ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
