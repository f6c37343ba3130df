#pragma once

/* Read before JUCE's VST3 plug-in client (the build includes it ahead of that one source), so
   two faults of the client in JUCE 7.0.5 are answered without touching JUCE itself: the run
   loops of several open editors (HostRunLoopSet.h), and the atoms of a display without a
   window manager (WindowManagerAtoms.h), which the module makes exist when it is loaded,
   before the client starts its message thread and opens its own connection. */

#include "HostRunLoopSet.h"
#include "WindowManagerAtoms.h"

namespace tavrin_plugin_client
{
    /** Constructed when the module is loaded, destroyed when it is unloaded. */
    inline WindowManagerAtoms windowManagerAtoms;
}
