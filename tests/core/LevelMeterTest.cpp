#include "core/LevelMeter.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

namespace level_meter_test
{

// A host may prepare again (a new rate resizes the window) while its audio thread still
// runs blocks: the window changes under a pushing thread, and the meter keeps measuring.
TEST (LevelMeter, theWindowChangesWhileAnotherThreadPushesAndTheLevelsStayRight)
{
    LevelMeter meter;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> block (512, 0.5f);
        block[100] = -0.75f; // one peak per block
        while (! stop.load())
        {
            meter.push (block.data(), (int) block.size());
            meter.pushValue (0.5f);
            ++blocks;
        }
    });

    juce::Random random (57);
    const int sizes[] = { 64, 4410, 1, 9600, 480, 38400, 2, 1024 };
    for (int round = 0; round < 400; ++round)
    {
        meter.setWindowSize (sizes[random.nextInt ((int) std::size (sizes))] + random.nextInt (3));
        if (round % 7 == 0)
            meter.getRms();
    }
    meter.setWindowSize (4800);

    // Once a whole window has arrived after the last change, both levels are the signal's.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    float rms = 0.0f, peak = 0.0f;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        rms = meter.getRms();
        peak = meter.getPeak();
        if (peak == 0.75f && std::abs (rms - 0.5f) < 0.05f)
            break;
        std::this_thread::yield();
    }
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (meter.getWindowSize(), 4800);
    EXPECT_EQ (peak, 0.75f);
    EXPECT_NEAR (rms, 0.5f, 0.05f);
}

} // namespace level_meter_test
