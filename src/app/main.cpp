#include "app/CommandLine.h"
#include "app/FileManagerActions.h"
#include "app/HandOff.h"
#include "app/Registration.h"
#include "app/SingleInstance.h"
#include "app/Window.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QScopeGuard>
#include <QThreadPool>

#include "framework/StaleTemporaries.h"
#include "operations/documents/PagePrinter.h"
#include "platform/LocalNames.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>

// The window (qrc:/Zintu/App/...), the configuration views of every operation family and the
// controls they share.
Q_IMPORT_QML_PLUGIN(Zintu_AppPlugin)
#include "ZintuQmlPlugins.inc"

namespace {

// Temporaries left by a process that was killed mid-write are swept once a day old; in the
// background, as a slow disk must not hold up the start.
void sweepInBackground() {
    QThreadPool::globalInstance()->start([] { zintu::sweepStaleTemporariesIfDue(); });
}

QByteArray workingFolder() {
    QByteArray folder(4096, Qt::Uninitialized);
    while (!::getcwd(folder.data(), size_t(folder.size()))) {
        if (errno != ERANGE) return QByteArray("/");
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(qstrlen(folder.constData())));
    return folder;
}

void printLine(const QString& line) { fprintf(stderr, "%s\n", qPrintable(line)); }

// The call that hands `request` to the running window, and the status to exit with once it is
// answered; none when nobody owns the name (any more).
std::optional<int> handOverRequest(QDBusConnection bus, const zintu::WindowRequest& request,
                                   const QVariantMap& platformData) {
    QString method = QStringLiteral("Activate");
    QVariantList arguments{platformData};
    if (!request.action.isEmpty()) {
        method = QStringLiteral("ActivateAction");
        arguments = {request.action, QVariantList(), platformData};
    } else if (!request.uris.isEmpty()) {
        method = QStringLiteral("Open");
        arguments = {request.uris, platformData};
    }
    QString error;
    switch (zintu::handOver(bus, method, arguments, &error)) {
        case zintu::HandOverResult::delivered:
            return request.refused.isEmpty() ? 0 : 2;
        case zintu::HandOverResult::failed:
            printLine(QStringLiteral("Couldn\u2019t hand the files to the open Zintu window: ") + error);
            return 1;
        case zintu::HandOverResult::noOwner:
            break;
    }
    return std::nullopt;
}

// The usual case of a second `zintu`: a window runs already. Handing over needs no display, so
// it is done before the windowing system is set up, which would cost more than the call itself.
std::optional<int> handOverToRunningWindow(int& argc, char** argv, const zintu::WindowRequest& request,
                                           const QVariantMap& platformData) {
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("zintu-hand-off");
    const auto disconnect = qScopeGuard([&name] { QDBusConnection::disconnectFromBus(name); });
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(zintu::kBusName)))
        return std::nullopt;
    return handOverRequest(bus, request, platformData);
}

// Becomes the session's instance, or, when another one took the name meanwhile, hands the request
// to it. Returns the exit status when the request was handed over, else nothing.
std::optional<int> claimOrHandOver(std::unique_ptr<zintu::SingleInstance>& instance,
                                   const zintu::WindowRequest& request, const QVariantMap& platformData) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus this process is the only one it can know of.
    if (!bus.isConnected()) return std::nullopt;
    // The owner may quit between our look and our call; then the name is free to take.
    for (int attempt = 0; attempt < 3; ++attempt) {
        instance = std::make_unique<zintu::SingleInstance>(bus, zintu::HandOffQueue::shared());
        if (instance->claim()) return std::nullopt;
        instance.reset();
        if (const std::optional<int> status = handOverRequest(bus, request, platformData)) return status;
    }
    // Nobody answers and the name cannot be had: open a window of our own rather than nothing.
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit must fail like a full disk (EFBIG), not kill the process
    // with a half-written output on disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (zintu::isHeadlessCommand(QString::fromLocal8Bit(command)) && command != "help") {
        // Headless commands need no display or session: the offscreen platform still gives
        // operations fonts and painting.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The terminal shows results and errors only, not Qt's notes about the environment.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(message));
        });
        zintu::initializeWebEngine();
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("zintu"));
        zintu::registerAllOperations();
        if (command != "list") sweepInBackground();
        QStringList arguments = QCoreApplication::arguments();
        // File names are bytes: ones that are not UTF-8 are taken in under an alias.
        const int firstFile = command == "run" ? 3 : 2;
        for (int i = firstFile; command != "list" && i < argc && i < arguments.size(); ++i)
            if (!arguments[i].startsWith(QLatin1String("--stdin=")))
                arguments[i] = zintu::pathFromNative(argv[i]);
        const int status = zintu::runCommandLine(arguments);
        zintu::removeAliases();
        return status;
    }
    if (command == "--install-file-manager-actions" || command == "--uninstall-file-manager-actions") {
        QCoreApplication app(argc, argv);
        return command == "--install-file-manager-actions" ? zintu::installFileManagerActions()
                                                           : zintu::uninstallFileManagerActions();
    }
    // The desktop application, with no arguments or with files and links to take in; a help
    // request or an unknown option gets the usage.
    QStringList files;
    for (int i = 1; i < argc; ++i) files.append(zintu::pathFromNative(argv[i]));
    if (!zintu::opensWindow(files)) {
        zintu::removeAliases();
        QCoreApplication app(argc, argv);
        return zintu::runCommandLine(QCoreApplication::arguments());
    }
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QByteArray(argv[i]));
    const zintu::WindowRequest request = zintu::windowRequest(arguments, workingFolder());
    for (const QString& line : request.refused) printLine(line);
    if (arguments.value(0) == "open" && request.uris.isEmpty() && !request.refused.isEmpty()) {
        zintu::removeAliases();
        return 1;
    }
    const QVariantMap platformData = zintu::platformDataFromEnvironment();
    if (const std::optional<int> handedOver = handOverToRunningWindow(argc, argv, request, platformData)) {
        zintu::removeAliases();
        return *handedOver;
    }
    zintu::initializeWebEngine();
    QGuiApplication app(argc, argv);
    std::unique_ptr<zintu::SingleInstance> instance;
    if (const std::optional<int> handedOver = claimOrHandOver(instance, request, platformData)) {
        zintu::removeAliases();
        return *handedOver;
    }
    // This process is the window: what it was started with waits in the queue like any later
    // request, until the window is ready for it.
    zintu::HandOffQueue& queue = zintu::HandOffQueue::shared();
    if (!request.action.isEmpty()) {
        zintu::HandOffRequest action;
        action.kind = zintu::HandOffRequest::Kind::action;
        action.name = request.action;
        queue.post(action);
    } else if (!request.uris.isEmpty()) {
        queue.postAll(zintu::ZintuRouter::requestsForURIs(request.uris, true));
    }
    zintu::registerAllOperations();
    sweepInBackground();
    const int status =
        zintu::runWindow(app, {}, [&queue](zintu::AppController& controller, QQuickWindow& window) {
            zintu::attachWindow(queue, controller, &window);
        });
    instance.reset();
    zintu::removeAliases();
    return status;
}
