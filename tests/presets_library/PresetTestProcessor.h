#pragma once

#include "support/TestProcessors.h"

namespace test
{
    /** A pass-through processor that loads no default preset and keeps the notices it shows. */
    struct PresetProcessor : PassThroughProcessor
    {
        PresetProcessor()
        {
            autoLoadDefault = false;
            showNotice = [this] (const juce::String& text) { notices.add (text); };
        }
        juce::StringArray notices;
    };
}
