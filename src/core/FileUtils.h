#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

/** Writes a file through a temporary sibling that replaces the target only once the write
    succeeded, so a failed write leaves the previous file as it was. Creates the folder when
    missing. Returns false on any failure. */
bool writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);

/** Test seam: while true, every writeFileSafely writes its content and then fails, as a full
    disk would; the target is left as it was. */
extern std::atomic<bool> failFileWritesForTests;

/** A value tree as a binary stream, written safely. */
bool writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree);

/** Reads a binary value-tree file; an invalid tree when it is missing or unreadable. */
juce::ValueTree readValueTreeFile (const juce::File& file);

/** Converts every line end to "\r\n" (existing pairs stay). */
juce::String withCrLf (const juce::String& text);
