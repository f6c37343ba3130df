/*
 * Builds the reverb's knobs and graphs, and keeps both graphs' enabled state in step with the
 * filter switch. Clicks on the switch and change messages from the reverb end in the same refresh,
 * which reads the switch's parameter, so no second copy of the on/off state is kept here. The
 * caption strip is computed from the bounds of the switch and the filter graph, so painting relies
 * on the layout having run first.
 */
#include "Reverb_Editor.h"
#include "effects/space/ReverbProcessor.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

Reverb_Editor::Reverb_Editor (ReverbProcessor* p)
    : EffectEditor (*p), reverb (p),
      filterGraph (&p->getFilter()),
      filterSwitch (p->getFilter().getEnabledParam())
{
    createKnobs (7, 0, reverb->getNumParams() - 1);
    for (auto* k : knobs)
        if (auto* param = k->getMidiParam(); param != nullptr && param->getName (64).isNotEmpty())
            k->setDisplayName (param->getName (64));

    // The result may be null, so every later use of the LFO graph tests it first.
    lfoGraph = createLfoGraph (*reverb, reverb->getParamAt (ReverbProcessor::filterFreqIndex));
    if (lfoGraph != nullptr)
    {
        lfoGraph->paramX = reverb->getParamAt (ReverbProcessor::lfoFreqIndex);
        lfoGraph->paramY = reverb->getParamAt (ReverbProcessor::lfoAmpIndex);
        addAndMakeVisible (*lfoGraph);
    }
    addAndMakeVisible (filterGraph);
    addAndMakeVisible (filterSwitch);

    filterSwitch.onClick = [this] { refreshFilterEnabled(); };
    reverb->addChangeListener (this);
    // A reverb opened with its filter off shows both graphs greyed at once.
    refreshFilterEnabled();
    setSize (800, 400);
}

Reverb_Editor::~Reverb_Editor()
{
    // The reverb is not owned by the editor and would otherwise keep a pointer to a deleted
    // listener.
    reverb->removeChangeListener (this);
}

void Reverb_Editor::refreshFilterEnabled()
{
    auto* param = filterSwitch.getMidiParam();
    // A switch without a parameter counts as off.
    const bool on = param != nullptr && param->getRealValue() != 0.0f;
    filterGraph.setEnabled (on);
    if (lfoGraph != nullptr)
        lfoGraph->setEnabled (on);
}

void Reverb_Editor::changeListenerCallback (ChangeBroadcaster*)
{
    refreshFilterEnabled();
}

void Reverb_Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    // At 800 x 400, s is 133: the first row's knobs start at x = 66 and 199, and the second row
    // starts at y = 119, so the rows overlap slightly.
    const int s = h / 3;
    const auto fs = (float) s;
    placeKnob (ReverbProcessor::mixIndex, { (int) (0.5f * fs), 0, s, s });
    placeKnob (ReverbProcessor::sizeIndex, { (int) (1.5f * fs), 0, s, s });
    const int y2 = (int) (0.9f * fs);
    placeKnob (ReverbProcessor::widthIndex, { 0, y2, s, s });
    placeKnob (ReverbProcessor::dampingIndex, { s, y2, s, s });
    const Rectangle<int> preDelay (2 * s, y2, s, s);
    placeKnob (ReverbProcessor::preDelayIndex, preDelay);

    const int q = h / 4;
    const int y3 = (int) (h - q);
    placeKnob (ReverbProcessor::filterFreqIndex, { 0, y3, q, q });
    placeKnob (ReverbProcessor::filterResIndex, { q, y3, q, q });
    placeKnob (ReverbProcessor::lfoFreqIndex, { 2 * q, y3, q, q });
    placeKnob (ReverbProcessor::lfoAmpIndex, { 3 * q, y3, q, q });
    endKnobLayout();

    filterSwitch.setBounds (0, 3 * h / 4 - 15, 15, 15);
    // At 800 x 400 the pre-delay cell ends at 399, so the graphs start at x = 403 and are 397
    // wide, 300 and 100 high.
    const int x0 = (int) (preDelay.getRight() + 4.0);
    filterGraph.setBounds (x0, 0, w - x0, 3 * h / 4);
    if (lfoGraph != nullptr)
        lfoGraph->setBounds (x0, filterGraph.getBottom(), w - x0, h / 4);
}

Rectangle<int> Reverb_Editor::getFilterBand() const
{
    const auto sw = filterSwitch.getBounds();
    // At 800 x 400 the strip is 403 - 0 - 2 = 401 wide; jmax prevents a negative width when the
    // editor is very narrow.
    return { sw.getX(), sw.getY(), jmax (0, (int) (filterGraph.getX() - sw.getX() - 2.0)), sw.getHeight() };
}

void Reverb_Editor::paint (Graphics& g)
{
    const auto band = getFilterBand();
    g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((uint8) 0x40));
    g.fillRect (band);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 0xa8));
    g.setFont (Font (12.0f, Font::italic));
    g.drawText ("Filter", band, Justification::centred, true);
}
