#include "media/LibAv.h"

#include <mutex>
#include <new>

namespace zintu::av {

FramePtr makeFrame() {
    AVFrame* frame = av_frame_alloc();
    if (!frame) throw std::bad_alloc();
    return FramePtr(frame);
}

PacketPtr makePacket() {
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw std::bad_alloc();
    return PacketPtr(packet);
}

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void quietLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace zintu::av
