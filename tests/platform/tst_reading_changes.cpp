#include "framework/OpenedFile.h"
#include "operations/contacts/CalendarOperation.h"
#include "operations/contacts/VCardOperations.h"
#include "operations/documents/CSVConvertOperation.h"
#include "operations/documents/MarkdownConvertOperation.h"
#include "operations/geo/GeoOperations.h"
#include "operations/utilities/JSONDiffOperation.h"
#include "operations/vector/VectorOperations.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <map>

using namespace zintu;
using namespace zintu::testing;

namespace {

// One reader, run on files named in its folder; `before` is what they hold, `after` what an editor
// saving in place writes over one of them (of another size, and as valid a file as before).
struct ChangeCase {
    std::function<OperationResult(const QStringList& inputs)> run;
    std::map<QString, std::pair<QByteArray, QByteArray>> files;  // name: before, after
    int passes = 2;  // at least: the look at the encoding and the text, or the passes of a table
};

// A run of T on the inputs, with its settings as `set` leaves them where it has any.
template <class T>
std::function<OperationResult(const QStringList&)> runs(std::function<void(typename T::ConfigType&)> set =
                                                            [](typename T::ConfigType&) {}) {
    return [set](const QStringList& inputs) {
        typename T::ConfigType config;
        set(config);
        return runOperation<T>(inputs, &config);
    };
}

template <class T>
std::function<OperationResult(const QStringList&)> runsPlain() {
    return [](const QStringList& inputs) { return runOperation<T>(inputs); };
}

// The file a reading was of: an opened file is read again through its descriptor's name.
QString fileRead(const QString& path) {
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

QStringList everyFile(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

Q_DECLARE_METATYPE(ChangeCase)

class ReadingChangesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { onReadingFromStart({}); }

    // A file rewritten in place while it is read, at the start of each of its readings in turn (the
    // look at its encoding, each pass; for a reader of one pass, before its end): every run where
    // that happened is refused, naming the file, and writes nothing; the first run past the last
    // reading reads the file as it was.
    void rewrittenBetweenPasses_data() {
        QTest::addColumn<ChangeCase>("change");
        const auto csvToJson =
            runs<CSVConvertOperation>([](CSVConvertConfig& c) { c.setTargetName("JSON"); });
        QTest::newRow("CSV to JSON") << ChangeCase{
            csvToJson, {{"t.csv", {"name,n\nann,1\nbob,2\n", "name,n\nann,1\nbob,2\ncid,3\ndan,4\n"}}}};
        QTest::newRow("JSON to CSV") << ChangeCase{
            runs<CSVConvertOperation>([](CSVConvertConfig& c) { c.setTargetName("CSV"); }),
            {{"t.json",
              {R"([{"name":"ann","n":1},{"name":"bob","n":2}])",
               R"([{"id":7},{"name":"cid","n":3,"x":true}])"}}}};
        QTest::newRow("vCard to CSV")
            << ChangeCase{runsPlain<VCardCSVOperation>(),
                          {{"c.vcf",
                            {"BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nEMAIL:ann@example.com\nEND:VCARD\n",
                             "BEGIN:VCARD\nVERSION:3.0\nFN:Bob "
                             "Roe\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN:Cid\nEND:VCARD\n"}}}};
        QTest::newRow("CSV to vCard") << ChangeCase{
            runsPlain<VCardCSVOperation>(),
            {{"c.csv",
              {"Name,Email\nAnn Lee,ann@example.com\n", "Name,Email\nBob Roe,bob@example.com\nCid,c@x\n"}}}};
        QTest::newRow("iCalendar to CSV")
            << ChangeCase{runsPlain<ICSConvertOperation>(),
                          {{"e.ics",
                            {"BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:Lunch\nDTSTART:20240501T120000Z\nEND:"
                             "VEVENT\nEND:VCALENDAR\n",
                             "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:Dinner at "
                             "eight\nDTSTART:20240501T200000Z\nEND:VEVENT\n"
                             "END:VCALENDAR\n"}}}};
        QTest::newRow("JSON Diff") << ChangeCase{
            runsPlain<JSONDiffOperation>(),
            {{"a.json", {R"({"a":1,"b":[1,2]})", R"({"a":2,"b":[1,2,3],"c":"new"})"}},
             {"b.json", {R"({"a":1,"b":[1,3]})", R"({"a":1})"}}}};
        QTest::newRow("GeoJSON to GPX")
            << ChangeCase{runs<GPXConvertOperation>([](GPXConvertConfig& c) { c.setTargetName("GPX"); }),
                          {{"r.geojson",
                            {R"({"type":"LineString","coordinates":[[8.5,47.1],[8.6,47.2]]})",
                             R"({"coordinates":[[1,2],[3,4],[5,6]],"type":"MultiPoint"})"}}}};
        QTest::newRow("GPX to KML") << ChangeCase{
            runs<GPXConvertOperation>([](GPXConvertConfig& c) { c.setTargetName("KML"); }),
            {{"r.gpx",
              {"<gpx><trk><trkseg><trkpt lat=\"47.1\" lon=\"8.5\"/></trkseg></trk></gpx>",
               "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" "
               "lon=\"4\"/></trkseg></trk></gpx>"}}},
            1};
        QTest::newRow("SVG Minify") << ChangeCase{
            runsPlain<SVGMinifyOperation>(),
            {{"d.svg",
              {"<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <rect width=\"4\"/>\n</svg>\n",
               "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>changed</text>\n  <g/>\n</svg>\n"}}}};
        QTest::newRow("Markdown to HTML") << ChangeCase{
            runs<MarkdownConvertOperation>([](MarkdownConvertConfig& c) { c.setTargetName("HTML"); }),
            {{"m.md", {"# Title\n\nSome text.\n", "# Other\n\n- a list\n- of two\n"}}}};
    }
    void rewrittenBetweenPasses() {
        QFETCH(ChangeCase, change);
        QTemporaryDir dir;
        QStringList inputs;
        for (const auto& [name, contents] : change.files) inputs.append(dir.filePath(name));
        int refused = 0;
        for (int at = 1;; ++at) {
            QVERIFY2(at < 20, "a reader that never stops reading");
            for (const auto& [name, contents] : change.files) writeFile(dir.filePath(name), contents.first);
            const QStringList unchanged = everyFile(dir.path());
            int readings = 0;
            QString rewritten;
            onReadingFromStart([&](const QString& path) {
                if (++readings != at) return;
                rewritten = QFileInfo(fileRead(path)).fileName();
                const auto file = change.files.find(rewritten);
                if (file != change.files.end()) writeFile(dir.filePath(rewritten), file->second.second);
            });
            std::optional<OperationError> failure;
            try {
                change.run(inputs);
            } catch (const OperationError& error) {
                failure = error;
            }
            onReadingFromStart({});
            if (readings < at) {
                // Past the last reading: the files as they were.
                QVERIFY2(!failure, qPrintable(failure ? failure->userMessage() : QString()));
                QVERIFY(everyFile(dir.path()).size() > unchanged.size());
                break;
            }
            QVERIFY2(change.files.count(rewritten) == 1, qPrintable(rewritten));
            QVERIFY2(failure, qPrintable(QStringLiteral("a change at reading %1 went unseen").arg(at)));
            QCOMPARE(failure->userMessage(), QStringLiteral("Zintu can't run this on these files. ") +
                                                 rewritten + QStringLiteral(" changed while it was read."));
            QCOMPARE(everyFile(dir.path()), unchanged);
            ++refused;
        }
        QVERIFY(refused >= change.passes);
    }

    // The same file replaced by rename at the start of every reading is read as the one version
    // that was opened, as editors and sync clients save.
    void replacedByRenameIsReadAsOpened() {
        QTemporaryDir dir;
        const QString input = dir.filePath("t.csv");
        writeFile(input, "name,n\nann,1\nbob,2\n");
        int readings = 0;
        onReadingFromStart([&](const QString&) {
            writeFile(dir.filePath("next.csv"), "name,n\nreplaced," + QByteArray::number(++readings) + "\n");
            std::rename(QFile::encodeName(dir.filePath("next.csv")).constData(),
                        QFile::encodeName(input).constData());
        });
        CSVConvertConfig config;
        config.setTargetName("JSON");
        const OperationResult result = runOperation<CSVConvertOperation>({input}, &config);
        QVERIFY(readings >= 3);
        const QByteArray json = readBytes(result.outputs.value(0).path());
        QVERIFY2(json.contains("\"bob\"") && !json.contains("replaced"), json.constData());
    }
};

QTEST_GUILESS_MAIN(ReadingChangesTest)
#include "tst_reading_changes.moc"
