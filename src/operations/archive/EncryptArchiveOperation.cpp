/*
 * Packs the run's inputs into one password-protected archive, in one of the two formats held by
 * the config. The config's setters share a single change signal, on which the view's format label,
 * help line and password problem all depend, and one password test answers both the view and the
 * run. A run checks the password, then the inputs, and then either hands everything to the Apple
 * Archive packer with a key derived from the password or builds the ZIP here through ArchiveBuild.
 */
#include "operations/archive/EncryptArchiveOperation.h"

#include "archive/AAEncryption.h"
#include "archive/ArchiveBuild.h"
#include "framework/OperationError.h"
#include "operations/archive/AppleArchiveOperations.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace zintu {

void EncryptArchiveConfig::setPassword(const QString& password) {
    if (m_password == password) return;
    m_password = password;
    Q_EMIT changed();
}

void EncryptArchiveConfig::setFormat(Format format) {
    if (m_format == format) return;
    m_format = format;
    Q_EMIT changed();
}

// A text that is no label leaves the format as it was and sends no signal.
void EncryptArchiveConfig::setFormatName(const QString& name) {
    if (const auto format = fromRawValue(name)) setFormat(*format);
}

QString EncryptArchiveConfig::rawValue(Format format) {
    return format == Format::zip ? QStringLiteral("ZIP (AES-256)") : QStringLiteral("Apple Encrypted");
}

// The match is with the exact label: "ZIP (AES-256)" gives zip, while "zip" gives nothing.
// Rewording a label in rawValue therefore also changes what is accepted here.
std::optional<EncryptArchiveConfig::Format> EncryptArchiveConfig::fromRawValue(const QString& text) {
    if (text == rawValue(Format::zip)) return Format::zip;
    if (text == rawValue(Format::aea)) return Format::aea;
    return std::nullopt;
}

QString EncryptArchiveConfig::helpText(Format format) {
    // unzip and Python's zipfile cannot open AES entries, so the promise names the tools that can.
    return format == Format::zip
               ? QStringLiteral(
                     "Standard AES-256 ZIP — opens with the password in 7-Zip, bsdtar and file managers "
                     "that use libarchive.")
               : QStringLiteral(
                     "Apple Encrypted Archive — opens with Extract Apple Archive and the password.");
}

QString EncryptArchiveConfig::shortPasswordText() {
    return QStringLiteral("Choose a password of at least 4 characters.");
}

QString EncryptArchiveConfig::passwordProblem() const {
    return EncryptArchiveOperation::isAcceptablePassword(m_password) ? QString() : shortPasswordText();
}

ZINTU_OPERATION(EncryptArchiveOperation){
    .id = QStringLiteral("archive.encrypt"),
    .title = QStringLiteral("Password-Protect"),
    .icon = QStringLiteral("lock.doc"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("encrypt"), QStringLiteral("password protect"),
                 QStringLiteral("password zip"), QStringLiteral("aes zip"), QStringLiteral("secure archive"),
                 QStringLiteral("lock files")},
    .view = ZINTU_VIEW("EncryptArchiveConfigView"),
};

// The finder starts at position 0, so each step to a boundary closes one character: "abcd" stops
// at 1, 2, 3 and 4 and then gives -1, a count of 4, which passes. An empty password counts 0.
bool EncryptArchiveOperation::isAcceptablePassword(const QString& password) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, password);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) ++count;
    return count >= 4;
}

OperationResult EncryptArchiveOperation::run(const InputList& inputs, EncryptArchiveConfig& config,
                                             OperationContext& context) {
    context.throwIfCancelled();
    const QString password = config.password();
    // Tested before the inputs, so a short password is the refusal given even when there is also
    // nothing to encrypt.
    if (!isAcceptablePassword(password))
        throw OperationError::unsupportedInput(EncryptArchiveConfig::shortPasswordText());
    if (inputs.isEmpty()) throw OperationError::unsupportedInput(QStringLiteral("Nothing to encrypt."));
    if (config.format() == EncryptArchiveConfig::Format::aea) {
        context.setStatus(QStringLiteral("Encrypting…"));
        return AppleArchiveCreateOperation::makeArchive(
            inputs, QStringLiteral("encrypted"), QStringLiteral("aea"), deriveArchiveKey(password),
            QStringLiteral("Nothing to encrypt."), QStringLiteral("Encrypted "), context);
    }

    const ArchiveBuild::Placement placement = ArchiveBuild::placementFor(inputs, context);
    ArchiveBuild build(placement.folder, placement.stem, QStringLiteral("encrypted"), password, context);
    build.addInputs(inputs, QStringLiteral("Encrypting "));
    // There were inputs, but perhaps none became an entry; without this check an archive holding
    // nothing would be finished and reported as a success.
    if (build.count() < 1) throw OperationError::unsupportedInput(QStringLiteral("Nothing to encrypt."));
    const QString path = build.finish();
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = QStringLiteral("Encrypted ") + fileNameOf(path) + QStringLiteral(" (") +
                     build.countText() + QStringLiteral(", AES-256)") + build.failureNote();
    // Files left out do not fail the run: they are listed here and noted in the summary, beside
    // the finished archive.
    result.failures = build.failures();
    return result;
}

}  // namespace zintu
