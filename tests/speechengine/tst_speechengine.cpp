/*
 * Tests speech recognition and synthesis against real data: a recording with a known sentence, the
 * installed voices, and the synthesis engine's own command line. Recognition tests choose a model
 * by language tag, feed 16-bit samples through a recognizer in pieces and gather its utterances;
 * synthesis tests collect the samples handed to a callback, which can also end the speech. The
 * tests share one process, with its environment and engine state, so their order matters: the data
 * folder is redirected before the first model lookup, and the sample-for-sample comparison comes
 * before any other test that speaks.
 */
#include "TestTools.h"
#include "platform/SpeechRecognizer.h"
#include "platform/SpeechSynthesizer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace zintu;
using zintu::testing::mustRun;
using zintu::testing::writeFile;

namespace {

const QString kTestData = QStringLiteral("/usr/share/pocketsphinx/test/data");

// Copies the bytes instead of casting the pointer, so their alignment doesn't matter. Samples are
// taken in the machine's byte order, and an odd last byte is dropped by the division.
std::vector<qint16> readRaw(const QByteArray& bytes) {
    std::vector<qint16> samples(size_t(bytes.size() / 2));
    memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

QList<SpeechRecognizer::Utterance> recognise(const std::vector<qint16>& samples) {
    const auto model = SpeechRecognizer::modelFor(QStringLiteral("en-US"));
    // Throwing keeps a missing model from looking like an empty result, which
    // silenceGivesNothing() would accept.
    if (!model) throw std::runtime_error("no en-US model");
    SpeechRecognizer recognizer(*model);
    QList<SpeechRecognizer::Utterance> all;
    // Fed piecewise, as a live stream would be. The last piece may be shorter: 48000 samples make
    // 23 pieces of 2048 and one of 896.
    for (size_t at = 0; at < samples.size(); at += 2048)
        all << recognizer.process(samples.data() + at,
                                  qsizetype(std::min<size_t>(2048, samples.size() - at)));
    // Speech still open when the samples run out is only given here, so this has to follow the
    // last process().
    all << recognizer.finish();
    return all;
}

QByteArray speakAll(const QString& text, const QString& voice, double rate, double pitch) {
    QByteArray pcm;
    // The callback's count is in samples, hence two bytes for each; returning true asks for more.
    const bool done = SpeechSynthesizer::speak(text, voice, rate, pitch, [&](const qint16* s, int n) {
        pcm.append(reinterpret_cast<const char*>(s), qsizetype(n) * 2);
        return true;
    });
    if (!done) throw std::runtime_error("speech stopped");
    return pcm;
}

}  // namespace

class TestSpeechEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots, so each lookup sees the redirected folder and none
    // of the models in the person's real one.
    void initTestCase() {
        m_data.reset(new QTemporaryDir);
        // Models of the person's own come from here; the test decides what is there.
        qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
    }

    void modelLookup_data() {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("same tag") << "en-US"
                                  << "en-US";
        QTest::newRow("letter case") << "EN-us"
                                     << "en-US";
        QTest::newRow("underscore") << "en_US"
                                    << "en-US";
        QTest::newRow("language only") << "en"
                                       << "en-US";
        QTest::newRow("other region") << "en-GB"
                                      << "en-US";
        QTest::newRow("C locale") << "C"
                                  << "en-US";
        // Another region of the same language will do, but another language won't: the result is
        // then no model, shown as an empty tag.
        QTest::newRow("missing language") << "fr-FR"
                                          << "";
        QTest::newRow("own model") << "de-DE"
                                   << "de-DE";
        QTest::newRow("own model, other region") << "de-AT"
                                                 << "de-DE";
        // Having hmm and dict is not enough: without lm.bin the model is passed over.
        QTest::newRow("incomplete own model") << "nl-NL"
                                              << "";
    }
    void modelLookup() {
        QFETCH(QString, requested);
        QFETCH(QString, chosen);
        const QString root = m_data->path() + "/zintu/speech-models/";
        QDir().mkpath(root + "de-DE/hmm");
        // One byte is enough as content, since the test only looks models up and never loads one.
        writeFile(root + "de-DE/lm.bin", "x");
        writeFile(root + "de-DE/dict", "x");
        QDir().mkpath(root + "nl-NL/hmm");  // no language model or dictionary
        writeFile(root + "nl-NL/dict", "x");
        const auto model = SpeechRecognizer::modelFor(requested);
        QCOMPARE(model ? model->languageTag : QString(), chosen);
        if (chosen == "de-DE") QCOMPARE(model->dictionary, root + "de-DE/dict");
    }

