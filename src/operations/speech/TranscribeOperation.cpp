#include "operations/speech/TranscribeOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/speech/SpeechTranscription.h"
#include "platform/SpeechRecognizer.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace zintu {

namespace {

QList<TranscriptFormat> allTranscriptFormats() {
    return {TranscriptFormat::text, TranscriptFormat::srt, TranscriptFormat::vtt};
}

QString transcriptExtension(TranscriptFormat format) {
    return format == TranscriptFormat::text ? QStringLiteral("txt") : transcriptFormatLabel(format).toLower();
}

}  // namespace

QString TranscribeConfig::defaultLocaleIdentifier() { return QLocale::system().bcp47Name(); }

QString TranscribeConfig::formatRaw() const { return transcriptFormatLabel(format); }

void TranscribeConfig::setFormatRaw(const QString& raw) {
    for (TranscriptFormat f : allTranscriptFormats()) {
        if (transcriptFormatLabel(f) == raw && f != format) {
            format = f;
            Q_EMIT changed();
            return;
        }
    }
}

QVariantList TranscribeConfig::languageOptions() {
    struct Option {
        QString tag;
        QString label;
    };
    QList<Option> options;
    for (const SpeechModel& m : SpeechRecognizer::installedModels())
        options << Option{m.languageTag, languageDisplayName(m.languageTag)};
    std::stable_sort(options.begin(), options.end(),
                     [](const Option& a, const Option& b) { return a.label < b.label; });
    QVariantList list;
    for (const Option& o : options)
        list << QVariantMap{{QStringLiteral("value"), o.tag}, {QStringLiteral("label"), o.label}};
    return list;
}

QVariantList TranscribeConfig::formatOptions() {
    QVariantList options;
    for (TranscriptFormat f : allTranscriptFormats())
        options << QVariantMap{{QStringLiteral("value"), transcriptFormatLabel(f)},
                               {QStringLiteral("label"), transcriptFormatLabel(f)}};
    return options;
}

void TranscribeConfig::adoptInstalledLanguage() {
    const QList<SpeechModel> models = SpeechRecognizer::installedModels();
    if (models.isEmpty()) return;
    for (const SpeechModel& m : models)
        if (m.languageTag == localeIdentifier) return;
    const auto equivalent = SpeechRecognizer::modelFor(localeIdentifier);
    localeIdentifier = equivalent ? equivalent->languageTag : models.front().languageTag;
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
    if (cues.isEmpty())
        throw OperationError::failedBecause(
            QStringLiteral("transcribe"), QStringLiteral("No speech detected in ") + input.fileName() + u'.');
    const TranscriptFormat format = config.format;
    const QString text = renderTranscriptFormat(cues, format);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("transcript"), transcriptExtension(format));
    const QByteArray bytes = text.toUtf8();
    if (writer.file().write(bytes) != bytes.size())
        throw OperationError::writeFailed(QUrl::fromLocalFile(writer.path()), writer.file().errorString());
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Transcribed ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
