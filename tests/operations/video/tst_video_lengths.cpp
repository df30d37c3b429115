// Movies whose headers claim more than their frames hold: every composition, hold and repeat runs
// as long as the streams really do. Movies whose timestamps jump by a day or by years past the
// frames they hold are refused by every operation, at once and naming the jump. And the long loops
// of a movie that honestly runs for a day stop when the run is cancelled, leaving nothing.
#include "SoundFixtures.h"
#include "VideoTestTools.h"
#include "operations/video/VideoConcatOperation.h"
#include "operations/video/VideoContactSheetOperation.h"
#include "operations/video/VideoConvertOperation.h"
#include "operations/video/VideoFramesOperation.h"
#include "operations/video/VideoGIFOperation.h"
#include "operations/video/VideoLoopOperation.h"
#include "operations/video/VideoPictureOperations.h"
#include "operations/video/VideoReverseOperation.h"
#include "operations/video/VideoSoundOperations.h"
#include "operations/video/VideoTimingOperations.h"
#include "operations/video/VideoTrimOperation.h"

#include <QDirIterator>
#include <QImage>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>

using namespace zintu;
using namespace zintu::testing;

namespace {

constexpr double kYear = 365.25 * 86400;

qint64 bytesUnder(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) total += it.nextFileInfo().size();
    return total;
}

// Everything in a folder, hidden files and folders too.
QStringList everythingIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Sets a Matroska file's segment duration: the Info element's 8-byte float, in milliseconds of the
// default timecode scale. A header may say this whatever its clusters hold.
void patchMatroskaDuration(const QString& path, double seconds) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) throw std::runtime_error("cannot open fixture");
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(QByteArray("\x44\x89\x88", 3));
    if (at < 0) throw std::runtime_error("no 8-byte segment duration");
    const double ms = seconds * 1000.0;
    quint64 bits = 0;
    std::memcpy(&bits, &ms, sizeof bits);
    qToBigEndian(bits, bytes.data() + at + 3);
    f.seek(0);
    if (f.write(bytes) != bytes.size()) throw std::runtime_error("cannot patch fixture");
}

struct Bounded {
    std::optional<OperationResult> result;
    QString failure;  // the run's error message
    bool cancelled = false;
    QString breach;  // which bound the run crossed, when it had to be stopped
    QString output() const {
        return result && !result->outputs.isEmpty() ? result->outputs[0].path() : QString();
    }
};

// Runs an operation as the window does, under a watchdog: a run that writes more than 64 MiB, grows
// this process by more than 512 MiB or goes on for two minutes is cancelled and named. A run bounded
// by a few seconds of tiny frames stays far inside all three. `cancelAt` cancels the run once its
// progress has passed that fraction.
Bounded boundedRun(const OperationType& type, const QStringList& paths, OperationConfig* config,
                   const QString& folder, std::optional<double> cancelAt = {}) {
    const OperationContext context(paths.size(), folder);
    QFuture<RunOutcome> future = startRun(type, inputsFor(paths), config, context);
    const qint64 residentBefore = ownMemoryKiB("VmRSS:");
    Bounded run;
    bool stopped = false;
    (void)QTest::qWaitFor(
        [&] {
            if (future.isFinished()) return true;
            if (cancelAt && context.progress().fractionCompleted() >= *cancelAt) {
                stopped = true;
            } else if (bytesUnder(folder) > qint64(64) << 20) {
                run.breach = QStringLiteral("wrote more than 64 MiB");
            } else if (ownMemoryKiB("VmRSS:") - residentBefore > memoryGrowthAllowance(512 * 1024)) {
                run.breach = QStringLiteral("grew by more than 512 MiB");
            }
            return stopped || !run.breach.isEmpty();
        },
        2 * kEventually);
    if (!future.isFinished()) {
        if (!stopped && run.breach.isEmpty()) run.breach = QStringLiteral("ran for more than two minutes");
        context.progress().cancel();
        // Cancelled, every loop ends at its next check.
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, kEventually)) {
            run.breach += QStringLiteral(", and went on after it was cancelled");
            return run;
        }
    }
    try {
        run.result = future.result().get();
    } catch (const OperationError& e) {
        run.failure = e.userMessage();
    } catch (const CancellationError&) {
        run.cancelled = true;
    }
    return run;
}

