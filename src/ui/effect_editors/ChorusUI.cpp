#include "ChorusUI.h"
#include "effects/time_colour/ChorusProcessor.h"

ChorusUI::ChorusUI (ChorusProcessor* p)
    : processor (p), knobs (*this, *p)
{
    for (auto* k : knobs.getList())
        k->sliderStyle = 7;
    graph.reset (processor->getLfo().createWaveGraph());
    addAndMakeVisible (*graph);
    setSize (450, 200);
}

ChorusUI::~ChorusUI() = default;

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph->setBounds (0, 0, w, h / 2);
    const int y = (int) (h / 2 + 4.0);
    const auto step = (float) (w / 4);
    const int kw = (int) step, kh = (int) (h / 2 - 8.0);
    knobs.place (0, { 0, y, kw, kh });
    knobs.place (1, { kw, y, kw, kh });
    knobs.place (2, { (int) (2 * step), y, kw, kh });
    knobs.place (3, { (int) (3 * step), y, kw, kh });
    knobs.refreshNameLabels();
}

int ChorusUI::getMarkerX() const
{
    const int length = juce::jmax (1, processor->getDelayBufferLength());
    const auto L = (float) length;
    const int d = ((int) (processor->getWritePosition() - processor->getReadPosition() + L)) % length;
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
