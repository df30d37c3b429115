#include "media/AudioOutputFormat.h"

#include "framework/OutputNaming.h"

namespace zintu {

QList<AudioOutputFormat> allAudioOutputFormats() {
    return {AudioOutputFormat::m4a, AudioOutputFormat::wav, AudioOutputFormat::aiff, AudioOutputFormat::flac,
            AudioOutputFormat::caf};
}

QString rawValue(AudioOutputFormat format) {
    switch (format) {
        case AudioOutputFormat::m4a:
            return QStringLiteral("M4A");
        case AudioOutputFormat::wav:
            return QStringLiteral("WAV");
        case AudioOutputFormat::aiff:
            return QStringLiteral("AIFF");
        case AudioOutputFormat::flac:
            return QStringLiteral("FLAC");
        case AudioOutputFormat::caf:
            return QStringLiteral("CAF");
    }
    return {};
}

std::optional<AudioOutputFormat> audioOutputFormat(QStringView raw) {
    for (AudioOutputFormat format : allAudioOutputFormats()) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

QString fileExtension(AudioOutputFormat format) { return rawValue(format).toLower(); }

AudioOutputFormat audioFormatForExtension(const QString& pathOrName) {
    const QString ext = OutputNaming::extension(pathOrName).toLower();
    if (ext == u"wav") return AudioOutputFormat::wav;
    if (ext == u"aiff" || ext == u"aif" || ext == u"aifc") return AudioOutputFormat::aiff;
    if (ext == u"flac") return AudioOutputFormat::flac;
    if (ext == u"caf") return AudioOutputFormat::caf;
    return AudioOutputFormat::m4a;
}

}  // namespace zintu
