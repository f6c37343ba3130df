/*
 * Checks an analyser that passes audio through unchanged while copying it into queues, from which
 * a reader call later takes a spectrum mapped to display points. The tests feed known blocks
 * through process or pushPair and compare what the reader calls return with values worked out by
 * hand. Another test runs the audio side on its own thread against a stream of resizes. The bar
 * buffer test follows a division of work: the audio side fills the buffer, and a reader call
 * enlarges it.
 */
#include "effects/dynamics_eq/FFTProcessor.h"
#include "core/InternalPluginFactory.h"
#include "core/Constants.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <thread>

namespace fftprocessor_test
{

namespace
{
    constexpr double fs = 48000.0;

    juce::AudioBuffer<float> sine (int channels, int n, double f, float amp = 1.0f, int offset = 0)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, amp * (float) std::sin (juce::MathConstants<double>::twoPi * f * (i + offset) / fs));
        return b;
    }

    void run (FFTProcessor& p, juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer m;
        p.process (b, m);
    }

    // JUCE delivers change messages through the message loop, so a test has to pump that loop
    // before it reads count.
    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    /** The shared sample rate for the length of a test. */
    struct ScopedSharedRate
    {
        // The members are initialised in declaration order, data and then old, so the former rate
        // is saved before the body overwrites it. The destructor puts it back even when a failed
        // ASSERT leaves the test early.
        explicit ScopedSharedRate (MySharedData& d, double r) : data (d), old (d.sampleRate.load()) { d.sampleRate = r; }
        ~ScopedSharedRate() { data.sampleRate = old; }
        MySharedData& data;
        double old;
    };
}

class FFTProcessorTest : public test::DataRootsTest {};

TEST_F (FFTProcessorTest, aSineOnABinGivesTheHannWindowsThreeBins)
{
    FFTProcessor p;
    ScopedSharedRate rate (p.getSharedData(), fs);
    ASSERT_EQ (p.getFFTSize(), 2048);
    // 43 whole cycles fit into 2048 samples, so the sine sits exactly on bin 43. A Hann window
    // gives it N / 4 = 512 there and half of that, 256, in the bins on either side.
    auto b = sine (2, 2048, 43.0 * fs / 2048.0);
    const auto copy = b;
    run (p, b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; i += 97)
            ASSERT_EQ (b.getSample (ch, i), copy.getSample (ch, i)); // passes unchanged
    EXPECT_EQ (p.getNumWaiting(), 2047); // a block of N pushes its last N - 1
    // One block leaves 2047 samples waiting, one short of the 2048 that the transform spans, so it
    // runs again before the spectrum is read.
    run (p, b);
    p.getSpectrum (256);
    const auto* X = p.getSpectrumData();
    EXPECT_NEAR (std::abs (X[43]), 512.0, 0.5);
    EXPECT_NEAR (std::abs (X[42]), 256.0, 0.5);
    EXPECT_NEAR (std::abs (X[44]), 256.0, 0.5);
    float worst = 0.0f;
    for (int i = 0; i <= 1024; ++i)
        if (i < 42 || i > 44)
            worst = std::max (worst, std::abs (X[i]));
    EXPECT_LT (worst, 512.0f * 1.0e-5f);
}

TEST_F (FFTProcessorTest, displayPointsFollowTheMelAxis)
{
    FFTProcessor p;
    ScopedSharedRate rate (p.getSharedData(), fs);
    auto b = sine (1, 4096, 1000.0);
    run (p, b);
    const auto& v = p.getSpectrum (512);
    ASSERT_GE (v.size(), 512);
    EXPECT_EQ (v[0], -1.0f); // 20 Hz: the point's window holds no bin of a 2048-point transform
    int peak = 0;
    for (int k = 0; k < 512; ++k)
        if (v[k] > v[peak])
            peak = k;
    const float hzAtPeak = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) peak / 512.0f);
    EXPECT_NEAR (hzAtPeak, 1000.0f, 40.0f);
    EXPECT_GT (v[peak], 2.0f); // log10 (1 + weighted magnitudes near 512)

    // With no more than N/8 new samples waiting the previous values come back.
    const auto before = p.getSpectrum (512);
    // 256 samples are exactly 2048 / 8, the largest count that still returns the old values. The
    // new frequency would show if a transform were made.
    auto small = sine (1, 256, 3000.0);
    run (p, small);
    EXPECT_EQ (p.getSpectrum (512), before);
}

TEST_F (FFTProcessorTest, differenceSpectrumIsSignedAndZeroWhereTheSecondIsEmpty)
{
    FFTProcessor p;
    ScopedSharedRate rate (p.getSharedData(), fs);
    auto quiet = sine (1, 2048, 1000.0, 0.1f);
    auto loud = sine (1, 2048, 1000.0, 1.0f);
    p.pushPair (quiet, loud);
    const auto up = p.getDifferenceSpectrum (256);
    EXPECT_EQ (up[0], 0.0f);
    int k1000 = 0;
    // The point is picked by absolute value, which leaves its sign for the checks: positive with
    // the louder signal second, negative once the pair is swapped.
    for (int k = 0; k < 256; ++k)
        if (std::abs (up[k]) > std::abs (up[k1000]))
            k1000 = k;
    EXPECT_GT (up[k1000], 1.0f);
    p.pushPair (loud, quiet);
    EXPECT_LT (p.getDifferenceSpectrum (256)[k1000], -1.0f);
}

