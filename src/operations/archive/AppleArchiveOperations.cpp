/*
 * Packs a batch of inputs into one Apple Archive, and unpacks such archives, plain or encrypted,
 * each into a folder of its own. Creation goes through makeArchive, which takes the key, the
 * naming and the wording from its caller. Extraction takes its password from
 * AppleArchiveExtractConfig and goes by the file's name to decide whether a key is derived at all.
 * Both write through an OutputWriter and commit only once the archive code has returned without an
 * error. Errors of that code are turned into OperationError sentences here.
 */
#include "operations/archive/AppleArchiveOperations.h"

#include "archive/AAEncryption.h"
#include "archive/AppleArchive.h"
#include "archive/ArchiveBuild.h"
#include "archive/ArchiveLimits.h"
#include "archive/ArchivePaths.h"
#include "archive/ByteReader.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <QFileInfo>
#include <QUrl>

namespace zintu {

namespace {

// Goes by the last ending alone, in any case, and doesn't open the file: "Backup.AEA" counts as
// encrypted, "backup.aea.aar" doesn't.
bool isEncryptedName(const QString& path) {
    return QFileInfo(path).suffix().toLower() == QLatin1String("aea");
}

}  // namespace

// An unchanged password emits nothing, so a view that writes back the value it has just read sets
// off no further round of updates.
void AppleArchiveExtractConfig::setPassword(const QString& password) {
    if (m_password == password) return;
    m_password = password;
    Q_EMIT changed();
}

// One encrypted name among the inputs is enough, even when the others are plain archives; an empty
// list needs no password.
bool AppleArchiveExtractConfig::needsPassword(const QStringList& inputPaths) {
    return std::any_of(inputPaths.begin(), inputPaths.end(), isEncryptedName);
}

// ---- create ----

ZINTU_OPERATION(AppleArchiveCreateOperation){
    .id = QStringLiteral("archive.aar-create"),
    .title = QStringLiteral("Create Apple Archive"),
    .icon = QStringLiteral("archivebox.fill"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("aar"), QStringLiteral("apple archive"), QStringLiteral("lzfse"),
                 QStringLiteral("create aar")},
};

// Writes all inputs into a single archive. A key makes it an encrypted one and std::nullopt a
// plain one, so a caller must choose an extension that fits: extraction decides by the name
// whether to use a key.
OperationResult AppleArchiveCreateOperation::makeArchive(const InputList& inputs, const QString& suffix,
                                                         const QString& extension,
                                                         const std::optional<QByteArray>& key,
                                                         const QString& nothingText, const QString& verb,
                                                         OperationContext& context) {
    if (inputs.isEmpty()) throw OperationError::unsupportedInput(nothingText);
    const ArchiveBuild::Placement placement = ArchiveBuild::placementFor(inputs, context);
    OutputWriter output(placement.folder, placement.stem, suffix, extension);
    AppleArchiveWriteResult written;
    try {
        written = writeAppleArchive(inputs, output, key, context);
    } catch (const AppleArchiveError& error) {
        // The detail is kept as bytes in the error and read as UTF-8 for the message.
        throw OperationError::engineFailed(QStringLiteral("encode"), QString::fromUtf8(error.detail));
    }
    // Inputs were given, yet none of them became an entry. This has to come before commit, or an
    // empty archive would be delivered as a result.
    if (written.entryCount == 0) throw OperationError::unsupportedInput(nothingText);
    const QString path = output.commit();
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    // Inputs that failed don't undo the archive as long as one entry was written: they are told in
    // the summary and also listed in the result.
    result.summary = verb + fileNameOf(path) + ArchiveBuild::failureNote(written.failures);
    result.failures = written.failures;
    return result;
}

OperationResult AppleArchiveCreateOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    context.setStatus(QStringLiteral("Archiving…"));
    return makeArchive(inputs, QStringLiteral("archive"), QStringLiteral("aar"), std::nullopt,
                       QStringLiteral("Nothing to compress."), QStringLiteral("Created "), context);
}

// ---- extract ----

ZINTU_OPERATION(AppleArchiveExtractOperation){
    .id = QStringLiteral("archive.aar-extract"),
    .title = QStringLiteral("Extract Apple Archive"),
    .icon = QStringLiteral("arrow.up.bin.fill"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("extract aar"), QStringLiteral("extract aea"),
                 QStringLiteral("decrypt archive"), QStringLiteral("open apple archive")},
    .accepts = {.kinds = {{.nameEndings = {QStringLiteral(".aar"), QStringLiteral(".aea")}}}},
    .view = ZINTU_VIEW("AppleArchiveExtractConfigView"),
};

