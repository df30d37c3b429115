#pragma once

// Small helpers the test suites share: running the standard tools that make fixtures and check
// outputs, reading, writing and hashing files.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace zintu::testing {

// How long a test waits for something that is bound to happen: enough for a sanitizer build on a
// loaded two-core machine. Waits end as soon as their condition holds, so passing runs lose nothing.
inline constexpr int kEventually = 60000;

#ifdef ZINTU_BINARY
// The program under test, whose path the build gives relative to the test's own folder.
inline QString zintuBinary() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(ZINTU_BINARY));
}

// The build's operation families, where the program beside them finds them.
inline QString zintuFamilyFolder() {
    return QDir::cleanPath(QFileInfo(zintuBinary()).absolutePath() +
                           QStringLiteral("/" ZINTU_LIB_FROM_BIN "/families"));
}
#endif

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to completion, `input` on its standard input. Throws when it cannot be started,
// so a missing tool fails the test loudly instead of skipping it.
inline ToolRun runTool(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory = {}, int timeoutMs = 120000,
                       const QByteArray& input = {},
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.start();
    if (!process.waitForStarted(timeoutMs)) {
        throw std::runtime_error(QString(QStringLiteral("cannot start ") + program).toStdString());
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(QString(QStringLiteral("timed out: ") + program).toStdString());
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// A run with its peak resident memory in KiB (-1 when it could not be read), measured by
// /usr/bin/time for that process alone. Memory bounds are made relative to a baseline run of the
// same program: what a run may add over it (memoryGrowthAllowance) holds in every build.
struct MeasuredRun : ToolRun {
    qint64 peakKiB = -1;
};
inline MeasuredRun runMeasured(const QString& program, const QStringList& arguments, int timeoutMs = 120000) {
    QTemporaryDir scratch;
    const QString timeFile = scratch.filePath(QStringLiteral("time.txt"));
    QStringList command{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), timeFile};
#ifdef ZINTU_SANITIZE
    // Freed memory that the sanitizer holds back to catch late uses says nothing about what the
    // program keeps: without the quarantine its figure follows the program's own.
    command << QStringLiteral("env")
            << QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS") +
                   QStringLiteral(":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
    command << program << arguments;
    MeasuredRun run;
    static_cast<ToolRun&>(run) = runTool(QStringLiteral("/usr/bin/time"), command, {}, timeoutMs);
    QFile times(timeFile);
    if (times.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 kib = times.readAll().trimmed().split('\n').last().trimmed().toLongLong(&ok);
        if (ok) run.peakKiB = kib;
    }
    return run;
}

// What a run may hold over its baseline: `kib` as the program ships; in a sanitizer build the
// shadow of every byte and the guard zones around each allocation come on top.
constexpr qint64 memoryGrowthAllowance(qint64 kib) {
#ifdef ZINTU_SANITIZE
    return kib * 2;
#else
    return kib;
#endif
}

// The command (program first) that runs `program` under a memory cap, so that a run gone wrong
// fails here instead of taking the machine. As the program ships, the cap is an address-space
// limit of `bytes`, which the program also reads to size its own budgets. The sanitizer reserves
// terabytes of address space at start, so there no address-space limit can hold: its own watch on
// resident memory aborts the run past `bytes` instead (the caller states the figure for each
// build), with the quarantine of freed memory off so that the figure is what the program keeps,
// and without the leak check, which counts the thread-local block of the watch's own thread.
inline QStringList memoryCapped(qint64 bytes, const QString& program, const QStringList& arguments) {
#ifdef ZINTU_SANITIZE
    const QString options = qEnvironmentVariable("ASAN_OPTIONS");
    return QStringList{QStringLiteral("env"),
                       QStringLiteral("ASAN_OPTIONS=") + options + (options.isEmpty() ? "" : ":") +
                           QStringLiteral("quarantine_size_mb=0:thread_local_quarantine_size_kb=0:"
                                          "detect_leaks=0:hard_rss_limit_mb=") +
                           QString::number(bytes >> 20),
                       program} +
           arguments;
#else
    return QStringList{QStringLiteral("prlimit"), QStringLiteral("--as=") + QString::number(bytes), program} +
           arguments;
#endif
}

// Feeds `input` to a program and returns what it wrote. Throws with its stderr when it fails,
// unless `exitCode` asks for its exit status instead.
inline QByteArray pipeThrough(
    const QString& program, const QStringList& arguments, const QByteArray& input,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    int* exitCode = nullptr) {
    const ToolRun run = runTool(program, arguments, {}, 120000, input, environment);
    if (exitCode)
        *exitCode = run.exitCode;
    else if (run.exitCode != 0)
        throw std::runtime_error(
            QString(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(run.err)).toStdString());
    return run.out;
}

// Runs a program that must succeed; throws with its stderr otherwise.
inline QByteArray mustRun(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory = {}, int timeoutMs = 120000) {
    const ToolRun run = runTool(program, arguments, workingDirectory, timeoutMs);
    if (run.exitCode != 0) {
        const QString message = program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ") +
                                QString::fromLocal8Bit(run.err);
        throw std::runtime_error(message.toStdString());
    }
    return run.out;
}

inline QByteArray sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// What pdftoppm draws of the first page of `pdf` at `dpi`: how many pixels are dark, as black text
// is, and how many are in colour (neither black, white nor grey).
struct PageInk {
    qint64 dark = 0, coloured = 0;
};
inline PageInk pageInk(const QString& pdf, int dpi = 144) {
    const QByteArray ppm =
        mustRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                             QStringLiteral("1"), QStringLiteral("-singlefile"), pdf});
    // "P6", the width, the height and the largest value, each followed by one white space.
    qsizetype at = 0;
    for (int field = 0; field < 4; ++field) {
        while (at < ppm.size() && !QChar::isSpace(ppm[at])) ++at;
        ++at;
    }
    PageInk ink;
    for (qsizetype i = at; i + 2 < ppm.size(); i += 3) {
        const int r = uchar(ppm[i]), g = uchar(ppm[i + 1]), b = uchar(ppm[i + 2]);
        const int high = std::max({r, g, b}), low = std::min({r, g, b});
        if (high < 128) ++ink.dark;
        if (high - low > 48) ++ink.coloured;
    }
    return ink;
}

