/*
 * Turns a text file into a spoken audio file, and plays a sample sentence with the voice settings
 * being chosen. Both paths take 16-bit mono samples from the speech engine through a callback. The
 * file path converts each block to float and hands it to the encoder at once, while the preview
 * gathers the whole sentence in memory on a background thread and then plays it from a buffer.
 * Engine failures become operation errors when writing a file, but leave the preview silent and
 * the voice list empty.
 */
#include "operations/speech/TextToSpeechOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "media/AudioFileWriter.h"
#include "platform/SpeechRecognizer.h"
#include "platform/SpeechSynthesizer.h"
#include "textcodec/TextDecoding.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMediaDevices>
#include <QPointer>
#include <QVariantMap>
#include "framework/Parallel.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace zintu {

namespace {

// An upper limit of 16 MiB on the text file, passed to the reader.
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;
const QString kSampleSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// The file's characters, read as every text file is (a byte-order mark, UTF-8, the detector's
// charset), and as Latin-1, which takes any byte, when nothing else reads it. Mark-up is not
// interpreted: it is spoken as written.
QString readText(const InputFile& input) {
    return readTextFile(input.path(), TextFallback::latin1, kMaxTextBytes);
}

}  // namespace

// The picker options and the lookup by stored value both walk this list, so a format left out of
// it can be neither offered nor restored.
QList<SpeechAudioFormat> allSpeechAudioFormats() {
    return {SpeechAudioFormat::m4a, SpeechAudioFormat::wav, SpeechAudioFormat::aiff};
}

