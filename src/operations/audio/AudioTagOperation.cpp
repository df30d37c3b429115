/*
 * Reads the common tags and the length of an audio file through the demuxer and writes them out as
 * a plain text report. The operation calls readAudioTags, passes the result to audioTagReport and
 * commits the text as a new file beside the other outputs. Tags that are absent are left out
 * rather than shown blank.
 */
#include "operations/audio/AudioTagOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/MediaInput.h"

#include <QFileInfo>

#include <cmath>

namespace zintu {

namespace {

// The demuxer's names for the tags, and the labels of the report, in its order.
struct TagRow {
    const char* key;
    const char* label;
};
// The order here is the order of the report. The "date" key is shown as "Year" but its value is
// printed as the file holds it.
constexpr TagRow kTagRows[] = {
    {"title", "Title"},       {"artist", "Artist"}, {"album", "Album"}, {"album_artist", "Album Artist"},
    {"composer", "Composer"}, {"genre", "Genre"},   {"date", "Year"},   {"comment", "Comment"},
};

}  // namespace

// Looks up each row in the container's dictionary first and in the first audio stream's second,
// since some formats keep their tags on the stream.
AudioTags readAudioTags(const QString& path) {
    const QString detail = QStringLiteral("Couldn't read audio metadata.");
    // A pipe or device would hold the demuxer's open until something writes to it.
    if (!QFileInfo(path).isFile()) throw OperationError::readFailed(QUrl::fromLocalFile(path), detail);
    // The shared opener reaches the file alone, through media demuxers only.
    std::unique_ptr<MediaInput> input;
    // An OperationError from the opener is replaced by the same read error as above, so both
    // failures carry one message.
    try {
        input = MediaInput::open(path);
    } catch (const OperationError&) {
        throw OperationError::readFailed(QUrl::fromLocalFile(path), detail);
    }
    const AVFormatContext* context = input->format();
    const AVDictionary* streamTags = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        // Other streams are passed over, such as the video stream that FFmpeg makes of cover art.
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            streamTags = context->streams[i]->metadata;
            break;
        }
    }
    AudioTags tags;
    for (const TagRow& row : kTagRows) {
        // With flags 0 the key must match in full but its case doesn't matter.
        const AVDictionaryEntry* entry = av_dict_get(context->metadata, row.key, nullptr, 0);
        if (!entry && streamTags) entry = av_dict_get(streamTags, row.key, nullptr, 0);
        if (!entry || !entry->value || !*entry->value) continue;
        tags.pairs.append({QString::fromLatin1(row.label), QString::fromUtf8(entry->value)});
    }
    // The container's duration counts in units of AV_TIME_BASE, a millionth of a second: 187000000
    // becomes 187.0. An unknown or zero length leaves durationSeconds empty.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        tags.durationSeconds = double(context->duration) / AV_TIME_BASE;
    return tags;
}

QString formatTrackDuration(double seconds) {
    // Rounding comes before the choice of form, so 3599.6 becomes 3600 and prints "1:00:00", not
    // "60:00".
    const qint64 s = std::llround(seconds);
    if (s < 3600) return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString audioTagReport(const QString& fileName, const AudioTags& tags) {
    QString text = QStringLiteral("Audio Tags — ") + fileName + QStringLiteral("\n\n");
    for (const auto& [label, value] : tags.pairs) text += label + QStringLiteral(": ") + value + u'\n';
    if (tags.pairs.isEmpty()) text += QStringLiteral("No tags found in this file.\n");
    // The finite test guards llround in formatTrackDuration, whose result is unspecified for
    // infinity or NaN.
    if (tags.durationSeconds && std::isfinite(*tags.durationSeconds) && *tags.durationSeconds > 0)
        text += QStringLiteral("Duration: ") + formatTrackDuration(*tags.durationSeconds) + u'\n';
    text += QStringLiteral(
        "\nThis is a read-only view. Editing MP3 tags isn't supported — convert to M4A to re-tag.\n");
    return text;
}

ZINTU_OPERATION(ID3ReadOperation){
    .id = QStringLiteral("utility.audio-tags"),
    .title = QStringLiteral("Read Audio Tags"),
    .icon = QStringLiteral("music.note.list"),
    .category = OperationCategory::utility,
    .keywords = {QStringLiteral("tags"), QStringLiteral("id3"), QStringLiteral("audio tags"),
                 QStringLiteral("metadata"), QStringLiteral("read tags"), QStringLiteral("music tags")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aac"),
                                          QStringLiteral("aiff"), QStringLiteral("wav"),
                                          QStringLiteral("flac"), QStringLiteral("m4b")}}}},
};

// The tags are read and the report built before the writer is made, so a file that can't be read
// throws before any output is begun.
FileResult ID3ReadOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const QString name = input.fileName();
    context.setStatus(QStringLiteral("Reading tags from ") + name + QStringLiteral("…"));
    const AudioTags tags = readAudioTags(input.path());
    const QByteArray text = audioTagReport(name, tags).toUtf8();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("tags"), QStringLiteral("txt"));
    writer.write(text);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Read ") + quantity(tags.pairs.size(), u"tag") +
                      QStringLiteral(" from ") + name);
    return OutputFile::primary(path);
}

}  // namespace zintu
