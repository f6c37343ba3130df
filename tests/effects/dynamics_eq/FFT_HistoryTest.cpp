/*
 * Exercises a history of 128 analysis frames per bar, the plugin that joins it to an analyser, and
 * a set of array statistics. Audio enters through the analyser's process, which writes it into a
 * bar buffer at the transport position. The history then cuts frames of 4096 samples out of that
 * buffer, 750 samples apart, and derives spectra and mel values from them. The HistoryTest cases
 * call poll and computeFrame by hand, so their results do not hang on thread timing. Sample rate
 * and play head are shared data, set before use and restored at the end.
 */
#include "effects/dynamics_eq/AudioVisualAP.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <cmath>

namespace fft_history_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int bar = 96000; // 120 bpm, 4/4, 48 kHz

    juce::AudioPlayHead::PositionInfo position (double ppq, double bpm = 120.0, int numerator = 4, bool withSignature = true)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        if (withSignature)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        return p;
    }

    class HistoryTest : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            savedRate = shared->sampleRate.load();
            shared->sampleRate = rate;
            setTransport (0, true);
            // 4000 is rounded up to 4096. The flag below has to be on before audio is fed, since
            // blocks processed while it is clear are not written to the bar.
            analyser.setFFTSize (4000);
            analyser.barHistory = true;
            analyser.setPlayHead (&shared->playHead);
            analyser.prepareToPlay (rate, block);
            history = std::make_unique<FFT_History> (analyser);
            EXPECT_TRUE (test::deliverPending()); // the size change reaches the history
        }
        void TearDown() override
        {
            // The history works on the analyser and the shared play head, so it goes before either
            // of them changes or disappears.
            history.reset();
            shared->sampleRate = savedRate;
            shared->playHead.setPosition ({});
        }

        void setTransport (juce::int64 samples, bool playing)
        {
            // At 120 bpm and 48 kHz a quarter note lasts 24000 samples, so sample 72000 is
            // quarter-note position 3.
            auto p = position ((double) samples / 24000.0);
            p.setTimeInSamples (samples);
            p.setIsPlaying (playing);
            shared->playHead.setPosition (p);
        }

        /** Writes a bar of a sine into the analyser's bar buffer, block by block. */
        void feedBar (double hz, float amp)
        {
            juce::MidiBuffer midi;
            // 96000 / 512 = 187.5, so 188 blocks run; the last starts at 95744 and reaches 256
            // samples past the bar line. The tones used fit the bar in whole cycles, 1500 at 750
            // Hz and 880 at 440 Hz, so the wave has the same phase at both ends.
            for (juce::int64 s = 0; s < bar; s += block)
            {
                setTransport (s, true);
                juce::AudioBuffer<float> b (2, block);
                for (int i = 0; i < block; ++i)
                {
                    const auto v = amp * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (s + i) / rate);
                    b.setSample (0, i, v);
                    b.setSample (1, i, v);
                }
                analyser.process (b, midi);
            }
        }

        juce::SharedResourcePointer<MySharedData> shared;
        double savedRate = 44100.0;
        FFTProcessor analyser;
        std::unique_ptr<FFT_History> history;
    };
}

TEST (FFT_HistoryGrid, targetFrameFollowsTheBarPhase)
{
    // The frame is the phase within the bar times 128, cut to a whole number: position 6 in 4/4
    // leaves 2 of 4 beats, phase 0.5, frame 64. Just before the bar line the result must stay at
    // 127, the last frame of the grid.
    struct Case { juce::AudioPlayHead::PositionInfo pos; int frame; };
    const Case cases[] = {
        { position (6.0), 64 },                      // 4/4: phase 0.5
        { position (6.0, 0.0), 0 },                  // tempo 0
        { position (1.0, 120.0, 1), 64 },            // numerator 1 counts as 2
        { position (30.0, 120.0, 32), 64 },          // 32 counts as 20: 30 mod 20 = 10
        { position (2.0, 120.0, 4, false), 64 },     // no signature: 4
        { position (-1.0), 0 },                      // before the start
        { position (4.0 - 1.0e-9), 127 } };
    for (auto& c : cases)
        EXPECT_EQ (FFT_History::targetFrameFor (c.pos), c.frame) << *c.pos.getPpqPosition();
}

