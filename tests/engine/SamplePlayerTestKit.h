#pragma once

#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include <gtest/gtest.h>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace padtest
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    /** A host transport the test moves by hand: tempo, bar position, playing. */
    class FakeHead : public juce::AudioPlayHead
    {
    public:
        FakeHead()
        {
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setPpqPosition (0.0);
            info.setIsPlaying (true);
        }

        juce::Optional<PositionInfo> getPosition() const override { return info; }

        void advance (int numSamples)
        {
            const auto bpm = *info.getBpm();
            info.setPpqPosition (*info.getPpqPosition() + numSamples * bpm / (60.0 * rate));
            if (barOrigin >= 0.0)
                giveBarStartFrom (barOrigin);
        }

        /** From now on the head also reports the start of its bar, bars of four beats lying
            on origin + 4k (as after a pick-up bar). */
        void giveBarStartFrom (double origin)
        {
            barOrigin = origin;
            info.setPpqPositionOfLastBarStart (origin + 4.0 * std::floor ((ppq() - origin) / 4.0 + 1.0e-9));
        }
        double ppq() const { return *info.getPpqPosition(); }
        double bpm() const { return *info.getBpm(); }

        PositionInfo info;
        double barOrigin = -1.0;
    };

    /** A stereo clip whose every sample tells where it came from: lo + (hi - lo) i / n. */
    inline juce::AudioBuffer<float> rampClip (int n, float lo = 0.25f, float hi = 0.75f)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, lo + (hi - lo) * (float) i / (float) n);
        return b;
    }

    inline juce::AudioBuffer<float> sineClip (int n, double hz, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        return b;
    }

    /** A prepared pad on a fake head, driven block by block; every render is kept. */
    struct PadRig
    {
        explicit PadRig (int blockSize = block) : n (blockSize)
        {
            pad.setPlayHead (&head);
            pad.prepareToPlay (rate, n);
            EXPECT_TRUE (test::deliverPending()); // the base's start-up messages
        }

        void setClip (juce::AudioBuffer<float> audio)
        {
            pad.getClip().setAudio (std::move (audio), rate);
        }

        /** One host block; returns the pad's render. */
        const juce::AudioBuffer<float>& runBlock()
        {
            juce::AudioBuffer<float> io (2, n);
            io.clear();
            juce::MidiBuffer midi;
            pad.processBlock (io, midi);
            head.advance (n);
            return pad.getRenderBuffer();
        }

        /** Runs blocks, appending channel 0 of every render to out. */
        void run (int numBlocks, std::vector<float>& out)
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                const auto& r = runBlock();
                out.insert (out.end(), r.getReadPointer (0), r.getReadPointer (0) + r.getNumSamples());
            }
        }

        void press (int index, float value = 1.0f, double time = 0.0)
        {
            pad.getParam (index)->applyValue (value, false, time);
        }

        /** One host block whose input is the given buffer (copied); returns the render. */
        const juce::AudioBuffer<float>& runBlockWith (const juce::AudioBuffer<float>& input)
        {
            juce::AudioBuffer<float> io (2, n);
            for (int ch = 0; ch < 2; ++ch)
                io.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), 0, n);
            juce::MidiBuffer midi;
            pad.processBlock (io, midi);
            head.advance (n);
            return pad.getRenderBuffer();
        }

        /** Host sample of the play head's position at this rate and tempo. */
        double hostSample() const { return head.ppq() * 60.0 / head.bpm() * rate; }

        FakeHead head;
        SamplePlayer pad;
        int n;
    };

    /** A thread of its own that runs calls one at a time, as a host's audio thread calls the
        pad, while the test's thread stays the message thread. */
    class AudioThread
    {
    public:
        AudioThread() : worker ([this] { loop(); }) {}

        ~AudioThread()
        {
            {
                const std::lock_guard<std::mutex> l (m);
                quit = true;
            }
            cv.notify_all();
            worker.join();
        }

        /** Runs fn on the thread and waits for it to return. */
        void run (std::function<void()> fn)
        {
            std::unique_lock<std::mutex> l (m);
            job = std::move (fn);
            busy = true;
            cv.notify_all();
            cv.wait (l, [this] { return ! busy; });
        }

    private:
        void loop()
        {
            std::unique_lock<std::mutex> l (m);
            for (;;)
            {
                cv.wait (l, [this] { return quit || busy; });
                if (quit)
                    return;
                l.unlock();
                job();
                l.lock();
                busy = false;
                cv.notify_all();
            }
        }

        std::mutex m;
        std::condition_variable cv;
        std::function<void()> job;
        bool busy = false, quit = false;
        std::thread worker;
    };
}
