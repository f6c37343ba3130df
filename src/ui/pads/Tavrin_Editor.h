#pragma once

#include "core/MySharedData.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include <juce_gui_basics/juce_gui_basics.h>

class TavrinProcessor;
class AudioLevelIndicator;
class MidiLevelIndicator;
class LoopSpaceDisplay;
class PadDetailsRow;
class SamplerPad;
class TavrinControlPanel;

/** The main editor content ("Container"): the loop display with the control panel beside it,
    a row of small pads along the display's bottom edge (pad i shows player i), and the
    details row of the focused chain below. It follows the processor's change messages: the
    pad row keeps step with the players and the details row with the focus. Draws only a
    black background. Message thread. */
class Tavrin_Editor : public ColorShiftingComponent,
                      public juce::ChangeListener
{
public:
    explicit Tavrin_Editor (TavrinProcessor& processor);
    ~Tavrin_Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    int getNumPads() const noexcept { return pads.size(); }
    SamplerPad* getPad (int index) const noexcept { return pads[index]; }
    LoopSpaceDisplay& getLoopDisplay() noexcept { return *loopDisplay; }
    PadDetailsRow& getDetailsRow() noexcept { return *detailsRow; }
    TavrinControlPanel& getControlPanel() noexcept { return *controlPanel; }

    /** The header bar's items, left to right: "in" label, input meter, "out" label, output
        meter, MIDI indicator. Owned by the editor. */
    juce::Array<juce::Component*> getHeaderItems() const;

    static constexpr int padSize = 30;

private:
    TavrinProcessor& processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<LoopSpaceDisplay> loopDisplay;
    std::unique_ptr<PadDetailsRow> detailsRow;
    std::unique_ptr<TavrinControlPanel> controlPanel;
    juce::OwnedArray<SamplerPad> pads;
    std::unique_ptr<AudioLevelIndicator> inMeter, outMeter;
    std::unique_ptr<juce::Label> inLabel, outLabel;
    std::unique_ptr<MidiLevelIndicator> midiIndicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tavrin_Editor)
};