TEST (FFT_HistoryStats, arrayStatisticsMatchHandValues)
{
    // Centroid and spread weigh each index by the absolute value: (1 * 2 + 2 * 3) / 6 = 8 / 6,
    // with a mean distance of 4 / 6 from it. The positive level leaves out -2, so its squares sum
    // to 1 + 9 = 10. The variance divides by n: 14 / 4 - 0.25 = 3.25.
    const float x[] = { 1.0f, -2.0f, 3.0f, 0.0f };
    const auto s = ArrayStats::of (x, 4);
    EXPECT_NEAR (s.sum, 2.0, 1e-9);
    EXPECT_EQ (s.maxIndex, 2);
    EXPECT_EQ (s.minIndex, 1);
    EXPECT_NEAR (s.sumSquares, 14.0, 1e-9);
    EXPECT_NEAR (s.norm, std::sqrt (14.0), 1e-9);
    EXPECT_NEAR (s.level, 20.0 * std::log10 (2.0 * std::sqrt (14.0) / 4.0), 1e-6);
    EXPECT_NEAR (s.positiveLevel, 20.0 * std::log10 (2.0 * std::sqrt (10.0) / 4.0), 1e-6);
    EXPECT_NEAR (s.variance, 3.25, 1e-9);
    EXPECT_NEAR (s.centroid, 8.0 / 6.0, 1e-9);
    EXPECT_NEAR (s.spread, 4.0 / 6.0, 1e-9);
    EXPECT_NEAR (s.energyCentroid, 22.0 / 14.0, 1e-9);
    EXPECT_NEAR (s.flatness, -100.0, 1e-9); // a zero entry
    EXPECT_NEAR (s.meanAbsDevOverStd, 1.5 / std::sqrt (3.25), 1e-9);

    // The energy figures weigh by squares, 9 at index 2 and 1 at index 3, which moves the centre
    // from 2.25 to 2.1. The two indices then lie 0.1 and 0.9 away from it.
    const float spike[] = { 0.0f, 0.0f, 3.0f, 1.0f, 0.0f };
    const auto p = ArrayStats::of (spike, 5);
    EXPECT_NEAR (p.centroid, 9.0 / 4.0, 1e-9);
    EXPECT_NEAR (p.spread, (0.25 * 3.0 + 0.75 * 1.0) / 4.0, 1e-9);
    EXPECT_NEAR (p.sumInSpread, 3.0, 1e-9); // only j = 2 lies within 0.375 of 2.25
    EXPECT_NEAR (p.sumSquaresInSpread, 9.0, 1e-9);
    EXPECT_NEAR (p.energyCentroid, (9.0 * 2 + 1.0 * 3) / 10.0, 1e-9);
    EXPECT_NEAR (p.energySpread, (9.0 * 0.1 + 1.0 * 0.9) / 10.0, 1e-9);

    // Equal entries have a standard deviation of 0, so the ratio has to come out as 0; a plain 0 /
    // 0 would be NaN and fail the check.
    const float flat[] = { 2.0f, 2.0f, 2.0f, 2.0f };
    const auto f = ArrayStats::of (flat, 4);
    EXPECT_NEAR (f.flatness, 0.0, 1e-9);
    EXPECT_NEAR (f.stdDev, 0.0, 1e-12);
    EXPECT_NEAR (f.meanAbsDevOverStd, 0.0, 1e-12);
}

TEST_F (HistoryTest, cepstrumIsTheCosineTransformOfTheMelValues)
{
    FFTFrame frame (64);
    for (int k0 : { 5, 17, 40 })
    {
        // The input is the basis function k0 of a 128-point cosine transform. Its squares sum to
        // 64 and the transform carries a factor of 2, which gives 128. The other coefficients
        // vanish because the basis functions are orthogonal.
        for (int n = 0; n < 128; ++n)
            frame.melValues[(size_t) n] = (float) std::cos (juce::MathConstants<double>::pi * k0 * (2 * n + 1) / 256.0);
        history->computeCepstrum (frame);
        EXPECT_NEAR (frame.cepstrum[(size_t) k0], 128.0f, 1e-3f) << k0;
        EXPECT_EQ (frame.cepstrum[0], 0.0f);
        for (int k = 1; k < 64; ++k)
            if (k != k0)
                EXPECT_LT (std::abs (frame.cepstrum[(size_t) k]), 128.0f * 1e-4f) << k0 << " " << k;
        EXPECT_TRUE (frame.cepstrumOutliers[(size_t) k0]);
    }
}

TEST_F (HistoryTest, aBinCentredSineFramesAtItsBinAndStaysPut)
{
    ASSERT_EQ (analyser.getFFTSize(), 4096);
    history->poll(); // reallocates for 4096
    ASSERT_EQ (history->getFrameSize(), 4096);
    const int bin = 64; // 750 Hz
    const float amp = 0.5f;
    feedBar (bin * rate / 4096.0, amp);
    // Frame 0 has to come first, because the changes stored in frame 1 are taken against it.
    history->computeFrame (0);
    history->computeFrame (1);

    const juce::ScopedLock sl (history->getLock());
    const auto* f0 = history->getFrame (0);
    const auto* f1 = history->getFrame (1);
    ASSERT_FALSE (f0->empty);
    EXPECT_EQ (f0->spectrumStats.peakBin, bin);
    // An amplitude of 0.5 gives 4096 / 4 * 0.5 = 512. The two frames start 750 samples or 11.7
    // cycles apart, so their phases differ while their magnitudes agree, and the flux stays near
    // zero.
    EXPECT_NEAR (f0->bins[bin].magnitude, 4096 / 4 * amp, 4096 / 4 * amp * 1e-3);
    EXPECT_LT (std::abs (f1->flux[bin]), 1e-3f * f1->bins[bin].magnitude);
    EXPECT_NEAR (f1->start * bar, 750.0f, 1e-2f);
    EXPECT_NEAR (f1->length * bar, 4096.0f, 1e-2f);

    float expected[128], phases[128];
    FFTProcessor::mapToDisplayPoints (f1->spectrum.data(), 4096, expected, 128, (float) rate, phases, true);
    for (int k = 0; k < 128; ++k)
    {
        EXPECT_FLOAT_EQ (f1->melValues[(size_t) k], expected[k]) << k;
        // -1 marks a display point whose window holds no bin, so there is no difference to check
        // there.
        if (expected[k] != -1.0f)
            EXPECT_FLOAT_EQ (f1->melChange[(size_t) k], expected[k] - f0->melValues[(size_t) k]) << k;
    }
}

