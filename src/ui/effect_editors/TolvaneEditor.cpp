/*
 * Builds and lays out an equaliser editor whose children are bound to the processor or its parts,
 * so no band data passes through here. Change messages from the graph and the processor meet in
 * one callback, which reads the selected band from the processor, hands it to both and refreshes
 * the strip, the limiter panel and the layout. The children must exist before the first setSize,
 * because that runs resized, which dereferences them.
 */
#include "TolvaneEditor.h"
#include "FilterBandControls.h"
#include "FilterSelectorCombo.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"

using namespace juce;

TolvaneEditor::TolvaneEditor (TolvaneEQAP* p) : processor (p)
{
    jassert (processor != nullptr);
    graph = std::make_unique<ParaFreqGraph> (p);
    mixSlider = std::make_unique<OB_Slider> (p->getNumParams() > 0 ? p->getParam (0) : nullptr);
    bandSelector = std::make_unique<FilterSelectorCombo> ("Filter Select", p);
    bandSelector->setTextWhenNothingSelected ("filter");
    limiterPanel = std::make_unique<LimiterControl> (&p->limiter);
    bandControls = std::make_unique<FilterBandControls> (p);
    outputMeter = std::make_unique<AudioLevelIndicator> (&p->getOutputNode(), "Gain");
    sidePanelButton.setClickingTogglesState (true);
    // Takes effect at once, also while the equaliser is off and the graph does not render.
    sidePanelButton.onClick = [this] { resized(); };

    setName ("Para EQ UI");
    processor->addChangeListener (this);
    for (Component* c : std::initializer_list<Component*> { mixSlider.get(), bandControls.get(), graph.get(), &sidePanelButton,
                                                            bandSelector.get(), outputMeter.get(), limiterPanel.get() })
        addAndMakeVisible (c);
    outputMeter->setMidiParam (p->getPostGainParam(), false);
    graph->addChangeListener (this);
    getProperties().set ("miniview", true);
    setSize (naturalWidth, naturalHeight);
    // The graph shows the processor's band from the first frame, not its own initial one.
    graph->setSelectedBand (processor->selectedBand);
    refreshControls();
}

TolvaneEditor::~TolvaneEditor()
{
    // The processor outlives the editor and would otherwise keep a pointer to a destroyed
    // listener.
    graph->removeChangeListener (this);
    processor->removeChangeListener (this);
}

void TolvaneEditor::changeListenerCallback (ChangeBroadcaster*)
{
    // The sender is ignored: whichever side announced the change, a band that differs only in the
    // graph gives way to the processor's.
    const int s = processor->selectedBand;
    graph->setSelectedBand (s);
    processor->selectBand (s);
    refreshControls();
}

void TolvaneEditor::refreshControls()
{
    bandControls->refreshFromBand();
    limiterPanel->refreshFromLimiter();
    bandSelector->repaint();
    // The editor draws nothing itself; repainting all of it would re-render the graph, whose
    // render announces a change that lands here again, faster than the graph's own rate.
    resized();
}

void TolvaneEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < naturalWidth || h < naturalHeight)
    {
        // The other children are neither moved nor hidden here; the graph covers the whole area
        // and is brought in front of them.
        graph->setBounds (0, 0, w, h);
        graph->toFront (false);
        return;
    }

    const bool wide = sidePanelButton.getToggleState();
    sidePanelButton.setButtonText (wide ? ">>" : "<<");
    const int sc = wide ? wideColumn : narrowColumn;
    const float c = 0.05f * (float) h;
    const int d = (int) c;

    bandSelector->setBounds (0, (int) ((float) h - c - 4.0f), d, d);
    const int e = bandSelector->getRight() + 4;
    // At 800 x 400 the selector is a 20 px square at y 376; the strip starts at x 24 and is 748
    // wide, leaving 28 px free on the right.
    bandControls->setBounds (e, (int) ((float) h - c - 4.0f), w - e - 28, d);
    graph->setBounds (0, 0, w - sc - 4, (int) ((float) h - c - 8.0f));
    const int gy = graph->getY(), gh = graph->getHeight();
    const int x = graph->getRight() + 4;

    if (! wide)
    {
        // At 800 x 400 the graph is 772 x 372, so x is 776: the mix slider takes 74 px, the meter
        // runs from 78 to 226 and the limiter from 230 to 350, just above the button at 352.
        mixSlider->setBounds (x, gy, w - x, gh / 5);
        outputMeter->setBounds (x, mixSlider->getBottom() + 4, w - x, 2 * gh / 5);
        limiterPanel->setBounds (x, outputMeter->getBottom() + 4, w - x, 2 * gh / 5 - 28);
    }
    else
    {
        const int cx = w - 35;
        mixSlider->setBounds (cx - 25, gy + 10, 50, 50);
        outputMeter->setBounds (cx - 15, gh / 5 + 4, 30, 2 * gh / 5);
        limiterPanel->setBounds (x, outputMeter->getBottom() + 4, w - x - 4, 2 * gh / 5 - 30);
    }
    sidePanelButton.setBounds (x, gy + gh - 20, 20, 20);
}
