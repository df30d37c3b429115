#pragma once

#include <QList>
#include <QUrl>

namespace zintu {

// Opens the files with their default applications, in order. Results are not examined.
void openInPreview(const QList<QUrl>& urls);

}  // namespace zintu
