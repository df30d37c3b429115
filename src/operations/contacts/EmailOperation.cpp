#include "operations/contacts/EmailOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/contacts/MimeMessage.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Opens a regular file for reading; a pipe, device or folder is refused before a byte is read.
int openRegularFile(const InputFile& input) {
    const int fd =
        ::open(QFile::encodeName(input.path()).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw OperationError::readFailed(input.url, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw OperationError::readFailed(input.url, QStringLiteral("Not a regular file."));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

FileResult EMLExtractOperation::process(const InputFile& input, OperationContext& context) {
    QFile file;
    if (!file.open(openRegularFile(input), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw OperationError::readFailed(input.url, file.errorString());
    const auto readFailed = [&] { return OperationError::readFailed(input.url, file.errorString()); };

    // The folder gets its name only once everything is in it: a failed or cancelled message leaves
    // no half-filled folder behind. The message is read a piece at a time, each attachment written
    // as it comes.
    OutputWriter folder(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("email"), QString(), OutputWriter::Kind::Directory);
    FolderAttachments attachments(folder, context);
    EmailReader reader(
        attachments,
        [&](qint64 from, qint64 to, const std::function<void(QByteArrayView)>& hand) {
            const qint64 back = file.pos();
            if (!file.seek(from)) throw readFailed();
            for (qint64 at = from; at < to;) {
                const QByteArray piece = file.read(std::min<qint64>(to - at, 1 << 20));
                if (piece.isEmpty()) throw readFailed();
                hand(piece);
                at += piece.size();
            }
            if (!file.seek(back)) throw readFailed();
        },
        input.fileName());
    const auto tooDeep = [&] {
        return OperationError::unsupportedInput(
            input.fileName() + QStringLiteral(" nests its parts more than ") +
            QString::number(kMaxMimeDepth) + QStringLiteral(" levels deep."));
    };
    for (;;) {
        context.throwIfCancelled();
        const QByteArray piece = file.read(1 << 20);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError) throw readFailed();
            break;
        }
        reader.feed(piece);
        if (reader.tooDeep()) throw tooDeep();
    }
    const ParsedEmail message = reader.finish();
    if (message.tooDeep) throw tooDeep();

    const QDir inside(folder.temporaryPath());
    OutputWriter::writeNewFile(inside.filePath(QStringLiteral("message.txt")), messageText(message).toUtf8());
    FileResult made = OutputFile::primary(folder.commit());
    const qsizetype count = attachments.count();
    context.setStatus(QStringLiteral("Extracted message + ") + QString::number(count) +
                      (count == 1 ? QStringLiteral(" attachment") : QStringLiteral(" attachments")));
    return made;
}

}  // namespace zintu
