#include "platform/SpeechRecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <unicode/uloc.h>

#include <mutex>
#include <stdexcept>

namespace zintu {

namespace {

constexpr qsizetype kBlock = 2048;
constexpr int kFramesPerSecond = 100;
constexpr int kConcurrentDecoders = 2;

QSemaphore& decoderTurns() {
    static QSemaphore turns(kConcurrentDecoders);
    return turns;
}

void silenceEngineLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool isLanguageTag(const QString& name) {
    static const QRegularExpression tag(QStringLiteral("^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$"));
    return tag.match(name).hasMatch();
}

std::optional<SpeechModel> systemModel() {
    const QString folder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    SpeechModel model{QStringLiteral("en-US"), folder + QStringLiteral("/en-us"),
                      folder + QStringLiteral("/en-us.lm.bin"),
                      folder + QStringLiteral("/cmudict-en-us.dict")};
    if (!QFileInfo(model.acousticModel).isDir() || !QFileInfo(model.languageModel).isFile() ||
        !QFileInfo(model.dictionary).isFile())
        return std::nullopt;
    return model;
}

QString primaryLanguage(const QString& tag) { return tag.section(QLatin1Char('-'), 0, 0).toLower(); }

// The C and POSIX locales name no language: they take the system's own model.
QString normalisedRequest(const QString& tag) {
    QString t = tag.trimmed();
    t.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (t.isEmpty() || t.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0 ||
        t.startsWith(QLatin1String("C."), Qt::CaseInsensitive))
        return QStringLiteral("en-US");
    return t;
}

QString segmentWord(const char* raw) {
    QString word = QString::fromUtf8(raw);
    if (word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('[')) ||
        word.startsWith(QLatin1String("++")))
        return {};
    static const QRegularExpression alternative(QStringLiteral("\\(\\d+\\)$"));
    word.remove(alternative);
    return word;
}

}  // namespace

QList<SpeechModel> SpeechRecognizer::installedModels() {
    QList<SpeechModel> models;
    if (auto model = systemModel()) models << *model;
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/zintu/speech-models");
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!isLanguageTag(name)) continue;
        const QString folder = root + QLatin1Char('/') + name;
        SpeechModel model{name, folder + QStringLiteral("/hmm"), folder + QStringLiteral("/lm.bin"),
                          folder + QStringLiteral("/dict")};
        if (!QFileInfo(model.acousticModel).isDir() || !QFileInfo(model.languageModel).isFile() ||
            !QFileInfo(model.dictionary).isFile())
            continue;
        const bool duplicate = std::any_of(models.begin(), models.end(), [&](const SpeechModel& m) {
            return m.languageTag.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!duplicate) models << model;
    }
    return models;
}

std::optional<SpeechModel> SpeechRecognizer::modelFor(const QString& languageTag) {
    const QString wanted = normalisedRequest(languageTag);
    const QList<SpeechModel> models = installedModels();
    for (const SpeechModel& m : models)
        if (m.languageTag.compare(wanted, Qt::CaseInsensitive) == 0) return m;
    const QString language = primaryLanguage(wanted);
    for (const SpeechModel& m : models)
        if (primaryLanguage(m.languageTag) == language) return m;
    return std::nullopt;
}

QString languageDisplayName(const QString& languageTag) {
    const QByteArray tag = normalisedRequest(languageTag).toUtf8();
    char localeId[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    uloc_forLanguageTag(tag.constData(), localeId, sizeof localeId, &parsed, &status);
    if (U_FAILURE(status) || parsed != tag.size()) return languageTag;
    const QByteArray displayLocale = QLocale::system().name().toUtf8();
    UChar name[256];
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(localeId, displayLocale.constData(), name, 256, &status);
    if (U_FAILURE(status) || length <= 0 || length > 256) return languageTag;
    const QString text = QString::fromUtf16(name, length);
    // ICU echoes an identifier it has no name for.
    if (text.compare(QString::fromLatin1(localeId), Qt::CaseInsensitive) == 0) return languageTag;
    return text;
}

struct SpeechRecognizer::State {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    bool inUtterance = false;  // speech was heard since the utterance started

    ~State() {
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

    Utterance words() const {
        Utterance words;
        for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
            const QString word = segmentWord(ps_seg_word(seg));
            if (word.isEmpty()) continue;
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            words << Word{word, qint64(first) * 1000 / kFramesPerSecond,
                          qint64(last + 1) * 1000 / kFramesPerSecond};
        }
        return words;
    }

    void endUtterance(QList<Utterance>& done) {
        if (ps_end_utt(decoder) < 0) throw std::runtime_error("The recognizer failed to end an utterance");
        Utterance u = words();
        if (!u.isEmpty()) done << std::move(u);
        inUtterance = false;
    }
};

SpeechRecognizer::SpeechRecognizer(const SpeechModel& model) : m_state(std::make_unique<State>()) {
    silenceEngineLog();
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(model.languageModel);
    const QByteArray dict = QFile::encodeName(model.dictionary);
    m_state->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                  "-dict", dict.constData(), nullptr);
    if (!m_state->config) throw std::runtime_error("The speech model's settings were refused");
    m_state->decoder = ps_init(m_state->config);
    if (!m_state->decoder) throw std::runtime_error("The speech model could not be loaded");
    if (ps_start_stream(m_state->decoder) < 0 || ps_start_utt(m_state->decoder) < 0)
        throw std::runtime_error("The recognizer did not start");
}

SpeechRecognizer::~SpeechRecognizer() = default;

QList<SpeechRecognizer::Utterance> SpeechRecognizer::process(const qint16* samples, qsizetype count) {
    QList<Utterance> done;
    for (qsizetype at = 0; at < count; at += kBlock) {
        const qsizetype n = std::min(kBlock, count - at);
        if (ps_process_raw(m_state->decoder, samples + at, size_t(n), FALSE, FALSE) < 0)
            throw std::runtime_error("The recognizer failed on the audio");
        const bool speaking = ps_get_in_speech(m_state->decoder) != 0;
        if (speaking) {
            m_state->inUtterance = true;
        } else if (m_state->inUtterance) {
            m_state->endUtterance(done);
            if (ps_start_utt(m_state->decoder) < 0)
                throw std::runtime_error("The recognizer did not restart");
        }
    }
    return done;
}

QList<SpeechRecognizer::Utterance> SpeechRecognizer::finish() {
    QList<Utterance> done;
    m_state->endUtterance(done);
    // Ended for good: a further call finds no utterance open.
    if (ps_start_utt(m_state->decoder) < 0) throw std::runtime_error("The recognizer did not restart");
    return done;
}

std::unique_ptr<SpeechRecognizer::Turn> SpeechRecognizer::waitForTurn(
    const std::function<bool()>& cancelled) {
    for (;;) {
        if (cancelled && cancelled()) return nullptr;
        if (decoderTurns().tryAcquire(1, 50)) return std::unique_ptr<Turn>(new Turn);
    }
}

SpeechRecognizer::Turn::~Turn() { decoderTurns().release(); }

}  // namespace zintu
