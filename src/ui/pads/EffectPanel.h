#pragma once

#include "EffectSelector.h"
#include "XY_EffectPad.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/OB_Slider.h"

/** One column of the effects rack, on one chain slot: the effect chooser, the slot's first
    macro sliders, an XY pad on its first two macros, the effect's enable switch and buttons
    for the plug-in window and the preset browser. Three layouts by its shape: compact (lower
    than 100 px), sliders (tall or wide) and XY (near square). A plug-in dragged from the
    plug-in list loads into the panel's slot. Message thread. */
class EffectPanel : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::DragAndDropTarget
{
public:
    enum class Layout { none, compact, sliders, xy };

    explicit EffectPanel (juce::ReferenceCountedObjectPtr<PluginReferencer> slot);
    ~EffectPanel() override;

    /** Shows another slot (null is ignored); selector, switch and XY pad follow it. */
    void setSlot (PluginReferencer* newSlot);
    PluginReferencer* getSlot() const noexcept { return slot.get(); }

    /** Re-reads the slot: slider names and links, which buttons work; lays out, repaints. */
    void refresh();

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    Layout getLayout() const noexcept { return layout; }
    bool isDragActive() const { return (bool) getProperties()["dragActive"]; }
    EffectSelector& getSelector() noexcept { return selector; }
    const juce::OwnedArray<OB_Slider>& getSliders() const noexcept { return sliders; }
    OB_Button* getEnableButton() const noexcept { return enableButton.get(); }
    juce::DrawableButton& getViewButton() noexcept { return viewButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    XY_EffectPad* getXYPad() const noexcept { return xyPad.get(); }

    /** Macro sliders the panel shows at most. */
    static constexpr int maxSliders = 4;

private:
    void bindToSlot();
    /** The slider of macro index, made (hidden) on first need. */
    OB_Slider& sliderAt (int index);
    void refreshSlider (OB_Slider&);
    void setDragActive (bool active);
    /** The known plug-in whose identifier string the drag carries. */
    std::unique_ptr<juce::PluginDescription> findDraggedPlugin (const SourceDetails&) const;

    juce::ReferenceCountedObjectPtr<PluginReferencer> slot;
    EffectSelector selector;
    juce::OwnedArray<OB_Slider> sliders;
    std::unique_ptr<OB_Button> enableButton;
    juce::DrawableButton viewButton { "viewPlugin", juce::DrawableButton::ImageOnButtonBackground },
        browseButton { "browse presets", juce::DrawableButton::ImageOnButtonBackground };
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<XY_EffectPad> xyPad;
    Layout layout = Layout::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
