#include "operations/archive/ZipOperations.h"

#include "framework/ByteCount.h"

#include "archive/ArchiveBuild.h"
#include "archive/ArchivePaths.h"
#include "archive/ZipReader.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"

#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace zintu {

namespace {

QString methodName(int method) {
    switch (method) {
        case 9:
            return QStringLiteral("Deflate64");
        case 12:
            return QStringLiteral("BZip2");
        case 14:
            return QStringLiteral("LZMA");
        case 93:
            return QStringLiteral("Zstandard");
        case 95:
            return QStringLiteral("XZ");
        case 98:
            return QStringLiteral("PPMd");
        default:
            return QStringLiteral("method ") + QString::number(method);
    }
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool hasZipExtension(const InputFile& input) {
    return QFileInfo(input.path()).suffix().toLower() == QLatin1String("zip");
}

}  // namespace

OperationError zipFailure(const ZipError& error, const QString& archivePath) {
    const QString archive = QFileInfo(archivePath).fileName();
    const QString entry = error.entryName();
    switch (error.kind()) {
        case ZipError::Kind::notAZip:
            return OperationError::unsupportedInput(archive + QStringLiteral(" is not a ZIP archive."));
        case ZipError::Kind::needsPassword:
            return OperationError::unsupportedInput(
                archive + QStringLiteral(" is password-protected — enter its password."));
        case ZipError::Kind::wrongPassword:
            return OperationError::unsupportedInput(QStringLiteral("Wrong password for ") + archive + u'.');
        case ZipError::Kind::ioFailed:
            return OperationError::readFailed(QUrl::fromLocalFile(archivePath), error.message());
        case ZipError::Kind::corrupt:
            break;
    }
    switch (error.detail()) {
        case ZipError::Detail::unsupportedMethod:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive + QStringLiteral(" is compressed with ") +
                methodName(error.method()) + QStringLiteral(", which Zintu can't unpack."));
        case ZipError::Detail::legacyEncryption:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive +
                QStringLiteral(" uses the old ZIP encryption, which isn't safe; only AES-encrypted archives "
                               "can be opened."));
        case ZipError::Detail::oversized:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive +
                QStringLiteral(" unpacks to more than the archive says it holds."));
        case ZipError::Detail::crcMismatch:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive +
                QStringLiteral(" is damaged: its checksum doesn't match."));
        case ZipError::Detail::none:
            break;
    }
    return OperationError::unsupportedInput(archive + QStringLiteral(" is damaged and can't be read."));
}

// ---- ZIP create ----

ZINTU_OPERATION(ZipCreateOperation){
    .id = QStringLiteral("archive.zip-create"),
    .title = QStringLiteral("Create ZIP"),
    .icon = QStringLiteral("doc.zipper"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("zip"), QStringLiteral("compress"), QStringLiteral("create zip"),
                 QStringLiteral("make archive")},
    .canRun = [](const InputList& inputs) { return !inputs.isEmpty(); },
};

OperationResult ZipCreateOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    if (inputs.isEmpty()) throw OperationError::unsupportedInput(QStringLiteral("Nothing to compress."));
    // One input names the archive without its last two extensions ("a.tar.gz" -> "a").
    const QString stem = inputs.size() == 1 ? OutputNaming::stem(OutputNaming::stem(inputs.first().path()))
                                            : QStringLiteral("Archive");
    const QString folder = context.outputFolderFor(inputs.first());

    ArchiveBuild build(folder, stem, QStringLiteral("archive"), {}, context);
    build.addInputs(
        inputs,
        [](const QString& path) {
            struct stat st;
            if (::stat(QFile::encodeName(path).constData(), &st) != 0) return quint16(0644);
            return static_cast<quint16>(st.st_mode & 07777);
        },
        QStringLiteral("Zipping "));
    if (build.count() == 0) throw OperationError::unsupportedInput(QStringLiteral("Nothing to compress."));
    const QString path = build.finish();
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = QStringLiteral("Created ") + QFileInfo(path).fileName() + QStringLiteral(" (") +
                     QString::number(build.count()) + QStringLiteral(" files)") + build.failureNote();
    result.failures = build.failures();
    return result;
}

