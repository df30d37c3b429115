#include "operations/contacts/EmailOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/contacts/MimeMessage.h"

#include <QDir>
#include <QFile>

namespace zintu {

namespace {

QString messageText(const ParsedEmail& message) {
    return QStringList{QStringLiteral("From: ") + message.from,
                       QStringLiteral("To: ") + message.to,
                       QStringLiteral("Subject: ") + message.subject,
                       QStringLiteral("Date: ") + message.date,
                       QString(),
                       message.body}
        .join(u'\n');
}

}  // namespace

QString uniqueAttachmentName(const QString& fileName, QSet<QString>& used) {
    // Told apart without regard to case, for file systems that don't.
    const QString name =
        OutputNaming::firstFree(OutputNaming::fromOutside(fileName, QStringLiteral("attachment")),
                                [&](const QString& candidate) { return used.contains(candidate.toLower()); });
    used.insert(name.toLower());
    return name;
}

ZINTU_OPERATION(EMLExtractOperation){
    .id = QStringLiteral("contacts.eml-extract"),
    .title = QStringLiteral("Email (.eml) Extractor"),
    .icon = QStringLiteral("envelope"),
    .category = OperationCategory::contacts,
    .keywords = {QStringLiteral("eml"), QStringLiteral("email extractor"),
                 QStringLiteral("extract attachments"), QStringLiteral("open eml"),
                 QStringLiteral("message")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("eml")}}}, .folders = false},
};

FileResult EMLExtractOperation::process(const InputFile& input, OperationContext& context) {
    QFile file(input.path());
    if (!file.open(QIODevice::ReadOnly)) throw OperationError::readFailed(input.url, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw OperationError::readFailed(input.url, file.errorString());
    const ParsedEmail message = parseEmail(bytes);
    if (message.tooDeep)
        throw OperationError::unsupportedInput(
            input.fileName() + QStringLiteral(" nests its parts more than ") +
            QString::number(kMaxMimeDepth) + QStringLiteral(" levels deep."));

    // The folder gets its name only once everything is in it: a failed or cancelled message leaves
    // no half-filled folder behind.
    OutputWriter folder(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("email"), QString(), OutputWriter::Kind::Directory);
    const QDir inside(folder.temporaryPath());
    OutputWriter::writeNewFile(inside.filePath(QStringLiteral("message.txt")), messageText(message).toUtf8());
    QSet<QString> used{QStringLiteral("message.txt")};
    for (const ParsedEmail::Attachment& attachment : message.attachments) {
        context.throwIfCancelled();
        OutputWriter::writeNewFile(inside.filePath(uniqueAttachmentName(attachment.filename, used)),
                                   attachment.data);
    }
    FileResult made = OutputFile::primary(folder.commit());
    const qsizetype count = message.attachments.size();
    context.setStatus(QStringLiteral("Extracted message + ") + QString::number(count) +
                      (count == 1 ? QStringLiteral(" attachment") : QStringLiteral(" attachments")));
    return made;
}

}  // namespace zintu
