#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_ComboBox.h"
#include "core/MySharedData.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class InternalPlugin;
class UserInfoBox;

/** The content of the "Save Preset" window: name, pack, tags and comments of one
    processor's current preset, and the save action, which writes the preset file, uploads
    it, reads it back and rescans the processor's presets. Only a signed-in user saves;
    administrators choose or type the pack, everyone else saves into "User".

    The panel edits the processor's meta tree directly. It follows the processor through a
    weak reference and hides itself (closing its window, which owns it) when the processor
    goes. Opening never waits for the web service. Message thread. */
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        private juce::Timer
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    /** The save action, for the save button only. */
    void buttonClicked (juce::Button*) override;
    /** Repaints; does not save. */
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    OB_ComboBox& getPackBox() noexcept { return packBox; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getTagsEditor() noexcept { return tagsEditor; }
    juce::TextEditor& getCommentsEditor() noexcept { return commentsEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    UserInfoBox& getUserInfo() noexcept { return *userInfo; }
    InternalPlugin* getProcessor() const { return processor.get(); }

    /** Interval of the check that the processor still exists (and of the sign-in check).
        Milliseconds. */
    static constexpr int processorPollMs = 100;
    /** Why the save button is disabled: its tooltip and the line shown below it. */
    static constexpr const char* signInNotice = "Sign in to save presets";

private:
    void save();
    /** The save button is enabled exactly when a user is signed in; otherwise its tooltip
        and a line of the panel say why. */
    void refreshSaveState();
    void timerCallback() override;

    OB_ComboBox packBox { "pack" };
    juce::TextEditor nameEditor { "name" }, tagsEditor { "tags" }, commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };
    juce::WeakReference<InternalPlugin> processor;
    juce::ValueTree meta;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<UserInfoBox> userInfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