// ---- ZIP extract ----

// One or more files, each named like a ZIP archive.
bool acceptsZipArchives(const InputList& inputs) {
    if (inputs.isEmpty()) return false;
    for (const InputFile& input : inputs) {
        if (!hasZipExtension(input)) return false;
    }
    return true;
}

ZINTU_OPERATION(ZipExtractOperation){
    .id = QStringLiteral("archive.zip-extract"),
    .title = QStringLiteral("Extract ZIP"),
    .icon = QStringLiteral("arrow.up.bin"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("unzip"), QStringLiteral("extract zip"), QStringLiteral("decompress zip"),
                 QStringLiteral("open zip"), QStringLiteral("decrypt zip")},
    .canRun = acceptsZipArchives,
    .view = ZINTU_VIEW("ZipExtractConfigView"),
};

OutputFile ZipExtractOperation::process(const InputFile& input, const ZipExtractConfig& config,
                                        OperationContext& context) {
    const QString archivePath = input.path();
    const QString archiveName = QFileInfo(archivePath).fileName();
    const QString password = config.password;
    try {
        const ZipFileSource source(archivePath);
        const QList<ZipFileEntry> entries = readZipEntries(source);
        for (const ZipFileEntry& entry : entries) {
            if (entry.isEncrypted && password.isEmpty()) {
                throw OperationError::unsupportedInput(
                    archiveName + QStringLiteral(" is password-protected — enter its password."));
            }
        }

        OutputWriter output = makeExtractionFolder(context.outputFolderFor(input), archivePath);
        const ExtractionRoot root(output.temporaryPath());

        // Every name is checked before anything is written, and links come last: a link in the
        // archive can then never stand in the way of a file it holds.
        QSet<QString> linkNames;
        QList<std::pair<const ZipFileEntry*, QStringList>> work;
        for (const ZipFileEntry& entry : entries) {
            if (isSkippedEntryName(entry.name)) continue;
            const auto components = safeEntryComponents(entry.name);
            if (!components)
                throw OperationError::unsupportedInput(QStringLiteral("Unsafe path in archive: ") +
                                                       entry.name);
            if (!entry.isDirectory && entry.isSymlink()) linkNames.insert(components->join(u'/'));
            work.append({&entry, *components});
        }

        quint64 totalBytes = 0;
        for (const auto& item : work) totalBytes += item.first->compressedSize;
        Progress& progress = context.progress();
        progress.setTotalUnitCount(static_cast<qint64>(std::max<quint64>(totalBytes, 1)));
        qint64 doneBytes = 0;

        int count = 0;
        QList<std::pair<const ZipFileEntry*, QStringList>> links;
        for (const auto& [entry, components] : work) {
            context.throwIfCancelled();
            if (entry->isDirectory) {
                const int fd = root.openFolder(components, true);
                if (fd >= 0) ::close(fd);
                continue;
            }
            if (entry->isSymlink()) {
                links.append({entry, components});
                continue;
            }
            const int fd = root.createFile(components);
            if (fd < 0) {
                throw OperationError::writeFailed(
                    QUrl::fromLocalFile(output.path() + u'/' + components.join(u'/')), errnoText());
            }
            auto writeFailure = [&] {
                return OperationError::writeFailed(
                    QUrl::fromLocalFile(output.path() + u'/' + components.join(u'/')), errnoText());
            };
            // Progress inside a large entry, estimated from its content against its declared size.
            const double ratio = entry->uncompressedSize > 0
                                     ? static_cast<double>(entry->compressedSize) /
                                           static_cast<double>(entry->uncompressedSize)
                                     : 0.0;
            qint64 entryOutput = 0;
            try {
                extractZipEntry(
                    *entry, password, source,
                    [&](const char* bytes, qint64 n) {
                        entryOutput += n;
                        progress.setCompletedUnitCount(doneBytes +
                                                       std::min(static_cast<qint64>(entryOutput * ratio),
                                                                static_cast<qint64>(entry->compressedSize)));
                        while (n > 0) {
                            const ssize_t written = ::write(fd, bytes, static_cast<size_t>(n));
                            if (written < 0 && errno == EINTR) continue;
                            if (written < 0) throw writeFailure();
                            bytes += written;
                            n -= written;
                        }
                    },
                    -1, [&] { context.throwIfCancelled(); });
                const qint64 seconds = entry->modified.toSecsSinceEpoch();
                const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
                ::futimens(fd, times);
                if (::close(fd) != 0) throw writeFailure();
            } catch (...) {
                ::close(fd);
                throw;
            }
            ++count;
            doneBytes += static_cast<qint64>(entry->compressedSize);
            progress.setCompletedUnitCount(doneBytes);
            context.setStatus(QStringLiteral("Extracting ") + entry->name + QStringLiteral("…"));
        }
        for (const auto& [entry, components] : links) {
            context.throwIfCancelled();
            // A link's text is a path: anything longer than the system takes is refused.
            QByteArray text;
            try {
                text = extractZipEntry(*entry, password, source, 4096);
            } catch (const ZipError& error) {
                if (error.kind() != ZipError::Kind::corrupt || error.detail() != ZipError::Detail::oversized)
                    throw;
                continue;
            }
            if (root.makeContainedSymlink(QString::fromUtf8(text), components, linkNames)) ++count;
        }
        if (count == 0) throw OperationError::unsupportedInput(QStringLiteral("Archive is empty."));
        return OutputFile::primary(output.commit());
    } catch (const ZipError& error) {
        throw zipFailure(error, archivePath);
    }
}

