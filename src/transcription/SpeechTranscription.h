#pragma once

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "subtitles/Subtitles.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace zintu {

// The speech of an audio or movie file as timed captions, recognised on this machine. Each
// stretch of speech between pauses gives one caption, divided at word gaps where it would run
// past 7 seconds or 84 characters; each begins with a capital. Empty when nothing was recognised.
// Throws OperationError: unsupportedInput when the language has no installed model ("French
// (France) isn't available for on-device transcription."), when the file has no audio track or
// its track has no samples; engineFailed "transcribe" when the recognizer fails; the reader's
// errors; CancellationError.
QList<Cue> transcribeToCues(const InputFile& file, const QString& localeIdentifier,
                            OperationContext& context);

// Words with their times to captions, as transcribeToCues divides them.
struct TimedWord {
    QString text;
    qint64 startMs;
    qint64 endMs;
};
QList<Cue> cuesFromWords(const QList<TimedWord>& words);

// The BCP 47 tag of the user's language ("en-US"): where a language picker starts.
QString defaultTranscriptionLocale();
// [{value: tag, label: "English (United States)"}] of the installed languages, by label.
QVariantList transcriptionLanguageOptions();
// What a picker of the installed languages shows for `localeIdentifier`: itself when installed,
// else the installed one of the same language, else the first installed one; itself when none is.
QString installedTranscriptionLocale(const QString& localeIdentifier);

// "Transcribing… 02:05": whole minutes (not limited to 59) and seconds of `ms`.
QString transcribingStatus(qint64 ms);

}  // namespace zintu
