/*
 * Exercises the platform layer against real files, processes and kernel calls: content types,
 * bookmarks, settings, file names and their URLs, temporary folders, and helper processes. Qt Test
 * calls the private slots in the order they are declared, feeding a slot the rows of its namesake
 * ending in _data. The first slot points the settings and runtime folders at temporary directories
 * and builds the fixture files, and later tests read what it made. Tests that need another
 * environment change it for one scope and put it back. Checks that depend on a kernel feature
 * probe for it first and skip where it is missing.
 */
#include "TestTools.h"
#include "platform/Bookmark.h"
#include "platform/ContentType.h"
#include "platform/LocalNames.h"
#include "platform/Settings.h"
#include "platform/Subprocess.h"
#include "platform/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <linux/landlock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstddef>
#include <cstring>
#include <stdexcept>

using namespace zintu;
using zintu::testing::mustRun;
using zintu::testing::readBytes;
using zintu::testing::writeFile;

namespace {

// UniformType::Item is left out because it holds for each row of the real-file test, which checks
// it by itself. The strings are labels for this test's tables, not the names uniformTypeName
// gives. A type missing here can never appear in a compared set, so a new one needs a row before
// the tables can expect it.
const QList<std::pair<UniformType, QString>> kCheckedTypes = {
    {UniformType::PDF, "PDF"},
    {UniformType::Image, "Image"},
    {UniformType::Movie, "Movie"},
    {UniformType::Video, "Video"},
    {UniformType::Audio, "Audio"},
    {UniformType::AudiovisualContent, "AV"},
    {UniformType::Archive, "Archive"},
    {UniformType::Zip, "Zip"},
    {UniformType::GZip, "GZip"},
    {UniformType::Text, "Text"},
    {UniformType::PlainText, "PlainText"},
    {UniformType::HTML, "HTML"},
    {UniformType::RTF, "RTF"},
    {UniformType::Folder, "Folder"},
    {UniformType::Data, "Data"},
};

// Names rather than bits, so a failing comparison reads as the two sets.
QStringList conformance(const ContentType& type) {
    // The names come out in the order of kCheckedTypes, not in the order a table row lists them,
    // so the callers sort both sides before comparing.
    QStringList names;
    for (const auto& [uniform, name] : kCheckedTypes) {
        if (type.conformsTo(uniform)) names << name;
    }
    return names;
}

// Takes the list by value and sorts that copy, which lets a caller pass a const column or a
// temporary.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Looks at the item itself and does not follow a symbolic link. When the path is missing the mode
// is 0, so S_ISDIR and S_ISREG both answer no and a permission check fails without a separate
// error path.
struct stat lstatOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
    return st;
}

// What another process would read now. A second QSettings on the same path in this process
// would share the first one's unsaved changes, so read a copy of the bytes on disk instead.
QVariantMap settingsOnDisk(const QString& file) {
    // A file that cannot be copied gives an empty map. The reader is declared after the folder
    // that holds the copy, so it is destroyed first, while its file is still there.
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.ini");
    if (!QFile::copy(file, copy)) return {};
    QVariantMap values;
    const QSettings reader(copy, QSettings::IniFormat);
    for (const QString& key : reader.allKeys()) values.insert(key, reader.value(key));
    return values;
}

// Sets an environment variable for one scope, so a failing check cannot leak it into later tests.
class ScopedEnv {
public:
    // A null value means unset the variable, while an empty but non-null one sets it to an empty
    // string. The old state is taken in the initialisers, before the body changes anything, and
    // they run in the order the members are declared.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Whether the variable was set is remembered apart from its value, so one that had been absent
    // goes back to absent rather than to an empty string. Overrides of the same variable nest
    // correctly because locals are destroyed in reverse order.
    ~ScopedEnv() {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, at the end of some other scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The pointer is kept and the text is not copied, so the name must outlive the object; the
    // tests pass string literals.
    const char* m_name;
    bool m_wasSet;
    QByteArray m_saved;
};

}  // namespace

// Holds the folders the tests share. Qt Test treats private slots as tests, which is why the
// helper methods stand in a plain private section further down. A new test needs its declaration
// among the slots, and a table-driven one needs its _data partner there too.
class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void contentTypeOfRealFiles_data();
    void contentTypeOfRealFiles();
    void contentTypeOfNames_data();
    void contentTypeOfNames();
    void contentTypeByMimeName();
    void uniformTypeNames();

    void bookmarkRoundTrip();
    void bookmarkStaleAfterReplace();
    void bookmarkOfMissingItem();
    void bookmarkRejectsForeignBlobs_data();
    void bookmarkRejectsForeignBlobs();

    void settingsPersistToFile();
    void settingsFromManyThreads();

    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
    void aliasesStandForTheirBytes();
    void fileUrlsCarryTheBytes_data();
    void fileUrlsCarryTheBytes();

    void tempRootIsPrivate();
    void tempFilesAndFolders();
    void tempFolderRejectsBadNames();
    void tempRootRefusesUnsafeFolder_data();
    void tempRootRefusesUnsafeFolder();
    void tempRootFallsBackToCache();

    void subprocessInputAndOutput_data();
    void subprocessInputAndOutput();
    void subprocessMemoryOfStartedProcesses_data();
    void subprocessMemoryOfStartedProcesses();
    void confinedHelperMakesNoNetworkSocket_data();
    void confinedHelperMakesNoNetworkSocket();
    void confinedHelperHasANetworkOfItsOwn();
    void helperHeldToItsFiles();
    void confinedHelperReachesNoAbstractSocket_data();
    void confinedHelperReachesNoAbstractSocket();

private:
    void makeFixtures();
    QString fixture(const QString& name) const { return m_fixtures.filePath(name); }

    // These folders live as long as the test object, so the environment variables that name them
    // stay good through the last test. They are deleted with whatever the tests left in them.
    QTemporaryDir m_fixtures;
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
};

void TestPlatform::initTestCase() {
    // A failed check in initTestCase makes Qt Test skip the tests that follow, so none of them
    // runs against a folder that could not be made.
    QVERIFY(m_fixtures.isValid() && m_config.isValid() && m_runtime.isValid());
    // Before any settings call: the settings file is placed once, on first use.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // The tests of the temporary root expect it at "zintu" inside this folder. Those that need
    // another place override the variable for a scope.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    makeFixtures();
}

