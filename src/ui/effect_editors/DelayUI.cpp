/*
 * Builds the two-tap delay's editor: the constructor creates the knobs, a filter graph for each
 * tap and an LFO graph where the tap's modulator provides one, then resized places them all. Knobs
 * and graphs are tied to the processor's parameters by index, which tapIndex computes. A change
 * message from the processor rebinds the graphs' vertical drags but moves no knob. Both graph
 * arrays are indexed by tap, so they must be filled in tap order.
 */
#include "DelayUI.h"
#include "effects/time_colour/DelayProcessor.h"
#include "modulation/WaveGenAutomator.h"

using namespace juce;

namespace
{
    constexpr int firstTapIndex = 3, tapStride = 12;
    enum TapOffset { mixOffset = 0, feedbackOffset, timeOffset, offsetOffset, panOffset, freqOffset, resOffset,
                     gainOffset, lfoFreqOffset, lfoAmountOffset, lfoSkewOffset, lfoOffsetOffset };

    // Each tap owns 12 consecutive parameters starting at index 3, so the enum must keep the
    // processor's parameter order. The second tap's gain is 3 + 12 * 1 + 7 = 22.
    int tapIndex (int tap, int offset) { return firstTapIndex + tapStride * tap + offset; }
}

// The tap number is dropped first: "LFO Skew 2" becomes "LFO Skew", then "Skew". In the other
// order "LFO 1" would end up as "1"; this way it stays "LFO", which lacks the space the prefix
// test wants.
String DelayUI::captionFor (const String& name)
{
    auto caption = name;
    if (caption.endsWith (" 1") || caption.endsWith (" 2"))
        caption = caption.dropLastCharacters (2);
    if (caption.startsWith ("LFO "))
        caption = caption.length() < 5 ? String() : caption.substring (4);
    return caption;
}

DelayUI::DelayUI (DelayProcessor* p) : EffectEditor (*p), delay (p)
{
    createKnobs();
    for (auto* k : knobs)
        if (auto* param = k->getMidiParam())
        {
            const auto name = param->getName (64);
            if (const auto caption = captionFor (name); caption != name)
                k->setDisplayName (caption);
        }

    for (int m = 0; m < 2; ++m)
    {
        auto* graph = filterGraphs.add (new FilterGraph (&delay->getTap (m).filter));
        addAndMakeVisible (graph);
        graph->showTypeSelector();
        graph->plugin = delay;
        graph->setAxes (delay->getParam (tapIndex (m, freqOffset)), delay->getParam (tapIndex (m, resOffset)));

        // The LFO the processor keeps for this tap's filter, in modulator slot m.
        WaveGeneratorGraph* lfoGraph = nullptr;
        if (auto mod = delay->getModulator (m))
            if (auto* lfo = dynamic_cast<WaveGenAutomator*> (mod.get()))
            {
                lfoGraph = new WaveGeneratorGraph (lfo->getGenerator());
                lfoGraph->paramX = delay->getParam (tapIndex (m, lfoFreqOffset));
                lfoGraph->paramY = delay->getParam (tapIndex (m, lfoAmountOffset));
                addAndMakeVisible (lfoGraph);
                lfoGraph->getWaveBox().setSelectedId (lfo->getGenerator()->getWaveType());
                lfoGraph->getWaveBox().setVisible (true);
            }
        // Null is added as well, so that lfoGraphs[m] belongs to tap m even when the other tap has
        // no LFO.
        lfoGraphs.add (lfoGraph);
    }

    bindVerticalAxes();
    delay->addChangeListener (this);
    setSize (750, 400);
    // setSize lays out only when the size really changes, so this call makes sure that the graphs
    // just added get their bounds.
    resized();
}

DelayUI::~DelayUI()
{
    // The registration has to end here, as a later message would reach bindVerticalAxes after the
    // graphs are gone.
    delay->removeChangeListener (this);
}

void DelayUI::bindVerticalAxes()
{
    for (int m = 0; m < filterGraphs.size(); ++m)
    {
        auto* gain = delay->getParam (tapIndex (m, gainOffset));
        // Whether the gain is enabled can change while the editor is open, so the choice is made
        // again at each change message.
        auto* y = gain != nullptr && gain->isEnabled() ? gain : delay->getParam (tapIndex (m, resOffset));
        filterGraphs[m]->setAxes (delay->getParam (tapIndex (m, freqOffset)), y);
    }
}

void DelayUI::changeListenerCallback (ChangeBroadcaster*)
{
    bindVerticalAxes();
}

void DelayUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 100 || h < 200)
        return;

    // 50 px at the right are kept for the two bars. At 750 x 400 a column is 175 wide and a row 20
    // high.
    const int col = (w - 50) / 4;
    const int row = jmin (h / 12, 20);
    const int half = col / 2, quarter = col / 4;
    const int top = 2 * row; // the bottom of the first tap's "Time" knob

    beginKnobLayout();
    for (int t = 0; t < 2; ++t)
    {
        // Each tap takes half of the remaining width with an 8 px gap: at width 750 the second
        // starts at (700 - 8) / 2 + 8 = 354, just past the first one's 350.
        const int x0 = (int) ((((w - 50) - 8.0) * 0.5 + 8.0) * t);
        const auto at = [t] (int offset) { return tapIndex (t, offset); };
        placeKnob (at (mixOffset), { x0, 0, col, row });
        placeKnob (at (feedbackOffset), { x0 + col, 0, col, row });
        placeKnob (at (panOffset), { x0, row, col, row });
        placeKnob (at (timeOffset), { x0 + col, row, col, row });

        auto& graph = *filterGraphs[t];
        graph.setBounds (x0, top, 2 * col, h - 6 * row);

        auto* gain = delay->getParam (at (gainOffset));
        const bool gainOn = gain != nullptr && gain->isEnabled();
        const int y = graph.getBottom();
        Rectangle<int> freq;
        if (gainOn)
        {
            // Three knobs share the two columns here, so each gets a third: 116 px when a column
            // is 175.
            const int t3 = 2 * col / 3;
            freq = { graph.getX(), y, t3, row };
            placeKnob (at (resOffset), { graph.getX() + t3, y, t3, row });
            placeKnob (at (gainOffset), { graph.getX() + 4 * col / 3, y, t3, row });
        }
        else
        {
            freq = { graph.getX(), y, col, row };
            placeKnob (at (resOffset), { graph.getX() + col, y, col, row });
        }
        placeKnob (at (freqOffset), freq);

        // The waveform is centred under the tap, leaving half a column on each side for two
        // quarter-width knobs. Those knobs are placed even when the tap has no LFO graph.
        const Rectangle<int> lfo (x0 + half, (int) (freq.getBottom() + 8.0), col, 50);
        if (auto* lfoGraph = lfoGraphs[t])
            lfoGraph->setBounds (lfo);
        placeKnob (at (lfoFreqOffset), { lfo.getX() - half, lfo.getY(), quarter, lfo.getHeight() });
        placeKnob (at (lfoAmountOffset), { lfo.getX() - half + quarter, lfo.getY(), quarter, lfo.getHeight() });
        placeKnob (at (lfoSkewOffset), { lfo.getRight(), lfo.getY(), quarter, lfo.getHeight() });
        placeKnob (at (lfoOffsetOffset), { lfo.getRight() + quarter, lfo.getY(), quarter, lfo.getHeight() });
    }

    const auto& first = *filterGraphs[0];
    placeKnob (2, { w - 42, first.getY(), 20, first.getHeight() });
    placeKnob (1, { w - 22, first.getY(), 20, first.getHeight() });
    endKnobLayout();
}