    void displayNames() {
        QCOMPARE(languageDisplayName("fr-FR"), "French (France)");
        QCOMPARE(languageDisplayName("en-US"), "English (United States)");
        QCOMPARE(languageDisplayName("not a tag!"), "not a tag!");
    }

    void recognisesWordsWithStreamTimes() {
        QFile raw(kTestData + "/goforward.raw");
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // Two seconds of silence first: times count from the stream's start, not the utterance's.
        std::vector<qint16> samples(32000, 0);
        const std::vector<qint16> speech = readRaw(raw.readAll());
        samples.insert(samples.end(), speech.begin(), speech.end());
        const auto utterances = recognise(samples);
        QStringList words;
        qint64 last = 0;
        for (const auto& u : utterances)
            for (const auto& w : u) {
                words << w.text;
                // Words may touch but not overlap, across utterances too, as last is carried from
                // one to the next.
                QVERIFY(w.startMs >= last);
                QVERIFY(w.endMs > w.startMs);
                last = w.endMs;
            }
        QCOMPARE(words.join(' '), "go forward ten meters");
        // Reached only if the words matched, since a failed QCOMPARE leaves the function; front()
        // is thus not called on an empty list.
        QVERIFY2(utterances.front().front().startMs >= 2000,
                 qPrintable(QString::number(utterances.front().front().startMs)));
        // No word may end after the audio does: the silence plus the recording's samples turned
        // into milliseconds.
        QVERIFY(last <= 2000 + qint64(speech.size()) * 1000 / 16000);
    }

    void silenceGivesNothing() { QVERIFY(recognise(std::vector<qint16>(16000 * 3, 0)).isEmpty()); }

    // Two turns can be held at once, each for as long as its returned object lives.
    void turnsAreLimited() {
        auto a = SpeechRecognizer::waitForTurn({});
        auto b = SpeechRecognizer::waitForTurn({});
        QVERIFY(a && b);
        int asked = 0;
        // A third waits until cancelled.
        QVERIFY(!SpeechRecognizer::waitForTurn([&] { return ++asked > 3; }));
        a.reset();
        QVERIFY(SpeechRecognizer::waitForTurn([] { return false; }));
    }

