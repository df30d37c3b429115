#include "operations/contacts/EmailOperation.h"

#include "framework/DisplayText.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/contacts/MimeMessage.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <optional>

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

namespace {

// Each attachment written into the folder as its part is read, a mebibyte at a time.
class FolderAttachments final : public AttachmentSink {
public:
    FolderAttachments(OutputWriter& folder, OperationContext& context)
        : m_folder(folder), m_context(context) {}

    void begin(const QString& filename) override {
        m_context.throwIfCancelled();
        m_name = uniqueAttachmentName(filename, m_used);
        m_file.emplace(m_folder.createInside(m_name));
        ++m_count;
    }
    void data(QByteArrayView bytes) override {
        m_pending.append(bytes);
        if (m_pending.size() >= kPiece) flush();
    }
    void restart() override {
        m_pending.clear();
        const QString path = m_file->path();
        m_file.reset();
        if (!QFile::remove(path)) throw OperationError::writeFailed(QUrl::fromLocalFile(path), errno);
        m_file.emplace(m_folder.createInside(m_name));
    }
    void end() override {
        flush();
        m_file->close();
        m_file.reset();
    }

    qsizetype count() const { return m_count; }

private:
    static constexpr qsizetype kPiece = 1 << 20;
    void flush() {
        m_file->write(m_pending);
        m_pending.clear();
    }

    OutputWriter& m_folder;
    OperationContext& m_context;
    QSet<QString> m_used{QStringLiteral("message.txt")};
    QString m_name;
    std::optional<OutputWriter::FileInside> m_file;
    QByteArray m_pending;
    qsizetype m_count = 0;
};

}  // namespace

FileResult EMLExtractOperation::process(const InputFile& input, OperationContext& context) {
    // Read a mebibyte at a time from the one file opened here, Base64 that does not decode read
    // again from it.
    const OpenedFile file(input.path());
    constexpr qint64 kPiece = 1 << 20;
    QByteArray piece(kPiece, Qt::Uninitialized);

    // The folder gets its name only once everything is in it: a failed or cancelled message leaves
    // no half-filled folder behind. Each attachment is written as its part is read.
    OutputWriter folder(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("email"), QString(), OutputWriter::Kind::Directory);
    FolderAttachments attachments(folder, context);
    EmailReader reader(
        attachments,
        [&](qint64 from, qint64 to, const std::function<void(QByteArrayView)>& hand) {
            QByteArray again(std::min(kPiece, to - from), Qt::Uninitialized);
            for (qint64 at = from; at < to;) {
                const qint64 n = file.read(at, again.data(), std::min<qint64>(again.size(), to - at));
                if (n <= 0)
                    throw OperationError::readFailed(input.url, QStringLiteral("The file was cut short."));
                hand(QByteArrayView(again).first(n));
                at += n;
            }
        },
        input.fileName());
    const auto tooDeep = [&] {
        return OperationError::unsupportedInput(
            input.fileName() + QStringLiteral(" nests its parts more than ") +
            QString::number(kMaxMimeDepth) + QStringLiteral(" levels deep."));
    };
    for (qint64 offset = 0;;) {
        context.throwIfCancelled();
        const qint64 n = file.read(offset, piece.data(), kPiece);
        if (n == 0) break;
        offset += n;
        reader.feed(QByteArrayView(piece).first(n));
        if (reader.tooDeep()) throw tooDeep();
    }
    const ParsedEmail message = reader.finish();
    if (message.tooDeep) throw tooDeep();

    const QDir inside(folder.temporaryPath());
    OutputWriter::writeNewFile(inside.filePath(QStringLiteral("message.txt")), messageText(message).toUtf8());
    FileResult made = OutputFile::primary(folder.commit());
    const qsizetype count = attachments.count();
    context.setStatus(QStringLiteral("Extracted message + ") + quantity(count, u"attachment"));
    return made;
}

}  // namespace zintu
