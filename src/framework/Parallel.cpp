#include "framework/Parallel.h"

#include "framework/OperationRunner.h"
#include "framework/OutputScope.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

#ifdef ZINTU_SANITIZE
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Plain system calls: this runs after Qt's own statics are gone.
bool poolThreadsRemain() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    bool found = false;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        char path[sizeof "/proc/self/task//comm" + sizeof task->d_name];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
        char name[32] = {};
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t got = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (got > 0 && std::strncmp(name, "Thread (pooled)", 15) == 0) found = true;
    }
    ::closedir(tasks);
    return found;
}

}  // namespace
#endif

namespace zintu::parallel {

// A thread pool deletes its threads once their runs have returned, before the system threads have
// run their thread-local destructors; the per-thread data those destructors release is then
// reached from nothing the leak checker can see. A check that begins in that gap reports it, so
// the check waits until the pools' threads are gone. Registered before the first pool exists, the
// wait runs after every pool has been destroyed, in the program and in every test process alike;
// and registered once the program runs, after the sanitizer's own check, it runs before that
// check: a library's exit handlers registered as it loads ran after it when the sanitizer's
// runtime is part of the program rather than a library of its own.
void leakCheckWaitsForPools() {
#ifdef ZINTU_SANITIZE
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            for (int tries = 0; tries < 10000 && poolThreadsRemain(); ++tries) ::usleep(1000);
        });
    });
#endif
}

void forEach(qsizetype count, const std::function<void(qsizetype)>& work, int helpers) {
    if (count <= 0) return;
    // A copy: the helpers take it on while the caller's own stays as it is.
    const OutputPolicy policy = OutputScope::current();
    std::atomic<qsizetype> next{0};
    std::mutex lock;
    std::condition_variable finished;
    qsizetype running = 0;
    std::exception_ptr failure;
    const auto drain = [&] {
        for (qsizetype index = next++; index < count; index = next++) {
            try {
                work(index);
            } catch (...) {
                next = count;
                const std::lock_guard guard(lock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    // Helpers run only on threads the runner has free at once: a caller that is itself one of
    // them (a per-file step) must never wait for a thread every other file may be holding so.
    const qsizetype wanted = helpers < 0 ? count - 1 : std::min<qsizetype>(helpers, count - 1);
    for (qsizetype helper = 0; helper < wanted; ++helper) {
        {
            const std::lock_guard guard(lock);
            ++running;
        }
        const bool started = OperationRunner::shared().tryLend([&] {
            {
                const OutputScope scope(policy);
                drain();
            }
            // Notify under the lock: once it is released the caller may return and take it along.
            const std::lock_guard guard(lock);
            --running;
            finished.notify_one();
        });
        if (!started) {
            const std::lock_guard guard(lock);
            --running;
            break;
        }
    }
    drain();
    std::unique_lock guard(lock);
    finished.wait(guard, [&] { return running == 0; });
    if (failure) std::rethrow_exception(failure);
}

// ---- WorkQueue ----

struct WorkQueue::State {
    std::mutex lock;
    std::condition_variable changed;  // a job ended, a job came, or a helper left
    std::deque<std::function<void()>> jobs;
    int maxHelpers = 0;
    int helpers = 0;
    quint64 ended = 0;  // jobs ended so far
    OutputPolicy policy;
};

WorkQueue::WorkQueue(int helpers) : m_state(std::make_shared<State>()) {
    m_state->maxHelpers = helpers < 0 ? std::max(1, OperationRunner::shared().maxConcurrentFiles()) : helpers;
    m_state->policy = OutputScope::current();
}

WorkQueue::~WorkQueue() {
    std::unique_lock guard(m_state->lock);
    m_state->jobs.clear();
    m_state->changed.wait(guard, [&] { return m_state->helpers == 0; });
}

bool WorkQueue::runNext(State& state) {
    std::unique_lock guard(state.lock);
    if (state.jobs.empty()) return false;
    std::function<void()> job = std::move(state.jobs.front());
    state.jobs.pop_front();
    guard.unlock();
    job();
    guard.lock();
    ++state.ended;
    state.changed.notify_all();
    return true;
}

void WorkQueue::help(const std::shared_ptr<State>& state) {
    const OutputScope scope(state->policy);
    std::unique_lock guard(state->lock);
    // The queue found empty and the helper gone at once, under the lock: a job posted meanwhile
    // starts a helper of its own.
    while (!state->jobs.empty()) {
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        guard.unlock();
        job();
        guard.lock();
        ++state->ended;
        state->changed.notify_all();
    }
    --state->helpers;
    state->changed.notify_all();
}

void WorkQueue::post(std::function<void()> job) {
    {
        const std::lock_guard guard(m_state->lock);
        m_state->jobs.push_back(std::move(job));
        if (m_state->helpers >= m_state->maxHelpers) {
            m_state->changed.notify_all();
            return;
        }
        ++m_state->helpers;
    }
    // The state outlives the queue's owner for as long as a helper holds it.
    const bool started = OperationRunner::shared().tryLend([state = m_state] { help(state); });
    const std::lock_guard guard(m_state->lock);
    if (!started) --m_state->helpers;
    m_state->changed.notify_all();
}

void WorkQueue::waitUntil(const std::function<bool()>& done, const std::function<void()>& tick,
                          std::chrono::milliseconds patience) {
    for (;;) {
        quint64 seen = 0;
        {
            const std::lock_guard guard(m_state->lock);
            seen = m_state->ended;
        }
        // Asked outside the queue's lock: `done` may take the caller's own lock, which the caller
        // may hold while it posts.
        if (done()) return;
        if (runNext(*m_state)) continue;
        {
            std::unique_lock guard(m_state->lock);
            m_state->changed.wait_for(guard, patience,
                                      [&] { return m_state->ended != seen || !m_state->jobs.empty(); });
        }
        if (tick) tick();
    }
}

// ---- the rest ----

void onThreadOfItsOwn(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure) std::rethrow_exception(failure);
}

QThreadPool* backgroundPool() {
    leakCheckWaitsForPools();
    return QThreadPool::globalInstance();
}

namespace {

QThreadPool& previewPool() {
    struct PreviewPool : QThreadPool {
        PreviewPool() {
            setMaxThreadCount(2);
            // A preview outlives the view that asked for it, but not the application: one still
            // drawing while the application and Qt's statics were torn down crashed in the paint
            // engine. The application waits for them as it ends.
            qAddPostRoutine(endPreviews);
        }
    };
    leakCheckWaitsForPools();
    static PreviewPool pool;
    return pool;
}

}  // namespace

void endPreviews() { previewPool().waitForDone(); }

struct PreviewExecutor::State {
    std::mutex lock;
    std::function<void()> waiting;
    bool running = false;
};

PreviewExecutor::PreviewExecutor() : m_state(std::make_shared<State>()) {}

PreviewExecutor::~PreviewExecutor() {
    const std::lock_guard guard(m_state->lock);
    m_state->waiting = nullptr;
}

void PreviewExecutor::request(std::function<void()> work) {
    {
        const std::lock_guard guard(m_state->lock);
        m_state->waiting = std::move(work);
        if (m_state->running) return;
        m_state->running = true;
    }
    previewPool().start([state = m_state] {
        for (;;) {
            std::function<void()> next;
            {
                const std::lock_guard guard(state->lock);
                if (!state->waiting) {
                    state->running = false;
                    return;
                }
                next = std::move(state->waiting);
                state->waiting = nullptr;
            }
            next();
        }
    });
}

}  // namespace zintu::parallel
