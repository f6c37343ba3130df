/*
 * Shows one chain slot as a small control panel and keeps it in step with that slot. bindToSlot
 * ties the parameter-bound children to the slot's parameters, refresh re-reads whether an effect
 * is loaded, and resized picks a layout from the panel's shape, making sliders through sliderAt as
 * that layout needs them. A change message from the slot runs refresh alone, while setSlot runs
 * both, binding first. The drag callbacks share a component property that paint reads for its
 * outline.
 */
#include "EffectPanel.h"
#include "EffectSlotActions.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // The icon is named by a pointer to a StyleSheet member. The button copies the drawable it is
    // given, so the local one may go at the end of the block; under a look and feel that is no
    // StyleSheet the button gets no image.
    void setIcon (DrawableButton& b, DrawablePath StyleSheet::*icon)
    {
        if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
        {
            auto image = (sheet->*icon).createCopy();
            b.setImages (image.get());
        }
    }
}

EffectPanel::EffectPanel (ReferenceCountedObjectPtr<PluginReferencer> s)
    : slot (s), selector (s.get())
{
    setIcon (viewButton, &StyleSheet::detachIcon);
    viewButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    // bindToSlot adds new switches and pads later on; this keeps the button in front of them.
    viewButton.setAlwaysOnTop (true);
    viewButton.setWantsKeyboardFocus (false);
    viewButton.setTooltip ("View plugin controls and UI");
    viewButton.onClick = [this] {
        if (slot != nullptr)
            slot->showPluginWindow();
    };

    setIcon (browseButton, &StyleSheet::searchIcon);
    browseButton.setConnectedEdges (Button::ConnectedOnTop | Button::ConnectedOnBottom);
    browseButton.setTooltip ("browse presets");
    browseButton.onClick = [this] {
        if (slot != nullptr)
            EffectSlotActions::openPresetBrowser (dynamic_cast<InternalPlugin*> (slot->getProcessor()), 1.0f);
    };

    setName ("Effects");
    // Nested events are included, so a press on a child also reaches mouseDown and repaints the
    // panel.
    addMouseListener (this, true);
    addAndMakeVisible (selector);
    addAndMakeVisible (viewButton);
    addAndMakeVisible (browseButton);
    // Binding comes before the first size: setSize runs resized, which places the switch and makes
    // the first sliders.
    bindToSlot();
    if (slot != nullptr)
        slot->addChangeListener (this);
    setSize (50, 200);
    refresh();
}

