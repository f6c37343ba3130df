#include "TavrinProcessor.h"
#include "ParameterChangeDispatcher.h"

/** The plug-in entry point: one top processor per plug-in instance. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new TavrinProcessor();
    processor->makeTopLevel();
    processor->registerParameters();
    // The host reads every value once it holds the processor. What the construction queued
    // for the message thread is delivered before that, so that no late notice of a value
    // from before reaches a host that may have changed the value since.
    juce::SharedResourcePointer<ParameterChangeDispatcher>()->dispatchOnMessageThreadAndWait (2000);
    return processor;
}
