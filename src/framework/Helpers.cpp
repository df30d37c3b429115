/*
 * Passes each URL to QDesktopServices, going on past one that fails to open.
 */
#include "framework/Helpers.h"

#include <QDesktopServices>

namespace zintu {

void openInPreview(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) QDesktopServices::openUrl(url);
}

}  // namespace zintu
