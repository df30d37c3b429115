// The window's entry: what the program runs, once it has loaded this library, to become the
// session's window.

#include "app/HandOff.h"
#include "app/Launch.h"
#include "app/Registration.h"
#include "app/SingleInstance.h"
#include "app/Window.h"
#include "platform/LocalNames.h"

#include <QApplication>
#include <QQuickWindow>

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
    zintu::sweepInBackground();
    const int status =
        zintu::runWindow(app, {}, [&queue](zintu::AppController& controller, QQuickWindow& window) {
            zintu::attachWindow(queue, controller, &window);
        });
    instance.reset();
    zintu::removeAliases();
    return status;
}
