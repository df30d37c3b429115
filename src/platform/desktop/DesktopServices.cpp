#include "platform/desktop/DesktopServices.h"

#include "platform/LocalNames.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace zintu {

namespace {

// xdg-open's exit statuses for "no tool to do it with" and "the action failed": on a desktop,
// no application is set up for the type.
constexpr int kXdgNoTool = 3;
constexpr int kXdgActionFailed = 4;

QString couldNotOpen(const QString& path, bool noApplication) {
    return QStringLiteral("Couldn't open ") + path +
           (noApplication ? QStringLiteral(" \u2014 no application is set up to open it.")
                          : QStringLiteral("."));
}

QString couldNotShow(const QStringList& paths, bool noFileManager) {
    QString named = paths.first();
    if (paths.size() > 1)
        named += QStringLiteral(" and ") + QString::number(paths.size() - 1) + QStringLiteral(" more");
    return QStringLiteral("Couldn't show ") + named +
           (paths.size() > 1 ? QStringLiteral(" in their folder") : QStringLiteral(" in its folder")) +
           (noFileManager ? QStringLiteral(" \u2014 no file manager is set up.") : QStringLiteral("."));
}

// Runs `done` on `context`'s thread in a later turn of its event loop, unless `context` is gone.
void report(QObject* context, const DesktopDone& done, const QString& failure) {
    QMetaObject::invokeMethod(
        context, [done, failure] { done(failure); }, Qt::QueuedConnection);
}

// `failure` is what `done` hears when nothing opened `path`; `done` gets an empty text otherwise.
void launchDefaultApplication(const QString& path, QObject* context, DesktopDone done,
                              std::function<QString(bool noApplication)> failure) {
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        report(context, done, opened ? QString() : failure(true));
        return;
    }
    // Not owned by `context`: an application that the launcher becomes, rather than starts, must
    // outlive the window. The process object goes when the launcher ends.
    auto* process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QPointer<QObject> guard(context);
    QObject::connect(process, &QProcess::finished, process,
                     [process, guard, done, failure](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (!guard) return;
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             done(QString());
                             return;
                         }
                         const bool noApplication = status == QProcess::NormalExit &&
                                                    (exitCode == kXdgNoTool || exitCode == kXdgActionFailed);
                         done(failure(noApplication));
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, guard, done, failure](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         process->deleteLater();
                         if (guard) done(failure(true));
                     });
    process->start();
}

}  // namespace

void openWithDefaultApplication(const QString& path, QObject* context, DesktopDone done) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Opened as given (an alias opens the file it stands for), named by the file's own path.
    launchDefaultApplication(
        absolute, context, std::move(done),
        [named = realPathOf(absolute)](bool noApplication) { return couldNotOpen(named, noApplication); });
}

void showInFileManager(const QStringList& paths, QObject* context, DesktopDone done) {
    if (paths.isEmpty()) return;
    // The files themselves, by their bytes: the file manager shows them in their own folder, never
    // the aliases in this process's private one that names that are not UTF-8 are opened through.
    QStringList absolute;
    for (const QString& path : paths) absolute.append(realPathOf(QFileInfo(path).absoluteFilePath()));
    const auto openFolder = [absolute, context, done] {
        const QString& first = absolute.first();
        launchDefaultApplication(
            openablePath(first.left(std::max<qsizetype>(first.lastIndexOf(u'/'), 1))), context, done,
            [absolute](bool noFileManager) { return couldNotShow(absolute, noFileManager); });
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QStringList uris;
    for (const QString& path : absolute) uris.append(fileUrlOf(path).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [openFolder, done](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError())
                             openFolder();
                         else
                             done(QString());
                     });
}

}  // namespace zintu
