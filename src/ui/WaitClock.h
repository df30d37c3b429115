#pragma once

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace zintu {

// The whole seconds a wait has lasted, for the waiting note. It ticks on a plain timer, once a
// second: a QML Timer runs on the animation clock, which keeps the window drawing frames for as
// long as it runs.
class WaitClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Starting counts from zero again; stopping keeps the last count.
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)

public:
    explicit WaitClock(QObject* parent = nullptr);

    bool running() const { return m_timer.isActive(); }
    void setRunning(bool running);
    int seconds() const { return m_seconds; }

Q_SIGNALS:
    void runningChanged();
    void secondsChanged();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_seconds = 0;
};

}  // namespace zintu
