/*
 * Wires one LFO to a waveform graph and six knobs. Frequency and amplitude are each bound twice,
 * to a knob and to a graph axis, so both controls edit the same parameter. The base class's
 * counted reference keeps the LFO alive for these plain pointers.
 */
#include "AutoLfoEditor.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"

using namespace juce;

AutoLfoEditor::AutoLfoEditor (WaveGenAutomator* l) : AutoModEditor (l), lfo (l)
{
    // resized() places the knobs by their index in this list.
    MidiParam* params[] = { &lfo->getFreqParam(), &lfo->getAmpParam(), &lfo->getSkewParam(),
                            &lfo->getPhaseParam(), &lfo->getSyncParam(), &lfo->getRangeParam() };
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<OB_Slider> (params[i]);
    graph = std::make_unique<WaveGeneratorGraph> (lfo->getGenerator());

    for (auto& k : knobs)
        addAndMakeVisible (*k);
    addAndMakeVisible (*graph);

    knobs[1]->setDisplayName ("%");
    graph->paramX = &lfo->getFreqParam();
    graph->paramY = &lfo->getAmpParam();
}

AutoLfoEditor::~AutoLfoEditor() = default;

void AutoLfoEditor::paint (Graphics&)
{
    refreshShiftedColours();
    // Painting the editor only passes its refreshed colours on to the graph.
    copyAllExplicitColoursTo (*graph);
}

void AutoLfoEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    graph->setBounds (0, 0, w, h - 60);
    // Four columns of 45 px end at x = 180, where the two smaller switches begin.
    for (int i = 0; i < 4; ++i)
        knobs[(size_t) i]->setBounds (45 * i, h - 50, 45, 45);
    knobs[4]->setBounds (180, h - 45, 30, 30);
    knobs[5]->setBounds (215, h - 45, 30, 30);
}