AudioOutputFormat audioOutputFormat(SpeechAudioFormat format) {
    switch (format) {
        case SpeechAudioFormat::m4a:
            return AudioOutputFormat::m4a;
        case SpeechAudioFormat::wav:
            return AudioOutputFormat::wav;
        case SpeechAudioFormat::aiff:
            return AudioOutputFormat::aiff;
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets a compiler
    // warn when a new format is not handled above.
    return AudioOutputFormat::m4a;
}

QString rawValue(SpeechAudioFormat format) { return rawValue(audioOutputFormat(format)); }

QString fileExtension(SpeechAudioFormat format) { return fileExtension(audioOutputFormat(format)); }

// Compares against the labels exactly, case included: "WAV" is found, "wav" gives nullopt.
std::optional<SpeechAudioFormat> speechAudioFormat(QStringView raw) {
    for (SpeechAudioFormat f : allSpeechAudioFormats())
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

// Runs as a member initialiser of every configuration, so an engine error is turned into an empty
// identifier here and does not stop the configuration from being built.
QString TextToSpeechConfig::defaultVoiceIdentifier() {
    try {
        return SpeechSynthesizer::defaultVoice();
    } catch (const std::runtime_error&) {
        return {};
    }
}

// An unknown value or the current one changes nothing and emits nothing, which keeps a bound
// picker from looping on its own update.
void TextToSpeechConfig::setFormatRaw(const QString& raw) {
    const auto f = speechAudioFormat(raw);
    if (!f || *f == format) return;
    format = *f;
    Q_EMIT changed();
}

QVariantList TextToSpeechConfig::voiceOptions() {
    // Built on the first call and kept for the life of the process, so the engine is asked for its
    // voices once. An empty list after an engine error is kept in the same way.
    static const QVariantList options = [] {
        QVariantList list;
        QList<SpeechVoice> voices;
        try {
            voices = SpeechSynthesizer::voices();
        } catch (const std::runtime_error&) {
            return list;
        }
        for (const SpeechVoice& v : voices) {
            const QString label =
                v.name + QStringLiteral(" (") + languageDisplayName(v.languageTag) + QLatin1Char(')');
            list << QVariantMap{{QStringLiteral("value"), v.identifier}, {QStringLiteral("label"), label}};
        }
        return list;
    }();
    return options;
}

QVariantList TextToSpeechConfig::formatOptions() {
    QVariantList options;
    for (SpeechAudioFormat f : allSpeechAudioFormats())
        options << QVariantMap{{QStringLiteral("value"), rawValue(f)},
                               {QStringLiteral("label"), rawValue(f)}};
    return options;
}

SpeechPreview::SpeechPreview(QObject* parent) : QObject(parent) {}

SpeechPreview::~SpeechPreview() { stop(); }

bool SpeechPreview::available() {
    // Sound on this desktop goes through the PulseAudio protocol (PipeWire speaks it too). Without
    // a server there is no device, and asking the media layer would only make it complain.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool server = qEnvironmentVariableIsSet("PULSE_SERVER") ||
                        (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native")));
    // The order of the test matters: the device list is requested only once a server has been
    // found.
    return server && !QMediaDevices::audioOutputs().isEmpty();
}

void SpeechPreview::stop() {
    // The sink goes before the buffer because it reads from it while playing. Both pointers are
    // cleared, so a second call, or one before anything has played, does nothing.
    if (m_sink) {
        m_sink->stop();
        delete m_sink;
        m_sink = nullptr;
    }
    delete m_buffer;
    m_buffer = nullptr;
}

void SpeechPreview::play(const QString& voiceIdentifier, double rate, double pitch) {
    stop();
    if (!available()) return;
    // Numbers this request so that its result can be recognised later. If play() runs twice before
    // the first synthesis ends, the first finds 1 against a current 2 and is dropped.
    const quint64 request = ++m_request;
    struct Speech {
        QByteArray pcm;
        int sampleRate = 0;
    };
    // Owned by this object and connected before the future is set, so a task that ends at once is
    // still reported. The handler runs on this object's thread, where the sink and buffer are
    // created.
    auto* watcher = new QFutureWatcher<Speech>(this);
    connect(watcher, &QFutureWatcher<Speech>::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        // A newer request (or a stop) replaced this one while it was synthesised.
        if (request != m_request) return;
        const Speech speech = watcher->result();
        if (!speech.pcm.isEmpty()) start(speech.pcm, speech.sampleRate);
    });
    // The task captures copies of the settings and not this object, so it can go on running after
    // the preview has been destroyed.
    watcher->setFuture(parallel::background([voiceIdentifier, rate, pitch] {
        Speech speech;
        try {
            speech.sampleRate = SpeechSynthesizer::sampleRate();
            SpeechSynthesizer::speak(
                kSampleSentence, voiceIdentifier, rate, pitch, [&](const qint16* s, int n) {
                    // The count is in samples of two bytes each: 1000 samples append 2000 bytes.
                    // The data is copied into the array block by block.
                    speech.pcm.append(reinterpret_cast<const char*>(s), qsizetype(n) * 2);
                    return true;
                });
        } catch (const std::runtime_error&) {
            // Drops what was gathered before the error, so half a sentence is never played; the
            // empty array tells the handler to skip playback.
            speech.pcm.clear();
        }
        return speech;
    }));
}

void SpeechPreview::start(const QByteArray& pcm, int sampleRate) {
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Without a default device, or with one that does not take this format, nothing is created and
    // the preview stays silent. The samples are not resampled.
    if (device.isNull() || !device.isFormatSupported(format)) return;
    // A member because the sink pulls from it after this method has returned. setData() must come
    // before open(), as QBuffer ignores it while open.
    m_buffer = new QBuffer(this);
    m_buffer->setData(pcm);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = new QAudioSink(device, format, this);
    m_sink->start(m_buffer);
}

ZINTU_OPERATION(TextToSpeechOperation){
    .id = QStringLiteral("audio.text-to-speech"),
    .title = QStringLiteral("Text to Speech"),
    .icon = QStringLiteral("speaker.wave.2"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("text to speech"), QStringLiteral("tts"), QStringLiteral("read aloud"),
                 QStringLiteral("voice"), QStringLiteral("narrate"), QStringLiteral("speak")},
    .accepts = {.kinds = {{.types = {UniformType::Text}},
                          {.nameEndings = {QStringLiteral(".txt"), QStringLiteral(".text"),
                                           QStringLiteral(".md"), QStringLiteral(".markdown"),
                                           QStringLiteral(".rtf")}}}},
    .view = ZINTU_VIEW("TextToSpeechConfigView"),
};

FileResult TextToSpeechOperation::process(const InputFile& input, const TextToSpeechConfig& config,
                                          OperationContext& context) {
    context.throwIfCancelled();
    const QString text = readText(input).trimmed();
    const SpeechAudioFormat format = config.format;
    // The name is taken before the text is looked at: an input without text still uses it up.
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("spoken"), fileExtension(format));
    // The text was trimmed, so a file holding nothing but white space ends here too.
    if (text.isEmpty())
        throw OperationError::unsupportedInput(input.fileName() + QStringLiteral(" has no text to speak."));
    context.setStatus(QStringLiteral("Synthesising ") + input.fileName() + QStringLiteral("…"));

    int sampleRate = 0;
    try {
        // Asked for before synthesis starts, because the encoder needs the rate when it is
        // created.
        sampleRate = SpeechSynthesizer::sampleRate();
    } catch (const std::runtime_error& e) {
        throw OperationError::engineFailed(QStringLiteral("tts"), QString::fromUtf8(e.what()));
    }
    AudioFileWriter audio(writer, audioOutputFormat(format), sampleRate, 1);
    std::vector<float> samples;
    std::exception_ptr failure;
    bool spoken = false;
    try {
        spoken = SpeechSynthesizer::speak(text, config.voiceIdentifier, config.rate, config.pitch,
                                          [&](const qint16* pcm, int count) {
                                              // Returning false asks the engine to stop. The
                                              // cancellation itself is thrown after speak() has
                                              // returned.
                                              if (context.isCancelled()) return false;
                                              // One vector serves all blocks, so its memory is
                                              // reused once it has grown to the largest block.
                                              samples.resize(size_t(count));
                                              for (int i = 0; i < count; ++i)
                                                  samples[size_t(i)] = float(pcm[i]) / 32768.0f;
                                              // The writer takes one pointer per channel, and mono
                                              // has a single one.
                                              const float* planes[] = {samples.data()};
                                              try {
                                                  audio.write(planes, count);
                                              } catch (...) {
                                                  // The engine's callback cannot carry an exception: it
                                                  // stops, and this one leaves once the engine has returned.
                                                  failure = std::current_exception();
                                                  return false;
                                              }
                                              return true;
                                          });
    } catch (const std::runtime_error& e) {
        throw OperationError::engineFailed(QStringLiteral("tts"), QString::fromUtf8(e.what()));
    }
    // The order of these checks decides what is reported: a write error first, then cancellation,
    // and only then missing audio. Otherwise a run cancelled before its first block would be
    // reported as an engine failure.
    if (failure) std::rethrow_exception(failure);
    context.throwIfCancelled();
    if (!spoken || audio.framesWritten() == 0)
        throw OperationError::engineFailed(QStringLiteral("tts"), QStringLiteral("No audio was produced"));
    // The encoder has to be finished before the output is committed; a cancellation in between
    // leaves without committing.
    audio.finish();
    context.throwIfCancelled();
    return OutputFile::primary(writer.commit());
}

}  // namespace zintu
