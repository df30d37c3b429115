// The window's entry: what the program runs, once it has loaded this library, to become the
// session's window.

#include "app/HandOff.h"
#include "app/Launch.h"
#include "app/Registration.h"
#include "app/SingleInstance.h"
#include "app/Window.h"
#include "framework/Parallel.h"
#include "platform/LanguageModelService.h"
#include "platform/LocalNames.h"

#include <QApplication>
#include <QQuickWindow>

#include <atomic>
#include <memory>

namespace {

// The local model server loads its model while the person picks files, so that the first AI tool
// does not wait for it. Off the GUI thread and never waited for; a window that closes meanwhile
// closes its connection. Nothing at all when no model is set up.
void prewarmLanguageModel(QCoreApplication& app) {
    const zintu::LanguageModelSettings settings = zintu::LanguageModelSettings::fromSettings();
    if (settings.endpoint.isEmpty()) return;
    const auto quitting = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [quitting] { quitting->store(true); });
    zintu::parallel::background([settings, quitting] {
        zintu::LanguageModelService(settings).prewarm([quitting] { return quitting->load(); });
    });
}

}  // namespace

extern "C" Q_DECL_EXPORT int zintu_window_main(int* argc, char** argv, const zintu::WindowRequest* request,
                                               const QVariantMap* platformData) {
    zintu::prepareWindowApplication();
    // A widget application only so that the pickers can fall back to Qt's widget dialog.
    QApplication app(*argc, argv);
    std::unique_ptr<zintu::SingleInstance> instance;
    if (const std::optional<int> handedOver = zintu::claimOrHandOver(instance, *request, *platformData)) {
        zintu::removeAliases();
        return *handedOver;
    }
    // This process is the window: what it was started with waits in the queue like any later
    // request, until the window is ready for it.
    zintu::HandOffQueue& queue = zintu::HandOffQueue::shared();
    if (!request->action.isEmpty()) {
        zintu::HandOffRequest action;
        action.kind = zintu::HandOffRequest::Kind::action;
        action.name = request->action;
        queue.post(action);
    } else if (!request->uris.isEmpty()) {
        queue.postAll(zintu::ZintuRouter::requestsForURIs(request->uris, true));
    }
    zintu::registerAllOperations();
    prewarmLanguageModel(app);
    zintu::sweepInBackground();
    const int status =
        zintu::runWindow(app, {}, [&queue](zintu::AppController& controller, QQuickWindow& window) {
            zintu::attachWindow(queue, controller, &window);
        });
    instance.reset();
    zintu::removeAliases();
    return status;
}
