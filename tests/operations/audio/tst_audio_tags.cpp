/*
 * Makes short tones with ffmpeg, tags them, and holds what readAudioTags returns against what
 * ffprobe reads from the same file, so the expected values come from a second reader and not from
 * a table kept here. Each tagged file then goes through ID3ReadOperation, and the text report it
 * writes is checked too. The other tests cover the report's wording and durations, which files the
 * operation takes, and how it fails. Every test works in a temporary folder of its own, so none
 * depends on another having run.
 */
#include "operations/audio/AudioTagOperation.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// What ffprobe reads as the container's tags, keys lower-cased.
QMap<QString, QString> probeTags(const QString& path) {
    const QByteArray json =
        mustRun("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", path});
    QMap<QString, QString> tags;
    // A missing "format" or "tags" object reads as an empty one, so a file without tags gives an
    // empty map and no error.
    const QJsonObject object =
        QJsonDocument::fromJson(json).object().value("format").toObject().value("tags").toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        tags.insert(it.key().toLower(), it.value().toString());
    return tags;
}

}  // namespace

class AudioTagsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tagsMatchFfprobe_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("extra");  // output options
        QTest::newRow("mp3") << "mp3" << QStringList{};
        QTest::newRow("m4a") << "m4a" << QStringList{};
        QTest::newRow("flac") << "flac" << QStringList{};
        QTest::newRow("wav") << "wav" << QStringList{};
        // ffmpeg writes ID3 tags into AIFF only when asked to; without this option most of the
        // metadata would not reach the file.
        QTest::newRow("aiff") << "aiff" << QStringList{"-write_id3v2", "1"};
        // Sound at 500 Hz: its tags are read like any other's (once it was "Couldn't read").
        QTest::newRow("wav at 500 Hz") << "wav" << QStringList{"-ar", "500"};
    }

    void tagsMatchFfprobe() {
        QFETCH(QString, extension);
        QFETCH(QStringList, extra);
        QTemporaryDir dir;
        const QString path = dir.filePath("Track 01." + extension);
        QStringList arguments{"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5"};
        const QList<std::pair<QString, QString>> metadata{{"title", QString::fromUtf8("Caf\u00e9 Song")},
                                                          {"artist", "The Testers"},
                                                          {"album", "Fixtures"},
                                                          {"album_artist", "Various"},
                                                          {"composer", "Someone"},
                                                          {"genre", "Tones"},
                                                          {"date", "2019"},
                                                          {"comment", "made for a test"}};
        for (const auto& [key, value] : metadata) arguments << "-metadata" << key + u'=' + value;
        // ffmpeg applies options to the output that follows them, so the metadata and the row's
        // own options must come before the path.
        mustRun("ffmpeg", arguments << extra << path);

        const AudioTags tags = readAudioTags(path);
        const QMap<QString, QString> probed = probeTags(path);
        const QMap<QString, QString> labels{{"title", "Title"},       {"artist", "Artist"},
                                            {"album", "Album"},       {"album_artist", "Album Artist"},
                                            {"composer", "Composer"}, {"genre", "Genre"},
                                            {"date", "Year"},         {"comment", "Comment"}};
        // A map drops the order of the pairs, and a repeated label keeps its last value: only
        // label and value are compared.
        QMap<QString, QString> ours;
        for (const auto& [label, value] : tags.pairs) ours.insert(label, value);
        QMap<QString, QString> theirs;
        // A container may have no place for some of the eight tags. Only what ffprobe finds, and
        // finds non-empty, is expected, so such a tag is left out instead of failing the row.
        for (auto it = labels.begin(); it != labels.end(); ++it)
            if (probed.contains(it.key()) && !probed.value(it.key()).isEmpty())
                theirs.insert(it.value(), probed.value(it.key()));
        // Equality works both ways: a label of ours that ffprobe has no value for fails as surely
        // as a missing one.
        QCOMPARE(ours, theirs);
        // Two empty maps would compare equal, so the title is checked by itself. Its é also shows
        // that the text's encoding survived.
        QVERIFY2(ours.value("Title") == QString::fromUtf8("Caf\u00e9 Song"), qPrintable(extension));
        // The tolerance is for lossy formats, whose encoders pad the sound to whole frames.
        QVERIFY(tags.durationSeconds && std::abs(*tags.durationSeconds - 1.5) < 0.1);

        const OperationResult result = runOperation<ID3ReadOperation>({path});
        QCOMPARE(result.outputs[0].path(), dir.filePath("Track 01 (tags).txt"));
        const QString report = readText(result.outputs[0].path());
        QVERIFY(report.startsWith(QStringLiteral("Audio Tags — Track 01.") + extension + "\n\nTitle: "));
        // 1.5 s is shown as 0:02, since durations are rounded to whole seconds.
        QVERIFY(report.contains(QStringLiteral("\nDuration: 0:02\n")));
    }

    void reportTextAndDurations() {
        // Rounding comes before the split into minutes and seconds: 59.5 becomes 60 and carries to
        // 1:00, never 0:60, while 3599.4 falls to 3599 and stays below the hour.
        QCOMPARE(formatTrackDuration(59.5), QStringLiteral("1:00"));
        QCOMPARE(formatTrackDuration(3599.4), QStringLiteral("59:59"));
        QCOMPARE(formatTrackDuration(3600), QStringLiteral("1:00:00"));
        QCOMPARE(formatTrackDuration(187), QStringLiteral("3:07"));
        QCOMPARE(formatTrackDuration(3723), QStringLiteral("1:02:03"));
        // Hours are neither padded nor wrapped into days.
        QCOMPARE(formatTrackDuration(100 * 3600), QStringLiteral("100:00:00"));
        // A duration of zero leaves out the Duration line; the two-second file below has one even
        // without tags.
        QCOMPARE(
            audioTagReport("x.wav", AudioTags{{}, 0.0}),
            QStringLiteral("Audio Tags — x.wav\n\nNo tags found in this file.\n\nThis is a read-only view. "
                           "Editing MP3 tags isn't supported — convert to M4A to re-tag.\n"));

        QTemporaryDir dir;
        const QString wav = dir.filePath("plain.wav");
        // Both options are needed for a file with no tags: one drops the input's metadata, the
        // other keeps ffmpeg from adding its own encoder tag.
        mustRun("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=duration=2", "-map_metadata", "-1",
                           "-fflags", "+bitexact", wav});
        const OperationResult result = runOperation<ID3ReadOperation>({wav});
        QCOMPARE(readText(result.outputs[0].path()),
                 QStringLiteral(
                     "Audio Tags — plain.wav\n\nNo tags found in this file.\nDuration: 0:02\n\nThis is a "
                     "read-only view. Editing MP3 tags isn't supported — convert to M4A to re-tag.\n"));
    }

    void acceptanceAndFailures() {
        QTemporaryDir dir;
        writeFile(dir.filePath("Live.M4B"), "not really audio");
        writeFile(dir.filePath("doc.pdf"), "%PDF");
        writeFile(dir.filePath("a.ogg"), "x");
        const auto& type = OperationType::of<ID3ReadOperation>();
        // canRun accepts this text file for its extension, in whatever case; that it isn't audio
        // shows only when it is read, further down.
        QVERIFY(type.canRun(inputsFor({dir.filePath("Live.M4B")})));
        // One file of the wrong kind refuses the whole selection.
        QVERIFY(!type.canRun(inputsFor({dir.filePath("Live.M4B"), dir.filePath("doc.pdf")})));
        QVERIFY(!type.canRun(inputsFor({dir.filePath("a.ogg")})));
        QVERIFY(!type.canRun({}));
        // Not audio at all: this file fails, with the reading words.
        try {
            readAudioTags(dir.filePath("Live.M4B"));
            QFAIL("read tags from garbage");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), QStringLiteral("Couldn't read Live.M4B."));
        }
        // A playlist dressed as a song is not followed to the files it names.
        writeFile(dir.filePath("secret.wav"), "x");
        writeFile(dir.filePath("list.mp3"), "#EXTM3U\n#EXTINF:1,\nsecret.wav\n");
        try {
            // Either outcome passes, a refusal or a reading without tags; only tags coming out of
            // the playlist fail the test.
            QVERIFY(readAudioTags(dir.filePath("list.mp3")).pairs.isEmpty());
        } catch (const OperationError&) {
        }

        // Two songs of one name into one folder: distinct reports.
        const QString a = makeRealFile(dir.filePath("a"), "song.mp3");
        const QString b = makeRealFile(dir.filePath("b"), "song.mp3");
        writeFile(dir.filePath("out/.keep"), "");
        const OperationResult both = runOperation<ID3ReadOperation>({a, b}, nullptr, dir.filePath("out"));
        QStringList names;
        for (const OutputFile& o : both.outputs) names.append(QFileInfo(o.path()).fileName());
        // Sorted, the numbered name comes first, because a space sorts before a full stop.
        names.sort();
        QCOMPARE(names, (QStringList{"song (tags) (1).txt", "song (tags).txt"}));
    }
};

QTEST_GUILESS_MAIN(AudioTagsTest)
#include "tst_audio_tags.moc"
