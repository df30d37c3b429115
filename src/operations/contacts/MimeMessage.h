#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zintu {

struct ParsedEmail {
    struct Attachment {
        QString filename;  // decoded, not yet safe as a file name
        QByteArray data;
    };
    QString from;
    QString to;
    QString subject;
    QString date;  // as written
    QString body;
    QList<Attachment> attachments;
    // Parts nested deeper than a message needs were not read.
    bool tooDeep = false;
};

// Where a message read a piece at a time puts its attachments, each as it comes: begun, its
// decoded bytes in order, ended.
class AttachmentSink {
public:
    virtual ~AttachmentSink() = default;
    virtual void begin(const QString& filename) = 0;
    virtual void data(QByteArrayView bytes) = 0;
    // Drops what data() handed over since begin(): the attachment's bytes come again from the start
    // (Base64 that turned out not to decode stays as it was written).
    virtual void restart() = 0;
    virtual void end() = 0;
};

// Reads a message as mail programs store it, handed over in pieces of any size, so that neither
// the message nor an attachment is ever held whole: each attachment goes to the sink as its part
// is read. What is held is bounded: a header of at most 8,388,608 characters (kTextLengthBound),
// the message's text too, and of a line no more than it takes to tell a part's delimiter.
// Never fails on what it reads otherwise: what it can't read it leaves as it is, takes as text or
// drops. Throws OperationError unsupportedInput (longerThanCanBeRead naming `fileName`) past the
// bound.
class EmailReader {
public:
    // `reread` hands the bytes of the message from one offset to another (as counted over every
    // piece fed) to its third argument, for an attachment whose Base64 turns out not to decode.
    using Reread = std::function<void(qint64 from, qint64 to, const std::function<void(QByteArrayView)>&)>;
    EmailReader(AttachmentSink& sink, Reread reread, const QString& fileName);
    ~EmailReader();
    EmailReader(const EmailReader&) = delete;
    EmailReader& operator=(const EmailReader&) = delete;

    void feed(QByteArrayView bytes);
    // After the last piece: the header fields and the text; attachments went to the sink.
    ParsedEmail finish();
    // Parts nest deeper than kMaxMimeDepth: nothing more is read.
    bool tooDeep() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads a message held whole, as EmailReader does, with its attachments in the result.
ParsedEmail parseEmail(const QByteArray& bytes);

// How deep multipart parts may nest; deeper ones are left out and the message says so.
inline constexpr int kMaxMimeDepth = 64;

// The pieces, for the tests.
QMap<QString, QString> parseMIMEHeaders(const QString& header);
std::optional<QString> headerParameter(const QString& name, const QString& value);
QString decodeHeaderValue(const QString& value);
QByteArray decodeQuotedPrintableBytes(const QByteArray& bytes);
QString htmlToText(const QString& html);

}  // namespace zintu
