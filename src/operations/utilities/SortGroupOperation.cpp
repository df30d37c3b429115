/*
 * Copies input files into a newly reserved "Sorted" folder, with one subfolder for each group that
 * turns up. The configuration holds the chosen grouping and exchanges it with the settings view as
 * a label. For each file, run turns that choice into a folder name through one of three helpers,
 * working from the content type, the modification month or the byte count, then makes the
 * subfolder and copies the file. The loop ends at the first operation error, and what becomes of
 * the folder then depends on whether a copy was already finished.
 */
#include "operations/utilities/SortGroupOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <cerrno>

namespace zintu {

namespace {

// Office, OpenDocument and e-book files and other documents that are neither text nor PDF.
bool isOtherDocument(const QString& mime) {
    static const QStringList prefixes{QStringLiteral("application/vnd.openxmlformats-officedocument."),
                                      QStringLiteral("application/vnd.oasis.opendocument."),
                                      QStringLiteral("application/msword"),
                                      QStringLiteral("application/vnd.ms-excel"),
                                      QStringLiteral("application/vnd.ms-powerpoint"),
                                      QStringLiteral("application/rtf"),
                                      QStringLiteral("application/epub+zip"),
                                      QStringLiteral("application/postscript"),
                                      QStringLiteral("application/vnd.apple.")};
    // Matched by prefix because several entries stand for whole families:
    // "application/vnd.oasis.opendocument.text" and
    // "application/vnd.oasis.opendocument.spreadsheet" both match the one OpenDocument entry.
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& p) { return mime.startsWith(p); });
}

// The first match wins, so the order of the tests decides where a type that fits several groups
// lands. Audio is asked before AudiovisualContent, which keeps a type conforming to both out of
// "Video".
QString typeGroupName(const InputFile& input) {
    const ContentType& type = input.contentType();
    if (type.conformsTo(UniformType::Image)) return QStringLiteral("Images");
    if (type.conformsTo(UniformType::Audio)) return QStringLiteral("Audio");
    if (type.conformsTo(UniformType::AudiovisualContent) || type.conformsTo(UniformType::Movie))
        return QStringLiteral("Video");
    if (type.conformsTo(UniformType::Archive) || type.conformsTo(UniformType::Zip) ||
        type.conformsTo(UniformType::GZip))
        return QStringLiteral("Archives");
    if (type.conformsTo(UniformType::PDF) || type.conformsTo(UniformType::Text) ||
        isOtherDocument(type.mimeName()))
        return QStringLiteral("Documents");
    // What no test above claimed is grouped by its extension, in upper case so that "ttf" and
    // "TTF" share one folder.
    const QString ext = OutputNaming::extension(input.fileName());
    return ext.isEmpty() ? QStringLiteral("Other") : ext.toUpper();
}

// The month of last modification in local time, padded so that names sort by date. A file changed
// on 31 January 2024 at 23:30 UTC gives "2024-02" on a machine one hour ahead of UTC.
QString dateGroupName(const InputFile& input) {
    struct stat st;
    if (::stat(QFile::encodeName(input.path()).constData(), &st) != 0) return QStringLiteral("Unknown date");
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::LocalTime);
    return QString::number(modified.date().year()).rightJustified(4, u'0') + u'-' +
           QString::number(modified.date().month()).rightJustified(2, u'0');
}

}  // namespace

