/*
 * Supplies the animation curve, its durations and two accessibility flags. The curve and the
 * durations share settleFactor(), so playing spring() over duration(r) moves like a spring of
 * response r. The flags start false, and the constructor takes them from the environment where it
 * is set. For those left over it asks the desktop portal without waiting, so their values can
 * change later, announced by changed().
 */
#include "ui/WindowStyle.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <cmath>
#include <functional>
#include <optional>

namespace zintu {

namespace {

// Must stay below 1: springValue() divides by the square root of 1 - ζ², which is zero at 1.
constexpr double kDamping = 0.85;
// Settled when the remaining distance is below 0.1 %.
constexpr double kSettleTolerance = 0.001;

// Only an unset variable gives nullopt. One that is set to "0", to nothing or to an unknown word
// gives false, which still counts as an override.
std::optional<bool> environmentFlag(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    const QByteArray v = qgetenv(name).trimmed().toLower();
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

// QEasingCurve takes a plain function of qreal, so this adapts the static method to it.
qreal springEasing(qreal progress) { return WindowStyle::springValue(progress); }

}  // namespace

// With these constants it is 6.908 / 5.341, about 1.293 responses.
double WindowStyle::settleFactor() {
    // For response r the angular frequency is 2π/r, so the envelope e^(-ζωt) falls below the
    // tolerance at t = -ln(tol) / (ζ·2π) · r.
    return -std::log(kSettleTolerance) / (kDamping * 2.0 * M_PI);
}

// The step response of an underdamped spring released at rest. It passes its target slightly,
// peaking near 1.006 at progress 0.73, so animated values must bear a small overshoot. The two
// early returns make the ends exact.
double WindowStyle::springValue(double progress) {
    if (progress <= 0.0) return 0.0;
    if (progress >= 1.0) return 1.0;
    const double omega = 2.0 * M_PI;  // response 1: time measured in responses
    const double t = progress * settleFactor();
    const double zeta = kDamping;
    const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
    const double envelope = std::exp(-zeta * omega * t);
    return 1.0 - envelope * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

QEasingCurve WindowStyle::spring() {
    QEasingCurve curve;
    curve.setCustomType(&springEasing);
    return curve;
}

WindowStyle::WindowStyle(QObject* parent) : QObject(parent) {
    if (const auto motion = environmentFlag("ZINTU_REDUCE_MOTION")) {
        m_reduceMotion = *motion;
        m_motionOverridden = true;
    }
    if (const auto transparency = environmentFlag("ZINTU_REDUCE_TRANSPARENCY")) {
        m_reduceTransparency = *transparency;
        m_transparencyOverridden = true;
    }
    if (!m_motionOverridden || !m_transparencyOverridden) readPortal();
}

int WindowStyle::duration(double response) const {
    if (m_reduceMotion) return 0;
    // A response of 0.5 s gives 0.5 · 1.293 · 1000, rounded to 647 ms.
    return int(std::lround(response * settleFactor() * 1000.0));
}

void WindowStyle::readPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const auto ask = [this, &bus](const QString& ns, const QString& key, std::function<void(bool)> apply) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.freedesktop.portal.Settings"),
                                                           QStringLiteral("Read"));
        call << ns << key;
        // Parented to this object, so a reply still pending when it is destroyed is dropped. The
        // call gives up after 2000 ms.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [apply](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusVariant> reply = *w;
            // An error, a timeout or a value that is not a bool leaves the flag as it was.
            if (!reply.isError()) {
                // The portal wraps the value in a second variant.
                QVariant value = reply.value().variant();
                if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
                if (value.typeId() == QMetaType::Bool) apply(value.toBool());
            }
            w->deleteLater();
        });
    };
    if (!m_motionOverridden) {
        ask(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
            [this](bool enabled) {
                // The key has the opposite sense: animations disabled means reduced motion. An
                // answer that matches the present flag sends no signal.
                if (m_reduceMotion == !enabled) return;
                m_reduceMotion = !enabled;
                Q_EMIT changed();
            });
    }
    if (!m_transparencyOverridden) {
        ask(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"),
            [this](bool high) {
                if (m_reduceTransparency == high) return;
                m_reduceTransparency = high;
                Q_EMIT changed();
            });
    }
}

}  // namespace zintu
