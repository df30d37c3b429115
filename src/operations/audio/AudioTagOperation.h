#pragma once

#include "framework/Operation.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace zintu {

// Writes "<name> (tags).txt" with the common tags and the length of each audio file; the audio
// file itself is only read.
class ID3ReadOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

struct AudioTags {
    QList<QPair<QString, QString>> pairs;  // (label, value) in the report's order
    std::optional<double> durationSeconds;
};

// Reads the tags through the shared media opener (the demuxer alone, a local regular file and
// nothing else). Throws
// OperationError readFailed ("Couldn't read audio metadata.").
AudioTags readAudioTags(const QString& path);

// "3:07", or "1:02:03" from an hour on; seconds rounded to the nearest whole one, halves away from 0.
QString formatTrackDuration(double seconds);

QString audioTagReport(const QString& fileName, const AudioTags& tags);

}  // namespace zintu
