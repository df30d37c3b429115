#include "platform/SpeechSynthesizer.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zintu {

namespace {

// The engine keeps its voice, parameters and output in process-wide state.
QMutex& engineLock() {
    static QMutex lock;
    return lock;
}

int g_sampleRate = 0;  // guarded by engineLock(); 0 until initialised, -1 when that failed

struct SpeakCall {
    const std::function<bool(const qint16*, int)>* sink = nullptr;
    bool stopped = false;
};

int engineCallback(short* samples, int count, espeak_EVENT* events) {
    SpeakCall* call = nullptr;
    for (espeak_EVENT* e = events; e; ++e) {
        if (e->user_data) {
            call = static_cast<SpeakCall*>(e->user_data);
            break;
        }
        if (e->type == espeakEVENT_LIST_TERMINATED) break;
    }
    if (!call || call->stopped) return call ? 1 : 0;
    if (samples && count > 0 && !(*call->sink)(samples, count)) {
        call->stopped = true;
        return 1;
    }
    return 0;
}

// Caller holds engineLock().
int initialisedRate() {
    if (g_sampleRate == 0) {
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        g_sampleRate = rate > 0 ? rate : -1;
        if (g_sampleRate > 0) espeak_SetSynthCallback(engineCallback);
    }
    if (g_sampleRate < 0) throw std::runtime_error("The speech synthesizer or its voices are not installed");
    return g_sampleRate;
}

QString requestedLanguage() {
    // The locale's full name, so that a language alone gets its main region ("fr" is fr-FR).
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C) return QStringLiteral("en-us");
    return system.name().replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
}

QString primaryLanguage(const QString& tag) { return tag.section(QLatin1Char('-'), 0, 0); }

}  // namespace

int SpeechSynthesizer::sampleRate() {
    QMutexLocker locker(&engineLock());
    return initialisedRate();
}

QList<SpeechVoice> SpeechSynthesizer::voices() {
    // Listing reads every voice file: once per process is enough.
    static QList<SpeechVoice> cached;
    QMutexLocker locker(&engineLock());
    if (!cached.isEmpty()) return cached;
    QList<SpeechVoice> list;
    {
        initialisedRate();
        const espeak_VOICE** all = espeak_ListVoices(nullptr);
        for (int i = 0; all && all[i]; ++i) {
            const espeak_VOICE* v = all[i];
            if (!v->identifier || !v->name || !v->languages) continue;
            // The language list is a priority byte, then a name, repeated; the first is the voice's own.
            const QString language = QString::fromUtf8(v->languages[0] ? v->languages + 1 : "").toLower();
            list << SpeechVoice{QString::fromUtf8(v->identifier), QString::fromUtf8(v->name), language};
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const SpeechVoice& a, const SpeechVoice& b) {
        if (a.languageTag != b.languageTag) return a.languageTag < b.languageTag;
        return a.name < b.name;
    });
    cached = list;
    return list;
}

QString SpeechSynthesizer::defaultVoice() {
    const QList<SpeechVoice> all = voices();
    if (all.isEmpty()) return {};
    const QString wanted = requestedLanguage();
    for (const SpeechVoice& v : all)
        if (v.languageTag == wanted) return v.identifier;
    const QString language = primaryLanguage(wanted);
    for (const SpeechVoice& v : all)
        if (primaryLanguage(v.languageTag) == language) return v.identifier;
    return all.front().identifier;
}

int SpeechSynthesizer::wordsPerMinute(double rate) {
    if (std::isnan(rate)) rate = 0.5;
    rate = std::clamp(rate, 0.0, 1.0);
    const double wpm =
        rate <= 0.5 ? espeakRATE_MINIMUM + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * (rate / 0.5)
                    : espeakRATE_NORMAL + (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * ((rate - 0.5) / 0.5);
    return int(std::lround(wpm));
}

int SpeechSynthesizer::pitchValue(double multiplier) {
    if (!(multiplier > 0) || !std::isfinite(multiplier)) return multiplier > 0 ? 100 : 0;
    return int(std::lround(std::clamp(50.0 + 50.0 * std::log2(multiplier), 0.0, 100.0)));
}

bool SpeechSynthesizer::speak(const QString& text, const QString& voiceIdentifier, double rate, double pitch,
                              const std::function<bool(const qint16*, int)>& sink) {
    const QList<SpeechVoice> all = voices();
    const bool known = std::any_of(all.begin(), all.end(),
                                   [&](const SpeechVoice& v) { return v.identifier == voiceIdentifier; });
    const QByteArray voice = (known ? voiceIdentifier : defaultVoice()).toUtf8();
    const QByteArray utf8 = text.toUtf8();

    QMutexLocker locker(&engineLock());
    initialisedRate();
    if (!voice.isEmpty() && espeak_SetVoiceByName(voice.constData()) != EE_OK)
        throw std::runtime_error("The voice could not be loaded");
    if (espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0) != EE_OK ||
        espeak_SetParameter(espeakPITCH, pitchValue(pitch), 0) != EE_OK)
        throw std::runtime_error("The voice settings were refused");
    SpeakCall call{&sink};
    const espeak_ERROR rc = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                         espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, &call);
    if (call.stopped) return false;
    if (rc != EE_OK) throw std::runtime_error("The speech synthesizer failed");
    return true;
}

}  // namespace zintu
