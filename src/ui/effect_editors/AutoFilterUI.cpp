/*
 * Shows a filter graph with knobs and a modulation page around it and keeps them in step with the
 * filter. A change message first runs bindVerticalAxis, which picks the parameter the graph's
 * vertical drag moves, then refreshKnobNames, which updates captions and ends in resized. There,
 * one of three layouts is chosen and its knobs are placed between beginKnobLayout and
 * endKnobLayout.
 */
#include "AutoFilterUI.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "ui/widgets/ParameterMenu.h"

namespace
{
    enum Knob
    {
        mixKnob = 1,
        freqKnob = 2,
        resKnob = 3,
        gainKnob = 4
    };
}

AutoFilterUI::AutoFilterUI (AutoFilterProcessor* p)
    : EffectEditor (*p), filter (*p), modPage (p, freqKnob)
{
    addAndMakeVisible (modPage);
    setName ("filter control");
    getProperties().set ("miniview", true);
    createKnobs();

    graph = std::make_unique<FilterGraph> (p);
    addAndMakeVisible (*graph);
    graph->showTypeSelector();
    graph->toFront (false);
    bindVerticalAxis();

    filter.addChangeListener (this);
    // Sizing calls resized, which uses the graph without a null check, so the graph has to exist
    // by now.
    setSize (550, 420);
    refreshKnobNames();
}

AutoFilterUI::~AutoFilterUI()
{
    filter.removeChangeListener (this);
}

void AutoFilterUI::bindVerticalAxis()
{
    auto* gain = filter.getParam (gainKnob);
    graph->paramY = gain != nullptr && gain->isEnabled() ? gain : filter.getParam (resKnob);
}

void AutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    bindVerticalAxis();
    refreshKnobNames();
}

void AutoFilterUI::refreshKnobNames()
{
    for (int i = 0; i < knobs.size(); ++i)
    {
        auto* knob = knobs[i];
        auto* param = filter.getParam (i);
        if (knob == nullptr || param == nullptr)
            continue;
        const auto name = getShortParamName (*param);
        if (knob->getName() != name)
        {
            knob->setName (name);
            knob->refreshNameLabel();
        }
    }
    // Runs even when no name changed, because the gain bar comes and goes with the parameter's
    // enabled state, which resized checks.
    resized();
}

void AutoFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();

    if (compactLayout)
    {
        // At 550 x 420 the graph is 537 wide and 301 high (315 - 14), which leaves 13 px at the
        // left for one bar.
        graph->setBounds (13, 0, w - 13, (int) (h * 0.75 - 13 - 1));
        const auto g = graph->getBounds();
        placeKnob (freqKnob, { g.getX(), g.getBottom(), g.getWidth(), 13 });
        placeKnob (resKnob, { g.getX() - 13, g.getY(), 13, g.getHeight() });
        modPage.setBounds ({});
    }
    else if (w < 400 || h < 400)
    {
        graph->setBounds (0, 0, w, h);
        graph->toFront (false);
        modPage.setBounds ({});
    }
    else
    {
        graph->setBounds (0, 0, w - 30, (int) (h * 0.45));
        const auto g = graph->getBounds();
        placeKnob (mixKnob, { w - 25, 4, 20, (int) (h * 0.45 - 8.0) });
        const auto half = (float) (g.getWidth() / 2);
        const int y = g.getBottom();
        auto* gain = filter.getParam (gainKnob);
        if (gain != nullptr && gain->isEnabled())
        {
            // At a width of 550 the graph is 520 wide, so half is 260 and t is 173.3: the three
            // bars are 173 wide and start at 0, 173 and 346.
            const auto t = 2.0f * half / 3.0f;
            placeKnob (freqKnob, { g.getX(), y, (int) t, 17 });
            placeKnob (resKnob, { (int) ((float) g.getX() + t), y, (int) t, 17 });
            placeKnob (gainKnob, { (int) (4.0f * half / 3.0f + (float) g.getX()), y, (int) t, 17 });
        }
        else
        {
            placeKnob (freqKnob, { g.getX(), y, (int) half, 17 });
            placeKnob (resKnob, { (int) ((float) g.getX() + half), y, (int) half, 17 });
        }
        const int freqBottom = knobs[freqKnob] != nullptr ? knobs[freqKnob]->getBottom() : y;
        const int y2 = (int) (freqBottom + 4.0);
        modPage.setBounds (0, y2, w, h - y2);
        modPage.toFront (false);
    }
    endKnobLayout();
}
