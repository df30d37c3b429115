/*
 * Re-encodes an audio file in a chosen format, optionally at another sample rate. The config
 * translates between the enums and the text QML works with, and announces real changes only. The
 * operation asks the reader for the wanted rate, so blocks arrive ready to write and go to the
 * output unmodified.
 */
#include "operations/audio/AudioConvertOperation.h"

#include "media/AudioCommon.h"

#include <QVariantMap>

#include <cmath>

namespace zintu {

QList<AudioConvertConfig::Rate> AudioConvertConfig::allRates() {
    return {Rate::keep, Rate::r48, Rate::r44, Rate::r22, Rate::r16, Rate::r8};
}

QString AudioConvertConfig::rawValue(Rate rate) {
    switch (rate) {
        case Rate::keep:
            return QStringLiteral("Keep");
        case Rate::r48:
            return QStringLiteral("48k");
        case Rate::r44:
            return QStringLiteral("44.1k");
        case Rate::r22:
            return QStringLiteral("22k");
        case Rate::r16:
            return QStringLiteral("16k");
        case Rate::r8:
            return QStringLiteral("8k");
    }
    return {};
}

// The labels are rounded, the rates are exact: "22k" stands for 22050 and "44.1k" for 44100.
int AudioConvertConfig::sampleRate(Rate rate) {
    switch (rate) {
        case Rate::keep:
            return 0;
        case Rate::r48:
            return 48000;
        case Rate::r44:
            return 44100;
        case Rate::r22:
            return 22050;
        case Rate::r16:
            return 16000;
        case Rate::r8:
            return 8000;
    }
    return 0;
}

// Text that names no known format leaves the setting as it was, as does the format already set.
void AudioConvertConfig::setFormatRaw(const QString& raw) {
    const auto f = audioOutputFormat(raw);
    if (!f || *f == format) return;
    format = *f;
    Q_EMIT changed();
}

void AudioConvertConfig::setRateRaw(const QString& raw) {
    for (Rate r : allRates()) {
        if (rawValue(r) == raw && r != rate) {
            rate = r;
            Q_EMIT changed();
            return;
        }
    }
}

void AudioConvertConfig::setBitRateKbps(double value) {
    if (value == bitRateKbps) return;
    bitRateKbps = value;
    Q_EMIT changed();
}

QString AudioConvertConfig::bitRateText() const {
    return QString::number(static_cast<long long>(std::trunc(bitRateKbps))) + QStringLiteral(" kbps");
}

QVariantList AudioConvertConfig::formatOptions() { return audioFormatOptions(); }

QVariantList AudioConvertConfig::rateOptions() {
    QVariantList options;
    for (Rate r : allRates())
        options << QVariantMap{{QStringLiteral("value"), rawValue(r)},
                               {QStringLiteral("label"), rawValue(r)}};
    return options;
}

ZINTU_OPERATION(AudioConvertOperation){
    .id = QStringLiteral("audio.convert"),
    .title = QStringLiteral("Convert Audio"),
    .icon = QStringLiteral("arrow.triangle.2.circlepath"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("convert audio"), QStringLiteral("to m4a"), QStringLiteral("to wav"),
                 QStringLiteral("to flac"), QStringLiteral("mp3 to"), QStringLiteral("audio format"),
                 QStringLiteral("sample rate"), QStringLiteral("bitrate")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("AudioConvertConfigView"),
};

FileResult AudioConvertOperation::process(const InputFile& input, const AudioConvertConfig& config,
                                          OperationContext& context) {
    const AudioOutputFormat format = config.format;
    // Stays empty for formats other than m4a, and for m4a when the setting is unusable, so no
    // explicit bit rate is requested then.
    std::optional<int> bitRate;
    if (format == AudioOutputFormat::m4a) {
        const double kbps = std::trunc(config.bitRateKbps);
        // The range test comes before the cast because converting NaN or a huge double to int is
        // undefined. A setting of 192.7 becomes 192 and then 192000; 0.5 truncates to 0 and is
        // passed over. The upper bound also keeps the product well inside an int.
        if (std::isfinite(kbps) && kbps >= 1 && kbps <= 4096) bitRate = int(kbps) * 1000;
    }
    auto reader = openAudio(input, context, AudioConvertConfig::sampleRate(config.rate), 0);
    reader->reportProgress(0, 1000);
    // Rate and channel count come from the reader, not the config, since with keep the config
    // yields just 0 and the real rate is known once the file is open.
    AudioOutput output(input, context, QStringLiteral("converted"), format, reader->sampleRate(),
                       reader->channelCount(), bitRate);
    output.countResamplingIn(reader->soundBudget());
    AudioBuffer block;
    while (reader->next(block)) output.write(block);
    if (reader->framesDelivered() == 0) throwNoFrames(input);
    return output.finish(
        context, QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" → ") + rawValue(format));
}

}  // namespace zintu
