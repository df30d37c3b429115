/*
 * Installs and removes the menu entries that let several file managers open files with this
 * program, all in the user's own data and configuration folders. targets lists the separate files
 * to place, fileManagerFile fills the program's path into their templates, and writeWhole puts
 * them in place. Thunar's custom actions share one XML file with the user's own, so that file is
 * edited as text: our action is cut out and, on install, added again. Both entry points report on
 * the terminal and return 0 or 1.
 */
#include "app/FileManagerActions.h"

#include "framework/DisplayText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

namespace zintu {

namespace {

const QByteArray kThunarId = "com.wexolan.zintu.open";

struct Target {
    QString templateName;  // under :/zintu/filemanagers/
    QString path;          // where it goes
    bool executable = false;
};

QString dataHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
QString configHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

// Where the Files Python extension module lives when it is installed.
bool nautilusPythonInstalled() {
    for (const QString& root :
         {QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64"), QStringLiteral("/usr/local/lib")}) {
        QStringList candidates{root + QStringLiteral("/nautilus/extensions-4/libnautilus-python.so"),
                               root + QStringLiteral("/nautilus/extensions-3.0/libnautilus-python.so")};
        // Some distributions keep libraries in a folder per architecture, such as
        // x86_64-linux-gnu. A root that does not exist simply lists nothing.
        for (const QString& arch : QDir(root).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs)) {
            candidates << root + u'/' + arch + QStringLiteral("/nautilus/extensions-4/libnautilus-python.so")
                       << root + u'/' + arch +
                              QStringLiteral("/nautilus/extensions-3.0/libnautilus-python.so");
        }
        for (const QString& candidate : candidates)
            if (QFileInfo::exists(candidate)) return true;
    }
    return false;
}

// The flag changes only the first entry, the form used for Files; the other three are the same
// either way. Install and uninstall both rely on this when they combine or compare the two lists.
QList<Target> targets(bool withNautilusPython) {
    const QString data = dataHome();
    QList<Target> list;
    if (withNautilusPython)
        list.append({QStringLiteral("zintu-open.py"),
                     data + QStringLiteral("/nautilus-python/extensions/zintu-open.py")});
    else
        list.append({QStringLiteral("nautilus-script"),
                     data + QStringLiteral("/nautilus/scripts/Open in Zintu"), true});
    // A service menu must be executable for Dolphin to trust it.
    list.append({QStringLiteral("com.wexolan.zintu.open.desktop"),
                 data + QStringLiteral("/kio/servicemenus/com.wexolan.zintu.open.desktop"), true});
    list.append({QStringLiteral("com.wexolan.zintu.open.nemo_action"),
                 data + QStringLiteral("/nemo/actions/com.wexolan.zintu.open.nemo_action")});
    list.append({QStringLiteral("thunar-sendto.desktop"),
                 data + QStringLiteral("/Thunar/sendto/com.wexolan.zintu.desktop")});
    return list;
}

QString thunarUcaPath() { return configHome() + QStringLiteral("/Thunar/uca.xml"); }

void print(const QString& line) {
    const QByteArray bytes = escapedForTerminal(line).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void printError(const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(escapedForTerminal(line))); }

// Replaces `path` with `bytes` whole (a temporary file renamed over it), keeping the mode of the
// file it replaces so that nothing becomes more readable than it was.
bool writeWhole(const QString& path, const QByteArray& bytes, mode_t mode, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("Couldn't make the folder of ") + path + u'.';
        return false;
    }
    struct stat existing;
    // The `mode` passed in counts only for a new file: with 0644 requested and a 0600 file in
    // place, the result is 0600.
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0) mode = existing.st_mode & 07777;
    // The temporary file sits beside the target because rename is atomic only within one file
    // system. One left by an interrupted run is unlinked first, as O_EXCL would refuse it.
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".zintu-new"));
    ::unlink(temporary.constData());
    // Mode 0600 keeps the content private until fchmod sets the final mode.
    const int fd = ::open(temporary.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    for (qsizetype written = 0; ok && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes counts as a failure, otherwise the loop would never end.
        ok = n > 0;
        written += n;
    }
    // The data is synced before the rename, so that a crash does not leave the final name on a
    // file whose content never reached the disk.
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    // The message is built before the unlink, which could change errno.
    if (!ok) {
        *error = QStringLiteral("Couldn't write ") + path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(strerror(errno ? errno : EIO));
        ::unlink(temporary.constData());
    }
    return ok;
}

