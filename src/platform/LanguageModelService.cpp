/*
 * Talks to a language-model server over plain HTTP for chat completions, structured JSON answers,
 * embeddings and an availability probe. Text requests build a JSON body and pass through
 * sendInTurn, which checks the endpoint, waits for a turn, runs httpRequest and turns bad replies
 * into LanguageModelError. The reply then goes through parseReply and a reader for its shape. The
 * probe skips the turns and keeps its result briefly in a process-wide cache. The count of busy
 * requests is likewise shared by all service objects, so both sit behind mutexes.
 */
#include "platform/LanguageModelService.h"

#include "platform/JsonParse.h"
#include "platform/Settings.h"

#include <QHostInfo>
#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace zintu {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Kept far below the request timeout, because the probe only has to learn whether a server
// answers. It also caps the connect phase of the probe, since httpRequest takes the smaller of
// this and 10 seconds.
constexpr auto kAvailabilityTimeout = std::chrono::milliseconds(1500);
// Bad results are kept as long as good ones, so a server that has just been started can still be
// reported as not running for up to three seconds.
constexpr auto kAvailabilityKept = std::chrono::seconds(3);
constexpr int kEmbeddingBatch = 64;

// Converts by length rather than up to a terminator, so a NUL inside the text doesn't cut it
// short.
QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string utf8(const QString& text) { return text.toStdString(); }

// curl_global_init isn't safe to run from several threads at once in every libcurl build, so
// call_once makes one caller run it while others wait. It has to come before the first
// curl_easy_init.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Requests beyond ai/parallelRequests wait here, whatever service object sent them.
class RequestTurns {
public:
    static RequestTurns& shared() {
        static RequestTurns turns;
        return turns;
    }
    // False when the wait was cancelled.
    bool take(int limit, const LanguageModelService::Cancelled& cancelled) {
        // The limit comes from the caller's settings while the count is shared, so callers with
        // different limits compare against the same m_busy. With limit 1 and one request running,
        // 1 >= 1 makes the caller wait; with limit 2 it goes ahead.
        std::unique_lock lock(m_mutex);
        while (m_busy >= limit) {
            // Called with m_mutex held, so the callback must be quick and must not ask for a turn
            // itself. It is only asked while no turn is free: a caller that gets a turn at once
            // learns of a cancellation later, through watchCancellation.
            if (cancelled && cancelled()) return false;
            // Woken by a finished request; the timeout only lets a cancellation be seen.
            m_freed.wait_for(lock, std::chrono::milliseconds(100));
        }
        ++m_busy;
        return true;
    }
    // Must be called exactly once for each take that returned true. A missed call would lower the
    // number of parallel requests for the rest of the process, and with a limit of 1 would block
    // all later ones.
    void give() {
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        // Wakes every waiter, not one, because waiters may have different limits: the single one
        // woken might still find the count too high for its own and go back to sleep while another
        // could have run.
        m_freed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_busy = 0;
};

// Keeps the transport result apart from the HTTP status: an error status such as 404 still has
// code CURLE_OK, and status stays 0 when no response arrived.
struct HttpReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
    bool tooLarge = false;
};

// What the two curl callbacks share during one transfer. It owns nothing: body and cancelled point
// at objects of httpRequest and its caller, which outlive curl_easy_perform.
struct Transfer {
    QByteArray* body;
    bool tooLarge = false;
    const LanguageModelService::Cancelled* cancelled;
};

// Called by curl for each piece of the body as it arrives. The size is tested before appending, so
// the body never grows past kMaxBodyBytes; a body of exactly that size is accepted.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body->size() + qint64(bytes) > languagemodel::kMaxBodyBytes) {
        // Curl reports the early end only as a write error, so this flag is what lets
        // expectSuccess name the real cause.
        transfer->tooLarge = true;
        return 0;  // ends the transfer
    }
    transfer->body->append(data, qsizetype(bytes));
    return bytes;
}

// Curl calls this regularly during a transfer, also while no data flows, so a slow answer can be
// stopped. A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which expectSuccess
// reports as cancelled. An empty callback means the request can't be cancelled.
int watchCancellation(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(user);
    return (*transfer->cancelled && (*transfer->cancelled)()) ? 1 : 0;
}

