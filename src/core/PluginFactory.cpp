#include "TavrinProcessor.h"
#include "HostThread.h"
#include "ParameterChangeDispatcher.h"

/** The plug-in entry point: one top processor per plug-in instance. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A VST3 host builds its instances on its own message thread.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_VST3)
        host_thread::noteCallingThread();
    TavrinProcessor* processor = nullptr;
    {
        // JUCE's message thread may be a thread of the plug-in's own, which would otherwise
        // deliver what the construction posts (a pad's change message) to the processor
        // while it is still being built.
        const juce::MessageManagerLock buildAlone;
        processor = new TavrinProcessor();
        processor->makeTopLevel();
        processor->registerParameters();
    }
    // The host reads every value once it holds the processor. What the construction queued
    // for the message thread is delivered before that, so that no late notice of a value
    // from before reaches a host that may have changed the value since.
    juce::SharedResourcePointer<ParameterChangeDispatcher>()->dispatchOnMessageThreadAndWait (2000);
    for (auto* p : processor->getParameters())
        static_cast<MidiParam*> (p)->forgetValueForBlock();
    return processor;
}
