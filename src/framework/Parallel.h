#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The one way to work in parallel. An operation's parallel work (the entries of one archive, the
// pieces of one file, the images of one PDF) runs on the runner's threads, the same ones the files
// of a batch run on, and only on those free at that moment; the caller works too. So nested work
// never takes the process past the runner's budget, and a per-file step may use it without ever
// waiting for a thread that every other file holds. The window's own background work has pools of
// its own here, apart from that budget.
namespace zintu::parallel {

// work(0) … work(count − 1), the indexes handed out in increasing order, on the caller's thread
// and the runner's threads free at the start (at most `helpers` of them when it is given).
// Returns once all are done. When one throws, no further index is started and the first
// exception is rethrown once the running ones are done.
void forEach(qsizetype count, const std::function<void(qsizetype)>& work, int helpers = -1);

// An ordered pipeline stage: jobs posted in order, done on the runner's free threads and on the
// caller's own while it waits, their results taken back by the caller in its own order. The
// caller bounds the jobs in flight; a job reports its result through state it shares with the
// caller. Jobs must not throw.
class WorkQueue {
public:
    // At most `helpers` of the runner's threads at once (negative: as many as it has).
    explicit WorkQueue(int helpers = -1);
    // Waits for the jobs running; those not started are dropped.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(std::function<void()> job);
    // Returns once `done()` holds, doing queued jobs on this thread meanwhile. `done` is asked
    // again whenever a job ends, and at the latest after `patience`; `tick` is called after every
    // wait (it may throw to stop waiting: a cancellation test).
    void waitUntil(const std::function<bool()>& done, const std::function<void()>& tick = {},
                   std::chrono::milliseconds patience = std::chrono::milliseconds(100));

private:
    struct State;
    // Runs the next queued job on the calling thread; false when none is queued.
    static bool runNext(State& state);
    static void help(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

// Runs `work` on a thread that ends when it returns, and waits for it: for work that leaves
// caches in its thread (Qt keeps a thread's font engines until the thread ends), which the
// runner's long-lived threads would keep. The caller's thread waits meanwhile, so the budget is
// unchanged. Rethrows what `work` throws.
void onThreadOfItsOwn(const std::function<void()>& work);

// The window's background work that it waits for with a future (reading dropped files, a
// document to show): the program's general pool, apart from the runs' budget.
QThreadPool* backgroundPool();
template <class Work, class... Args>
auto background(Work&& work, Args&&... args) {
    return QtConcurrent::run(backgroundPool(), std::forward<Work>(work), std::forward<Args>(args)...);
}

// In the sanitizer build, makes the leak check at exit wait for the pools' threads to be gone:
// called before a pool is first made.
void leakCheckWaitsForPools();

// Waits for the previews under way: the runner's endThreads() and the application's end call it.
void endPreviews();

// Previews and the readings they need (a picture's thumbnail, a video's length): the latest
// request wins. A request still waiting when a newer one comes is dropped; one that is running
// finishes, and its receiver decides by its own generation whether the answer is still wanted.
// Requests of one executor run one at a time, on a small pool of their own, so a preview never
// waits for a run and a run never waits for a preview.
class PreviewExecutor {
public:
    PreviewExecutor();
    // Requests waiting are dropped; one running finishes on its own.
    ~PreviewExecutor();
    PreviewExecutor(const PreviewExecutor&) = delete;
    PreviewExecutor& operator=(const PreviewExecutor&) = delete;

    void request(std::function<void()> work);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace zintu::parallel
