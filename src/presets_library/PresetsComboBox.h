#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "engine/PluginReferencer.h"
#include "core/MySharedData.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class InternalPlugin;

/** The box that shows one processor's current preset and, on a click, a menu of its presets
    grouped by pack (a hosted plug-in: its programs). It follows either one processor (the
    editor frame's header) or whatever effect a chain slot holds (an effect row), re-binding
    to the loaded effect as the slot changes.

    Refreshing never starts a preset scan: the box starts one when it is made, when it is
    opened and when packs were installed; the menu and the pack listing are rebuilt only when
    the preset list, the current preset or the packs changed. A choice loads by the name the
    shown item had, however the list changed meanwhile. The processor's change notifications,
    which may come from the audio thread, only raise a flag that the box's timer polls.
    Message thread, except audioProcessorChanged (any thread). */
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener,
                        private juce::Timer
{
public:
    /** Follows one processor, which outlives the box. */
    explicit PresetsComboBox (juce::AudioProcessor& processor);
    /** Follows one built-in processor, which outlives the box; null gives an empty box. */
    explicit PresetsComboBox (InternalPlugin* processor);
    /** Follows the effect the slot holds, whatever it becomes. */
    explicit PresetsComboBox (PluginReferencer* slot);
    ~PresetsComboBox() override;

    /** The processor the box works on: the followed one, else the slot's loaded effect; null
        for an empty slot. */
    juce::AudioProcessor* getProcessor() const;

    /** Rebuilds the label and, when needed, the menu; repaints. Starts no scan. */
    void refresh();

    /** The menu a click shows. */
    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    /** The text drawn in the box. */
    const juce::String& getLabel() const noexcept { return label; }
    /** The options a click shows the menu with (target, width, one column, item height). */
    juce::PopupMenu::Options getMenuOptions();
    /** Shows the menu asynchronously after starting a preset scan. */
    void showMenu();
    /** The menu's completion: loads the item's preset (or program) by the name it showed;
        0 and below do nothing. Safe after the box is gone (box null). */
    static void menuItemChosen (int result, PresetsComboBox* box);

    /** The colour of the items of pack k or of program k: opaque blue, hue raised by k / 500. */
    static juce::Colour itemColour (int index);
    /** The label's colour: text colour 10006, its hue raised by 0.1 while the label has "*". */
    juce::Colour getLabelColour();

    /** Times the pack folders were listed (diagnostics). */
    int getNumPackListings() const noexcept { return packListings; }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    struct PackEntry
    {
        juce::String title;
        juce::Array<int> indices; // into listedNames
    };

    void startFollowing();
    void timerCallback() override;
    /** Follows the slot's current effect when it is not the one followed; true when it changed. */
    bool rebindToSlotEffect();
    void unbindEffect();
    InternalPlugin* getBuiltIn() const;
    void listPacks (InternalPlugin& p);
    void buildPresetMenu();
    /** Starts a scan of the processor's folders; relistPacks lists the pack folders again at the
        next refresh. */
    void requestScan (bool relistPacks = true);

    juce::AudioProcessor* processor = nullptr;
    PluginReferencer::Ptr slot;
    juce::SharedResourcePointer<MySharedData> sharedData;

    // The slot's effect, as followed now.
    juce::WeakReference<InternalPlugin> boundBuiltIn;
    juce::AudioProcessor* boundProcessor = nullptr;

    juce::PopupMenu menu;
    juce::String label;

    // What the menu was built from.
    juce::StringArray listedNames;
    juce::Array<PackEntry> packs;
    int menuCurrent = -2;
    bool packsStale = true, menuIsPresets = false;
    int packListings = 0;
    /** The names the items of the last shown menu stood for, by id - 1. */
    juce::StringArray shownNames;

    std::atomic<bool> changePending { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetsComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