template <class Op>
Bounded boundedRun(const QStringList& paths, OperationConfig* config, const QString& folder,
                   std::optional<double> cancelAt = {}) {
    return boundedRun(OperationType::of<Op>(), paths, config, folder, cancelAt);
}

// An operation to run on a clip, by name, with its settings (none: its defaults).
struct NamedRun {
    const char* name;
    const OperationType& type;
    OperationConfig* config;
};

// The operations that read every picture of a clip or place its sound by the times it gives, with
// the settings they run with: frames, GIF, reverse, join (an honest clip, then the one tested)
// and loop (twice). Other operations are appended where a test wants them.
struct PictureReaders {
    VideoFramesConfig frames;
    VideoGIFConfig gif;
    VideoReverseConfig reverse;
    VideoLoopConfig twice;
    PictureReaders() { twice.setCount(2); }
    QList<NamedRun> cases() {
        return {
            {"frames", OperationType::of<VideoFramesOperation>(), &frames},
            {"gif", OperationType::of<VideoGIFOperation>(), &gif},
            {"reverse", OperationType::of<VideoReverseOperation>(), &reverse},
            {"join", OperationType::of<VideoConcatOperation>(), nullptr},
            {"loop", OperationType::of<VideoLoopOperation>(), &twice},
        };
    }
};

// Runs each case on `clip` (after `honest`, for join) under the watchdog, each in a folder of its
// own under `root` named from `label`: every run fails with a message that ends in `ending`, and
// leaves nothing.
void everyRunRefuses(const QList<NamedRun>& cases, const QString& honest, const QString& clip,
                     const ScratchDir& root, const QString& label, const QString& ending) {
    for (const NamedRun& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QString d = root.folder(label + u' ' + name);
        const QStringList inputs = name == "join" ? QStringList{honest, clip} : QStringList{clip};
        const Bounded run = boundedRun(c.type, inputs, c.config, d);
        QVERIFY2(run.breach.isEmpty(), qPrintable(name + ": " + run.breach));
        QVERIFY2(!run.result || !run.result->failures.isEmpty(), qPrintable(name + ": no failure"));
        const QString message = run.result ? run.result->failures[0].message : run.failure;
        QVERIFY2(message.endsWith(ending), qPrintable(name + ": " + message));
        QCOMPARE(everythingIn(d), QStringList{});
    }
}

double lastFrameLuma(const QString& movie) {
    const ToolRun run = runTool(
        "ffmpeg", {"-v", "error", "-sseof", "-0.3", "-i", movie, "-vf",
                   "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"});
    const QRegularExpression re("YAVG=([0-9.]+)");
    double last = -1;
    auto it = re.globalMatch(QString::fromUtf8(run.out));
    while (it.hasNext()) last = it.next().captured(1).toDouble();
    return last;
}

}  // namespace

class TestVideoLengths : public QObject {
    Q_OBJECT

