#include "app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>

namespace zintu {

namespace {

// The running window may still be loading when a hand-off arrives; the answer waits for it.
constexpr int kHandOverTimeoutMs = 120000;

}  // namespace

ApplicationInterface::ApplicationInterface(QObject* holder, QDBusConnection bus, HandOffQueue& queue)
    : QDBusAbstractAdaptor(holder), m_bus(std::move(bus)), m_queue(queue) {}

void ApplicationInterface::answerWhenDealtWith(const QList<HandOffRequest>& requests,
                                               const QDBusMessage& message) {
    message.setDelayedReply(true);
    // The connection is looked up by name when the answer goes out: a request still waiting when
    // the program ends holds nothing of the bus.
    m_queue.postAll(requests, [name = m_bus.name(), reply = message.createReply()] {
        QDBusConnection(name).send(reply);
    });
}

void ApplicationInterface::Activate(const QVariantMap& platformData, const QDBusMessage& message) {
    HandOffRequest request;
    request.platformData = platformData;
    answerWhenDealtWith({request}, message);
}

void ApplicationInterface::Open(const QStringList& uris, const QVariantMap& platformData,
                                const QDBusMessage& message) {
    answerWhenDealtWith(ZintuRouter::requestsForURIs(uris, true, platformData), message);
}

void ApplicationInterface::ActivateAction(const QString& name, const QVariantList&,
                                          const QVariantMap& platformData, const QDBusMessage& message) {
    if (name != QLatin1String("open-files") && name != QLatin1String("command-palette")) {
        m_bus.send(
            message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such action: ") + name));
        return;
    }
    HandOffRequest request;
    request.kind = HandOffRequest::Kind::action;
    request.name = name;
    request.platformData = platformData;
    answerWhenDealtWith({request}, message);
}

SingleInstance::SingleInstance(QDBusConnection bus, HandOffQueue& queue, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    new ApplicationInterface(this, m_bus, queue);
}

SingleInstance::~SingleInstance() {
    if (m_owner) m_bus.unregisterService(QString::fromLatin1(kBusName));
    if (m_exported) m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool SingleInstance::claim() {
    if (!m_bus.isConnected()) return false;
    // The interface is there before the name: a caller that sees the name finds someone to answer.
    if (!m_exported) {
        m_exported =
            m_bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors);
        if (!m_exported) return false;
    }
    QDBusConnectionInterface* bus = m_bus.interface();
    if (!bus) return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(QString::fromLatin1(kBusName), QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    m_owner = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return m_owner;
}

QVariantMap platformDataFromEnvironment() {
    QVariantMap data;
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty()) data.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
    const QByteArray startup = qgetenv("DESKTOP_STARTUP_ID");
    if (!startup.isEmpty()) data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startup));
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    return data;
}

HandOverResult handOver(QDBusConnection bus, const QString& method, const QVariantList& arguments,
                        QString* error) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kBusName), QString::fromLatin1(kObjectPath),
                                       QString::fromLatin1(kApplicationInterface), method);
    call.setArguments(arguments);
    // Never start an instance by activation from here: the caller becomes the instance itself.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return HandOverResult::delivered;
    const QString name = reply.errorName();
    // The owner went away between the look and the call: the caller may take the name now.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return HandOverResult::noOwner;
    if (error) *error = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
    return HandOverResult::failed;
}

}  // namespace zintu
