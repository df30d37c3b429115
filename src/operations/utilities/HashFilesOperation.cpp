/*
 * Hashes an input's whole content and writes the digest, with the input's name, as a one-line text
 * report. The config holds the algorithm picked by its label, process() hands it to hashFile(),
 * and checksumLine() lays out the result. The report's writer is made after the hash is complete,
 * so a failed read or a cancelled hash begins no report.
 */
#include "operations/utilities/HashFilesOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"

namespace zintu {

// An unknown label, or the one already chosen, returns early, so changed() is emitted for a real
// change alone.
void HashFilesConfig::setAlgorithmName(const QString& name) {
    const std::optional<HashAlgorithm> chosen = hashAlgorithmFromLabel(name);
    if (!chosen || *chosen == algorithm) return;
    algorithm = *chosen;
    Q_EMIT changed();
}

// The labels come from hashAlgorithmLabel(), so setAlgorithmName() can map a picked one back.
QStringList HashFilesConfig::algorithmNames() const {
    QStringList names;
    for (HashAlgorithm a :
         {HashAlgorithm::sha256, HashAlgorithm::sha1, HashAlgorithm::sha512, HashAlgorithm::md5})
        names.append(hashAlgorithmLabel(a));
    return names;
}

QString checksumLine(const QString& hex, const QString& fileName) {
    // A raw line feed in the name would break the entry over two lines, so such names take the
    // escaped form below.
    if (!fileName.contains(u'\\') && !fileName.contains(u'\n') && !fileName.contains(u'\r'))
        return hex + QStringLiteral("  ") + fileName + u'\n';
    QString escaped;
    escaped.reserve(fileName.size() + 8);
    for (const QChar c : fileName) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    // The leading backslash marks the name as escaped: digest H and name a\b give \H, two spaces,
    // then a\\b.
    return u'\\' + hex + QStringLiteral("  ") + escaped + u'\n';
}

ZINTU_OPERATION(HashFilesOperation){
    .id = QStringLiteral("text.hash-files"),
    .title = QStringLiteral("Hash Files"),
    .icon = QStringLiteral("number.square"),
    .category = OperationCategory::text,
    .keywords = {QStringLiteral("hash"), QStringLiteral("checksum"), QStringLiteral("sha256"),
                 QStringLiteral("sha1"), QStringLiteral("sha512"), QStringLiteral("md5"),
                 QStringLiteral("digest"), QStringLiteral("fingerprint")},
    .accepts = {.folders = false},
    .view = ZINTU_VIEW("HashFilesConfigView"),
    .badConfigReason = QStringLiteral("Bad hashing options."),
};

FileResult HashFilesOperation::process(const InputFile& input, const HashFilesConfig& config,
                                       OperationContext& context) {
    context.throwIfCancelled();
    const HashAlgorithm algorithm = config.algorithm;
    const QString name = input.fileName();
    context.setStatus(QStringLiteral("Hashing ") + name + QStringLiteral("…"));
    // Passing the context lets hashFile() report progress and throw between blocks on a cancel.
    const QString hex = hashFile(input.path(), algorithm, &context);
    // The name's own bytes, as sha256sum writes and reads them: one that is not UTF-8 still verifies.
    const QByteArray text = nativeFromName(checksumLine(hex, name));
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("checksums"), QStringLiteral("txt"));
    writer.write(text);
    const QString path = writer.commit();
    context.setStatus(hashAlgorithmLabel(algorithm) + QStringLiteral(": ") + name);
    return OutputFile::primary(path);
}

}  // namespace zintu
