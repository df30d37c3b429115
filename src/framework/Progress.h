#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zintu {

// The progress of one run, shared by the runner, the operation and the window's mirror; safe to
// change and read from any thread. A child progress stands for a number of the parent's units
// while it is attached, so several files reporting fine-grained progress at once add up instead
// of making the bar jump. Cancelling a progress cancels every progress attached below it.
class Progress {
public:
    using Handler = std::function<void()>;
    using Token = quint64;

    explicit Progress(qint64 totalUnitCount = 1);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    qint64 totalUnitCount() const;
    void setTotalUnitCount(qint64 total);
    qint64 completedUnitCount() const;
    void setCompletedUnitCount(qint64 completed);
    void addCompletedUnitCount(qint64 delta = 1);

    // Completed units plus the attached children's shares, over the total, clamped to 0...1.
    double fractionCompleted() const;
    bool isFinished() const;

    void cancel();
    bool isCancelled() const;  // this progress or any parent

    // A child worth `pendingUnitCount` of this progress's units while attached.
    std::shared_ptr<Progress> attachChild(qint64 childTotalUnitCount, qint64 pendingUnitCount);
    // Detaches the child and counts its pending units as completed, in one change, so the
    // fraction never dips between the two.
    void completeChild(const std::shared_ptr<Progress>& child);
    // Detaches the child without counting it.
    void removeChild(const std::shared_ptr<Progress>& child);

    // Handlers run synchronously on the thread that made the change. A handler that was removed
    // may still be running on another thread when removeObserver returns; handlers therefore
    // hold what they touch weakly.
    Token observeFraction(Handler handler);
    Token observeCancelled(Handler handler);
    Token observeFinished(Handler handler);
    void removeObserver(Token token);

private:
    enum class Event { fraction, cancelled, finished };
    struct Observer {
        Token token;
        Event event;
        std::shared_ptr<Handler> handler;
    };
    struct Child {
        Progress* progress;
        qint64 pendingUnitCount;
    };

    Token addObserver(Event event, Handler handler);
    void notify(Event event);
    template <class Change>
    void changeCounts(Change change);  // runs `change` under the lock, then notifies
    void changed(bool wasFinished);    // after counts changed: fraction, maybe finished, then parent
    double fractionLocked() const;
    bool finishedLocked() const;
    void detach(const std::shared_ptr<Progress>& child, bool countAsCompleted);

    // Lock order: a parent before its child. A child never holds its own lock while calling up.
    mutable std::mutex m_mutex;
    qint64 m_total;
    qint64 m_completed = 0;
    bool m_cancelled = false;
    Progress* m_parent = nullptr;
    std::vector<Child> m_children;
    std::vector<Observer> m_observers;
    Token m_nextToken = 1;
};

}  // namespace zintu
