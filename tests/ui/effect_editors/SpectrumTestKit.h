#pragma once

#include "effects/dynamics_eq/SignalTestKit.h"
#include "effects/dynamics_eq/FFT_History.h"
#include "core/MySharedData.h"
#include "support/TestEnvironment.h"
#include <cmath>
#include <memory>

/** Signals and a filled frame history for the analyser view tests: seeded pink noise, a
    logarithmic sweep, and an analyser whose history holds the first half of a bar of any
    signal. Message thread. */
namespace test::spectra
{
    /** Seeded pink noise (a three-pole approximation of -3 dB per octave), the same on every
        channel, peaking near amplitude. */
    inline SignalFn pinkNoise (float amplitude, juce::int64 seed = 7)
    {
        struct State
        {
            juce::Random random;
            double b0 = 0.0, b1 = 0.0, b2 = 0.0;
            int lastSample = -1;
            float value = 0.0f;
        };
        auto state = std::make_shared<State>();
        state->random.setSeed (seed);
        return [state, amplitude] (int sample, int)
        {
            if (sample != state->lastSample)
            {
                const double white = state->random.nextDouble() * 2.0 - 1.0;
                state->b0 = 0.99765 * state->b0 + white * 0.0990460;
                state->b1 = 0.96300 * state->b1 + white * 0.2965164;
                state->b2 = 0.57000 * state->b2 + white * 1.0526913;
                state->value = (float) ((state->b0 + state->b1 + state->b2 + white * 0.1848) * 0.25 * amplitude);
                state->lastSample = sample;
            }
            return state->value;
        };
    }

    /** A sine sweeping from f0 to f1 Hz logarithmically over length samples. */
    inline SignalFn sweep (double f0, double f1, int length, float amplitude, double rate = signalRate)
    {
        const double k = std::log (f1 / f0) / length;
        return [=] (int sample, int)
        {
            const double phase = juce::MathConstants<double>::twoPi * f0 / rate * (std::exp (k * sample) - 1.0) / k;
            return amplitude * (float) std::sin (phase);
        };
    }

    /** An analyser at 48 kHz (120 bpm, 4/4: a bar is 96000 samples, a frame every 750) with a
        frame history. fill() writes a bar of a signal and computes the frames of its first
        half: the history's write index ends at 64. */
    class FilledHistory
    {
    public:
        static constexpr double rate = 48000.0;
        static constexpr int block = 512, bar = 96000;

        explicit FilledHistory (int fftSize = 1024)
        {
            savedRate = shared->sampleRate.load();
            shared->sampleRate = rate;
            setTransport (0);
            analyser.setFFTSize (fftSize);
            analyser.barHistory = true;
            analyser.setPlayHead (&shared->playHead);
            analyser.prepareToPlay (rate, block);
            history = std::make_unique<FFT_History> (analyser);
            test::deliverPending(); // the size change reaches the history now, not mid-test
            history->poll();
        }

        ~FilledHistory()
        {
            history.reset();
            shared->sampleRate = savedRate;
            shared->playHead.setPosition ({});
        }

        /** A bar of signal into the bar buffer, then frames 0..63 (write index 64). */
        void fill (const SignalFn& signal)
        {
            write (signal, 0, bar);
            write ([] (int, int) { return 0.0f; }, 3 * bar / 4, block); // the writer well past frame 63
            playTo (2.0);
        }

        /** Frames 64..127 of what the bar holds; the write index wraps to 0. */
        void completeBar()
        {
            write ([] (int, int) { return 0.0f; }, 0, block); // the writer past frame 127
            playTo (0.0);
        }

        /** Moves the play head to a quarter-note position (playing) and lets the history follow. */
        void playTo (double ppq)
        {
            setTransport ((juce::int64) (ppq * 24000.0));
            history->poll();
        }

        FFTProcessor analyser;
        std::unique_ptr<FFT_History> history;

    private:
        void setTransport (juce::int64 samples)
        {
            juce::AudioPlayHead::PositionInfo p;
            p.setBpm (120.0);
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            p.setPpqPosition ((double) samples / 24000.0);
            p.setTimeInSamples (samples);
            p.setIsPlaying (true);
            shared->playHead.setPosition (p);
        }

        void write (const SignalFn& signal, int from, int length)
        {
            juce::MidiBuffer midi;
            for (int s = from; s < from + length; s += block)
            {
                setTransport (s);
                juce::AudioBuffer<float> b (2, block);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        b.setSample (ch, i, signal (s + i, ch));
                analyser.process (b, midi);
            }
        }

        juce::SharedResourcePointer<MySharedData> shared;
        double savedRate = 44100.0;
    };
}
