#include "platform/OfficeConverter.h"

#include "platform/Subprocess.h"
#include "platform/TempFolders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

namespace zintu {

namespace {

constexpr int kProfiles = 2;
constexpr qsizetype kDocumentsPerTimeout = 16;

// A setting of the suite's profile: where it lives in the suite's registry, its name and value.
struct ProfileSetting {
    const char* path;
    const char* name;
    QByteArray value;
};

// The installed suite's version ("7.4"), from the bootstrap file beside its program; empty when it
// cannot be told.
QByteArray suiteVersion() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (program.isEmpty()) return {};
    QFile bootstrap(QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath() +
                    QStringLiteral("/bootstraprc"));
    if (!bootstrap.open(QIODevice::ReadOnly)) return {};
    for (int line = 0; line < 200 && !bootstrap.atEnd(); ++line) {
        // ProductKey=<name> <major>.<minor>
        const QByteArray text = bootstrap.readLine(4096).trimmed();
        if (!text.startsWith("ProductKey=")) continue;
        const QByteArray version = text.mid(text.lastIndexOf(' ') + 1);
        static const QRegularExpression shape(QStringLiteral("^[0-9]{1,4}\\.[0-9]{1,4}$"));
        return shape.match(QString::fromLatin1(version)).hasMatch() ? version : QByteArray();
    }
    return {};
}

// Macros never run, whatever the document asks, and links from an untrusted document are not
// followed. The suite is told that this version has run in the profile before: otherwise, its
// headless starts never recording one, each start tests its drawing again as after an upgrade, in
// off-screen pictures that cost about as much as converting a long document.
QList<ProfileSetting> profileSettings() {
    QList<ProfileSetting> settings{
        {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
        {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
        {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
    };
    // Looked up each time: the suite on the path may change while the program runs.
    const QByteArray version = suiteVersion();
    if (!version.isEmpty()) settings.append({"/org.openoffice.Setup/Product", "ooSetupLastVersion", version});
    return settings;
}

QByteArray settingValue(const ProfileSetting& setting) {
    return QByteArray("<prop oor:name=\"") + setting.name + "\" oor:op=\"fuse\"><value>" + setting.value +
           "</value>";
}

// A profile held through an exclusive lock on its lock file, released when this goes.
class HeldProfile {
public:
    HeldProfile() = default;
    HeldProfile(const HeldProfile&) = delete;
    HeldProfile& operator=(const HeldProfile&) = delete;
    ~HeldProfile() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }

    bool tryHold(const QString& folder, int number) {
        const QString lockPath = folder + QStringLiteral("/profile-%1.lock").arg(number);
        const int fd =
            ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_path = folder + QStringLiteral("/profile-%1").arg(number);
        return true;
    }
    QString path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};

bool makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The settings are written again whenever the suite has dropped them from the file it keeps.
bool seedProfile(const QString& profile) {
    const QString user = profile + QStringLiteral("/user");
    if (!makePrivateFolder(user)) return false;
    const QString settingsPath = user + QStringLiteral("/registrymodifications.xcu");
    const QList<ProfileSetting> settings = profileSettings();
    QFile present(settingsPath);
    if (present.open(QIODevice::ReadOnly)) {
        const QByteArray text = present.read(4 * 1024 * 1024);
        present.close();
        if (std::all_of(settings.begin(), settings.end(),
                        [&](const ProfileSetting& setting) { return text.contains(settingValue(setting)); }))
            return true;
    }
    QByteArray text(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
        "xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
    for (const ProfileSetting& setting : settings)
        text += QByteArray("<item oor:path=\"") + setting.path + "\">" + settingValue(setting) +
                "</prop></item>\n";
    text += "</oor:items>\n";
    const QString staged = settingsPath + QStringLiteral(".new");
    QFile out(staged);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size() ||
        !out.flush() || ::fsync(out.handle()) != 0) {
        out.remove();
        return false;
    }
    out.close();
    return ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(settingsPath).constData()) == 0;
}

}  // namespace

QString OfficeConverter::profilesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/zintu/office");
}

