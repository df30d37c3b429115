#pragma once

// The memory the decoded pixels of image work may take. The batch runner starts as many files as
// there are cores, but eight large pictures decoded at once would take eight times the memory of
// one: every file first reserves what its work holds in memory and waits until that fits beside
// what the files already running hold.

#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <optional>
#include <vector>

namespace zintu {

class ImageMemoryBudget {
public:
    // `capacity`: the bytes all running files together may hold. `ceiling`: the most one file's
    // work may hold (it then runs alone); more is refused before anything is decoded.
    ImageMemoryBudget(qint64 capacity, qint64 ceiling);
    ImageMemoryBudget(const ImageMemoryBudget&) = delete;
    ImageMemoryBudget& operator=(const ImageMemoryBudget&) = delete;

    // The process's budget, sized once from the memory this process can have: the machine's, its
    // control group's and its address-space and data limits, whichever is smallest.
    static ImageMemoryBudget& shared();

    qint64 capacity() const { return m_capacity; }
    qint64 ceiling() const { return m_ceiling; }

    // A share of the budget, given back when destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        qint64 bytes() const { return m_bytes; }

    private:
        friend class ImageMemoryBudget;
        Reservation(ImageMemoryBudget* budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        ImageMemoryBudget* m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    // Waits until `bytes` fit beside what the others hold, or, for more than the capacity, until
    // nothing else is held; requests are served in the order they came. Call only for at most
    // ceiling() bytes. None when `cancelled` says so while waiting.
    std::optional<Reservation> reserve(qint64 bytes, const std::function<bool()>& cancelled = {});

    qint64 held() const;
    int waiting() const;

private:
    void release(qint64 bytes);
    void skipAbandoned();

    const qint64 m_capacity;
    const qint64 m_ceiling;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    qint64 m_held = 0;
    int m_holders = 0;
    quint64 m_nextTicket = 0;          // the ticket the next request draws
    quint64 m_serving = 0;             // the ticket whose turn it is
    std::vector<quint64> m_abandoned;  // cancelled while waiting, their turn not come yet
};

// The bytes of memory this process can use: the smallest of the machine's memory, its control
// group's limit and what its address-space and data limits leave over what it already maps.
qint64 processMemoryLimit();

}  // namespace zintu
