#include "operations/documents/PagePrinter.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "operations/documents/PageReach.h"
#include "operations/documents/printer/PagePrinterProtocol.h"
#include "pdfengine/PdfTextLayer.h"
#include "pdfrender/PdfRender.h"
#include "platform/Subprocess.h"
#include "platform/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QSemaphore>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>

namespace zintu {

namespace {

using pageprinter::End;

// What the engine's processes for one page may hold together before they are ended: many times
// what a long page of text and pictures takes, and a small share of a machine.
constexpr qint64 kPageMemoryLimit = qint64(2) << 30;
// What the page printer is given to start the engine, beyond the page's own time limit, before
// it is stopped all the same.
constexpr int kStartAllowanceMs = 60000;

// The limit, or a lower one that ZINTU_PAGE_MEMORY_LIMIT (bytes) asks for.
qint64 pageMemoryLimit() {
    bool ok = false;
    const qint64 lowered = qEnvironmentVariable("ZINTU_PAGE_MEMORY_LIMIT").toLongLong(&ok);
    return ok && lowered > 0 && lowered < kPageMemoryLimit ? lowered : kPageMemoryLimit;
}

// The page printer is installed beside this library, and built beside it too.
QString printerPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&printerPath), &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() +
           QStringLiteral("/zintu-page-printer");
}

// What the page printer and every process of its web engine may open: the engine's own files (its
// programs, libraries and resources, the fonts and the system's font settings, what it reads of
// /proc and /sys, a few devices), the private folder it prints into, and what `pageFiles` names:
// files (a folder's with all below it), never a folder's listing. The user's other files, the
// system's settings and every other user's files are out of its reach, whatever the page gets the
// engine to ask for.
HelperFiles printerFiles(const QStringList& pageFiles, const QString& folder) {
    HelperFiles files = helperRunningFiles();
    files.readable << QStringLiteral("/sys/devices/system/cpu") << QFileInfo(printerPath()).absolutePath();
    // A Qt installed elsewhere than the system's.
    for (const QLibraryInfo::LibraryPath path :
         {QLibraryInfo::LibrariesPath, QLibraryInfo::LibraryExecutablesPath, QLibraryInfo::PluginsPath,
          QLibraryInfo::DataPath, QLibraryInfo::TranslationsPath})
        files.readable << QLibraryInfo::path(path);
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        files.readable << path;
    for (const char* variable :
         {"QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_RESOURCES_PATH", "QTWEBENGINE_LOCALES_PATH"})
        if (qEnvironmentVariableIsSet(variable)) files.readable << qEnvironmentVariable(variable);
    // In /proc the engine's sandbox writes the user maps of the namespaces it makes for its
    // renderers, and the engine the scores by which the system would end its processes first.
    files.writable << folder << QStringLiteral("/proc");
    files.readableFilesOnly = pageFiles;
    return files;
}

QSemaphore& printSlots() {
    static QSemaphore slots(2);
    return slots;
}

// Whether this program, and so the page printer, runs under a limit on its address space or data.
bool underMemoryLimit() {
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

// The files beside the page that it asked for and was not granted, as the page printer names them
// in `list`, as a clause.
QString leftOut(const QString& list) {
    constexpr qsizetype kNamed = 10;
    QFile file(list);
    QStringList names;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& name : file.read(1 << 20).split('\0'))
            if (!name.isEmpty()) names << QFile::decodeName(name);
    // The messages are English, and so are their numbers.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString clause = QStringLiteral("it uses files that were left out, as its folder holds more than ") +
                     english.toString(kMaxPageGrantEntries) + QStringLiteral(": ") +
                     names.mid(0, kNamed).join(QStringLiteral(", "));
    if (names.size() > kNamed)
        clause += QStringLiteral(" and ") + english.toString(names.size() - kNamed) + QStringLiteral(" more");
    return clause;
}

