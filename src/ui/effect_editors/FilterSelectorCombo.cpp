/*
 * Draws the band selector and its pop-up straight from the processor: the selected band and the
 * band settings are read afresh at each paint and each opening, so the combo box's own item list
 * plays no part. The pop-up opens asynchronously and hands its result to menuFinished(), which
 * writes the choice back to the processor and repaints. Bands count from 0 in the processor, while
 * menu IDs and the numbers on screen count from 1.
 */
#include "FilterSelectorCombo.h"
#include "effects/dynamics_eq/FilterBand.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    /** The look and feel's icon outline of a filter type; empty for an unknown type. */
    Path filterTypeOutline (LookAndFeel& laf, int type)
    {
        // The icons belong to StyleSheet, so under any other look and feel the cast fails and the
        // path comes back empty.
        auto* sheet = dynamic_cast<StyleSheet*> (&laf);
        if (sheet == nullptr)
            return {};
        const DrawablePath* icons[] = { &sheet->lowPassIcon, &sheet->highPassIcon, &sheet->bandPassIcon, &sheet->notchIcon,
                                        &sheet->lowShelfIcon, &sheet->highShelfIcon, &sheet->peakIcon, &sheet->peakIcon };
        // Types count from 1: type 3 takes icons[2], the band-pass. Types 7 and 8 share the peak
        // icon, and 0 or 9 gives an empty path instead of reading outside the table.
        return type >= 1 && type <= 8 ? icons[type - 1]->getPath() : Path();
    }
}

TolvaneEditor::FilterSelectorCombo::FilterSelectorCombo (const String& name, TolvaneEQAP* p)
    : OB_ComboBox (name), processor (p)
{
}

void TolvaneEditor::FilterSelectorCombo::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (ComboBox::backgroundColourId));
    // A null processor becomes -1, which fails the range check below just as an unselected band
    // does, so both cases draw the hint text.
    const int s = processor != nullptr ? processor->selectedBand : -1;
    if (! isPositiveAndBelow (s, TolvaneEQAP::numBands))
    {
        g.setColour (Colour (0xff808080));
        g.drawText (getTextWhenNothingSelected(), 0, 0, w, h, Justification::centred, true);
        return;
    }
    const auto col = processor->getBand (s).colour;
    const Rectangle<float> mark (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f);
    g.setColour (col);
    g.drawEllipse (mark, 1.5f);
    g.setColour (col.withAlpha ((uint8) 76));
    g.fillEllipse (mark);
    g.setColour (col);
    g.drawText (String (s + 1), mark.toNearestInt(), Justification::centred, true);
}

PopupMenu TolvaneEditor::FilterSelectorCombo::buildBandMenu() const
{
    PopupMenu menu;
    if (processor == nullptr)
        return menu;
    for (int i = 0; i < TolvaneEQAP::numBands; ++i)
    {
        auto& band = processor->getBand (i);
        auto c = band.colour;
        if (! band.enabled.load())
            c = c.withMultipliedSaturation (0.05f);

        auto icon = std::make_unique<DrawablePath>();
        icon->setPath (filterTypeOutline (getLookAndFeel(), band.filterType.load()));
        icon->setStrokeFill (c);
        icon->setStrokeType (PathStrokeType (1.5f));
        icon->setFill (c.withMultipliedAlpha (0.2f));

        PopupMenu::Item item (String (i + 1));
        // JUCE reports 0 for a menu dismissed without a choice, so the IDs start at 1.
        item.itemID = i + 1;
        item.colour = c;
        item.isEnabled = true;
        item.isTicked = i == processor->selectedBand;
        item.image = std::move (icon);
        menu.addItem (std::move (item));
    }
    return menu;
}

void TolvaneEditor::FilterSelectorCombo::showPopup()
{
    // The menu stays open after this call returns, and the box may be deleted meanwhile; the safe
    // pointer is then null and the result is dropped.
    SafePointer<FilterSelectorCombo> safe (this);
    buildBandMenu().showMenuAsync (PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (getScreenBounds()),
                                   [safe] (int result)
                                   {
                                       if (safe != nullptr)
                                           safe->menuFinished (result);
                                   });
}

void TolvaneEditor::FilterSelectorCombo::menuFinished (int result)
{
    if (result != 0 && processor != nullptr)
        processor->selectBand (result - 1);
    // A click marks the combo box's menu as active before showPopup() runs, and hidePopup() clears
    // that mark. Without it the next click would not open the menu, so it runs after a dismissal
    // too.
    if (isPopupActive())
        hidePopup();
    repaint();
}
