#pragma once

#include "engine/EffectsHost.h"
#include "effects/dynamics_eq/GainProcessor.h"
#include "support/TestProcessors.h"
#include "support/TestEnvironment.h"

namespace test
{
    constexpr double chainRate = 44100.0;
    constexpr int chainBlock = 512;

    /** Counts its blocks and replaces the audio with silence; records incoming notes and
        emits one note of its own per block. */
    class ProbeEffect : public PassThroughProcessor
    {
    public:
        ProbeEffect() : PassThroughProcessor (2) {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            ++calls;
            for (const auto meta : midi)
                if (meta.getMessage().isNoteOn())
                    notesSeen.push_back (meta.getMessage().getNoteNumber());
            buffer.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 99, (juce::uint8) 100), 0);
        }

        std::atomic<int> calls { 0 };
        std::vector<int> notesSeen;
    };

    /** A gain that can pretend to be busy loading. */
    class BusyGain : public GainProcessor
    {
    public:
        bool isLoadingOrBusy() override { return busy.load(); }
        std::atomic<bool> busy { false };
    };

    inline juce::AudioBuffer<float> constantBlock (float value, int channels = 2, int n = chainBlock)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, n);
        return b;
    }

    /** Runs one block of a constant through the chain and returns it. */
    inline juce::AudioBuffer<float> runConstant (EffectsHost& chain, float value)
    {
        auto b = constantBlock (value);
        juce::MidiBuffer midi;
        chain.processBlock (b, midi);
        return b;
    }

    /** Waits on the message thread for the load a description change started. */
    inline bool waitForLoad (PluginReferencer& slot, int timeoutMs = 10000)
    {
        return pumpUntil ([&] { return slot.getProcessor() != nullptr; }, timeoutMs);
    }

    inline juce::PluginDescription builtInDescription (int typeId, const juce::String& name)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = d.fileOrIdentifier = name;
        d.pluginFormatName = "custom";
        d.category = "Native";
        d.uniqueId = typeId;
        return d;
    }
}
