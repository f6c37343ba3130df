#pragma once

#include "SyncRepaintComponent.h"

class InternalPlugin;

/** A processor's MIDI activity as a column of round lamps, lit from the bottom: 4 lamps, or
    one per width of height up to 12. Message thread. */
class MidiLevelIndicator : public SyncRepaintComponent
{
public:
    MidiLevelIndicator() = default;
    explicit MidiLevelIndicator (InternalPlugin* p) : processor (p) {}

    /** Number of lamps of a meter of that size. */
    static int lampCount (int width, int height) noexcept;

    void paint (juce::Graphics&) override;
    /** Only another level than the one painted gives a frame. */
    bool hasNewFrame() override { return currentLevel() != paintedLevel; }

    /** Whose activity is shown; not owned, may be null. */
    InternalPlugin* processor = nullptr;
    /** The output activity rather than the input. */
    bool showOutput = false;

private:
    float currentLevel() const noexcept;
    float paintedLevel = -1.0f;
};
