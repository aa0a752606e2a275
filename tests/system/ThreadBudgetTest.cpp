// The thread budget: what is taken is never more than is free, from any number of threads, and
// comes back whole.

#include "system/ThreadBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace vardolin;

TEST(ThreadBudget, GivesWhatIsFreeAndTakesItBack)
{
    TThreadBudget budget(3);
    {
        TThreadGrant two(&budget, 2);
        EXPECT_EQ(two.Count(), 2u);
        // Two of three are taken, so the request for 5 is cut to 1 instead of failing.
        TThreadGrant more(&budget, 5);
        EXPECT_EQ(more.Count(), 1u) << "only what is left";
        TThreadGrant none(&budget, 1);
        EXPECT_EQ(none.Count(), 0u);
        EXPECT_EQ(budget.Free(), 0u);
    }
    // The inner scope's end destroyed the grants, giving back 2 + 1 + 0.
    EXPECT_EQ(budget.Free(), 3u);
    TThreadGrant noBudget(nullptr, 4);
    EXPECT_EQ(noBudget.Count(), 0u) << "no budget: no helpers";
    EXPECT_GE(TThreadBudget::MachineThreads(), 1u);
}

TEST(ThreadBudget, ManyTakersNeverHoldMoreThanThereIs)
{
    constexpr unsigned kThreads = 4;
    TThreadBudget budget(kThreads);
    std::atomic<unsigned> held{0}, most{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < 8; ++t)
        takers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Asks cycle through 1, 2, 3, so eight takers can together want more than 4.
                TThreadGrant grant(&budget, unsigned(1 + i % 3));
                const unsigned now = held += grant.Count();
                // A failed exchange reloads m, so the loop ends once this peak is stored or a
                // higher one stands.
                for (unsigned m = most; now > m && !most.compare_exchange_weak(m, now);) {
                }
                // Must come before the grant's destructor: otherwise another taker could count the
                // returned threads while they still stand in held.
                held -= grant.Count();
            }
        });
    for (std::thread& t : takers)
        t.join();
    EXPECT_LE(most.load(), kThreads);
    EXPECT_EQ(budget.Free(), kThreads);
}

}  // namespace
