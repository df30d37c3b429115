#include "ui/WaitClock.h"

namespace zintu {

WaitClock::WaitClock(QObject* parent) : QObject(parent) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &WaitClock::tick);
}

void WaitClock::setRunning(bool running) {
    if (running == m_timer.isActive()) return;
    if (running) {
        m_clock.start();
        if (m_seconds != 0) {
            m_seconds = 0;
            Q_EMIT secondsChanged();
        }
        m_timer.start();
    } else {
        m_timer.stop();
    }
    Q_EMIT runningChanged();
}

void WaitClock::tick() {
    // From the clock, not by counting ticks: a late tick never loses a second.
    const int seconds = int(m_clock.elapsed() / 1000);
    if (seconds == m_seconds) return;
    m_seconds = seconds;
    Q_EMIT secondsChanged();
}

}  // namespace zintu
