// Counts every allocation of the program: the optimiser's generations must make none.
#include "seating/genetic.h"

#include "seaterfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialised, so allocations made by other static initialisers before main are counted
// correctly; atomic because any thread may allocate.
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t size)
{
    ++gAllocations;
    // malloc(0) may return null, which would look like exhausted memory, so a zero size asks for
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++gAllocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
// Every replaced delete must use free, because every replaced new takes its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace qv;
using namespace qv::testing;

namespace {

TEST(GeneticAllocationTest, GenerationsAfterTheFirstAllocateNothing)
{
    SeaterWorld w;
    for (int t = 0; t < 4; ++t)
        w.AddRowTable(8, t * 600, 0);
    w.AddGuests(28);
    // Couples (0,1), (2,3) and so on score i % 13 - 6, with 3 in place of zero: i = 0 gives -6, i
    // = 6 gives 3, i = 14 gives -5.
    for (int i = 0; i + 1 < 28; i += 2)
        w.Relate(w.guests[size_t(i)], w.guests[size_t(i + 1)], i % 13 - 6 ? i % 13 - 6 : 3, i % 6 ? "" : "ESCORT", true);
    w.Relate(w.guests[0], w.guests[9], -4);
    w.host.FRoleConfig.Add(1).FCompatible = {w.guests[3], w.guests[5]};
    w.seats[2]->FSeatRole = 1;
    w.System().SetField("SYS_ENFORCE_ROLE_SEATS", "1");

    TSeatingRandom rng(17);
    TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
    ga.FConfig.PopulationSize = 40;
    ga.FConfig.MaxGenerations = 60;
    ga.FConfig.ConvergenceThreshold = 1000;
    long atSecond = -1, atLast = -1;
    ga.FOnGeneration = [&](int32_t generation, double, int32_t, double) {
        // Both counts are read inside the callback, so setup before generation 2 and work after
        // the last callback stay outside the comparison.
        if (generation == 2)
            atSecond = gAllocations.load();
        atLast = gAllocations.load();
    };
    ga.Run();
    EXPECT_EQ(ga.GenerationsRun(), 60);
    // Without any callback both counts would stay -1 and compare equal.
    ASSERT_GE(atSecond, 0);
    EXPECT_EQ(atLast, atSecond);
    EXPECT_GT(gAllocations.load(), 0); // the counter does count
}

} // namespace
