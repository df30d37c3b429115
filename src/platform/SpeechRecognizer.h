#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zintu {

// "French (France)" for "fr-FR", in the language of the person's locale; the tag itself when
// there is no name for it.
QString languageDisplayName(const QString& languageTag);

// One installed recognition model: an acoustic model folder, a binary language model and a
// pronunciation dictionary for one language.
struct SpeechModel {
    QString languageTag;  // BCP 47, as the folder names it ("en-US")
    QString acousticModel;
    QString languageModel;
    QString dictionary;
};

// Offline speech recognition of 16 kHz mono 16-bit PCM. Models come from the system's package
// (US English) and from $XDG_DATA_HOME/zintu/speech-models/<language tag>/ holding "hmm/",
// "lm.bin" and "dict"; nothing is ever downloaded. One recognizer decodes one stream.
class SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;

    struct Word {
        QString text;    // without alternative-pronunciation marks: "been(2)" reads "been"
        qint64 startMs;  // from the start of the stream
        qint64 endMs;
    };
    // The words of one stretch of speech between pauses; fillers (silence, breath, noise) left out.
    using Utterance = QList<Word>;

    // Every model present, the system's first.
    static QList<SpeechModel> installedModels();
    // The installed model for a language: the same tag (letter case aside), else one of the same
    // language ("en", "en-GB" and the C locale take US English when that is what there is).
    static std::optional<SpeechModel> modelFor(const QString& languageTag);
    // Throws std::runtime_error when the model cannot be loaded.
    explicit SpeechRecognizer(const SpeechModel& model);
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    // Feeds samples; returns the utterances that ended inside them (possibly none). Throws
    // std::runtime_error when the decoder fails.
    QList<Utterance> process(const qint16* samples, qsizetype count);
    // Ends the stream and returns the utterance still open, if it holds words.
    QList<Utterance> finish();

    // A decoder holds a large model in memory: a process runs at most two at once. Waits for a
    // turn while `cancelled` answers false; an empty holder when it answered true.
    class Turn;
    static std::unique_ptr<Turn> waitForTurn(const std::function<bool()>& cancelled);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class SpeechRecognizer::Turn {
public:
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    friend class SpeechRecognizer;
    Turn() = default;
};

}  // namespace zintu
