#include "app/Launch.h"

#include "app/SingleInstance.h"
#include "app/ZintuRouter.h"
#include "framework/DisplayText.h"
#include "framework/OperationFamily.h"
#include "framework/StaleTemporaries.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QLibrary>
#include <QScopeGuard>
#include "framework/Parallel.h"

#include <cstdio>

namespace zintu {

namespace {

void printLine(const QString& line) { fprintf(stderr, "%s\n", qPrintable(line)); }

}  // namespace

void sweepInBackground() {
    parallel::backgroundPool()->start([] { sweepStaleTemporariesIfDue(); });
}

std::optional<int> handOverRequest(QDBusConnection bus, const WindowRequest& request,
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
    switch (handOver(bus, method, arguments, &error)) {
        case HandOverResult::delivered:
            return request.refused.isEmpty() ? 0 : 2;
        case HandOverResult::failed:
            printLine(QStringLiteral("Couldn't hand the files to the open Zintu window: ") +
                      escapedForTerminal(error));
            return 1;
        case HandOverResult::noOwner:
            break;
    }
    return std::nullopt;
}

std::optional<int> handOverToRunningWindow(int& argc, char** argv, const WindowRequest& request,
                                           const QVariantMap& platformData) {
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("zintu-hand-off");
    const auto disconnect = qScopeGuard([&name] { QDBusConnection::disconnectFromBus(name); });
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kBusName)))
        return std::nullopt;
    return handOverRequest(bus, request, platformData);
}

std::optional<int> claimOrHandOver(std::unique_ptr<SingleInstance>& instance, const WindowRequest& request,
                                   const QVariantMap& platformData) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus this process is the only one it can know of.
    if (!bus.isConnected()) return std::nullopt;
    // The owner may quit between our look and our call; then the name is free to take.
    for (int attempt = 0; attempt < 3; ++attempt) {
        instance = std::make_unique<SingleInstance>(bus, HandOffQueue::shared());
        if (instance->claim()) return std::nullopt;
        instance.reset();
        if (const std::optional<int> status = handOverRequest(bus, request, platformData)) return status;
    }
    // Nobody answers and the name cannot be had: open a window of our own rather than nothing.
    return std::nullopt;
}

WindowMain loadWindow() {
    const QString folder = FamilyCatalog::libraryFolder();
    // Kept loaded for the life of the process: the window's code runs until it returns.
    static QLibrary library;
    library.setFileName(folder + QStringLiteral("/libzintu_window.so"));
    const auto main = reinterpret_cast<WindowMain>(library.resolve(kWindowMainSymbol));
    if (!main) printLine(QStringLiteral("Couldn't open the Zintu window: ") + library.errorString());
    return main;
}

std::unique_ptr<QCoreApplication> makeGuiApplication(int* argc, char** argv) {
    // Kept loaded for the life of the process: the application object's code is Qt Gui's.
    static QLibrary library;
    library.setFileName(FamilyCatalog::libraryFolder() + QStringLiteral("/libzintu_guiapplication.so"));
    const auto make = reinterpret_cast<GuiApplicationMaker>(library.resolve(kGuiApplicationSymbol));
    if (!make) {
        printLine(QStringLiteral("Couldn't start Zintu: ") + library.errorString());
        return nullptr;
    }
    return std::unique_ptr<QCoreApplication>(make(argc, argv));
}

}  // namespace zintu