void TestPlatform::makeFixtures() {
    const QString dir = m_fixtures.path();
    for (const char* name : {"doc.pdf", "pic.png", "pic.jpg", "clip.mp4", "clip.mov", "tone.wav", "tone.m4a",
                             "bundle.zip", "note.txt.gz", "report.docx", "book.epub"})
        zintu::testing::makeRealFile(dir, name);

    writeFile(fixture("note.txt"), "Plain words.\n");
    writeFile(fixture("page.html"), "<!DOCTYPE html>\n<html><body><p>Hi</p></body></html>\n");
    writeFile(fixture("letter.rtf"), "{\\rtf1\\ansi Hello}\n");
    writeFile(fixture("data.json"), "{\"a\": [1, 2]}\n");
    writeFile(fixture("table.csv"), "name,size\na,1\n");
    writeFile(fixture("icon.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>\n");
    writeFile(fixture("figure.eps"),
              "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
              "newpath 0 0 moveto 10 10 lineto stroke\nshowpage\n%%EOF\n");
    // Run inside the fixture folder, so the archive holds the bare member name note.txt rather
    // than a path.
    mustRun("tar", {"-czf", "bundle.tar.gz", "note.txt"}, dir);

    // A spreadsheet and a Java archive: zips that only their member names tell apart.
    writeFile(dir + "/xlsx/[Content_Types].xml",
              "<?xml version=\"1.0\"?><Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    writeFile(dir + "/xlsx/xl/workbook.xml", "<workbook/>");
    // `file` knows an Office package by its leading members: [Content_Types].xml, then the part folder.
    mustRun("zip", {"-q", "-X", dir + "/sheet.xlsx", "[Content_Types].xml", "xl/", "xl/workbook.xml"},
            dir + "/xlsx");
    writeFile(dir + "/jar/META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n");
    // Packed from inside the jar folder, so the members start at META-INF. The archive itself is
    // written one level up and cannot end up among its own members.
    mustRun("zip", {"-q", "-X", "-r", dir + "/tool.jar", "."}, dir + "/jar");

    // The same PDF bytes without an extension, and on the next line PNG bytes under a text name.
    // One shows that contents decide when the name says nothing, the other that a known extension
    // wins over the contents.
    QVERIFY(QFile::copy(fixture("doc.pdf"), fixture("pdf-bytes")));
    QVERIFY(QFile::copy(fixture("pic.png"), fixture("notes.txt")));
    QByteArray noise(512, Qt::Uninitialized);
    // A fixed seed gives the same 512 bytes on each run, so a sniffer's answer cannot change from
    // one run to the next. The buffer may start uninitialised because the loop fills it
    // completely.
    QRandomGenerator seeded(20240601);
    for (char& c : noise) c = char(seeded.bounded(256));
    noise[0] = '\0';  // binary from the first byte, so no sniffer can take it for text
    writeFile(fixture("noise"), noise);

    QVERIFY(QDir(dir).mkdir("folder"));
    QVERIFY(QFile::link(fixture("folder"), fixture("link-to-folder")));
    // Nobody writes to this pipe, so code that opened it the usual blocking way to look at its
    // contents would wait forever. Its row passes only if the type comes from what kind of item it
    // is, despite the .txt name.
    QCOMPARE(::mkfifo(QFile::encodeName(fixture("pipe.txt")).constData(), 0600), 0);
}

// Each row names a fixture, its canonical MIME name and the full set of labels it conforms to. A
// label too many fails as surely as one missing, so "Data" has to be written out wherever it
// applies.
void TestPlatform::contentTypeOfRealFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QStringList>("conforms");
    // `file` names the same type from the bytes alone; rows where it cannot (a compound
    // extension, a finer sub-type, a zip member layout it does not recognise) leave it out.
    QTest::addColumn<bool>("fileAgrees");

    const QStringList av = {"Movie", "Video", "AV", "Data"};
    // clang-format off
    QTest::newRow("pdf")        << "doc.pdf" << "application/pdf" << QStringList{"PDF", "Data"} << true;
    QTest::newRow("png")        << "pic.png" << "image/png" << QStringList{"Image", "Data"} << true;
    QTest::newRow("jpeg")       << "pic.jpg" << "image/jpeg" << QStringList{"Image", "Data"} << true;
    QTest::newRow("mp4")        << "clip.mp4" << "video/mp4" << av << true;
    QTest::newRow("mov")        << "clip.mov" << "video/quicktime" << av << true;
    QTest::newRow("wav")        << "tone.wav" << "audio/x-wav" << QStringList{"Audio", "AV", "Data"} << true;
    QTest::newRow("m4a")        << "tone.m4a" << "audio/mp4" << QStringList{"Audio", "AV", "Data"} << true;
    QTest::newRow("zip")        << "bundle.zip" << "application/zip" << QStringList{"Archive", "Zip", "Data"} << true;
    QTest::newRow("gz")         << "note.txt.gz" << "application/gzip" << QStringList{"Archive", "GZip", "Data"} << true;
    // The compound extension is what names the tar inside, while the bytes alone show a gzip
    // stream. The type still conforms to GZip; the tar rows for other compressors in the name
    // table conform to Archive without a type for their compressor.
    QTest::newRow("tar.gz")     << "bundle.tar.gz" << "application/x-compressed-tar" << QStringList{"Archive", "GZip", "Data"} << false;
    QTest::newRow("docx")       << "report.docx" << "application/vnd.openxmlformats-officedocument.wordprocessingml.document" << QStringList{"Data"} << false;
    QTest::newRow("xlsx")       << "sheet.xlsx" << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" << QStringList{"Data"} << true;
    QTest::newRow("epub")       << "book.epub" << "application/epub+zip" << QStringList{"Data"} << true;
    QTest::newRow("jar")        << "tool.jar" << "application/x-java-archive" << QStringList{"Data"} << false;
    // Counts as text and not as an image, although its MIME name starts with "image/". The prefix
    // alone does not settle conformance.
    QTest::newRow("eps")        << "figure.eps" << "image/x-eps" << QStringList{"Text", "Data"} << false;
    QTest::newRow("txt")        << "note.txt" << "text/plain" << QStringList{"Text", "PlainText", "Data"} << true;
    QTest::newRow("html")       << "page.html" << "text/html" << QStringList{"Text", "HTML", "Data"} << true;
    QTest::newRow("rtf")        << "letter.rtf" << "application/rtf" << QStringList{"Text", "RTF", "Data"} << true;
    QTest::newRow("json")       << "data.json" << "application/json" << QStringList{"Text", "Data"} << true;
    QTest::newRow("csv")        << "table.csv" << "text/csv" << QStringList{"Text", "PlainText", "Data"} << false;
    // Conforms to two branches at once, Image and Text, so code that tests for one of them must
    // not take that as ruling out the other.
    QTest::newRow("svg")        << "icon.svg" << "image/svg+xml" << QStringList{"Image", "Text", "Data"} << true;
    QTest::newRow("pdf bytes, no extension") << "pdf-bytes" << "application/pdf" << QStringList{"PDF", "Data"} << true;
    QTest::newRow("noise, no extension") << "noise" << "application/octet-stream" << QStringList{"Data"} << true;
    QTest::newRow("png bytes named .txt") << "notes.txt" << "text/plain" << QStringList{"Text", "PlainText", "Data"} << false;
    // A folder is an Item but not Data, which sets it apart from the regular files in this table.
    QTest::newRow("folder")     << "folder" << "inode/directory" << QStringList{"Folder"} << true;
    // The link is followed to what it points at, while the file command by default describes the
    // link itself; hence the false in the last column.
    QTest::newRow("link to folder") << "link-to-folder" << "inode/directory" << QStringList{"Folder"} << false;
    QTest::newRow("pipe named .txt") << "pipe.txt" << "inode/fifo" << QStringList{} << true;
    // clang-format on
}

void TestPlatform::contentTypeOfRealFiles() {
    QFETCH(QString, file);
    QFETCH(QString, mime);
    QFETCH(QStringList, conforms);
    QFETCH(bool, fileAgrees);

    const ContentType type = ContentType::forFile(fixture(file));
    QCOMPARE(type.mimeName(), mime);
    QCOMPARE(sorted(conformance(type)), sorted(conforms));
    // Checked for each row, the pipe included, whose set of other types is empty.
    QVERIFY(type.conformsTo(UniformType::Item));

    if (fileAgrees) {
        // A second opinion from a tool that shares none of the tested code. It runs only for rows
        // whose last column is true.
        const QByteArray answer = mustRun("file", {"--brief", "--mime-type", fixture(file)});
        // `file` may answer with an alias (audio/x-m4a, text/rtf); compare canonical names.
        QCOMPARE(ContentType::fromMimeName(QString::fromLatin1(answer.trimmed())).mimeName(), mime);
    }
}

// These rows cover formats that need no real file, since the name alone is enough. Several pin
// exceptions where the MIME prefix would mislead, in both directions.
void TestPlatform::contentTypeOfNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QStringList>("conforms");

    const QStringList image = {"Image", "Data"};
    const QStringList audio = {"Audio", "AV", "Data"};
    const QStringList movie = {"Movie", "Video", "AV", "Data"};
    const QStringList archive = {"Archive", "Data"};
    const QStringList data = {"Data"};
    // clang-format off
    QTest::newRow("heic")      << "a.heic" << "image/heif" << image;
    QTest::newRow("avif")      << "a.avif" << "image/avif" << image;
    QTest::newRow("jxl")       << "a.jxl" << "image/jxl" << image;
    // The upper-case extension is deliberate input: matching must not depend on letter case.
    QTest::newRow("cr2")       << "a.CR2" << "image/x-canon-cr2" << image;
    QTest::newRow("dng")       << "a.dng" << "image/x-adobe-dng" << image;
    // A compressed EPS conforms to neither Image nor GZip here, just Data, unlike note.txt.gz in
    // the real-file table.
    QTest::newRow("eps.gz")    << "a.eps.gz" << "image/x-gzeps" << data;
    QTest::newRow("ps")        << "a.ps" << "application/postscript" << QStringList{"Text", "Data"};
    QTest::newRow("mkv")       << "a.mkv" << "video/x-matroska" << movie;
    // An application/ name that still counts as a movie, as do the two rows below it. Such types
    // have to be recognised one by one, because their prefix says nothing about video.
    QTest::newRow("rmvb")      << "a.rmvb" << "application/vnd.rn-realmedia" << movie;
    QTest::newRow("mxf")       << "a.mxf" << "application/mxf" << movie;
    QTest::newRow("asf")       << "a.asf" << "application/vnd.ms-asf" << movie;
    QTest::newRow("mka")       << "a.mka" << "audio/x-matroska" << audio;
    QTest::newRow("flac")      << "a.flac" << "audio/flac" << audio;
    // A playlist is not sound: despite the audio/ prefix this row and the next conform to Data
    // alone. The m4u row likewise has a video/ name but counts as plain text.
    QTest::newRow("pls")       << "a.pls" << "audio/x-scpls" << data;
    QTest::newRow("asx")       << "a.asx" << "audio/x-ms-asx" << data;
    QTest::newRow("m4u")       << "a.m4u" << "video/vnd.mpegurl" << QStringList{"Text", "PlainText", "Data"};
    QTest::newRow("tar")       << "a.tar" << "application/x-tar" << archive;
    QTest::newRow("tar.bz2")   << "a.tar.bz2" << "application/x-bzip-compressed-tar" << archive;
    QTest::newRow("tar.xz")    << "a.tar.xz" << "application/x-xz-compressed-tar" << archive;
    QTest::newRow("tar.zst")   << "a.tar.zst" << "application/x-zstd-compressed-tar" << archive;
    QTest::newRow("tar.lzma")  << "a.tar.lzma" << "application/x-lzma-compressed-tar" << archive;
    QTest::newRow("tar.lz4")   << "a.tar.lz4" << "application/x-lz4-compressed-tar" << archive;
    QTest::newRow("bz2")       << "a.bz2" << "application/x-bzip" << archive;
    QTest::newRow("xz")        << "a.xz" << "application/x-xz" << archive;
    QTest::newRow("zst")       << "a.zst" << "application/zstd" << archive;
    QTest::newRow("7z")        << "a.7z" << "application/x-7z-compressed" << archive;
    QTest::newRow("rar")       << "a.rar" << "application/vnd.rar" << archive;
    QTest::newRow("cpio")      << "a.cpio" << "application/x-cpio" << archive;
    QTest::newRow("ar")        << "a.a" << "application/x-archive" << archive;
    QTest::newRow("pptx")      << "a.pptx" << "application/vnd.openxmlformats-officedocument.presentationml.presentation" << data;
    QTest::newRow("odt")       << "a.odt" << "application/vnd.oasis.opendocument.text" << data;
    QTest::newRow("apk")       << "a.apk" << "application/vnd.android.package-archive" << data;
    // An extension the type database does not know gives application/octet-stream and plain Data,
    // not an error.
    QTest::newRow("apple archive, unknown here") << "a.aar" << "application/octet-stream" << data;
    QTest::newRow("xhtml")     << "a.xhtml" << "application/xhtml+xml" << QStringList{"HTML", "Text", "Data"};
    QTest::newRow("xml")       << "a.xml" << "application/xml" << QStringList{"Text", "Data"};
    QTest::newRow("geojson")   << "a.geojson" << "application/geo+json" << QStringList{"Text", "Data"};
    QTest::newRow("c source")  << "a.c" << "text/x-csrc" << QStringList{"Text", "PlainText", "Data"};
    QTest::newRow("shell")     << "a.sh" << "application/x-shellscript" << QStringList{"Text", "PlainText", "Data"};
    QTest::newRow("markdown")  << "a.md" << "text/markdown" << QStringList{"Text", "PlainText", "Data"};
    QTest::newRow("tsv")       << "a.tsv" << "text/tab-separated-values" << QStringList{"Text", "PlainText", "Data"};
    QTest::newRow("log")       << "a.log" << "text/x-log" << QStringList{"Text", "PlainText", "Data"};
    // clang-format on
}

