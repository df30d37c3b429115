#pragma once

#include "app/ZintuRouter.h"

#include <QVariantMap>

class QQuickWindow;

namespace zintu {

class AppController;

// Brings the window to the front for a request from outside, with the launcher's activation token
// (Wayland) or startup id (X11) so that the desktop lets it take the focus. Where focus-stealing
// prevention still refuses, the window asks for attention instead.
void raiseWindow(QQuickWindow& window, const QVariantMap& platformData);

// Gives the queue's requests to the window: each raises it as it is (its size and state kept), then
// adds files (open; a panel being filled in stays while its operation can still run), lists them and
// offers the operation without running it (run), or opens the picker or the palette (action).
// A request's done follows once its files are taken in. The queue is detached when the window goes.
void attachWindow(HandOffQueue& queue, AppController& controller, QQuickWindow* window);

}  // namespace zintu
