#pragma once

#include "ui/widgets/SyncRepaintComponent.h"

class FFTProcessor;

/** The live spectrum of one analyser on the mel axis (20 Hz at the left, 20 kHz at the
    right): the current curve, stroked with the fill gradient, over a trail image of earlier
    curves that fades by the trail factor at every paint. The trail brightens while the
    analyser receives audio and greys when it stops. Clicks pass through to the component
    beneath. Message thread; the analyser must outlive the view. */
class FFTGraphView : public SyncRepaintComponent
{
public:
    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    /** Stores the gradient with its first point at (0, 0) and its second at (width, 0), so
        its colours run from left to right across the view. */
    void setGradient (juce::ColourGradient gradient);
    /** The same as setGradient. */
    void setFillGradient (juce::ColourGradient gradient) { setGradient (std::move (gradient)); }
    const juce::ColourGradient& getFillGradient() const noexcept { return fillGradient; }

    /** The factor (0..1) by which the trail's alpha is multiplied at each paint; 0 shows
        only the current curve. */
    void setTrailPersistence (float factor) noexcept { trailPersistence = factor; }
    float getTrailPersistence() const noexcept { return trailPersistence; }

    /** Asks for the analyser's difference spectrum and draws it as an outline around the
        middle. */
    bool outlineMode = false;

    /** Number of curve points: the smallest power of two not below width / 2, 256..1024. */
    int getNumPoints() const noexcept { return numPoints; }
    /** The curve of the last update, in trail-image pixels. */
    const juce::Path& getCurve() const noexcept { return curve; }
    bool isCurveReady() const noexcept { return curveReady; }
    /** 0..100: rises by 10 per paint while audio arrives, falls by 5 otherwise. */
    float getActivity() const noexcept { return activity; }
    const juce::Image& getTrail() const noexcept { return trail; }

    /** Fetches a new spectrum and rebuilds the curve when a quarter of an FFT of new
        samples waits; false when nothing was updated. */
    bool updateCurve();
    /** Builds the curve from count display values (what updateCurve does with the
        analyser's): -1, NaN and +infinity are gaps; no value at all leaves it empty. */
    void buildCurve (const float* values, int count);

    void paint (juce::Graphics&) override;
    /** A new frame while audio arrives and until the trail has faded out after it. */
    bool hasNewFrame() override;
    void resized() override;

private:
    static constexpr float maxActivity = 100.0f;

    FFTProcessor* processor;
    juce::Image trail { juce::Image::ARGB, 500, 300, true };
    juce::Array<float> values;
    int numPoints = 256;
    juce::Path curve;
    juce::ColourGradient fillGradient;
    float trailPersistence = 0.9f;
    bool curveReady = false;
    float activity = 0.0f;
    /** Paints since audio last arrived and the activity fell to 0. */
    int quietPaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
