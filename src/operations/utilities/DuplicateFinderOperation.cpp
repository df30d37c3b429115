#include "operations/utilities/DuplicateFinderOperation.h"

#include "framework/ByteCount.h"
#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "operations/utilities/FileReading.h"
#include "platform/LocalNames.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace zintu {

namespace {

// Files are first told apart by size, then by a digest of their first bytes; only files that
// still look alike are read to the end. Equal full digests are what makes files identical.
constexpr qint64 kHeadBytes = 16 * 1024;

struct Candidate {
    qsizetype index;  // into the inputs
    qint64 size;
    quint64 device, inode;
};

QString lowerName(const InputFile& input) { return input.fileName().toLower(); }

// A file's path as the file system has it (the real file for an alias), written as the command
// line writes it: one line each, whatever the name holds (a line break is \x0a), and a byte that
// is not UTF-8 as \xNN, so that `printf '%b'` gives the path's bytes back.
QString shownPath(const InputFile& input) {
    return escapedForTerminal(QByteArrayView(nativeFromPath(input.path())));
}

}  // namespace

ZINTU_OPERATION(DuplicateFinderOperation){
    .id = QStringLiteral("utility.duplicates"),
    .title = QStringLiteral("Find Duplicate Files"),
    .icon = QStringLiteral("doc.on.doc"),
    .category = OperationCategory::utility,
    .keywords = {QStringLiteral("duplicates"), QStringLiteral("find duplicates"), QStringLiteral("dedupe"),
                 QStringLiteral("duplicate finder"), QStringLiteral("identical files")},
    .accepts = {.minimum = 2, .folders = false},
};

