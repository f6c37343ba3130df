/*
 * Fills a knob list whose slots match parameter indices, with null in slots that were not
 * requested, and a parallel list of flags for the knobs that have been positioned. beginKnobLayout
 * clears the flags, placeKnob sets them and endKnobLayout collapses the rest, so a pass needs that
 * order, after createKnobs.
 */
#include "EffectEditor.h"
#include "WaveGeneratorGraph.h"
#include "core/InternalPlugin.h"
#include "modulation/WaveGenAutomator.h"

EffectEditor::EffectEditor (InternalPlugin& p) : processor (p) {}

EffectEditor::~EffectEditor() = default;

void EffectEditor::createKnobs (int style, int first, int count)
{
    const int end = count < 0 ? processor.getNumParams() : juce::jmin (processor.getNumParams(), first + count);
    // Null padding keeps slot i on parameter i: with 8 parameters, first 4 and count 2 give end 6,
    // and slots 0 to 3 stay empty.
    while (knobs.size() < end)
        knobs.add (nullptr);
    for (int i = juce::jmax (0, first); i < end; ++i)
    {
        if (knobs[i] != nullptr)
            continue;
        auto* knob = new OB_Slider (processor.getParam (i));
        knob->sliderStyle = style;
        knobs.set (i, knob);
        addAndMakeVisible (knob);
    }
    placed.assign ((size_t) knobs.size(), true);
}

void EffectEditor::setKnobCaption (int index, const juce::String& caption)
{
    if (auto* knob = getKnob (index))
        knob->setDisplayName (caption);
}

void EffectEditor::beginKnobLayout()
{
    placed.assign ((size_t) knobs.size(), false);
}

void EffectEditor::placeKnob (int index, juce::Rectangle<int> bounds)
{
    auto* knob = getKnob (index);
    if (knob == nullptr)
        return;
    knob->setBounds (bounds);
    // Only a change of visibility is made, so a knob being dragged keeps its gesture.
    if (! knob->isVisible())
        knob->setVisible (true);
    // The null check above has already ruled out an index outside the list.
    placed[(size_t) index] = true;
}

void EffectEditor::endKnobLayout()
{
    for (int i = 0; i < knobs.size(); ++i)
    {
        auto* knob = knobs[i];
        if (knob == nullptr || placed[(size_t) i])
            continue;
        knob->setBounds ({});
        if (knob->isVisible())
            knob->setVisible (false);
    }
}

std::unique_ptr<WaveGeneratorGraph> EffectEditor::createLfoGraph (InternalPlugin& p, MidiParam* parameter)
{
    if (parameter == nullptr)
        return {};
    // The cast also turns a modulator of another type into null, which ends without a graph.
    auto* lfo = dynamic_cast<WaveGenAutomator*> (p.assignModulator (1, parameter));
    if (lfo == nullptr)
        return {};
    return std::make_unique<WaveGeneratorGraph> (lfo->getGenerator());
}