// One request to the checked endpoint: never redirected, never through a proxy, to the pinned
// address only.
HttpReply httpRequest(const CheckedEndpoint& endpoint, const QByteArray& path, const QByteArray* postBody,
                      std::chrono::milliseconds timeout, const LanguageModelService::Cancelled& cancelled) {
    initialiseCurlOnce();
    HttpReply reply;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        reply.code = CURLE_FAILED_INIT;
        return reply;
    }
    CURL* c = curl.get();
    const QByteArray url = endpoint.baseUrl.toUtf8() + path;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Together with the empty proxy string below, this makes curl ignore proxy variables in the
    // environment, which would otherwise send the request to another machine than the one checked.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_slist* resolve = nullptr;
    if (QHostAddress(endpoint.host).isNull()) {
        // The name stays in the Host header; the connection goes to the address that was checked.
        const QByteArray pin = endpoint.host.toUtf8() + ':' + QByteArray::number(endpoint.port) + ':' +
                               endpoint.address.toString().toUtf8();
        resolve = curl_slist_append(resolve, pin.constData());
        curl_easy_setopt(c, CURLOPT_RESOLVE, resolve);
    }
    // Curl doesn't copy the list, so this owner must live until the transfer is over; the same
    // holds for headerList below. Both accept a null list.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolveList(resolve, curl_slist_free_all);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: application/json");
    // An empty value removes the header. Otherwise curl may send "Expect: 100-continue" with
    // larger bodies and pause for a reply that some servers never give.
    headers = curl_slist_append(headers, "Expect:");
    if (postBody) headers = curl_slist_append(headers, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (postBody) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // The size is given explicitly so that curl doesn't measure the body with strlen. Curl
        // keeps only the pointer to the data, so postBody must stay unchanged until
        // curl_easy_perform returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->constData());
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    // Connecting gets at most 10 seconds however long the answer may take: a 300 second timeout
    // gives 10000 ms here, the 1500 ms probe stays at 1500.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::min<qint64>(timeout.count(), 10000)));
    Transfer transfer{&reply.body, false, &cancelled};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Curl calls the progress function only when this is switched off, so without the line
    // cancellation would never be seen during a transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watchCancellation);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    reply.code = curl_easy_perform(c);
    reply.tooLarge = transfer.tooLarge;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

// Technical text for the error's detail, cut to the first 300 bytes of the body so that a long
// error page doesn't fill it. transportCause gives the wording meant for people.
QString errorDetail(const HttpReply& reply) {
    if (reply.code != CURLE_OK) return QString::fromUtf8(curl_easy_strerror(reply.code));
    return QStringLiteral("HTTP %1: %2").arg(reply.status).arg(QString::fromUtf8(reply.body.left(300)));
}

// What a person reads about a request that ended in a transport failure or an error status: the
// cause the reply shows, with the server named as the settings name it.
QString transportCause(const HttpReply& reply, const QString& endpoint) {
    // A transport error is settled first, since the status means something only when curl itself
    // succeeded. CURLE_OK leaves the switch for the status texts below.
    switch (reply.code) {
        case CURLE_OK:
            break;
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral("The server at %1 refused the connection.").arg(endpoint);
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("The server at %1 wasn't found.").arg(endpoint);
        case CURLE_GOT_NOTHING:
            return QStringLiteral("The server at %1 closed the connection without an answer.").arg(endpoint);
        default:
            return QStringLiteral("The connection to the server at %1 failed (%2).")
                .arg(endpoint, QString::fromUtf8(curl_easy_strerror(reply.code)));
    }
    if (reply.status >= 300 && reply.status <= 399)
        return QStringLiteral("The server at %1 answered with a redirect (HTTP %2), which isn't followed.")
            .arg(endpoint)
            .arg(reply.status);
    return QStringLiteral("The server at %1 answered with HTTP status %2.").arg(endpoint).arg(reply.status);
}

// The reply of a request, or the error it ended in.
QByteArray expectSuccess(const HttpReply& reply, const LanguageModelSettings& settings) {
    using Kind = LanguageModelError::Kind;
    // The order of these tests matters. A body over the limit also carries a curl write error, so
    // testing the code first would report a broken connection instead of the size.
    if (reply.tooLarge)
        throw LanguageModelError(
            Kind::failed, QStringLiteral("The answer passed %1 bytes.").arg(languagemodel::kMaxBodyBytes),
            QStringLiteral("Its answer was larger than %1 MiB.").arg(languagemodel::kMaxBodyBytes >> 20));
    if (reply.code == CURLE_ABORTED_BY_CALLBACK)
        throw LanguageModelError(Kind::cancelled, QStringLiteral("Stopped."));
    if (reply.code == CURLE_OPERATION_TIMEDOUT)
        throw LanguageModelError(
            Kind::timedOut, QString::number(settings.timeoutSeconds),
            QStringLiteral("It didn't answer within ") + QString::number(settings.timeoutSeconds) +
                (settings.timeoutSeconds == 1 ? QStringLiteral(" second.") : QStringLiteral(" seconds.")));
    if (reply.code != CURLE_OK)
        throw LanguageModelError(Kind::failed, errorDetail(reply), transportCause(reply, settings.endpoint));
    // Has to come before the general status test. A 400 whose body mentions "context" in any
    // letter case becomes contextTooLong, the one kind that makes LanguageModelConversation::ask
    // drop old exchanges and try again.
    if (reply.status == 400 && reply.body.toLower().contains("context"))
        throw LanguageModelError(Kind::contextTooLong, errorDetail(reply));
    if (reply.status < 200 || reply.status > 299)
        throw LanguageModelError(Kind::failed, errorDetail(reply), transportCause(reply, settings.endpoint));
    return reply.body;
}

// Used twice for structured answers: once for the server's reply and once for the JSON text the
// model wrote inside it. Every refusal comes out as a LanguageModelError of kind failed, so
// callers needn't know JsonRefused.
Json parseReply(const QByteArray& body) {
    const auto unreadable = [](const QString& detail, const QString& cause) {
        return LanguageModelError(LanguageModelError::Kind::failed,
                                  QStringLiteral("Unreadable answer: ") + detail, cause);
    };
    // Tested before parsing so that bad bytes get their own message instead of being reported as
    // invalid JSON.
    if (!body.isValidUtf8())
        throw unreadable(QStringLiteral("not UTF-8"), QStringLiteral("Its answer isn't valid UTF-8 text."));
    try {
        return parseJson(std::string_view(body.constData(), size_t(body.size())),
                         languagemodel::kMaxAnswerDepth);
    } catch (const JsonRefused& error) {
        throw unreadable(QString::fromUtf8(error.what()),
                         error.tooDeep() ? QStringLiteral("Its answer nests deeper than %1 levels.")
                                               .arg(languagemodel::kMaxAnswerDepth)
                                         : QStringLiteral("Its answer isn't valid JSON."));
    }
}

// The text of a chat completion, or the error the server reported in it.
QString completionContent(const Json& reply) {
    using Kind = LanguageModelError::Kind;
    // Only the first choice is read. Each level is tested for presence and type before it is used,
    // so an odd reply ends in a LanguageModelError and not in an exception of the JSON library.
    const auto* choices = reply.is_object() && reply.contains("choices") ? &reply["choices"] : nullptr;
    if (!choices || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        throw LanguageModelError(Kind::failed, QStringLiteral("The answer holds no choice."),
                                 QStringLiteral("Its answer holds no reply."));
    const Json& choice = (*choices)[0];
    const auto finish = choice.find("finish_reason");
    // Looked at before the message, since a filtered choice may come with no usable text and would
    // then be reported as a failure instead of a guardrail.
    if (finish != choice.end() && finish->is_string() && finish->get<std::string>() == "content_filter")
        throw LanguageModelError(Kind::guardrail, QStringLiteral("content_filter"));
    const auto message = choice.find("message");
    if (message == choice.end() || !message->is_object())
        throw LanguageModelError(Kind::failed, QStringLiteral("The answer holds no message."),
                                 QStringLiteral("Its answer holds no reply."));
    const auto refusal = message->find("refusal");
    // A null or empty refusal counts as none, because servers may send the field with ordinary
    // answers too.
    if (refusal != message->end() && refusal->is_string() && !refusal->get<std::string>().empty())
        throw LanguageModelError(Kind::guardrail, utf8(refusal->get<std::string>()));
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string())
        throw LanguageModelError(Kind::failed, QStringLiteral("The answer holds no text."),
                                 QStringLiteral("Its answer holds no text."));
    return utf8(content->get<std::string>());
}

// Describes an object with exactly one required property. A string property named "title" gives
// type object, properties holding "title" with type string and its description, required
// ["title"], and no additional properties. A list differs only in being an array of strings.
Json schemaOf(const AnswerProperty& property) {
    Json value = property.type == AnswerProperty::Type::string
                     ? Json{{"type", "string"}}
                     : Json{{"type", "array"}, {"items", Json{{"type", "string"}}}};
    value["description"] = utf8(property.description);
    return Json{{"type", "object"},
                {"properties", Json{{utf8(property.name), value}}},
                {"required", Json::array({utf8(property.name)})},
                {"additionalProperties", false}};
}

// The answer without one ``` fence around it (with or without a language name after the opening).
QByteArray withoutFence(const QString& answer) {
    QString text = answer.trimmed();
    // Six characters are needed so that the opening and closing fences can't be the same
    // backticks: "```" alone both starts and ends with a fence.
    if (text.startsWith(QLatin1String("```")) && text.size() >= 6 && text.endsWith(QLatin1String("```"))) {
        const qsizetype lineEnd = text.indexOf(u'\n');
        // Drops the whole first line, with any language name, and the last three characters. For
        // "```json\n{}\n```" the line end is at 7 and the size is 14, so mid(8, 3) leaves "{}\n";
        // the newline left over is harmless to the JSON parser. A fence all on one line is left as
        // it is.
        if (lineEnd > 0) text = text.mid(lineEnd + 1, text.size() - 3 - (lineEnd + 1));
    }
    return text.toUtf8();
}

// Guards the map returned by availabilityCache. Hold it for every use of the map, but not during a
// request, or one slow server would hold up probes of all the others.
std::mutex availabilityMutex;
std::map<QString, std::pair<Clock::time_point, ModelAvailability>>& availabilityCache() {
    static std::map<QString, std::pair<Clock::time_point, ModelAvailability>> cache;
    return cache;
}

// An empty message stands for the usual text of the reason, so callers pass one only when they
// know something more exact.
ModelAvailability availabilityFor(ModelAvailability::Reason reason, const QString& message = {}) {
    return {reason, message.isEmpty() ? languageModelUnavailableMessage(reason) : message};
}

}  // namespace

