#pragma once

#include "app/ZintuRouter.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace zintu {

// The session's one Zintu: the first process owns this name and serves the desktop's application
// interface at this path; later ones hand their files to it.
inline constexpr char kBusName[] = "com.wexolan.zintu";
inline constexpr char kObjectPath[] = "/com/wexolan/zintu";
inline constexpr char kApplicationInterface[] = "org.freedesktop.Application";

// org.freedesktop.Application for the desktop's launcher, file managers and later `zintu` calls.
// Every call is answered once the window has dealt with it (files taken in), so a caller that
// waits knows its files are listed; calls that come while the window is starting wait in the queue.
class ApplicationInterface : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationInterface(QObject* holder, QDBusConnection bus, HandOffQueue& queue);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData, const QDBusMessage& message);
    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData,
                        const QDBusMessage& message);

private:
    void answerWhenDealtWith(const QList<HandOffRequest>& requests, const QDBusMessage& message);

    QDBusConnection m_bus;
    HandOffQueue& m_queue;
};

// Serving the interface and holding the name, for as long as the object lives.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance(QDBusConnection bus, HandOffQueue& queue, QObject* parent = nullptr);
    ~SingleInstance() override;
    // Exports the interface, then asks for the name (never waiting in line for it). True when this
    // process now owns it; false when another one does or the bus refused.
    bool claim();

private:
    QDBusConnection m_bus;
    bool m_exported = false;
    bool m_owner = false;
};

// The launcher's activation data from this process's environment, for the window to take focus
// with: the variables are consumed, as the desktop expects of whoever uses them.
QVariantMap platformDataFromEnvironment();

// A call to the running instance's interface, waiting for its answer.
enum class HandOverResult { delivered, noOwner, failed };
HandOverResult handOver(QDBusConnection bus, const QString& method, const QVariantList& arguments,
                        QString* error = nullptr);

}  // namespace zintu
