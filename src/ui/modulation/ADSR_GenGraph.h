#pragma once

#include "ui/widgets/SyncRepaintComponent.h"
#include <array>
#include <optional>

class ADSR_Generator;

/** The curve of an ADSR_Generator: attack, decay, sustain and release as quadratic segments
    whose widths follow the stage times (sustain a fifth of the width; with the sustain switch
    off only attack and release), a marker running along the curve while the envelope runs,
    and vertical drags that bend the slopes and move the sustain level (a full range per
    100 px). The generator outlives the view. Message thread. */
class ADSR_GenGraph : public SyncRepaintComponent,
                      public juce::ChangeListener
{
public:
    explicit ADSR_GenGraph (ADSR_Generator* generator);
    ~ADSR_GenGraph() override;

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** Segment widths as fractions of the width: attack, decay, sustain, release. */
    struct Widths
    {
        float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
        bool empty() const noexcept { return attack + decay + sustain + release <= 0.0f; }
    };
    /** The widths for the generator's stage times (ms) and sustain switch. */
    static Widths computeWidths (float attackMs, float decayMs, float releaseMs, bool sustainOn);
    Widths getWidths() const noexcept { return widths; }

    /** Hovered segment: 0 none, 1 attack, 2 decay, 3 sustain, 4 release. */
    int activeSegment = 0;

    /** The last painted path in view coordinates (before the 4 px inset scaling); empty
        when nothing but the background was drawn. */
    juce::Path lastPath;
    /** Where the last paint put the running envelope's marker, in the same coordinates. */
    std::optional<juce::Point<float>> lastMarker;
    /** The hover rectangle of the last paint; empty when none. */
    juce::Rectangle<float> lastHover;

private:
    void refreshWidths();
    void drawMarkerOnPath (juce::Graphics&, const juce::Path& path, float fraction);

    ADSR_Generator* generator;
    Widths widths;
    std::array<float, 4> startValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};
