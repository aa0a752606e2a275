/*
 * Keeps the count of free threads under one mutex; TryAcquire lowers it by what it can give at
 * once, and Release raises it again.
 */
#include "system/ThreadBudget.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace vardolin {

unsigned TThreadBudget::TryAcquire(unsigned wanted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const unsigned taken = std::min(wanted, free_);
    free_ -= taken;
    // Only taking can set a new low: of 8 threads, a low of 3 makes MostTaken 5.
    least_ = std::min(least_, free_);
    return taken;
}

void TThreadBudget::Release(unsigned count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    free_ += count;
}

unsigned TThreadBudget::Free() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return free_;
}

unsigned TThreadBudget::MostTaken() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_ - least_;
}

unsigned TThreadBudget::MachineThreads()
{
#ifdef __linux__
    // the cores this process may run on (its affinity mask)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
#endif
    // hardware_concurrency may return 0 when it cannot tell.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vardolin
