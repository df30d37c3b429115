#pragma once

#include "framework/OutputScope.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace zintu {

// Runs work(0) … work(count - 1) on the calling thread and up to one thread per processor more,
// handing the indexes out in increasing order; returns when all are done. `work` must not throw.
// The threads are its own (a pool's thread waiting on its own pool could wait forever) and work
// under the calling thread's output policy.
inline void forEachOnWorkers(qsizetype count, const std::function<void(qsizetype)>& work) {
    std::atomic<qsizetype> next{0};
    const OutputPolicy policy = OutputScope::current();
    const auto drain = [&] {
        for (qsizetype index = next++; index < count; index = next++) work(index);
    };
    const qsizetype helpers = std::min<qsizetype>(std::max(1, QThread::idealThreadCount()) - 1, count - 1);
    std::vector<std::thread> threads;
    for (qsizetype i = 0; i < helpers; ++i) {
        threads.emplace_back([&] {
            const OutputScope scope(policy);
            drain();
        });
    }
    drain();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace zintu
