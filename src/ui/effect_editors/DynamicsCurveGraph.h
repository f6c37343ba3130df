#pragma once

#include "ImageDrift.h"
#include "ui/widgets/CachedPicture.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include "core/LockFreeQueue.h"
#include <array>

class CompressorProcessor;
class MidiParam;

/** The static transfer curve of a compressor: output level against input level, both
    -60 .. 0 dB on a 2/3-power scale (0 dB at the top and right), one gain-reduction
    evaluation of the processor per pixel column, so the curve is the one the audio thread
    applies. Behind it a fading trail of recent operating points (drifting towards the lower
    middle), two 4-px strips at the edges with the recent distribution of input (left) and
    output (right) levels, the newest point with a stick showing its gain change, and the
    threshold as a line.

    A press or drag sets Threshold from the height (top 0 dB, bottom -60 dB: 1 - y / H as a
    normalised value) and Ratio from the position across (x / W), each inside one change
    gesture per press.

    Reads the processor's detector-level and operating-point queues (the queues have one
    reader: the view drains them in every paint). Message thread only; the processor must
    outlive the view. */
class DynamicsCurveGraph : public SyncRepaintComponent
{
public:
    static constexpr int ringSize = 512;
    static constexpr int numBins = 60;
    /** The scale: levels from minDb to 0 dB, proportion raised to 1 / power. */
    static constexpr float minDb = -60.0f;
    static constexpr float power = 1.5f;

    explicit DynamicsCurveGraph (CompressorProcessor* processor);
    ~DynamicsCurveGraph() override;

    /** Where a level in dB sits on the 2/3-power scale: 0 for 0 dB (and above), 1 for -60 dB
        (and below). */
    static float proportion (float db) noexcept;
    /** Height of an output level in dB: 0 dB at the top, -60 dB at the bottom. Pixels. */
    float dbToY (float db) const noexcept;
    /** The input level in dB that pixel column x stands for (-60 at the left, 0 at the right). */
    float columnToDb (float x) const noexcept;

    /** Rebuilds the curve from the processor's current settings: pinned to the view by two
        empty sub-paths at (0, 0) and (W, H), then one point per column. Called by paint. */
    void rebuildCurvePath();
    const juce::Path& getCurvePath() const noexcept { return curvePath; }

    /** The newest operating point as (1 - input proportion, output proportion), both 0..1;
        false before the first point arrived. It stays on the last known point while none
        arrive. */
    bool getNewestPoint (juce::Point<float>& point) const noexcept;
    /** The recent distribution of input and output levels: bin 0 is -60 dB (the bottom),
        bin 59 the top; each bin is 1 when hit and fades by 0.995 per new point. */
    const std::array<float, numBins>& getInputHistogram() const noexcept { return inputHistogram; }
    const std::array<float, numBins>& getOutputHistogram() const noexcept { return outputHistogram; }
    /** The trail picture (view-sized after the first resize of at least 30 x 30). */
    const juce::Image& getTrailImage() const noexcept { return trail; }
    int getRingWriteIndex() const noexcept { return ringWriteIndex; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    /** Reads exactly count values of q into ring from the write index, wrapping. */
    static void drainInto (LockFreeQueue& q, std::array<float, ringSize>& ring, int start, int count) noexcept;
    void fadeTrail();
    void drawNewPoints (int count, float thresholdY);
    void drawStrips();
    void applyMouse (juce::Point<float> position);
    float thresholdDb() const;

    CompressorProcessor& processor;
    MidiParam* threshold = nullptr;
    MidiParam* ratio = nullptr;
    LockFreeQueue::Ptr inputQueue, outputQueue;

    juce::Image trail { juce::Image::ARGB, 400, 400, true };
    ImageDrift trailDrift;
    /** The shaded triangle below the diagonal. */
    CachedPicture belowCurve;
    std::array<float, ringSize> inputRing {}, outputRing {};
    int ringWriteIndex = 0;
    std::array<float, numBins> inputHistogram {}, outputHistogram {};
    juce::ColourGradient inputStrip, outputStrip;
    juce::Point<float> newestPoint;
    bool hasNewestPoint = false;
    juce::Path curvePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsCurveGraph)
};