// Reads the settings once into a plain value; a service built from it doesn't see later changes.
LanguageModelSettings LanguageModelSettings::fromSettings() {
    LanguageModelSettings s;
    const auto text = [](const char* key) {
        return settings::value(QString::fromLatin1(key)).toString().trimmed();
    };
    const auto number = [](const char* key, int fallback, int low, int high) {
        bool ok = false;
        const int value = settings::value(QString::fromLatin1(key)).toInt(&ok);
        // A missing or non-numeric value gives the fallback, while a number out of range is moved
        // to the nearest bound: a timeout of 0 becomes 1 second, not 300.
        return ok ? std::clamp(value, low, high) : fallback;
    };
    s.endpoint = text(languagemodel::kEndpointKey);
    s.model = text(languagemodel::kModelKey);
    s.embeddingModel = text(languagemodel::kEmbeddingModelKey);
    const QVariant allow = settings::value(QString::fromLatin1(languagemodel::kAllowNonLoopbackKey));
    // An unset value counts as false, so servers on other machines have to be allowed explicitly.
    s.allowNonLoopback = allow.isValid() && allow.toBool();
    s.timeoutSeconds = number(languagemodel::kTimeoutSecondsKey, 300, 1, 24 * 3600);
    s.maxTokens = number(languagemodel::kMaxTokensKey, 2048, 1, 1 << 20);
    s.parallelRequests = number(languagemodel::kParallelRequestsKey, 1, 1, 64);
    return s;
}

