/*
 * Saves pasted or scanned content that arrives as data in memory to new files, and returns their
 * paths. saveScanDelivery picks the folder and the kind of content, saveDeliveredImages encodes
 * and names each image, and both create files through writeNewFile. Failures show as a missing
 * path or a shorter list.
 */
#include "app/Delivery.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/TempFolders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zintu {

QString deliveryStamp(const QDateTime& moment) {
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

std::optional<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                    const QByteArray& data) {
    if (folder.isEmpty()) return std::nullopt;
    // Another process may take the free name before this one creates it: then the next.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString path;
        try {
            // reserveExact only proposes a name; the exclusive open below is what claims it.
            path = OutputNaming::reserveExact(folder, baseName + u'.' + extension);
        } catch (const OperationError&) {
            return std::nullopt;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // QFileInfo::exists follows links and reports false for a dangling one, yet exclusive
            // creation fails on it too, so links are tested separately. Any other failure, such as
            // a folder without write permission, would repeat and ends the loop.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;  // taken: next counter
            return std::nullopt;
        }
        bool whole = false;
        try {
            OutputWriter::writeAll(file, data, path);
            // Buffered bytes may reach the disk only now, so a full disk can first show up here.
            whole = file.flush();
        } catch (const OperationError&) {
        }
        if (!whole) {
            file.close();
            // The exclusive open succeeded, so the file removed is the one created by this call.
            file.remove();
            return std::nullopt;
        }
        file.close();
        return path;
    }
    return std::nullopt;
}

QStringList saveDeliveredImages(const QString& prefix, const QList<QImage>& images, const QString& folder,
                                const QDateTime& moment) {
    QStringList written;
    // One stamp serves the whole batch, and the position tells the images apart.
    const QString stamp = deliveryStamp(moment);
    for (qsizetype i = 0; i < images.size(); ++i) {
        if (images[i].isNull()) continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encoding happens in memory first, so an image that cannot be encoded leaves no file
        // behind.
        if (!images[i].save(&buffer, "PNG")) continue;
        const QString base = OutputNaming::counted(prefix + stamp, i);
        if (const auto path = writeNewFile(folder, base, QStringLiteral("png"), png)) written.append(*path);
    }
    return written;
}

QStringList saveScanDelivery(const std::optional<QByteArray>& pdfData, const QList<QImage>& images,
                             const QDateTime& moment, const QString& folder) {
    QString target = folder;
    if (target.isEmpty()) {
        try {
            target = temporaryFolder(QStringLiteral("Zintu Scans"));
        } catch (const std::exception&) {
            return {};
        }
    }
    // Present PDF data decides the outcome even when writing it fails: the images are not tried
    // instead.
    if (pdfData) {
        const auto path = writeNewFile(target, QStringLiteral("Scan ") + deliveryStamp(moment),
                                       QStringLiteral("pdf"), *pdfData);
        return path ? QStringList{*path} : QStringList{};
    }
    return saveDeliveredImages(QStringLiteral("Scan "), images, target, moment);
}

}  // namespace zintu
