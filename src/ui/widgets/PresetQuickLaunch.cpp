/*
 * Shows a row of favourite-preset buttons and turns clicks on them into storing, loading or
 * emptying a slot. The row copies the processor's favourites into its buttons when built and
 * copies them back when destroyed, so a change made by a click reaches the processor's list only
 * then. Each button also listens to the processor and repaints on its change messages, which keeps
 * the highlight on the slot whose name equals the current preset.
 */
#include "PresetQuickLaunch.h"
#include "PanelPainters.h"
#include "StyleSheet.h"
#include "core/InternalPlugin.h"

using namespace juce;

PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p) : processor (p)
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto* b = buttons.add (new PresetButton (p));
        addAndMakeVisible (b);
        // An empty favourite falls back to the name of the program with the same index.
        const auto stored = p->favourites[i];
        b->setPresetName (stored.isNotEmpty() ? stored : p->getProgramName (i));
    }
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    processor->favourites.ensureStorageAllocated (numSlots);
    // Setting an index past the end would append, so the list is filled up first and slot i lands
    // at index i.
    while (processor->favourites.size() < numSlots)
        processor->favourites.add ({});
    for (int i = 0; i < numSlots; ++i)
        processor->favourites.set (i, buttons[i]->getPresetName());
    buttons.clear();
}

void PresetQuickLaunch::resized()
{
    const int n = slotsForWidth (getWidth());
    // Four pixels stay free at either end: a width of 600 shows 6 slots of 592 / 6 = 98.67, so
    // slot 1 starts at 102 and is 98 wide.
    const auto s = (float) (getWidth() - 8) / (float) n;
    for (int i = 0; i < numSlots; ++i)
    {
        auto* b = buttons[i];
        b->setVisible (i < n);
        if (i < n)
            b->setBounds ((int) (4.0f + (float) i * s), 4, (int) s, getHeight() - 8);
    }
}

void PresetQuickLaunch::paint (Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::surfaceColourId));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (findColour (StyleSheet::widgetColourId));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

// ---- PresetButton --------------------------------------------------------------------

PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* p) : processor (p)
{
    processor->addListener (this);
    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton() { processor->removeListener (this); }

void PresetQuickLaunch::PresetButton::mouseDown (const MouseEvent& e)
{
    if (presetName.isEmpty())
    {
        presetName = processor->getCurrentPresetName();
        processor->getPresetNames(); // starts a pending search run; the list itself is not needed
    }
    else if (e.x > getWidth() - 25)
    {
        presetName = {};
    }
    else
    {
        processor->loadPreset (presetName, false);
    }
    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (AudioProcessor*, const ChangeDetails&)
{
    // The notification may come from another thread, so the repaint is posted to the message
    // thread; the safe pointer covers a button deleted before the message runs.
    MessageManager::callAsync ([safe = Component::SafePointer<Component> (this)]
                               {
                                   if (safe != nullptr)
                                       safe->repaint();
                               });
}

void PresetQuickLaunch::PresetButton::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool over = isMouseOver (true);
    const bool filled = presetName.isNotEmpty();

    auto face = findColour (StyleSheet::widgetColourId);
    if (over)
        face = face.withMultipliedBrightness (1.5f);
    if (filled)
        face = face.withMultipliedBrightness (1.2f);
    g.setColour (face);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f, (float) (h / 4));

    const bool current = filled && presetName == processor->getCurrentPresetName();
    g.setColour (findColour (current ? StyleSheet::indicatorColourId : StyleSheet::textColourId));
    g.drawText (filled ? presetName : String (" - set - "), 10, 4, w - 39, h - 8, Justification::centredLeft, true);

    g.setFont (Font (15.0f, Font::plain));
    auto markColour = Colour (0xffd3d3d3);
    if (filled && over)
    {
        auto mouse = Desktop::getInstance().getMainMouseSource().getScreenPosition();
        const auto scale = Desktop::getInstance().getGlobalScaleFactor();
        if (scale != 1.0f)
            mouse /= scale;
        // The same 25-pixel strip that empties the slot in mouseDown turns the mark dark red.
        if (mouse.x > (float) (getScreenBounds().getRight() - 25))
            markColour = Colour (0xff8b0000);
    }
    g.setColour (markColour);
    g.drawText (filled ? "x" : "+", w - 23, (int) ((float) h / 2.0f - 7.5f), 15, 15, Justification::centred, false);

    paintGlowBackground (g, *this);
}