void TestPlatform::contentTypeOfNames() {
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(QStringList, conforms);

    // A name that exists nowhere: only the name can have decided.
    const ContentType type = ContentType::forFileName(name);
    QCOMPARE(type.mimeName(), mime);
    QCOMPARE(sorted(conformance(type)), sorted(conforms));
}

// Aliases resolve to one canonical name, so two spellings of a type compare equal. A name that is
// not known gives the same value as a default-constructed ContentType, so callers cannot tell the
// two apart afterwards.
void TestPlatform::contentTypeByMimeName() {
    QCOMPARE(ContentType::fromMimeName("text/rtf").mimeName(), QString("application/rtf"));
    QVERIFY(ContentType::fromMimeName("application/x-pdf").conformsTo(UniformType::PDF));
    QCOMPARE(ContentType::fromMimeName("application/x-gzip"), ContentType::fromMimeName("application/gzip"));

    const ContentType unknown = ContentType::fromMimeName("application/x-zintu-nothing");
    QCOMPARE(unknown, ContentType());
    QCOMPARE(unknown.mimeName(), QString("application/octet-stream"));
    QCOMPARE(conformance(unknown), QStringList{"Data"});
}

void TestPlatform::uniformTypeNames() {
    // The names are written into files outside the program: pinned here, so a rename shows.
    const QList<std::pair<UniformType, QString>> names = {
        {UniformType::Item, "item"},
        {UniformType::Data, "data"},
        {UniformType::Folder, "folder"},
        {UniformType::PDF, "pdf"},
        {UniformType::Image, "image"},
        {UniformType::Movie, "movie"},
        {UniformType::Video, "video"},
        {UniformType::Audio, "audio"},
        {UniformType::AudiovisualContent, "audiovisual-content"},
        {UniformType::Archive, "archive"},
        {UniformType::Zip, "zip"},
        {UniformType::GZip, "gzip"},
        {UniformType::Text, "text"},
        {UniformType::PlainText, "plain-text"},
        {UniformType::HTML, "html"},
        {UniformType::RTF, "rtf"},
    };
    // Checked both ways, so a name that two types shared would fail on the way back.
    for (const auto& [type, name] : names) {
        QCOMPARE(uniformTypeName(type), name);
        QCOMPARE(uniformTypeFromName(name), std::optional(type));
    }
    // Near misses that must not be accepted: matching is exact in case, spaces and hyphens, and
    // neither the table labels used above nor MIME names count.
    for (const char* unknown : {"", "PDF", "Image", " pdf", "plaintext", "application/pdf"})
        QVERIFY2(!uniformTypeFromName(QString::fromUtf8(unknown)), unknown);
}