namespace {

// What is wrong with a damaged archive, said after its name.
QString damageAfterName(AppleArchiveError::Kind kind) {
    // Two kinds are settled by archiveFailure before it calls this: notEncrypted, and wrongKey
    // when the name ends in .aea. So wrongKey here means that a file without that ending turned
    // out to be encrypted. The switch has no default, which lets a compiler that checks enum
    // switches point out a kind added later.
    switch (kind) {
        case AppleArchiveError::Kind::wrongKey:
            return QStringLiteral(" is encrypted, but its name doesn’t end in .aea.");
        case AppleArchiveError::Kind::notAnArchive:
            return QStringLiteral(" isn’t an Apple Archive.");
        case AppleArchiveError::Kind::cutShort:
            return QStringLiteral(" is cut short: it ends before its last entry does.");
        case AppleArchiveError::Kind::badHeader:
            return QStringLiteral(" is damaged: a header in it doesn’t make sense.");
        case AppleArchiveError::Kind::unsupportedCompression:
            return QStringLiteral(" is compressed with a method Zintu can’t unpack.");
        case AppleArchiveError::Kind::badBlock:
            return QStringLiteral(" is damaged: a block of its compressed data can’t be unpacked.");
        case AppleArchiveError::Kind::badChecksum:
            return QStringLiteral(" is damaged: its checksum doesn’t match.");
        case AppleArchiveError::Kind::notEncrypted:
        case AppleArchiveError::Kind::damaged:
            break;
    }
    return QStringLiteral(" is damaged.");
}

// The sentence for an archive that could not be read, and what is wrong with it.
OperationError archiveFailure(const AppleArchiveError& error, const QString& archive, bool encrypted) {
    // Comes first because neither the password nor damage is to blame: the file bears the
    // encrypted ending but isn't encrypted.
    if (error.kind == AppleArchiveError::Kind::notEncrypted)
        return OperationError::unsupportedInput(QStringLiteral("This isn't an encrypted archive."));
    const QString failed = encrypted ? QStringLiteral("Wrong password, or the archive is damaged.")
                                     : QStringLiteral("Couldn't read the archive.");
    // With a password given, a key that opens nothing is the password's fault, not the file's.
    if (error.kind == AppleArchiveError::Kind::wrongKey && encrypted)
        return OperationError::unsupportedInput(failed);
    // Joins the general sentence, the file's name and the particular damage. For "photos.aar" with
    // cutShort this gives "Couldn't read the archive. photos.aar is cut short: it ends before its
    // last entry does."
    return OperationError::unsupportedInput(failed + u' ' + archive + damageAfterName(error.kind));
}

}  // namespace

FileResult AppleArchiveExtractOperation::process(const InputFile& input,
                                                 const AppleArchiveExtractConfig& config,
                                                 OperationContext& context) {
    const QString password = config.password();
    const QString archive = fileNameOf(input.path());
    const bool encrypted = isEncryptedName(input.path());
    // Asked before the extraction folder is made, so a forgotten password leaves nothing behind. A
    // plain archive passes without one.
    if (encrypted && password.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Enter the archive password."));
    OutputWriter output = makeExtractionFolder(context.outputFolderFor(input), input.path());
    context.setStatus(QStringLiteral("Extracting ") + archive + QStringLiteral("…"));
    // The key is derived for encrypted names only. A password entered for a mixed batch therefore
    // has no effect on its plain archives.
    const std::optional<QByteArray> key =
        encrypted ? std::optional<QByteArray>(deriveArchiveKey(password)) : std::nullopt;
    AppleArchiveExtraction extraction;
    try {
        // Entries are unpacked under the writer's temporary path. An exception from here skips the
        // commit below, so a half-unpacked folder isn't delivered as the result.
        extraction = extractAppleArchive(input.path(), output.temporaryPath(), key, context);
    } catch (const ExpansionError&) {
        throw expandsTooMuch(archive);
    } catch (const AppleArchiveError& error) {
        throw archiveFailure(error, archive, encrypted);
    }
    FileResult made = OutputFile::primary(output.commit());
    // Entries that couldn't be taken out don't fail the archive: the folder is still delivered,
    // and each of them is listed with its reason under the archive's name.
    for (const auto& [entry, reason] : extraction.leftOut)
        made.leftOut.append(leftOutEntry(archive, entry, reason));
    return made;
}

// Leaves the wording to the helper for left-out entries; the list in the unnamed last parameter
// plays no part in it.
void AppleArchiveExtractOperation::summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                                             const QStringList&) const {
    summarizeLeftOutEntries(result, leftOut, false);
}

}  // namespace zintu
