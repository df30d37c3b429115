#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace zintu {

struct SpeechVoice {
    QString identifier;   // what speak() takes ("gmw/en-US")
    QString name;         // "English (America)"
    QString languageTag;  // the voice's first language, lower case ("en-us")
};

// Offline speech synthesis into 16-bit mono PCM. The engine is one per process: calls take
// turns, each holding it for the whole of one text.
class SpeechSynthesizer {
public:
    // The engine's output rate (22,050 Hz). Throws std::runtime_error when the engine or its
    // data is missing.
    static int sampleRate();
    // Every installed voice, by language tag and then by name (plain character order).
    static QList<SpeechVoice> voices();
    // The first voice of the person's language (the C locale counts as US English), else the
    // first of the same language family, else the first voice; empty without voices.
    static QString defaultVoice();

    // Speaking rate on a 0…1 scale: 0 is 80, 0.5 is 175 and 1 is 450 words a minute, linear in
    // between; outside values are held at the ends.
    static int wordsPerMinute(double rate);
    // A pitch multiplier as the engine's 0…100 pitch: 1 is 50, each octave up or down ±50.
    static int pitchValue(double multiplier);

    // Speaks plain `text` (no markup is interpreted) with the voice (an unknown or empty one:
    // defaultVoice()). `sink` receives the samples block by block and returns false to stop.
    // Returns true when the whole text was spoken, false when the sink stopped it. Throws
    // std::runtime_error when the engine fails.
    static bool speak(const QString& text, const QString& voiceIdentifier, double rate, double pitch,
                      const std::function<bool(const qint16* samples, int count)>& sink);
};

}  // namespace zintu
