#include "operations/pdf/PDFPasswordOperations.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/pdf/PdfHelpers.h"
#include "operations/pdf/QpdfSupport.h"

namespace zintu {

std::unique_ptr<PDFPasswordConfig> makePasswordConfig(const InputList&) {
    return std::make_unique<PDFPasswordConfig>();
}

ZINTU_OPERATION(PDFEncryptOperation){
    .id = QStringLiteral("pdf.encrypt"),
    .title = QStringLiteral("Protect PDF"),
    .icon = QStringLiteral("lock"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("password protect"), QStringLiteral("encrypt pdf"),
                 QStringLiteral("lock pdf"), QStringLiteral("add password")},
    .canRun = [](const InputList& inputs) { return acceptsPDFs(inputs); },
    .view = ZINTU_VIEW("PDFEncryptConfigView"),
};

OutputFile PDFEncryptOperation::process(const InputFile& input, const PDFPasswordConfig& config,
                                        OperationContext& context) {
    const std::string password = config.password.toStdString();
    if (password.empty()) throw OperationError::unsupportedInput(QStringLiteral("Enter a password first."));

    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    if (opened.status == pdf::OpenStatus::needsPassword) {
        throw OperationError::unsupportedInput(input.fileName() +
                                               QStringLiteral(" is already password-protected."));
    }
    if (!opened.pdf) throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    if (const QString problem = pdf::pagesProblem(opened, input.fileName()); !problem.isEmpty())
        throw OperationError::unsupportedInput(problem);

    const QString path = pdf::writePdf(
        *opened.pdf, context.outputFolderFor(input), OutputNaming::stem(input.path()),
        QStringLiteral("protected"), context, QStringLiteral("Couldn't encrypt the PDF"),
        [&password](QPDFWriter& writer) {
            // Whoever knows the password is the owner too, so every permission stays granted.
            writer.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true, true,
                                             true, qpdf_r3p_full, true);
        },
        password, false, &context.progress());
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
    .canRun = [](const InputList& inputs) { return acceptsPDFs(inputs); },
    .view = ZINTU_VIEW("PDFUnlockConfigView"),
};

OutputFile PDFUnlockOperation::process(const InputFile& input, const PDFPasswordConfig& config,
                                       OperationContext& context) {
    const std::string password = config.password.toStdString();
    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    if (opened.status == pdf::OpenStatus::needsPassword) {
        if (password.empty()) {
            // Nobody typed a wrong password: say what the file needs, and where it can be given.
            throw OperationError::unsupportedInput(
                input.fileName() + (context.isHeadless()
                                        ? QStringLiteral(" needs a password: open it in the window.")
                                        : QStringLiteral(" needs a password: type it in first.")));
        }
        // The user password or the owner password opens it.
        opened = pdf::tryOpenPdf(input.path(), password);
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
    const QString path = pdf::writePdf(
        *opened.pdf, context.outputFolderFor(input), OutputNaming::stem(input.path()),
        QStringLiteral("unlocked"), context, QStringLiteral("PDF write failed"),
        [](QPDFWriter& writer) { writer.setPreserveEncryption(false); }, {}, false, &context.progress());
    context.setStatus(QStringLiteral("Unlocked ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