    ScratchDir m_dir;
    QString m_clip;       // 3 s of 64 × 48 pictures at 10 fps with sound, as Matroska
    QString m_years;      // the same, its header claiming 31 years
    QString m_cue;        // the same with a caption whose one cue ends at 99:59:59
    QString m_day;        // a picture a minute for a day, and a second of sound: a day, honestly
    QString m_jumpYears;  // 3 s at 25 fps with sound, its 75th picture stamped 31 years later
    QString m_jumpDay;    // the same, a day later
    QString m_soundJump;  // 3 s with sound, whose last second of sound is stamped a day later
    QString m_lateGap;    // 39 pictures in 3.9 s, and a 40th at 48:20, as forty pictures' credit allows
    QString m_tinyRate;   // 3 s of pictures, and sound at 1 Hz: 600 blocks of 120 bytes, each 60 s long
    QString m_constant;   // 3 s of pictures, and 50 minutes of 44.1 kHz FLAC frames of 15 bytes each
    QString m_hole;       // the same followed by a hole of 4 GiB, a sparse file
    QString m_lowRate;    // 3 s of pictures, and sound at 500 Hz

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // PCM, which has no encoder delay to shift the pictures' times: they run 0 to 3.0 s.
        m_clip = makeClip(m_dir.filePath("clip.mkv"), "testsrc2=s=64x48:r=10:d=3", "sine=f=440:d=3",
                          {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", "-shortest"});
        m_years = m_dir.filePath("years.mkv");
        QVERIFY(QFile::copy(m_clip, m_years));
        patchMatroskaDuration(m_years, 31 * kYear);
        QVERIFY2(formatDuration(m_years) > 30 * kYear, qPrintable(QString::number(formatDuration(m_years))));

        const QString srt = m_dir.filePath("cue.srt");
        writeFile(srt, "1\n00:00:00,500 --> 99:59:59,000\nStill talking\n");
        m_cue = m_dir.filePath("cue.mkv");
        mustRun("ffmpeg", {"-v", "error", "-i", m_clip, "-i", srt, "-map", "0", "-map", "1", "-c", "copy",
                           "-c:s", "srt", m_cue});
        QVERIFY2(formatDuration(m_cue) > 99 * 3600, qPrintable(QString::number(formatDuration(m_cue))));

        m_day = makeClip(m_dir.filePath("day.mkv"), "testsrc2=s=64x48:r=1:d=1441", "sine=f=440:d=1",
                         {"-vf", "setpts=N*60/TB", "-fps_mode", "passthrough", "-c:v", "libx264", "-preset",
                          "ultrafast", "-c:a", "aac"});
        QVERIFY2(formatDuration(m_day) > 86400, qPrintable(QString::number(formatDuration(m_day))));

        const auto jumping = [&](const char* name, const char* seconds) {
            const QString path = makeClip(
                m_dir.filePath(QString::fromLatin1(name)), "testsrc2=s=64x48:r=25:d=3", "sine=f=440:d=3",
                {"-vf",
                 QStringLiteral("setpts='if(eq(N,74),PTS+%1/TB,PTS)'").arg(QString::fromLatin1(seconds)),
                 "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
            const QByteArray pictures =
                mustRun("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
            if (pictures.trimmed() != "75") throw std::runtime_error("the jump clip lost frames");
            return path;
        };
        m_jumpYears = jumping("years-later.mkv", "31*365*86400");
        m_jumpDay = jumping("day-later.mkv", "86400");
        QVERIFY2(formatDuration(m_jumpYears) > 30 * kYear,
                 qPrintable(QString::number(formatDuration(m_jumpYears))));
        QVERIFY2(formatDuration(m_jumpDay) > 86400, qPrintable(QString::number(formatDuration(m_jumpDay))));
        m_soundJump =
            makeClip(m_dir.filePath("sound-later.mkv"), "testsrc2=s=64x48:r=25:d=3", "sine=f=440:d=3",
                     {"-af", "asetpts='if(gte(T,2),PTS+86400/TB,PTS)'", "-c:v", "libx264", "-preset",
                      "ultrafast", "-c:a", "pcm_s16le"});
        QVERIFY2(formatDuration(m_soundJump) > 86400,
                 qPrintable(QString::number(formatDuration(m_soundJump))));
        m_lateGap = makeClip(m_dir.filePath("late.mkv"), "testsrc2=s=64x48:r=10:d=4", {},
                             {"-vf", "setpts='if(eq(N,39),2900/TB,PTS)'", "-fps_mode", "passthrough", "-c:v",
                              "libx264", "-preset", "ultrafast"});
        QVERIFY2(formatDuration(m_lateGap) > 2899, qPrintable(QString::number(formatDuration(m_lateGap))));
        m_tinyRate = makeClip(
            m_dir.filePath("one-hertz.mkv"), "testsrc2=s=64x48:r=10:d=3", "aevalsrc=0.5*sin(t):s=1:d=36000",
            {"-af", "asetnsamples=60", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"});
        QCOMPARE(streamFields(m_tinyRate, "a:0").value("sample_rate"), QStringLiteral("1"));
        const QString frames = m_dir.filePath("constant.flac");
        writeFile(frames, constantFlac(44100, 2000));
        m_constant = m_dir.filePath("constant.mkv");
        mustRun("ffmpeg",
                {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=3", "-i", frames, "-map", "0:v",
                 "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "copy", m_constant});
        QVERIFY2(formatDuration(m_constant) > 2900, qPrintable(QString::number(formatDuration(m_constant))));
        m_hole = m_dir.filePath("hole.mkv");
        QVERIFY(QFile::copy(m_constant, m_hole));
        QVERIFY(appendMatroskaHole(m_hole, qint64(4) << 30));
        m_lowRate =
            makeClip(m_dir.filePath("five-hundred.mkv"), "testsrc2=s=64x48:r=10:d=3", "sine=f=50:r=500:d=3",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"});
    }

    // Join, loop, reverse and GIF on a clip whose header claims years (or whose caption runs on
    // for hours) last as long as its frames do.
    void claimedLengthsGiveWayToTheFrames() {
        VideoLoopConfig twice;
        twice.setCount(2);
        VideoReverseConfig reverse;
        VideoGIFConfig gif;
        struct Case {
            const char* name;
            std::function<Bounded(const QString&)> run;
            double seconds;
        };
        const QList<Case> cases{
            {"join",
             [&](const QString& d) {
                 return boundedRun<VideoConcatOperation>({m_years, m_clip}, nullptr, d);
             },
             6.0},
            {"loop", [&](const QString& d) { return boundedRun<VideoLoopOperation>({m_years}, &twice, d); },
             6.0},
            {"loop, caption",
             [&](const QString& d) { return boundedRun<VideoLoopOperation>({m_cue}, &twice, d); }, 6.0},
            {"reverse",
             [&](const QString& d) { return boundedRun<VideoReverseOperation>({m_years}, &reverse, d); },
             3.0},
            {"gif", [&](const QString& d) { return boundedRun<VideoGIFOperation>({m_years}, &gif, d); }, 3.0},
        };
        for (const Case& c : cases) {
            const Bounded run = c.run(m_dir.folder(QString::fromLatin1(c.name)));
            QVERIFY2(run.breach.isEmpty(), qPrintable(QString::fromLatin1(c.name) + ": " + run.breach));
            QVERIFY2(run.result, qPrintable(QString::fromLatin1(c.name) + ": " + run.failure));
            const double seconds = formatDuration(run.output());
            QVERIFY2(std::abs(seconds - c.seconds) <= 0.1,
                     qPrintable(QStringLiteral("%1: %2 s").arg(QString::fromLatin1(c.name)).arg(seconds)));
        }
    }

    // Frames, fade and contact sheet place their times within the frames too.
    void stillsAndFadesFindTheRealEnd() {
        VideoFramesConfig frames;  // one a second
        const Bounded still = boundedRun<VideoFramesOperation>({m_years}, &frames, m_dir.folder("frames"));
        QVERIFY2(still.breach.isEmpty() && still.result, qPrintable(still.breach + still.failure));
        QCOMPARE(QDir(still.output()).entryList(QDir::Files),
                 (QStringList{"frame-00000.png", "frame-00001.png", "frame-00002.png"}));

        VideoFadeConfig fade;
        fade.setFadeIn(0);
        fade.setFadeOut(1);
        const Bounded faded = boundedRun<VideoFadeOperation>({m_years}, &fade, m_dir.folder("fade"));
        QVERIFY2(faded.breach.isEmpty() && faded.result, qPrintable(faded.breach + faded.failure));
        // A tenth of a second before the end, a tenth of the picture is left.
        const double luma = lastFrameLuma(faded.output());
        QVERIFY2(luma >= 0 && luma < 30, qPrintable(QString::number(luma)));

        VideoContactSheetConfig sheet;
        sheet.setCount(4);
        sheet.setColumns(4);
        const Bounded made = boundedRun<VideoContactSheetOperation>({m_years}, &sheet, m_dir.folder("sheet"));
        QVERIFY2(made.breach.isEmpty() && made.result, qPrintable(made.breach + made.failure));
        // Cells at 0, 0.75, 1.5 and 2.25 s: four different pictures of the moving pattern.
        const QImage image(made.output());
        QCOMPARE(image.size(), QSize(4 * 64 + 5 * VideoContactSheetOperation::kGap,
                                     48 + 2 * VideoContactSheetOperation::kGap));
        QList<QImage> cells;
        for (int i = 0; i < 4; ++i)
            cells << image.copy(
                VideoContactSheetOperation::kGap + i * (64 + VideoContactSheetOperation::kGap),
                VideoContactSheetOperation::kGap, 64, 48);
        for (int i = 1; i < 4; ++i)
            QVERIFY2(cells[i] != cells[i - 1], qPrintable(QStringLiteral("cell %1").arg(i)));
    }

    // Every operation that reads the pictures or places the sound by their times refuses a clip
    // whose timestamps jump a day or years past what it holds, in seconds, leaving nothing: before,
    // frames, GIF and reverse held one picture for every step of the gap, join and loop padded it
    // with silence, and the rest failed to write the gap's length.
    void timestampJumpsAreRefusedByName() {
        PictureReaders readers;
        VideoFadeConfig fade;
        VideoSpeedConfig speed;
        speed.setRate(2);
        VideoConvertConfig convert;
        VideoTrimConfig trim;  // the whole length
        VideoFramerateConfig rate;
        const QList<NamedRun> cases =
            readers.cases() + QList<NamedRun>{
                                  {"fade", OperationType::of<VideoFadeOperation>(), &fade},
                                  {"speed", OperationType::of<VideoSpeedOperation>(), &speed},
                                  {"convert", OperationType::of<VideoConvertOperation>(), &convert},
                                  {"trim", OperationType::of<VideoTrimOperation>(), &trim},
                                  {"frame rate", OperationType::of<VideoFramerateOperation>(), &rate},
                              };
        struct Clip {
            QString path;
            QString to;  // where the jump lands, as the sentence names it
            QStringList operations;
        };
        const QList<Clip> clips{
            {m_jumpYears, "to 31 years", {}},
            {m_jumpDay, "to 24:00:03", {"frames", "gif", "join"}},
            {m_soundJump, "to 24:00:02", {"join", "loop"}},
        };
        for (const Clip& clip : clips) {
            for (const NamedRun& c : cases) {
                const QString name = QString::fromLatin1(c.name);
                if (!clip.operations.isEmpty() && !clip.operations.contains(name)) continue;
                const QString label = QFileInfo(clip.path).fileName() + u' ' + name;
                const QString d = m_dir.folder(label);
                const QStringList inputs =
                    name == "join" ? QStringList{m_clip, clip.path} : QStringList{clip.path};
                const Bounded run = boundedRun(c.type, inputs, c.config, d);
                QVERIFY2(run.breach.isEmpty(), qPrintable(label + ": " + run.breach));
                QVERIFY2(!run.result || !run.result->failures.isEmpty(), qPrintable(label + ": no failure"));
                const QString message = run.result ? run.result->failures[0].message : run.failure;
                QVERIFY2(message.contains(QStringLiteral("timestamps in ") + QFileInfo(clip.path).fileName() +
                                          QStringLiteral(" jump from ")) &&
                             message.contains(clip.to),
                         qPrintable(label + ": " + message));
                QCOMPARE(everythingIn(d), QStringList{});
            }
        }
    }

    // The credit of many pictures buys no gap: a clip whose last picture lies 48 minutes after the
    // one before is refused by every reader, whether it reads through the gap or seeks into it,
    // naming the gap. Before, frames, GIF and reverse held one picture for every step of it,
    // convert and loop wrote its length, and the contact sheet alone refused it.
    void aGapIsRefusedHoweverManyPicturesCameBefore() {
        PictureReaders readers;
        VideoConvertConfig convert;
        VideoContactSheetConfig sheet;
        const QList<NamedRun> cases =
            readers.cases() + QList<NamedRun>{
                                  {"convert", OperationType::of<VideoConvertOperation>(), &convert},
                                  {"contact sheet", OperationType::of<VideoContactSheetOperation>(), &sheet},
                              };
        everyRunRefuses(cases, m_clip, m_lateGap, m_dir, QStringLiteral("late"),
                        QStringLiteral(" The timestamps in late.mkv jump from 0:03.8 to 48:20.0, far past "
                                       "what the clip holds."));
    }

    // Sound that makes far more than its bytes carry: 1 Hz PCM whose blocks each last the minute
    // their 60 samples say, made into tens of thousands of samples each at the rate it is written
    // at, and FLAC frames of one constant value, 65,535 samples in 15 bytes, 50 minutes of it in
    // 30 KB, and those frames again followed by a hole of 4 GiB that takes no room on disk. Each
    // kept every block inside the timestamp rules, and ran hours of sound through extract, join,
    // loop, convert and speed; the hole did so through extract and loop once the frames alone were
    // stopped, its size counted as bytes of sound. Every reader that decodes them stops them once
    // they have made a few million samples more than their bytes carry, and leaves nothing.
    void soundPastItsBytesIsRefused() {
        VideoExtractAudioConfig extract;
        VideoLoopConfig twice;
        twice.setCount(2);
        VideoConvertConfig convert;
        VideoSpeedConfig speed;
        speed.setRate(2);
        const QList<NamedRun> cases{
            {"extract audio", OperationType::of<VideoExtractAudioOperation>(), &extract},
            {"join", OperationType::of<VideoConcatOperation>(), nullptr},
            {"loop", OperationType::of<VideoLoopOperation>(), &twice},
            {"convert", OperationType::of<VideoConvertOperation>(), &convert},
            {"speed", OperationType::of<VideoSpeedOperation>(), &speed},
        };
        everyRunRefuses(cases, m_clip, m_tinyRate, m_dir, QStringLiteral("one hertz"),
                        QStringLiteral("The sound in one-hertz.mkv expands too much to process safely."));
        everyRunRefuses(cases, m_clip, m_constant, m_dir, QStringLiteral("constant"),
                        QStringLiteral("The sound in constant.mkv expands too much to process safely."));
        // The hole through each of the three readers of sound: the decoder of audio files, the
        // composer and the export.
        everyRunRefuses({cases[0], cases[2], cases[3]}, m_clip, m_hole, m_dir, QStringLiteral("hole"),
                        QStringLiteral("The sound in hole.mkv expands too much to process safely."));
    }

    // The clip followed by a hole of 256 MiB (a file extended and never written) runs as the clip
    // through each of the three readers of sound, reading about a megabyte past it where the file
    // holds nothing more. Before, the demuxer read the hole through, looking for the next cluster.
    void soundBeforeAHoleEndsThere() {
        const QString clip = m_dir.filePath("before a hole.mkv");
        QVERIFY(QFile::copy(m_clip, clip));
        QFile file(clip);
        QVERIFY(file.resize(file.size() + (qint64(256) << 20)));
        VideoExtractAudioConfig extract;
        VideoLoopConfig twice;
        twice.setCount(2);
        VideoConvertConfig convert;
        const QList<std::pair<NamedRun, double>> cases{
            {{"extract audio", OperationType::of<VideoExtractAudioOperation>(), &extract}, 3},
            {{"loop", OperationType::of<VideoLoopOperation>(), &twice}, 6},
            {{"convert", OperationType::of<VideoConvertOperation>(), &convert}, 3},
        };
        for (const auto& [c, seconds] : cases) {
            const QString name = QString::fromLatin1(c.name);
            const qint64 readBefore = bytesReadByThisProcess();
            const Bounded run =
                boundedRun(c.type, {clip}, c.config, m_dir.folder(QStringLiteral("before a hole ") + name));
            const qint64 read = bytesReadByThisProcess() - readBefore;
            QVERIFY2(run.breach.isEmpty() && run.failure.isEmpty(),
                     qPrintable(name + ": " + run.breach + run.failure));
            QVERIFY2(readBefore >= 0 && read < qint64(16) << 20,
                     qPrintable(name + u' ' + QString::number(read)));
            QVERIFY2(std::abs(formatDuration(run.output()) - seconds) < 0.2,
                     qPrintable(name + u' ' + QString::number(formatDuration(run.output()))));
        }
    }

    // An operation that copies the sound or leaves it out runs whatever the sound's rate or what
    // it would decode to: frames, GIF, contact sheet and mute of clips whose sound is 500 Hz, 1 Hz
    // or constant FLAC frames. Before, the first two were refused for their rate.
    void soundLeftOutRunsWhateverItHolds() {
        VideoFramesConfig frames;
        VideoGIFConfig gif;
        VideoContactSheetConfig sheet;
        VideoAudioConfig mute;
        const QList<NamedRun> cases{
            {"frames", OperationType::of<VideoFramesOperation>(), &frames},
            {"gif", OperationType::of<VideoGIFOperation>(), &gif},
            {"contact sheet", OperationType::of<VideoContactSheetOperation>(), &sheet},
            {"mute", OperationType::of<VideoAudioOperation>(), &mute},
        };
        for (const QString& clip : {m_lowRate, m_tinyRate, m_constant}) {
            for (const NamedRun& c : cases) {
                const QString label = QFileInfo(clip).completeBaseName() + u' ' + QString::fromLatin1(c.name);
                const Bounded run = boundedRun(c.type, {clip}, c.config, m_dir.folder(label));
                QVERIFY2(run.breach.isEmpty(), qPrintable(label + ": " + run.breach));
                QVERIFY2(run.result && run.result->failures.isEmpty() && !run.output().isEmpty(),
                         qPrintable(label + ": " + run.failure +
                                    (run.result ? run.result->failures.value(0).message : QString())));
                if (c.config == &mute) {
                    QCOMPARE(streamFields(run.output(), "a:0"), (QMap<QString, QString>{}));
                    QCOMPARE(streamFields(run.output(), "v:0").value("codec_name"), QString("h264"));
                }
            }
        }
    }

    // A clip that honestly shows a picture a minute for a day costs what it holds: frames writes
    // each picture once, and GIF and reverse carry each minute as the picture's timing, the day
    // long all the same. Before, each picture was written sixty times or more.
    void heldPicturesAreWrittenOnce() {
        const double day = formatDuration(m_day);
        VideoFramesConfig frames;  // one a second
        const Bounded still = boundedRun<VideoFramesOperation>({m_day}, &frames, m_dir.folder("day frames"));
        QVERIFY2(still.breach.isEmpty() && still.result, qPrintable(still.breach + still.failure));
        const QStringList files = QDir(still.output()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 1441);
        QCOMPARE(files.last(), QStringLiteral("frame-01440.png"));
        // Each its own picture: the numbers testsrc2 draws move on from one to the next.
        QVERIFY(QImage(QDir(still.output()).filePath(files[1])) !=
                QImage(QDir(still.output()).filePath(files[2])));

        VideoGIFConfig gif;
        VideoReverseConfig reverse;
        struct Case {
            const char* name;
            std::function<Bounded(const QString&)> run;
        };
        const QList<Case> cases{
            {"gif", [&](const QString& d) { return boundedRun<VideoGIFOperation>({m_day}, &gif, d); }},
            {"reverse",
             [&](const QString& d) { return boundedRun<VideoReverseOperation>({m_day}, &reverse, d); }},
        };
        for (const Case& c : cases) {
            const QString name = QString::fromLatin1(c.name);
            const Bounded run = c.run(m_dir.folder(QStringLiteral("day ") + name));
            QVERIFY2(run.breach.isEmpty() && run.result, qPrintable(name + ": " + run.breach + run.failure));
            const int pictures =
                QString::fromUtf8(mustRun("ffprobe", {"-v", "error", "-count_frames", "-select_streams",
                                                      "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                                      "csv=p=0", run.output()}))
                    .trimmed()
                    .toInt();
            QVERIFY2(pictures >= 1441 && pictures <= 1442,
                     qPrintable(name + ": " + QString::number(pictures)));
            const double seconds = formatDuration(run.output());
            QVERIFY2(std::abs(seconds - day) <= 1.5,
                     qPrintable(QStringLiteral("%1: %2 s of %3").arg(name).arg(seconds).arg(day)));
        }
    }

    // A cut that starts a quarter of an hour into an honest clip reads on from there: the packets
    // it reads are measured from where it seeks, not from the start it skipped.
    void aCutFarIntoAnHonestClip() {
        const QString clip = makeClip(m_dir.filePath("quarter.mkv"), "testsrc2=s=64x48:r=1:d=900", {},
                                      {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"});
        VideoTrimConfig trim;
        trim.setStart(800);
        trim.setEnd(805);
        const QString d = m_dir.folder("cut");
        const VideoRun run = runVideo<VideoTrimOperation>({clip}, &trim, d);
        QVERIFY2(run.failures().isEmpty(), qPrintable(run.failures().join('\n')));
        QCOMPARE(streamFields(run.outputs().value(0), "v:0").value("nb_frames"), QStringLiteral("5"));
    }

    // A movie that honestly runs a day on a picture a minute: the loop that pads its sound stops
    // at the next check once the run is cancelled, and nothing is left.
    void cancellingStopsPaddingAndHolding() {
        VideoLoopConfig twice;
        twice.setCount(2);
        struct Case {
            const char* name;
            std::function<Bounded(const QString&)> run;
        };
        // Inside the loop that pads: the first pass reaches half way with its last picture, and
        // pads the sound from there.
        const QList<Case> cases{
            {"loop",
             [&](const QString& d) { return boundedRun<VideoLoopOperation>({m_day}, &twice, d, 0.4999); }},
        };
        for (const Case& c : cases) {
            const QString d = m_dir.folder(QStringLiteral("cancel ") + QString::fromLatin1(c.name));
            const Bounded run = c.run(d);
            QVERIFY2(run.breach.isEmpty(), qPrintable(QString::fromLatin1(c.name) + ": " + run.breach));
            QVERIFY2(run.cancelled, qPrintable(QString::fromLatin1(c.name) + ": " + run.failure));
            QCOMPARE(everythingIn(d), QStringList{});
        }
    }
};

QTEST_GUILESS_MAIN(TestVideoLengths)
#include "tst_video_lengths.moc"
