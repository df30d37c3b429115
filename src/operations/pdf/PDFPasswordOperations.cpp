/*
 * Writes password-protected copies of PDFs, and copies with the password taken off. Both
 * operations share one configuration type: a factory fills it before the run, problem() tells the
 * view what still stands in the way, and process() reads the typed password from it. Each
 * process() opens the input, throws an OperationError for what it can't handle, and only then
 * writes through pdf::writePdf. A file that needs a password ends a protect run, but sends an
 * unlock run to a second open with that password.
 */
#include "operations/pdf/PDFPasswordOperations.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"

namespace zintu {

QString PDFPasswordConfig::emptyPasswordText() { return QStringLiteral("Enter a password first."); }

QString PDFPasswordConfig::needsPasswordText(const QString& fileName, bool headless) {
    return fileName + (headless ? QStringLiteral(" needs a password: open it in the window.")
                                : QStringLiteral(" needs a password: type it in first."));
}

// Checks only that something was typed, not that it is right: a wrong password shows up when the
// unlock run tries it. Passes false for `headless` because this text is for the view, where a
// password can be typed.
QString PDFPasswordConfig::problem() const {
    if (!password.isEmpty()) return {};
    if (passwordRequired) return emptyPasswordText();
    if (!lockedFileName.isEmpty()) return needsPasswordText(lockedFileName, false);
    return {};
}

// The inputs are ignored and no file is opened, since protecting needs a password whatever they
// hold.
std::unique_ptr<PDFPasswordConfig> makePasswordConfig(const InputList&) {
    auto config = std::make_unique<PDFPasswordConfig>();
    config->passwordRequired = true;
    return config;
}

std::unique_ptr<PDFPasswordConfig> makeUnlockConfig(const InputList& inputs) {
    auto config = std::make_unique<PDFPasswordConfig>();
    // The configuration is made as the panel opens: a long list is only looked into at its start,
    // the rest is left to the run, which says the same of each file that needs a password.
    constexpr qsizetype kProbed = 16;
    // With 40 inputs only indexes 0 to 15 are opened, and the loop stops at the first locked one.
    // An empty list leaves lockedFileName empty, so problem() has nothing to report.
    for (qsizetype i = 0; i < std::min(inputs.size(), kProbed); ++i) {
        const ScopedAccess access(inputs[i].path());
        // An unreadable file is passed over here; process() reports it when its turn comes.
        if (pdf::tryOpenPdf(inputs[i].path()).status == pdf::OpenStatus::needsPassword) {
            config->lockedFileName = inputs[i].fileName();
            break;
        }
    }
    return config;
}

ZINTU_OPERATION(PDFEncryptOperation){
    .id = QStringLiteral("pdf.encrypt"),
    .title = QStringLiteral("Protect PDF"),
    .icon = QStringLiteral("lock"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("password protect"), QStringLiteral("encrypt pdf"),
                 QStringLiteral("lock pdf"), QStringLiteral("add password")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFEncryptConfigView"),
};

FileResult PDFEncryptOperation::process(const InputFile& input, const PDFPasswordConfig& config,
                                        OperationContext& context) {
    // Converted to UTF-8, so "é" takes two bytes. The configure lambda below captures this string
    // by reference, so it has to outlive the write.
    const std::string password = config.password.toStdString();
    // problem() only informs the view, so the run checks for itself, before it opens the file.
    if (password.empty()) throw OperationError::unsupportedInput(PDFPasswordConfig::emptyPasswordText());

    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    if (opened.status == pdf::OpenStatus::needsPassword) {
        throw OperationError::unsupportedInput(input.fileName() +
                                               QStringLiteral(" is already password-protected."));
    }
    // The locked case is already handled, so a missing document here means any other failure to
    // open. This has to come before `*opened.pdf` is used.
    if (!opened.pdf) throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    if (const QString problem = pdf::pagesProblem(opened, input.fileName()); !problem.isEmpty())
        throw OperationError::unsupportedInput(problem);

    const QString path = pdf::writePdf(
        *opened.pdf, context.outputFolderFor(input), OutputNaming::stem(input.path()),
        QStringLiteral("protected"), context, QStringLiteral("Couldn't encrypt the PDF"),
        {.configure =
             [&password](QPDFWriter& writer) {
                 // Whoever knows the password is the owner too, so every permission stays granted.
                 writer.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true,
                                                  true, true, qpdf_r3p_full, true);
             },
         .password = password,
         .progress = &context.progress()});
    context.setStatus(QStringLiteral("Protected ") + input.fileName());
    return OutputFile::primary(path);
}

ZINTU_OPERATION(PDFUnlockOperation){
    .id = QStringLiteral("pdf.unlock"),
    .title = QStringLiteral("Remove PDF Password"),
    .icon = QStringLiteral("lock.open"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("unlock pdf"), QStringLiteral("remove password"),
                 QStringLiteral("decrypt pdf")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFUnlockConfigView"),
};

FileResult PDFUnlockOperation::process(const InputFile& input, const PDFPasswordConfig& config,
                                       OperationContext& context) {
    const std::string password = config.password.toStdString();
    // Tried without the password first, so a batch can mix locked and open files: the typed
    // password is used only where one is needed.
    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    if (opened.status == pdf::OpenStatus::needsPassword) {
        if (password.empty()) {
            // Nobody typed a wrong password: say what the file needs, and where it can be given.
            throw OperationError::unsupportedInput(
                PDFPasswordConfig::needsPasswordText(input.fileName(), context.isHeadless()));
        }
        // The user password or the owner password opens it.
        opened = pdf::tryOpenPdf(input.path(), password);
        // `opened` now holds the second attempt, so the same status means the password was wrong.
        // Any other failure falls through to the checks below.
        if (opened.status == pdf::OpenStatus::needsPassword) {
            throw OperationError::unsupportedInput(QStringLiteral("Wrong password for ") + input.fileName() +
                                                   u'.');
        }
    }
    if (!opened.pdf) throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    if (const QString problem = pdf::pagesProblem(opened, input.fileName()); !problem.isEmpty())
        throw OperationError::unsupportedInput(problem);

    // The whole document is written decrypted: outline, document information and form data
    // stay, only the password goes.
    const QString path =
        pdf::writePdf(*opened.pdf, context.outputFolderFor(input), OutputNaming::stem(input.path()),
                      QStringLiteral("unlocked"), context, QStringLiteral("PDF write failed"),
                      {.configure = [](QPDFWriter& writer) { writer.setPreserveEncryption(false); },
                       .progress = &context.progress()});
    // A file that opened without a password gets here too, with its own "unlocked" copy.
    context.setStatus(QStringLiteral("Unlocked ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
