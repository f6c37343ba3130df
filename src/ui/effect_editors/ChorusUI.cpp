/*
 * Stacks an LFO waveform over four knobs and draws, on top of the waveform, a marker computed from
 * the distance between the delay line's write and read positions.
 */
#include "ChorusUI.h"
#include "effects/time_colour/ChorusProcessor.h"

ChorusUI::ChorusUI (ChorusProcessor* p)
    : EffectEditor (*p), chorus (p)
{
    createKnobs (7);
    graph.reset (chorus->getLfo().createWaveGraph());
    addAndMakeVisible (*graph);
    setSize (450, 200);
}

ChorusUI::~ChorusUI() = default;

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    graph->setBounds (0, 0, w, h / 2);
    const int y = (int) (h / 2 + 4.0);
    const auto step = (float) (w / 4);
    const int kw = (int) step, kh = (int) (h / 2 - 8.0);
    placeKnob (0, { 0, y, kw, kh });
    placeKnob (1, { kw, y, kw, kh });
    placeKnob (2, { (int) (2 * step), y, kw, kh });
    placeKnob (3, { (int) (3 * step), y, kw, kh });
    endKnobLayout();
    for (auto* k : knobs)
        k->refreshNameLabel();
}

int ChorusUI::getMarkerX() const
{
    const int length = juce::jmax (1, chorus->getDelayBufferLength());
    const auto L = (float) length;
    // Adding the length keeps the distance positive when the write position has wrapped round and
    // the read position has not. With length 1000, write 200 and read 75, d is 125 and p is 0.25,
    // so at a width of 400 the marker sits at x = 100. Beyond a quarter of the buffer it leaves
    // the left edge.
    const int d = ((int) (chorus->getWritePosition() - chorus->getReadPosition() + L)) % length;
    const float p = (float) d / (L * 0.5f);
    return (int) ((0.5f - p) * (float) getWidth());
}

void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffffffff));
    g.fillRect (juce::Rectangle<float> ((float) (getWidth() / 2), 0.0f, 1.0f, 40.0f));
    g.setColour (juce::Colour (0xff9acd32));
    g.fillRect (getMarkerX(), 0, 1, 40);
}