// ---- ZIP inspect ----

ZINTU_OPERATION(ZipInspectOperation){
    .id = QStringLiteral("archive.zip-inspect"),
    .title = QStringLiteral("Inspect ZIP"),
    .icon = QStringLiteral("list.bullet.rectangle"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("zip contents"), QStringLiteral("list zip"),
                 QStringLiteral("inspect archive"), QStringLiteral("peek zip")},
    .canRun = acceptsZipArchives,
};

OutputFile ZipInspectOperation::process(const InputFile& input, OperationContext& context) {
    const QString archivePath = input.path();
    const QFileInfo info(archivePath);
    QList<ZipFileEntry> entries;
    try {
        entries = readZipEntries(ZipFileSource(archivePath));
    } catch (const ZipError& error) {
        throw zipFailure(error, archivePath);
    }
    context.throwIfCancelled();

    const QString rule = QString(60, QChar(0x2500));
    QStringList lines{QStringLiteral("Contents of ") + info.fileName(), rule,
                      QStringLiteral("Size        Compressed  Name")};
    quint64 totalSize = 0;
    quint64 totalCompressed = 0;
    int encrypted = 0;
    for (const ZipFileEntry& entry : entries) {
        if (entry.isDirectory) continue;
        totalSize += entry.uncompressedSize;
        totalCompressed += entry.compressedSize;
        if (entry.isEncrypted) ++encrypted;
        auto column = [](quint64 bytes) {
            return formatByteCount(qint64(bytes)).leftJustified(12, u' ', true);
        };
        lines.append(column(entry.uncompressedSize) + column(entry.compressedSize) +
                     (entry.isEncrypted ? QStringLiteral("🔒 ") : QString()) + entry.name);
    }
    const int saved = totalSize > 0
                          ? static_cast<int>(std::trunc(100.0 - static_cast<double>(totalCompressed) /
                                                                    static_cast<double>(totalSize) * 100.0))
                          : 0;
    lines.append(rule);
    QString summary = QString::number(entries.size()) + QStringLiteral(" entries · ") +
                      formatByteCount(qint64(totalSize)) + QStringLiteral(" → ") +
                      formatByteCount(qint64(totalCompressed)) + QStringLiteral(" (") +
                      QString::number(saved) + QStringLiteral("% smaller)");
    if (encrypted > 0)
        summary += QStringLiteral(" · 🔒 ") + QString::number(encrypted) + QStringLiteral(" encrypted (AES)");
    lines.append(summary);

    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(archivePath),
                        QStringLiteral("contents"), QStringLiteral("txt"));
    const QByteArray text = lines.join(u'\n').toUtf8();
    if (output.file().write(text) != text.size()) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(output.path()), output.file().errorString());
    }
    return OutputFile::primary(output.commit());
}

}  // namespace zintu