EffectPanel::~EffectPanel()
{
    removeMouseListener (this);
    // The slot is reference-counted and may outlive the panel, so it must not keep the panel as a
    // listener.
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

// Rebuilds the switch and the pad, which take their parameters on construction, and points the
// existing sliders at the new slot. The new switch has no bounds yet, so a layout must follow; the
// constructor and setSlot both see to that.
void EffectPanel::bindToSlot()
{
    enableButton.reset();
    if (slot != nullptr)
    {
        enableButton = std::make_unique<OB_Button> (slot->getEffect()->getEnabledParam());
        addAndMakeVisible (enableButton.get());
    }

    // The pad keeps the bounds the XY layout gave it.
    const auto padBounds = xyPad != nullptr ? xyPad->getBounds() : Rectangle<int>();
    const bool padVisible = xyPad != nullptr && xyPad->isVisible();
    xyPad.reset();
    if (slot != nullptr)
    {
        xyPad = std::make_unique<XY_EffectPad> (slot->getParam (0), slot->getParam (1));
        addChildComponent (xyPad.get());
        xyPad->setBounds (padBounds);
        xyPad->setVisible (padVisible);
    }

    // The position in the array is the macro index. Sliders not made yet get their parameter in
    // sliderAt.
    for (int i = 0; i < sliders.size(); ++i)
        sliders.getUnchecked (i)->setMidiParam (slot != nullptr ? slot->getParam (i) : nullptr);
    selector.setSlot (slot.get());
}

void EffectPanel::setSlot (PluginReferencer* newSlot)
{
    // On false the children keep their present parameters.
    if (! EffectSlotActions::followSlot (slot, newSlot, *this))
        return;
    bindToSlot();
    refresh();
}

OB_Slider& EffectPanel::sliderAt (int index)
{
    // Makes all sliders up to index, so that array position and macro index stay equal: asking for
    // 1 first makes 0, then 1.
    while (sliders.size() <= index)
    {
        auto* s = sliders.add (new OB_Slider (slot != nullptr ? slot->getParam (sliders.size()) : nullptr));
        addChildComponent (s);
        refreshSlider (*s);
    }
    return *sliders.getUnchecked (index);
}

void EffectPanel::refreshSlider (OB_Slider& s)
{
    auto* fx = slot != nullptr ? slot->getEffect() : nullptr;
    const bool loaded = fx != nullptr && fx->hasProcessor();
    // Linked, a slider renames itself after its parameter; an empty slot's sliders read "-".
    s.link = loaded ? fx : nullptr;
    if (! loaded && s.getName() != "-")
        s.setDisplayName ("-");
    s.refreshFromParam();
}

void EffectPanel::refresh()
{
    auto* fx = slot != nullptr ? slot->getEffect() : nullptr;
    const bool loaded = fx != nullptr && fx->hasProcessor();
    for (auto* s : sliders)
        refreshSlider (*s);
    // These go by the loaded processor, not by the slot: with an empty slot they are disabled,
    // while the chooser is left usable for loading an effect.
    if (enableButton != nullptr)
        enableButton->setEnabled (loaded);
    viewButton.setEnabled (loaded);
    browseButton.setEnabled (loaded);
    resized();
    repaint();
}

void EffectPanel::resized()
{
    if (slot == nullptr)
        return;
    const int w = getWidth(), h = getHeight();

    // Height is tested before the ratio, so a low panel is compact however wide it is. Slider 0
    // stays as a square under the chooser and the rest is hidden.
    if (h < 100)
    {
        layout = Layout::compact;
        selector.setBounds (2, 0, w - 4, 15);
        if (enableButton != nullptr)
            enableButton->setVisible (false);
        browseButton.setVisible (false);
        viewButton.setVisible (false);
        if (xyPad != nullptr)
            xyPad->setVisible (false);
        for (int i = 1; i < sliders.size(); ++i)
            sliders.getUnchecked (i)->setVisible (false);
        auto& first = sliderAt (0);
        first.setBounds (0, selector.getBottom(), w, w);
        first.setVisible (true);
        return;
    }

    const double r = (double) w / (double) h;
    if (r < 0.5 || r > 1.5)
    {
        layout = Layout::sliders;
        selector.setBounds (2, 4, w - 4, 15);
        // The switch and the two buttons share one line in thirds, each a quarter of the chooser's
        // width high.
        const int e = (w - 8) / 3, b = selector.getWidth() / 4, y = selector.getBottom() + 2;
        if (enableButton != nullptr)
        {
            enableButton->setBounds (4, y, e, b);
            enableButton->setVisible (true);
        }
        browseButton.setBounds (e + 4, y, e, b);
        viewButton.setBounds (2 * e + 4, y, e, b);
        browseButton.setVisible (true);
        viewButton.setVisible (true);
        if (xyPad != nullptr)
            xyPad->setVisible (false);

        const int t = y + b + 4;
        // k is how many sliders of m pixels plus a 4 px gap fit below the buttons; u then
        // stretches them over the space. At 50 x 200: t = 36, m = 37.5, k = 160 / 41.5 = 3, u =
        // 152 / 3 = 50.7, so the tops lie at 36, 90 and 145.
        const float m = jlimit (20.0f, 45.0f, 0.75f * (float) w);
        const int k = jlimit (0, maxSliders, (int) ((float) (h - t - 4) / (m + 4.0f)));
        // A wide panel can have no room left: 300 x 120 gives t = 99 and k = 0, and u would divide
        // by zero.
        if (k > 0)
        {
            const float u = (float) (h - t - 4 * k) / (float) k;
            for (int i = 0; i < k; ++i)
            {
                auto& s = sliderAt (i);
                s.setBounds (8, (int) ((float) t + (float) i * (u + 4.0f)), w - 16, (int) u);
                s.setVisible (true);
            }
        }
        // A taller panel or another layout may have left more sliders showing.
        for (int i = k; i < sliders.size(); ++i)
            sliders.getUnchecked (i)->setVisible (false);
    }
    else if (r > 0.5 && r < 1.5)
    {
        layout = Layout::xy;
        if (enableButton != nullptr)
        {
            enableButton->setBounds (0, 0, 17, 17);
            enableButton->setVisible (true);
        }
        selector.setBounds (21, 0, w / 2, 17);
        viewButton.setBounds (w - 17, 0, 17, 17);
        viewButton.setVisible (true);
        browseButton.setBounds (w - 34, 0, 17, 17);
        browseButton.setVisible (true);
        // The sliders layout may have shown up to four; 0 and 1 come back below.
        for (auto* s : sliders)
            s->setVisible (false);
        if (xyPad != nullptr)
        {
            // The pad shares its width with the horizontal slider and its height with the vertical
            // one, so both line up with its edges. At 120 x 120 it is 97 x 79, from (19, 22).
            xyPad->setBounds (19, 22, w - 23, h - 41);
            xyPad->setVisible (true);
        }
        const int padTop = 22;
        auto& horizontal = sliderAt (0);
        horizontal.setBounds (19, h - 15, w - 23, 15);
        horizontal.setVisible (true);
        auto& vertical = sliderAt (1);
        vertical.setBounds (0, padTop, 15, h - padTop - 19);
        vertical.setVisible (true);
    }
}

void EffectPanel::paint (Graphics& g)
{
    refreshShiftedColours();
    const int w = getWidth(), h = getHeight();
    if (layout == Layout::sliders && h > 100)
    {
        auto base = findColour (StyleSheet::surfaceColourId);
        auto* fx = slot != nullptr ? slot->getEffect() : nullptr;
        // An empty slot halves the brightness and a switched-off effect takes a quarter off: 0.8
        // becomes 0.4 or 0.6.
        if (fx == nullptr || ! fx->hasProcessor())
            base = base.withBrightness (jmin (1.0f, base.getBrightness() * 0.5f));
        else if (fx->getEnabledParam()->getRealValue() == 0.0f)
            base = base.withBrightness (jmin (1.0f, base.getBrightness() * 0.75f));
        paintLitPanel (g, *this, base);
    }
    // Drawn last, over the background, and in every layout.
    if (isDragActive())
    {
        g.setColour (findColour (StyleSheet::indicatorColourId));
        g.drawRoundedRectangle (Rectangle<float> (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f), 6.0f, 2.0f);
    }
}

//==============================================================================
std::unique_ptr<PluginDescription> EffectPanel::findDraggedPlugin (const SourceDetails& details) const
{
    const auto id = details.description.toString();
    // Giving none here makes the panel refuse the drag, and keeps itemDropped from using a null
    // slot.
    if (slot == nullptr || id.isEmpty())
        return {};
    return sharedData->knownPlugins.getTypeForIdentifierString (id);
}

bool EffectPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return findDraggedPlugin (details) != nullptr;
}

void EffectPanel::setDragActive (bool active)
{
    // isDragActive reads this property back; before the first drag it is absent and reads as
    // false.
    getProperties().set ("dragActive", active);
    repaint();
}

void EffectPanel::itemDragEnter (const SourceDetails&)
{
    setDragActive (true);
}

void EffectPanel::itemDragExit (const SourceDetails&)
{
    setDragActive (false);
}

void EffectPanel::itemDropped (const SourceDetails& details)
{
    if (auto found = findDraggedPlugin (details))
        slot->setDescription (*found, false);
    // A drop ends the drag without a call to itemDragExit, so the outline is cleared here, whether
    // or not a plug-in was found.
    setDragActive (false);
}
