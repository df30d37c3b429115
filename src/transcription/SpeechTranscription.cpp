/*
 * Turns the speech of a file into captions and supplies the language choices and status text that
 * go with it. Audio is pulled from the reader block by block, converted to 16-bit samples and fed
 * to the recognizer in small chunks. The utterances it hands back pass through cuesFromWords,
 * which splits them into captions, and collect in one list. Model lookup and opening the reader
 * come before the wait for a turn, and the recognizer is built only after it.
 */
#include "transcription/SpeechTranscription.h"

#include "framework/OperationError.h"
#include "media/AudioBuffer.h"
#include "media/AudioPCMReader.h"
#include "platform/SpeechRecognizer.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace zintu {

namespace {

constexpr qint64 kMaxCueMs = 7000;
constexpr qsizetype kMaxCueChars = 84;
// Samples per recognizer call, and so also the longest stretch of audio fed between two checks for
// cancellation.
constexpr qsizetype kBlock = 2048;

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

[[noreturn]] void throwEngine(const std::runtime_error& e) {
    throw OperationError::engineFailed(QStringLiteral("transcribe"), QString::fromUtf8(e.what()));
}

}  // namespace

QList<Cue> cuesFromWords(const QList<TimedWord>& words) {
    QList<Cue> cues;
    qsizetype first = 0;
    QString text;
    // Emits words [first, end) as one cue and starts the next at `end`; an empty range adds
    // nothing, so an empty word list gives no cues.
    const auto close = [&](qsizetype end) {
        if (end > first) cues << Cue{words[first].startMs, words[end - 1].endMs, capitalised(text)};
        first = end;
        text.clear();
    };
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString joined = text.isEmpty() ? words[i].text : text + QLatin1Char(' ') + words[i].text;
        // Both limits are tested with word i already included: a cue from 0 to 7000 ms holds,
        // while a word ending at 7001 ms opens the next one.
        const bool tooLong =
            words[i].endMs - words[first].startMs > kMaxCueMs || joined.size() > kMaxCueChars;
        // Without `i > first`, a single word over a limit would close an empty range; instead it
        // stays whole in a cue of its own.
        if (i > first && tooLong) {
            close(i);
            text = words[i].text;
        } else {
            text = joined;
        }
    }
    close(words.size());
    return cues;
}

QString defaultTranscriptionLocale() { return QLocale::system().bcp47Name(); }

QVariantList transcriptionLanguageOptions() {
    struct Option {
        QString tag;
        QString label;
    };
    QList<Option> options;
    for (const SpeechModel& m : SpeechRecognizer::installedModels())
        options << Option{m.languageTag, languageDisplayName(m.languageTag)};
    // Plain QString order, not the locale's collation; languages with equal labels keep the order
    // in which they were installed in the list.
    std::stable_sort(options.begin(), options.end(),
                     [](const Option& a, const Option& b) { return a.label < b.label; });
    QVariantList list;
    for (const Option& o : options)
        list << QVariantMap{{QStringLiteral("value"), o.tag}, {QStringLiteral("label"), o.label}};
    return list;
}

QString installedTranscriptionLocale(const QString& localeIdentifier) {
    const QList<SpeechModel> models = SpeechRecognizer::installedModels();
    if (models.isEmpty()) return localeIdentifier;
    for (const SpeechModel& m : models)
        if (m.languageTag == localeIdentifier) return localeIdentifier;
    const auto equivalent = SpeechRecognizer::modelFor(localeIdentifier);
    return equivalent ? equivalent->languageTag : models.front().languageTag;
}

QString transcribingStatus(qint64 ms) {
    // Negative times count as zero. 3725000 ms is 3725 s, shown as 62:05.
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("Transcribing… %1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QList<Cue> transcribeToCues(const InputFile& file, const QString& localeIdentifier,
                            OperationContext& context) {
    const auto model = SpeechRecognizer::modelFor(localeIdentifier);
    if (!model)
        throw OperationError::unsupportedInput(
            languageDisplayName(localeIdentifier) +
            QStringLiteral(" isn't available for on-device transcription."));
    // Opened before waiting for a decoder, so that a file without sound fails at once.
    auto reader = AudioPCMReader::open(file.path(), SpeechRecognizer::sampleRate, 1, &context);
    reader->reportProgress(0, 1000);
    // Held until the function returns. Being declared before the recognizer, it is also released
    // after the recognizer is destroyed.
    const auto turn = SpeechRecognizer::waitForTurn([&] { return context.isCancelled(); });
    // The wait is given the cancellation check, so its end alone doesn't mean that work should go
    // on.
    context.throwIfCancelled();

    std::unique_ptr<SpeechRecognizer> recognizer;
    try {
        recognizer = std::make_unique<SpeechRecognizer>(*model);
    } catch (const std::runtime_error& e) {
        throwEngine(e);
    }
    QList<Cue> cues;
    const auto take = [&](const QList<SpeechRecognizer::Utterance>& utterances) {
        for (const auto& utterance : utterances) {
            QList<TimedWord> words;
            for (const auto& w : utterance) words << TimedWord{w.text, w.startMs, w.endMs};
            const QList<Cue> more = cuesFromWords(words);
            if (more.isEmpty()) continue;
            cues << more;
            context.setStatus(transcribingStatus(cues.back().end));
        }
    };

    AudioBuffer block;
    std::vector<qint16> pcm;
    try {
        while (reader->next(block)) {
            const float* samples = block.channel(0);
            const qsizetype count = qsizetype(block.frameCount());
            pcm.resize(size_t(count));
            for (qsizetype i = 0; i < count; ++i) {
                // NaN and infinities become silence and the rest is clamped, so the scaled value
                // stays within ±32767 and fits qint16; 1.7 gives 32767.
                const float v = std::isfinite(samples[i]) ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
                pcm[size_t(i)] = qint16(std::lrint(v * 32767.0f));
            }
            // A block of 5000 frames goes in as 2048, 2048 and 904.
            for (qsizetype at = 0; at < count; at += kBlock) {
                context.throwIfCancelled();
                take(recognizer->process(pcm.data() + at, std::min(kBlock, count - at)));
            }
        }
        if (reader->framesDelivered() == 0)
            throw OperationError::unsupportedInput(QStringLiteral("No audio track to transcribe."));
        // Utterances still pending at the end of the audio come out here, so the last captions
        // depend on this call.
        take(recognizer->finish());
    } catch (const std::runtime_error& e) {
        throwEngine(e);
    }
    return cues;
}

}  // namespace zintu
