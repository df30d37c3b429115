#pragma once

#include "framework/Operation.h"
#include "media/AudioOutputFormat.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <optional>

class QAudioSink;
class QBuffer;

namespace zintu {

// The three file formats speech is written in, in picker order.
enum class SpeechAudioFormat { m4a, wav, aiff };

QList<SpeechAudioFormat> allSpeechAudioFormats();
// "M4A", "WAV", "AIFF": the picker's labels and the configuration's stored value.
QString rawValue(SpeechAudioFormat format);
std::optional<SpeechAudioFormat> speechAudioFormat(QStringView raw);
QString fileExtension(SpeechAudioFormat format);
AudioOutputFormat audioOutputFormat(SpeechAudioFormat format);

class TextToSpeechConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString voiceIdentifier MEMBER voiceIdentifier NOTIFY changed)
    Q_PROPERTY(double rate MEMBER rate NOTIFY changed)
    Q_PROPERTY(double pitch MEMBER pitch NOTIFY changed)
    Q_PROPERTY(QString format READ formatRaw WRITE setFormatRaw NOTIFY changed)
    // [{value: identifier, label: "English (America) (English (United States))"}], sorted by
    // language tag, then name.
    Q_PROPERTY(QVariantList voiceOptions READ voiceOptions CONSTANT)
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    // Empty when the engine has no voice at all; an identifier no voice has speaks with the default.
    QString voiceIdentifier = defaultVoiceIdentifier();
    // 0…1: slowest, normal (0.5), fastest.
    double rate = 0.5;
    // 0.5…2: an octave down to an octave up.
    double pitch = 1.0;
    SpeechAudioFormat format = SpeechAudioFormat::m4a;

    static QString defaultVoiceIdentifier();
    QString formatRaw() const { return rawValue(format); }
    void setFormatRaw(const QString& raw);
    static QVariantList voiceOptions();
    static QVariantList formatOptions();

Q_SIGNALS:
    void changed();
};

// The panel's "Preview voice": speaks the sample sentence from memory through the default audio
// output. Without an output device there is nothing to play on and `available` is false.
class SpeechPreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit SpeechPreview(QObject* parent = nullptr);
    ~SpeechPreview() override;

    static bool available();
    // Stops what is playing and plays the sentence with these settings once it is synthesised
    // (off the GUI thread).
    Q_INVOKABLE void play(const QString& voiceIdentifier, double rate, double pitch);
    Q_INVOKABLE void stop();

private:
    void start(const QByteArray& pcm, int sampleRate);

    QAudioSink* m_sink = nullptr;
    QBuffer* m_buffer = nullptr;
    quint64 m_request = 0;
};

class TextToSpeechOperation final : public ConfigurablePerFileOperationOf<TextToSpeechConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const TextToSpeechConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