// Why the page printer printed nothing, as a clause; `output` is what it was asked to write.
QString failure(const SubprocessResult& ran, const QString& output) {
    if (ran.end == SubprocessResult::End::notStarted)
        return QStringLiteral("the page printer could not be started");
    if (ran.end == SubprocessResult::End::notConfined)
        return QStringLiteral("it could not be kept from the network and the computer’s files");
    if (ran.end == SubprocessResult::End::timedOut) return QStringLiteral("it took longer than 30 seconds");
    if (ran.end == SubprocessResult::End::exited) {
        switch (End(ran.exitCode)) {
            case End::notShutOff:
                return QStringLiteral("it could not be kept off the network");
            case End::notLoaded:
                return QStringLiteral("the page did not load");
            case End::tookTooLong:
                return QStringLiteral("it took longer than 30 seconds");
            case End::noPDF:
                return QStringLiteral("no PDF came back");
            case End::notWritten:
                return QStringLiteral("its PDF could not be saved");
            case End::leftOut:
                return leftOut(output);
            default:
                break;
        }
    }
    // The engine reserves far more address space than it uses: under a limit on it, or on this
    // program's memory, it is the limit that ends it.
    if (underMemoryLimit())
        return QStringLiteral(
            "the web engine ran out of memory under the memory limit this program runs with");
    return QStringLiteral("the web engine’s process ended");
}

}  // namespace

void printPageToPDF(const QString& htmlPath, OutputWriter& writer, const OperationContext& context,
                    const PagePrintOptions& options) {
    while (!printSlots().tryAcquire(1, 100)) context.throwIfCancelled();
    const auto release = qScopeGuard([] { printSlots().release(); });
    // The printer writes into a private folder, which is also its working and temporary folder.
    const QString folder = createTemporaryDirectory(QStringLiteral("zintu-page-"));
    const auto removeFolder = qScopeGuard([&] { QDir(folder).removeRecursively(); });
    const QString pdf = folder + QStringLiteral("/page.pdf");
    QStringList arguments;
    if (options.javaScript) arguments << QStringLiteral("--javascript");
    const QString page = QFileInfo(htmlPath).absoluteFilePath();
    PageReach reach;
    reach.granted = {page};
    if (options.resourcesBesideThePage) {
        reach = pageReach(page);
        arguments << QStringLiteral("--beside=") + reach.reach;
    }
    if (options.settleMs > 0) arguments << QStringLiteral("--settle=%1").arg(options.settleMs);
    arguments << page << pdf;

    SubprocessOptions run;
    run.timeout = std::chrono::milliseconds(pageprinter::kPrintTimeLimitMs + kStartAllowanceMs);
    run.cancelled = [&] { return context.isCancelled(); };
    run.workingDirectory = folder;
    run.temporaryDirectory = folder;
    run.confined = true;
    run.notRootInPrivateNetwork = true;
    run.files = printerFiles(reach.granted, folder);
    if (options.resourcesBesideThePage)
        run.standardInput = pageprinter::encodeGrants(reach.granted, reach.excluded);
    run.startedProcessesMemoryLimit = pageMemoryLimit();
    const SubprocessResult ran = runSubprocess(printerPath(), arguments, run);
    if (ran.end == SubprocessResult::End::cancelled) throw CancellationError();
    if (ran.end == SubprocessResult::End::tooMuchMemory) throw PageTooLarge();
    if (!ran.succeeded()) throw OperationError::engineFailed(QStringLiteral("render"), failure(ran, pdf));
    // The engine draws a character that no installed font has as an empty box, and still says
    // which character it stands for: such a PDF lacks what the page holds.
    std::optional<char32_t> missing;
    try {
        QPDF printed;
        printed.setSuppressWarnings(true);
        printed.processFile(QFile::encodeName(pdf).constData());
        missing = pdf::characterDrawnWithoutFont(printed);
    } catch (const std::exception&) {
        throw OperationError::engineFailed(QStringLiteral("render"),
                                           QStringLiteral("its PDF could not be read back"));
    }
    if (missing) pdf::throwNoFontFor(*missing);
    // The engine writes an emoji it could not draw as its text alone: a gap on the page, which the
    // text says nothing of. What the page shows is looked at.
    const QString blank = pdf::blankEmoji(pdf, [&] { return context.isCancelled(); });
    context.throwIfCancelled();
    if (!blank.isEmpty())
        throw OperationError::engineFailed(QStringLiteral("render"),
                                           QStringLiteral("its emoji “%1” came out blank").arg(blank));
    copyItem(pdf, writer);
}

}  // namespace zintu
