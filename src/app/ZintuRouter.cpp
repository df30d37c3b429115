#include "app/ZintuRouter.h"

#include "framework/InputRefusal.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"
#include "platform/LocalNames.h"

#include <memory>

namespace zintu {

ZintuRouter::HeadlessRun ZintuRouter::runHeadless(const QString& opID, const QList<QUrl>& urls,
                                                  const QString& outputDirectory,
                                                  QList<FileFailure>* refused) {
    const OperationType* type = OperationRegistry::shared().byID(opID);
    if (!type) {
        throw OperationError::unsupportedInput(refusal::unknownOperation(opID));
    }
    // A text tool is pointed to its workbench. An editor goes on to its own plain run, which
    // refuses it as the run of these files.
    if (type->isTextTool()) {
        throw OperationError::unsupportedInput(refusal::needsEditor(type->title()));
    }
    const InputList inputs = makeInputFiles(urls, refused);
    // Naming no files is only "nothing readable" for an operation that needs files.
    if (inputs.isEmpty() && !(urls.isEmpty() && type->canRun(inputs))) {
        throw OperationError::unsupportedInput(refusal::nothingReadable());
    }
    if (!type->canRun(inputs)) {
        // With the window's reason, so that the caller knows which file to take away.
        QString said = refusal::cantRunHeadless(type->title());
        if (const QString why = whyRefused(type->metadata.accepts, inputs, type->title()); !why.isEmpty())
            said += u' ' + why;
        throw OperationError::unsupportedInput(said);
    }
    OperationContext context(std::max<qint64>(1, inputs.size()), outputDirectory);
    context.setHeadless(true);
    context.setInputStatusCurrent(true);
    return {context, OperationRunner::shared().run(*type, inputs, nullptr, context)};
}

// ---- links and URIs

namespace {

struct SplitURL {
    QString scheme;
    QString host;
    QByteArray path;   // still percent-encoded
    QByteArray query;  // still percent-encoded, without the '?'
};

// Splits by the generic URI syntax only, keeping the encoded bytes: a general URL parser would
// decode what is not UTF-8 into replacement characters, and such a name could no longer be found.
std::optional<SplitURL> split(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) return std::nullopt;
    SplitURL url;
    url.scheme = text.left(colon).toLower();
    QString rest = text.mid(colon + 1);
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest.truncate(hash);
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        url.query = rest.mid(question + 1).toUtf8();
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        const qsizetype slash = rest.indexOf(u'/', 2);
        url.host = (slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2)).toLower();
        rest = slash < 0 ? QString() : rest.mid(slash);
    }
    url.path = rest.toUtf8();
    return url;
}

struct QueryItem {
    QString name;
    std::optional<QByteArray> value;
};

QList<QueryItem> queryItems(const QByteArray& query) {
    QList<QueryItem> items;
    if (query.isEmpty()) return items;
    for (const QByteArray& part : query.split('&')) {
        const qsizetype equals = part.indexOf('=');
        QueryItem item;
        // A plus sign stays a plus sign: only percent escapes are decoded.
        item.name = QString::fromUtf8(QByteArray::fromPercentEncoding(equals < 0 ? part : part.left(equals)));
        if (equals >= 0) item.value = QByteArray::fromPercentEncoding(part.mid(equals + 1));
        items.append(item);
    }
    return items;
}

// A path is taken only whole and absolute: a relative one would mean whatever folder the program
// happened to start in, and a NUL would cut it short to some other file.
std::optional<QString> absolutePathFromBytes(const QByteArray& bytes) {
    if (!bytes.startsWith('/') || bytes.contains('\0')) return std::nullopt;
    return pathFromNative(bytes);
}

QString shownName(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

}  // namespace

