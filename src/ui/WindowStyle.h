#pragma once

#include <QtQml/qqmlregistration.h>
#include <QEasingCurve>
#include <QObject>

namespace zintu {

// The desktop's motion and transparency wishes and the one spring curve every view animates with.
// Read from the freedesktop settings portal (GNOME's enable-animations and high-contrast keys);
// ZINTU_REDUCE_MOTION and ZINTU_REDUCE_TRANSPARENCY ("1" or "0") override both, for tests.
class WindowStyle : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Motion)
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)
    Q_PROPERTY(QEasingCurve spring READ spring CONSTANT)
public:
    explicit WindowStyle(QObject* parent = nullptr);

    bool reduceMotion() const { return m_reduceMotion; }
    bool reduceTransparency() const { return m_reduceTransparency; }
    // A critically-damped-ish spring (damping fraction 0.85) over its settling time.
    static QEasingCurve spring();
    // Milliseconds a spring of this response (seconds) takes to settle; 0 with reduced motion.
    Q_INVOKABLE int duration(double response) const;
    // The settling time of a spring with damping 0.85, as a multiple of its response.
    static double settleFactor();
    static double springValue(double progress);

Q_SIGNALS:
    void changed();

private:
    void readPortal();

    bool m_reduceMotion = false;
    bool m_reduceTransparency = false;
    bool m_motionOverridden = false;
    bool m_transparencyOverridden = false;
};

}  // namespace zintu