OperationResult DuplicateFinderOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    const qsizetype n = inputs.size();
    const QString openDetail = QStringLiteral("Couldn't open the file for reading.");

    // One file reached under two names (hard links) counts once. Sizes come from the status the
    // run starts with: a file is opened only when another shares its size, and then refused
    // unless it is a regular file.
    QList<Candidate> candidates;
    QSet<QPair<quint64, quint64>> seen;
    for (qsizetype i = 0; i < n; ++i) {
        context.throwIfCancelled();
        Candidate candidate{i, inputs[i].status.size, inputs[i].status.device, inputs[i].status.inode};
        if (!inputs[i].status.isRegularFile()) {
            // Whatever it is now, the open names it as the reader would meet it.
            const RegularFile file(inputs[i].path(), openDetail);
            candidate = {i, file.size(), file.device(), file.inode()};
        }
        if (seen.contains({candidate.device, candidate.inode})) continue;
        seen.insert({candidate.device, candidate.inode});
        candidates.append(candidate);
    }

    std::map<qint64, QList<qsizetype>> bySize;  // size -> positions in candidates
    for (qsizetype c = 0; c < candidates.size(); ++c) bySize[candidates[c].size].append(c);
    qint64 bytesToRead = 0;
    for (const auto& [size, members] : bySize)
        if (members.size() >= 2) bytesToRead += size * members.size();
    Progress& progress = context.progress();
    progress.setTotalUnitCount(std::max<qint64>(1, bytesToRead));
    qint64 bytesRead = 0;
    const auto onBlock = [&](qint64 bytes) {
        bytesRead += bytes;
        progress.setCompletedUnitCount(std::min(bytesRead, bytesToRead));
        context.throwIfCancelled();
    };
    const auto digestOf = [&](const Candidate& c, qint64 limit) {
        const InputFile& input = inputs[c.index];
        context.setStatus(QStringLiteral("Hashing ") + input.fileName() + QStringLiteral("…"));
        const RegularFile file(input.path(), openDetail);
        return streamHash(file.fd(), HashAlgorithm::sha256, input.url, limit, onBlock);
    };

    // digest -> members in input order; the groups keep the order in which they were first seen.
    QHash<QString, QList<qsizetype>> byDigest;
    QStringList digestOrder;
    const auto addToGroup = [&](const QString& digest, qsizetype candidate) {
        auto it = byDigest.find(digest);
        if (it == byDigest.end()) {
            digestOrder.append(digest);
            it = byDigest.insert(digest, {});
        }
        it->append(candidate);
    };
    for (const auto& [size, members] : bySize) {
        if (members.size() < 2) continue;
        if (size <= kHeadBytes) {
            for (qsizetype c : members) addToGroup(digestOf(candidates[c], -1), c);
            continue;
        }
        QHash<QString, QList<qsizetype>> byHead;
        QStringList headOrder;
        for (qsizetype c : members) {
            const QString head = digestOf(candidates[c], kHeadBytes);
            if (!byHead.contains(head)) headOrder.append(head);
            byHead[head].append(c);
        }
        for (const QString& head : headOrder) {
            const QList<qsizetype>& alike = byHead[head];
            if (alike.size() < 2) {
                bytesRead += size - kHeadBytes;  // never read to the end
                continue;
            }
            for (qsizetype c : alike) addToGroup(digestOf(candidates[c], -1), c);
        }
    }

    // Identical groups: largest first; equal sizes by where their first file stands in the inputs.
    QList<QList<qsizetype>> groups;  // input indexes
    qint64 reclaimable = 0;
    for (const QString& digest : digestOrder) {
        const QList<qsizetype>& members = byDigest[digest];
        if (members.size() < 2) continue;
        QList<qsizetype> indexes;
        for (qsizetype c : members) indexes.append(candidates[c].index);
        std::sort(indexes.begin(), indexes.end());
        groups.append(indexes);
        reclaimable += candidates[members.front()].size * (members.size() - 1);
    }
    std::sort(groups.begin(), groups.end(),
              [](const auto& a, const auto& b) { return a.front() < b.front(); });
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });

    qint64 redundant = 0;
    for (const auto& group : groups) redundant += group.size() - 1;

    QString report =
        QStringLiteral("Duplicate File Report\nScanned ") + quantity(n, u"file") + QStringLiteral(".\n");
    if (groups.isEmpty()) {
        report += QStringLiteral("No duplicate files found.\n");
    } else {
        report += QStringLiteral("Summary: ") + quantity(groups.size(), u"group") + QStringLiteral(", ") +
                  quantity(redundant, u"redundant file") + QStringLiteral(", ") +
                  formatByteCount(reclaimable) +
                  QStringLiteral(" reclaimable.\n\nIdentical files (same content):\n");
        for (qsizetype k = 0; k < groups.size(); ++k) {
            report += QStringLiteral("\nGroup ") + QString::number(k + 1) + QStringLiteral(" — ") +
                      QString::number(groups[k].size()) + QStringLiteral(" identical copies:\n");
            for (qsizetype i : groups[k]) report += QStringLiteral("  • ") + shownPath(inputs[i]) + u'\n';
        }
        // Names shared by files that are not exactly one identical group.
        std::map<QString, QList<qsizetype>> byName;
        for (const Candidate& c : candidates) byName[lowerName(inputs[c.index])].append(c.index);
        QSet<QList<qsizetype>> groupSets(groups.begin(), groups.end());
        QString conflicts;
        for (auto& [name, indexes] : byName) {
            if (indexes.size() < 2) continue;
            std::sort(indexes.begin(), indexes.end());
            if (groupSets.contains(indexes)) continue;
            conflicts += QStringLiteral("\n  ") + escapedForTerminal(name) + QStringLiteral(":\n");
            for (qsizetype i : indexes) conflicts += QStringLiteral("    • ") + shownPath(inputs[i]) + u'\n';
        }
        if (!conflicts.isEmpty())
            report += QStringLiteral("\nSame filename, different content (review manually):\n") + conflicts;
    }

    OutputWriter writer(context.outputFolderFor(inputs.front()), QStringLiteral("Duplicates"),
                        QStringLiteral("report"), QStringLiteral("txt"));
    const QByteArray bytes = report.toUtf8();
    writer.write(bytes);
    const QString path = writer.commit();
    progress.setCompletedUnitCount(progress.totalUnitCount());

    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    if (groups.isEmpty()) {
        context.setStatus(QStringLiteral("No duplicates found"));
        result.summary = QStringLiteral("No duplicate files found among ") + quantity(n, u"file") + u'.';
    } else {
        const QString found = QStringLiteral("Found ") + quantity(groups.size(), u"duplicate group");
        context.setStatus(found);
        result.summary =
            found + QStringLiteral(" (") + quantity(redundant, u"redundant file") + QStringLiteral(").");
    }
    return result;
}

}  // namespace zintu
