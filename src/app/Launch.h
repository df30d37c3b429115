#pragma once

// The start of the program up to the window: handing a request to a window that runs already,
// or becoming the session's window. The window itself lives in a library of its own that the
// program loads only when it opens one (WindowMain.h), so that commands and hand-offs never map it.

#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zintu {

class SingleInstance;

// Temporaries left by a process that was killed mid-write are swept once a day old; in the
// background, as a slow disk must not hold up the start.
void sweepInBackground();

// The call that hands `request` to the running window, and the status to exit with once it is
// answered; none when nobody owns the name (any more).
std::optional<int> handOverRequest(QDBusConnection bus, const WindowRequest& request,
                                   const QVariantMap& platformData);

// The usual case of a second `zintu`: a window runs already. Handing over needs no display, so
// it is done before the windowing system is set up, which would cost more than the call itself.
std::optional<int> handOverToRunningWindow(int& argc, char** argv, const WindowRequest& request,
                                           const QVariantMap& platformData);

// Becomes the session's instance, or, when another one took the name meanwhile, hands the request
// to it. Returns the exit status when the request was handed over, else nothing.
std::optional<int> claimOrHandOver(std::unique_ptr<SingleInstance>& instance, const WindowRequest& request,
                                   const QVariantMap& platformData);

// The window's entry in its library: opens the window for `request`, once the application object
// exists, and runs it to the end. Returns the exit status.
using WindowMain = int (*)(int* argc, char** argv, const WindowRequest* request,
                           const QVariantMap* platformData);
inline constexpr char kWindowMainSymbol[] = "zintu_window_main";
// The window's library beside the program's other libraries, loaded; null (with the reason on
// standard error) when it can't be.
WindowMain loadWindow();

// The application object of a headless run whose operation draws: a QGuiApplication with the
// offscreen platform, made by a small library of its own, so that the program maps Qt Gui only for
// such runs. `argc` must outlive it. Null (with the reason on standard error) when the library
// can't be loaded.
using GuiApplicationMaker = QCoreApplication* (*)(int* argc, char** argv);
inline constexpr char kGuiApplicationSymbol[] = "zintu_make_gui_application";
std::unique_ptr<QCoreApplication> makeGuiApplication(int* argc, char** argv);

}  // namespace zintu
