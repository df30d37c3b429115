#include "platform/ProcessEnvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <unistd.h>

namespace zintu {

void prepareWebEngineEnvironment() {
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.isEmpty()) flags = "--disable-gpu";
    // What the engine shows is a local page, and nothing of it may leave the machine: no host name
    // is ever resolved (which also stops every connection by address, as those are resolved too),
    // and WebRTC neither sends UDP nor announces local addresses by multicast. These come after
    // whatever the environment gave, so they hold over it.
    flags +=
        " \"--host-resolver-rules=MAP * ~NOTFOUND\""
        " --force-webrtc-ip-handling-policy=disable_non_proxied_udp"
        " --disable-features=WebRtcHideLocalIpsWithMdns";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // The web engine shares its drawing context with the application's; without it set before
    // the application is made, the first page it loads ends the process.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace zintu