// Turns the address from the settings into one that httpRequest can connect to without looking
// anything up again. Exactly one side of the result is filled: the checked endpoint, or a refusal
// text fit to show to a person.
EndpointCheck checkEndpoint(const QString& endpoint, bool allowNonLoopback, const HostResolver& resolve) {
    const auto refused = [](const QString& why) { return EndpointCheck{std::nullopt, why}; };
    const QUrl url(endpoint.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return refused(
            QStringLiteral("The language-model address in the settings must be an http:// address."));
    if (!url.userInfo().isEmpty())
        return refused(
            QStringLiteral("The language-model address in the settings must not hold a user name or "
                           "password."));
    const QString host = url.host();
    // Null when the host is a name. A literal is its own only address; a name goes to the given
    // resolver or, without one, to QHostInfo::fromName, which blocks until the lookup ends.
    const QHostAddress literal(host);
    QList<QHostAddress> addresses;
    if (!literal.isNull())
        addresses = {literal};
    else if (resolve)
        addresses = resolve(host);
    else
        addresses = QHostInfo::fromName(host).addresses();
    if (addresses.isEmpty())
        return refused(QStringLiteral("The language-model server %1 wasn't found.").arg(host));
    if (!allowNonLoopback) {
        for (const QHostAddress& address : addresses) {
            if (!address.isLoopback())
                return refused(QStringLiteral("The language-model server must be on this computer: %1 isn't.")
                                   .arg(host));
        }
    }
    CheckedEndpoint checked;
    checked.host = host;
    checked.port = url.port(80);
    checked.address = addresses.first();
    // A literal is written back in its one canonical form, so that the connection cannot read it
    // differently from the check.
    QString authority = literal.isNull() ? host : literal.toString();
    // IPv6 literals need brackets in a URL, or their colons would run into the port: "::1" with
    // port 8080 becomes "[::1]:8080".
    if (authority.contains(u':')) authority = u'[' + authority + u']';
    if (!literal.isNull()) checked.host = literal.toString();
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/')) path.chop(1);
    checked.baseUrl = QStringLiteral("http://") + authority + u':' + QString::number(checked.port) + path;
    return {checked, {}};
}

QString languageModelUnavailableMessage(ModelAvailability::Reason reason) {
    switch (reason) {
        case ModelAvailability::Reason::available:
            return {};
        case ModelAvailability::Reason::noEndpoint:
            return QStringLiteral(
                "No on-device language model is set up on this computer. The rest of Zintu works normally.");
        case ModelAvailability::Reason::serverNotRunning:
            return QStringLiteral("Start the local language-model server to use Zintu's AI tools.");
        case ModelAvailability::Reason::modelLoading:
            return QStringLiteral("The on-device AI model is still loading. Try again shortly.");
        case ModelAvailability::Reason::noSuchModel:
            return QStringLiteral("The server has no model of the name the settings give.");
        case ModelAvailability::Reason::other:
            break;
    }
    return QStringLiteral("On-device AI isn't available right now.");
}

// The text shown to people. Too long and guardrail have fixed wording; the other kinds share one
// sentence, followed by the cause when there is one.
QString LanguageModelError::message() const {
    switch (m_kind) {
        case Kind::contextTooLong:
            return QStringLiteral("This document is too long for one pass — try a shorter selection.");
        case Kind::guardrail:
            return QStringLiteral("The on-device model declined this content (safety guardrails).");
        case Kind::timedOut:
        case Kind::cancelled:
        case Kind::failed:
            break;
    }
    const QString failed = QStringLiteral("The on-device model couldn't complete this request.");
    return m_cause.isEmpty() ? failed : failed + u' ' + m_cause;
}

// The returned pointer belongs to m_what, so it lasts only until the next call of what() on this
// object or the object's end.
const char* LanguageModelError::what() const noexcept {
    m_what = (message() + QStringLiteral(" (") + m_detail + u')').toUtf8();
    return m_what.constData();
}

LanguageModelService::LanguageModelService(LanguageModelSettings settings, HostResolver resolve)
    : m_settings(std::move(settings)), m_resolve(std::move(resolve)) {}

// Never waits for a turn, so it can answer while long requests fill all of them. Problems come
// back as a reason with a message and not as a LanguageModelError.
ModelAvailability LanguageModelService::availability(const Cancelled& cancelled) const {
    using Reason = ModelAvailability::Reason;
    if (m_settings.endpoint.isEmpty()) return availabilityFor(Reason::noEndpoint);
    // The model is part of the key because the same server can have one model and lack another.
    // The newline keeps the two parts from running together.
    const QString key = m_settings.endpoint + u'\n' + m_settings.model;
    {
        std::lock_guard lock(availabilityMutex);
        const auto kept = availabilityCache().find(key);
        if (kept != availabilityCache().end() && Clock::now() - kept->second.first < kAvailabilityKept)
            return kept->second.second;
    }
    // Done outside the lock, as the lookup and the request can both block. Two threads may
    // therefore probe the same server at once, and the later one simply overwrites the entry. A
    // refused endpoint returns here and isn't cached.
    const EndpointCheck check = checkEndpoint(m_settings.endpoint, m_settings.allowNonLoopback, m_resolve);
    if (!check.endpoint) return availabilityFor(Reason::other, check.refusal);
    const HttpReply reply = httpRequest(*check.endpoint, "/models", nullptr, kAvailabilityTimeout, cancelled);
    const QString unavailable = languageModelUnavailableMessage(Reason::other);
    // Starts from the general reason, which is also what a cancelled probe returns.
    ModelAvailability result = availabilityFor(Reason::other);
    if (reply.code == CURLE_COULDNT_CONNECT) {
        result = availabilityFor(Reason::serverNotRunning);
    } else if (reply.code == CURLE_OK && reply.status == 503) {
        result = availabilityFor(Reason::modelLoading);
    } else if (reply.code == CURLE_OK && reply.status == 200) {
        try {
            const Json models = parseReply(reply.body);
            bool listed = false;
            const auto data = models.is_object() ? models.find("data") : models.end();
            if (data != models.end() && data->is_array()) {
                for (const Json& entry : *data) {
                    const auto id = entry.is_object() ? entry.find("id") : entry.end();
                    if (id == entry.end() || !id->is_string()) continue;
                    // With no model named in the settings, any listed id will do; otherwise the id
                    // must match exactly, letter case included.
                    if (m_settings.model.isEmpty() || utf8(id->get<std::string>()) == m_settings.model)
                        listed = true;
                }
            }
            if (listed)
                result = availabilityFor(Reason::available);
            else if (m_settings.model.isEmpty())
                // The server's own model, not listed yet: one that is starting.
                result = availabilityFor(Reason::modelLoading);
            else
                result = availabilityFor(Reason::noSuchModel,
                                         QStringLiteral("The server at %1 has no model named %2.")
                                             .arg(m_settings.endpoint, m_settings.model));
        } catch (const LanguageModelError& error) {
            // Only the cause is added, since the detail is technical text.
            result = availabilityFor(Reason::other, unavailable + u' ' + error.cause());
        }
    } else if (reply.code == CURLE_OPERATION_TIMEDOUT) {
        result = availabilityFor(Reason::other,
                                 unavailable + u' ' +
                                     QStringLiteral("The server at %1 didn't answer within %2 seconds.")
                                         .arg(m_settings.endpoint)
                                         .arg(double(kAvailabilityTimeout.count()) / 1000));
    } else if (reply.code != CURLE_ABORTED_BY_CALLBACK) {
        result =
            availabilityFor(Reason::other, unavailable + u' ' + transportCause(reply, m_settings.endpoint));
    }
    if (reply.code == CURLE_ABORTED_BY_CALLBACK) return result;  // not an answer worth keeping
    std::lock_guard lock(availabilityMutex);
    availabilityCache()[key] = {Clock::now(), result};
    return result;
}

namespace {

// One request in its turn among ai/parallelRequests.
QByteArray sendInTurn(const LanguageModelSettings& settings, const HostResolver& resolve,
                      const QByteArray& path, const Json& body,
                      const LanguageModelService::Cancelled& cancelled) {
    using Kind = LanguageModelError::Kind;
    if (settings.endpoint.isEmpty())
        throw LanguageModelError(Kind::failed,
                                 languageModelUnavailableMessage(ModelAvailability::Reason::noEndpoint),
                                 languageModelUnavailableMessage(ModelAvailability::Reason::noEndpoint));
    // Checked anew for each request and before waiting for a turn, so a refused address or a slow
    // lookup doesn't hold up other requests.
    const EndpointCheck check = checkEndpoint(settings.endpoint, settings.allowNonLoopback, resolve);
    if (!check.endpoint) throw LanguageModelError(Kind::failed, check.refusal, check.refusal);
    // The replace handler puts a replacement character where a string holds invalid UTF-8; the
    // default handler would throw a JSON exception that callers here don't expect.
    const QByteArray bytes =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!RequestTurns::shared().take(settings.parallelRequests, cancelled))
        throw LanguageModelError(Kind::cancelled, QStringLiteral("Stopped."));
    HttpReply reply;
    try {
        // The timeout starts only now, so time spent waiting for a turn doesn't count against it.
        reply = httpRequest(*check.endpoint, path, &bytes, std::chrono::seconds(settings.timeoutSeconds),
                            cancelled);
    } catch (...) {
        // Gives the turn back before passing the exception on; otherwise the slot would stay taken
        // for good.
        RequestTurns::shared().give();
        throw;
    }
    RequestTurns::shared().give();
    // Comes after the turn is returned, so the errors it throws can't leak one.
    return expectSuccess(reply, settings);
}

// Messages go in the order the model should read them: instructions, then each earlier exchange as
// a user and assistant pair, then the new prompt. Two earlier exchanges with instructions give 1 +
// 4 + 1 = 6 messages.
Json chatBody(const LanguageModelSettings& settings, const QString& prompt, const QString& instructions,
              const QList<LanguageModelService::Exchange>& earlier = {}) {
    Json messages = Json::array();
    if (!instructions.isEmpty())
        messages.push_back(Json{{"role", "system"}, {"content", utf8(instructions)}});
    for (const LanguageModelService::Exchange& exchange : earlier) {
        messages.push_back(Json{{"role", "user"}, {"content", utf8(exchange.prompt)}});
        messages.push_back(Json{{"role", "assistant"}, {"content", utf8(exchange.answer)}});
    }
    messages.push_back(Json{{"role", "user"}, {"content", utf8(prompt)}});
    Json body{{"messages", messages}, {"max_tokens", settings.maxTokens}, {"stream", false}};
    // Left out when no model is named, so the server uses its own.
    if (!settings.model.isEmpty()) body["model"] = utf8(settings.model);
    return body;
}

}  // namespace

