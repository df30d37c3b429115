#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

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

// Reads a message as mail programs store it; never fails: what it can't read it leaves as it is,
// takes as text or drops.
ParsedEmail parseEmail(const QByteArray& bytes);

// How deep multipart parts may nest; deeper ones are left out and the message says so.
inline constexpr int kMaxMimeDepth = 64;

// The pieces, for the tests.
QMap<QString, QString> parseMIMEHeaders(const QString& header);
std::optional<QString> headerParameter(const QString& name, const QString& value);
QString decodeHeaderValue(const QString& value);
QByteArray decodeQuotedPrintableBytes(const QByteArray& bytes);
QList<QByteArray> splitMultipart(const QByteArray& bytes, const QByteArray& boundary);
QString htmlToText(const QString& html);

}  // namespace zintu
