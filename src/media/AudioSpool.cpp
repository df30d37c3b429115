/*
 * Keeps sound in an unnamed temporary file as raw interleaved floats and turns it back into planar
 * blocks on request. append() adds at the end and advances the frame count, which is the only
 * record of how much is stored; read() and the silence search rely on that count. Reads and writes
 * pass explicit byte offsets, so the descriptor's own position plays no part and reading never
 * disturbs a later append.
 */
#include "media/AudioSpool.h"

#include "framework/OperationError.h"
#include "platform/TempFolders.h"

#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace zintu {

AudioSpool::AudioSpool(int channels, int sampleRate) : m_channels(channels), m_sampleRate(sampleRate) {
    try {
        m_path = createTemporaryFile(QStringLiteral("audio-"), QStringLiteral(".f32"));
    } catch (const std::exception& e) {
        throw OperationError::writeFailed(QUrl(), QString::fromLocal8Bit(e.what()));
    }
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Saved before unlink(), which may overwrite errno, so a failed open is reported with its own
    // cause.
    const int error = errno;
    // Nobody else needs the name: the open descriptor keeps the data until the spool goes.
    ::unlink(QFile::encodeName(m_path).constData());
    if (m_fd < 0) throw OperationError::writeFailed(QUrl::fromLocalFile(m_path), error);
}

AudioSpool::~AudioSpool() {
    if (m_fd >= 0) ::close(m_fd);
}

void AudioSpool::append(const AudioBuffer& block) {
    const qint64 n = block.frameCount();
    if (n == 0) return;
    std::vector<float> interleaved(size_t(n) * size_t(m_channels));
    for (int c = 0; c < m_channels; ++c) {
        const float* src = block.channel(c);
        for (qint64 i = 0; i < n; ++i) interleaved[size_t(i) * size_t(m_channels) + size_t(c)] = src[i];
    }
    const char* data = reinterpret_cast<const char*>(interleaved.data());
    size_t left = interleaved.size() * sizeof(float);
    // With 2 channels and 100 frames stored, writing starts at byte 800. The count rises only
    // after the whole block is written, so a failed append leaves the earlier frames readable and
    // the count unchanged.
    off_t at = off_t(m_frames) * off_t(m_channels) * off_t(sizeof(float));
    while (left > 0) {
        const ssize_t w = ::pwrite(m_fd, data, left, at);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        if (w <= 0) throw OperationError::writeFailed(QUrl::fromLocalFile(m_path), w < 0 ? errno : ENOSPC);
        data += w;
        left -= size_t(w);
        at += w;
    }
    m_frames += n;
}

void AudioSpool::read(qint64 first, qint64 count, AudioBuffer& block) const {
    // Clipping `first` before `count` keeps the remainder from going negative: of 1000 frames, a
    // request for 300 from 900 yields 100.
    first = std::clamp<qint64>(first, 0, m_frames);
    count = std::clamp<qint64>(count, 0, m_frames - first);
    std::vector<float> interleaved(size_t(count) * size_t(m_channels));
    char* data = reinterpret_cast<char*>(interleaved.data());
    size_t left = interleaved.size() * sizeof(float);
    off_t at = off_t(first) * off_t(m_channels) * off_t(sizeof(float));
    while (left > 0) {
        const ssize_t r = ::pread(m_fd, data, left, at);
        if (r < 0 && errno == EINTR) continue;
        // Zero means the file ended before the counted frames did.
        if (r <= 0) throw OperationError::readFailed(QUrl::fromLocalFile(m_path), QStringLiteral("spool"));
        data += r;
        left -= size_t(r);
        at += r;
    }
    block.sampleRate = m_sampleRate;
    block.channels.resize(size_t(m_channels));
    for (int c = 0; c < m_channels; ++c) {
        auto& dst = block.channels[size_t(c)];
        dst.resize(size_t(count));
        for (qint64 i = 0; i < count; ++i)
            dst[size_t(i)] = interleaved[size_t(i) * size_t(m_channels) + size_t(c)];
    }
}

qint64 AudioSpool::trailingSilenceEnd(float threshold) const {
    AudioBuffer block;
    return zintu::trailingSilenceEnd(m_frames, threshold, [&](qint64 end) {
        read(end - 256, 256, block);
        return float(blockLevel(block, 0, 256));
    });
}

}  // namespace zintu
