#include "core/LevelMeter.h"
#include <gtest/gtest.h>
#include <algorithm>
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

// The levels over the last window against a direct computation, for signals that go silent,
// wake up again and wrap round the ring in pieces of odd sizes.
TEST (LevelMeter, peakAndRmsFollowTheLastWindowThroughSilenceAndWrapping)
{
    constexpr int window = 100;
    LevelMeter meter;
    meter.setWindowSize (window);
    std::vector<float> signal;
    juce::Random random (23);
    const auto add = [&] (int n, float level) {
        for (int i = 0; i < n; ++i)
            signal.push_back (level == 0.0f ? 0.0f : level * (random.nextFloat() * 2.0f - 1.0f));
    };
    add (150, 0.8f);
    add (130, 0.0f);
    add (37, 0.3f);
    add (250, 0.0f);
    add (61, 0.5f);
    add (20, 0.0f);

    size_t fed = 0;
    for (int piece : { 7, 93, 1, 64, 150, 33, 11, 99, 100, 2, 88 })
    {
        const auto n = std::min ((size_t) piece, signal.size() - fed);
        meter.push (signal.data() + fed, (int) n);
        fed += n;
        const auto from = fed > (size_t) window ? fed - (size_t) window : 0;
        float peak = 0.0f;
        double squares = 0.0;
        for (auto k = from; k < fed; ++k)
        {
            peak = std::max (peak, std::abs (signal[k]));
            squares += (double) signal[k] * signal[k];
        }
        SCOPED_TRACE ((int) fed);
        EXPECT_EQ (meter.getPeak(), peak);
        EXPECT_NEAR (meter.getRms(), std::sqrt (squares / window), 1.0e-5);
    }
    ASSERT_EQ (fed, signal.size());
}

// Silence read in pieces longer than the window, after a window of it and right after sound
// reads exactly 0, and the sound after it is measured as the direct computation has it.
TEST (LevelMeter, silenceReadsExactlyZeroAndTheSoundAfterItIsMeasuredWhole)
{
    constexpr int window = 64;
    struct Case { int silence, piece; };
    for (auto c : { Case { 64, 64 }, Case { 300, 7 }, Case { 300, 150 }, Case { 129, 129 }, Case { 40, 40 } })
    {
        SCOPED_TRACE (juce::String (c.silence) + " in pieces of " + juce::String (c.piece));
        LevelMeter meter;
        meter.setWindowSize (window);
        std::vector<float> signal;
        auto feed = [&] (const std::vector<float>& values, int piece) {
            for (size_t fed = 0; fed < values.size(); fed += (size_t) piece)
            {
                const auto n = std::min ((size_t) piece, values.size() - fed);
                meter.push (values.data() + fed, (int) n);
                signal.insert (signal.end(), values.begin() + (long) fed, values.begin() + (long) (fed + n));
                meter.getRms();
            }
        };
        std::vector<float> sound (100);
        for (size_t i = 0; i < sound.size(); ++i)
            sound[i] = 0.9f * std::sin (0.3f * (float) i);

        feed (sound, 100);
        feed (std::vector<float> ((size_t) c.silence, 0.0f), c.piece);
        if (c.silence >= window)
        {
            EXPECT_EQ (meter.getRms(), 0.0f);
            EXPECT_EQ (meter.getPeak(), 0.0f);
        }
        for (int n : { 5, 30, 64 })
        {
            feed (std::vector<float> (sound.begin(), sound.begin() + n), n);
            float peak = 0.0f;
            double squares = 0.0;
            for (auto k = signal.size() - (size_t) window; k < signal.size(); ++k)
            {
                peak = std::max (peak, std::abs (signal[k]));
                squares += (double) signal[k] * signal[k];
            }
            EXPECT_EQ (meter.getPeak(), peak) << n;
            EXPECT_NEAR (meter.getRms(), std::sqrt (squares / window), 1.0e-5) << n;
        }
    }
}

} // namespace level_meter_test
