#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

namespace zintu {

// Turns an XML document into three plain handlers, so that a reader of an Office part is three
// small functions over its own state. Names arrive as written, prefix included ("w:t",
// "r:id"); attribute values and text with character and entity references decoded; CDATA as
// its raw content (dropped when not UTF-8). Character data may come in several pieces.
//
// The parser resolves no external entity and uses no network, and it refuses any document with
// a DOCTYPE: the parts it reads have none, and without one no entity can expand.
class XMLWalker {
public:
    std::function<void(const QString& name, const QMap<QString, QString>& attributes)> onStart;
    std::function<void(const QString& name)> onEnd;
    std::function<void(const QString& text)> onText;

    // Parses the whole document, calling the handlers in document order. False when the
    // document is not well-formed (or has a DOCTYPE); the events before the fault stand.
    bool parse(const QByteArray& document);
};

}  // namespace zintu