bool ZintuRouter::isSchemeURL(const QString& text) {
    return text.size() > 6 && text.left(6).compare(QLatin1String("zintu:"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> ZintuRouter::queryValue(const QString& name, const QString& url) {
    const std::optional<SplitURL> parts = split(url);
    if (!parts) return std::nullopt;
    for (const QueryItem& item : queryItems(parts->query)) {
        if (item.name != name) continue;
        if (!item.value) return std::nullopt;
        return QString::fromUtf8(*item.value);
    }
    return std::nullopt;
}

HandOffRequest ZintuRouter::requestForSchemeURL(const QString& url) {
    HandOffRequest request;
    const std::optional<SplitURL> parts = split(url);
    if (!parts || parts->scheme != QLatin1String("zintu")) return request;
    for (const QueryItem& item : queryItems(parts->query)) {
        if (item.name != QLatin1String("path") || !item.value || item.value->isEmpty()) continue;
        if (const std::optional<QString> path = absolutePathFromBytes(*item.value)) {
            request.urls.append(QUrl::fromLocalFile(*path));
        } else {
            request.refused.append({QUuid::createUuid(), shownName(*item.value),
                                    QStringLiteral("Only absolute paths can be opened from a link.")});
        }
    }
    if (request.urls.isEmpty() && request.refused.isEmpty()) return request;
    const std::optional<QString> op = queryValue(QStringLiteral("op"), url);
    if (parts->host == QLatin1String("run") && op && !op->isEmpty()) {
        request.kind = HandOffRequest::Kind::run;
        request.name = *op;
    } else {
        request.kind = HandOffRequest::Kind::open;
    }
    return request;
}

std::optional<QString> ZintuRouter::pathFromFileURI(const QString& uri) {
    const std::optional<SplitURL> parts = split(uri);
    if (!parts || parts->scheme != QLatin1String("file")) return std::nullopt;
    if (!parts->host.isEmpty() && parts->host != QLatin1String("localhost")) return std::nullopt;
    if (!parts->query.isEmpty()) return std::nullopt;
    return absolutePathFromBytes(QByteArray::fromPercentEncoding(parts->path));
}

QString ZintuRouter::fileURIFromNative(const QByteArray& absolutePath) {
    return fileUrlFromNative(absolutePath).toString(QUrl::FullyEncoded);
}

QList<HandOffRequest> ZintuRouter::requestsForURIs(const QStringList& uris, bool linksAllowed,
                                                   const QVariantMap& platformData) {
    QList<HandOffRequest> requests;
    HandOffRequest files;
    files.kind = HandOffRequest::Kind::open;
    files.platformData = platformData;
    for (const QString& uri : uris) {
        if (isSchemeURL(uri)) {
            if (linksAllowed) {
                HandOffRequest request = requestForSchemeURL(uri);
                request.platformData = platformData;
                requests.append(request);
            } else {
                files.refused.append({QUuid::createUuid(), uri,
                                      QStringLiteral("Only files can be handed over here, not links.")});
            }
        } else if (const std::optional<QString> path = pathFromFileURI(uri)) {
            files.urls.append(QUrl::fromLocalFile(*path));
        } else {
            files.refused.append({QUuid::createUuid(), uri, QStringLiteral("Not a file on this computer.")});
        }
    }
    // The files of one hand-off arrive together, after its links.
    if (!files.urls.isEmpty() || !files.refused.isEmpty()) requests.append(files);
    if (requests.isEmpty()) {
        HandOffRequest activate;
        activate.platformData = platformData;
        requests.append(activate);
    }
    return requests;
}

// ---- the queue

HandOffQueue& HandOffQueue::shared() {
    static HandOffQueue queue;
    return queue;
}

void HandOffQueue::post(HandOffRequest request, Done done) {
    Entry entry{std::move(request), done ? std::move(done) : Done([] {})};
    if (!m_receiver || !m_queue.empty()) {
        m_queue.push_back(std::move(entry));
        return;
    }
    deliver(std::move(entry));
}

void HandOffQueue::postAll(const QList<HandOffRequest>& requests, Done done) {
    if (requests.isEmpty()) {
        if (done) done();
        return;
    }
    // `done` once, after the last of them is dealt with.
    auto left = std::make_shared<qsizetype>(requests.size());
    auto whenAll = [left, done = std::move(done)] {
        if (--*left == 0 && done) done();
    };
    for (const HandOffRequest& request : requests) post(request, whenAll);
}

void HandOffQueue::attach(Receiver receiver) {
    m_receiver = std::move(receiver);
    while (m_receiver && !m_queue.empty()) {
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        deliver(std::move(entry));
    }
}

void HandOffQueue::detach() { m_receiver = nullptr; }

void HandOffQueue::deliver(Entry entry) {
    // Exactly once: a receiver that never calls back must not be answered twice by a retry either.
    auto once = std::make_shared<bool>(false);
    m_receiver(entry.request, [once, done = std::move(entry.done)] {
        if (*once) return;
        *once = true;
        done();
    });
}

}  // namespace zintu
