#pragma once

#include "PluginRow.h"
#include "core/MySharedData.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/OB_Slider.h"

class PresetsComboBox;

/** The effect row: the view of one chain slot. An empty slot shows the button that opens the
    effect chooser; a built-in effect's own editor is embedded in the row; a hosted plug-in
    shows a grid of sliders for its parameters and a button for its window. A loaded row also
    has a preset selector with save and browse buttons; every row has the effect's enable
    switch and level meter.

    Every row is registered process-wide, so that a slot's wrapper, before it deletes a
    processor, can have every row drop the editor and selector it holds of that processor
    (releaseEditorsOf). Message thread. */
class EffectRowUI : public PluginRow,
                    public juce::Button::Listener
{
public:
    /** A row on slot (may be null). */
    explicit EffectRowUI (PluginReferencer* slot);
    ~EffectRowUI() override;

    /** Follows the slot: shows or hides the preset controls, drops an editor of a processor
        the slot no longer holds, sets the load button and lays the row out. */
    void refresh() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    using PluginRow::keyPressed;
    /** Delete or backspace while the row itself has the focus unloads the slot's effect; every
        other key is left to others. */
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
    juce::String getTooltip() override;

    /** Deletes, in every row, the embedded editor and the preset selector made for processor,
        leaving the slots alone. Called by the wrapper just before it deletes processor.
        Message thread. */
    static void releaseEditorsOf (juce::AudioProcessor* processor);

    /** The rows that embed an editor, in the order they embedded it. */
    static const juce::Array<EffectRowUI*>& getEditorRegistry();

    /** Remembered expanded width of a new row. */
    static constexpr int initialExpandedWidth = 250;
    /** Widest remembered width an embedded editor gives its row. */
    static constexpr int widestEditorRow = 450;
    /** Most columns a hosted plug-in's slider grid widens its row for (two rows each). */
    static constexpr int widestHostedGrid = 20;

    /** The row width at height h whose two-row grid shows n hosted parameters, as many as
        widestHostedGrid columns hold, clear of the meter; 0 when h holds no grid. */
    static int hostedGridWidth (int n, int h) noexcept;

    juce::Component* getEmbeddedEditor() const noexcept { return editor.get(); }
    PresetsComboBox* getPresetSelector() const noexcept { return presetSelector.get(); }
    AudioLevelIndicator& getMeter() noexcept { return meter; }
    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    juce::DrawableButton& getViewButton() noexcept { return viewButton; }
    juce::DrawableButton& getSaveButton() noexcept { return saveButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    /** The parameter sliders made so far (shown or hidden) of a hosted plug-in. */
    const juce::OwnedArray<OB_Slider>& getParameterSliders() const noexcept { return sliders; }

private:
    /** Unloads the slot's effect, as the load button of a loaded row does. */
    void unloadSlot();
    void embedEditor (InternalPlugin& effect);
    void removeEditor();
    void layoutParameterGrid (juce::AudioProcessor& hosted, int w, int h);
    void hideSliders (int from);
    void setPresetControlsVisible (bool visible);
    void setUpButton (juce::DrawableButton& b, const juce::Drawable* off, const juce::Drawable* on,
                      int edges, const juce::String& tooltip, bool takesFocus);

    std::unique_ptr<juce::Component> editor;
    /** The processor the editor and the selector were made for (compared, never used). */
    juce::AudioProcessor* editorProcessor = nullptr;
    juce::AudioProcessor* selectorProcessor = nullptr;
    /** A processor being deleted: no editor is made for it again until the next refresh. */
    juce::AudioProcessor* releasedProcessor = nullptr;
    /** The hosted processor the row last widened itself for (compared, never used). */
    juce::AudioProcessor* gridSizedFor = nullptr;
    AudioLevelIndicator meter;
    std::unique_ptr<PresetsComboBox> presetSelector;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground },
        viewButton { "view", juce::DrawableButton::ImageOnButtonBackground },
        saveButton { "save", juce::DrawableButton::ImageOnButtonBackground },
        browseButton { "browse presets", juce::DrawableButton::ImageOnButtonBackground };
    juce::OwnedArray<OB_Slider> sliders;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRowUI)
};
