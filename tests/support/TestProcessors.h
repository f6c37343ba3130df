/*
 * Gives tests a ready InternalPlugin whose parameters are numbered from 0 and whose process call
 * leaves the buffer as it came.
 */
#pragma once

#include "core/InternalPlugin.h"
#include "engine/EffectsHost.h"

namespace test
{
    /** A minimal processor: stereo in/out, a few parameters, passes audio through. */
    class PassThroughProcessor : public InternalPlugin
    {
    public:
        explicit PassThroughProcessor (int numParams = 3, bool withOwnChain = false)
            : InternalPlugin (stereoBuses())
        {
            /* With numParams = 3 this declares Param 0, Param 1 and Param 2; zero or less declares
               none. */
            for (int i = 0; i < numParams; ++i)
                addParam (new MidiParam ("Param " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            if (withOwnChain)
                effectsHost = std::make_unique<EffectsHost>();
            /* Runs after the loop, so the constructor's parameters are already declared. */
            registerParameters();
        }

        /* Called while this class's overrides still exist; in the base destructor virtual calls no
           longer reach them. */
        ~PassThroughProcessor() override { stopLoadSave(); }

        const juce::String getName() const override { return "PassThrough"; }
        void prepare (double, int) override {}
        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        juce::Component* createUI() override { return new juce::Component(); }

        /** Declares one more parameter after construction. */
        MidiParam* declareParam (const juce::String& name)
        {
            return addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        }
    };
}
