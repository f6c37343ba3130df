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

namespace
{
    /** The levels a plain computation gives for the last window of everything pushed. */
    struct Reference
    {
        float peak = 0.0f;
        double rms = 0.0;
    };

    Reference referenceLevels (const std::vector<float>& pushed, int window)
    {
        Reference r;
        double squares = 0.0;
        const auto from = pushed.size() > (size_t) window ? pushed.size() - (size_t) window : 0;
        for (auto k = from; k < pushed.size(); ++k)
        {
            r.peak = std::max (r.peak, std::abs (pushed[k]));
            squares += std::min (1.0, (double) pushed[k] * pushed[k]);
        }
        r.rms = std::sqrt (squares / window);
        return r;
    }

    std::vector<float> tone (int n, float amplitude, int phase = 0)
    {
        std::vector<float> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = amplitude * std::sin (0.05f * (float) (i + phase));
        return v;
    }
}

// While no view reads (an editor closed, a pad hidden), the audio thread goes on pushing; the
// first read afterwards measures the newest window of what was pushed, not the oldest samples
// that happened to fit.
TEST (LevelMeter, theFirstReadAfterAPauseMeasuresTheNewestWindow)
{
    struct Case { int window, block, loudBlocks, silentBlocks, lateLoud; };
    for (auto c : { Case { 64, 512, 4, 1, 20 }, Case { 4800, 512, 30, 20, 700 }, Case { 4410, 511, 30, 18, 4410 },
                    Case { 441, 1, 2000, 900, 37 }, Case { 4800, 64, 200, 151, 5000 } })
    {
        SCOPED_TRACE (juce::String (c.window) + " / " + juce::String (c.block));
        LevelMeter meter;
        meter.setWindowSize (c.window);
        std::vector<float> pushed;
        const auto push = [&] (const std::vector<float>& v) {
            for (size_t at = 0; at < v.size(); at += (size_t) c.block)
            {
                const auto n = std::min ((size_t) c.block, v.size() - at);
                meter.push (v.data() + at, (int) n);
                pushed.insert (pushed.end(), v.begin() + (long) at, v.begin() + (long) (at + n));
            }
        };
        meter.getRms(); // a view looked once, then went away

        // A loud passage, then more than the feed's two windows of silence, all unread.
        push (tone (c.loudBlocks * c.block, 0.9f));
        push (std::vector<float> ((size_t) (c.silentBlocks * c.block), 0.0f));
        ASSERT_GT ((int) (c.silentBlocks * c.block), c.window);
        EXPECT_EQ (meter.getRms(), 0.0f);
        EXPECT_EQ (meter.getPeak(), 0.0f);

        // Long unread silence, then a sound: it reads loud at once, as the plain computation has it.
        push (std::vector<float> ((size_t) (3 * c.window), 0.0f));
        push (tone (c.lateLoud, 0.7f, 3));
        const auto expected = referenceLevels (pushed, c.window);
        EXPECT_EQ (meter.getPeak(), expected.peak);
        EXPECT_NEAR (meter.getRms(), expected.rms, 1.0e-6);
        EXPECT_GT (meter.getRms(), 0.01f);

        // Long silence, a click, then two windows of silence, unread: the click has left the
        // window (the writer, which skips writing silence over silence, wrote over it).
        push (std::vector<float> ((size_t) (3 * c.window), 0.0f));
        push (std::vector<float> (16, 1.0f));
        push (std::vector<float> ((size_t) (2 * c.window), 0.0f));
        EXPECT_EQ (meter.getPeak(), 0.0f);
        EXPECT_EQ (meter.getRms(), 0.0f);
    }
}

