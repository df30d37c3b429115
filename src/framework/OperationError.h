#pragma once

#include <QString>
#include <QUrl>
#include <exception>

namespace zintu {

// The error every operation throws when it cannot do its work. It carries no text of its own
// for the person: userMessage() is the one place an error becomes words on screen, and the
// `underlying` details are for diagnosis only, never shown.
class OperationError : public std::exception {
public:
    enum class Kind {
        unsupportedInput,
        readFailed,
        writeFailed,
        engineFailed,
        sandboxAccessDenied,
        cancelled
    };

    static OperationError unsupportedInput(const QString& reason);
    static OperationError readFailed(const QUrl& url, const QString& underlying);
    // The message names the cause when `underlying` carries the system's wording for it (a full
    // disk, a denied permission, a name too long), so library errors that quote strerror() get
    // it too.
    static OperationError writeFailed(const QUrl& url, const QString& underlying);
    static OperationError writeFailed(const QUrl& url, int errorNumber);
    static OperationError engineFailed(const QString& stage, const QString& underlying);
    // An engine failure whose cause is known and worth telling: the person reads `cause` (a whole
    // sentence, e.g. "No QR code found in scan.png.") instead of the generic stage sentence. The
    // stage stays for diagnosis and for callers that sort failures by it.
    static OperationError failedBecause(const QString& stage, const QString& cause);
    static OperationError sandboxAccessDenied(const QUrl& url);
    static OperationError cancelled();

    Kind kind() const { return m_kind; }
    QString reason() const { return m_reason; }
    QUrl url() const { return m_url; }
    QString underlying() const { return m_underlying; }
    QString stage() const { return m_stage; }
    bool causeShown() const { return m_causeShown; }

    QString userMessage() const;
    // What a person reads about one input (or one item of it) that a run left out while it went on
    // with the rest: userMessage(), but a refused input gives its reason alone, as the run itself
    // was not refused.
    QString leftOutMessage() const;
    const char* what() const noexcept override;

    friend bool operator==(const OperationError& a, const OperationError& b) {
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason && a.m_url == b.m_url &&
               a.m_underlying == b.m_underlying && a.m_stage == b.m_stage && a.m_causeShown == b.m_causeShown;
    }

private:
    explicit OperationError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    QString m_reason;
    QUrl m_url;
    QString m_underlying;
    QString m_stage;
    bool m_causeShown = false;
    mutable QByteArray m_what;
};

// A run that was stopped by its progress being cancelled. Distinct from OperationError so that
// the batch runner passes it on instead of counting it as one file's failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace zintu