TEST_F (HistoryTest, playingFramesFollowThePlayHeadEvery750Samples)
{
    history->poll();
    feedBar (440.0, 0.3f);
    // The writer well ahead of frames 0..63 (at three quarters of the bar), the play head
    // half-way through it.
    {
        // Frame 63 starts at 63 * 750 = 47250 and ends at 51346, past the play head at 48000, so
        // the writer has to be further on for the frame to be complete. The silent block written
        // at 72000 touches none of frames 0 to 63.
        setTransport (3 * bar / 4, true);
        juce::AudioBuffer<float> b (2, block);
        b.clear();
        juce::MidiBuffer midi;
        analyser.process (b, midi);
    }
    auto p = position (2.0);
    p.setTimeInSamples (bar / 2);
    shared->playHead.setPosition (p);
    history->poll();
    EXPECT_EQ (history->getCurrentFrame(), 64);
    EXPECT_EQ (history->getNumComputed(), 64);
    const juce::ScopedLock sl (history->getLock());
    for (int m : { 0, 1, 10, 63 })
        EXPECT_NEAR (history->getFrame (m)->start * bar, 750.0f * m, 0.05f) << m;
    EXPECT_TRUE (history->getFrame (64)->empty);
}

TEST_F (HistoryTest, stoppingComputesNothingAndClearsTheBarThroughTheAudioThread)
{
    history->poll();
    feedBar (440.0, 0.3f);
    const int before = history->getNumComputed();
    setTransport (bar / 2, false);
    // Several polls during one stop must raise a single request between them, and taking the
    // request clears it.
    for (int k = 0; k < 3; ++k)
        history->poll();
    EXPECT_EQ (history->getNumComputed(), before);
    EXPECT_EQ (history->getCurrentFrame(), 0);
    EXPECT_TRUE (history->takeBarResetRequest());
    EXPECT_FALSE (history->takeBarResetRequest()); // once per stop
}

class AudioVisualTest : public test::DataRootsTest {};

TEST_F (AudioVisualTest, noThreadBeforePrepareAndTheAudioPassesUnchanged)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const auto savedRate = shared->sampleRate.load();
    shared->sampleRate = rate;
    {
        // The inner scope destroys the plugin, with its analyser and history, before the shared
        // rate and play head are put back.
        std::unique_ptr<InternalPlugin> made (createInternalPlugin (21));
        auto* av = dynamic_cast<AudioVisualAP*> (made.get());
        ASSERT_NE (av, nullptr);
        EXPECT_EQ (av->getName(), "AudioVisual");
        EXPECT_EQ (av->getNumParams(), 0);
        test::pumpFor (20);
        EXPECT_FALSE (av->getHistory().isThreadRunning());
        EXPECT_EQ (av->getAnalyser().getFFTSize(), 4096);
        EXPECT_TRUE (av->getAnalyser().barHistory.load());

        av->setPlayHead (&shared->playHead);
        av->prepareToPlay (rate, block);
        EXPECT_TRUE (av->getHistory().isThreadRunning());
        EXPECT_EQ (av->getHistory().getThreadName(), "Frame Allocator");

        juce::MidiBuffer midi;
        for (int b = 0; b < 20; ++b)
        {
            juce::AudioBuffer<float> buf (2, block);
            for (int i = 0; i < block; ++i)
            {
                buf.setSample (0, i, (float) std::sin (0.01 * (b * block + i)));
                buf.setSample (1, i, 0.3f);
            }
            const juce::AudioBuffer<float> copy (buf);
            av->process (buf, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (buf.getSample (ch, i), copy.getSample (ch, i));
        }
        // A stop is carried out on the audio thread: the bar buffer is cleared there.
        juce::AudioPlayHead::PositionInfo stopped;
        stopped.setIsPlaying (false);
        shared->playHead.setPosition (stopped);
        // The history's thread needs time to notice the stop and raise its request, which the next
        // process call then carries out.
        test::pumpFor (30);
        // The block is silent, so whatever it writes into the bar after the clear cannot be taken
        // for old audio.
        juce::AudioBuffer<float> quiet (2, block);
        quiet.clear();
        av->process (quiet, midi);
        const auto* barBuffer = av->getAnalyser().getBarBuffer();
        ASSERT_NE (barBuffer, nullptr);
        EXPECT_EQ (barBuffer->getMagnitude (0, 0, barBuffer->getNumSamples()), 0.0f);
    }
    shared->sampleRate = savedRate;
    shared->playHead.setPosition ({});
}

} // namespace fft_history_test
