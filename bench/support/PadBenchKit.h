#pragma once

// The main processor with eight pads playing two-bar loops, for the benchmarks of the views
// that show them.

#include "BenchKit.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"

namespace bench
{
    /** Two channels of a decaying note on every beat at hz. */
    inline juce::AudioBuffer<float> beatLoopClip (int samples, double hz)
    {
        juce::AudioBuffer<float> b (2, samples);
        for (int i = 0; i < samples; ++i)
        {
            // A decaying note on every beat, so the views have shape to draw.
            const auto beat = (double) (i % (samples / 8)) / sampleRate;
            const auto v = (float) (0.6 * std::exp (-6.0 * beat) * std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }
        return b;
    }

    /** Prepares main as the top processor on head with eight pads looping two-bar clips,
        started and run for 50 blocks. Returns how many pads play. */
    inline int playEightPads (TavrinProcessor& main, RunningHead& head)
    {
        main.makeTopLevel();
        main.autoLoadDefault = false;
        while (main.getNumPads() < 8)
            main.addPad();
        main.setPlayHead (&head);
        main.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        main.prepareToPlay (sampleRate, blockSize);
        // A new processor first reads its settings; its blocks stay silent meanwhile.
        for (int i = 0; i < 5000 && main.isLoadingOrBusy(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        const int bar = main.getSharedData().getSamplesPerBar();
        for (int i = 0; i < 8; ++i)
        {
            auto* pad = main.getPad (i);
            pad->getClip().setAudio (beatLoopClip (2 * bar, 110.0 * (i + 1)), sampleRate);
            pad->setPlayMode (SamplePlayer::loopMode);
            pad->getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
            pad->startPlayback (-1, 1.0f);
        }

        juce::AudioBuffer<float> io (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 50; ++b)
        {
            io.clear();
            main.processBlock (io, midi);
            head.advance (blockSize);
        }
        int playing = 0;
        for (int i = 0; i < 8; ++i)
            playing += main.getPad (i)->isPlaying() ? 1 : 0;
        return playing;
    }
}
