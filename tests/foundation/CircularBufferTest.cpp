/*
 * Checks a ring buffer of integers that drops its oldest value when full and reports its content
 * by index, by sum and by its two ends. Init must come before use, and Free or another Init
 * discards what is held.
 */
#include "foundation/CircularBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Index 0 is the oldest value. The loop relies on Get returning false one past the newest.
std::vector<int> Contents(const CUtilities::CircularBuffer& buffer)
{
    std::vector<int> values;
    int v = 0;
    for (int i = 0; buffer.Get(i, v); ++i)
        values.push_back(v);
    return values;
}

// One slot stays unused: capacity 4 after pushing 1 to 5 holds 3, 4, 5 with sum 12, and capacity 1
// holds nothing.
TEST(CircularBuffer, HoldsTheLastCapacityMinusOneValues)
{
    struct Case {
        int capacity;
        std::vector<int> pushed, held;
    };
    const std::vector<Case> cases = {
        {4, {1, 2, 3, 4, 5}, {3, 4, 5}},    {4, {1, 2}, {1, 2}}, {4, {}, {}}, {2, {7, 8, 9}, {9}}, {1, {7, 8}, {}},
        {3, {1, 2, 3, 4, 5, 6, 7}, {6, 7}},
    };
    for (const Case& c : cases) {
        CUtilities::CircularBuffer buffer;
        ASSERT_TRUE(buffer.Init(c.capacity));
        int sum = 0;
        for (int v : c.pushed)
            buffer.Push(v);
        for (int v : c.held)
            sum += v;
        EXPECT_EQ(Contents(buffer), c.held) << "capacity " << c.capacity;
        EXPECT_EQ(buffer.Sum(), sum);
        int first = -1, last = -1;
        EXPECT_EQ(buffer.GetFirst(first), !c.held.empty());
        EXPECT_EQ(buffer.GetLast(last), !c.held.empty());
        if (!c.held.empty()) {
            EXPECT_EQ(first, c.held.front());
            EXPECT_EQ(last, c.held.back());
        }
    }
}

TEST(CircularBuffer, UnusableStatesAreHarmless)
{
    CUtilities::CircularBuffer buffer;
    buffer.Push(1);  // before Init
    EXPECT_EQ(buffer.Sum(), 0);
    EXPECT_FALSE(buffer.Init(0));
    EXPECT_FALSE(buffer.Init(-3));
    buffer.Push(1);

    ASSERT_TRUE(buffer.Init(8));
    for (int v = 1; v <= 6; ++v)
        buffer.Push(v);
    // Six held values must not survive into the smaller buffer, which has room for one.
    ASSERT_TRUE(buffer.Init(2));  // a second Init starts over at the new size
    buffer.Push(5);
    EXPECT_EQ(Contents(buffer), std::vector<int>{5});
    int v = 0;
    EXPECT_FALSE(buffer.Get(1, v));
    EXPECT_FALSE(buffer.Get(-1, v));
    buffer.Free();
    EXPECT_FALSE(buffer.GetFirst(v));
    EXPECT_EQ(buffer.GetCapacity(), 0);
}

}  // namespace