    // The expected values are linear on either side of 0.5: 0.25 lies halfway from 80 to 175,
    // 127.5 rounded to 128, and 0.75 halfway from 175 to 450, 312.5 rounded to 313. Rates outside
    // 0 to 1 are held to the ends.
    void scales_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("wpm");
        QTest::newRow("slowest") << 0.0 << 80;
        QTest::newRow("quarter") << 0.25 << 128;
        QTest::newRow("normal") << 0.5 << 175;
        QTest::newRow("three quarters") << 0.75 << 313;
        QTest::newRow("fastest") << 1.0 << 450;
        QTest::newRow("below") << -3.0 << 80;
        QTest::newRow("above") << 7.0 << 450;
    }
    void scales() {
        QFETCH(double, rate);
        QFETCH(int, wpm);
        QCOMPARE(SpeechSynthesizer::wordsPerMinute(rate), wpm);
    }

    // Pitch is a factor, and an octave is worth 50 steps around 50: 1.5 gives 50 + 50 × log2(1.5),
    // about 79. Results stay within 0 to 100, even for a factor of 0.
    void pitches() {
        QCOMPARE(SpeechSynthesizer::pitchValue(1.0), 50);
        QCOMPARE(SpeechSynthesizer::pitchValue(2.0), 100);
        QCOMPARE(SpeechSynthesizer::pitchValue(0.5), 0);
        QCOMPARE(SpeechSynthesizer::pitchValue(1.5), 79);
        QCOMPARE(SpeechSynthesizer::pitchValue(8.0), 100);
        QCOMPARE(SpeechSynthesizer::pitchValue(0.0), 0);
    }

    void voicesSortedWithDefault() {
        const QList<SpeechVoice> voices = SpeechSynthesizer::voices();
        QVERIFY(voices.size() > 10);
        for (qsizetype i = 1; i < voices.size(); ++i) {
            const auto& a = voices[i - 1];
            const auto& b = voices[i];
            QVERIFY(a.languageTag < b.languageTag || (a.languageTag == b.languageTag && a.name <= b.name));
        }
        // The test runs in the C locale, which counts as US English.
        const QString def = SpeechSynthesizer::defaultVoice();
        const auto it = std::find_if(voices.begin(), voices.end(),
                                     [&](const SpeechVoice& v) { return v.identifier == def; });
        QVERIFY(it != voices.end());
        QCOMPARE(it->languageTag, "en-us");
    }

    // The first text a process speaks equals the engine's own command line sample for sample (the
    // engine's waveform state then runs on from text to text, so later ones differ slightly).
    void speaksLikeTheCommandLine() {
        QTemporaryDir dir;
        const QString text =
            "Hello there. This is a test of the speech engine; with commas, and more.\nSecond line.";
        writeFile(dir.filePath("in.txt"), text.toUtf8());
        // Speed 175 and pitch 50 are what rate 0.5 and pitch 1.0 map to, as scales() and pitches()
        // check.
        mustRun("espeak-ng", {"-v", "en-us", "-s", "175", "-p", "50", "-f", dir.filePath("in.txt"), "-w",
                              dir.filePath("ref.wav")});
        // Strips the WAV header, leaving bare samples to compare with.
        const QByteArray ref = mustRun("sox", {dir.filePath("ref.wav"), "-t", "raw", "-"});
        QCOMPARE(SpeechSynthesizer::sampleRate(), 22050);
        const QByteArray ours = speakAll(text, SpeechSynthesizer::defaultVoice(), 0.5, 1.0);
        QCOMPARE(ours.size(), ref.size());
        QVERIFY(ours == ref);
        // An unknown voice speaks with the default one, not another English.
        const QByteArray unknown = speakAll(text, "no such voice", 0.5, 1.0);
        // Only lengths are compared, within 2 %, because this is no longer the first text. The
        // Scottish voice below must differ by more, which shows that length does tell the voices
        // apart.
        QVERIFY(std::abs(unknown.size() - ref.size()) < ref.size() / 50);
        const QByteArray scottish = speakAll(text, "gmw/en-GB-scotland", 0.5, 1.0);
        QVERIFY(std::abs(scottish.size() - ref.size()) > ref.size() / 50);
    }

    void sinkStopsSpeech() {
        int blocks = 0;
        // The third block's callback returns false. speak() must then report false and not call
        // again, so the count stays at 3.
        const bool done = SpeechSynthesizer::speak(QString("word ").repeated(2000), {}, 0.5, 1.0,
                                                   [&](const qint16*, int) { return ++blocks < 3; });
        QVERIFY(!done);
        QCOMPARE(blocks, 3);
        // The engine is free again afterwards.
        QVERIFY(!speakAll("Again.", {}, 1.0, 1.0).isEmpty());
    }

private:
    // Owns the temporary data folder, which is deleted along with the test object.
    std::unique_ptr<QTemporaryDir> m_data;
};

QTEST_GUILESS_MAIN(TestSpeechEngine)
#include "tst_speechengine.moc"