// The lines of text on the first page of `pdf` as pdftotext finds them (-bbox-layout), top to
// bottom: the words of each, left to right as they stand on the page (a right-to-left word spelled
// backwards), and how far each word and the line reach to the left and to the right, in points.
struct PageWord {
    QString text;
    double left = 0, right = 0;
};
struct PageLine {
    QList<PageWord> words;
    double left = 0, right = 0;
};
inline QList<PageLine> pageLines(const QString& pdf) {
    const QString layout =
        QString::fromUtf8(mustRun(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox-layout"), QStringLiteral("-f"), QStringLiteral("1"),
                                   QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")}));
    static const QRegularExpression boxes(QStringLiteral(
        R"re(<(line|word) xMin="([-\d.]+)" yMin="[-\d.]+" xMax="([-\d.]+)" yMax="[-\d.]+">([^<]*))re"));
    QList<PageLine> lines;
    for (auto it = boxes.globalMatch(layout); it.hasNext();) {
        const QRegularExpressionMatch box = it.next();
        const double left = box.captured(2).toDouble(), right = box.captured(3).toDouble();
        if (box.captured(1) == u"line") {
            lines.append({{}, left, right});
        } else if (!lines.isEmpty()) {
            QString text = box.captured(4);
            text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
            text.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                .replace(QStringLiteral("&apos;"), QStringLiteral("'"));
            lines.last().words.append(
                {text.replace(QStringLiteral("&amp;"), QStringLiteral("&")), left, right});
        }
    }
    return lines;
}

// A file's bytes; empty when it can't be read, so a missing output fails the comparison after.
inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file's text as UTF-8; empty when it can't be read.
inline QString readText(const QString& path) { return QString::fromUtf8(readBytes(path)); }

// The bytes this process has read so far, every thread's (the kernel's count, holes of sparse files
// included); -1 when it cannot be told.
inline qint64 bytesReadByThisProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error(QString(QStringLiteral("cannot write ") + path).toStdString());
    }
}

