#pragma once

#include "support/TestProcessors.h"
#include "support/TestEnvironment.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"
#include <atomic>
#include <functional>

/** Helpers for the modulation view tests: a processor that runs its modulators as a top
    processor would, can pretend to be busy and takes hand-made modulators. Message thread
    unless stated. */
namespace test::modviews
{
    /** A modulator of a fixed output and type; the check, when set, runs in every block under
        the processor's modulator lock. */
    struct FixedMod : AutoMod
    {
        explicit FixedMod (float out, int typeNumber = 1) : AutoMod (typeNumber) { outputValue = out; }
        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            if (check)
                check();
        }
        std::function<void()> check;
    };

    struct ModsProcessor : test::PassThroughProcessor
    {
        explicit ModsProcessor (int numParams = 3) : test::PassThroughProcessor (numParams) { topLevel = true; }
        ~ModsProcessor() override { topLevel = false; } // no settings file is written for a test processor

        bool isLoadingOrBusy() override { return busy.load() || test::PassThroughProcessor::isLoadingOrBusy(); }

        void putModulator (int slot, AutoMod::Ptr mod)
        {
            const juce::ScopedLock sl (modLock);
            if (slot < modulators.size())
                modulators.set (slot, mod);
            else
                modulators.add (mod);
        }

        /** Runs the modulation step on blocks of silence. Any one thread at a time. */
        void run (int blocks = 1, int blockSize = 512)
        {
            block.setSize (2, blockSize, false, false, true);
            for (int i = 0; i < blocks; ++i)
            {
                block.clear();
                juce::MidiBuffer midi;
                processMods (block, midi);
            }
        }

        /** Types every slot as given (0 empty, 1 LFO ...), appending slots as needed. */
        void setTypes (std::initializer_list<int> types)
        {
            int i = 0;
            for (auto t : types)
            {
                if (i >= getNumModulators())
                    appendModulator (t);
                else
                    setModType (i, t);
                ++i;
            }
        }

        std::atomic<bool> busy { false };
        juce::AudioBuffer<float> block;
    };

    /** Shows c on the desktop at (40, 40). */
    inline void show (juce::Component& c)
    {
        c.setTopLeftPosition (40, 40);
        c.addToDesktop (0);
        c.setVisible (true);
    }

    /** A plain parent in the theme's page colour, so views that tint themselves from their
        parent have one. */
    class Backdrop : public juce::Component
    {
    public:
        explicit Backdrop (juce::Component& content, int w, int h) : child (content)
        {
            addAndMakeVisible (content);
            setSize (w, h);
        }
        void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
        void resized() override { child.setBounds (getLocalBounds()); }
        juce::Component& child;
    };
}