QByteArray readAll(const QString& path, bool* exists) {
    QFile file(path);
    *exists = file.exists();
    if (!*exists || !file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The action blocks of ours: `<action>` to `</action>` holding our unique id, with the
// indentation before and the line end after, never reaching across another action.
const QRegularExpression& ourThunarAction() {
    // A match begun at another action's `<action>` cannot pass that action's `</action>`, so it
    // fails and the search moves on to the next one. The root `<actions>` is not taken for a
    // start, because the pattern wants `>` right after `action`.
    static const QRegularExpression pattern(
        QStringLiteral("[ \\t]*<action>(?:(?!</action>).)*?<unique-id>") + QString::fromLatin1(kThunarId) +
            QStringLiteral("</unique-id>(?:(?!</action>).)*</action>[ \\t]*\\n?"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

}  // namespace

QByteArray fileManagerFile(const QString& templateName, const QString& program) {
    QFile file(QStringLiteral(":/zintu/filemanagers/") + templateName + QStringLiteral(".in"));
    // The templates are compiled into the program as Qt resources, and an unknown name gives empty
    // bytes.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray text = file.readAll();
    QByteArray quoted = QFile::encodeName(program);
    // Exec lines and the Thunar command are split like a shell would: a path with spaces or
    // quotes is quoted, with the desktop entry's escapes.
    if (quoted.contains(' ') || quoted.contains('"') || quoted.contains('\'') || quoted.contains('\\') ||
        quoted.contains('$') || quoted.contains('`')) {
        QByteArray escaped;
        for (char c : quoted) {
            // Inside double quotes these four characters keep a special meaning. An apostrophe
            // makes the path quoted but needs no backslash: /opt/My App/run only gains the outer
            // quotes, while /opt/a$b becomes "/opt/a\$b".
            if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
            escaped += c;
        }
        quoted = '"' + escaped + '"';
    }
    if (templateName.endsWith(QLatin1String(".py")) || templateName == QLatin1String("nautilus-script")) {
        // Python and the shell script quote the path themselves.
        QByteArray plain = QFile::encodeName(program);
        // Backslashes are doubled first; done later, the ones added before quotes would be doubled
        // too.
        plain.replace('\\', "\\\\").replace('"', "\\\"").replace('$', "\\$").replace('`', "\\`");
        text.replace("@ZINTU_PROGRAM@", plain);
    } else {
        // The ampersand goes first for the same reason: otherwise the one in `&lt;` would be
        // escaped again.
        if (templateName.endsWith(QLatin1String(".xml"))) quoted.replace('&', "&amp;").replace('<', "&lt;");
        text.replace("@ZINTU_PROGRAM@", quoted);
    }
    return text;
}

QByteArray withoutThunarAction(const QByteArray& ucaXml) {
    QString text = QString::fromUtf8(ucaXml);
    text.remove(ourThunarAction());
    return text.toUtf8();
}

QByteArray withThunarAction(const QByteArray& ucaXml, const QByteArray& action) {
    QByteArray text = ucaXml.trimmed().isEmpty()
                          ? QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n")
                          : ucaXml;
    // Taking out an earlier copy first means that repeated installs leave one action and that a
    // changed program path replaces the old one.
    text = withoutThunarAction(text);
    // The action goes in front of the last closing tag, after the user's own. Text without that
    // tag gives an empty result, which the installer takes as a refusal.
    const qsizetype end = text.lastIndexOf("</actions>");
    if (end < 0) return {};
    text.insert(end, action.endsWith('\n') ? action : action + '\n');
    return text;
}

int installFileManagerActions() {
    // The absolute path of the running program is written into the files, so a program that is
    // moved has to be installed again.
    const QString program = QCoreApplication::applicationFilePath();
    const bool python = nautilusPythonInstalled();
    int status = 0;
    QString error;
    // The other Files form is taken away, so the menu never shows the item twice.
    for (const Target& other : targets(!python)) {
        // targets(!python) also lists the three shared files, which must stay, so only the two
        // Files forms are considered for removal.
        if (other.templateName == QLatin1String("zintu-open.py") ||
            other.templateName == QLatin1String("nautilus-script"))
            if (QFile::remove(other.path)) print(QStringLiteral("removed ") + other.path);
    }
    for (const Target& target : targets(python)) {
        const QByteArray bytes = fileManagerFile(target.templateName, program);
        if (!writeWhole(target.path, bytes, target.executable ? 0755 : 0644, &error)) {
            printError(error);
            status = 1;
            // One failed target does not stop the others; it only turns the exit status to 1.
            continue;
        }
        // writeWhole keeps the mode of a file it replaces, so an existing copy without the
        // executable bit would stay that way.
        if (target.executable) ::chmod(QFile::encodeName(target.path).constData(), 0755);
        print(target.path);
    }
    const QString uca = thunarUcaPath();
    bool exists = false;
    const QByteArray before = readAll(uca, &exists);
    const QByteArray after =
        withThunarAction(before, fileManagerFile(QStringLiteral("thunar-action.xml"), program));
    if (after.isEmpty()) {
        printError(uca + QStringLiteral(": not a Thunar actions file; left as it is."));
        // An unchanged file is not rewritten, but its path is still printed as installed.
        status = 1;
    } else if (after != before && !writeWhole(uca, after, 0644, &error)) {
        printError(error);
        status = 1;
    } else {
        print(uca);
    }
    return status;
}

int uninstallFileManagerActions() {
    int status = 0;
    // The Python extension may have come or gone since the install, so both forms are looked for.
    // The two lists hold eight entries but five different paths, and `seen` drops the repeats.
    QList<Target> all = targets(true) + targets(false);
    QSet<QString> seen;
    for (const Target& target : all) {
        if (seen.contains(target.path)) continue;
        seen.insert(target.path);
        if (QFile::remove(target.path)) print(QStringLiteral("removed ") + target.path);
    }
    const QString uca = thunarUcaPath();
    bool exists = false;
    const QByteArray before = readAll(uca, &exists);
    // Without an actions file there is nothing to cut out, and none should be created by an
    // uninstall.
    if (!exists) return status;
    const QByteArray after = withoutThunarAction(before);
    // Equal bytes mean that no action of ours was in there, so the user's file is not touched.
    if (after == before) return status;
    QString error;
    if (!writeWhole(uca, after, 0644, &error)) {
        printError(error);
        return 1;
    }
    print(QStringLiteral("removed the action from ") + uca);
    return status;
}

}  // namespace zintu