QString LanguageModelService::generateText(const QString& prompt, const QString& instructions,
                                           const Cancelled& cancelled) const {
    return generateText(prompt, instructions, {}, cancelled);
}

QString LanguageModelService::generateText(const QString& prompt, const QString& instructions,
                                           const QList<Exchange>& earlier, const Cancelled& cancelled) const {
    const QByteArray reply = sendInTurn(m_settings, m_resolve, "/chat/completions",
                                        chatBody(m_settings, prompt, instructions, earlier), cancelled);
    return completionContent(parseReply(reply));
}

// Sends a tiny real request so that the server has its model ready. It blocks like any other
// request and takes a turn, but first asks availability, so a server that isn't running costs only
// the short probe.
void LanguageModelService::prewarm(const Cancelled& cancelled) const {
    if (m_settings.endpoint.isEmpty() || !availability(cancelled).isAvailable()) return;
    Json body = chatBody(m_settings, QStringLiteral("Hello"), {});
    // Replaces the limit from the settings: the answer is thrown away, so one token is enough.
    body["max_tokens"] = 1;
    try {
        sendInTurn(m_settings, m_resolve, "/chat/completions", body, cancelled);
    } catch (const LanguageModelError&) {
        // Warming is a courtesy: the first real request says what is wrong, if anything still is.
    }
}

