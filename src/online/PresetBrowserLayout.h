#pragma once

#include "online/PropertiesBox.h"
#include "online/SearchLayout.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The content of a processor's floating preset browser: the browser over the upper part,
    the focused item's properties below it and a "Load" button at the bottom, which loads
    the focused preset into the processor or gives it the focused audio clip (from the local
    cache, else after downloading it on the processor's client). A 100 ms timer follows the
    focused item. Deleted by the window that shows it. Message thread. */
class PresetBrowserLayout : public ColorShiftingComponent,
                            public juce::Button::Listener,
                            private juce::Timer
{
public:
    /** A browser for processor (not owned; outlives the layout), 450 x 600 pixels. */
    explicit PresetBrowserLayout (InternalPlugin* processor);
    ~PresetBrowserLayout() override;

    /** The Load action: presets (kind 2) by "preset_name", "presetName" or "name", then the
        layout hides; clips (kind 0) by "download_link" when owned, else "preview_link";
        pack searches do nothing. */
    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    SearchLayout& getSearchLayout() noexcept { return searchLayout; }
    PropertiesBox& getPropertiesBox() noexcept { return propertiesBox; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    /** The item shown in the properties box. */
    juce::ValueTree getShownItem() const { return preset; }
    /** One tick of the timer (tests). */
    void followFocusedItem() { timerCallback(); }

private:
    void timerCallback() override;
    juce::ValueTree focusedItem();

    InternalPlugin* processor = nullptr;
    juce::ValueTree preset { "preset" };
    juce::TextButton loadButton;
    SearchLayout searchLayout;
    PropertiesBox propertiesBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
