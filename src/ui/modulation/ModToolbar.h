#pragma once

#include "ui/widgets/CachedPicture.h"

#include "modulation/AutoMod.h"
#include "AutomationRecorder.h"
#include "ModTabScroller.h"
#include "core/MySharedData.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/SyncRepaintProxy.h"
#include "core/SharedClockTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The header bar's modulator strip: the automation recorder in the lower left corner, the
    "Focused" knob (the parameter the user touched last) in the lower right, and between them
    a row of tabs, one per modulator, each with a bar that sets how strongly that modulator
    drives the "Focused" parameter. A tab's corners switch its modulator on and off, open the
    modulation page on it, reset or remove it; an empty tab's centre offers the types. Holds
    the modulators by counted references and takes the processor's modulator lock for each
    access only; does nothing while the processor loads, is busy or saves. Message thread. */
class ModToolbar : public ColorShiftingComponent,
                   public juce::ChangeListener,
                   private SharedClockTimer
{
public:
    /** One tab: type icon, page icon, add icon, type name and the live output graph.
        Repaints from the vertical blank. */
    class ModSelector : public juce::TextButton,
                        public SyncRepaintProxy
    {
    public:
        explicit ModSelector (AutoMod::Ptr modulator);

        AutoMod* getModulator() const noexcept { return modulator.get(); }
        void paint (juce::Graphics&) override;
        /** A running modulator's output moves; a resting tab changes only with its state. */
        bool hasNewFrame() override;

    private:
        CachedPicture::Key stateKey() const;

        AutoMod::Ptr modulator;
        CachedPicture::Key paintedKey;
        juce::DrawablePath typeIcon, pageIcon, addIcon;
    };

    explicit ModToolbar (InternalPlugin* processor);
    ~ModToolbar() override;

    /** Makes the tabs match the modulator list, then refreshUI. */
    void rebuildEditors();
    /** Brings tabs and amount bars in line with the processor and the "Focused" parameter. */
    void refreshUI();

    /** The add menu of an empty tab: ids 1, 3, 4, 5, 2 ("LFO Mod", "ADSR Mod", "Step Mod",
        "Meta Mod", "Envelope Mod"). */
    static juce::PopupMenu buildAddMenu();
    /** The add menu's result for a modulator: another type than its own becomes its type and
        raises its skip flag, so the processor's views replace it; 0 (dismissed) and -1 change
        nothing. */
    static void addMenuChosen (int result, AutoMod::Ptr modulator);

    int getTabsThatFit() const noexcept { return scroller.tabsThatFit; }
    int getNumTabs() const noexcept { return tabs.size(); }
    ModSelector* getTab (int i) const noexcept { return tabs[i]; }
    juce::Slider* getAmountBar (int i) const noexcept { return bars[i]; }
    AutomationRecorder& getRecorder() noexcept { return recorder; }
    OB_Slider& getFocusedKnob() noexcept { return focusedKnob; }
    juce::TextButton& getNextButton() noexcept { return scroller.nextButton; }
    juce::TextButton& getPreviousButton() noexcept { return scroller.previousButton; }
    juce::TextButton& getAddButton() noexcept { return scroller.addButton; }
    int getSelectedModulator() const noexcept { return selectedModulator; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    bool isProcessorBusy() const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    OB_Slider focusedKnob { nullptr };
    ModTabScroller scroller { 0 };
    juce::WeakReference<InternalPlugin> processor;
    AutomationRecorder recorder;
    int selectedModulator = 0;
    juce::OwnedArray<ModSelector> tabs;
    juce::CriticalSection tabLock;
    juce::OwnedArray<juce::Slider> bars;
    /** Whether bar i has a modulator to show (it is shown only with its tab). */
    juce::Array<bool> barWanted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModToolbar)
};