LanguageModelConversation::LanguageModelConversation(LanguageModelService service, QString instructions)
    : m_service(std::move(service)), m_instructions(std::move(instructions)) {}

// Sends the whole history with each prompt and shortens it when the server says it is too long.
// m_exchanges is changed without a lock, so a conversation may be used by only one thread at a
// time.
QString LanguageModelConversation::ask(const QString& prompt,
                                       const LanguageModelService::Cancelled& cancelled) {
    for (;;) {
        try {
            const QString answer = m_service.generateText(prompt, m_instructions, m_exchanges, cancelled);
            // Recorded only after success, so a failed or cancelled prompt leaves no half exchange
            // behind and can be asked again.
            m_exchanges.append({prompt, answer});
            return answer;
        } catch (const LanguageModelError& error) {
            if (error.kind() != LanguageModelError::Kind::contextTooLong) throw;
            // With no history left, the prompt and instructions alone are too long, and trying
            // again would fail the same way forever.
            if (m_exchanges.isEmpty()) throw;
            // Forgets the older half, rounded up: 5 exchanges drop 3 and keep 2, and 1 drops to 0.
            // Rounding up makes every pass remove at least one, so the loop ends. What is dropped
            // stays forgotten for later prompts.
            m_exchanges.remove(0, (m_exchanges.size() + 1) / 2);
        }
    }
}