// Makes a bookmark and resolves it at once for a plain file, a file whose name needs more than one
// UTF-16 unit for a character, and a folder. The path has to come back unchanged and not be marked
// stale.
void TestPlatform::bookmarkRoundTrip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("a.txt"), "x");
    writeFile(dir.filePath(QStringLiteral("\u00fc \U0001D11E.txt")), "x");  // beyond ASCII and the BMP
    QVERIFY(QDir(dir.path()).mkdir("sub"));

    for (const QString& item : {dir.filePath("a.txt"), dir.filePath(QStringLiteral("\u00fc \U0001D11E.txt")),
                                dir.filePath("sub")}) {
        const auto resolved = resolveBookmark(makeBookmark(item));
        QVERIFY(resolved);
        QCOMPARE(resolved->path, item);
        QVERIFY(!resolved->isStale);
    }

    // A relative name is remembered as the absolute path it meant when the bookmark was made.
    const QString previous = QDir::currentPath();
    // The working directory is the bookmarked file's folder while the bookmark is made and is put
    // back before it is resolved. Had the relative text been stored, it would be looked up from
    // the wrong folder. The "sub/.." part must be gone from the result as well.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray relative = makeBookmark("sub/../a.txt");
    QVERIFY(QDir::setCurrent(previous));
    const auto resolved = resolveBookmark(relative);
    QVERIFY(resolved);
    QCOMPARE(resolved->path, QFileInfo(dir.filePath("a.txt")).absoluteFilePath());
}

// Replacing a file by renaming another over it is how many programs save. The bookmark must then
// still lead to the path but report that the item there is not the one it was made for.
void TestPlatform::bookmarkStaleAfterReplace() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("doc.txt");
    writeFile(path, "first");
    const QByteArray bookmark = makeBookmark(path);
    const ino_t before = lstatOf(path).st_ino;

    // Made beside and renamed over, so the file system cannot hand the freed inode back.
    writeFile(path + ".new", "second");
    QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    // A guard on the test itself: if both files had the same inode number, the staleness check
    // below would prove nothing.
    QVERIFY(lstatOf(path).st_ino != before);

    const auto resolved = resolveBookmark(bookmark);
    QVERIFY(resolved);
    QCOMPARE(resolved->path, path);
    QVERIFY(resolved->isStale);
    // A bookmark made after the replacement is fresh, so staleness belongs to the old bookmark and
    // not to the path.
    QVERIFY(!resolveBookmark(makeBookmark(path))->isStale);
}

// Covers both moments an item can be missing. When a bookmark is made, a missing or empty path
// gives an empty result; when it is resolved, a deleted file gives nothing at all, unlike a
// replaced one, which still resolves as stale.
void TestPlatform::bookmarkOfMissingItem() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeBookmark(dir.filePath("never")).isEmpty());
    QVERIFY(makeBookmark(QString()).isEmpty());

    const QString path = dir.filePath("gone.txt");
    writeFile(path, "x");
    const QByteArray bookmark = makeBookmark(path);
    QVERIFY(!bookmark.isEmpty());
    QVERIFY(QFile::remove(path));
    QVERIFY(!resolveBookmark(bookmark));
}

void TestPlatform::bookmarkRejectsForeignBlobs_data() {
    QTest::addColumn<QByteArray>("blob");

    // The test program's own file is sure to exist, so a valid bookmark can be made without a
    // fixture. It is resolved once first, since damaging a blob that was already bad would show
    // nothing.
    const QByteArray good = makeBookmark(QCoreApplication::applicationFilePath());
    QVERIFY(resolveBookmark(good));
    // Returns a copy with one byte changed and leaves the good blob alone for the rows that
    // follow.
    const auto patched = [&](qsizetype at, char byte) {
        QByteArray copy = good;
        copy[at] = byte;
        return copy;
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("not a bookmark at all, just some bytes");
    // The magic starts at byte 0 and the version stands at byte 4, so these two rows each spoil
    // one field and leave the rest valid.
    QTest::newRow("other magic") << patched(0, 'X');
    QTest::newRow("other version") << patched(4, 2);
    QTest::newRow("truncated in the path") << good.left(12);
    // Together with the trailing-byte row this pins the length exactly: one byte short and one
    // byte over are both refused.
    QTest::newRow("truncated by one byte") << good.chopped(1);
    QTest::newRow("trailing bytes") << good + QByteArray(1, '\0');
}

void TestPlatform::bookmarkRejectsForeignBlobs() {
    QFETCH(QByteArray, blob);
    QVERIFY(!resolveBookmark(blob));
}

void TestPlatform::settingsPersistToFile() {
    const QString file = settings::filePath();
    QCOMPARE(file, m_config.filePath("zintu/zintu.ini"));

    // The length is given because the value starts with a zero byte, where a C string would end.
    // Its 7 bytes are 00, 01, the four letters and FF, which shows that binary values survive the
    // text format of the settings file.
    const QByteArray bookmark("\x00\x01ZBMK\xff", 7);
    settings::setValue(settings::kOutputDirectoryBookmark, bookmark);
    settings::setValue(settings::kDidSetInitialWindowSize, true);
    QCOMPARE(settings::value(settings::kOutputDirectoryBookmark).toByteArray(), bookmark);

    // Read straight after the calls, with no event loop in between, so a value set on the main
    // thread has to be on disk by the time setValue returns.
    QVariantMap disk = settingsOnDisk(file);
    QCOMPARE(disk.value(settings::kOutputDirectoryBookmark).toByteArray(), bookmark);
    QCOMPARE(disk.value(settings::kDidSetInitialWindowSize).toBool(), true);

    settings::remove(settings::kOutputDirectoryBookmark);
    QVERIFY(!settings::value(settings::kOutputDirectoryBookmark).isValid());
    disk = settingsOnDisk(file);
    QVERIFY(!disk.contains(settings::kOutputDirectoryBookmark));
    // Removing one key must leave its neighbour in the file.
    QVERIFY(disk.contains(settings::kDidSetInitialWindowSize));
}

void TestPlatform::settingsFromManyThreads() {
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads << QThread::create([t] {
            for (int k = 0; k < kKeys; ++k) {
                // Each value tells which thread and key it belongs to: thread 2 writes 2007 under
                // "threads/2-7". With 25 keys a thread the ranges cannot overlap, so a value
                // stored under the wrong key shows.
                settings::setValue(QString("threads/%1-%2").arg(t).arg(k), t * 1000 + k);
                // Reads the next thread's key while that thread may be writing it, with thread 3
                // going round to thread 0. The result is dropped because the key may or may not be
                // there yet; what matters is that reads and writes run at the same time.
                settings::value(QString("threads/%1-%2").arg((t + 1) % kThreads).arg(k));
            }
        });
        threads.last()->start();
    }
    // The main thread owns the settings object and flushes its queued updates meanwhile.
    while (std::any_of(threads.begin(), threads.end(), [](QThread* t) { return !t->isFinished(); }))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The loop above ended only when each thread reported that it had finished, so none is deleted
    // while running.
    qDeleteAll(threads);

    const QVariantMap disk = settingsOnDisk(settings::filePath());
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k)
            QCOMPARE(disk.value(QString("threads/%1-%2").arg(t).arg(k)).toInt(), t * 1000 + k);
    }
}

