// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimerEvent>

#include <chrono>
#include <functional>
#include <limits>
#include <vector>

class DeadlineQueue;

// One time-out of its owner: started for a duration from now, stopped, or
// expiring once, from the event loop, never before its time. Destroying it
// stops it. Its queue is the one given, or else that of the thread that
// starts it.
class Deadline
{
public:
    explicit Deadline(std::function<void()> expired, DeadlineQueue *queue = nullptr)
        : m_expired(std::move(expired))
        , m_ownQueue(queue)
    {
    }
    inline ~Deadline();
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    // Replaces any time it was set for.
    inline void start(int durationMs);
    inline void stop();
    bool isActive() const { return m_queue != nullptr; }

private:
    friend class DeadlineQueue;

    std::function<void()> m_expired;
    DeadlineQueue *m_ownQueue;
    DeadlineQueue *m_queue = nullptr; // while started
    Deadline *m_previous = nullptr;
    Deadline *m_next = nullptr;
    qint64 m_atNs = 0;
    quint64 m_pass = 0; // the queue's pass it was started in
    std::size_t m_lane = 0;
};

// The deadlines of a thread's checks, on one precise timer.
//
// A timer of their own for each of a thousand checks costs the event loop a
// sorted insert into its list of timers at every start. Every phase has one
// fixed time-out, so deadlines of one duration end in the order they start:
// the queue keeps a first-in first-out lane for each duration (start and
// stop take constant time) and arms its timer for the earliest head alone.
// A stopped head is not chased: the timer comes for it, finds it gone and is
// armed for the head now first.
//
// Nothing expires before the clock has reached its time: when the timer
// comes early by the clock, it is armed again for the rest. A deadline
// started while others expire (one of no duration, say) waits for the next
// turn of the event loop.
class DeadlineQueue final : public QObject
{
public:
    using Clock = std::function<qint64()>; // nanoseconds, never going back

    // The system's monotonic clock, the one Qt's timers and QElapsedTimer
    // count by.
    static qint64 monotonicNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    explicit DeadlineQueue(Clock clock = &DeadlineQueue::monotonicNs, QObject *parent = nullptr)
        : QObject(parent)
        , m_clock(std::move(clock))
    {
    }

    ~DeadlineQueue() override
    {
        for (Lane &lane : m_lanes) {
            for (Deadline *node = lane.head; node;) {
                Deadline *next = node->m_next;
                node->m_queue = nullptr;
                node->m_previous = node->m_next = nullptr;
                node = next;
            }
        }
    }

    // The queue of the calling thread, made at its first use.
    static DeadlineQueue &ofThisThread()
    {
        thread_local DeadlineQueue queue;
        return queue;
    }

    // When the one timer is due, or -1 when it is not armed.
    qint64 armedForNs() const { return m_timerId != 0 ? m_armedAtNs : -1; }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timerId)
            return;
        disarm();
        ++m_pass;
        const qint64 now = m_clock();
        while (Deadline *due = earliestHead(now)) {
            unlink(*due);
            due->m_expired(); // may start and stop any deadline
        }
        armForEarliest();
    }

private:
    friend class Deadline;

    struct Lane
    {
        int durationMs;
        Deadline *head;
        Deadline *tail;
    };

    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();

    void add(Deadline &node, int durationMs)
    {
        std::size_t lane = 0;
        while (lane < m_lanes.size() && m_lanes[lane].durationMs != durationMs)
            ++lane;
        if (lane == m_lanes.size())
            m_lanes.push_back({durationMs, nullptr, nullptr}); // the durations of a program are few
        Lane &into = m_lanes[lane];
        node.m_queue = this;
        node.m_lane = lane;
        node.m_pass = m_pass;
        node.m_atNs = m_clock() + qint64(durationMs) * 1'000'000;
        node.m_previous = into.tail;
        node.m_next = nullptr;
        (into.tail ? into.tail->m_next : into.head) = &node;
        into.tail = &node;
        if (into.head == &node && node.m_atNs < m_armedAtNs)
            arm(node.m_atNs);
    }

    void unlink(Deadline &node)
    {
        Lane &lane = m_lanes[node.m_lane];
        (node.m_previous ? node.m_previous->m_next : lane.head) = node.m_next;
        (node.m_next ? node.m_next->m_previous : lane.tail) = node.m_previous;
        node.m_previous = node.m_next = nullptr;
        node.m_queue = nullptr;
    }

    // The earliest head that is due by now and was started before this pass.
    Deadline *earliestHead(qint64 now) const
    {
        Deadline *earliest = nullptr;
        for (const Lane &lane : m_lanes) {
            if (lane.head && lane.head->m_pass < m_pass && lane.head->m_atNs <= now
                && (!earliest || lane.head->m_atNs < earliest->m_atNs))
                earliest = lane.head;
        }
        return earliest;
    }

    void armForEarliest()
    {
        qint64 earliest = kNever;
        for (const Lane &lane : m_lanes) {
            if (lane.head && lane.head->m_atNs < earliest)
                earliest = lane.head->m_atNs;
        }
        if (earliest < m_armedAtNs)
            arm(earliest);
    }

    void arm(qint64 atNs)
    {
        disarm();
        // Rounded up: a precise timer never comes before its interval.
        const qint64 waitNs = atNs - m_clock();
        const qint64 waitMs = waitNs <= 0 ? 0 : (waitNs + 999'999) / 1'000'000;
        m_timerId = startTimer(std::chrono::milliseconds(waitMs), Qt::PreciseTimer);
        m_armedAtNs = m_timerId != 0 ? atNs : kNever;
    }

    void disarm()
    {
        if (m_timerId != 0)
            killTimer(m_timerId);
        m_timerId = 0;
        m_armedAtNs = kNever;
    }

    Clock m_clock;
    std::vector<Lane> m_lanes;
    qint64 m_armedAtNs = kNever;
    quint64 m_pass = 1;
    int m_timerId = 0;
};

Deadline::~Deadline()
{
    stop();
}

void Deadline::start(int durationMs)
{
    stop();
    (m_ownQueue ? *m_ownQueue : DeadlineQueue::ofThisThread()).add(*this, qMax(durationMs, 0));
}

void Deadline::stop()
{
    if (m_queue)
        m_queue->unlink(*this);
}
