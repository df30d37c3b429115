#pragma once

// The local language-model server the AI tools talk to: an OpenAI-compatible HTTP server named in
// the settings, reached over libcurl on this computer only (unless the settings allow another
// host). Apart from the platform library so that only the AI tools map libcurl.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace zintu {

namespace languagemodel {
inline constexpr auto kEndpointKey = "ai/endpoint";
inline constexpr auto kModelKey = "ai/model";
inline constexpr auto kEmbeddingModelKey = "ai/embeddingModel";
inline constexpr auto kAllowNonLoopbackKey = "ai/allowNonLoopback";
inline constexpr auto kTimeoutSecondsKey = "ai/timeoutSeconds";
inline constexpr auto kMaxTokensKey = "ai/maxTokens";
inline constexpr auto kParallelRequestsKey = "ai/parallelRequests";
// No answer of the server is read past this many bytes.
inline constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
// Structured answers nest no deeper than this.
inline constexpr int kMaxAnswerDepth = 64;
}  // namespace languagemodel

struct LanguageModelSettings {
    QString endpoint;  // empty: no model is set up
    QString model;
    QString embeddingModel;
    bool allowNonLoopback = false;
    int timeoutSeconds = 300;
    int maxTokens = 2048;
    int parallelRequests = 1;

    static LanguageModelSettings fromSettings();
};

// Where requests go once the endpoint passed the host check: the URL up to its path (no trailing
// slash), and the one address its host is pinned to, so that nothing resolved later can move it.
struct CheckedEndpoint {
    QString baseUrl;
    QString host;  // as written in the URL (an IPv6 literal without brackets)
    int port = 0;
    QHostAddress address;
};

// Names a host's addresses; the default asks the system's resolver.
using HostResolver = std::function<QList<QHostAddress>(const QString& host)>;

// Checks the endpoint before any connection: http only, no user name or password, a host, and
// every address the host has on this computer (127.0.0.0/8 or ::1) unless `allowNonLoopback`.
// Gives the endpoint, or the sentence that says why it is refused.
struct EndpointCheck {
    std::optional<CheckedEndpoint> endpoint;
    QString refusal;
};
EndpointCheck checkEndpoint(const QString& endpoint, bool allowNonLoopback, const HostResolver& resolve = {});

struct ModelAvailability {
    // noSuchModel: the server answers but does not list the model the settings name.
    enum class Reason { available, noEndpoint, serverNotRunning, modelLoading, noSuchModel, other };
    Reason reason = Reason::other;
    // What the person reads when the model is not available (empty when it is).
    QString message;
    bool isAvailable() const { return reason == Reason::available; }
};

class LanguageModelError : public std::exception {
public:
    enum class Kind { contextTooLong, guardrail, timedOut, cancelled, failed };
    // `cause`: a sentence that says what went wrong, in words a person can act on ("Its answer
    // was larger than 8 MiB."); empty when nothing more than the kind is known.
    LanguageModelError(Kind kind, const QString& detail, const QString& cause = {})
        : m_kind(kind), m_detail(detail), m_cause(cause) {}
    Kind kind() const { return m_kind; }
    // What a person reads about the failed request: the kind's sentence, then the cause.
    QString message() const;
    // What went wrong, for diagnosis.
    QString detail() const { return m_detail; }
    QString cause() const { return m_cause; }
    const char* what() const noexcept override;

private:
    Kind m_kind;
    QString m_detail;
    QString m_cause;
    mutable QByteArray m_what;
};

// The one property of a structured answer, and the wording of its schema.
struct AnswerProperty {
    enum class Type { string, stringArray };
    QString typeName;  // the schema's name: "ProposedFilename"
    QString name;      // "name"
    Type type = Type::string;
    QString description;
};

// Requests to the configured server. Safe to use from several threads; requests beyond
// ai/parallelRequests wait for a free turn.
class LanguageModelService {
public:
    // Asked while a request waits or runs: true ends it at once (the socket is closed).
    using Cancelled = std::function<bool()>;

    explicit LanguageModelService(LanguageModelSettings settings = LanguageModelSettings::fromSettings(),
                                  HostResolver resolve = {});

    const LanguageModelSettings& settings() const { return m_settings; }

    // GET /models within 1.5 seconds, the answer kept for 3 seconds per endpoint and model.
    ModelAvailability availability(const Cancelled& cancelled = {}) const;

    // One question and its answer, as the model saw them.
    struct Exchange {
        QString prompt;
        QString answer;
    };

    // POST /chat/completions with `instructions` as the system message (and the `earlier`
    // exchanges of the conversation, oldest first, before the prompt). The answer's text as it
    // came. Throws LanguageModelError.
    QString generateText(const QString& prompt, const QString& instructions,
                         const Cancelled& cancelled = {}) const;
    QString generateText(const QString& prompt, const QString& instructions, const QList<Exchange>& earlier,
                         const Cancelled& cancelled = {}) const;

    // The same with the schema of the one property in the prompt and as the response format; the
    // answer must be a JSON object holding that property with its type. Throws LanguageModelError.
    QString generateString(const QString& prompt, const QString& instructions, const AnswerProperty& property,
                           const Cancelled& cancelled = {}) const;
    QStringList generateStringList(const QString& prompt, const QString& instructions,
                                   const AnswerProperty& property, const Cancelled& cancelled = {}) const;

    // POST /embeddings with the embedding model, 64 texts per call, one vector per text in order.
    // Throws LanguageModelError (also when no embedding model is set).
    QList<QList<float>> embeddings(const QStringList& texts, const Cancelled& cancelled = {}) const;

    // When a model is set up and available, one request for a single token, so that the server
    // has the model loaded before the first real question. Nothing when none is set up; never
    // throws, never retries.
    void prewarm(const Cancelled& cancelled = {}) const;

    // The prompt a structured request sends: the caller's prompt and the schema in one fixed wording.
    static QString structuredPrompt(const QString& prompt, const AnswerProperty& property);

private:
    QByteArray structuredAnswer(const QString& prompt, const QString& instructions,
                                const AnswerProperty& property, const Cancelled& cancelled) const;

    LanguageModelSettings m_settings;
    HostResolver m_resolve;
};

// A conversation with the model, as the Ask sheet holds one: every question goes with the
// exchanges before it. When the model's context cannot hold them all, the older half of them is
// dropped and the question sent again, until it fits or none is left; a question too long on its
// own fails with the too-long text and leaves the conversation empty, so the next one starts
// afresh. One question at a time: not for several threads at once.
class LanguageModelConversation {
public:
    LanguageModelConversation(LanguageModelService service, QString instructions);

    // The answer, which is kept with the prompt for the questions after it. Throws
    // LanguageModelError; a failed question leaves no exchange behind.
    QString ask(const QString& prompt, const LanguageModelService::Cancelled& cancelled = {});
    qsizetype exchangeCount() const { return m_exchanges.size(); }

private:
    LanguageModelService m_service;
    QString m_instructions;
    QList<LanguageModelService::Exchange> m_exchanges;
};

// The availability texts by reason alone; the check's own message also names the server, the
// model and the cause where it knows them.
QString languageModelUnavailableMessage(ModelAvailability::Reason reason);

}  // namespace zintu
