/*
 * Shows which effect a slot holds and opens the effect chooser on a press. The selector registers
 * itself as a change listener on the slot it holds, so a change message leads to repaint(), and
 * paint() asks getCaption() afresh each time.
 */
#include "EffectSelector.h"
#include "EffectSlotActions.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

EffectSelector::EffectSelector (PluginReferencer* s) : slot (s)
{
    if (slot != nullptr)
        slot->addChangeListener (this);
}

EffectSelector::~EffectSelector()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

void EffectSelector::setSlot (PluginReferencer* newSlot)
{
    if (EffectSlotActions::followSlot (slot, newSlot, *this))
        repaint();
}

String EffectSelector::getCaption() const
{
    // The checks go from least to most: no slot gives " - ", a slot without an effect "<load>",
    // and an effect whose processor is null falls through to "Effect".
    if (slot == nullptr)
        return " - ";
    if (slot->getEffect() == nullptr)
        return "<load>";
    if (auto* p = slot->getProcessor())
        return p->getName();
    return "Effect";
}

void EffectSelector::mouseDown (const MouseEvent&)
{
    if (slot != nullptr)
        EffectSlotActions::showChooser (*this, slot);
}

void EffectSelector::paint (Graphics& g)
{
    refreshShiftedColours();
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (StyleSheet::backgroundColourId));
    g.fillRect (1, 1, jmax (0, w - 2), jmax (0, h - 2));

    g.setColour (findColour (StyleSheet::textColourId));
    // In a 100 by 20 selector the text area is 80 wide from x = 3, which leaves 17 pixels at the
    // right.
    const Rectangle<int> area (3, 2, jmax (0, w - h), jmax (0, h - 4));
    const bool loaded = slot != nullptr && slot->getEffect() != nullptr && slot->getProcessor() != nullptr;
    if (loaded)
    {
        g.setFont (Font (12.0f, Font::italic));
        g.drawFittedText (getCaption(), area, Justification::centredLeft, 1, 0.5f);
    }
    else
    {
        g.setFont (Font ((float) jmax (1, h - 3)));
        g.drawText (getCaption(), area, Justification::centredLeft, true);
    }
    drawDropDownArrow (g, *this);
}
