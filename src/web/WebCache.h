#pragma once

#include <juce_core/juce_core.h>

/** The local cache file of a remote media address, below the per-user "Downloads" folder;
    a preset download ("presets/download_preset/" on the service) maps to
    Presets/<product_name>/<preset_name>.fx instead. A preview ("..._p.mp3") stands for the
    full audio file of the same base name in its folder once one exists.

    Every path component is decoded and made a legal file name; a component that is "..",
    "." or nothing but illegal characters refuses the whole address, and so does a result
    outside its folder: the answer is then an empty File. Any thread (reads the disk only
    for the preview lookup). */
juce::File getLocalFileForURL (const juce::URL& url);

/** A readable title from a file or preset name: the same as makeReadableName ("drum_loop"
    -> "Drum Loop"). */
juce::String makeWords (const juce::String& name);
