#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace zintu {

// The five audio file formats the system writes, in the order the pickers offer them.
enum class AudioOutputFormat { m4a, wav, aiff, flac, caf };

QList<AudioOutputFormat> allAudioOutputFormats();
// The label shown to the person and kept in configurations: "M4A", "WAV", "AIFF", "FLAC", "CAF".
QString rawValue(AudioOutputFormat format);
std::optional<AudioOutputFormat> audioOutputFormat(QStringView raw);
// The lower-case extension outputs get: "m4a", "wav", "aiff", "flac", "caf".
QString fileExtension(AudioOutputFormat format);
// The format an output keeps for an input of this name: wav, aiff/aif/aifc, flac and caf keep
// theirs, everything else (mp3, m4a, aac, no extension) becomes m4a.
AudioOutputFormat audioFormatForExtension(const QString& pathOrName);

}  // namespace zintu
