#pragma once

#include "ui/pads/PadPainters.h"
#include "ui/widgets/CachedPicture.h"

#include "ui/widgets/SyncRepaintComponent.h"
#include <vector>

class InternalPlugin;
class SamplePlayer;

/** One loop pad of the loop display: two bars of its player's audio around the play
    position, drawn as a ring whose thickness follows the level, so a playing loop turns.
    Repaints at the vertical-blank rate. While its player is gone it draws nothing and
    ignores clicks. Message thread. */
class LooperSpacePad : public SyncRepaintComponent
{
public:
    /** player is held weakly. */
    explicit LooperSpacePad (SamplePlayer* player);
    ~LooperSpacePad() override;

    /** Binds the pad to another player (held weakly). */
    void setSamplePlayer (SamplePlayer* player);
    /** The player, or null once it is gone. */
    SamplePlayer* getSamplePlayer() const;

    /** The ring's level per point, 0..1, for a pad of the given width: point v covers the
        window's sample at v / width of two bars centred on the play position. A loop pad's
        window wraps round the clip; any other mode reads nothing outside the clip. Empty
        without a live player; all zero without a loaded clip. */
    std::vector<float> computeRingLevels (int width) const;

    /** The ring's level at the play position, 0..1 (for the play line). */
    float levelAtPlayPosition() const;

    void paint (juce::Graphics&) override;
    /** A new frame when the play position, the clip, the focus or the recording state moved. */
    bool hasNewFrame() override;
    /** Any button gives the player the focus. */
    void mouseDown (const juce::MouseEvent&) override;

    /** The pad's own colour: a random, fully saturated and bright hue. */
    const juce::Colour colour;
    /** Radians added to every angle the pad draws (the display turns it in landscape). */
    float angle = 0.0f;

private:
    /** Bar length in samples from the shared play head. */
    double samplesPerBar() const;
    /** 0..1 level of samplesPerPoint samples from clip sample index (loop modes wrap). */
    float levelAt (SamplePlayer& pad, juce::int64 index, int samplesPerPoint) const;

    /** What the ring shows, for comparing frames. */
    CachedPicture::Key frameKey() const;

    juce::WeakReference<InternalPlugin> player;
    CachedPicture::Key paintedKey;
    /** The outline of the ring's stroke, for the ring and pixel scale it was made from. */
    juce::Path strokedRing, ringStroke;
    float ringStrokeScale = 0.0f;
    /** Names the ring and its stroke for the fills' kept shapes: moves on with every new one. */
    juce::uint64 ringGeneration = 0;
    PadGradientFill ringFill, rimFill;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperSpacePad)
};
