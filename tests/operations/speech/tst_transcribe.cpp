/*
 * Checks the transcription operation from real recordings down to its helper functions. Speech
 * comes from the pocketsphinx test data, is converted with sox or ffmpeg, and goes either through
 * runAudio inside this process or through the program itself as a separate process, where exit
 * code, error text and peak memory can be seen. Transcripts are judged by word error rate or exact
 * text, captions by their times in milliseconds. The last tests call the cue, status and language
 * functions directly, without any sound.
 */
#include "../audio/AudioTestTools.h"
#include "framework/OperationError.h"
#include "operations/speech/TranscribeOperation.h"
#include "transcription/SpeechTranscription.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The recordings and the reference transcription are read from the installed pocketsphinx test
// data; the tests that use speech fail without it.
const QString kData = "/usr/share/pocketsphinx/test/data";

QStringList wordsOf(QString text) {
    text = text.toLower();
    // Removes what stands in round or angle brackets, so "<s> Go on </s> (a-1)" gives "go" and
    // "on". Other punctuation stays attached: "ten," and "ten" count as different words.
    text.remove(QRegularExpression("\\([^)]*\\)|<[^>]*>"));
    return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// Edit distance over words, divided by the length of the reference, which must not be empty. Only
// one row of the table is kept: after round i, row[j] is the number of edits between the first i
// reference words and the first j hypothesis words. Reference "a b c" against "a x c d" needs one
// replacement and one removal, which gives 2 / 3. Many extra words can push the result above 1.
double wordErrorRate(const QStringList& reference, const QStringList& hypothesis) {
    std::vector<qsizetype> row(size_t(hypothesis.size() + 1));
    for (qsizetype j = 0; j <= hypothesis.size(); ++j) row[size_t(j)] = j;
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const qsizetype up = row[size_t(j)];
            // The three candidates are a reference word that was missed, an extra word in the
            // hypothesis, and a match or replacement. row[j - 1] already belongs to this round,
            // while up and diagonal still come from the one before.
            row[size_t(j)] = std::min(
                {up + 1, row[size_t(j - 1)] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            // The old value of row[j] is the diagonal neighbour of the next column, so it has to
            // be kept before it is lost.
            diagonal = up;
        }
    }
    return double(row.back()) / double(reference.size());
}

std::unique_ptr<TranscribeConfig> transcribeConfig(TranscriptFormat format,
                                                   const QString& language = "en-US") {
    auto config = std::make_unique<TranscribeConfig>();
    config->format = format;
    config->localeIdentifier = language;
    return config;
}

// Returns the message shown to the user, or an empty string if the run succeeds, so an unexpected
// success fails the caller's comparison.
QString failureOf(const QString& path, const QString& language = "en-US") {
    auto config = transcribeConfig(TranscriptFormat::text, language);
    try {
        runAudio<TranscribeOperation>({path}, config.get());
    } catch (const OperationError& e) {
        return e.userMessage();
    }
    return {};
}

// "Go forward ten meters", as a 16 kHz WAV.
QString goForward(const QString& path) {
    // A raw file has no header, so sox has to be told the rate, sample type, width and channel
    // count.
    mustRun("sox", {"-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1",
                    kData + "/goforward.raw", path});
    return path;
}

}  // namespace

// The tests that write files take a folder of their own from m_dir, so names do not collide and
// the leftovers checks see one test's files only.
class TestTranscribe : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString folder(const QString& name) const { return m_dir.folder(name); }

