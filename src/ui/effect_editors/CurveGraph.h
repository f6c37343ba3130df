#pragma once

#include "FadingTrail.h"
#include "ui/widgets/CachedPicture.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include <array>

class UmbrechtAP;
class CurvePoint;

/** The Umbrecht transfer-curve editor: output level (top 0 dB, bottom -60 dB) against input
    level (left -60 dB, right 0 dB), both on a 1.5-power scale, for the shown bank's control
    points. Every rebuild refills that bank's gain table from the processor's own curve
    evaluation (published whole) and draws the path from the same table, so what is drawn
    is what the audio thread applies. The other bank stays as a faint reference while
    morphing is on, with the blend at the "Morph" amount.

    Points: drag to move (they may pass their neighbours; the bank is re-sorted), drag
    elsewhere to bend the segments under the press, double click to add (empty space) or
    remove (the selected point), Delete or Backspace to remove the selection. Behind the
    curve a fading trail of the detector's (input, output) levels and two level
    distributions at the edges.

    Points are read and changed under the bank's lock. Nothing is rebuilt while the
    processor loads, is busy or saves. Message thread; the processor must outlive the view. */
class CurveGraph : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::KeyListener
{
public:
    explicit CurveGraph (UmbrechtAP* processor);
    ~CurveGraph() override;

    // ---- mappings (local pixels, dB) ----
    float dbToProportion (float dB) const noexcept;
    float dbToX (float dB) const noexcept;
    float xToDb (float x) const noexcept;
    float dbToY (float dB) const noexcept;
    float yToDb (float y) const noexcept;
    /** Position of point i (clamped to the last) of the shown bank; 0 when it has none. */
    float pointX (int index) const;
    float pointY (int index) const;

    /** Refills the shown bank's table and the curve path. */
    void rebuildCurvePath();
    /** Shows bank 0 (A) or 1 (B); the curve shown before becomes the reference path. */
    void setBank (int bankIndex);
    int getBank() const noexcept { return bank; }

    CurvePoint* getSelection() const noexcept { return selected; }
    const juce::Path& getCurvePath() const noexcept { return curvePath; }
    const juce::Path& getOtherBankPath() const noexcept { return otherBankPath; }
    /** The blend of the two banks at the "Morph" amount; empty when it is not drawn. */
    juce::Path buildMorphPath() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildCurvePath(); }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    void paint (juce::Graphics&) override;
    /** Takes the trail's new points; yes while the trail shows anything or the curve, the
        points or the pointer changed. */
    bool hasNewFrame() override;
    /** What the next vertical-blank repaint covers: where the trail's step and its new
        points change it, or the whole view when anything else changed since the last paint. */
    juce::RectangleList<int> getFrameArea() const;
    void repaintFrame() override;
    void resized() override;
    /** False strokes the curves at every paint; true (the default) keeps their outlines
        while the curves stay the same. Tests compare the two. */
    void setStrokesKept (bool shouldKeep) noexcept { strokesKept = shouldKeep; }
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    /** Index of the first point within 10 px of p, or -1. */
    int hitPoint (juce::Point<float> p) const;
    /** Removes the selected point from the shown bank under its lock and clears the selection. */
    void removeSelection();
    bool selectionIsShown() const;
    void paintTrail (juce::Graphics&);
    /** Reads the trail queues into the ring behind the points not yet drawn. */
    void takeTrailPoints();
    juce::Point<float> trailPoint (float inputLevel, float outputLevel) const noexcept;
    juce::AffineTransform trailStep() const noexcept;
    /** Rows of a level strip that its gradient can colour: between the stops beside its lit
        bins and beside the bins in [hitLow, hitHigh] (none when hitLow > hitHigh). */
    juce::Range<int> stripRows (const std::array<float, 60>& bins, int hitLow, int hitHigh) const;
    /** Everything but the trail that paint shows. */
    CachedPicture::Key shapeKey() const;
    void paintPoints (juce::Graphics&);

    UmbrechtAP& processor;
    int bank = -1;
    CurvePoint* selected = nullptr;
    juce::Point<float> mouseDownPos;
    bool buttonHeld = false;
    juce::Point<int> pointer { -1, -1 };
    /** The trail picture, 400 x 400 until the first resize. */
    FadingTrail trail;
    /** The shade and the triangle under the trail. */
    CachedPicture background;
    juce::Path curvePath, otherBankPath;
    /** The outlines strokePath would fill at unit scale for the reference, the curve and the
        morph blend, and what they were made for. */
    juce::Path otherBankStroke, curveStroke, morphStroke;
    CachedPicture::Key strokesKey;
    bool strokesKept = true;
    std::array<float, 512> inputRing {}, outputRing {};
    int ringWrite = 0;
    /** Points in the ring after ringWrite not drawn yet, and the area their dots take. */
    int pendingPoints = 0;
    juce::Rectangle<float> pendingDots;
    /** The strip bins the pending points hit, lowest and highest. */
    juce::Range<int> pendingInBins, pendingOutBins;
    /** Counts the curve rebuilds; what shapeKey gave at the last paint. */
    juce::uint64 shapeGeneration = 0;
    CachedPicture::Key paintedShape;
    std::array<float, 60> histIn {}, histOut {};
    juce::ColourGradient inputStrip, outputStrip;
    static constexpr float minDb = -60.0f, power = 1.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveGraph)
};