// The root must be a real folder owned by this user with mode exactly 0700. The mask 07777 takes
// in the set-id and sticky bits too, so an extra one of those would also fail. A second call has
// to accept the folder the first one made.
void TestPlatform::tempRootIsPrivate() {
    const QString root = temporaryRoot();
    QCOMPARE(root, m_runtime.filePath("zintu"));
    const struct stat st = lstatOf(root);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::getuid());
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(temporaryRoot(), root);
}

void TestPlatform::tempFilesAndFolders() {
    const QString root = temporaryRoot();

    const QString first = createTemporaryFile("scan-", ".pdf");
    const QString second = createTemporaryFile("scan-", ".pdf");
    QVERIFY(first != second);
    for (const QString& path : {first, second}) {
        const QFileInfo info(path);
        QCOMPARE(info.path(), root);
        QVERIFY(info.fileName().startsWith("scan-") && info.fileName().endsWith(".pdf"));
        // The fixed parts make 9 characters, so a longer name proves that something was put
        // between prefix and suffix to tell the files apart.
        QVERIFY(info.fileName().size() > int(strlen("scan-.pdf")));
        const struct stat st = lstatOf(path);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        // The file exists already and is empty: the caller gets a reserved name to write to, not
        // just a free one.
        QCOMPARE(st.st_size, off_t(0));
    }

    const QString pasted = temporaryFolder("Zintu Pasted");
    QCOMPARE(pasted, root + "/Zintu Pasted");
    QCOMPARE(lstatOf(pasted).st_mode & 07777, mode_t(0700));
    // A named folder is shared, so asking again gives the same path. createTemporaryDirectory
    // below treats its text as a prefix and makes a new folder on each call.
    QCOMPARE(temporaryFolder("Zintu Pasted"), pasted);
    const QString inFolder = createTemporaryFile("p", "", pasted);
    QCOMPARE(QFileInfo(inFolder).path(), pasted);

    const QString work = createTemporaryDirectory("job-");
    QCOMPARE(QFileInfo(work).path(), root);
    QVERIFY(QFileInfo(work).fileName().startsWith("job-"));
    QVERIFY(S_ISDIR(lstatOf(work).st_mode));
    QCOMPARE(lstatOf(work).st_mode & 07777, mode_t(0700));
    QVERIFY(createTemporaryDirectory("job-") != work);

    // A prefix with a slash in it could place the file outside the root, so it is refused with an
    // exception rather than trimmed.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, createTemporaryFile("../escape", ""));
}

// Every byte string is a name, and comes back from its text whole: what is not UTF-8 (a Latin-1
// letter, an overlong form, an encoded surrogate, a sequence cut short, a code point past U+10FFFF)
// is held byte by byte, and what is stays as it reads.
void TestPlatform::namesKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("latin-1") << QByteArray("cr\xeape.txt") << false;
    // The bytes C0 AF are a two-byte spelling of "/". Decoding them to a slash would turn one name
    // into a path of two parts.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << false;
    // ED B3 AA spells U+DCEA, half of a surrogate pair. It is not valid UTF-8, so these three
    // bytes must come back as three bytes.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xaa") << false;
    // E2 82 are the first two of the three bytes of the euro sign, which the last row holds in
    // full.
    QTest::newRow("cut short") << QByteArray("euro\xe2\x82") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80\xbf") << false;
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("utf-8") << QByteArray("\xe2\x82\xac \xf0\x9f\x98\x80 caf\xc3\xa9") << true;
}

void TestPlatform::namesKeepTheirBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString name = nameFromNative(bytes);
    QCOMPARE(nativeFromName(name), bytes);
    QCOMPARE(holdsStandIns(name), !utf8);
    if (utf8) QCOMPARE(name, QString::fromUtf8(bytes));
    // A text that is a real character, its surrogates paired, is no stand-in.
    QCOMPARE(nativeFromName(QString::fromUtf8("\xf0\x9f\x98\x80")), QByteArray("\xf0\x9f\x98\x80"));
}

// A file whose name is not UTF-8 is opened by Qt through an alias, and named by its own bytes: the
// alias's name and path give them back, as does a path below an alias of its folder; removing a
// folder goes by bytes, so such names inside it go too.
void TestPlatform::aliasesStandForTheirBytes() {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9";
    const QByteArray file = folder + "/cr\xeape.txt";
    // Runs even when a check fails and returns early. Being declared after the folder, it removes
    // the aliases before the folder itself is deleted.
    const auto cleanup = qScopeGuard([] { removeAliases(); });
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    writeFile(pathFromNative(folder) + "/plain.txt", "plain");
    writeFile(pathFromNative(file), "crepe");

    const QString alias = pathFromNative(file);
    QVERIFY(!holdsStandIns(alias));
    QCOMPARE(readBytes(alias), QByteArray("crepe"));
    QCOMPARE(nativeFromPath(alias), file);
    QCOMPARE(fileNameOf(alias), nameFromNative("cr\xeape.txt"));
    QCOMPARE(realPathOf(alias), nameFromNative(file));
    // Only the folder is aliased here and a normal name is added after it. The alias has to be
    // translated back inside a longer path, not just when it is the whole path.
    QCOMPARE(nativeFromPath(pathFromNative(folder) + "/plain.txt"), folder + "/plain.txt");
    QCOMPARE(readBytes(openablePath(nameFromNative(file))), QByteArray("crepe"));

    QVERIFY(removeTree(nameFromNative(folder)));
    struct stat st;
    // Asked of the kernel with the raw bytes, so the answer does not lean on the conversions under
    // test.
    QVERIFY(::lstat(folder.constData(), &st) != 0);
}

