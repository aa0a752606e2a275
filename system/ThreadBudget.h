#pragma once
// The threads that may run besides their callers, shared by everything that starts threads for
// one run: the PNG reader's pipeline, the row bands of a conversion, and on the command line the
// jobs themselves. Whoever wants helper threads takes what is free and does the rest of the work
// on its own thread; nothing ever waits for a thread to become free.

#include <cstdint>
#include <mutex>

namespace vardolin {

class TThreadBudget {
public:
    explicit TThreadBudget(unsigned threads) : free_(threads) {}
    TThreadBudget(const TThreadBudget&) = delete;
    TThreadBudget& operator=(const TThreadBudget&) = delete;

    // takes up to `wanted` of the free threads; returns how many it took (0 when none is free)
    unsigned TryAcquire(unsigned wanted);
    // gives back `count` taken before: only once the threads they stood for have ended (joined)
    void Release(unsigned count);
    unsigned Free() const;

    // the threads of the machine that the process may use, at least 1
    static unsigned MachineThreads();

private:
    mutable std::mutex mutex_;
    unsigned free_;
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

}  // namespace vardolin