private Q_SLOTS:
    // Real speech, as a recording and as the sound of a movie (48 kHz stereo AAC), two files at once.
    void readSpeechAndMovieSound() {
        const QString d = folder("librivox");
        QStringList parts;
        // Sorting by name fixes the order in which sox joins the clips. It has to match the order
        // of the reference transcription, or the error rate would count whole sentences as wrong.
        for (const QString& name : QDir(kData + "/librivox").entryList({"*.wav"}, QDir::Files, QDir::Name))
            parts << kData + "/librivox/" + name;
        QCOMPARE(parts.size(), 5);
        mustRun("sox", QStringList(parts) << d + "/talk.wav");
        mustRun("ffmpeg", {"-v", "error", "-i", d + "/talk.wav", "-ar", "48000", "-ac", "2", "-c:a", "aac",
                           d + "/movie.mp4"});
        const QStringList reference = wordsOf(readText(kData + "/librivox/transcription"));
        // The clip and word counts pin the installed data, because the error limit below was set
        // for this text.
        QCOMPARE(reference.size(), 71);

        const HeadlessRun run = runHeadless("audio.transcribe", {d + "/talk.wav", d + "/movie.mp4"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        for (const QString& name : QStringList{"talk (transcript).txt", "movie (transcript).txt"}) {
            const QString text = readText(d + "/" + name);
            const double wer = wordErrorRate(reference, wordsOf(text));
            // With 71 reference words, 31 edits pass (0.437) and 32 fail (0.451). The limit leaves
            // room for recognition errors but not for lost or repeated parts of the sound.
            QVERIFY2(wer <= 0.45, qPrintable(name + ": " + QString::number(wer) + "\n" + text));
            QVERIFY(!text.endsWith('\n'));
        }
        // Memory follows the recognisers, not the length of the sound: the same two kinds of input
        // of three seconds each (two recognisers with their models at once) set the program's own
        // baseline, and 25 s each may add only buffers to it.
        const QString shortFolder = folder("short");
        const QString shortTalk = goForward(shortFolder + "/talk.wav");
        mustRun("ffmpeg", {"-v", "error", "-i", shortTalk, "-ar", "48000", "-ac", "2", "-c:a", "aac",
                           shortFolder + "/movie.mp4"});
        const HeadlessRun baseline = runHeadless("audio.transcribe", {shortTalk, shortFolder + "/movie.mp4"});
        QVERIFY2(baseline.exitCode == 0 && baseline.peakKiB > 0, qPrintable(baseline.err));
        // Both peaks are in KiB, so 64 * 1024 stands for 64 MiB.
        QVERIFY2(run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(64 * 1024),
                 qPrintable(QStringLiteral("%1 KiB against %2").arg(run.peakKiB).arg(baseline.peakKiB)));
        QCOMPARE(leftovers(d, {"talk.wav", "movie.mp4", "talk (transcript).txt", "movie (transcript).txt"}),
                 QStringList{});
    }

    void captionsWithTimes() {
        const QString d = folder("srt");
        const QString talk = goForward(d + "/Talk.wav");
        auto config = transcribeConfig(TranscriptFormat::srt);
        const AudioRun run = runAudio<TranscribeOperation>({talk}, config.get());
        QCOMPARE(run.outputs(), QStringList{d + "/Talk (transcript).srt"});
        QCOMPARE(run.status, "Transcribed Talk.wav");
        const Cues cues = parseSRTVTT(readText(d + "/Talk (transcript).srt"));
        QCOMPARE(cues.size(), 1);
        QCOMPARE(cues[0].text, "Go forward ten meters");
        // Cue times are in milliseconds, and the clip is shorter than three seconds.
        QVERIFY(cues[0].start >= 0 && cues[0].start < cues[0].end && cues[0].end <= 3000);
        // Once more: a new name, nothing replaced.
        QCOMPARE(runAudio<TranscribeOperation>({talk}, config.get()).outputs(),
                 QStringList{d + "/Talk (transcript) (1).srt"});
    }

    // The C locale names no language: the run takes the installed English model.
    void headlessInTheCLocale() {
        const QString d = folder("c-locale");
        const QString talk = goForward(d + "/talk.wav");
        QProcess zintu;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANG", "C");
        // LC_ALL takes precedence over LANG, so an inherited value would undo the line above.
        env.insert("LC_ALL", "C");
        zintu.setProcessEnvironment(env);
        zintu.start(zintuBinary(), {"run", "audio.transcribe", talk});
        QVERIFY(zintu.waitForFinished(10 * kEventually));
        QCOMPARE(zintu.exitCode(), 0);
        // The program prints the path of the file it wrote to standard output.
        QCOMPARE(QString::fromUtf8(zintu.readAllStandardOutput()).trimmed(), d + "/talk (transcript).txt");
        QCOMPARE(readText(d + "/talk (transcript).txt"), "Go forward ten meters");
    }

    // A file that can be read but holds no speech gives a plain message, while a missing audio
    // track or language is reported as a refusal, with the "can't run this" sentence in front.
    // None of these cases may leave a file behind.
    void refusalsAndFailures() {
        const QString d = folder("failures");
        const QString silence = lavfi(d + "/quiet.wav", "anullsrc=r=16000:cl=mono:d=5");
        QCOMPARE(failureOf(silence), "No speech detected in quiet.wav.");
        const QString clip = makeRealFile(d, "clip.mp4");
        QCOMPARE(failureOf(clip), "Zintu can't run this on these files. No audio track found in clip.mp4.");
        const QString talk = goForward(d + "/talk.wav");
        QCOMPARE(failureOf(talk, "fr-FR"),
                 "Zintu can't run this on these files. French (France) isn't available for on-device "
                 "transcription.");
        QCOMPARE(leftovers(d, {"quiet.wav", "clip.mp4", "talk.wav"}), QStringList{});
    }

    // Length is no limit: speech ten minutes apart gives both captions at their times, and an
    // hour without speech says so.
    void longRecordings() {
        const QString d = folder("long");
        QFile speech(kData + "/goforward.raw");
        QVERIFY(speech.open(QIODevice::ReadOnly));
        const QByteArray words = speech.readAll();
        // 16000 samples of 2 bytes each second for 600 s make 19200000 bytes.
        const qint64 gapBytes = qint64(16000) * 2 * 600;
        QFile raw(d + "/apart.raw");
        QVERIFY(raw.open(QIODevice::WriteOnly));
        QCOMPARE(raw.write(words), words.size());
        // Resizing fills the gap with zero bytes, which are silence in signed 16-bit sound. The
        // position has to be moved to the new end, or the second copy of the words would be
        // written into the gap.
        QVERIFY(raw.resize(words.size() + gapBytes) && raw.seek(words.size() + gapBytes));
        QCOMPARE(raw.write(words), words.size());
        raw.close();
        mustRun("sox", {"-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", d + "/apart.raw",
                        d + "/apart.wav"});
        QFile::remove(d + "/apart.raw");
        auto config = transcribeConfig(TranscriptFormat::srt);
        const AudioRun run = runAudio<TranscribeOperation>({d + "/apart.wav"}, config.get());
        QCOMPARE(run.failures(), QStringList());
        const Cues cues = parseSRTVTT(readText(d + "/apart (transcript).srt"));
        QCOMPARE(cues.size(), 2);
        QCOMPARE(cues[1].text, "Go forward ten meters");
        // At 16 kHz and 2 bytes a sample, one millisecond takes 32 bytes. A clip of 64000 bytes
        // would last 2000 ms, so the second copy would start at 602000.
        const qint64 secondStart = words.size() / 32 + 600000;
        QVERIFY2(cues[1].start >= secondStart && cues[1].end <= secondStart + 3000,
                 qPrintable(QString::number(cues[1].start)));

        // 8000 samples a second for 3600 s make an hour of silence.
        sparseSilentWav(d + "/hour.wav", 8000, qint64(8000) * 3600);
        const HeadlessRun silent = runHeadless("audio.transcribe", {d + "/hour.wav"});
        QCOMPARE(silent.exitCode, 1);
        QCOMPARE(silent.err.trimmed(), "No speech detected in hour.wav.");
    }

    void acceptance() {
        const QString d = folder("accept");
        const QString wav = lavfi(d + "/a.wav", "sine=duration=0.1");
        const QString mp4 = makeRealFile(d, "b.mp4");
        const QString pdf = makeRealFile(d, "c.pdf");
        // Sound and movies may be mixed in one selection, but a single PDF refuses all of it, and
        // an empty selection is refused too.
        const auto accepts = [](const QStringList& files) {
            return TranscribeOperation::descriptor.accepts.admits(inputsFor(files));
        };
        QVERIFY(accepts({wav, mp4}));
        QVERIFY(!accepts({wav, pdf}));
        QVERIFY(!accepts({}));
    }

    void wordsToCues() {
        const auto word = [](const QString& text, qint64 start, qint64 end) {
            return TimedWord{text, start, end};
        };
        // A pause-free stretch of 12 s is divided at a word gap before 7 s.
        QList<TimedWord> words;
        // Words start every second and last 900 ms. Word 6 ends at 6900 and still fits; word 7
        // would end at 7900, past the 7 s limit, so it opens the second cue. The "and" shows that
        // the cue is filled up to the limit and not divided before a conjunction.
        for (int i = 0; i < 12; ++i) words << word(i == 6 ? "and" : "word", i * 1000, i * 1000 + 900);
        const QList<Cue> byTime = cuesFromWords(words);
        QCOMPARE(byTime.size(), 2);
        QCOMPARE(byTime[0].start, 0);
        QCOMPARE(byTime[0].end, 6900);
        QCOMPARE(byTime[1].start, 7000);
        QCOMPARE(byTime[1].text, "Word word word word word");
        QCOMPARE(byTime[1].end, 11900);
        QCOMPARE(byTime[0].text, "Word word word word word word and");
        // 84 characters at most.
        QList<TimedWord> longWords;
        // Five words of 16 letters with four spaces make exactly 84 characters, and a sixth would
        // make 101. All ten words together last under a second, so only the length limit can
        // divide them.
        for (int i = 0; i < 10; ++i) longWords << word("abcdefghijklmnop", i * 100, i * 100 + 90);
        const QList<Cue> byLength = cuesFromWords(longWords);
        QCOMPARE(byLength.size(), 2);
        QCOMPARE(byLength[0].text.size(), 16 * 5 + 4);
        QCOMPARE(byLength[1].text,
                 "Abcdefghijklmnop abcdefghijklmnop abcdefghijklmnop abcdefghijklmnop abcdefghijklmnop");
        QVERIFY(cuesFromWords({}).isEmpty());
    }

    // Parts of a second are cut off, not rounded: 125900 ms is 02:05. Minutes run on past 60
    // instead of turning into hours, so 3700 s is 61:40, and a negative time is shown as zero.
    void statusTexts() {
        QCOMPARE(transcribingStatus(4200), "Transcribing… 00:04");
        QCOMPARE(transcribingStatus(125900), "Transcribing… 02:05");
        QCOMPARE(transcribingStatus(3700000), "Transcribing… 61:40");
        QCOMPARE(transcribingStatus(-5), "Transcribing… 00:00");
    }

    // Adopting a language turns the underscore form into the hyphen form of the installed model,
    // and replaces a language without a model by the installed English one.
    void panelLanguage() {
        auto config = transcribeConfig(TranscriptFormat::text, "en_US");
        config->adoptInstalledLanguage();
        QCOMPARE(config->localeIdentifier, "en-US");
        config->localeIdentifier = "xx-YY";
        config->adoptInstalledLanguage();
        QCOMPARE(config->localeIdentifier, "en-US");
        const QVariantList options = TranscribeConfig::languageOptions();
        QVERIFY(!options.isEmpty());
        QCOMPARE(options.front().toMap().value("label").toString(), "English (United States)");
        QCOMPARE(config->formatRaw(), "Text");
        // The format can also be set by its text form, which has to change the enum value that the
        // run reads.
        config->setFormatRaw("VTT");
        QCOMPARE(config->format, TranscriptFormat::vtt);
    }
};

// Only a core application is created, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTranscribe)
#include "tst_transcribe.moc"