TEST_F (FFTProcessorTest, levelDecidesSignalPresentAndTheSwitchStopsEverything)
{
    FFTProcessor p;
    // The signal goes into the last channel alone. With two channels 3.0e-5 averages to 1.5e-5 and
    // counts as present, while 1.5e-5 averages to 0.75e-5 and does not. The mono cases place the
    // limit between 0.9e-5 and 1.1e-5.
    struct Case { int channels; float rms1; bool present; };
    for (auto c : { Case { 2, 3.0e-5f, true }, Case { 2, 1.5e-5f, false }, Case { 1, 1.1e-5f, true }, Case { 1, 0.9e-5f, false } })
    {
        juce::AudioBuffer<float> b (c.channels, 480);
        b.clear();
        const int ch = c.channels - 1;
        for (int i = 0; i < 480; ++i)
            b.setSample (ch, i, (i % 2 == 0 ? 1.0f : -1.0f) * c.rms1); // RMS exactly rms1
        run (p, b);
        EXPECT_EQ (p.signalPresent.load(), c.present) << c.channels << " " << c.rms1;
    }

    FFTProcessor off;
    off.getEnabledParam()->setRealValue (0.0f);
    auto b = sine (2, 512, 440.0);
    const auto copy = b;
    run (off, b);
    EXPECT_EQ (off.getNumWaiting(), 0);
    EXPECT_EQ (b.getSample (0, 100), copy.getSample (0, 100));
}

TEST_F (FFTProcessorTest, sizeRoundsUpAndAnnouncesOnlyAChange)
{
    FFTProcessor p;
    ChangeCounter counter;
    p.addChangeListener (&counter);
    // Messages still queued from before are delivered first, so that the count below belongs to
    // the resize alone.
    ASSERT_TRUE (test::deliverPending());
    counter.count = 0;
    p.setFFTSize (4000);
    EXPECT_EQ (p.getFFTSize(), 4096);
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (counter.count, 1);
    p.setFFTSize (4096);
    // No message is expected, and there is nothing to wait for, so the loop is pumped for a set
    // time instead.
    test::pumpFor (50);
    EXPECT_EQ (counter.count, 1);
    EXPECT_TRUE (p.sizeChanged.load());
    // counter is declared after p and so destroyed before it; it must be unregistered first.
    p.removeChangeListener (&counter);

    // The new size's queues take a block of N - 1.
    auto b = sine (1, 8192, 440.0);
    run (p, b);
    EXPECT_EQ (p.getNumWaiting(), 4095);
}

TEST_F (FFTProcessorTest, resizingWhileTheAudioThreadPushesIsSafe)
{
    FFTProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        auto b = sine (2, 512, 440.0);
        juce::MidiBuffer m;
        while (! stop)
        {
            p.process (b, m);
            p.pushPair (b, b);
            ++blocks;
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        p.setFFTSize (i % 2 == 0 ? 1024 : 8192);
        p.getSpectrum (128);
        p.getDifferenceSpectrum (128);
    }
    // Ten more blocks after the last resize show that the audio thread still gets through. If it
    // were stuck, this wait would not end.
    const int before = blocks.load();
    while (blocks.load() < before + 10)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ (p.getFFTSize(), 8192);
}

TEST_F (FFTProcessorTest, barHistoryWritesOneBarAtTheHostPosition)
{
    FFTProcessor p;
    p.prepare (fs, 512);
    auto b = sine (2, 512, 440.0);
    run (p, b);
    const auto* bar = p.getBarBuffer();
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getMagnitude (0, bar->getNumSamples()), 0.0f); // flag clear: never written

    p.barHistory = true;
    const int L = p.getSharedData().getSamplesPerBar();
    ASSERT_GT (L, 512);
    run (p, b); // no play head: position 0
    bar = p.getBarBuffer();
    EXPECT_EQ (p.getBarLength(), L);
    EXPECT_EQ (p.getBarWritePosition(), 512);
    EXPECT_EQ (bar->getSample (1, 100), b.getSample (1, 100));

    // A bar longer than the buffer: the audio side writes nothing until a reader thread has
    // grown the buffer, and never allocates itself.
    auto& head = p.getSharedData().playHead;
    const double oldBpm = head.getBpm();
    head.setBpm (30.0f);
    const int longBar = p.getSharedData().getSamplesPerBar();
    ASSERT_GT (longBar, bar->getNumSamples());
    run (p, b);
    EXPECT_EQ (p.getBarBuffer(), bar);
    EXPECT_EQ (p.getBarLength(), L);
    // Called for its side effect: this reader call enlarges the bar buffer, and the spectrum it
    // returns is dropped.
    p.getSpectrum (64);
    ASSERT_GE (p.getBarBuffer()->getNumSamples(), longBar);
    run (p, b);
    EXPECT_EQ (p.getBarLength(), longBar);
    EXPECT_EQ (p.getBarBuffer()->getSample (0, 200), b.getSample (0, 200));
    head.setBpm ((float) oldBpm);
}

TEST_F (FFTProcessorTest, factoryMakesTheAnalyser)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (12));
    ASSERT_NE (dynamic_cast<FFTProcessor*> (made.get()), nullptr);
    EXPECT_EQ (made->getName(), "FFT Processor");
    EXPECT_EQ (made->typeId, 12);
}

} // namespace fftprocessor_test
