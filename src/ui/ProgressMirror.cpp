/*
 * Carries changes of a Progress from the threads that make them to a QObject's properties. The
 * handlers registered in the constructor record or capture the new value under the shared lock and
 * post a queued call. That call runs on the mirror's thread, where the setters store the value and
 * signal only a real change. Fractions are merged into one waiting flush, while each flag change
 * posts its own call.
 */
#include "ui/ProgressMirror.h"

#include <QMetaObject>
#include <mutex>
#include <optional>

namespace zintu {

// What the worker-side handlers share with the mirror. The handlers hold it weakly and the
// mirror clears `mirror` when it goes, under the lock, so no handler posts to a dead object.
struct ProgressMirror::Shared {
    std::mutex lock;
    ProgressMirror* mirror = nullptr;
    std::optional<double> pendingFraction;
    // True from the moment a flush is posted until it starts. If 0.1, 0.2 and 0.3 arrive in that
    // time, one flush publishes 0.3.
    bool flushScheduled = false;
};

ProgressMirror::ProgressMirror(std::shared_ptr<Progress> progress, QObject* parent)
    : QObject(parent), m_progress(std::move(progress)), m_shared(std::make_shared<Shared>()) {
    // Set before the handlers are registered, because a handler that finds null here drops its
    // update.
    m_shared->mirror = this;
    std::weak_ptr<Shared> weak = m_shared;
    Progress* observed = m_progress.get();

    auto onFraction = [weak, observed] {
        const auto shared = weak.lock();
        if (!shared) return;
        const double value = observed->fractionCompleted();
        std::lock_guard lock(shared->lock);
        if (!shared->mirror) return;
        shared->pendingFraction = value;
        if (shared->flushScheduled) return;  // the pending flush will publish the newer value
        shared->flushScheduled = true;
        ProgressMirror* mirror = shared->mirror;
        QMetaObject::invokeMethod(
            mirror, [mirror] { mirror->flush(); }, Qt::QueuedConnection);
    };
    const auto onFlag = [weak](bool value, void (ProgressMirror::*setter)(bool)) {
        const auto shared = weak.lock();
        if (!shared) return;
        std::lock_guard lock(shared->lock);
        if (!shared->mirror) return;
        ProgressMirror* mirror = shared->mirror;
        QMetaObject::invokeMethod(
            mirror, [mirror, value, setter] { (mirror->*setter)(value); }, Qt::QueuedConnection);
    };

    m_observers.push_back(m_progress->observeFraction(onFraction));
    m_observers.push_back(m_progress->observeCancelled(
        [onFlag, observed] { onFlag(observed->isCancelled(), &ProgressMirror::setCancelled); }));
    m_observers.push_back(m_progress->observeFinished(
        [onFlag, observed] { onFlag(observed->isFinished(), &ProgressMirror::setFinished); }));
    // Like an initial observation: the current value is published by the first flush.
    onFraction();
}

// A handler already past its weak lock either posts before `mirror` is cleared or sees null. Qt
// discards calls still queued for a destroyed object.
ProgressMirror::~ProgressMirror() {
    for (Progress::Token token : m_observers) m_progress->removeObserver(token);
    std::lock_guard lock(m_shared->lock);
    m_shared->mirror = nullptr;
}

void ProgressMirror::flush() {
    std::optional<double> value;
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->flushScheduled = false;
        value = m_shared->pendingFraction;
    }
    // Outside the lock: a slot that changes the progress could re-enter onFraction, and the mutex
    // is not recursive.
    if (value) setFraction(*value);
}

void ProgressMirror::setFraction(double value) {
    // Counted before the comparison, so an unchanged value counts without a signal.
    ++m_publications;
    if (value == m_fraction) return;
    m_fraction = value;
    Q_EMIT fractionChanged();
}

void ProgressMirror::setFinished(bool value) {
    if (value == m_isFinished) return;
    m_isFinished = value;
    Q_EMIT isFinishedChanged();
}

void ProgressMirror::setCancelled(bool value) {
    if (value == m_isCancelled) return;
    m_isCancelled = value;
    Q_EMIT isCancelledChanged();
}

}  // namespace zintu