namespace {

// soffice's own arguments for converting `copies` into `outputFolder` with `profile`.
QStringList suiteArguments(const QString& profile, const QString& target, const QString& outputFolder,
                           const QString& inputFilter, const QStringList& copies) {
    QStringList arguments{
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"),
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
        QStringLiteral("--convert-to"),
        target,
        QStringLiteral("--outdir"),
        outputFolder,
    };
    if (!inputFilter.isEmpty()) arguments << QStringLiteral("--infilter=") + inputFilter;
    return arguments + copies;
}

// What the suite and every process it starts may open, where the kernel can hold them to it: its
// installation and settings, the shared extensions (read only), the fonts, the user and group
// names, and, read and written, its profile and the folder it converts in; nothing else of the
// computer's, the user's other files least of all.
HelperFiles suiteFiles(const QString& profile, const QString& workFolder, const QString& outputFolder) {
    HelperFiles files = helperRunningFiles();
    // A suite installed outside /usr: the folder above its program's.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!program.isEmpty())
        files.readable
            << QFileInfo(QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath()).absolutePath();
    files.readable << QStringLiteral("/etc/libreoffice") << QStringLiteral("/var/lib/libreoffice")
                   << QStringLiteral("/var/spool/libreoffice") << QStringLiteral("/sys/devices/system/cpu")
                   << QStringLiteral("/etc/passwd") << QStringLiteral("/etc/group")
                   << QStringLiteral("/etc/nsswitch.conf");
    files.writable << profile << workFolder << outputFolder;
    // The socket through which a second start would reach a running suite goes into /tmp, or
    // /var/tmp when /tmp is not writable, whatever TMPDIR says: the one of the two it picks, as it
    // picks it, and not the other. There it may make a socket and remove a file, and read and
    // write nothing. It removes its socket as it ends and, as it starts, one a killed suite left:
    // a start that cannot remove the socket the last one left fails. Landlock grants a folder
    // with all beneath it, so the suite could remove any file in there that the user may; no
    // narrower grant lets it start twice.
    files.socketFolders << (::access("/tmp", W_OK) == 0 ? QStringLiteral("/tmp")
                                                        : QStringLiteral("/var/tmp"));
    return files;
}

// Runs the suite on `copies` in the first profile that is free, waiting for one. `workFolder` is
// the suite's working and temporary folder. The time limit starts once a profile is held: a
// document that waits its turn loses none of it. Not started when cancelled while waiting, or
// when the profile could not be prepared (`problem` says why).
SubprocessResult runSuite(const QStringList& copies, const QString& target, const QString& outputFolder,
                          const QString& workFolder, const OfficeConverter::Options& options,
                          QByteArray& problem) {
    SubprocessResult ran;
    const QString folder = OfficeConverter::profilesFolder();
    if (!makePrivateFolder(folder)) {
        problem = "The office suite's profile folder could not be made.";
        return ran;
    }
    HeldProfile profile;
    for (int attempt = 0;; ++attempt) {
        if (profile.tryHold(folder, 1 + attempt % kProfiles)) break;
        if (options.cancelled && options.cancelled()) {
            ran.end = SubprocessResult::End::cancelled;
            return ran;
        }
        if (attempt % kProfiles == kProfiles - 1) QThread::msleep(100);
    }
    const QDeadlineTimer deadline(options.timeout);
    if (!seedProfile(profile.path())) {
        problem = "The office suite's profile could not be prepared.";
        return ran;
    }
    // Left by a suite that was killed; the profile is ours alone while its lock is held.
    QFile::remove(profile.path() + QStringLiteral("/.lock"));

    SubprocessOptions run;
    run.timeout = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
    run.cancelled = options.cancelled;
    run.workingDirectory = workFolder;
    run.temporaryDirectory = workFolder;
    run.confined = true;
    run.addressSpaceLimit = kDocumentHelperAddressSpace;
    run.files = suiteFiles(profile.path(), workFolder, outputFolder);
    return runSubprocess(QStringLiteral("soffice"),
                         suiteArguments(profile.path(), target, outputFolder, options.inputFilter, copies),
                         run);
}

// The suite's output for the copy named `base`, when it wrote one: it exits 0 also when it could
// not load a document, so only the output tells.
QString suiteOutput(const QString& outputFolder, const QString& base, const QString& target) {
    const QFileInfo output(outputFolder + u'/' + base + u'.' + target.section(u':', 0, 0));
    return output.isFile() && !output.isSymLink() && output.size() > 0 ? output.filePath() : QString();
}

bool officeSuiteInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }

}  // namespace

