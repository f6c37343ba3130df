#include "TavrinProcessor.h"

/** The plug-in entry point: one top processor per plug-in instance. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new TavrinProcessor();
    processor->makeTopLevel();
    processor->registerParameters();
    return processor;
}
