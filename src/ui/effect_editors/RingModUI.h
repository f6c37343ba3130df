#pragma once

#include "EffectEditor.h"
#include "CircleScope.h"
#include "WaveGeneratorGraph.h"
#include <array>

class RingModProcessor;

/** The ring modulator's editor: the circular scope (an X/Y pad for the carrier frequency
    and the mix) with the "Mix" strip at its left and the frequency bar under it; at the
    right the carrier's waveform, its four shape bars, and one column per section
    ("Flanger", "Chorus", "Filter") with an on/off button over three knobs. Below 620 x 400
    only the scope shows. Sets "miniview". Natural size 620 x 400. Message thread. */
class RingModUI : public EffectEditor,
                  public juce::Button::Listener,
                  public juce::ChangeListener,
                  private juce::Timer
{
public:
    explicit RingModUI (RingModProcessor* processor);
    ~RingModUI() override;

    /** Shows the carrier's wave type in the graph's box and each section's switch in its
        button, with the section's knobs enabled to match. */
    void refreshFromProcessor();

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    CircleScope& getScope() noexcept { return scope; }
    WaveGeneratorGraph& getWaveGraph() noexcept { return waveGraph; }
    /** Section 0 flanger, 1 chorus, 2 filter. */
    juce::TextButton& getSectionButton (int section) noexcept { return *buttons[(size_t) section]; }

    /** Index of each section's "Enable" parameter; its three knobs follow it. */
    static constexpr std::array<int, 3> sectionEnableIndex { 7, 11, 15 };

private:
    /** Section switches set by automation show within a tick. The wave box is left to the
        change messages: a tick between a pick and its message would undo the pick. */
    void timerCallback() override { refreshSections(); }
    void refreshSections();
    void setCarrierWave (int type);
    void setSectionKnobsEnabled (int section, bool on);

    RingModProcessor* ring;
    WaveGeneratorGraph waveGraph;
    CircleScope scope;
    juce::TextButton flangerButton { "Flanger" }, chorusButton { "Chorus" }, filterButton { "Filter" };
    std::array<juce::TextButton*, 3> buttons { &flangerButton, &chorusButton, &filterButton };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