OfficeConversion OfficeConverter::convert(const QString& inputPath, const QString& inputExtension,
                                          const QString& target, const QString& workFolder,
                                          const Options& options) {
    OfficeConversion result;
    if (!officeSuiteInstalled()) {
        result.end = OfficeConversion::End::unavailable;
        return result;
    }
    const QString source = workFolder + QStringLiteral("/source");
    const QString converted = workFolder + QStringLiteral("/converted");
    const QString copy = source + QStringLiteral("/input.") + inputExtension;
    if (!makePrivateFolder(source) || !makePrivateFolder(converted) || !QFile::copy(inputPath, copy)) {
        result.errorOutput = "The input could not be copied for the office suite.";
        return result;
    }
    // The copy is what the suite reads, so it is the copy that is checked.
    if (options.admit) {
        result.refusal = options.admit(inputPath, copy);
        if (!result.refusal.isEmpty()) {
            result.end = OfficeConversion::End::refused;
            return result;
        }
    }
    QByteArray problem;
    const SubprocessResult ran = runSuite({copy}, target, converted, workFolder, options, problem);
    result.errorOutput = problem.isEmpty() ? ran.errorOutput : problem;
    switch (ran.end) {
        case SubprocessResult::End::timedOut:
            result.end = OfficeConversion::End::timedOut;
            return result;
        case SubprocessResult::End::cancelled:
            result.end = OfficeConversion::End::cancelled;
            return result;
        case SubprocessResult::End::notStarted:
            if (problem.isEmpty()) result.end = OfficeConversion::End::unavailable;
            return result;
        default:
            break;
    }
    if (!ran.succeeded()) return result;
    result.outputPath = suiteOutput(converted, QStringLiteral("input"), target);
    if (!result.outputPath.isEmpty()) result.end = OfficeConversion::End::converted;
    return result;
}

struct OfficeConversionPlan::Group {
    qsizetype first = 0;
    qsizetype count = 0;
    State state = State::waiting;
    QString folder;             // the group's private folder, once it has run
    qsizetype uncollected = 0;  // its documents whose outputs are still in its folder
};

namespace {

// Unique within a group, and none the beginning of another's picture names (<base>_html_…).
QString copyBase(qsizetype index) { return QStringLiteral("doc-%1").arg(index, 3, 10, QLatin1Char('0')); }

}  // namespace

OfficeConversionPlan::OfficeConversionPlan(QList<Document> documents, QString target,
                                           OfficeConverter::Options options, qsizetype largestGroup)
    : m_target(std::move(target)), m_options(std::move(options)) {
    const qsizetype groupSize =
        std::clamp<qsizetype>(documents.size(), 1, std::max<qsizetype>(1, largestGroup));
    m_entries.reserve(size_t(documents.size()));
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (i % groupSize == 0) {
            m_groups.push_back(std::make_unique<Group>());
            m_groups.back()->first = i;
        }
        ++m_groups.back()->count;
        Entry entry;
        entry.document = std::move(documents[i]);
        entry.group = qsizetype(m_groups.size()) - 1;
        m_entries.push_back(std::move(entry));
    }
}

OfficeConversionPlan::~OfficeConversionPlan() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_running == 0; });
    for (const auto& group : m_groups)
        if (!group->folder.isEmpty()) QDir(group->folder).removeRecursively();
}

qsizetype OfficeConversionPlan::nextGroup(qsizetype preferred) const {
    if (m_groups[size_t(preferred)]->state == State::waiting) return preferred;
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i]->state == State::waiting) return qsizetype(i);
    return -1;
}