QString LanguageModelService::structuredPrompt(const QString& prompt, const AnswerProperty& property) {
    return prompt + QStringLiteral("\n\nRespond with only a JSON object that follows this JSON schema:\n") +
           utf8(schemaOf(property).dump());
}

QByteArray LanguageModelService::structuredAnswer(const QString& prompt, const QString& instructions,
                                                  const AnswerProperty& property,
                                                  const Cancelled& cancelled) const {
    // The schema is sent twice, in the prompt and in response_format, so a server that ignores the
    // second still tells the model what shape is wanted.
    Json body = chatBody(m_settings, structuredPrompt(prompt, property), instructions);
    body["response_format"] =
        Json{{"type", "json_schema"},
             {"json_schema",
              Json{{"name", utf8(property.typeName)}, {"strict", true}, {"schema", schemaOf(property)}}}};
    const QByteArray reply = sendInTurn(m_settings, m_resolve, "/chat/completions", body, cancelled);
    // Returns the JSON text unparsed. The schema is a request and not a guarantee, so callers
    // still have to check the property and its type.
    return withoutFence(completionContent(parseReply(reply)));
}

namespace {

// The reference points into answer, so the caller must keep that object alive while using the
// value, and must not pass a temporary.
const Json& propertyOf(const Json& answer, const AnswerProperty& property) {
    const auto value = answer.is_object() ? answer.find(utf8(property.name)) : answer.end();
    if (value == answer.end())
        throw LanguageModelError(LanguageModelError::Kind::failed,
                                 QStringLiteral("The answer has no \"%1\".").arg(property.name),
                                 QStringLiteral("Its answer lacks the “%1” asked for.").arg(property.name));
    return *value;
}

LanguageModelError wrongType(const AnswerProperty& property) {
    return LanguageModelError(
        LanguageModelError::Kind::failed,
        QStringLiteral("The answer's \"%1\" has another type.").arg(property.name),
        QStringLiteral("Its answer's “%1” isn't of the type asked for.").arg(property.name));
}

}  // namespace

