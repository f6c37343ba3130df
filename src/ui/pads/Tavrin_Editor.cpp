/*
 * Assembles the main view and keeps it in step with the processor. Each change message brings the
 * number of pads to the number of players, hands the focused chain to the details row and lays
 * everything out again. The layout also sets the stacking order, since the pads lie over the loop
 * display. Header items are created and owned here but get no parent, so whatever shows them must
 * let go before the editor is destroyed.
 */
#include "Tavrin_Editor.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/LoopSpaceDisplay.h"
#include "ui/pads/PadDetailsRow.h"
#include "ui/pads/SamplerPad.h"
#include "ui/pads/TavrinControlPanel.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/MidiLevelIndicator.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    std::unique_ptr<Label> makeHeaderLabel (const String& text, int width)
    {
        auto label = std::make_unique<Label> (text, text);
        label->setSize (width, 20);
        return label;
    }
}

Tavrin_Editor::Tavrin_Editor (TavrinProcessor& p) : processor (p)
{
    setName ("Container");
    // It fills itself in black: the header bar need not paint its background under it.
    setOpaque (true);

    // The array owns the pads. They are added before the loop display, which would therefore cover
    // them if resized did not raise them.
    for (int i = 0; i < processor.getNumPads(); ++i)
        addAndMakeVisible (pads.add (new SamplerPad (processor.getPad (i))));

    loopDisplay = std::make_unique<LoopSpaceDisplay> (&processor);
    addAndMakeVisible (*loopDisplay);
    detailsRow = std::make_unique<PadDetailsRow> (processor.getFocusedChain(), processor.getSharedFocusScope());
    addAndMakeVisible (*detailsRow);
    controlPanel = std::make_unique<TavrinControlPanel> (&processor);
    addAndMakeVisible (*controlPanel);

    // The header shows these: "in" meters the input strip, "out" the output strip.
    inMeter = std::make_unique<AudioLevelIndicator> (&processor.getInputNode(), "Volume");
    inMeter->setSize (5, 20);
    inLabel = makeHeaderLabel ("in", 20);
    outMeter = std::make_unique<AudioLevelIndicator> (&processor.getOutputNode(), "Volume");
    outMeter->setSize (5, 20);
    outLabel = makeHeaderLabel ("out", 25);
    midiIndicator = std::make_unique<MidiLevelIndicator> (&processor);
    midiIndicator->setSize (5, 20);
    // Components start out invisible, so the flag is set here for whoever adds them as children.
    for (auto* item : getHeaderItems())
        item->setVisible (true);

    processor.addChangeListener (this);
    // Comes last because setSize calls resized at once, and that dereferences the display, the
    // panel and the details row.
    setSize (750, 550);
}

Tavrin_Editor::~Tavrin_Editor()
{
    // Unregistering first keeps a change message from reaching an editor whose children are
    // already gone.
    processor.removeChangeListener (this);
    outLabel.reset();
    inLabel.reset();
    midiIndicator.reset();
    inMeter.reset();
    outMeter.reset();
    pads.clear();
    controlPanel.reset();
    detailsRow.reset();
    loopDisplay.reset();
}

Array<Component*> Tavrin_Editor::getHeaderItems() const
{
    return { inLabel.get(), inMeter.get(), outLabel.get(), outMeter.get(), midiIndicator.get() };
}

void Tavrin_Editor::paint (Graphics& g)
{
    // The control panel and the details row paint an opaque two-tone face over all but their
    // rounded corners and right-most columns: the black under the rest would not show.
    constexpr int faceMargin = 5;
    RectangleList<int> black (getLocalBounds());
    // An opaque component must cover each of its pixels, so a panel is cut out only if it hides
    // what lies beneath: visible, at full alpha, without an effect and with an opaque surface
    // colour. Otherwise the black stays under it.
    for (auto* panel : { static_cast<Component*> (controlPanel.get()), static_cast<Component*> (detailsRow.get()) })
        if (panel != nullptr && panel->isVisible() && panel->getAlpha() == 1.0f && panel->getComponentEffect() == nullptr
            && findColour (StyleSheet::surfaceColourId).isOpaque() && panel->findColour (StyleSheet::surfaceColourId).isOpaque())
            black.subtract (panel->getBounds().reduced (faceMargin));
    const Graphics::ScopedSaveState save (g);
    // False means that nothing in need of black lies in the area being redrawn. The saved state
    // restores the clip afterwards.
    if (g.reduceClipRegion (black))
        g.fillAll (Colour (0xff000000));
}

void Tavrin_Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    loopDisplay->setBounds (0, 0, (2 * w) / 3, (2 * h) / 3);
    loopDisplay->toFront (false);
    const auto display = loopDisplay->getBounds();
    controlPanel->setBounds (display.getRight(), display.getY(), w - display.getRight(), (2 * h) / 3);
    for (int i = 0; i < pads.size(); ++i)
    {
        auto* pad = pads.getUnchecked (i);
        // At 750 by 550 the display is 500 by 366, so pad 0 sits at 4, 332 and pad 2 at 64, 332.
        pad->setBounds (display.getX() + 4 + padSize * i, display.getBottom() - 4 - padSize, padSize, padSize);
        pad->toFront (false);
    }
    detailsRow->setBounds (0, (2 * h) / 3, w, (int) ((float) h / 3.0f));
}

void Tavrin_Editor::changeListenerCallback (ChangeBroadcaster*)
{
    const int players = processor.getNumPads();
    if (pads.size() > players)
    {
        // Runs backwards so that a removal does not shift the pads still to be visited. From 4
        // pads to 2 players, pads 3 and 2 go, then 1 and 0 are given their players again.
        for (int i = pads.size() - 1; i >= 0; --i)
        {
            if (i < players)
                pads.getUnchecked (i)->setPlayer (processor.getPad (i));
            else
                pads.remove (i);
        }
    }
    else if (pads.size() < players)
    {
        for (int i = 0; i < players; ++i)
        {
            // True once the existing pads are used up: with 2 pads and 4 players it appends at 2
            // and at 3.
            if (i == pads.size())
                addAndMakeVisible (pads.add (new SamplerPad (processor.getPad (i))));
            pads.getUnchecked (i)->setPlayer (processor.getPad (i));
        }
    }

    detailsRow->setEffectsHost (processor.getFocusedChain());
    // New pads have no bounds until this call, which also lifts them above the display.
    resized();
}
