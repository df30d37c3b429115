#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace zintu {

// Shows the files selected in the file manager ("Show in Folder"): the desktop's FileManager1
// service when there is one, otherwise the folder of the first file opened with its default
// application. Returns at once.
void revealInFileManager(const QStringList& paths);

// Opens the files with their default applications, in order. Results are not examined.
void openInPreview(const QList<QUrl>& urls);

}  // namespace zintu
