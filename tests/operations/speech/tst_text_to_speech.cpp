/*
 * Runs the text-to-speech operation on small text files and measures the sound it writes with
 * outside tools: espeak-ng gives a reference recording, sox and soxi give samples, lengths and bit
 * depth. A test writes its input into a folder of its own, builds a config with ttsConfig, runs
 * the operation and compares output names, messages and sound. The cancelling test starts the run
 * itself instead, because it has to act while the run is still going. The tests share one process,
 * and both the engine's state and the output names already given out carry over between runs.
 */
#include "../audio/AudioTestTools.h"
#include "framework/OperationError.h"
#include "operations/speech/TextToSpeechOperation.h"

#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The default rate of 0.5 stands for 175 words per minute, the speed given to espeak-ng for the
// reference recording and used as the middle value in ratesScaleTheDuration.
std::unique_ptr<TextToSpeechConfig> ttsConfig(SpeechAudioFormat format, double rate = 0.5) {
    auto config = std::make_unique<TextToSpeechConfig>();
    config->format = format;
    config->rate = rate;
    return config;
}

// soxi -D prints the length in seconds. Output that is not a number becomes 0, which fails the
// checks that use it instead of passing unnoticed.
double durationOf(const QString& path) {
    return QString::fromUtf8(mustRun("soxi", {"-D", path})).trimmed().toDouble();
}

// Commas, a semicolon and a line break are included so that pauses inside and between sentences
// are compared as well as the words.
const QByteArray kText =
    "Hello there. This is a test of the speech engine; with commas, and more.\nSecond line.\n";

}  // namespace