// A file URL names the file by its bytes, whoever reads it back: Qt, and a file manager that takes
// the percent-encoded bytes of its path. A name that is UTF-8 gets Qt's own URL; an alias is
// handed over as the real file; a path that starts with two slashes names no computer.
void TestPlatform::fileUrlsCarryTheBytes_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("qtsOwn");
    QTest::newRow("latin-1") << QByteArray("cr\xeape (1).txt") << false;
    // In a URL a bare "#" starts the fragment and "?" the query, so both have to be escaped or the
    // path would end early. The row below also has a literal "%20" in its name, which must not
    // come back as a space.
    QTest::newRow("cut short") << QByteArray("euro\xe2\x82 #?.txt") << false;
    QTest::newRow("utf-8 and signs") << QByteArray("na\xc3\xafve #1 %20 ?.txt") << true;
}

void TestPlatform::fileUrlsCarryTheBytes() {
    QFETCH(QByteArray, name);
    QFETCH(bool, qtsOwn);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    // The file is unlinked by its bytes, and before the temporary folder is deleted, because the
    // guard is declared after it.
    const auto cleanup = qScopeGuard([&] {
        ::unlink(path.constData());
        removeAliases();
    });
    writeFile(pathFromNative(path), "x");
    // Reads the URL as a file manager would: the escaped path is turned back into bytes directly,
    // without passing through decoded text that could not hold a byte such as EA.
    const auto bytesOf = [](const QUrl& url) {
        return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    };
    for (const QString& given : {pathFromNative(path), nameFromNative(path)}) {
        const QUrl url = fileUrlOf(given);
        QVERIFY(url.isLocalFile());
        QVERIFY(url.host().isEmpty());
        QCOMPARE(bytesOf(url), path);
        QCOMPARE(bytesOf(QUrl(url.toString())), path);  // as a string passes it on
        QCOMPARE(url.toString(QUrl::FullyEncoded).toLatin1(), url.toEncoded());
        if (qtsOwn) QCOMPARE(url, QUrl::fromLocalFile(QFile::decodeName(path)));
    }
    // After "file:" a double slash introduces a host, so a path that starts with two slashes could
    // be read as naming the machine "server". The host must stay empty and both slashes must stay
    // in the path.
    const QUrl doubled = fileUrlFromNative("//server/share/" + name);
    QVERIFY(doubled.host().isEmpty());
    QCOMPARE(bytesOf(doubled), "//server/share/" + name);
}

void TestPlatform::tempFolderRejectsBadNames() {
    // An empty name and "." would mean the root itself, ".." its parent, and the last two lead
    // below or outside it. A name has to be a single part of a path.
    for (const QString& name : {QString(), QString("."), QString(".."), QString("a/b"), QString("/etc")})
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, temporaryFolder(name));
}

void TestPlatform::tempRootRefusesUnsafeFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link to a private folder") << "link";
    QTest::newRow("mode 0755") << "open";
    QTest::newRow("mode 0710") << "group";
    QTest::newRow("regular file") << "file";
    QTest::newRow("owned by another user") << "owner";
}

// Puts one unsuitable item where the root belongs, then points the runtime folder at its parent.
// Each kind spoils one property and keeps the others in order, so a refusal can be put down to
// that property.
void TestPlatform::tempRootRefusesUnsafeFolder() {
    QFETCH(QString, kind);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.filePath("zintu");
    const QByteArray native = QFile::encodeName(root);

    if (kind == "link") {
        QVERIFY(QDir(base.path()).mkdir("elsewhere"));
        // The link's target is itself private, so the link is the sole reason left to refuse it.
        QCOMPARE(::chmod(QFile::encodeName(base.filePath("elsewhere")).constData(), 0700), 0);
        QVERIFY(QFile::link(base.filePath("elsewhere"), root));
    } else if (kind == "open" || kind == "group") {
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        // mkdir's mode is narrowed by the process's umask, and chmod's is not, so this sets
        // exactly the bits the row is about.
        QCOMPARE(::chmod(native.constData(), kind == "open" ? 0755 : 0710), 0);
    } else if (kind == "file") {
        writeFile(root, "x");
    } else if (kind == "owner") {
        // Only a privileged process may give files away, so elsewhere the row is skipped. The mode
        // stays 0700, which leaves the owner as the one thing wrong.
        if (::getuid() != 0) QSKIP("Only root can give a folder to another user");
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    }

    const ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
    // An unsuitable folder ends in an exception and not in a move to the cache folder, which is
    // kept for the case where there is no runtime folder.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, temporaryRoot());
}

void TestPlatform::tempRootFallsBackToCache() {
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString expected = cache.filePath("zintu/tmp");
    {
        // A null value unsets the variable, which is different from setting it to an empty string.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        QCOMPARE(temporaryRoot(), expected);
    }
    QCOMPARE(lstatOf(expected).st_mode & 07777, mode_t(0700));
    {
        // A runtime variable naming a file rather than a folder is no runtime folder either.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(fixture("note.txt")));
        QCOMPARE(temporaryRoot(), expected);
    }
    {
        // A home where nothing can be made (its path runs through a file, which stops root too)
        // leaves the system's temporary folder, in a private folder of this user's.
        QTemporaryDir system;
        writeFile(system.filePath("home"), "a file, not a folder");
        const ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        // "home" is a regular file, so a folder below it cannot be created whatever the
        // permissions. A read-only folder would not stop a test run by root.
        const ScopedEnv unwritableCache("XDG_CACHE_HOME", QFile::encodeName(system.filePath("home/.cache")));
        const ScopedEnv tmp("TMPDIR", QFile::encodeName(system.path()));
        // The system's temporary folder is shared between users, so the user's number is part of
        // the name.
        const QString fallback = system.filePath("zintu-" + QString::number(::getuid()));
        QCOMPARE(temporaryRoot(), fallback);
        QCOMPARE(lstatOf(fallback).st_mode & 07777, mode_t(0700));
        // One that is there and not private is refused, not passed over.
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0755), 0);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, temporaryRoot());
    }
}

// A helper's standard input and output, larger than a pipe holds either way, with the output cap.
void TestPlatform::subprocessInputAndOutput_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("end");
    QTest::addColumn<qint64>("kept");
    const auto end = [](SubprocessResult::End e) { return int(e); };
    // The input is 8 MiB and the cap 16 MiB, so the whole of it passes. Both far exceed a pipe's
    // buffer, so a parent that wrote all its input before reading would wait on cat while cat
    // waited on it.
    QTest::newRow("echoed whole") << "cat" << qint64(16 << 20) << end(SubprocessResult::End::exited)
                                  << qint64(8 << 20);
    QTest::newRow("output past its cap")
        << "cat" << qint64(1000) << end(SubprocessResult::End::outputTooLarge) << qint64(1000);
    // A helper that never reads its input neither blocks the write nor ends this process.
    QTest::newRow("input never read")
        << "true" << qint64(1000) << end(SubprocessResult::End::exited) << qint64(0);
}