// A text in each of the Unicode forms that a byte-order mark announces, the mark included.
inline QList<std::pair<QString, QByteArray>> inMarkedUnicodeForms(const QString& text) {
    QList<std::pair<QString, QByteArray>> forms;
    for (const auto& [name, encoding] :
         {std::pair{"UTF-16LE", QStringConverter::Utf16LE}, std::pair{"UTF-16BE", QStringConverter::Utf16BE},
          std::pair{"UTF-32LE", QStringConverter::Utf32LE},
          std::pair{"UTF-32BE", QStringConverter::Utf32BE}}) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        forms.append({QString::fromLatin1(name), QByteArray(encoder.encode(text))});
    }
    return forms;
}

// Real files of common kinds, made by the standard tools. `name` decides the kind by its extension.
inline QString makeRealFile(const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    const QString ext = QFileInfo(name).suffix().toLower();
    QDir().mkpath(folder);
    if (ext == QLatin1String("pdf")) {
        mustRun(QStringLiteral("qpdf"), {QStringLiteral("--empty"), path});
    } else if (ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("tif")) {
        mustRun(QStringLiteral("vips"),
                {QStringLiteral("black"), path, QStringLiteral("8"), QStringLiteral("8")});
    } else if (ext == QLatin1String("mp4") || ext == QLatin1String("mov") || ext == QLatin1String("mkv")) {
        mustRun(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                 QStringLiteral("-i"), QStringLiteral("testsrc=duration=0.2:size=32x32:rate=5"),
                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    } else if (ext == QLatin1String("wav") || ext == QLatin1String("mp3") || ext == QLatin1String("m4a")) {
        mustRun(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                 QStringLiteral("-i"), QStringLiteral("sine=duration=0.2"), path});
    } else if (ext == QLatin1String("zip")) {
        writeFile(path + QStringLiteral(".content.txt"), "zip me\n");
        mustRun(QStringLiteral("zip"),
                {QStringLiteral("-q"), QStringLiteral("-j"), path, path + QStringLiteral(".content.txt")});
        QFile::remove(path + QStringLiteral(".content.txt"));
    } else if (ext == QLatin1String("gz")) {
        const QString plain = path.chopped(3);
        writeFile(plain, "gzip me\n");
        mustRun(QStringLiteral("gzip"), {QStringLiteral("-f"), plain});
    } else if (ext == QLatin1String("docx") || ext == QLatin1String("epub")) {
        // The zip container of a word-processing document or a book, as those formats lay it out.
        const QString stage = path + QStringLiteral(".stage");
        if (ext == QLatin1String("docx")) {
            writeFile(stage + QStringLiteral("/[Content_Types].xml"),
                      "<?xml version=\"1.0\"?><Types "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
            writeFile(stage + QStringLiteral("/word/document.xml"),
                      "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                      "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Hi</w:t></w:r></w:p></w:body></"
                      "w:document>");
            mustRun(QStringLiteral("zip"),
                    {QStringLiteral("-q"), QStringLiteral("-r"), path, QStringLiteral(".")}, stage);
        } else {
            writeFile(stage + QStringLiteral("/mimetype"), "application/epub+zip");
            writeFile(stage + QStringLiteral("/META-INF/container.xml"),
                      "<?xml version=\"1.0\"?><container/>");
            mustRun(QStringLiteral("zip"),
                    {QStringLiteral("-q"), QStringLiteral("-X0"), path, QStringLiteral("mimetype")}, stage);
            mustRun(QStringLiteral("zip"),
                    {QStringLiteral("-q"), QStringLiteral("-r"), path, QStringLiteral("META-INF")}, stage);
        }
        QDir(stage).removeRecursively();
    } else {
        writeFile(path, "plain text\n");
    }
    if (!QFile::exists(path))
        throw std::runtime_error(QString(QStringLiteral("fixture not made: ") + path).toStdString());
    return path;
}

// While it lives, the program's private temporary folder cannot be made: its place under
// XDG_RUNTIME_DIR is a plain file. Shows what leans on that folder.
class PrivateFolderTaken {
public:
    PrivateFolderTaken()
        : m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), m_old(qgetenv("XDG_RUNTIME_DIR")) {
        writeFile(m_dir.filePath(QStringLiteral("zintu")), "taken");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~PrivateFolderTaken() {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    PrivateFolderTaken(const PrivateFolderTaken&) = delete;
    PrivateFolderTaken& operator=(const PrivateFolderTaken&) = delete;

private:
    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_old;
};

// `environment` for a program run under a tracer (strace): the leak checker refuses to run there
// and would end the program its own way.
inline QProcessEnvironment withoutLeakCheck(QProcessEnvironment environment) {
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty()
                                                           ? QStringLiteral("detect_leaks=0")
                                                           : asan + QStringLiteral(":detect_leaks=0"));
    return environment;
}

// A test's temporary folder, with a subfolder of its own for each test, so that leftovers are
// easy to see.
class ScratchDir : public QTemporaryDir {
public:
    QString folder(const QString& name) const {
        const QString f = filePath(name);
        QDir().mkpath(f);
        return f;
    }
};

// Whether this system lets a process make a user namespace of its own.
inline bool systemAllowsUserNamespaces() { return runTool("unshare", {"--user", "true"}).exitCode == 0; }

// A Python script that runs the rest of its arguments in a user namespace of its own, in which every user id
// stands for itself and no process can make another user namespace: a system that allows none, for root and
// for an ordinary user alike.
inline const char* const kWithoutUserNamespaces = R"(import ctypes, os, sys
ready, told = os.pipe()
go, going = os.pipe()
child = os.fork()
if child == 0:
    os.close(ready)
    os.close(going)
    if ctypes.CDLL(None, use_errno=True).unshare(0x10000000) != 0:
        os._exit(125)
    os.write(told, b'.')
    os.read(go, 1)
    with open('/proc/sys/user/max_user_namespaces', 'w') as limit:
        limit.write('0')
    os.execvp(sys.argv[1], sys.argv[1:])
os.close(told)
os.close(go)
if os.read(ready, 1):
    ids = '0 0 65536' if os.getuid() == 0 else '%d %d 1' % (os.getuid(), os.getuid())
    if os.getuid() != 0:
        with open('/proc/%d/setgroups' % child, 'w') as setgroups:
            setgroups.write('deny')
    for name in ('uid_map', 'gid_map'):
        with open('/proc/%d/%s' % (child, name), 'w') as map:
            map.write(ids if name == 'uid_map' or os.getuid() == 0 else '%d %d 1' % (os.getgid(), os.getgid()))
    os.write(going, b'.')
sys.exit(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
)";

// A Python script that runs the rest of its arguments as on a kernel without Landlock: its three
// calls (numbered alike on every architecture) fail with ENOSYS, for the program and all it starts.
inline const char* const kWithoutLandlock = R"(import ctypes, os, struct, sys
op = lambda code, jt, jf, k: struct.pack('HBBI', code, jt, jf, k)
rules = b''.join([op(0x20, 0, 0, 0), op(0x35, 0, 2, 444), op(0x25, 1, 0, 446),
                  op(0x06, 0, 0, 0x00050000 | 38), op(0x06, 0, 0, 0x7fff0000)])
class Program(ctypes.Structure):
    _fields_ = [('len', ctypes.c_ushort), ('filter', ctypes.c_char_p)]
program = Program(len(rules) // 8, rules)
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(38, 1, 0, 0, 0) != 0 or libc.prctl(22, 2, ctypes.byref(program), 0, 0) != 0:
    sys.exit(125)
os.execvp(sys.argv[1], sys.argv[1:])
)";

// For as long as this lives, this process's files may grow to `bytes` at most, and a write past
// that fails like one on a full disk (EFBIG) rather than killing the process.
struct FileSizeLimit {
    struct rlimit previous = {};
    void (*handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        handler = ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit bound = {bytes, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &bound);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

}  // namespace zintu::testing