// Summing in runs rounds differently from a sample at a time: the difference stays far below
// anything a view shows (-120 dB), for windows from 10 to 4800 samples, blocks that wrap the ring
// anywhere, reads after every block or after several, clipping samples and stretches of silence.
TEST (LevelMeter, levelsMatchAPlainComputationOverRandomSignals)
{
    juce::Random random (4711);
    for (int window : { 10, 64, 441, 1000, 4800 })
        for (int block : { 1, 64, 511, 512 })
        {
            SCOPED_TRACE (juce::String (window) + " / " + juce::String (block));
            LevelMeter meter;
            meter.setWindowSize (window);
            std::vector<float> pushed;
            const int total = juce::jmin (8 * window + 3 * block, 60000);
            double worst = 0.0;
            int reads = 0;
            std::vector<float> values ((size_t) block);
            while ((int) pushed.size() < total)
            {
                // A new stretch every so often: loud, quiet, clipping or silent.
                const int kind = random.nextInt (8);
                const float level = kind == 0 ? 0.0f : kind == 1 ? 1.6f : kind == 2 ? 1.0e-4f : random.nextFloat();
                const int blocks = 1 + random.nextInt (juce::jmax (1, 3 * window / block));
                for (int b = 0; b < blocks && (int) pushed.size() < total; ++b)
                {
                    for (auto& v : values)
                        v = level * (2.0f * random.nextFloat() - 1.0f);
                    meter.push (values.data(), block);
                    pushed.insert (pushed.end(), values.begin(), values.end());
                    if (random.nextInt (3) == 0)
                        continue; // not read after every block
                    const auto expected = referenceLevels (pushed, window);
                    const auto rms = (double) meter.getRms();
                    worst = std::max (worst, std::abs (rms - expected.rms));
                    ASSERT_NEAR (rms, expected.rms, 1.0e-6) << pushed.size();
                    if (++reads % 5 == 0)
                        ASSERT_EQ (meter.getPeak(), expected.peak) << pushed.size();
                }
            }
            EXPECT_GT (reads, 0);
            RecordProperty ("worst", juce::String (worst).toStdString());
        }
}

// A reader that races a writer pushing flat out (so that it overruns copies in progress) only
// ever sees levels of what was pushed: blocks of 0.25, 0.5 or 0.75, so the RMS lies between
// them and the peak is one of them. Afterwards the running sum still agrees with the samples.
TEST (LevelMeter, aReadRacingAnOverrunningWriterOnlySeesPushedLevels)
{
    for (int window : { 64, 4800 })
    {
        SCOPED_TRACE (window);
        LevelMeter meter;
        meter.setWindowSize (window);
        const std::vector<float> first ((size_t) window, 0.5f);
        meter.push (first.data(), window);
        ASSERT_EQ (meter.getPeak(), 0.5f);

        std::atomic<bool> stop { false };
        std::thread audio ([&] {
            const float levels[] = { 0.25f, 0.5f, 0.75f };
            std::vector<float> block ((size_t) juce::jmax (600, 3 * window + 7));
            juce::Random r (99);
            while (! stop.load())
            {
                const float level = levels[r.nextInt (3)];
                // Mostly audio-sized blocks, now and then more than the whole feed at once.
                const int n = r.nextInt (10) == 0 ? (int) block.size() : 1 + r.nextInt (600);
                for (int i = 0; i < n; ++i)
                    block[(size_t) i] = (i & 1) != 0 ? level : -level;
                meter.push (block.data(), n);
            }
        });

        const auto deadline = juce::Time::getMillisecondCounter() + 1500;
        int reads = 0;
        while (juce::Time::getMillisecondCounter() < deadline || reads < 2000)
        {
            const auto rms = meter.getRms();
            const auto peak = meter.getPeak();
            ++reads;
            ASSERT_GE (rms, 0.25f - 1.0e-6f);
            ASSERT_LE (rms, 0.75f + 1.0e-6f);
            ASSERT_TRUE (peak == 0.25f || peak == 0.5f || peak == 0.75f) << peak;
        }
        stop = true;
        audio.join();

        // A window fed in small pieces, each read, goes through the running sum alone.
        const std::vector<float> last (7, 0.3f);
        for (int fed = 0; fed < window; fed += 7)
        {
            meter.push (last.data(), juce::jmin (7, window - fed));
            meter.getRms();
        }
        EXPECT_NEAR (meter.getRms(), 0.3f, 1.0e-6f);
        EXPECT_EQ (meter.getPeak(), 0.3f);
    }
}

} // namespace level_meter_test
