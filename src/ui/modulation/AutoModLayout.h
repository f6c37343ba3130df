#pragma once

#include "modulation/AutoMod.h"
#include "ModSlider.h"
#include "ModTabScroller.h"
#include "core/MySharedData.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_ComboBox.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/SyncRepaintProxy.h"
#include "core/SharedClockTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The modulation page of one processor (430 x 210): a row of tabs, one per modulator, the
    selected modulator's editor below them, and on the right a column with the parameter box,
    the selected parameter's knob and the amount slider (percent) by which the selected
    modulator drives that parameter. Follows the parameter the user touches last, takes the
    selected modulator's hue and does nothing while the processor loads, is busy or saves.
    Holds the modulators by counted references, taking the processor's modulator lock for
    each access only. Message thread. */
class AutoModLayout : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      private SharedClockTimer
{
public:
    /** One tab: type icon, type name, live output graph and, selected while disabled or
        empty, an "X". Repaints from the vertical blank. */
    class ModSelector : public juce::TextButton,
                        public SyncRepaintProxy
    {
    public:
        explicit ModSelector (AutoMod::Ptr modulator);

        AutoMod* getModulator() const noexcept { return modulator.get(); }
        void paint (juce::Graphics&) override;

    private:
        AutoMod::Ptr modulator;
        juce::DrawablePath icon;
    };

    AutoModLayout (InternalPlugin* processor, int parameterIndex);
    ~AutoModLayout() override;

    /** Builds a page, selects the modulator unless it is -1 and shows it in a "Mods" window
        (scale 1.25) over a new backdrop; returns the page. */
    static AutoModLayout* openInWindow (InternalPlugin* processor, int parameterIndex, int modulatorIndex);

    /** Brings every child in line with the processor (nothing while it is busy). */
    void refreshUI();
    /** Makes tabs and editors match the modulator list, then refreshUI. */
    void rebuildEditors();

    /** Number of tabs the row shows at once for the current width. */
    int getTabsThatFit() const noexcept { return scroller.tabsThatFit; }
    int getNumTabs() const noexcept { return tabs.size(); }
    ModSelector* getTab (int i) const noexcept { return tabs[i]; }
    juce::Component* getEditor (int i) const noexcept { return editors[i]; }
    juce::TextButton& getNextButton() noexcept { return scroller.nextButton; }
    juce::TextButton& getPreviousButton() noexcept { return scroller.previousButton; }
    juce::TextButton& getAddButton() noexcept { return scroller.addButton; }
    OB_Slider& getKnob() noexcept { return knob; }
    OB_ComboBox& getParameterBox() noexcept { return parameterBox; }
    ModSlider& getAmountSlider() noexcept { return amountSlider; }
    int getFirstVisibleTab() const noexcept { return scroller.firstVisible; }

    /** How the parameter list names parameter index of p: its full name, with its label or
        place added where another parameter shares the name; empty for one without a name. */
    static juce::String targetName (InternalPlugin& p, int index);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The modulator slot shown; an opener sets it before refreshUI. */
    int selectedModulator = 0;
    /** The parameter shown: an index into the processor's parameter list. */
    int parameterIndex;

private:
    MidiParam* selectedParam() const;
    bool isProcessorBusy() const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor;
    juce::OwnedArray<ModSelector> tabs;
    juce::CriticalSection tabLock;
    juce::OwnedArray<juce::Component> editors;
    OB_Slider knob { nullptr };
    OB_ComboBox parameterBox { "parameters" };
    ModSlider amountSlider { nullptr };
    ModTabScroller scroller { 1 };
    std::unique_ptr<MidiParam> placeholder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModLayout)
};