QString LanguageModelService::generateString(const QString& prompt, const QString& instructions,
                                             const AnswerProperty& property,
                                             const Cancelled& cancelled) const {
    // Parses the model's own text; the server's reply around it was already parsed in
    // structuredAnswer.
    const Json answer = parseReply(structuredAnswer(prompt, instructions, property, cancelled));
    const Json& value = propertyOf(answer, property);
    if (!value.is_string()) throw wrongType(property);
    return utf8(value.get<std::string>());
}

QStringList LanguageModelService::generateStringList(const QString& prompt, const QString& instructions,
                                                     const AnswerProperty& property,
                                                     const Cancelled& cancelled) const {
    const Json answer = parseReply(structuredAnswer(prompt, instructions, property, cancelled));
    const Json& value = propertyOf(answer, property);
    if (!value.is_array()) throw wrongType(property);
    QStringList list;
    for (const Json& item : value) {
        // One item of another type rejects the whole list, so callers never get a shortened one.
        // An empty array is accepted and gives an empty list.
        if (!item.is_string()) throw wrongType(property);
        list.append(utf8(item.get<std::string>()));
    }
    return list;
}

// Returns one vector per text, in the order of texts. An empty list gives an empty result without
// a request, though an embedding model must still be set. An error in any batch throws and
// discards the batches already done.
QList<QList<float>> LanguageModelService::embeddings(const QStringList& texts,
                                                     const Cancelled& cancelled) const {
    using Kind = LanguageModelError::Kind;
    if (m_settings.embeddingModel.isEmpty())
        throw LanguageModelError(Kind::failed, QStringLiteral("No embedding model is set."),
                                 QStringLiteral("No embedding model is named in the settings."));
    QList<QList<float>> vectors;
    // Each batch is a request of its own and takes its own turn, so others can run in between. 150
    // texts go out as 64, 64 and 22.
    for (qsizetype start = 0; start < texts.size(); start += kEmbeddingBatch) {
        Json input = Json::array();
        const qsizetype end = std::min<qsizetype>(texts.size(), start + kEmbeddingBatch);
        for (qsizetype i = start; i < end; ++i) input.push_back(utf8(texts[i]));
        const Json body{{"model", utf8(m_settings.embeddingModel)}, {"input", input}};
        const Json reply = parseReply(sendInTurn(m_settings, m_resolve, "/embeddings", body, cancelled));
        const auto data = reply.is_object() ? reply.find("data") : reply.end();
        // The count must match before the slots are filled, or some texts would be left without a
        // vector.
        if (data == reply.end() || !data->is_array() || qsizetype(data->size()) != end - start)
            throw LanguageModelError(Kind::failed, QStringLiteral("The embeddings don't match the texts."),
                                     QStringLiteral("Its embeddings don't match the texts sent."));
        QList<QList<float>> batch(end - start);
        for (const Json& entry : *data) {
            const auto index = entry.is_object() ? entry.find("index") : entry.end();
            const auto vector = entry.is_object() ? entry.find("embedding") : entry.end();
            // The index is counted within the batch, not over all texts, so it must be below the
            // batch size. The unsigned test also turns away negative and fractional numbers before
            // the conversion.
            if (index == entry.end() || !index->is_number_unsigned() ||
                index->get<std::size_t>() >= size_t(batch.size()) || vector == entry.end() ||
                !vector->is_array())
                throw LanguageModelError(Kind::failed, QStringLiteral("An embedding is unreadable."),
                                         QStringLiteral("Its embeddings are unreadable."));
            // Placed by index and not by arrival, so a server may list its embeddings in any
            // order. In the second batch, index 3 belongs to texts[67].
            QList<float>& out = batch[qsizetype(index->get<std::size_t>())];
            for (const Json& number : *vector) {
                if (!number.is_number())
                    throw LanguageModelError(Kind::failed, QStringLiteral("An embedding is unreadable."),
                                             QStringLiteral("Its embeddings are unreadable."));
                out.append(number.get<float>());
            }
        }
        vectors += batch;
    }
    return vectors;
}

}  // namespace zintu
