#pragma once
// The threads that may run besides their callers, shared by everything that starts threads for
// one run: the PNG reader's pipeline, the row bands of a conversion, and on the command line the
// jobs themselves. Whoever wants helper threads takes what is free and does the rest of the work
// on its own thread; nothing ever waits for a thread to become free.

#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vardolin {

class TThreadBudget {
public:
    explicit TThreadBudget(unsigned threads) : threads_(threads), free_(threads), least_(threads) {}
    TThreadBudget(const TThreadBudget&) = delete;
    TThreadBudget& operator=(const TThreadBudget&) = delete;

    // takes up to `wanted` of the free threads; returns how many it took (0 when none is free)
    unsigned TryAcquire(unsigned wanted);
    // gives back `count` taken before: only once the threads they stood for have ended (joined)
    void Release(unsigned count);
    unsigned Free() const;
    // the most threads that were taken at once since it was made (what a run started at its peak)
    unsigned MostTaken() const;

    // the threads of the machine that the process may use, at least 1
    static unsigned MachineThreads();

private:
    mutable std::mutex mutex_;
    const unsigned threads_;
    unsigned free_;
    unsigned least_;  // the fewest free so far
};

// Threads taken from a budget (none when there is no budget) for as long as it lives: it must
// outlive the threads it stands for.
class TThreadGrant {
public:
    TThreadGrant(TThreadBudget* budget, unsigned wanted)
        : budget_(budget), count_(budget && wanted ? budget->TryAcquire(wanted) : 0)
    {
    }
    ~TThreadGrant()
    {
        if (budget_ && count_)
            budget_->Release(count_);
    }
    TThreadGrant(const TThreadGrant&) = delete;
    TThreadGrant& operator=(const TThreadGrant&) = delete;

    unsigned Count() const { return count_; }

private:
    TThreadBudget* budget_;
    unsigned count_;
};

// Runs `work()` on the caller's thread and on each of up to `helpers` threads taken from
// `budget` (none without one), all joined before it returns; `work` shares out what there is
// to do itself (a queue), so a thread that the system refuses only leaves more to the others.
template <class TWork>
void RunWithHelpers(TThreadBudget* budget, unsigned helpers, const TWork& work)
{
    // the grant outlives the threads: they are joined before it gives them back
    TThreadGrant grant(budget, helpers);
    std::vector<std::thread> started;
    for (unsigned t = 0; t < grant.Count(); ++t) {
        try {
            started.emplace_back([&work] { work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& thread : started)
        thread.join();
}

}  // namespace vardolin
