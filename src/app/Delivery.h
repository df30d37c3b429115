#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zintu {

// "2025-03-07 at 14.05.09": the moment of a paste or a scan in local time.
QString deliveryStamp(const QDateTime& moment);

// Writes `data` as a new file "<baseName>.<extension>" in `folder`, created exclusively with
// mode 0600. When that name is taken (a second delivery within the same second) a counter follows
// the base name, " (1)", " (2)" and so on, so nothing already there is ever replaced. Returns the
// path, or none when nothing could be written (no half-written file is left).
std::optional<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                    const QByteArray& data);

// Images handed over without files: "<prefix><stamp>.png" for the first, "<prefix><stamp> (i).png"
// for the image at position i. Null images are skipped and keep their position. Returns the
// written paths in order.
QStringList saveDeliveredImages(const QString& prefix, const QList<QImage>& images, const QString& folder,
                                const QDateTime& moment);

// A scan from a nearby device: PDF data wins over images ("Scan <stamp>.pdf"); otherwise each image
// as "Scan <stamp>.png", "Scan <stamp> (1).png", ... Writes into the private "Zintu Scans" folder
// when `folder` is empty. The hand-off posts the returned paths to the window's intake.
QStringList saveScanDelivery(const std::optional<QByteArray>& pdfData, const QList<QImage>& images,
                             const QDateTime& moment = QDateTime::currentDateTime(),
                             const QString& folder = {});

}  // namespace zintu
