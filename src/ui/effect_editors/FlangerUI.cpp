/*
 * Binds the flanger's parameters to two draggable graphs and a set of knobs: the LFO graph takes
 * parameters 3 and 1, the goniometer 2 and 7, and the same four also get bars along the graphs'
 * edges. The layout works outward from the LFO graph, each area being derived from bounds set just
 * before it.
 */
#include "FlangerUI.h"
#include "effects/time_colour/FlangerProcessor.h"

const char* const FlangerUI::helpText =
    "Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.";

FlangerUI::FlangerUI (FlangerProcessor* p)
    : EffectEditor (*p), flanger (p),
      graph (p->getLfo().getGenerator()),
      goniometer (&p->getScopeQueue (0), &p->getScopeQueue (1))
{
    createKnobs();
    for (auto* k : knobs)
        k->refreshNameLabel();
    addAndMakeVisible (graph);
    graph.paramX = flanger->getParam (3);
    graph.paramY = flanger->getParam (1);
    addAndMakeVisible (goniometer);
    goniometer.paramX = flanger->getParam (2);
    goniometer.paramY = flanger->getParam (7);
    setWantsKeyboardFocus (false);
    setSize (500, 200);
    setTooltip (helpText);
}

FlangerUI::~FlangerUI() = default;

void FlangerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    graph.setBounds (15, 0, w / 2 - 20, (int) (h * 0.55));
    const juce::Rectangle<int> freqBar (15, graph.getBottom(), graph.getWidth(), 15);
    placeKnob (3, freqBar);
    placeKnob (1, { graph.getX() - 15, 0, 15, graph.getHeight() });

    const int top = (int) (freqBar.getBottom() + 4.0);
    // At 500 x 200 the graph is 230 wide and top is 129, so k = min (71, 57) = 57 and four square
    // knobs fit under the graph.
    const float k = (float) juce::jmin (h - top, graph.getWidth() / 4);
    const int kk = (int) k;
    placeKnob (0, { 15, top, kk, kk });
    placeKnob (4, { (int) (k + 15), top, kk, kk });
    placeKnob (6, { (int) (2 * k + 15), top, kk, kk });
    placeKnob (5, { (int) (3 * k + 15), top, kk, kk });

    // The 25 pixels hold a 10-pixel gap and the 15-pixel bar of parameter 7.
    const int x2 = graph.getRight() + 25;
    goniometer.setBounds (x2, 0, w - x2, h - 15);
    placeKnob (7, { goniometer.getX() - 15, 0, 15, h - 15 });
    placeKnob (2, { x2, goniometer.getBottom(), goniometer.getWidth(), 15 });
    endKnobLayout();
}
