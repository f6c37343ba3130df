#pragma once

#include "core/MidiParam.h"
#include <juce_audio_processors/juce_audio_processors.h>

/** Calls back on the message thread with the parameter's real value after each host value
    change (at once when the change happens there, else asynchronously). Unlike
    juce::ParameterAttachment it holds the parameter weakly, so a parameter that dies before
    its views leaves the watcher silent instead of dangling. Message thread. */
class ParamValueWatcher : private juce::AudioProcessorParameter::Listener,
                          private juce::AsyncUpdater
{
public:
    ParamValueWatcher (MidiParam& p, std::function<void (float)> onChange)
        : parameter (&p), callback (std::move (onChange))
    {
        p.addListener (this);
    }

    ~ParamValueWatcher() override
    {
        cancelPendingUpdate();
        if (auto* p = parameter.get())
            p->removeListener (this);
    }

    /** Calls back now with the current value. */
    void sendInitialUpdate()
    {
        if (auto* p = parameter.get())
            callback (p->getNormalisableRange().convertFrom0to1 (p->getValue()));
    }

private:
    void parameterValueChanged (int, float) override
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            cancelPendingUpdate();
            handleAsyncUpdate();
        }
        else
        {
            triggerAsyncUpdate();
        }
    }

    void parameterGestureChanged (int, bool) override {}

    void handleAsyncUpdate() override { sendInitialUpdate(); }

    juce::WeakReference<MidiParam> parameter;
    std::function<void (float)> callback;

    JUCE_DECLARE_NON_COPYABLE (ParamValueWatcher)
};
