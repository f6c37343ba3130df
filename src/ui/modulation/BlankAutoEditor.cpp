/*
 * Offers a grid of type buttons for an empty modulator slot and turns a click into a request for a
 * modulator of that type. Each button calls choose with its type number, which marks the slot's
 * modulator and then posts a rebuild to the enclosing AutoModLayout or ModToolbar. This editor
 * doesn't survive that rebuild, so nothing may rely on it afterwards.
 */
#include "BlankAutoEditor.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ModToolbar.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

BlankAutoEditor::AutoTypeSelect::AutoTypeSelect (const String& caption, const DrawablePath& source)
    : TextButton (caption)
{
    setButtonText (caption);
    // A DrawablePath is a component and can't be assigned, so its path, fills and stroke are
    // copied one by one into the button's own icon.
    icon.setPath (source.getPath());
    icon.setFill (source.getFill());
    icon.setStrokeFill (source.getStrokeFill());
    icon.setStrokeType (source.getStrokeType());
}

void BlankAutoEditor::AutoTypeSelect::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (StyleSheet::surfaceColourId));
    g.fillRect (2, 2, jmax (0, w - 4), jmax (0, h - 4));

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (getButtonText(), 0, 0, w, h / 3, Justification::centred, true);

    // In a 70 x 70 button the caption takes 23 px, leaving an icon area of 58 x 35 at (6, 29);
    // jmax stops tiny sizes from going negative.
    const Rectangle<int> iconArea (6, h / 3 + 6, jmax (0, w - 12), jmax (0, h - h / 3 - 12));
    g.setColour (Colour (0xff555555));
    g.fillRect (iconArea);
    icon.drawWithin (g, iconArea.toFloat(), RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);

    if (isMouseOver (false))
    {
        g.setColour (findColour (StyleSheet::indicatorColourId));
        g.drawRect (0, 0, w, h, 1);
    }
}

BlankAutoEditor::BlankAutoEditor (AutoMod::Ptr slotModulator) : slot (std::move (slotModulator))
{
    const char* captions[] = { "meta", "adsr", "lfo", "env fol", "Seq" };
    // captions and buttonTypes run in parallel and must keep the same order: index 1 pairs "adsr"
    // with type 3.
    for (int i = 0; i < 5; ++i)
    {
        const auto typeNumber = buttonTypes[i];
        const auto icon = AutoMod::getIconForType (typeNumber);
        auto* b = buttons.add (new AutoTypeSelect (captions[i], *icon));
        b->onClick = [this, typeNumber] { choose (typeNumber); };
        addAndMakeVisible (b);
    }
}

BlankAutoEditor::~BlankAutoEditor() = default;

void BlankAutoEditor::choose (int typeNumber)
{
    if (slot == nullptr)
        return;
    if (slot->type.load() != typeNumber)
        slot->type = typeNumber;
    // Raised after the type is stored, so that code reacting to the flag can already read the
    // choice.
    slot->cleared = true;

    // The page or strip around the editor swaps in the new modulator and its editor now,
    // rather than when some block of audio notices the pick: a pad's modulators, and any
    // processor without audio running, would never get there. Posted, since the swap
    // deletes this editor.
    MessageManager::callAsync ([page = SafePointer<AutoModLayout> (findParentComponentOfClass<AutoModLayout>()),
                                strip = SafePointer<ModToolbar> (findParentComponentOfClass<ModToolbar>())]
    {
        // Either pointer is null if no such parent was found, or if that parent was deleted before
        // the message arrived.
        if (page != nullptr)
            page->rebuildEditors();
        if (strip != nullptr)
            strip->rebuildEditors();
    });
}

void BlankAutoEditor::resized()
{
    for (int i = 0; i < buttons.size(); ++i)
    {
        // Three 70 px columns are 210 px wide, hence the 105: at width 300 the button with index 4
        // lands at (115, 80).
        const auto x = (float) ((i % 3) * 70) + (float) (getWidth() / 2 - 105);
        const auto y = (float) ((i / 3) * 70 + 10);
        buttons[i]->setBounds ((int) x, (int) y, 70, 70);
    }
}
