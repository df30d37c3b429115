/*
 * Transcribes the speech of an audio or video file into timed cues and writes them as plain text
 * or as subtitles. The configuration holds the language and the format, and exchanges the format
 * with the panel as its label. Processing checks for cancellation before the recogniser starts and
 * again just before the output is committed.
 */
#include "operations/speech/TranscribeOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "transcription/SpeechTranscription.h"

#include <QVariantMap>

namespace zintu {

namespace {

QList<TranscriptFormat> allTranscriptFormats() {
    return {TranscriptFormat::text, TranscriptFormat::srt, TranscriptFormat::vtt};
}

// The subtitle formats use their label in lower case, so "SRT" gives "srt". Plain text is set
// apart because its label is not its extension.
QString transcriptExtension(TranscriptFormat format) {
    return format == TranscriptFormat::text ? QStringLiteral("txt") : transcriptFormatLabel(format).toLower();
}

}  // namespace

QString TranscribeConfig::defaultLocaleIdentifier() { return defaultTranscriptionLocale(); }

QString TranscribeConfig::formatRaw() const { return transcriptFormatLabel(format); }

// Labels are matched exactly. An unknown label, or that of the current format, falls through the
// loop with no change and no signal.
void TranscribeConfig::setFormatRaw(const QString& raw) {
    for (TranscriptFormat f : allTranscriptFormats()) {
        if (transcriptFormatLabel(f) == raw && f != format) {
            format = f;
            Q_EMIT changed();
            return;
        }
    }
}

QVariantList TranscribeConfig::languageOptions() { return transcriptionLanguageOptions(); }

QVariantList TranscribeConfig::formatOptions() {
    QVariantList options;
    for (TranscriptFormat f : allTranscriptFormats())
        options << QVariantMap{{QStringLiteral("value"), transcriptFormatLabel(f)},
                               {QStringLiteral("label"), transcriptFormatLabel(f)}};
    return options;
}

// Emits only when the language really changes, so calling it each time the panel shows is
// harmless.
void TranscribeConfig::adoptInstalledLanguage() {
    const QString installed = installedTranscriptionLocale(localeIdentifier);
    if (installed == localeIdentifier) return;
    localeIdentifier = installed;
    Q_EMIT changed();
}

ZINTU_OPERATION(TranscribeOperation){
    .id = QStringLiteral("audio.transcribe"),
    .title = QStringLiteral("Transcribe"),
    .icon = QStringLiteral("waveform.badge.mic"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("transcribe"), QStringLiteral("speech to text"),
                 QStringLiteral("audio to text"), QStringLiteral("subtitles"), QStringLiteral("captions"),
                 QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("dictation")},
    .accepts = {.kinds = {{.types = {UniformType::AudiovisualContent}}}},
    .view = ZINTU_VIEW("TranscribeConfigView"),
};

FileResult TranscribeOperation::process(const InputFile& input, const TranscribeConfig& config,
                                        OperationContext& context) {
    context.throwIfCancelled();
    const QList<Cue> cues = transcribeToCues(input, config.localeIdentifier, context);
    // Checked before the writer is created, so a recording without speech takes no output name.
    if (cues.isEmpty())
        throw OperationError::failedBecause(
            QStringLiteral("transcribe"), QStringLiteral("No speech detected in ") + input.fileName() + u'.');
    const TranscriptFormat format = config.format;
    const QString text = renderTranscriptFormat(cues, format);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("transcript"), transcriptExtension(format));
    const QByteArray bytes = text.toUtf8();
    writer.write(bytes);
    // The last point at which cancelling still prevents the output: nothing after commit() checks
    // again.
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Transcribed ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