// Qt Test runs the private slots in the order they are declared, so new tests belong below
// wavEqualsTheEngineCommandLine.
class TestTextToSpeech : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    // First: the engine's waveform state runs on from one text to the next within a process, so
    // the sample-exact comparison is made with the first text this process speaks.
    void wavEqualsTheEngineCommandLine() {
        const QString d = folder("reference");
        writeFile(d + "/in.txt", kText);
        // The speed of 175 must match the default rate of ttsConfig; another value on either side
        // changes the samples and breaks the comparison.
        mustRun("espeak-ng",
                {"-v", "en-us", "-s", "175", "-p", "50", "-f", d + "/in.txt", "-w", d + "/ref.wav"});
        auto config = ttsConfig(SpeechAudioFormat::wav);
        config->voiceIdentifier = "gmw/en-US";
        const AudioRun run = runAudio<TextToSpeechOperation>({d + "/in.txt"}, config.get());
        QCOMPARE(run.outputs(), QStringList{d + "/in (spoken).wav"});
        QCOMPARE(run.status, "Synthesising in.txt…");
        // Converting both files to raw drops their headers, so only the samples have to be equal.
        QCOMPARE(mustRun("sox", {d + "/in (spoken).wav", "-t", "raw", "-"}),
                 mustRun("sox", {d + "/ref.wav", "-t", "raw", "-"}));
    }

    // Qt Test calls this before formats() and then runs formats() once per row. The enum travels
    // as an int and is cast back there.
    void formats_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codec");
        QTest::newRow("M4A") << int(SpeechAudioFormat::m4a) << "notes (spoken).m4a"
                             << "aac";
        QTest::newRow("WAV") << int(SpeechAudioFormat::wav) << "notes (spoken).wav"
                             << "pcm_s16le";
        QTest::newRow("AIFF") << int(SpeechAudioFormat::aiff) << "notes (spoken).aiff"
                              << "pcm_s16be";
    }
    void formats() {
        QFETCH(int, format);
        QFETCH(QString, name);
        QFETCH(QString, codec);
        // A folder per row keeps the other rows' outputs out of the leftovers check. In the text
        // below, the single byte E9 followed by a space is not valid UTF-8, so the reader has to
        // fall back to another charset.
        const QString d = folder(name);
        // Mark-up is spoken as written; the file is not UTF-8.
        writeFile(d + "/notes.md", "# Caf\xe9 notes\n\n*Hello*.\n");
        auto config = ttsConfig(SpeechAudioFormat(format));
        const AudioRun run = runAudio<TextToSpeechOperation>({d + "/notes.md"}, config.get());
        QCOMPARE(run.outputs(), QStringList{d + "/" + name});
        const auto info = streamInfo(d + "/" + name);
        QCOMPARE(info.value("codec_name"), codec);
        QCOMPARE(info.value("sample_rate"), "22050");
        QCOMPARE(info.value("channels"), "1");
        // AAC has no fixed sample width, so the bit depth is checked for the two PCM formats only.
        if (codec != "aac")
            QCOMPARE(QString::fromUtf8(mustRun("soxi", {"-b", d + "/" + name})).trimmed(), "16");
        QCOMPARE(leftovers(d, {"notes.md", name}), QStringList{});
    }

    // A text in a legacy charset is read as what it is, not as Latin-1.
    void legacyCharsetIsDetected() {
        const QString d = folder("charset");
        const QString russian = QString::fromUtf8(
            "Съешь же ещё этих мягких французских булок, да выпей чаю. "
            "Широкая электрификация южных губерний даст мощный толчок.");
        writeFile(d + "/utf8.txt", russian.toUtf8());
        // Which charsets Qt can encode by name depends on how it was built, so this stops the test
        // before an unusable encoder writes a wrong input file.
        QStringEncoder cp1251("windows-1251");
        QVERIFY(cp1251.isValid());
        writeFile(d + "/cp1251.txt", cp1251.encode(russian));
        auto config = ttsConfig(SpeechAudioFormat::wav);
        config->voiceIdentifier = "zle/ru";
        const double utf8 =
            durationOf(runAudio<TextToSpeechOperation>({d + "/utf8.txt"}, config.get()).outputs()[0]);
        const double legacy =
            durationOf(runAudio<TextToSpeechOperation>({d + "/cp1251.txt"}, config.get()).outputs()[0]);
        // The lengths are compared, not the samples, since the second text starts from the engine
        // state the first one left. With 8.0 s for UTF-8, 8.1 s passes (0.0125) and 8.2 s fails
        // (0.025). Misread letters would be spoken as something else and change the length.
        QVERIFY2(std::abs(legacy / utf8 - 1) < 0.02, qPrintable(QString("%1 %2").arg(utf8).arg(legacy)));
    }

    // Both inputs lead to the base name "notes (spoken)". The failed run leaves no file behind,
    // yet its name stays taken, so the next run in this process gets "(1)" although the folder
    // holds no such output.
    void blankTextWritesNothingAndKeepsItsName() {
        const QString d = folder("blank");
        writeFile(d + "/notes.txt", " \n\t\n  ");
        writeFile(d + "/notes.md", "Some words.");
        auto config = ttsConfig(SpeechAudioFormat::m4a);
        try {
            runAudio<TextToSpeechOperation>({d + "/notes.txt"}, config.get());
            QFAIL("a blank text was spoken");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), "Zintu can't run this on these files. notes.txt has no text to speak.");
        }
        QCOMPARE(leftovers(d, {"notes.txt", "notes.md"}), QStringList{});
        const AudioRun run = runAudio<TextToSpeechOperation>({d + "/notes.md"}, config.get());
        QCOMPARE(run.outputs(), QStringList{d + "/notes (spoken) (1).m4a"});
    }

    void acceptance() {
        const QString d = folder("accept");
        // The upper-case RTF extension checks that case does not matter, and the WAV file that one
        // unsuitable file refuses the whole selection.
        const QString txt = d + "/a.txt", rtf = d + "/b.RTF", wav = lavfi(d + "/c.wav", "sine=duration=0.1");
        writeFile(txt, "x");
        writeFile(rtf, "{\\rtf1 x}");
        const auto accepts = [](const QStringList& files) {
            return TextToSpeechOperation::descriptor.accepts.admits(inputsFor(files));
        };
        QVERIFY(accepts({txt, rtf}));
        QVERIFY(!accepts({txt, wav}));
        QVERIFY(!accepts({}));
    }

    // Eight inputs go into a single run. The length check at the end catches an output that exists
    // but holds no speech, such as a bare header.
    void eightAtOnce() {
        const QString d = folder("eight");
        QStringList inputs;
        for (int i = 0; i < 8; ++i) {
            inputs << d + QString("/t%1.txt").arg(i);
            writeFile(inputs.last(), QString("Text number %1.").arg(i).toUtf8());
        }
        auto config = ttsConfig(SpeechAudioFormat::wav);
        const AudioRun run = runAudio<TextToSpeechOperation>(inputs, config.get());
        QCOMPARE(run.failures(), QStringList{});
        QCOMPARE(run.outputs().size(), 8);
        for (const QString& out : run.outputs()) QVERIFY(durationOf(out) > 0.5);
    }

    void ratesScaleTheDuration() {
        const QString d = folder("rates");
        writeFile(d + "/long.txt",
                  QByteArray("The committee will meet again next week to discuss the budget. ").repeated(4));
        QList<double> seconds;
        for (double rate : {0.0, 0.5, 1.0}) {
            auto config = ttsConfig(SpeechAudioFormat::wav, rate);
            seconds << durationOf(
                runAudio<TextToSpeechOperation>({d + "/long.txt"}, config.get()).outputs().front());
        }
        // Duration × words per minute stays the same within 10 %.
        const double normal = seconds[1] * 175;
        QVERIFY2(std::abs(seconds[0] * 80 / normal - 1) < 0.1, qPrintable(QString::number(seconds[0])));
        QVERIFY2(std::abs(seconds[2] * 450 / normal - 1) < 0.1, qPrintable(QString::number(seconds[2])));
    }

    void cancellingLeavesNothing() {
        const QString d = folder("cancel");
        // 47 bytes repeated 20000 times make 940000 bytes, well below the size that is refused,
        // but 160000 words, or about 15 hours of speech. The run therefore cannot finish before it
        // is cancelled.
        writeFile(d + "/big.txt",
                  QByteArray("Many words are spoken here, one after another. ").repeated(20000));
        auto config = ttsConfig(SpeechAudioFormat::m4a);
        OperationContext context(1);
        const QFuture<RunOutcome> future = startRun(OperationType::of<TextToSpeechOperation>(),
                                                    inputsFor({d + "/big.txt"}), config.get(), context);
        // An extra file in the folder is the sign that output has begun. Cancelling earlier would
        // not show that a partly written file is removed.
        QTRY_VERIFY_WITH_TIMEOUT(!leftovers(d, {"big.txt"}).isEmpty(), kEventually);  // writing has begun
        context.progress().cancel();
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), kEventually);
        QVERIFY_THROWS_EXCEPTION(CancellationError, future.result().get());
        QCOMPARE(leftovers(d, {"big.txt"}), QStringList{});
    }

    void tooLargeIsRefused() {
        const QString d = folder("large");
        QFile f(d + "/huge.txt");
        // Resizing makes a file of 16777217 bytes, one more than 16 MiB, without writing any
        // content.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(16 * 1024 * 1024 + 1));
        f.close();
        auto config = ttsConfig(SpeechAudioFormat::wav);
        try {
            runAudio<TextToSpeechOperation>({d + "/huge.txt"}, config.get());
            QFAIL("a huge text was read");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), "Zintu can't run this on these files. huge.txt is too large.");
        }
    }
};

// The tests need an event loop but no display, so the main function creates no GUI application.
QTEST_GUILESS_MAIN(TestTextToSpeech)
#include "tst_text_to_speech.moc"
