#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace zintu {

// Handing files to the desktop. Both return at once; `done` runs later on `context`'s thread,
// unless `context` is gone by then, with an empty text when the desktop took the request, else
// the sentence for the person: nothing may fail unseen.
using DesktopDone = std::function<void(const QString& failure)>;

// Opens `path` with the default application for its type: through xdg-open, whose verdict is
// waited for, else through Qt's own launcher search (and the desktop portal in a sandbox).
void openWithDefaultApplication(const QString& path, QObject* context, DesktopDone done);

// Shows `paths` selected in the file manager: the desktop's FileManager1 service when there is one,
// else the folder of the first one opened with its default application.
void showInFileManager(const QStringList& paths, QObject* context, DesktopDone done);

}  // namespace zintu
