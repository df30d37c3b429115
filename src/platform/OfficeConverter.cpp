#include "platform/OfficeConverter.h"

#include "platform/Subprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zintu {

namespace {

constexpr int kProfiles = 2;

// Macros never run, whatever the document asks, and links from an untrusted document are not
// followed.
constexpr char kProfileSettings[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)";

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
    QFile settings(settingsPath);
    if (settings.open(QIODevice::ReadOnly)) {
        const QByteArray present = settings.read(4 * 1024 * 1024);
        settings.close();
        if (present.contains("<prop oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value>") &&
            present.contains(
                "<prop oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value>") &&
            present.contains(
                "<prop oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value>"))
            return true;
    }
    const QString staged = settingsPath + QStringLiteral(".new");
    QFile out(staged);
    const QByteArray text(kProfileSettings);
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

OfficeConversion OfficeConverter::convert(const QString& inputPath, const QString& inputExtension,
                                          const QString& target, const QString& workFolder,
                                          const Options& options) {
    OfficeConversion result;
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        result.end = OfficeConversion::End::unavailable;
        return result;
    }
    const auto cancelled = [&] { return options.cancelled && options.cancelled(); };

    const QString source = workFolder + QStringLiteral("/source");
    const QString converted = workFolder + QStringLiteral("/converted");
    const QString copy = source + QStringLiteral("/input.") + inputExtension;
    if (!makePrivateFolder(source) || !makePrivateFolder(converted) || !QFile::copy(inputPath, copy)) {
        result.errorOutput = "The input could not be copied for the office suite.";
        return result;
    }

    const QString folder = profilesFolder();
    if (!makePrivateFolder(folder)) {
        result.errorOutput = "The office suite's profile folder could not be made.";
        return result;
    }
    HeldProfile profile;
    for (int attempt = 0;; ++attempt) {
        if (profile.tryHold(folder, 1 + attempt % kProfiles)) break;
        if (cancelled()) {
            result.end = OfficeConversion::End::cancelled;
            return result;
        }
        if (attempt % kProfiles == kProfiles - 1) QThread::msleep(100);
    }
    // The time limit is the suite's own: a batch's later documents wait their turn for a profile
    // without losing any of theirs.
    const QDeadlineTimer deadline(options.timeout);
    if (!seedProfile(profile.path())) {
        result.errorOutput = "The office suite's profile could not be prepared.";
        return result;
    }
    // Left by a suite that was killed; the profile is ours alone while its lock is held.
    QFile::remove(profile.path() + QStringLiteral("/.lock"));

    SubprocessOptions run;
    run.timeout = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
    run.cancelled = options.cancelled;
    run.workingDirectory = workFolder;
    run.temporaryDirectory = workFolder;
    run.privateNetwork = true;
    QStringList arguments{
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"),
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded),
        QStringLiteral("--convert-to"),
        target,
        QStringLiteral("--outdir"),
        converted,
    };
    if (!options.inputFilter.isEmpty()) arguments << QStringLiteral("--infilter=") + options.inputFilter;
    arguments << copy;
    const SubprocessResult ran = runSubprocess(QStringLiteral("soffice"), arguments, run);
    result.errorOutput = ran.errorOutput;
    switch (ran.end) {
        case SubprocessResult::End::timedOut:
            result.end = OfficeConversion::End::timedOut;
            return result;
        case SubprocessResult::End::cancelled:
            result.end = OfficeConversion::End::cancelled;
            return result;
        case SubprocessResult::End::notStarted:
            result.end = OfficeConversion::End::unavailable;
            return result;
        default:
            break;
    }
    // The suite exits 0 also when it could not load the document: only the output tells.
    const QString extension = target.section(u':', 0, 0);
    const QFileInfo output(converted + QStringLiteral("/input.") + extension);
    if (output.isFile() && !output.isSymLink() && output.size() > 0) {
        result.end = OfficeConversion::End::converted;
        result.outputPath = output.filePath();
    }
    return result;
}

}  // namespace zintu
