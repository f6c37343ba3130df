/*
 * Exercises a ring queue of floats, first on one thread and then with a writer and a reader
 * running together. A capacity of N holds N - 1 values. push and read return how many values they
 * moved, which may be fewer than asked, so a caller has to use the count and offer the rest again.
 */
#include "core/LockFreeQueue.h"
#include <gtest/gtest.h>
#include <thread>

namespace lock_free_queue_test
{

namespace
{
    // Each value equals its index plus start, so a lost, repeated or reordered value shows up in a
    // plain comparison.
    std::vector<float> ramp (int n, float start = 0.0f)
    {
        std::vector<float> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = start + (float) i;
        return v;
    }
}

TEST (LockFreeQueue, aNewQueueAccepts999ValuesAndAnotherAfterOneIsRead)
{
    LockFreeQueue q;
    EXPECT_EQ (q.getCapacity(), 1000);

    int accepted = 0;
    // Values 0 to 998 go in; the thousandth push, value 999, is refused.
    for (int i = 0; i < 1000; ++i)
        accepted += q.pushValue ((float) i) ? 1 : 0;
    EXPECT_EQ (accepted, 999);
    EXPECT_EQ (q.getNumReady(), 999);
    EXPECT_EQ (q.getFreeSpace(), 0);

    EXPECT_FALSE (q.pushValue (5000.0f));   // full: indexes unchanged
    EXPECT_EQ (q.getNumReady(), 999);

    float first = -1.0f;
    EXPECT_EQ (q.read (&first, 1), 1);
    EXPECT_EQ (first, 0.0f);
    EXPECT_TRUE (q.pushValue (999.0f));
    EXPECT_FALSE (q.pushValue (1000.0f));

    std::vector<float> out (2000);
    // Asking for more than is stored gives what there is: 0 was read and 999 added, leaving 1 to
    // 999.
    ASSERT_EQ (q.read (out.data(), 2000), 999);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[998], 999.0f);
    EXPECT_EQ (q.getNumReady(), 0);
}

TEST (LockFreeQueue, aPushLargerThanTheRingStoresWhatFitsInOrder)
{
    LockFreeQueue q;
    auto values = ramp (1500);
    // The first 999 values are kept and the last 501 dropped; what is already queued is not
    // overwritten.
    EXPECT_EQ (q.push (values.data(), 1500), 999);

    std::vector<float> out (1500, -1.0f);
    ASSERT_EQ (q.read (out.data(), 1500), 999);
    for (int i = 0; i < 999; ++i)
        ASSERT_EQ (out[(size_t) i], (float) i);

    // Wrapping writes and reads keep the order.
    EXPECT_EQ (q.push (values.data(), 600), 600);
    ASSERT_EQ (q.read (out.data(), 600), 600);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ (out[(size_t) i], (float) i);
    // The first read ended at index 999, so the next 600 values used slot 999 and then 0 to 598,
    // ending at 599.
    EXPECT_EQ (q.getLastReadEnd(), (999 + 600) % 1000);
}

TEST (LockFreeQueue, readLatestKeepsTheNewestAndWrapsIntoTheCallersRing)
{
    LockFreeQueue q (100);
    auto values = ramp (10);
    q.push (values.data(), 10);

    juce::Array<float> ring;
    ring.resize (4);
    // Ten values wait for four places: 0 to 5 are discarded, 6 to 9 copied, and the queue is left
    // empty.
    EXPECT_EQ (q.readLatest (ring, 0), 4);
    EXPECT_EQ (ring[0], 6.0f);
    EXPECT_EQ (ring[3], 9.0f);
    EXPECT_EQ (q.getNumReady(), 0);

    q.push (values.data(), 3);   // 0 1 2 written from index 3, wrapping to 0
    // The marker shows which slots the next read leaves alone: three values from index 3 fill 3, 0
    // and 1, but not 2.
    ring.fill (-1.0f);
    EXPECT_EQ (q.readLatest (ring, 3), 3);
    EXPECT_EQ (ring[3], 0.0f);
    EXPECT_EQ (ring[0], 1.0f);
    EXPECT_EQ (ring[1], 2.0f);
    EXPECT_EQ (ring[2], -1.0f);

    q.push (values.data(), 2);
    EXPECT_EQ (q.readLatest (ring, -1), 0);   // a negative start reads nothing
    // The refused read consumes nothing, so both values can still be read.
    EXPECT_EQ (q.getNumReady(), 2);
}

TEST (LockFreeQueue, setSizeEmptiesTheQueueAndNeverGoesBelowOneSlot)
{
    LockFreeQueue q (8);
    auto values = ramp (20);
    EXPECT_EQ (q.push (values.data(), 20), 7);
    q.setSize (16);
    EXPECT_EQ (q.getNumReady(), 0);
    EXPECT_EQ (q.push (values.data(), 20), 15);

    q.setSize (0);   // a capacity of one holds nothing, but never divides by zero
    EXPECT_EQ (q.getCapacity(), 1);
    EXPECT_FALSE (q.pushValue (1.0f));
    float x;
    EXPECT_EQ (q.read (&x, 1), 0);

    q.setSize (5000);   // grows the ring
    EXPECT_EQ (q.push (values.data(), 20), 20);
}

TEST (LockFreeQueue, oneWriterAndOneReaderPassEveryAcceptedValueInOrder)
{
    // 257 shares no factor with the chunk sizes 37 and 53, so the wrap falls at changing places
    // within a chunk.
    LockFreeQueue q (257);
    // Well below 2^24, up to which a float holds every whole number exactly, so the equality test
    // is sound.
    constexpr int total = 400000;
    std::atomic<bool> writerDone { false };
    // Bounds both loops, so a lost value ends in a failed count instead of a hang.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    std::thread writer ([&] {
        std::vector<float> chunk (37);
        int next = 0;
        while (next < total && juce::Time::getMillisecondCounter() < deadline)
        {
            const int n = juce::jmin ((int) chunk.size(), total - next);
            for (int i = 0; i < n; ++i)
                chunk[(size_t) i] = (float) (next + i);
            next += q.push (chunk.data(), n);   // what was dropped is pushed again
        }
        writerDone = true;
    });

    std::vector<float> buffer (53);
    int expected = 0;
    bool inOrder = true;
    // writerDone has to be tested before getNumReady. The other way round, the writer could push
    // its last chunk and finish between the two tests, and the reader would leave with values
    // still queued.
    while ((! writerDone || q.getNumReady() > 0) && juce::Time::getMillisecondCounter() < deadline)
    {
        const int n = q.read (buffer.data(), (int) buffer.size());
        // After the first mismatch the && no longer evaluates expected++, so the count stops near
        // the fault.
        for (int i = 0; i < n; ++i)
            inOrder = inOrder && buffer[(size_t) i] == (float) expected++;
    }
    writer.join();

    EXPECT_TRUE (inOrder);
    EXPECT_EQ (expected, total);
}

} // namespace lock_free_queue_test