void OfficeConversionPlan::runGroup(qsizetype index, std::unique_lock<std::mutex>& lock) {
    Group& group = *m_groups[size_t(index)];
    group.state = State::running;
    ++m_running;
    const qsizetype first = group.first;
    const qsizetype count = group.count;
    QList<Document> documents;
    for (qsizetype i = 0; i < count; ++i) documents.append(m_entries[size_t(first + i)].document);
    lock.unlock();

    // What became of each document: its output, or nothing (converted again alone).
    std::vector<OfficeConversion> results(static_cast<size_t>(count));
    std::vector<bool> retry(static_cast<size_t>(count), true);
    QString folder;
    try {
        folder = createTemporaryDirectory(QStringLiteral("zintu-office-"));
    } catch (const std::exception&) {
        // No private folder to work in: each document meets the same alone, and fails there.
    }
    const QString source = folder + QStringLiteral("/source");
    const QString converted = folder + QStringLiteral("/converted");
    QStringList copies;
    std::vector<qsizetype> copied;  // the documents in `copies`, in their order
    if (!folder.isEmpty() && makePrivateFolder(source) && makePrivateFolder(converted)) {
        for (qsizetype i = 0; i < count; ++i) {
            const QString copy = source + u'/' + copyBase(i) + u'.' + documents[i].extension;
            if (!QFile::copy(documents[i].path, copy)) continue;
            if (m_options.admit) {
                QString why = m_options.admit(documents[i].path, copy);
                if (!why.isEmpty()) {
                    QFile::remove(copy);
                    results[size_t(i)].end = OfficeConversion::End::refused;
                    results[size_t(i)].refusal = std::move(why);
                    retry[size_t(i)] = false;
                    continue;
                }
            }
            copies.append(copy);
            copied.push_back(i);
        }
    }
    if (!copies.isEmpty()) {
        // A single document's time for each kDocumentsPerTimeout of them: a group converts many
        // documents in one go, and one that hangs is caught all the same.
        OfficeConverter::Options options = m_options;
        options.timeout *= (copies.size() + kDocumentsPerTimeout - 1) / kDocumentsPerTimeout;
        QByteArray problem;
        const SubprocessResult ran = runSuite(copies, m_target, converted, folder, options, problem);
        if (ran.end == SubprocessResult::End::cancelled) {
            for (qsizetype i = 0; i < count; ++i) {
                if (results[size_t(i)].end == OfficeConversion::End::refused) continue;
                results[size_t(i)].end = OfficeConversion::End::cancelled;
                retry[size_t(i)] = false;
            }
        } else if (ran.end != SubprocessResult::End::notStarted) {
            // The suite converts its documents in the order given. One that ended it early (a crash,
            // an allocation past its limit) may have left the output it was writing half written:
            // outputs are trusted up to the last one before it.
            const bool whole = ran.succeeded();
            qsizetype last = -1;
            for (qsizetype k = 0; k < qsizetype(copied.size()); ++k)
                if (!suiteOutput(converted, copyBase(copied[size_t(k)]), m_target).isEmpty()) last = k;
            for (qsizetype k = 0; k < qsizetype(copied.size()); ++k) {
                const qsizetype i = copied[size_t(k)];
                const QString output = suiteOutput(converted, copyBase(i), m_target);
                if (output.isEmpty() || (!whole && k == last)) continue;
                results[size_t(i)].end = OfficeConversion::End::converted;
                results[size_t(i)].outputPath = output;
                retry[size_t(i)] = false;
            }
        }
    }
    if (!folder.isEmpty()) QDir(source).removeRecursively();

    lock.lock();
    group.folder = folder;
    group.uncollected = count;
    for (qsizetype i = 0; i < count; ++i) {
        Entry& entry = m_entries[size_t(first + i)];
        entry.result = std::move(results[size_t(i)]);
        entry.retry = retry[size_t(i)];
    }
    group.state = State::done;
    --m_running;
    m_changed.notify_all();
}

OfficeConversion OfficeConversionPlan::convert(const QString& path, const QString& extension,
                                               const QString& workFolder,
                                               const std::function<bool()>& cancelled) {
    OfficeConverter::Options alone = m_options;
    alone.cancelled = cancelled;
    std::unique_lock lock(m_mutex);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return !entry.taken && entry.document.path == path && entry.document.extension == extension;
    });
    if (found == m_entries.end() || !officeSuiteInstalled()) {
        lock.unlock();
        return OfficeConverter::convert(path, extension, m_target, workFolder, alone);
    }
    Entry& entry = *found;
    entry.taken = true;
    Group& group = *m_groups[size_t(entry.group)];
    while (group.state != State::done) {
        if (cancelled && cancelled()) {
            OfficeConversion result;
            result.end = OfficeConversion::End::cancelled;
            return result;
        }
        // A free profile goes to this document's group first, then to the next one waiting.
        const qsizetype next = m_running < kProfiles ? nextGroup(entry.group) : -1;
        if (next >= 0)
            runGroup(next, lock);
        else
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    OfficeConversion result = entry.result;
    const bool again = entry.retry;
    const QString groupFolder = group.folder;
    lock.unlock();

    if (result.end == OfficeConversion::End::converted) {
        // Its page and the pictures beside it (<base>_html_…), into the caller's own folder.
        const QFileInfo output(result.outputPath);
        const QString base = output.completeBaseName();
        const QString into = workFolder + QStringLiteral("/converted");
        const QDir from = output.dir();
        bool moved = makePrivateFolder(into);
        const QStringList names = from.entryList({base + u'.' + output.suffix(), base + QStringLiteral("_*")},
                                                 QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            moved = moved && ::rename(QFile::encodeName(from.filePath(name)).constData(),
                                      QFile::encodeName(into + u'/' + name).constData()) == 0;
        result.outputPath = into + u'/' + output.fileName();
        if (!moved) {
            result = {};
            result.errorOutput = "The office suite's output could not be moved.";
        }
    }
    if (again) result = OfficeConverter::convert(path, extension, m_target, workFolder, alone);

    lock.lock();
    if (--group.uncollected == 0 && !groupFolder.isEmpty()) {
        QDir(groupFolder).removeRecursively();
        group.folder.clear();
    }
    return result;
}

}  // namespace zintu
