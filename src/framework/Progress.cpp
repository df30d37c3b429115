/*
 * Keeps unit counts for a piece of work and adds up a tree of such pieces. A fraction is computed
 * on demand from the top down, taking a child's lock while holding the parent's. Change notices
 * and cancellation checks travel upward instead, and release the own lock first, which keeps the
 * two directions from deadlocking.
 */
#include "framework/Progress.h"

#include <algorithm>

namespace zintu {

Progress::Progress(qint64 totalUnitCount) : m_total(totalUnitCount) {}

Progress::~Progress() {
    // Children may outlive this object, since callers hold them, so their way up is cut here. A
    // child destroyed while attached takes its share with it: nothing is counted as completed.
    Progress* parent;
    {
        std::lock_guard lock(m_mutex);
        parent = m_parent;
        for (Child& child : m_children) {
            std::lock_guard childLock(child.progress->m_mutex);
            child.progress->m_parent = nullptr;
        }
    }
    if (parent) {
        std::lock_guard lock(parent->m_mutex);
        std::erase_if(parent->m_children, [this](const Child& c) { return c.progress == this; });
    }
}

qint64 Progress::totalUnitCount() const {
    std::lock_guard lock(m_mutex);
    return m_total;
}

qint64 Progress::completedUnitCount() const {
    std::lock_guard lock(m_mutex);
    return m_completed;
}

template <class Change>
void Progress::changeCounts(Change change) {
    bool wasFinished;
    {
        // Read in the same locked step as the change, so changed() can tell whether the finished
        // state flipped.
        std::lock_guard lock(m_mutex);
        wasFinished = finishedLocked();
        change();
    }
    changed(wasFinished);
}

void Progress::setTotalUnitCount(qint64 total) {
    changeCounts([&] { m_total = total; });
}

void Progress::setCompletedUnitCount(qint64 completed) {
    changeCounts([&] { m_completed = completed; });
}

void Progress::addCompletedUnitCount(qint64 delta) {
    changeCounts([&] { m_completed += delta; });
}

// With 4 of 10 units completed and a half-done child worth 2, this gives (4 + 0.5 × 2) / 10 = 0.5.
double Progress::fractionLocked() const {
    if (m_total <= 0) return 0.0;
    double done = static_cast<double>(m_completed);
    for (const Child& child : m_children) {
        done += child.progress->fractionCompleted() * static_cast<double>(child.pendingUnitCount);
    }
    return std::clamp(done / static_cast<double>(m_total), 0.0, 1.0);
}

// Children's shares don't count here: 2 of 3 units completed plus a fully done child worth 1 gives
// a fraction of 1.0, yet this stays false until completeChild() adds the unit.
bool Progress::finishedLocked() const { return m_total > 0 && m_completed >= m_total; }

double Progress::fractionCompleted() const {
    std::lock_guard lock(m_mutex);
    return fractionLocked();
}

bool Progress::isFinished() const {
    std::lock_guard lock(m_mutex);
    return finishedLocked();
}

void Progress::cancel() {
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        m_cancelled = true;
    }
    // Only this progress's own observers are called, and a repeated cancel calls none; children
    // find out when isCancelled() walks up to here.
    notify(Event::cancelled);
}

bool Progress::isCancelled() const {
    Progress* parent;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) return true;
        parent = m_parent;
    }
    return parent && parent->isCancelled();
}

std::shared_ptr<Progress> Progress::attachChild(qint64 childTotalUnitCount, qint64 pendingUnitCount) {
    auto child = std::make_shared<Progress>(childTotalUnitCount);
    // No lock needed: no other thread knows the child yet. The parent keeps a bare pointer, so the
    // child lives only as long as its holders keep it.
    child->m_parent = this;
    {
        std::lock_guard lock(m_mutex);
        m_children.push_back({child.get(), pendingUnitCount});
    }
    return child;
}

void Progress::detach(const std::shared_ptr<Progress>& child, bool countAsCompleted) {
    bool wasFinished;
    {
        std::lock_guard lock(m_mutex);
        wasFinished = finishedLocked();
        const auto it = std::find_if(m_children.begin(), m_children.end(),
                                     [&](const Child& c) { return c.progress == child.get(); });
        // A child already detached ends here, so completing it twice counts its units once.
        if (it == m_children.end()) return;
        if (countAsCompleted) m_completed += it->pendingUnitCount;
        m_children.erase(it);
        std::lock_guard childLock(child->m_mutex);
        child->m_parent = nullptr;
    }
    changed(wasFinished);
}

void Progress::completeChild(const std::shared_ptr<Progress>& child) { detach(child, true); }

void Progress::removeChild(const std::shared_ptr<Progress>& child) { detach(child, false); }

void Progress::changed(bool wasFinished) {
    Progress* parent;
    bool finishedNow;
    {
        std::lock_guard lock(m_mutex);
        parent = m_parent;
        finishedNow = finishedLocked();
    }
    notify(Event::fraction);
    // Fires on a flip either way: raising the total from 5 to 6 with 5 completed fires it too.
    if (finishedNow != wasFinished) notify(Event::finished);
    // A child's change moves the parent's fraction but never its own counts.
    if (parent) parent->changed(parent->isFinished());
}

Progress::Token Progress::addObserver(Event event, Handler handler) {
    std::lock_guard lock(m_mutex);
    const Token token = m_nextToken++;
    m_observers.push_back({token, event, std::make_shared<Handler>(std::move(handler))});
    return token;
}

Progress::Token Progress::observeFraction(Handler handler) {
    return addObserver(Event::fraction, std::move(handler));
}
Progress::Token Progress::observeCancelled(Handler handler) {
    return addObserver(Event::cancelled, std::move(handler));
}
Progress::Token Progress::observeFinished(Handler handler) {
    return addObserver(Event::finished, std::move(handler));
}

void Progress::removeObserver(Token token) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [token](const Observer& o) { return o.token == token; });
}

void Progress::notify(Event event) {
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        // Handlers are collected under the lock but called without it, because the mutex isn't
        // recursive and a handler may read this progress or remove an observer.
        std::lock_guard lock(m_mutex);
        for (const Observer& o : m_observers) {
            if (o.event == event) handlers.push_back(o.handler);
        }
    }
    for (const auto& handler : handlers) (*handler)();
}

}  // namespace zintu
