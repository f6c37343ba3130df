/*
 * Stores both pointers without owning them and sets the default size.
 */
#include "engine/PadModuleView.h"

PadModuleView::PadModuleView (const juce::String& moduleName, SamplePlayer* p, const void* shown)
    : juce::Component (moduleName), pad (p), object (shown)
{
    setSize (defaultWidth, defaultHeight);
}
