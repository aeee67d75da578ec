// The fault matrix's cell worker: a cell that hangs, crashes, fails an assertion or leaks is
// told by its own name, and the cells after it run as if it had not been there.
#include "tests/faults/cell_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace faults = vumo::test::faults;

namespace {

struct TCell {
    int n;
};

std::map<int, std::string>& Leaked()
{
    static std::map<int, std::string> m;
    return m;
}

void* volatile g_sink = nullptr;

__attribute__((noinline)) void Leak()
{
    g_sink = std::malloc(4096);
    g_sink = nullptr;
}

// Cell 3 hangs, 5 crashes, 7 fails an assertion, 9 and 15 leak; the others answer with their
// number and how many cells their worker ran before them (a worker's state outlives a cell).
std::vector<std::string> TBody(const TCell& c)
{
    static int ranHere = 0;
    ++ranHere;
    if (c.n == 3)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (c.n == 5) std::abort();
    if (c.n == 7) ADD_FAILURE() << "cell 7's own check";
    if (c.n == 9 || c.n == 15) Leak();
    return {"cell " + std::to_string(c.n), "", std::to_string(ranHere), "0"};
}

void TLeaked(const TCell& c)
{
    Leaked()[c.n] = "leaked";
}

TEST(CellPool, TellsEachBadCellByItsOwnName)
{
    Leaked().clear();
    faults::CellPool<TCell> pool(TBody, TLeaked, 8);
    std::vector<faults::BoundedRun> runs;
    for (int n = 0; n < 20; ++n) runs.push_back(pool.Run(TCell{n}, n == 3 ? 2 : 20));
    pool.Stop();

    EXPECT_TRUE(runs[3].killed);
    EXPECT_EQ(runs[3].why, "no end within its bound of 2 s: killed");
    EXPECT_FALSE(runs[5].ended);
    EXPECT_EQ(runs[5].why, "the cell's process died of signal 6");
    ASSERT_TRUE(runs[7].ended);
    ASSERT_EQ(runs[7].fields.size(), 5u);
    EXPECT_EQ(runs[7].fields[4], "the cell's setup failed (its assertion is in the shard log)");
    for (const int n : {0, 1, 2, 4, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
        ASSERT_TRUE(runs[size_t(n)].ended) << n << ": " << runs[size_t(n)].why;
        ASSERT_GE(runs[size_t(n)].fields.size(), 4u) << n;
        EXPECT_EQ(runs[size_t(n)].fields[0], "cell " + std::to_string(n));
        EXPECT_EQ(runs[size_t(n)].fields[1], "");
    }
    // One worker for cells 0-3 (killed in 3), a new one for 4-5 (died in 5), 6-7 (ended by
    // 7's failed assertion), 8-15 (the batch whose leak check found a leak), then 16 on: the
    // cells after a bad one start in a new worker.
    const std::map<int, std::string> ranBefore = {{0, "1"}, {2, "3"},  {4, "1"},  {6, "1"},
                                                  {8, "1"}, {12, "5"}, {16, "1"}, {19, "4"}};
    for (const auto& [n, count] : ranBefore) EXPECT_EQ(runs[size_t(n)].fields[2], count) << n;
#if defined(__SANITIZE_ADDRESS__)
    // Cell 9 leaked in the batch whose check came at cell 15, itself leaking: 15 is told in
    // its own fields, 9 through the pool's callback, and no other cell.
    EXPECT_EQ(Leaked(), (std::map<int, std::string>{{9, "leaked"}}));
    ASSERT_EQ(runs[15].fields.size(), 5u);
    EXPECT_EQ(runs[15].fields[4], "memory leaked (see the shard log)");
    EXPECT_EQ(runs[14].fields.size(), 4u);
#endif
}

TEST(CellPool, LastCellsAreCheckedWhenTheSuiteEnds)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "leak checks need the sanitizer build";
#endif
    Leaked().clear();
    faults::CellPool<TCell> pool(TBody, TLeaked, 32);
    for (const int n : {10, 9, 11}) {
        const faults::BoundedRun run = pool.Run(TCell{n}, 20);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.fields.size(), 4u);
    }
    EXPECT_TRUE(Leaked().empty());
    pool.Stop();
    EXPECT_EQ(Leaked(), (std::map<int, std::string>{{9, "leaked"}}));
}

} // namespace
