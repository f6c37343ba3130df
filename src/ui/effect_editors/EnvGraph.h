#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

class EnvFollowerProcessor;

/** The envelope follower's history: the input level (0 dB at the top of the lower two
    thirds down to the -100 dB floor at its bottom) and the envelope (upper third), the
    last 300 values of each, oldest at the left. Each paint drains the processor's two
    queues into the rings; a 40 ms timer repaints. A follower without queues shows only the
    background. It does not react to the mouse. Message thread; the processor must outlive
    the graph. */
class EnvGraph : public ColorShiftingComponent,
                 private juce::Timer
{
public:
    static constexpr int historyLength = 300;
    /** The level path's floor, dB below 0. */
    static constexpr float floorDb = 100.0f;

    /** Starts with the level on the floor and the envelope at 0: values that waited in the
        queues before are dropped. */
    explicit EnvGraph (EnvFollowerProcessor* processor);
    ~EnvGraph() override;

    void paint (juce::Graphics&) override;

    /** The paths of the last paint in their own units, before scaling: x 0..299 per entry,
        the level path's y the level below 0 dB (0..100), the envelope path's y the envelope
        (0..1). Empty before a paint that had both queues. */
    const juce::Path& getLevelPath() const noexcept { return levelPath; }
    const juce::Path& getEnvelopePath() const noexcept { return envelopePath; }

    /** The level and envelope paths as the last paint drew them at the graph's size: a
        louder level and a higher envelope lie higher up. */
    std::pair<juce::Path, juce::Path> getDrawnPaths() const;

    const juce::Array<float>& getLevelHistory() const noexcept { return levelHistory; }
    const juce::Array<float>& getEnvelopeHistory() const noexcept { return envelopeHistory; }
    /** Ring indices the next values are written at. */
    int getLevelPos() const noexcept { return levelPos; }
    int getEnvelopePos() const noexcept { return envelopePos; }

private:
    void timerCallback() override { repaint(); }
    void buildPaths();

    EnvFollowerProcessor& processor;
    juce::Array<float> levelHistory, envelopeHistory;
    int levelPos = 0, envelopePos = 0;
    juce::Path levelPath, envelopePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};