void TestPlatform::subprocessInputAndOutput() {
    QFETCH(QString, program);
    QFETCH(qint64, limit);
    QFETCH(int, end);
    QFETCH(qint64, kept);
    QByteArray input(8 << 20, '\0');
    // The alphabet repeats each 26 bytes, which does not divide the usual block sizes: losing
    // 65536 bytes would shift the letters by 16. Dropped or swapped blocks therefore show in the
    // comparison.
    for (qsizetype i = 0; i < input.size(); ++i) input[i] = char('a' + i % 26);
    SubprocessOptions options;
    options.standardInput = input;
    options.outputLimit = limit;
    const SubprocessResult result = runSubprocess(program, {}, options);
    QCOMPARE(int(result.end), end);
    QCOMPARE(result.output, input.left(kept));
}

// The processes a helper starts are stopped together once they hold more than their limit; a copy
// of the helper that has not yet started its own program is not one of them, however much address
// space it shares the helper's view of (as a sanitized helper's copies do).
void TestPlatform::subprocessMemoryOfStartedProcesses_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("end");
    const auto end = [](SubprocessResult::End e) { return int(e); };
    // Past its private data's cap (a quarter above the limit) an allocation fails, and the process
    // waits, still holding what it has.
    QTest::newRow("a started process fills memory")
        << "/bin/sh"
        << "/usr/bin/python3 -c 'import time\nkept = []\ntry:\n"
           "    while True: kept.append(bytearray(16 << 20))\nexcept MemoryError:\n    time.sleep(60)\n'; "
           "true"
        << end(SubprocessResult::End::tooMuchMemory);
    // The forked child sleeps for a second before it starts its program, which leaves time for it
    // to be seen while still a copy. It then shares 8 GiB of reserved address space, 32 times the
    // limit, yet the run must end normally.
    QTest::newRow("a copy of the helper with 8 GiB of private data untouched")
        << "/usr/bin/python3"
        << "import mmap, os, time\n"
           "reserved = mmap.mmap(-1, 8 << 30, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | 0x4000)\n"
           "if os.fork() == 0:\n"
           "    time.sleep(1)\n"
           "    os.execvp('true', ['true'])\n"
           "os.wait()"
        << end(SubprocessResult::End::exited);
}

void TestPlatform::subprocessMemoryOfStartedProcesses() {
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(int, end);
    SubprocessOptions options;
    // 256 MiB. In the first row the trailing "true" keeps the shell from replacing itself with
    // Python, so Python is a process the helper started and not the helper.
    options.startedProcessesMemoryLimit = qint64(256) << 20;
    // Both programs take their script after -c, so one call serves the shell row and the Python
    // row.
    const SubprocessResult result = runSubprocess(program, {"-c", script}, options);
    QVERIFY2(int(result.end) == end,
             qPrintable(QString::number(int(result.end)) + u' ' + result.errorOutput));
}

// A confined helper, and the helpers it starts in turn, make no socket that could reach another
// machine, whatever its family; Unix and netlink sockets still work. strace, run as the helper,
// shows the kernel refusing the call.
void TestPlatform::confinedHelperMakesNoNetworkSocket_data() {
    QTest::addColumn<bool>("confined");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("traced");
    QTest::newRow("confined") << true
                              << "inet EACCES\ninet6 EACCES\npacket EACCES\nunix made\nnetlink made\n"
                                 "started inet EACCES\n"
                              << "socket\\(AF_INET, SOCK_STREAM[^)]*\\) = -1 EACCES";
    // Tries the one ordinary family, since a packet socket needs privileges whether the helper is
    // confined or not. This row shows that the refusals above come from confinement and not from
    // the machine.
    QTest::newRow("not confined") << false << "inet made\n"
                                  << "socket\\(AF_INET, SOCK_STREAM[^)]*\\) = \\d+$";
}

void TestPlatform::confinedHelperMakesNoNetworkSocket() {
    QFETCH(bool, confined);
    QFETCH(QString, expected);
    QFETCH(QString, traced);
    // Prints the name of the error for each family, so the table can tell a refusal from a family
    // that is missing. The flush matters: the child writes to the same pipe, and "started " would
    // otherwise stay in Python's buffer and come after the child's line.
    const QString script =
        "import errno, socket, subprocess, sys\n"
        "def attempt(name, family, kind):\n"
        "    try:\n"
        "        socket.socket(family, kind).close()\n"
        "        print(name, 'made')\n"
        "    except OSError as error:\n"
        "        print(name, errno.errorcode.get(error.errno, error.errno))\n"
        "attempt('inet', socket.AF_INET, socket.SOCK_STREAM)\n"
        "if sys.argv[1] == 'all':\n"
        "    attempt('inet6', socket.AF_INET6, socket.SOCK_DGRAM)\n"
        "    attempt('packet', socket.AF_PACKET, socket.SOCK_RAW)\n"
        "    attempt('unix', socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "    attempt('netlink', socket.AF_NETLINK, socket.SOCK_RAW)\n"
        "    sys.stdout.write('started ')\n"
        "    sys.stdout.flush()\n"
        "    subprocess.run([sys.executable, sys.argv[0], 'inet'])\n";
    QTemporaryDir scratch;
    const QString program = scratch.filePath("attempts.py");
    // A file and not a -c argument, because the script starts itself again through sys.argv[0].
    writeFile(program, script.toUtf8());
    const QString trace = scratch.filePath("trace");
    SubprocessOptions options;
    options.confined = confined;
    options.outputLimit = 4096;
    // With -f the trace follows the helpers that the program starts, and -o sends it to a file, so
    // the captured output holds nothing but the script's own lines.
    const SubprocessResult result = runSubprocess("strace",
                                                  {"-f", "-qq", "-e", "trace=socket", "-o", trace,
                                                   "/usr/bin/python3", program, confined ? "all" : "inet"},
                                                  options);
    QVERIFY2(result.succeeded(), result.errorOutput.constData());
    QCOMPARE(QString::fromUtf8(result.output), expected);
    const QString calls = QString::fromUtf8(readBytes(trace));
    // The multiline option lets "$" match at the end of each traced line, which the unconfined
    // pattern needs to find a call that returned a plain descriptor number.
    QVERIFY2(calls.contains(QRegularExpression(traced, QRegularExpression::MultilineOption)),
             qPrintable(calls));
}

// Where the system allows user namespaces, a confined helper sees no network interface but a
// loopback one, which is down.
void TestPlatform::confinedHelperHasANetworkOfItsOwn() {
    // Tries to make such a namespace for real, since having the kernel feature does not mean that
    // this user may use it.
    if (zintu::testing::runTool("unshare", {"--user", "--net", "true"}).exitCode != 0)
        QSKIP("this system makes no user namespace: the socket filter alone holds here");
    SubprocessOptions options;
    options.confined = true;
    options.outputLimit = 4096;
    const SubprocessResult result = runSubprocess("ip", {"-brief", "link", "show"}, options);
    QVERIFY2(result.succeeded(), result.errorOutput.constData());
    const QStringList interfaces = QString::fromUtf8(result.output).trimmed().split('\n');
    QCOMPARE(interfaces.size(), 1);
    // The simplified line has single spaces between its fields, and the section keeps the first
    // two, the name and the state, dropping the address and flags.
    QCOMPARE(interfaces.first().simplified().section(' ', 0, 1), QString("lo DOWN"));
}

