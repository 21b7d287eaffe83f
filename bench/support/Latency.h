#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <time.h>
#include <vector>

namespace sapor::bench {

// The median and 99th percentile of a set of runs, in microseconds.
struct Percentiles
{
    double p50Us;
    double p99Us;
};

// Wall time, and this thread's CPU time, which leaves out the waits of a busy shared machine.
struct Latency
{
    Percentiles wall;
    Percentiles cpu;
};

inline qint64 threadCpuNanos()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline Percentiles percentiles(std::vector<qint64>& nanos)
{
    std::sort(nanos.begin(), nanos.end());
    return {nanos[nanos.size() / 2] / 1000.0, nanos[nanos.size() * 99 / 100] / 1000.0};
}

// Runs `work` `warmups` times unmeasured, then `runs` times measured.
inline Latency measure(const std::function<void()>& work, int runs, int warmups)
{
    for (int i = 0; i < warmups; ++i)
        work();
    std::vector<qint64> wall;
    std::vector<qint64> cpu;
    wall.reserve(runs);
    cpu.reserve(runs);
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        const qint64 cpuStart = threadCpuNanos();
        timer.start();
        work();
        wall.push_back(timer.nsecsElapsed());
        cpu.push_back(threadCpuNanos() - cpuStart);
    }
    return {percentiles(wall), percentiles(cpu)};
}

} // namespace sapor::bench
