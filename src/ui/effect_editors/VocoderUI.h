#pragma once

#include "EffectEditor.h"

class Vocoder;

/** The vocoder's editor: "Mix", "Pitch Shift" and "Pitch Shift 2" as 80 px knobs at fixed
    positions, laid out again on every change message of the processor. Natural size 400 x 200
    (set by the vocoder's createUI). Message thread. */
class VocoderUI : public EffectEditor,
                  public juce::ChangeListener
{
public:
    explicit VocoderUI (Vocoder* processor);
    ~VocoderUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Number of layouts made (tests). */
    int getNumLayouts() const noexcept { return layouts; }

private:
    Vocoder& vocoder;
    int layouts = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