// Where the kernel can hold a helper to some files (Landlock), the helper and what it starts open
// nothing else: folders read and listed, folders whose files are read but never listed, a folder
// written to; a file beside them, and writes anywhere else, are refused.
void TestPlatform::helperHeldToItsFiles() {
    if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
        QSKIP("this kernel has no Landlock: a helper cannot be held to its files here");
    QTemporaryDir scratch;
    const QString root = scratch.path();
    for (const char* folder : {"readable", "files/sub", "writable"})
        QVERIFY(QDir().mkpath(root + '/' + folder));
    writeFile(root + "/readable/r.txt", "r");
    writeFile(root + "/files/sub/f.txt", "f");
    writeFile(root + "/outside.txt", "o");
    // The text after the script becomes $0, here the scratch folder. Order matters: writable/new
    // is created before it is removed. A try ends with an echo, so a refused command still leaves
    // the shell with exit status 0.
    const QString script =
        "cd \"$0\"; try() { if \"$@\" >/dev/null 2>&1; then echo \"$* ok\"; else echo \"$* refused\"; fi; }\n"
        "try cat readable/r.txt; try ls readable; try cat files/sub/f.txt; try ls files; try ls files/sub\n"
        "try cat outside.txt; try touch writable/new; try touch readable/new; try touch files/new\n"
        "try rm writable/new; try rm readable/r.txt\n";
    SubprocessOptions options;
    options.outputLimit = 4096;
    // The shell, cat, ls and their libraries have to be readable, or the helper could not start at
    // all.
    options.files.readable = {"/usr", "/lib", "/lib64", "/bin", "/etc/ld.so.cache", root + "/readable"};
    options.files.readableFilesOnly = {root + "/files"};
    // The script sends output to /dev/null. Without write access there the redirection itself
    // would fail and each line would read "refused".
    options.files.writable = {root + "/writable", "/dev/null"};
    const SubprocessResult result = runSubprocess("/bin/sh", {"-c", script, root}, options);
    QVERIFY2(result.succeeded(), result.errorOutput.constData());
    QCOMPARE(QString::fromUtf8(result.output),
             QString("cat readable/r.txt ok\nls readable ok\ncat files/sub/f.txt ok\nls files refused\n"
                     "ls files/sub refused\ncat outside.txt refused\ntouch writable/new ok\n"
                     "touch readable/new refused\ntouch files/new refused\nrm writable/new ok\n"
                     "rm readable/r.txt refused\n"));
}

// A confined helper connects to no abstract Unix socket of a process outside it, such as a display
// server's or a message bus's: in a network namespace of its own it cannot see them, and where the
// system allows none, the kernel's scope (Landlock, version 6) refuses the connection. A socket the
// helper makes itself still takes its own connections. The run without user namespaces is this
// test run again, in a namespace that can make no other.
void TestPlatform::confinedHelperReachesNoAbstractSocket_data() {
    // The first row is the control: an unconfined helper must reach the listener, or the refusals
    // in the other rows would say nothing.
    QTest::addColumn<bool>("confined");
    QTest::addColumn<bool>("userNamespaces");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not confined") << false << true << "outside connected\nown connected\n";
    QTest::newRow("confined") << true << true << "outside refused\nown connected\n";
    QTest::newRow("confined, no user namespaces") << true << false << "outside refused\nown connected\n";
}

void TestPlatform::confinedHelperReachesNoAbstractSocket() {
    QFETCH(bool, confined);
    QFETCH(bool, userNamespaces);
    QFETCH(QString, expected);
    // Set only for the second run that this test starts, where the wrapper has taken user
    // namespaces away.
    const bool inner = qEnvironmentVariableIsSet("ZINTU_TEST_WITHOUT_USER_NAMESPACES");
    const bool scoped =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 6;
    const bool allowed = zintu::testing::systemAllowsUserNamespaces();
    if (!userNamespaces && !scoped) QSKIP("this kernel cannot scope a helper's abstract sockets");
    // With neither a namespace nor the kernel's scope there is nothing to hold the helper back, so
    // a refusal cannot be expected.
    if (confined && !scoped && !allowed) QSKIP("this system can keep no helper from abstract sockets");
    if (!userNamespaces && allowed) {
        // If the wrapper had not done its work, the second run would come here and start a third.
        // This check stops the chain.
        QVERIFY(!inner);
        QTemporaryDir scratch;
        const QString wrapper = scratch.filePath("without-user-namespaces.py");
        writeFile(wrapper, zintu::testing::kWithoutUserNamespaces);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZINTU_TEST_WITHOUT_USER_NAMESPACES", "1");
        const zintu::testing::ToolRun run = zintu::testing::runTool(
            "python3",
            {wrapper, QCoreApplication::applicationFilePath(),
             QString("confinedHelperReachesNoAbstractSocket:") + QTest::currentDataTag()},
            {}, 120000, {}, environment);
        QVERIFY2(run.exitCode == 0, QByteArray(run.out + run.err).constData());
        // A skipped test also exits with 0, so the output is searched for the line that says this
        // one passed.
        QVERIFY2(run.out.contains("PASS   : TestPlatform::confinedHelperReachesNoAbstractSocket"),
                 run.out.constData());
        return;
    }
    if (inner) QVERIFY(!allowed);
    // An abstract socket of this process's, listening, named at random.
    const QByteArray name = "zintu-test-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // Closed on exec, so a helper cannot inherit the listener instead of having to connect to it.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listening >= 0);
    const auto closeListening = qScopeGuard([listening] { ::close(listening); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name starts at the second byte. The first stays 0 from the initialiser, and that zero is
    // what makes the address abstract and keeps it out of the file system.
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    // The length is part of an abstract name, so it must stop at the last byte used. Passing the
    // size of the whole structure would add its trailing zeros to the name, and the script's
    // connect would not find it.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    QCOMPARE(::bind(listening, reinterpret_cast<const sockaddr*>(&address), length), 0);
    // Nothing accepts the connection, and nothing has to: connect succeeds as soon as there is
    // room in the backlog. The script relies on the same to connect to its own socket from a
    // single thread.
    QCOMPARE(::listen(listening, 4), 0);
    const QString script =
        "import socket, sys\n"
        "def attempt(label, name):\n"
        "    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "    try:\n"
        "        s.connect('\\0' + name)\n"
        "        print(label, 'connected')\n"
        "    except OSError:\n"
        "        print(label, 'refused')\n"
        "attempt('outside', sys.argv[1])\n"
        "own = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "own.bind('\\0' + sys.argv[1] + '-own')\n"
        "own.listen(1)\n"
        "attempt('own', sys.argv[1] + '-own')\n";
    SubprocessOptions options;
    options.confined = confined;
    options.outputLimit = 4096;
    const SubprocessResult result =
        runSubprocess("/usr/bin/python3", {"-c", script, QString::fromLatin1(name)}, options);
    QVERIFY2(result.succeeded(), result.errorOutput.constData());
    QCOMPARE(QString::fromUtf8(result.output), expected);
}

// Makes a core application without a display, enough for the event processing and application path
// the tests use.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