QString SortGroupConfig::label(GroupBy groupBy) {
    switch (groupBy) {
        case GroupBy::type:
            return QStringLiteral("Type");
        case GroupBy::date:
            return QStringLiteral("Date");
        case GroupBy::size:
            return QStringLiteral("Size");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

// Matches against the same labels that groupByNames offers, so a changed label stays in step on
// both sides. An unknown name or the current one changes nothing and emits nothing.
void SortGroupConfig::setGroupByName(const QString& name) {
    for (GroupBy g : {GroupBy::type, GroupBy::date, GroupBy::size}) {
        if (label(g) == name && g != groupBy) {
            groupBy = g;
            Q_EMIT changed();
        }
    }
}

QStringList SortGroupConfig::groupByNames() const {
    return {label(GroupBy::type), label(GroupBy::date), label(GroupBy::size)};
}

// Each bound belongs to the larger class, and a megabyte is 1024 × 1024 bytes: 1,048,575 bytes is
// "Under 1 MB", 1,048,576 is already "1–10 MB".
QString sizeGroupName(qint64 bytes) {
    if (bytes < 1048576) return QStringLiteral("Under 1 MB");
    if (bytes < 10485760) return QStringLiteral("1–10 MB");
    if (bytes < 104857600) return QStringLiteral("10–100 MB");
    return QStringLiteral("Over 100 MB");
}

ZINTU_OPERATION(SortGroupOperation){
    .id = QStringLiteral("utility.sort-group"),
    .title = QStringLiteral("Sort & Group Files"),
    .icon = QStringLiteral("square.grid.3x3"),
    .category = OperationCategory::utility,
    .keywords = {QStringLiteral("sort"), QStringLiteral("group"), QStringLiteral("organize"),
                 QStringLiteral("sort files"), QStringLiteral("group files"), QStringLiteral("tidy")},
    .accepts = {.folders = false},
    .view = ZINTU_VIEW("SortGroupConfigView"),
    .badConfigReason = QStringLiteral("Bad sort config."),
};

// Needs at least one input, as the first one decides where the "Sorted" folder goes. That folder
// is reserved before the try block, so a failure to make it goes straight to the caller with
// nothing to undo.
OperationResult SortGroupOperation::run(const InputList& inputs, SortGroupConfig& config,
                                        OperationContext& context) {
    context.throwIfCancelled();
    const qsizetype n = inputs.size();
    Progress& progress = context.progress();
    progress.setTotalUnitCount(n);
    // Made at once, so that two runs never share one.
    const QString sorted =
        OutputNaming::reserveFolder(context.outputFolderFor(inputs.front()), QStringLiteral("Sorted"));
    QSet<QString> groups;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const InputFile& input = inputs[i];
        try {
            context.throwIfCancelled();
            context.setStatus(QStringLiteral("Sorting ") + input.fileName() + QStringLiteral("…"));
            QString group;
            switch (config.groupBy) {
                case SortGroupConfig::GroupBy::type:
                    group = typeGroupName(input);
                    break;
                case SortGroupConfig::GroupBy::date:
                    group = dateGroupName(input);
                    break;
                case SortGroupConfig::GroupBy::size:
                    group = sizeGroupName(input.size);
                    break;
            }
            struct stat st;
            // stat follows symbolic links, so a link to a regular file passes, while a folder,
            // pipe or device is turned away before its group folder is made.
            if (::stat(QFile::encodeName(input.path()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                throw OperationError::readFailed(input.url, QStringLiteral("not a regular file"));
            // By its bytes: a group named after an extension that is not UTF-8 keeps it.
            const QString folder = sorted + u'/' + group;
            // EEXIST is the normal answer from the second file of a group onwards.
            if (::mkdir(nativeFromPath(folder).constData(), 0777) != 0 && errno != EEXIST)
                throw OperationError::writeFailed(QUrl::fromLocalFile(folder),
                                                  QStringLiteral("Couldn't make the folder."));
            groups.insert(group);
            OutputWriter writer =
                OutputWriter::exactPath(OutputNaming::reserveExact(folder, input.fileName()));
            copyItem(input.path(), writer);
            writer.commit();
            // Counted only after the commit, so zero in the handler below means that no copy was
            // finished. The writer is local to the try block and already destroyed when that
            // handler runs.
            ++copied;
        } catch (const OperationError& error) {
            if (copied == 0) {
                // Nothing was sorted: the new folder holds at most empty group folders.
                removeTree(sorted);
                throw;
            }
            // The copies made so far stay, and the result lists them with the failure.
            OperationResult result;
            // If the third of five files fails, copied is 2, the result holds the folder and one
            // failure, and the last two files are never tried.
            result.outputs.append(OutputFile::primary(sorted));
            result.failures.append({QUuid::createUuid(), input.fileName(), error.userMessage()});
            result.summary = QStringLiteral("Sorted ") + quantity(copied, u"file") +
                             QStringLiteral(" into ") + fileNameOf(sorted) +
                             QStringLiteral(", then stopped at ") + input.fileName() + QStringLiteral(": ") +
                             error.userMessage();
            return result;
        }
        progress.setCompletedUnitCount(i + 1);
    }
    // Reached only when no file failed, so n equals copied here.
    const QString counts = QStringLiteral("Sorted ") + quantity(n, u"file") + QStringLiteral(" into ") +
                           quantity(groups.size(), u"group");
    context.setStatus(counts);
    OperationResult result;
    result.outputs.append(OutputFile::primary(sorted));
    result.summary = counts + u'.';
    return result;
}

}  // namespace zintu
